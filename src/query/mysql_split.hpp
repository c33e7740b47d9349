#pragma once
// The statement splitter for MySQL/MariaDB scripts: besides quotes and comments it knows the
// dialect's backslash escapes inside quoted text, backtick identifiers and "#" line comments.
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::query {

/// The statements of a MySQL/MariaDB script, cut at every semicolon outside quoted text,
/// backtick identifiers and comments, each trimmed of whitespace; pieces holding nothing but
/// whitespace and comments are dropped.
std::vector<std::string> split_mysql_statements(std::string_view script);
/// The same statements as slices of `script` (valid while it lives).
std::vector<std::string_view> split_mysql_statement_views(std::string_view script);

} // namespace korvanta::query
