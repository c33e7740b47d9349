/*
 * Converts between plain strings and what the drivers take or return, with defaults in place of
 * missing cells where the caller wants no optional.
 */
#include "tabledata/engine_io.hpp"

#include "results/cells.hpp"
#include "util/error.hpp"

#include <charconv>

namespace korvanta::tabledata::detail {

PgParams pg_texts(const std::vector<std::string> &values) {
    return PgParams(values.begin(), values.end());
}

std::string pg_cell(const pg::Result &r, int row, int col) {
    return r.text(row, col).value_or(std::string());
}

std::optional<std::string> pg_opt(const pg::Result &r, int row, int col) {
    return r.text(row, col);
}

std::string my_cell(const mysql::Rows &rows, std::size_t row, std::size_t col) {
    const auto &cells = rows.rows[row];
    // Only the column is checked: `row` must be below the row count.
    if (col >= cells.size() || col >= rows.fields.size()) return {};
    return query::mysql_text(rows.fields[col], cells[col]);
}

std::int64_t parse_count(const std::optional<std::string> &cell) {
    std::int64_t n = 0;
    // On failure from_chars leaves `n` at 0. It stops at the first character that does not fit, so
    // "12x" gives 12.
    if (cell) std::from_chars(cell->data(), cell->data() + cell->size(), n);
    return n;
}

std::vector<mysql::Param> my_texts(const std::vector<std::string> &values) {
    return std::vector<mysql::Param>(values.begin(), values.end());
}

} // namespace korvanta::tabledata::detail
