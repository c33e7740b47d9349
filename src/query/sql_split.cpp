#include "query/sql_split.hpp"

#include "util/strings.hpp"

namespace korvanta::query {

namespace {

// Every character the scanner acts on is ASCII, and UTF-8 never uses ASCII bytes inside a
// multi-byte character, so scanning bytes cuts exactly where scanning characters would.

bool is_tag_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Behind the closing delimiter of a dollar-quoted body opening at `i`, when there is one.
std::optional<std::size_t> dollar_body_end(std::string_view s, std::size_t i) {
    std::size_t n = s.size();
    if (i + 1 < n && s[i + 1] == '$') return find_dollar_tag_end(s, i + 2, {});
    std::size_t j = i + 1;
    while (j < n && is_tag_char(s[j]))
        ++j;
    if (j == i + 1 || j >= n || s[j] != '$') return std::nullopt;
    return find_dollar_tag_end(s, j + 1, s.substr(i + 1, j - i - 1));
}

void flush(std::string &buf, std::vector<std::string> &out) {
    if (has_sql_content(buf)) out.emplace_back(trim_unicode_whitespace(buf));
    buf.clear();
}

} // namespace

void read_quoted(std::string_view s, std::size_t &pos, std::string &buf, char quote) {
    std::size_t n = s.size();
    buf.push_back(s[pos++]);
    while (pos < n) {
        char c = s[pos++];
        buf.push_back(c);
        if (c != quote) continue;
        if (pos < n && s[pos] == quote) {
            buf.push_back(s[pos++]);
            continue;
        }
        return;
    }
}

std::optional<std::size_t> find_dollar_tag_end(std::string_view s, std::size_t start, std::string_view tag) {
    std::string delim;
    delim.reserve(tag.size() + 2);
    delim.push_back('$');
    delim.append(tag);
    delim.push_back('$');
    if (start > s.size()) return std::nullopt;
    auto at = s.find(delim, start);
    if (at == std::string_view::npos) return std::nullopt;
    return at + delim.size();
}

bool has_sql_content(std::string_view s) {
    std::size_t i = 0, n = s.size();
    while (i < n) {
        if (std::size_t ws = unicode_whitespace_len_at(s, i)) {
            i += ws;
        } else if (s[i] == '-' && i + 1 < n && s[i + 1] == '-') {
            auto nl = s.find('\n', i + 2);
            i = nl == std::string_view::npos ? n : nl + 1;
        } else if (s[i] == '/' && i + 1 < n && s[i + 1] == '*') {
            auto close = s.find("*/", i + 2);
            if (close == std::string_view::npos) return false; // an unclosed comment holds nothing
            i = close + 2;
        } else {
            return true;
        }
    }
    return false;
}

std::vector<std::string> split_sql_statements(std::string_view s) {
    std::vector<std::string> out;
    std::string buf;
    std::size_t i = 0, n = s.size();
    while (i < n) {
        char c = s[i];
        if (c == '\'' || c == '"' || c == '`') {
            read_quoted(s, i, buf, c);
        } else if (c == '$') {
            if (auto end = dollar_body_end(s, i)) {
                buf.append(s.substr(i, *end - i));
                i = *end;
            } else {
                buf.push_back('$');
                ++i;
            }
        } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            auto nl = s.find('\n', i + 2);
            std::size_t end = nl == std::string_view::npos ? n : nl + 1;
            buf.append(s.substr(i, end - i));
            i = end;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            auto close = s.find("*/", i + 2);
            std::size_t end = close == std::string_view::npos ? n : close + 2;
            buf.append(s.substr(i, end - i));
            i = end;
        } else if (c == ';') {
            flush(buf, out);
            ++i;
        } else {
            buf.push_back(c);
            ++i;
        }
    }
    flush(buf, out);
    return out;
}

} // namespace korvanta::query
