#pragma once
// A text-protocol statement whose result also says which columns hold JSON: MySQL's JSON type,
// or MariaDB's JSON alias (a LONGTEXT the server marks with the extended metadata format "json").
#include "drivers/mysql/mysql.hpp"

#include <string>
#include <vector>

namespace korvanta::mysql {

/// Like Conn::query; `json_columns` gets one flag per result column. Throws mysql::Error.
Rows query_marking_json(Conn &c, const std::string &sql, std::vector<bool> &json_columns);

} // namespace korvanta::mysql
