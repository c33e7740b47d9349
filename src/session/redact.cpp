/*
 * Copies a text while replacing URL authorities and marked values, then limits the result to 300
 * bytes. Unlike redact_db_error it knows no list of schemes: url_prefix recognises them by their
 * shape. Values after a marker end at the next white space, which skip_value finds.
 */
#include "session/redact.hpp"

#include "session/db_error.hpp"
#include "util/strings.hpp"
#include "util/utf8.hpp"

namespace korvanta::session {

namespace {

bool is_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool is_scheme_char(char c) {
    return is_alnum(c) || c == '+' || c == '-' || c == '.';
}

// Length of a "scheme://" prefix at `i` (scheme of 1 to 16 characters), or 0.
std::size_t url_prefix(std::string_view s, std::size_t i) {
    // A scheme may not start in the middle of a word; otherwise the tail of an over-long name
    // would match a few characters later.
    if (i > 0 && (is_alnum(s[i - 1]) || s[i - 1] == '_')) return 0;
    std::size_t j = i;
    while (j < s.size() && j - i < 17 && is_scheme_char(s[j]))
        ++j;
    std::size_t n = j - i;
    if (n < 1 || n > 16) return 0;
    if (s.substr(j, 3) != "://") return 0;
    return n + 3;
}

std::size_t skip_value(std::string_view s, std::size_t j) {
    std::size_t len = 0;
    while (j < s.size() && !is_unicode_space_at(s, j, len))
        j += utf8_char_len(s, j);
    return j;
}

} // namespace

std::string redact_secrets(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (std::size_t n = url_prefix(text, i)) {
            out += "[redacted-url://";
            std::size_t j = i + n;
            while (j < text.size() && text[j] != '/' && text[j] != '?')
                ++j;
            i = j;
            continue;
        }
        std::string_view rest = text.substr(i);
        if (starts_with_ci(rest, "password=")) {
            out += "[redacted]";
            i = skip_value(text, i + 9);
            continue;
        }
        if (starts_with_ci(rest, "user=")) {
            out += "[redacted]";
            i = skip_value(text, i + 5);
            continue;
        }
        // The rest of the word goes too, so "secret_key=abc next" becomes "secret=[redacted]
        // next".
        if (starts_with_ci(rest, "secret")) {
            out += "secret=[redacted]";
            i = skip_value(text, i + 6);
            continue;
        }
        std::size_t n = utf8_char_len(text, i);
        out.append(text.substr(i, n));
        i += n;
    }
    // The limit is applied last because a replacement can be longer than the text it stands for.
    if (out.size() <= 300) return out;
    return utf8_prefix(out, 297) + "...";
}

} // namespace korvanta::session
