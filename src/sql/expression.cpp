#include "sql/expression.hpp"

#include "util/error.hpp"
#include "util/strings.hpp"

#include <fmt/format.h>

namespace korvanta::sql {

namespace {

bool is_tag_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Behind the closing "$tag$" of a dollar-quoted body opening at `i`, or npos when `i` opens none
// or it never closes (the splitter then reads the "$" as plain text, and so does this).
std::size_t dollar_body_end(std::string_view s, std::size_t i) {
    std::size_t j = i + 1;
    while (j < s.size() && is_tag_char(s[j]))
        ++j;
    if (j >= s.size() || s[j] != '$') return std::string_view::npos;
    const std::string_view delimiter = s.substr(i, j - i + 1);
    const std::size_t close = s.find(delimiter, j + 1);
    return close == std::string_view::npos ? close : close + delimiter.size();
}

[[noreturn]] void not_one(std::string_view field, const char *why) {
    throw Error(fmt::format("{} is not one expression: {}", field, why));
}

// A character that continues a PostgreSQL name, so that an "E" behind it is no string prefix.
bool continues_name(char c) {
    return is_tag_char(c) || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// One reading of `s`: with `escape_strings`, a literal written E'...' takes a backslash as
// escaping the next character, as PostgreSQL reads it; without, every quote ends at its match.
void scan(std::string_view s, bool escape_strings, std::string_view field) {
    auto refuse = [&](const char *why) { not_one(field, why); };
    const std::size_t n = s.size();
    long depth = 0;
    for (std::size_t i = 0; i < n;) {
        const char c = s[i];
        if (c == '\'' || c == '"' || c == '`') {
            const bool escapes = escape_strings && c == '\'' && i > 0 && (s[i - 1] == 'E' || s[i - 1] == 'e') &&
                                 (i == 1 || !continues_name(s[i - 2]));
            // A doubled quote stays inside the run.
            std::size_t at = i + 1;
            for (;;) {
                const std::size_t close = escapes ? s.find_first_of("'\\", at) : s.find(c, at);
                if (close == std::string_view::npos) refuse("an unclosed quote hides the rest of the statement");
                if (s[close] == '\\') {
                    at = close + 2;
                    continue;
                }
                if (close + 1 < n && s[close + 1] == c) {
                    at = close + 2;
                    continue;
                }
                i = close + 1;
                break;
            }
        } else if (c == '$') {
            const std::size_t end = dollar_body_end(s, i);
            i = end == std::string_view::npos ? i + 1 : end;
        } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            const std::size_t nl = s.find('\n', i + 2);
            if (nl == std::string_view::npos || trim_unicode_whitespace(s.substr(nl)).empty())
                refuse("a comment hides the rest of the statement");
            i = nl + 1;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            const std::size_t close = s.find("*/", i + 2);
            // PostgreSQL nests block comments, the splitter does not: either way one inside
            // another could hide what follows.
            if (close == std::string_view::npos || s.substr(i + 2, close - i - 2).find("/*") != std::string_view::npos)
                refuse("a comment hides the rest of the statement");
            i = close + 2;
        } else {
            if (c == ';') refuse("a semicolon ends the statement");
            if (c == '(') ++depth;
            if (c == ')' && --depth < 0) refuse("its parentheses do not balance");
            ++i;
        }
    }
    if (depth != 0) refuse("its parentheses do not balance");
}

} // namespace

void require_one_expression(std::string_view text, std::string_view field) {
    // The splitter and SQLite read no escapes, PostgreSQL reads them in E'...': the text must be
    // one expression both ways.
    scan(text, false, field);
    scan(text, true, field);
}

void require_whole_number(std::string_view text, std::string_view field) {
    std::string_view t = trim_unicode_whitespace(text);
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
    bool ok = !t.empty();
    for (char c : t)
        ok = ok && c >= '0' && c <= '9';
    if (!ok) throw Error(fmt::format("{} must be a whole number", field));
}

} // namespace korvanta::sql
