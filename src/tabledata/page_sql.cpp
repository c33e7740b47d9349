/*
 * Builds the SQL text and column descriptions for one page of a table on PostgreSQL, SQLite and
 * MySQL/MariaDB. Nothing here runs a query: raw metadata rows go in and ColumnInfo comes out,
 * while select heads, filter clauses and order clauses are made separately and joined last by
 * build_page_statement. Filter text is expected to start with " AND ", which is why the statements
 * carry "WHERE 1=1". Order clauses start with " ORDER BY " or are empty. Paging by LIMIT and
 * OFFSET gives stable pages only under a total order, hence the several fallbacks from key to
 * locator to whole row.
 */
#include "tabledata/page_sql.hpp"

#include "sql/quote.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <set>

namespace korvanta::tabledata {

namespace {

// Changes the bytes A to Z and nothing else, so the result does not depend on the locale and the
// bytes of multi-byte UTF-8 characters pass through untouched.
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

// Matched as whole names, so spelling counts: "varchar" is here but "character varying" is not,
// and a column reported under the longer name is read through ::text. The same holds for "numeric"
// and for "ARRAY", the name pg_columns_query gives to arrays. statements.cpp also uses this list
// to choose how a seen value is compared, so a change here alters both reading and row matching.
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

// Page 3 with 50 rows gives (3 - 1) * 50 = 100 rows to skip. Neither input is range-checked: page
// 0 gives an offset of -50, which is passed on as it is.
PageRequest page_request(std::optional<std::int64_t> page, std::optional<std::int64_t> page_size) {
    PageRequest p;
    p.page = page.value_or(1);
    p.page_size = page_size.value_or(50);
    // Wide arithmetic, then clamped: an extreme page is far past the end (or refused as negative).
    __int128 off = (static_cast<__int128>(p.page) - 1) * p.page_size;
    // The product of two 64-bit numbers fits in 128 bits, so the comparison with the limits sees
    // the true value. Narrowing first would let a huge page wrap round to a small, valid-looking
    // offset.
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max(), kMin = std::numeric_limits<std::int64_t>::min();
    p.offset = static_cast<std::int64_t>(off > kMax ? kMax : off < kMin ? kMin : off);
    return p;
}

bool is_pg_native_type(const std::string &data_type) {
    std::string t = ascii_lower(data_type);
    return std::any_of(std::begin(kPgNativeTypes), std::end(kPgNativeTypes), [&](const char *n) { return t == n; });
}

// A numeric column named price becomes "price"::text, while an int4 column stays bare. PostgreSQL
// names the cast item after the column, so both forms come back under the column's own name.
std::string pg_column_expr(const ColumnInfo &c) {
    std::string e = sql::quote_ident(c.name);
    if (!is_pg_native_type(c.data_type)) e += "::text";
    return e;
}

// The items are put into the list as they stand, so they have to be finished expressions such as
// those of pg_column_expr, not raw column names.
std::string build_pg_select(const std::string &schema, const std::string &table, const std::vector<std::string> &items,
                            bool add_locator) {
    std::string list;
    for (const auto &i : items) {
        if (!list.empty()) list += ", ";
        list += i;
    }
    // The locator goes last, so the items keep their positions in the result. With no items it
    // stands alone, since a leading comma would be a syntax error.
    if (add_locator) list += list.empty() ? "ctid::text" : ", ctid::text";
    return fmt::format("SELECT {} FROM {}", list, sql::quote_qualified(schema, table));
}

// An empty filter leaves "WHERE 1=1", which is valid and counts all rows. The filter's $n
// placeholders remain in the text, so its values must be bound when the count runs, just as for
// the page.
std::string build_pg_count(const std::string &schema, const std::string &table, const std::string &filter) {
    return fmt::format("SELECT COUNT(*) FROM {} WHERE 1=1{}", sql::quote_qualified(schema, table), filter);
}

// The head is a finished "SELECT ... FROM ..." without a WHERE. LIMIT and OFFSET are written as
// numbers rather than placeholders, so the values to bind are just those of the filter and its
// numbering needs no continuation.
std::string build_page_statement(const std::string &head, const std::string &filter, const std::string &order,
                                 const PageRequest &p) {
    return fmt::format("{} WHERE 1=1{} {} LIMIT {} OFFSET {}", head, filter, order, p.page_size, p.offset);
}

// With `from` as "s"."t" and the keys a and b the result is ORDER BY "s"."t"."a", "s"."t"."b".
// Without a key or locator it is empty, and the caller needs another source of order, such as
// pg_row_order_by.
std::string default_order_by(const std::string &from, const std::vector<std::string> &key_columns,
                             const std::vector<std::string_view> &locator) {
    // Qualified, because a bare name would sort by the select list's item of that name: the
    // text form of ctid, or of a key column read as text.
    std::string terms;
    for (const auto &k : key_columns) {
        if (!terms.empty()) terms += ", ";
        terms += from + "." + sql::quote_ident(k);
    }
    // The locator is used just when there is no key column. Its names are added unquoted, unlike
    // the keys, so they must be fixed system column names and not names taken from user data.
    if (terms.empty()) {
        for (auto l : locator) {
            if (!terms.empty()) terms += ", ";
            terms += from + ".";
            terms += l;
        }
    }
    return terms.empty() ? std::string() : " ORDER BY " + terms;
}

// Sorting by the row's text also works for column types that have no ordering of their own, such
// as json. The price is that the server must build that text for each row it sorts.
std::string pg_row_order_by(const std::string &from) {
    return " ORDER BY (" + from + ".*)::text";
}

// EXISTS makes this return one row in all cases: a name that matches nothing reads as false, not
// as an empty result. Materialized views are not listed in information_schema.tables, so they read
// as false too.
const char *const kPgIsView = "SELECT EXISTS(SELECT 1 FROM information_schema.tables WHERE table_schema = $1 AND "
                              "table_name = $2 AND table_type = 'VIEW')";

// The columns of the one relation, read from the catalogue with information_schema's rules (its
// visibility by privilege, its type names, a key's referenced column by its place in the key), so
// the answer is the views' own while the cost no longer grows with the whole catalogue.
std::string pg_columns_query(bool with_attributes) {
    // Whether the table's constraints are shown at all: what information_schema.table_constraints asks.
    constexpr const char *kConstraintsShown =
        "c.relkind IN ('r', 'p') AND (pg_catalog.pg_has_role(c.relowner, 'USAGE') OR "
        "pg_catalog.has_table_privilege(c.oid, 'INSERT, UPDATE, DELETE, TRUNCATE, REFERENCES, TRIGGER') OR "
        "pg_catalog.has_any_column_privilege(c.oid, 'INSERT, UPDATE, REFERENCES'))";
    // A domain is reported by its base type, so a domain over int4 reads as "integer". Passing
    // NULL as the type modifier drops lengths: varchar(20) reads as "character varying". Types
    // outside pg_catalog give their bare type name. For a generated column the CASE has no ELSE,
    // so its expression is not passed off as a default.
    std::string sql =
        "SELECT a.attname::text, "
        "CASE WHEN t.typtype = 'd' THEN CASE WHEN bt.typelem <> 0 AND bt.typlen = -1 THEN 'ARRAY' "
        "WHEN nbt.nspname = 'pg_catalog' THEN pg_catalog.format_type(t.typbasetype, NULL) ELSE bt.typname::text END "
        "ELSE CASE WHEN t.typelem <> 0 AND t.typlen = -1 THEN 'ARRAY' "
        "WHEN nt.nspname = 'pg_catalog' THEN pg_catalog.format_type(a.atttypid, NULL) ELSE t.typname::text END "
        "END AS data_type, "
        "CASE WHEN a.attnotnull OR (t.typtype = 'd' AND t.typnotnull) THEN 'NO' ELSE 'YES' END AS is_nullable, "
        "pk.hit IS NOT NULL AS is_pk, fk.conname IS NOT NULL AS is_fk, fk.foreign_table_name::text, "
        "fk.foreign_column_name::text, "
        "CASE WHEN a.attgenerated = '' THEN pg_catalog.pg_get_expr(ad.adbin, ad.adrelid) END AS column_default";
    // Added after the first eight columns, so their positions are the same with and without the
    // attributes.
    if (with_attributes) sql += ", a.attgenerated::text, a.attidentity::text";
    // Positive attnum leaves out system columns such as ctid, and attisdropped leaves out dropped
    // columns, whose catalogue rows remain. The base type is joined with LEFT JOIN because
    // non-domain types have none; an inner join would lose those columns.
    sql += " FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace nc ON nc.oid = c.relnamespace "
           "JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
           "JOIN pg_catalog.pg_type t ON t.oid = a.atttypid "
           "JOIN pg_catalog.pg_namespace nt ON nt.oid = t.typnamespace "
           "LEFT JOIN (pg_catalog.pg_type bt JOIN pg_catalog.pg_namespace nbt ON nbt.oid = bt.typnamespace) "
           "ON t.typtype = 'd' AND bt.oid = t.typbasetype "
           "LEFT JOIN pg_catalog.pg_attrdef ad ON ad.adrelid = a.attrelid AND ad.adnum = a.attnum "
           "LEFT JOIN LATERAL (SELECT 1 AS hit FROM pg_catalog.pg_constraint p WHERE p.conrelid = c.oid "
           "AND p.contype = 'p' AND a.attnum = ANY (p.conkey) AND ";
    // The fragment names the alias c of the outer query, which is visible here because the
    // subquery is LATERAL. Renaming c means changing the fragment as well.
    sql += kConstraintsShown;
    // The referenced side is shown when the key it references is a primary key or unique
    // constraint of a table the user may see that column of.
    sql += " LIMIT 1) pk ON true "
           "LEFT JOIN LATERAL (SELECT f.conname, rk.relname AS foreign_table_name, rk.attname AS "
           "foreign_column_name FROM pg_catalog.pg_constraint f "
           "JOIN LATERAL pg_catalog.generate_subscripts(f.conkey, 1) AS k(n) ON f.conkey[k.n] = a.attnum "
           "LEFT JOIN LATERAL (SELECT fr.relname, fa.attname FROM pg_catalog.pg_constraint u "
           "JOIN pg_catalog.pg_class fr ON fr.oid = u.conrelid "
           "JOIN pg_catalog.pg_namespace nr ON nr.oid = fr.relnamespace "
           "JOIN pg_catalog.pg_attribute fa ON fa.attrelid = fr.oid AND fa.attnum = f.confkey[k.n] "
           "WHERE u.conindid = f.conindid AND u.contype IN ('p', 'u') AND u.conrelid = f.confrelid "
           "AND fr.relkind IN ('r', 'p') AND NOT pg_catalog.pg_is_other_temp_schema(nr.oid) "
           "AND (pg_catalog.pg_has_role(fr.relowner, 'USAGE') OR "
           "pg_catalog.has_column_privilege(fr.oid, fa.attnum, 'SELECT, INSERT, UPDATE, REFERENCES'))) rk ON true "
           "WHERE f.conrelid = c.oid AND f.contype = 'f' AND ";
    // The position k.n pairs both sides of a composite key: for FOREIGN KEY (a, b) REFERENCES t
    // (x, y), column b sits at place 2 and so finds y. When the referenced side is not visible,
    // the inner LEFT JOIN still keeps the constraint, so is_fk is true while the table and column
    // names are NULL.
    sql += kConstraintsShown;
    // A column that belongs to two foreign keys comes back as two rows. Sorting by constraint name
    // after attnum makes the first of them predictable, and first_per_column relies on that.
    // Materialized views (relkind 'm') are not in the list and give no rows.
    sql += ") fk ON true "
           "WHERE nc.nspname = $1::text AND c.relname = $2::text AND c.relkind IN ('r', 'v', 'f', 'p') "
           "AND NOT pg_catalog.pg_is_other_temp_schema(nc.oid) "
           "AND (pg_catalog.pg_has_role(c.relowner, 'USAGE') OR "
           "pg_catalog.has_column_privilege(c.oid, a.attnum, 'SELECT, INSERT, UPDATE, REFERENCES')) "
           "ORDER BY a.attnum, fk.conname, fk.foreign_table_name, fk.foreign_column_name";
    return sql;
}

// A row read without the attributes has them empty, so the column counts as neither generated nor
// identity.
ColumnInfo read_pg_columns(const PgColumnRow &row, bool is_view) {
    ColumnInfo c;
    c.name = row.name;
    c.data_type = row.data_type;
    c.is_nullable = row.is_nullable == "YES";
    c.is_pk = row.is_pk;
    c.is_fk = row.is_fk;
    // A foreign key whose target is hidden from the user has no names. It still gets a reference,
    // a pair of empty strings, so code that shows it has to expect empty names.
    if (row.is_fk) c.fk_ref = std::make_pair(row.fk_table.value_or(""), row.fk_column.value_or(""));
    c.default_value = row.default_value;
    c.is_generated = !row.attgenerated.empty();
    // Only identity "a" blocks editing; an identity column generated by default accepts a given
    // value and stays editable.
    c.editable = !(c.is_generated || c.is_pk || row.attidentity == "a" || is_view);
    return c;
}

// The order of the input decides which foreign key is shown, and the order of the columns is kept.
// The set stores its own copy of the name, so the row can be moved into the output afterwards.
std::vector<PgColumnRow> first_per_column(std::vector<PgColumnRow> rows) {
    std::set<std::string> seen;
    std::vector<PgColumnRow> out;
    out.reserve(rows.size());
    for (auto &r : rows)
        if (seen.insert(r.name).second) out.push_back(std::move(r));
    return out;
}

// The foreign keys have to be collected beforehand, keyed by the referencing column. The lookup is
// exact, so a key that spells the column in another case than table_info is not found.
ColumnInfo build_sqlite_columns(const SqliteColumnRow &row, const SqliteForeignKeys &fks, bool is_view) {
    ColumnInfo c;
    c.name = row.name;
    // SQLite allows a column without a declared type; such a column is shown as "TEXT". Code that
    // needs the real declaration must take it from the row, not from here.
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

// Unlike build_pg_select this takes raw names and quotes them itself, so passing finished
// expressions would quote them a second time.
std::string build_sqlite_select(const std::string &table, const std::vector<std::string> &names, bool add_locator) {
    std::string list;
    for (const auto &n : names) {
        if (!list.empty()) list += ", ";
        list += sql::quote_ident(n);
    }
    // Views and WITHOUT ROWID tables have no rowid, so the locator must not be asked for there.
    if (add_locator) list += list.empty() ? "rowid" : ", rowid";
    return fmt::format("SELECT {} FROM {}", list, sql::quote_ident(table));
}

std::string build_sqlite_count(const std::string &schema, const std::string &table, const std::string &filter) {
    return fmt::format("SELECT COUNT(*) FROM {} WHERE 1=1{}", sql::quote_qualified(schema, table), filter);
}

// For a name that does not exist this returns no row at all, unlike kPgIsView, so the caller must
// handle an empty result as well as 0 and 1.
const char *const kSqliteIsView =
    "SELECT type = 'view' FROM sqlite_master WHERE name = ?1 AND type IN ('table', 'view')";

std::string sqlite_table_info(const std::string &table) {
    return "PRAGMA table_info(" + sql::quote_literal(table) + ")";
}

std::string sqlite_foreign_key_list(const std::string &table) {
    return "PRAGMA foreign_key_list(" + sql::quote_literal(table) + ")";
}

// The select order follows the fields of MySqlColumnRow. The placeholders take the schema first,
// then the table.
const char *const kMySqlColumns =
    "SELECT column_name, data_type, is_nullable, column_key, column_default, extra FROM information_schema.columns "
    "WHERE table_schema = ? AND table_name = ? ORDER BY ordinal_position";
// key_column_usage also lists primary and unique keys, whose referenced table is NULL; the last
// condition removes them.
const char *const kMySqlForeignKeys =
    "SELECT column_name, referenced_table_schema, referenced_table_name, referenced_column_name FROM "
    "information_schema.key_column_usage WHERE table_schema = ? AND table_name = ? AND referenced_table_name IS NOT "
    "NULL";

// The foreign key is not known from this row. It is filled in later by apply_mysql_foreign_key, so
// that step has to come after this one.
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

// Called once per foreign key row. For a column in two keys the later call replaces the earlier
// reference, and a name that is not in the list changes nothing.
void apply_mysql_foreign_key(std::vector<ColumnInfo> &cols, const std::string &column, const std::string &ref_table,
                             const std::string &ref_column) {
    for (auto &c : cols) {
        if (c.name != column) continue;
        c.is_fk = true;
        c.fk_ref = std::make_pair(ref_table, ref_column);
        return;
    }
}

// The match is on exact case, so a column "ID" is passed over. The result need not be unique,
// which is why the page query also takes the terms of mysql_tie_breaker.
std::string default_order_column(const std::vector<ColumnInfo> &cols) {
    for (const auto &c : cols)
        if (c.name == "id") return c.name;
    return cols.empty() ? std::string() : cols.front().name;
}

// For columns a varchar and b int without a key the terms are CAST(`a` AS BINARY) and `b`; if b is
// the primary key the result is just `b`. Both lists are filled in a single pass because a key may
// only turn up at the last column. The terms are already quoted and must not be quoted again.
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

// Takes raw names, and an empty list gives an empty clause, not a dangling ORDER BY.
std::string sqlite_view_order_by(const std::vector<std::string> &columns) {
    std::string terms;
    for (const auto &c : columns) {
        if (!terms.empty()) terms += ", ";
        terms += sql::quote_ident(c);
    }
    return terms.empty() ? std::string() : " ORDER BY " + terms;
}

// The text holds one "?" per filter that binds a value; mysql_filter_values called with the same
// filters gives those values in the same order.
std::string build_mysql_count(const std::string &schema, const std::string &table,
                              const std::vector<FilterRule> &filters) {
    return fmt::format("SELECT COUNT(*) FROM {}{}", sql::quote_mysql_qualified(schema, table),
                       build_mysql_where(filters));
}

} // namespace korvanta::tabledata
