#pragma once
// Checks for the texts a DDL builder pastes into a statement as they are: an expression must
// stay one expression there, a number one number.
#include <string_view>

namespace korvanta::sql {

/// Throws korvanta::Error "{field} is not one expression: {why}" when `text`, pasted into a
/// statement, would end it (a semicolon outside quotes and comments), leave its parentheses
/// unbalanced, or hide the rest of it (a line comment running to the end, an unclosed quote or
/// block comment, a block comment opened inside another). Quotes, dollar quotes and comments are
/// read by the rules of the statement splitter (query/sql_split), and again with PostgreSQL's
/// backslash escapes in E'...' literals: the text must pass both readings.
void require_one_expression(std::string_view text, std::string_view field);

/// Throws korvanta::Error "{field} must be a whole number" unless `text` (blanks around it
/// allowed) is an optional sign and decimal digits.
void require_whole_number(std::string_view text, std::string_view field);

} // namespace korvanta::sql
