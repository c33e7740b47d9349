#pragma once
// String helpers; the UTF-8 ones live in util/utf8.hpp.
#include "util/utf8.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace korvanta {

std::string trim(std::string_view s);
std::string to_lower(std::string_view s);
bool starts_with_ci(std::string_view s, std::string_view prefix);
/// Equal when compared with ASCII letters folded to lower case.
bool ascii_iequals(std::string_view a, std::string_view b);
std::vector<std::string> split(std::string_view s, char sep);
std::string join(const std::vector<std::string> &parts, std::string_view sep);

/// Whether `cp` has the Unicode White_Space property.
bool is_unicode_whitespace(char32_t cp);
/// The ASCII blanks: space, tab, line feed, vertical tab, form feed and carriage return.
inline bool is_ascii_space(char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}
/// The length of the whitespace character at `i`, or 0 (also for bytes that are not UTF-8).
std::size_t unicode_whitespace_len_at(std::string_view s, std::size_t i);
/// Whether the character starting at `s[i]` is Unicode white space; sets `len` to its byte length
/// either way (1 for a stray byte), so a scan can step over it.
bool is_unicode_space_at(std::string_view s, std::size_t i, std::size_t &len);
/// The text without Unicode whitespace at both ends (other bytes, valid UTF-8 or not, are kept).
std::string_view trim_unicode_whitespace(std::string_view s);

} // namespace korvanta
