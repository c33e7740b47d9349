#include "query/sql_split.hpp"

#include "util/strings.hpp"

#include <array>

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
    // Every "$" in turn, checked for the tag and the closing "$": no delimiter string is built.
    const std::size_t need = tag.size() + 2;
    for (std::size_t at = start; at < s.size(); ++at) {
        at = s.find('$', at);
        if (at == std::string_view::npos || s.size() - at < need) return std::nullopt;
        if (s[at + need - 1] == '$' && s.compare(at + 1, tag.size(), tag) == 0) return at + need;
    }
    return std::nullopt;
}

bool has_sql_content(std::string_view s) {
    std::size_t i = 0, n = s.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80 && c != '-' && c != '/' && c != ' ' && (c < 0x09 || c > 0x0D)) return true;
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

std::vector<std::string_view> split_sql_statement_views(std::string_view s) {
    // Every branch consumes its bytes whole, so a statement is the slice since the last cut: no
    // byte is copied twice, and runs of plain text are skipped with a table lookup.
    static constexpr auto kSpecial = [] {
        std::array<bool, 256> t{};
        for (unsigned char c : std::string_view("'\"`$-/;"))
            t[c] = true;
        return t;
    }();
    std::vector<std::string_view> out;
    // Room for a statement every 32 bytes, so a long script is not copied each time the list
    // doubles; pages never written cost nothing.
    out.reserve(s.size() / 32 + 1);
    auto cut = [&](std::size_t from, std::size_t to) {
        std::string_view piece = s.substr(from, to - from);
        if (has_sql_content(piece)) out.push_back(trim_unicode_whitespace(piece));
    };
    std::size_t start = 0, i = 0, n = s.size();
    while (i < n) {
        const char c = s[i];
        if (!kSpecial[static_cast<unsigned char>(c)]) {
            ++i;
            while (i < n && !kSpecial[static_cast<unsigned char>(s[i])])
                ++i;
        } else if (c == '\'' || c == '"' || c == '`') {
            // A doubled quote closes and reopens the run, which scans the same.
            for (;;) {
                auto close = s.find(c, i + 1);
                if (close == std::string_view::npos) {
                    i = n;
                    break;
                }
                i = close + 1;
                if (i >= n || s[i] != c) break;
            }
        } else if (c == '$') {
            auto end = dollar_body_end(s, i);
            i = end ? *end : i + 1;
        } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            auto nl = s.find('\n', i + 2);
            i = nl == std::string_view::npos ? n : nl + 1;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            auto close = s.find("*/", i + 2);
            i = close == std::string_view::npos ? n : close + 2;
        } else if (c == ';') {
            cut(start, i);
            start = ++i;
        } else {
            ++i;
        }
    }
    cut(start, n);
    return out;
}

std::vector<std::string> split_sql_statements(std::string_view script) {
    return statement_copies(split_sql_statement_views(script));
}

std::vector<std::string> statement_copies(const std::vector<std::string_view> &views) {
    std::vector<std::string> out;
    out.reserve(views.size());
    for (std::string_view v : views)
        out.emplace_back(v);
    return out;
}

} // namespace korvanta::query
