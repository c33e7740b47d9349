#pragma once
// UTF-8 in one place: the strict decoder every check is built on, and the scanners that step over
// text which need not be valid.
#include <cstddef>
#include <string>
#include <string_view>

namespace korvanta {

/// One decoded character: its code point and byte length; len 0 when the bytes at that position
/// are not one valid UTF-8 character (overlong forms, surrogates and values past U+10FFFF included).
struct Utf8Char {
    char32_t cp = 0;
    std::size_t len = 0;
};
/// The character starting at s[i] (i < s.size()).
Utf8Char decode_utf8(std::string_view s, std::size_t i);

/// Whether the bytes are valid UTF-8.
bool is_valid_utf8(std::string_view s);
/// Whether every byte is ASCII (and so the text valid UTF-8 as it is); eight bytes at a time.
bool is_ascii(std::string_view s);
/// Cuts to at most `max_bytes`, moved back to a UTF-8 character boundary.
std::string utf8_prefix(std::string_view s, std::size_t max_bytes);
/// The bytes as UTF-8 text, every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
/// The characters of a UTF-8 text, counted by their lead bytes (the unit of length limits).
std::size_t utf8_char_count(std::string_view s);
/// The byte length of the UTF-8 character starting at `s[i]` (1 for stray bytes).
std::size_t utf8_char_len(std::string_view s, std::size_t i);

/// Whether a description of a text writes the character as an escape: controls, format and other
/// non-printing characters, separators other than the space, and combining marks.
bool is_escaped_in_description(char32_t cp);

} // namespace korvanta
