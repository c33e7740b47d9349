#pragma once
// MySQL/MariaDB result cells as JSON values, column type texts and catalogue texts.
#include "drivers/mysql/mysql.hpp"
#include "results/result.hpp"
#include "util/json.hpp"

#include <optional>
#include <string>
#include <vector>

namespace korvanta::query {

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

} // namespace korvanta::query
