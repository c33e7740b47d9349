#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace korvanta {

std::string trim(std::string_view s);
std::string to_lower(std::string_view s);
bool starts_with_ci(std::string_view s, std::string_view prefix);
std::vector<std::string> split(std::string_view s, char sep);
std::string join(const std::vector<std::string> &parts, std::string_view sep);
/// Cuts to at most `max_bytes`, moved back to a UTF-8 character boundary.
std::string utf8_prefix(std::string_view s, std::size_t max_bytes);
/// Whether the bytes are valid UTF-8.
bool is_valid_utf8(std::string_view s);

} // namespace korvanta
