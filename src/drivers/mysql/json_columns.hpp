#pragma once
// A text-protocol statement whose result also says which columns hold JSON: MySQL's JSON type,
// or MariaDB's JSON alias (a LONGTEXT the server marks with the extended metadata format "json").
#include "drivers/mysql/mysql.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::mysql {

/// Like Conn::query; `json_columns` gets one flag per result column. Throws mysql::Error.
Rows query_marking_json(Conn &c, const std::string &sql, std::vector<bool> &json_columns);

/// Like Conn::query_stream (rows handed over as they arrive, never held), with the JSON flags of
/// the columns given to `on_fields`. A row's cells are views of the driver's buffer, valid only
/// during the call. Throws mysql::Error, also for a read that breaks off.
std::uint64_t
query_stream_marking_json(Conn &c, const std::string &sql,
                          const std::function<void(const std::vector<Field> &, const std::vector<bool> &)> &on_fields,
                          const std::function<void(const std::vector<std::optional<std::string_view>> &)> &on_row);

} // namespace korvanta::mysql
