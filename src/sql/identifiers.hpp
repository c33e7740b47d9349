#pragma once
// The checks on names entering SQL text.
#include <string>
#include <string_view>

namespace korvanta::sql {

/// Throws Error("Name must not be empty") or Error("Name contains forbidden character(s): …").
void validate_identifier(std::string_view name);
/// Validates schema, then name; returns "schema"."name".
std::string validated_quote_qualified(std::string_view schema, std::string_view name);

/// Not empty, and every character a Unicode letter, digit (Nd, Nl, No) or "_". Invalid UTF-8
/// is never safe.
bool is_safe_identifier(std::string_view name);

} // namespace korvanta::sql
