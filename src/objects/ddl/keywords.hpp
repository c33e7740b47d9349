#pragma once
// The keyword slots of an object request (referential actions, trigger timing and events, argument
// modes, privilege words) and the plain-word slots (index method, language, argument name). Each is
// written into SQL text unquoted, so anything outside its list is refused before a statement is built.
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::objects {

/// `value` trimmed, upper-cased and with inner blanks collapsed, when it is one of `words`;
/// otherwise Error: Invalid {field}: "{value}" (expected one of …).
std::string checked_keyword(std::string_view field, std::string_view value, const std::vector<std::string> &words);

/// NO ACTION, RESTRICT, CASCADE, SET NULL or SET DEFAULT.
std::string referential_action(std::string_view field, std::string_view value);
/// BEFORE, AFTER or INSTEAD OF.
std::string trigger_timing(std::string_view value);
/// The events joined with " OR "; each INSERT, UPDATE, DELETE or TRUNCATE, at least one.
std::string trigger_events(const std::vector<std::string> &events);
/// The argument prefix: "" for IN or an empty mode, else OUT, INOUT or VARIADIC and a blank.
std::string argument_mode_prefix(std::string_view mode);
/// The privilege words of a grant or revoke; an object class other than "table", "sequence",
/// "routine", "schema" or "database" is refused.
std::vector<std::string> privilege_words(std::string_view object_class, const std::vector<std::string> &privileges);

/// `value` trimmed when it is a plain word (letters, digits, "_"), else Error naming `field`.
std::string plain_word(std::string_view field, std::string_view value);

} // namespace korvanta::objects
