#pragma once
// Pure pieces of a table data page: column metadata rows turned into ColumnInfo, select lists,
// count and page statements, paging arithmetic.
#include "results/result.hpp"
#include "tabledata/rules.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvanta::tabledata {

using query::ColumnInfo;

/// The page asked for, after defaults (page 1, 50 rows), and its row offset.
struct PageRequest {
    std::int64_t page = 1;
    std::int64_t page_size = 50;
    std::int64_t offset = 0;
};
/// offset = (page - 1) * page_size; saturates instead of overflowing.
PageRequest page_request(std::optional<std::int64_t> page, std::optional<std::int64_t> page_size);

// ---- PostgreSQL ----

/// Whether the page selects the column plainly (its data_type, lower-cased, is read natively).
bool is_pg_native_type(const std::string &data_type);
/// The quoted name, with "::text" unless the type is native.
std::string pg_column_expr(const ColumnInfo &c);
/// "SELECT {items}[, ctid::text] FROM "s"."t"".
std::string build_pg_select(const std::string &schema, const std::string &table, const std::vector<std::string> &items,
                            bool add_locator);
/// "SELECT COUNT(*) FROM "s"."t" WHERE 1=1{filter}".
std::string build_pg_count(const std::string &schema, const std::string &table, const std::string &filter);
/// "{head} WHERE 1=1{filter} {order} LIMIT {n} OFFSET {m}".
std::string build_page_statement(const std::string &head, const std::string &filter, const std::string &order,
                                 const PageRequest &p);

/// The order of a page without sort rules, so that pages never repeat or skip rows: the key
/// columns in table order, else the row locator's columns ("tableoid", "ctid"; "rowid"; none), else "";
/// each qualified by `from`, the table as the statement's FROM names it.
std::string default_order_by(const std::string &from, const std::vector<std::string> &key_columns,
                             const std::vector<std::string_view> &locator);
/// " ORDER BY (FROM.*)::text": a whole row's text, the last tie-breaker of a relation without a key
/// or locator (a PostgreSQL view). Rows that tie on it are alike in every column.
std::string pg_row_order_by(const std::string &from);

/// The view test ($1 schema, $2 table).
extern const char *const kPgIsView;
/// Column metadata ($1 schema, $2 table): name, type, is_nullable, is_pk, is_fk, referenced
/// table, referenced column, default, then (with attributes) attgenerated and attidentity.
std::string pg_columns_query(bool with_attributes);

/// One row of the metadata query.
struct PgColumnRow {
    std::string name;
    std::string data_type;
    std::string is_nullable;
    bool is_pk = false;
    bool is_fk = false;
    std::optional<std::string> fk_table, fk_column;
    std::optional<std::string> default_value;
    std::string attgenerated; // "" = not generated
    std::string attidentity;  // "a" = generated always
};
/// The data page's reading: generated, key, identity-always and view columns are not editable.
ColumnInfo read_pg_columns(const PgColumnRow &row, bool is_view);
/// Keeps the first row of every column name: a column in several foreign keys meets the
/// metadata query once per key, and the page lists each column once.
std::vector<PgColumnRow> first_per_column(std::vector<PgColumnRow> rows);

// ---- SQLite ----

/// One row of PRAGMA table_info.
struct SqliteColumnRow {
    std::string name;
    std::string type;
    bool notnull = false;
    bool pk = false;
    std::optional<std::string> default_value;
};
using SqliteForeignKeys = std::map<std::string, std::pair<std::string, std::string>>;
ColumnInfo build_sqlite_columns(const SqliteColumnRow &row, const SqliteForeignKeys &fks, bool is_view);
/// "SELECT "a", "b"[, rowid] FROM "t"".
std::string build_sqlite_select(const std::string &table, const std::vector<std::string> &names, bool add_locator);
/// "SELECT COUNT(*) FROM "s"."t" WHERE 1=1{filter}".
std::string build_sqlite_count(const std::string &schema, const std::string &table, const std::string &filter);
extern const char *const kSqliteIsView;
/// "PRAGMA table_info('t')" / "PRAGMA foreign_key_list('t')" with the name as a text literal.
std::string sqlite_table_info(const std::string &table);
std::string sqlite_foreign_key_list(const std::string &table);

// ---- MySQL / MariaDB ----

extern const char *const kMySqlColumns;
extern const char *const kMySqlForeignKeys;
/// One row of the information_schema.columns query.
struct MySqlColumnRow {
    std::string name;
    std::string data_type;
    std::string is_nullable;
    std::string column_key;
    std::optional<std::string> default_value;
    std::string extra;
};
ColumnInfo read_mysql_columns(const MySqlColumnRow &row);
/// Marks the first column named `column` as referencing (table, referenced column).
void apply_mysql_foreign_key(std::vector<ColumnInfo> &cols, const std::string &column, const std::string &ref_table,
                             const std::string &ref_column);
/// "id" when a column has exactly that name, else the first column, else "".
std::string default_order_column(const std::vector<ColumnInfo> &cols);
/// The order terms that make a MySQL/MariaDB page's order total: the primary-key columns, else
/// every column (text ones by their bytes, since a _ci collation ties "a" with "A").
std::vector<std::string> mysql_tie_breaker(const std::vector<ColumnInfo> &cols);
/// The same for a SQLite view, which has no rowid: every column.
std::string sqlite_view_order_by(const std::vector<std::string> &columns);
/// "SELECT COUNT(*) FROM `s`.`t`{where}".
std::string build_mysql_count(const std::string &schema, const std::string &table,
                              const std::vector<FilterRule> &filters);

} // namespace korvanta::tabledata
