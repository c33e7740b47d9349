#pragma once
// Pure statement builders of change execution: row edits, bulk inserts, drops and emptying, per
// engine, with the JSON values to bind in placeholder order. Names are quoted, never checked:
// quoting alone keeps them names.
#include "drivers/mysql/mysql.hpp"
#include "drivers/sqlite/sqlite.hpp"
#include "sql/quote.hpp"
#include "tabledata/change.hpp"
#include "util/json.hpp"
#include "util/json_read.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvanta::tabledata {

/// Column name and value pairs, ordered by name bytes (a repeated name keeps its last value).
using ColumnValues = std::vector<std::pair<std::string, Json>>;

/// Reads the JSON text of a change member; throws "invalid change JSON: {}" or
/// "change JSON must be an object".
ColumnValues parse_change_json(const std::string &text);

/// How a column's shown text reads back where the text alone does not say what it stands for.
enum class ShownAs {
    Bytes,        // "\\x..." hex: the bytes it shows (MySQL/MariaDB binary strings and blobs, SQLite BLOB affinity)
    BitNumber,    // a MySQL/MariaDB BIT shown as the digits of a number beyond 2^53: that number
    SqliteNumber, // "Inf"/"-Inf" in a column of numeric affinity: the infinite REAL the shell shows so
};
using ShownColumns = std::map<std::string, ShownAs>;

/// Reads the shown texts among `values` of the listed columns back as what they show (bytes as
/// JSON binary values tagged kBytes, numbers as numbers); every other value stays as it is.
void read_shown_values(ColumnValues &values, const ShownColumns &columns);
/// How a SQLite column of this declared type reads its shown texts, by SQLite's affinity rules:
/// BLOB affinity (BLOB named, or no type) as bytes, REAL/NUMERIC/INTEGER affinity as numbers.
std::optional<ShownAs> sqlite_shown_as(std::string_view declared_type);
/// How a MySQL/MariaDB column of this information_schema data_type reads its shown texts.
std::optional<ShownAs> mysql_shown_as(std::string_view data_type);

/// A statement and the values of its placeholders, in order.
struct BuiltStatement {
    std::string sql;
    std::vector<Json> params;
};

using Engine = sql::Dialect;

/// The row a row edit aims at: its locator (key columns, or ctid/rowid), and the values the user
/// saw in the columns being changed, which the row must still hold.
struct RowMatch {
    ColumnValues locator;
    ColumnValues seen;
    /// Per column: on PostgreSQL its data_type (how a seen value is compared), on MySQL/MariaDB
    /// the CAST target its values are compared through; a column not listed gets neither.
    std::map<std::string, std::string> types;
    /// MySQL/MariaDB: the character set of each text column, whose seen values compare byte for
    /// byte (a _ci or PAD SPACE collation would take "ABC  " for "abc").
    std::map<std::string, std::string> charsets;
};

/// UPDATE ... SET new values WHERE the row matches; throws when the locator is empty. MySQL/
/// MariaDB locator and seen values are bound as text (cast to the column's type), so keys such as
/// BIGINT and DECIMAL compare exactly; no LIMIT, so an ambiguous locator shows in the count.
BuiltStatement build_update(Engine e, const std::string &schema, const std::string &table, const RowMatch &row,
                            const ColumnValues &values);
/// DELETE ... WHERE the row matches; throws when the locator is empty.
BuiltStatement build_delete(Engine e, const std::string &schema, const std::string &table, const RowMatch &row);
/// The same with only a locator.
BuiltStatement build_update(Engine e, const std::string &schema, const std::string &table, const ColumnValues &locator,
                            const ColumnValues &values);
/// INSERT ... VALUES; an empty list gives DEFAULT VALUES (PostgreSQL, SQLite) or "() VALUES ()".
BuiltStatement build_insert(Engine e, const std::string &schema, const std::string &table, const ColumnValues &values);
/// DELETE ... WHERE locator; throws when the locator is empty.
BuiltStatement build_delete(Engine e, const std::string &schema, const std::string &table, const ColumnValues &locator);

/// INSERT INTO "s"."t" ("a", "b") VALUES ($1, $2), ($3, $4) for `rows` tuples (PostgreSQL bulk insert).
std::string build_pg_bulk_insert(const std::string &schema, const std::string &table,
                                 const std::vector<std::string> &columns, std::size_t rows = 1);
/// COPY "s"."t" ("a", "b") FROM STDIN: the PostgreSQL bulk insert's rows as COPY data.
std::string build_pg_copy(const std::string &schema, const std::string &table, const std::vector<std::string> &columns);
/// One row of COPY's text format: the values' texts (bulk_param_text) with the format's
/// escapes, tab-separated, NULL as \N, ending in a newline.
void append_pg_copy_row(std::string &out, const BulkRows &rows, std::size_t row);
/// A bulk insert's value as a PostgreSQL text parameter, as json_to_param_text makes it of
/// bulk_value: null for null, "true"/"false", a number or text as it is.
std::optional<std::string_view> bulk_param_text(const json::Table::Value &v);
/// Most parameters one PostgreSQL statement may carry.
inline constexpr std::size_t kPgMaxParams = 65535;
/// INSERT INTO "main"."t" ("a") VALUES (?), or DEFAULT VALUES without columns.
std::string build_sqlite_bulk_insert(const std::string &table, const std::vector<std::string> &columns);
/// "INSERT INTO `s`.`t` (`a`, `b`) VALUES ", which the rows' tuples follow.
std::string build_mysql_insert_head(const std::string &schema, const std::string &table,
                                    const std::vector<std::string> &columns);
/// The size past which a MySQL/MariaDB bulk insert starts another statement: far below any
/// server's default max_allowed_packet (4 MiB and more), and large enough that a statement's own
/// cost is small beside its rows'.
inline constexpr std::size_t kMySqlInsertStatementBytes = 512 * 1024;

/// DROP TABLE "s"."t", with CASCADE when the dependents were acknowledged (PostgreSQL; SQLite has no CASCADE).
std::string build_drop_table(const std::string &schema, const std::string &table, bool cascade = false);
std::string build_empty_table(const std::string &schema, const std::string &table);
std::string build_mysql_drop_table(const std::string &schema, const std::string &table);
std::string build_mysql_empty_table(const std::string &schema, const std::string &table);

/// A PostgreSQL text parameter: null for JSON null, "true"/"false", a number's JSON text, a
/// text as it is, arrays and objects as compact JSON. Bytes bind as a SQLite blob; on MySQL/MariaDB
/// as their hex digits, which the statement reads through UNHEX(?).
std::optional<std::string> json_to_param_text(const Json &v);
sqlite::Value json_to_sqlite_param(const Json &v);
mysql::Param json_to_mysql_param(const Json &v);

/// The CAST target of a MySQL/MariaDB column for exact comparison with a text value (SIGNED,
/// UNSIGNED (also for BIT, shown as its number), DECIMAL(p,s), DOUBLE, FLOAT, DATE, DATETIME(n), TIME(n)), or "" where
/// the text is compared as it is (strings, binary, JSON, enums and anything else).
std::string mysql_cast_target(std::string_view data_type, std::string_view column_type);

/// 1 passes; 0 gives "row was modified or removed by another session", more "ambiguous row match".
void check_single_row(std::uint64_t affected);

} // namespace korvanta::tabledata
