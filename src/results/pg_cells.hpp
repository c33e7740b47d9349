#pragma once
// PostgreSQL result cells as JSON values, binary and text formats, and result columns.
#include "drivers/pg/describe.hpp"
#include "drivers/pg/pg.hpp"
#include "results/pg_types.hpp"
#include "results/result.hpp"
#include "util/json.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::query {

/// What a PostgreSQL cell of a type that no reading converts becomes: null (table data pages,
/// which ask for such columns as text), or its text (query results; bytea as "\x" hex).
enum class PgOther { Null, Text };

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

} // namespace korvanta::query
