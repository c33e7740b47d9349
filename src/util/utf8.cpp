/*
 * Decodes, checks and repairs UTF-8. decode_utf8 accepts only well-formed characters, and
 * is_valid_utf8 walks the text with it. utf8_lossy applies the same limits byte by byte, because
 * it must know how much of a broken character was still good. The prefix, count and length helpers
 * look only at lead and continuation bit patterns, so they accept invalid text too.
 */
#include "util/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace korvanta {

Utf8Char decode_utf8(std::string_view s, std::size_t i) {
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
    // Indexed by length: the smallest code point that needs that many bytes. C0 80 decodes to 0
    // with length 2, below 0x80, and is refused as overlong.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
    return {cp, len};
}

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t len = decode_utf8(s, i).len;
        if (len == 0) return false;
        i += len;
    }
    return true;
}

bool is_ascii(std::string_view s) {
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w = 0;
        std::memcpy(&w, s.data() + i, 8);
        // Tests the top bit of eight bytes at once, so the machine's byte order does not matter.
        if (w & 0x8080808080808080ULL) return false;
    }
    for (; i < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
    return true;
}

std::string utf8_prefix(std::string_view s, std::size_t max_bytes) {
    if (s.size() <= max_bytes) return std::string(s);
    std::size_t n = max_bytes;
    // s[n] is the first byte cut off; if it is a continuation byte, the cut splits a character.
    // For 61 C3 A9 and a limit of 2, n moves to 1 and only "a" is kept.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    return std::string(s.substr(0, n));
}

std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    const std::size_t n = s.size();
    std::size_t i = 0, run = 0; // run: start of the valid bytes not yet copied
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        // C0, C1 and bytes above F4 cannot start a valid character, so len stays 0 and they are
        // replaced singly.
        if (c >= 0xC2 && c <= 0xDF)
            len = 2;
        else if (c >= 0xE0 && c <= 0xEF)
            len = 3;
        else if (c >= 0xF0 && c <= 0xF4)
            len = 4;
        std::size_t good = 1; // bytes of the longest valid prefix, replaced as one unit when cut short
        bool ok = len != 0;
        for (std::size_t k = 1; ok && k < len; ++k) {
            if (i + k >= n) {
                ok = false;
                break;
            }
            const auto b = static_cast<unsigned char>(s[i + k]);
            unsigned char lo = 0x80, hi = 0xBF;
            if (k == 1) {
                // The second byte alone decides these cases: E0 and F0 exclude overlong forms, ED
                // surrogates, F4 values past U+10FFFF.
                if (c == 0xE0) lo = 0xA0;
                if (c == 0xED) hi = 0x9F;
                if (c == 0xF0) lo = 0x90;
                if (c == 0xF4) hi = 0x8F;
            }
            if (b < lo || b > hi) {
                ok = false;
                break;
            }
            good = k + 1;
        }
        if (ok) {
            i += len;
            continue;
        }
        out.append(s.data() + run, i - run);
        out.append("\xEF\xBF\xBD");
        // E2 82 41 has good = 2: one U+FFFD replaces E2 82, and 41 is examined afresh as a letter.
        i += good;
        run = i;
    }
    out.append(s.data() + run, n - run);
    return out;
}

std::size_t utf8_char_count(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::size_t utf8_char_len(std::string_view s, std::size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (i + n > s.size()) return 1;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}

namespace {
struct CodeRange {
    char32_t first;
    char32_t last;
};
// The binary search below needs these ranges sorted by first and not overlapping.
constexpr CodeRange kEscapedRanges[] = {
#include "util/escaped_ranges.inc"
};
} // namespace

bool is_escaped_in_description(char32_t cp) {
    // Finds the first range starting after cp, so only the range before it can contain cp.
    auto it = std::upper_bound(std::begin(kEscapedRanges), std::end(kEscapedRanges), cp,
                               [](char32_t c, const CodeRange &r) { return c < r.first; });
    return it != std::begin(kEscapedRanges) && cp <= std::prev(it)->last;
}

} // namespace korvanta
