/*
 * Cuts a MySQL script into statements in one pass, where each branch of the loop consumes a quoted
 * run, a comment, a semicolon or a single character whole. `start` marks where the current piece
 * begins and `content` whether it holds anything worth keeping; both are settled at a semicolon,
 * and the last piece is flushed at the end. The results are slices of the script, which
 * split_mysql_statements copies into strings.
 */
#include "query/mysql_split.hpp"

#include "query/sql_split.hpp"
#include "util/strings.hpp"
#include "util/utf8.hpp"

namespace korvanta::query {

namespace {

// MySQL's "--" comment needs a blank or control character after the dashes (or the end).
bool opens_dash_comment(std::string_view s, std::size_t i) {
    if (i + 1 >= s.size() || s[i] != '-' || s[i + 1] != '-') return false;
    if (i + 2 >= s.size()) return true;
    const auto c = static_cast<unsigned char>(s[i + 2]);
    // In "5--1" the byte after the dashes is a digit, so they stay operators.
    return c <= 0x20 || c == 0x7f;
}

std::size_t line_end(std::string_view s, std::size_t i) {
    const std::size_t nl = s.find('\n', i);
    return nl == std::string_view::npos ? s.size() : nl;
}

} // namespace

std::vector<std::string> split_mysql_statements(std::string_view script) {
    return statement_copies(split_mysql_statement_views(script));
}

std::vector<std::string_view> split_mysql_statement_views(std::string_view s) {
    std::vector<std::string_view> out;
    const std::size_t n = s.size();
    std::size_t start = 0, i = 0;
    bool content = false;
    // Leaves `start` alone; the semicolon branch moves it.
    auto flush = [&](std::size_t end) {
        if (content) out.push_back(trim_unicode_whitespace(s.substr(start, end - start)));
        content = false;
    };
    while (i < n) {
        const char c = s[i];
        if (c == '\'' || c == '"' || c == '`') {
            content = true;
            ++i;
            while (i < n) {
                // An escaped quote must not end the run. Backticks have no backslash escapes. A
                // trailing backslash carries i past n, which merely ends the loops.
                if (s[i] == '\\' && c != '`') {
                    i += 2;
                    continue;
                }
                if (s[i] == c) {
                    // A doubled quote stands for one quote inside the text, so the run goes on.
                    if (i + 1 < n && s[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            continue;
        }
        if (c == '#' || opens_dash_comment(s, i)) {
            // Comments don't set `content`, yet their bytes stay in the slice of a statement that
            // has some.
            i = line_end(s, i);
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            // Executable comments ("/*!", "/*M!") hold SQL that the server runs.
            if ((i + 2 < n && s[i + 2] == '!') || (i + 3 < n && s[i + 2] == 'M' && s[i + 3] == '!')) content = true;
            const std::size_t close = s.find("*/", i + 2);
            i = close == std::string_view::npos ? n : close + 2;
            continue;
        }
        if (c == ';') {
            flush(i);
            start = ++i;
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x80) {
            if (!is_ascii_space(c)) content = true;
            ++i;
            continue;
        }
        std::size_t len = 1;
        if (is_unicode_space_at(s, i, len)) {
            i += len;
            continue;
        }
        content = true;
        i += utf8_char_len(s, i);
    }
    flush(n);
    return out;
}

} // namespace korvanta::query
