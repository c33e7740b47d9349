#pragma once
// A lexical statement splitter shared by script execution and export: it knows quoted runs,
// dollar-quoted bodies and comments, and no SQL keywords.
#include "util/strings.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::query {

/// The statements of a script, cut at every semicolon outside quotes, dollar quotes and comments,
/// each trimmed of whitespace; pieces without content are dropped.
std::vector<std::string> split_sql_statements(std::string_view script);
/// The same statements as slices of `script` (valid while it lives): no statement is copied.
std::vector<std::string_view> split_sql_statement_views(std::string_view script);
/// Owned copies of statement slices.
std::vector<std::string> statement_copies(const std::vector<std::string_view> &views);

/// True when the text holds anything besides whitespace and comments.
bool has_sql_content(std::string_view text);

/// Appends the quoted run that opens at `pos` (a doubled quote stays inside) to `buf` and moves
/// `pos` behind it; an unclosed run takes the rest of the text.
void read_quoted(std::string_view s, std::size_t &pos, std::string &buf, char quote);

/// The position just behind the first "$tag$" at or after `start`, if there is one.
std::optional<std::size_t> find_dollar_tag_end(std::string_view s, std::size_t start, std::string_view tag);

// The Unicode whitespace helpers live with the other string helpers.
using korvanta::is_unicode_whitespace;
using korvanta::trim_unicode_whitespace;

} // namespace korvanta::query
