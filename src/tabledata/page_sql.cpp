#include "tabledata/page_sql.hpp"

#include "sql/quote.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <set>

namespace korvanta::tabledata {

namespace {

std::string ascii_lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string ascii_upper(std::string s) {
    for (char &c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

constexpr const char *kPgNativeTypes[] = {"uuid",
                                          "text",
                                          "varchar",
                                          "char",
                                          "bpchar",
                                          "character", // as text it would lose its trailing blanks
                                          "name",
                                          "int2",
                                          "int4",
                                          "int8",
                                          "smallint",
                                          "integer",
                                          "bigint",
                                          "float4",
                                          "float8",
                                          "real",
                                          "double precision",
                                          "bool",
                                          "boolean",
                                          "date",
                                          "time",
                                          "timestamp",
                                          "timestamptz",
                                          "json",
                                          "jsonb",
                                          "timestamp without time zone",
                                          "timestamp with time zone",
                                          "time without time zone"};

} // namespace

PageRequest page_request(std::optional<std::int64_t> page, std::optional<std::int64_t> page_size) {
    PageRequest p;
    p.page = page.value_or(1);
    p.page_size = page_size.value_or(50);
    // Wide arithmetic, then clamped: an extreme page is far past the end (or refused as negative).
    __int128 off = (static_cast<__int128>(p.page) - 1) * p.page_size;
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max(), kMin = std::numeric_limits<std::int64_t>::min();
    p.offset = static_cast<std::int64_t>(off > kMax ? kMax : off < kMin ? kMin : off);
    return p;
}

bool is_pg_native_type(const std::string &data_type) {
    std::string t = ascii_lower(data_type);
    return std::any_of(std::begin(kPgNativeTypes), std::end(kPgNativeTypes), [&](const char *n) { return t == n; });
}

std::string pg_column_expr(const ColumnInfo &c) {
    std::string e = sql::quote_ident(c.name);
    if (!is_pg_native_type(c.data_type)) e += "::text";
    return e;
}

std::string build_pg_select(const std::string &schema, const std::string &table, const std::vector<std::string> &items,
                            bool add_locator) {
    std::string list;
    for (const auto &i : items) {
        if (!list.empty()) list += ", ";
        list += i;
    }
    if (add_locator) list += list.empty() ? "ctid::text" : ", ctid::text";
    return fmt::format("SELECT {} FROM {}", list, sql::quote_qualified(schema, table));
}

std::string build_pg_count(const std::string &schema, const std::string &table, const std::string &filter) {
    return fmt::format("SELECT COUNT(*) FROM {} WHERE 1=1{}", sql::quote_qualified(schema, table), filter);
}

std::string build_page_statement(const std::string &head, const std::string &filter, const std::string &order,
                                 const PageRequest &p) {
    return fmt::format("{} WHERE 1=1{} {} LIMIT {} OFFSET {}", head, filter, order, p.page_size, p.offset);
}

std::string default_order_by(const std::string &from, const std::vector<std::string> &key_columns,
                             const char *locator) {
    // Qualified, because a bare name would sort by the select list's item of that name: the
    // text form of ctid, or of a key column read as text.
    std::string terms;
    for (const auto &k : key_columns) {
        if (!terms.empty()) terms += ", ";
        terms += from + "." + sql::quote_ident(k);
    }
    if (terms.empty() && locator) terms = from + "." + locator;
    return terms.empty() ? std::string() : " ORDER BY " + terms;
}

const char *const kPgIsView = "SELECT EXISTS(SELECT 1 FROM information_schema.tables WHERE table_schema = $1 AND "
                              "table_name = $2 AND table_type = 'VIEW')";

std::string pg_columns_query(bool with_attributes) {
    // Referenced columns are paired with the referencing ones by their position in the key, so a
    // composite foreign key names the right column for each of its members.
    constexpr const char *kJoinKcu =
        "JOIN information_schema.key_column_usage kcu ON tc.constraint_catalog = kcu.constraint_catalog "
        "AND tc.constraint_schema = kcu.constraint_schema AND tc.constraint_name = kcu.constraint_name ";
    std::string sql =
        "SELECT c.column_name::text, "
        "(CASE WHEN c.data_type = 'USER-DEFINED' THEN c.udt_name ELSE c.data_type END)::text AS data_type, "
        "c.is_nullable::text, (pk.column_name IS NOT NULL) AS is_pk, (fk.column_name IS NOT NULL) AS is_fk, "
        "fk.foreign_table_name::text, fk.foreign_column_name::text, c.column_default::text";
    if (with_attributes) sql += ", COALESCE(a.attgenerated::text, ''), COALESCE(a.attidentity::text, '')";
    sql += " FROM information_schema.columns c "
           "LEFT JOIN (SELECT kcu.column_name FROM information_schema.table_constraints tc ";
    sql += kJoinKcu;
    sql += "WHERE tc.constraint_type = 'PRIMARY KEY' AND tc.table_schema = $1::text AND tc.table_name = $2::text) pk "
           "ON pk.column_name = c.column_name "
           "LEFT JOIN (SELECT kcu.column_name, tc.constraint_name, rk.table_name AS foreign_table_name, "
           "rk.column_name AS foreign_column_name FROM information_schema.table_constraints tc ";
    sql += kJoinKcu;
    sql += "JOIN information_schema.referential_constraints rc ON rc.constraint_catalog = tc.constraint_catalog "
           "AND rc.constraint_schema = tc.constraint_schema AND rc.constraint_name = tc.constraint_name "
           "LEFT JOIN information_schema.key_column_usage rk ON rk.constraint_catalog = rc.unique_constraint_catalog "
           "AND rk.constraint_schema = rc.unique_constraint_schema AND rk.constraint_name = rc.unique_constraint_name "
           "AND rk.ordinal_position = kcu.position_in_unique_constraint "
           "WHERE tc.constraint_type = 'FOREIGN KEY' AND tc.table_schema = $1::text AND tc.table_name = $2::text) fk "
           "ON fk.column_name = c.column_name ";
    if (with_attributes)
        sql += "LEFT JOIN pg_catalog.pg_attribute a ON a.attrelid = (quote_ident($1::text) || '.' || "
               "quote_ident($2::text))::regclass AND a.attname = c.column_name AND a.attnum > 0 AND NOT "
               "a.attisdropped ";
    sql += "WHERE c.table_schema = $1::text AND c.table_name = $2::text "
           "ORDER BY c.ordinal_position, fk.constraint_name, fk.foreign_table_name, fk.foreign_column_name";
    return sql;
}

ColumnInfo read_pg_columns(const PgColumnRow &row, bool is_view) {
    ColumnInfo c;
    c.name = row.name;
    c.data_type = row.data_type;
    c.is_nullable = row.is_nullable == "YES";
    c.is_pk = row.is_pk;
    c.is_fk = row.is_fk;
    if (row.is_fk) c.fk_ref = std::make_pair(row.fk_table.value_or(""), row.fk_column.value_or(""));
    c.default_value = row.default_value;
    c.is_generated = !row.attgenerated.empty();
    c.editable = !(c.is_generated || c.is_pk || row.attidentity == "a" || is_view);
    return c;
}

std::vector<PgColumnRow> first_per_column(std::vector<PgColumnRow> rows) {
    std::set<std::string> seen;
    std::vector<PgColumnRow> out;
    out.reserve(rows.size());
    for (auto &r : rows)
        if (seen.insert(r.name).second) out.push_back(std::move(r));
    return out;
}

ColumnInfo build_sqlite_columns(const SqliteColumnRow &row, const SqliteForeignKeys &fks, bool is_view) {
    ColumnInfo c;
    c.name = row.name;
    c.data_type = row.type.empty() ? "TEXT" : row.type;
    c.is_nullable = !row.notnull;
    c.is_pk = row.pk;
    if (auto it = fks.find(row.name); it != fks.end()) {
        c.is_fk = true;
        c.fk_ref = it->second;
    }
    c.default_value = row.default_value;
    c.editable = !row.pk && !is_view;
    c.is_generated = false;
    return c;
}

std::string build_sqlite_select(const std::string &table, const std::vector<std::string> &names, bool add_locator) {
    std::string list;
    for (const auto &n : names) {
        if (!list.empty()) list += ", ";
        list += sql::quote_ident(n);
    }
    if (add_locator) list += list.empty() ? "rowid" : ", rowid";
    return fmt::format("SELECT {} FROM {}", list, sql::quote_ident(table));
}

std::string build_sqlite_count(const std::string &schema, const std::string &table, const std::string &filter) {
    return fmt::format("SELECT COUNT(*) FROM {} WHERE 1=1{}", sql::quote_qualified(schema, table), filter);
}

const char *const kSqliteIsView =
    "SELECT type = 'view' FROM sqlite_master WHERE name = ?1 AND type IN ('table', 'view')";

std::string sqlite_table_info(const std::string &table) {
    return "PRAGMA table_info(" + sql::quote_literal(table) + ")";
}

std::string sqlite_foreign_key_list(const std::string &table) {
    return "PRAGMA foreign_key_list(" + sql::quote_literal(table) + ")";
}

const char *const kMySqlColumns =
    "SELECT column_name, data_type, is_nullable, column_key, column_default, extra FROM information_schema.columns "
    "WHERE table_schema = ? AND table_name = ? ORDER BY ordinal_position";
const char *const kMySqlForeignKeys =
    "SELECT column_name, referenced_table_schema, referenced_table_name, referenced_column_name FROM "
    "information_schema.key_column_usage WHERE table_schema = ? AND table_name = ? AND referenced_table_name IS NOT "
    "NULL";

ColumnInfo read_mysql_columns(const MySqlColumnRow &row) {
    ColumnInfo c;
    c.name = row.name;
    c.data_type = row.data_type;
    c.is_nullable = row.is_nullable == "YES";
    c.is_pk = row.column_key == "PRI";
    c.default_value = row.default_value;
    c.is_generated = ascii_upper(row.extra).find("GENERATED") != std::string::npos;
    c.editable = !(c.is_pk || c.is_generated);
    c.is_fk = false;
    return c;
}

void apply_mysql_foreign_key(std::vector<ColumnInfo> &cols, const std::string &column, const std::string &ref_table,
                             const std::string &ref_column) {
    for (auto &c : cols) {
        if (c.name != column) continue;
        c.is_fk = true;
        c.fk_ref = std::make_pair(ref_table, ref_column);
        return;
    }
}

std::string default_order_column(const std::vector<ColumnInfo> &cols) {
    for (const auto &c : cols)
        if (c.name == "id") return c.name;
    return cols.empty() ? std::string() : cols.front().name;
}

std::vector<std::string> mysql_tie_breaker(const std::vector<ColumnInfo> &cols) {
    std::vector<std::string> keys, all;
    for (const auto &c : cols) {
        if (c.is_pk) keys.push_back(sql::quote_backtick(c.name));
        const std::string t = ascii_lower(c.data_type);
        const bool text =
            t == "char" || t == "varchar" || t == "tinytext" || t == "text" || t == "mediumtext" || t == "longtext";
        all.push_back(text ? fmt::format("CAST({} AS BINARY)", sql::quote_backtick(c.name))
                           : sql::quote_backtick(c.name));
    }
    return keys.empty() ? all : keys;
}

std::string sqlite_view_order_by(const std::vector<std::string> &columns) {
    std::string terms;
    for (const auto &c : columns) {
        if (!terms.empty()) terms += ", ";
        terms += sql::quote_ident(c);
    }
    return terms.empty() ? std::string() : " ORDER BY " + terms;
}

std::string build_mysql_count(const std::string &schema, const std::string &table,
                              const std::vector<FilterRule> &filters) {
    return fmt::format("SELECT COUNT(*) FROM {}{}", sql::quote_mysql_qualified(schema, table),
                       build_mysql_where(filters));
}

} // namespace korvanta::tabledata
