#pragma once
// Small helpers shared by the table data commands for running statements per engine.
#include "drivers/mysql/mysql.hpp"
#include "drivers/pg/pg.hpp"
#include "drivers/sqlite/sqlite.hpp"
#include "session/registries.hpp"
#include "util/json.hpp"

#include <optional>
#include <string>
#include <vector>

namespace korvanta::tabledata::detail {

using PgParams = std::vector<std::optional<std::string>>;

PgParams pg_texts(const std::vector<std::string> &values);
/// Rows of one column metadata statement read as text: "" for NULL where `opt` is not used.
std::string pg_cell(const pg::Result &r, int row, int col);
std::optional<std::string> pg_opt(const pg::Result &r, int row, int col);
/// The MySQL cell read as a catalogue text.
std::string my_cell(const mysql::Rows &rows, std::size_t row, std::size_t col);
/// A count statement's single value.
std::int64_t parse_count(const std::optional<std::string> &cell);
std::vector<mysql::Param> my_texts(const std::vector<std::string> &values);

} // namespace korvanta::tabledata::detail
