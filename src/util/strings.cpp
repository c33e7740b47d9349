/*
 * Trims, compares, splits and joins text held in string views. Some helpers work a byte at a time;
 * the whitespace ones decode UTF-8 and share unicode_whitespace_len_at, which asks
 * is_unicode_whitespace about the decoded code point. Nothing here keeps state between calls.
 * trim_unicode_whitespace returns a view into its argument, so the caller's buffer must outlive
 * the result, while trim returns a copy.
 */
#include "util/strings.hpp"

#include "util/utf8.hpp"

#include <algorithm>
#include <cctype>

namespace korvanta {

std::string trim(std::string_view s) {
    // The cast matters: std::isspace is undefined for a negative char, which bytes from 0x80 up
    // can be.
    auto is_blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    std::size_t b = 0, e = s.size();
    while (b < e && is_blank(s[b]))
        ++b;
    while (e > b && is_blank(s[e - 1]))
        --e;
    return std::string(s.substr(b, e - b));
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    // Folds A to Z without the locale, so bytes of multi-byte characters compare exactly.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::string to_lower(std::string_view s) {
    std::string out(s);
    for (auto &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// Gives one piece more than there are separators: "a,,b" yields "a", "" and "b", and an empty text
// yields one empty piece.
std::vector<std::string> split(std::string_view s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        auto pos = s.find(sep, start);
        if (pos == std::string_view::npos) {
            out.emplace_back(s.substr(start));
            return out;
        }
        out.emplace_back(s.substr(start, pos - start));
        start = pos + 1;
    }
}

std::string join(const std::vector<std::string> &parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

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
    auto plain = [](char c) { return static_cast<unsigned char>(c) < 0x80 && !is_ascii_space(c); };
    // Non-blank ASCII at both ends leaves nothing to trim; a byte from 0x80 up might belong to a
    // wide space, so it takes the full scan.
    if (s.empty() || (plain(s.front()) && plain(s.back()))) return s;
    std::size_t b = 0, e = s.size();
    while (b < e) {
        std::size_t len = unicode_whitespace_len_at(s, b);
        if (!len) break;
        b += len;
    }
    while (e > b) {
        std::size_t start = e - 1;
        // Steps back over at most three continuation bytes to reach a possible lead byte.
        while (start > b && e - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
            --start;
        std::size_t len = unicode_whitespace_len_at(s, start);
        // The space must end exactly at e. After "a", the bytes E3 80 80 80 hold a three-byte
        // space plus a stray 80, so 1 + 3 is not 5 and everything stays.
        if (!len || start + len != e) break;
        e = start;
    }
    return s.substr(b, e - b);
}

std::size_t unicode_whitespace_len_at(std::string_view s, std::size_t i) {
    // Most text is ASCII: no decoding for it.
    if (static_cast<unsigned char>(s[i]) < 0x80) return is_ascii_space(s[i]);
    auto d = decode_utf8(s, i);
    return d.len && is_unicode_whitespace(d.cp) ? d.len : 0;
}

bool is_unicode_space_at(std::string_view s, std::size_t i, std::size_t &len) {
    std::size_t ws = unicode_whitespace_len_at(s, i);
    len = ws ? ws : utf8_char_len(s, i);
    return ws != 0;
}

} // namespace korvanta
