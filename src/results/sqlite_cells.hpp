#pragma once
// SQLite result cells as JSON values, by storage class.
#include "drivers/sqlite/sqlite.hpp"
#include "util/json.hpp"

namespace korvanta::query {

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
