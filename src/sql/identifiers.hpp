#pragma once
// The one gate for names entering SQL text: the check, and the double-quoted forms.
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::objects {

/// Trims the Unicode White_Space characters from both ends of UTF-8 text.
std::string trim_white_space(std::string_view s);

/// Throws Error("Name must not be empty") or Error("Name contains forbidden character(s): …").
void validate_identifier(std::string_view name);
/// The name between double quotes, inner double quotes doubled; never validates.
std::string quote_ident(std::string_view name);
/// Validates schema, then name; returns "schema"."name".
std::string quote_qualified(std::string_view schema, std::string_view name);
/// quote_ident of every name, in order.
std::vector<std::string> quote_double_quoted(const std::vector<std::string> &names);

} // namespace korvanta::objects
