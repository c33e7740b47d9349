#pragma once
// Standard base64 (RFC 4648 alphabet, with padding).
#include <optional>
#include <string>
#include <string_view>

namespace korvanta {

/// The value of one base64 digit, or -1 for any other character.
int base64_digit(char c);
/// nullopt when the text is not valid base64 (length, alphabet, padding only at the end).
std::optional<std::string> base64_decode(std::string_view text);
/// A body laid out over lines (a PEM section): blanks and line breaks are skipped and the
/// padding may be left out. nullopt with `err` set ("invalid base64 character \"*\"",
/// "invalid base64 length") when it is not base64.
std::optional<std::string> base64_decode_lines(std::string_view text, std::string &err);
std::string base64_encode(std::string_view bytes);

} // namespace korvanta
