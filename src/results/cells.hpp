#pragma once
// Cell conversion: every engine's result cells become JSON values, and result columns become
// ColumnInfo records. One mechanism for query results and table data pages; where the two
// differ (what a PostgreSQL cell of an unconverted type becomes), the caller says which.
#include "drivers/mysql/mysql.hpp"
#include "drivers/pg/describe.hpp"
#include "drivers/pg/pg.hpp"
#include "drivers/sqlite/sqlite.hpp"
#include "results/result.hpp"
#include "util/hex.hpp"
#include "util/json.hpp"
#include "util/utf8.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::query {

// ---- PostgreSQL ----

/// What a PostgreSQL cell of a type that no reading converts becomes: null (table data pages,
/// which ask for such columns as text), or its text (query results; bytea as "\x" hex).
enum class PgOther { Null, Text };

/// The type text of a column: the upper camel case name of a built-in type ("Int4",
/// "TextArray", "Timestamptz"), else "Other(...)" with the name, oid, kind and schema from the cache.
std::string pg_type_name(unsigned oid, const pg::TypeCache *cache);
/// Whether the type is one of the built-in types that have a camel case name.
bool pg_is_builtin_type(unsigned oid);
/// Whether pg_cell_to_json reads the type's binary form (int2/4/8, float4/8, bool, uuid,
/// timestamp(tz), date, time, json(b), the text types, and bytea). Other columns should be
/// fetched as text, e.g. with a ::text cast.
bool pg_binary_readable(unsigned oid);
/// Whether the named type (an extension type: citext, ltree, lquery, ltxtquery) reads as text.
bool pg_is_text_extension(std::string_view type_name);

/// One cell; never fails. Binary and text result formats are both read. `cache` names
/// extension types (citext and the ltree family read as text); it may be null.
Json pg_cell_to_json(const pg::Result &r, int row, int col, PgOther other = PgOther::Null,
                     const pg::TypeCache *cache = nullptr);
/// Every cell of a row, in column order.
Json pg_row_to_json(const pg::Result &r, int row, PgOther other = PgOther::Null, const pg::TypeCache *cache = nullptr);
/// Columns of a typed result (names and pg_type_name texts), in query-result form.
std::vector<ColumnInfo> pg_column_info(const pg::Result &r, const pg::TypeCache *cache);
/// Columns of a text (simple protocol) result: the names, each with the type text "text".
std::vector<ColumnInfo> pg_text_column_info(const pg::Result &r);
/// A text-result row: every cell as JSON text, null for SQL NULL.
Json pg_text_row_to_json(const pg::Result &r, int row);

/// Text of a timestamp (microseconds since 2000-01-01): "YYYY-MM-DD HH:MM:SS[.fff]", or with
/// `utc_zone` "YYYY-MM-DDTHH:MM:SS[.fff]+00:00". The fraction has 3, 6 or 9 digits, the fewest exact.
std::string pg_timestamp_text(std::int64_t us, bool utc_zone);
/// Text of a date (days since 2000-01-01): "YYYY-MM-DD".
std::string pg_date_text(std::int32_t days);
/// Text of a time of day (microseconds since midnight): "HH:MM:SS[.fff]".
std::string pg_time_text(std::int64_t us);

// ---- MySQL / MariaDB ----

/// The type text of a column from its protocol type and flags ("INT UNSIGNED", "VARBINARY", ...).
std::string mysql_type_text(const mysql::Field &f);
/// Binary strings, blobs and geometry: bytes that no text decoding keeps intact.
bool mysql_bytes_column(const mysql::Field &f);
/// Columns of a result (names and mysql_type_text), in query-result form.
std::vector<ColumnInfo> mysql_column_info(const std::vector<mysql::Field> &fields);
/// One cell; never fails. SQL NULL is null; a JSON column's cell is the parsed JSON value (its
/// text when it does not parse); BIT the number its bits make; binary strings, blobs and
/// geometry their bytes in hex ("\\x..."); every other cell is a JSON text: text columns as they
/// are, numbers, dates and the rest in the server's own text form. Text cells are never JSON-parsed.
Json mysql_cell_to_json(const mysql::Field &f, bool json_column, const std::optional<std::string> &cell);
/// Every cell of a row, in column order; `json_columns` may be shorter (missing = not JSON).
Json mysql_row_to_json(const std::vector<mysql::Field> &fields, const std::vector<bool> &json_columns,
                       const std::vector<std::optional<std::string>> &row);
/// A catalogue text: text columns as text, binary string/blob columns as lossy UTF-8, anything
/// else and NULL as "".
std::string mysql_text(const mysql::Field &f, const std::optional<std::string> &cell);

// ---- SQLite ----

/// One cell of the current row by storage class: INTEGER a number (a text of its digits beyond
/// +-(2^53 - 1), which a JavaScript number cannot hold), REAL a number (null for NaN or
/// infinity as "Inf"/"-Inf"), TEXT lossy UTF-8, BLOB its bytes in hex ("\\x..."), NULL null. An index out of range is
/// null.
Json sqlite_cell_to_json(const sqlite::Stmt &s, int col);
/// The current row's cells for indexes 0 up to `count`.
Json sqlite_row_to_json(const sqlite::Stmt &s, int count);
/// The table data pages' name for sqlite_cell_to_json: the same conversion.
inline Json sqlite_value_text(const sqlite::Stmt &s, int col) {
    return sqlite_cell_to_json(s, col);
}

} // namespace korvanta::query
