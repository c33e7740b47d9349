#include "query/sql_split.hpp"

#include "util/strings.hpp"

#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvanta::query {

namespace {

// Every character the scanner acts on is ASCII, and UTF-8 never uses ASCII bytes inside a
// multi-byte character, so scanning bytes cuts exactly where scanning characters would.

bool is_tag_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A byte that is content by itself: ASCII, no blank, and no comment can start with it.
bool plain_ascii(char c) {
    return static_cast<unsigned char>(c) < 0x80 && c != '-' && c != '/' && !is_ascii_space(c);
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

// The bytes the splitter acts on; everything else is plain text.
constexpr char kSpecialChars[] = {'\'', '"', '`', '$', '-', '/', ';'};
constexpr auto kSpecial = [] {
    std::array<bool, 256> t{};
    for (char c : kSpecialChars)
        t[static_cast<unsigned char>(c)] = true;
    return t;
}();

// The first byte at or after `i` the splitter acts on, or the end. Plain runs are most of a
// script, so they are compared a block at a time (SSE2 is part of every x86-64).
std::size_t next_special(std::string_view s, std::size_t i) {
    const std::size_t n = s.size();
#if defined(__SSE2__)
    const char *p = s.data();
    const __m128i k0 = _mm_set1_epi8(kSpecialChars[0]), k1 = _mm_set1_epi8(kSpecialChars[1]),
                  k2 = _mm_set1_epi8(kSpecialChars[2]), k3 = _mm_set1_epi8(kSpecialChars[3]),
                  k4 = _mm_set1_epi8(kSpecialChars[4]), k5 = _mm_set1_epi8(kSpecialChars[5]),
                  k6 = _mm_set1_epi8(kSpecialChars[6]);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m128i hit = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, k0), _mm_cmpeq_epi8(v, k1)),
                         _mm_or_si128(_mm_cmpeq_epi8(v, k2), _mm_cmpeq_epi8(v, k3))),
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, k4), _mm_cmpeq_epi8(v, k5)), _mm_cmpeq_epi8(v, k6)));
        if (const int mask = _mm_movemask_epi8(hit)) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
#endif
    while (i < n && !kSpecial[static_cast<unsigned char>(s[i])])
        ++i;
    return i;
}

// The first `c` at or after `i`, or the end; quoted runs are short, so this stays inline.
std::size_t find_byte(std::string_view s, std::size_t i, char c) {
    const std::size_t n = s.size();
#if defined(__SSE2__)
    const __m128i k = _mm_set1_epi8(c);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s.data() + i));
        if (const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(v, k)))
            return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
#endif
    while (i < n && s[i] != c)
        ++i;
    return i;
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
        if (plain_ascii(s[i])) return true;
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
    // byte is copied twice, and runs of plain text are skipped sixteen bytes at a time.
    std::vector<std::string_view> out;
    // Room for a statement every 32 bytes, so a long script is not copied each time the list
    // doubles; pages never written cost nothing.
    out.reserve(s.size() / 32 + 1);
    auto cut = [&](std::size_t from, std::size_t to) {
        // Most statements are edged by ASCII blanks around plain text: trimmed here without the
        // Unicode checks, which the rest still get.
        while (from < to && is_ascii_space(s[from]))
            ++from;
        while (to > from && is_ascii_space(s[to - 1]))
            --to;
        std::string_view piece = s.substr(from, to - from);
        if (piece.empty()) return;
        if (plain_ascii(piece.front()) && plain_ascii(piece.back()))
            out.push_back(piece);
        else if (has_sql_content(piece))
            out.push_back(trim_unicode_whitespace(piece));
    };
    std::size_t start = 0, n = s.size();
    for (std::size_t i = next_special(s, 0); i < n; i = next_special(s, i)) {
        const char c = s[i];
        switch (c) {
        case '\'':
        case '"':
        case '`':
            // A doubled quote closes and reopens the run, which scans the same.
            do
                i = std::min(n, find_byte(s, i + 1, c) + 1);
            while (i < n && s[i] == c);
            break;
        case '$': {
            auto end = dollar_body_end(s, i);
            i = end ? *end : i + 1;
            break;
        }
        case '-':
            i = i + 1 < n && s[i + 1] == '-' ? std::min(n, find_byte(s, i + 2, '\n') + 1) : i + 1;
            break;
        case '/':
            if (i + 1 < n && s[i + 1] == '*') {
                auto close = s.find("*/", i + 2);
                i = close == std::string_view::npos ? n : close + 2;
            } else {
                ++i;
            }
            break;
        default: // ';'
            cut(start, i);
            start = ++i;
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
