#include "query/sql_split.hpp"

namespace korvanta::query {

namespace {

// Every character the scanner acts on is ASCII, and UTF-8 never uses ASCII bytes inside a
// multi-byte character, so scanning bytes cuts exactly where scanning characters would.

struct Decoded {
    char32_t cp;
    std::size_t len; // 0 when the bytes at that position are not one valid UTF-8 character
};

Decoded decode_at(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return {c, 1};
    std::size_t len;
    char32_t cp;
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
    } else {
        return {0, 0};
    }
    if (i + len > s.size()) return {0, 0};
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return {0, 0};
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
    return {cp, len};
}

// Length of the whitespace character at `i`, or 0.
std::size_t whitespace_len_at(std::string_view s, std::size_t i) {
    auto d = decode_at(s, i);
    return d.len && is_unicode_whitespace(d.cp) ? d.len : 0;
}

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

bool is_unicode_whitespace(char32_t cp) {
    switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::string_view trim_unicode_whitespace(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e) {
        std::size_t len = whitespace_len_at(s, b);
        if (!len) break;
        b += len;
    }
    while (e > b) {
        std::size_t start = e - 1;
        while (start > b && e - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
            --start;
        std::size_t len = whitespace_len_at(s, start);
        if (!len || start + len != e) break;
        e = start;
    }
    return s.substr(b, e - b);
}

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
        if (std::size_t ws = whitespace_len_at(s, i)) {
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
