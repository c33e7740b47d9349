#pragma once
// Bytes in PostgreSQL's bytea hex form, the one text every engine's binary values are shown and
// edited in: "\x" and two hex digits per byte.
#include <optional>
#include <string>
#include <string_view>

namespace korvanta {

/// "\x" and two lower-case hex digits per byte.
std::string hex_bytes_text(std::string_view bytes);
/// The bytes of a text in that form (digits in either case), or nullopt for any other text.
std::optional<std::string> bytes_from_hex_text(std::string_view text);

} // namespace korvanta
