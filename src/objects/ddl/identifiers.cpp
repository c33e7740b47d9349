/*
 * Checks and quotes names that go into SQL as identifiers. trim_white_space walks UTF-8 from both
 * ends, so validate_identifier can refuse a name made of nothing but Unicode blanks.
 * quote_qualified validates both parts before quoting; quote_ident and quote_double_quoted quote
 * without checking, so validation is left to their caller.
 */
#include "objects/ddl/identifiers.hpp"

#include "util/error.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>

namespace korvanta::objects {

namespace {

bool is_white_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// Decodes the character starting at `i`; returns its length (1 for a stray byte, which is no space).
std::size_t decode_at(std::string_view s, std::size_t i, std::uint32_t &cp) {
    auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xC2 is 110xxxxx, so 2; a continuation byte such as 0x85
    // matches no pattern and counts as 1.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    if (i + len > s.size()) len = 1;
    if (len == 1) {
        cp = b < 0x80 ? b : 0xFFFFFFFF;
        return 1;
    }
    // Keeps the payload bits of the lead byte: for C2 A0, 0xC2 & 0x1F is 0x02, and the loop makes
    // it (0x02 << 6) | 0x20 = 0xA0, a no-break space.
    cp = b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) {
            cp = 0xFFFFFFFF;
            return 1;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    return len;
}

} // namespace

std::string trim_white_space(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size()) {
        std::uint32_t cp = 0;
        std::size_t len = decode_at(s, b, cp);
        if (!is_white_space(cp)) break;
        b += len;
    }
    std::size_t e = s.size();
    while (e > b) {
        // Step back to the start of the last character.
        std::size_t start = e - 1;
        while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && e - start < 4)
            --start;
        std::uint32_t cp = 0;
        std::size_t len = decode_at(s, start, cp);
        // A decoded length that misses `e` means a malformed tail, which is kept rather than
        // trimmed.
        if (start + len != e || !is_white_space(cp)) break;
        e = start;
    }
    return std::string(s.substr(b, e - b));
}

void validate_identifier(std::string_view name) {
    // The trimmed copy serves this test only; outer blanks stay part of the name.
    if (trim_white_space(name).empty()) throw Error("Name must not be empty");
    static constexpr std::array<std::string_view, 6> kForbidden = {";", "--", "/*", "'", "\"", "\\"};
    for (auto pattern : kForbidden) {
        if (name.find(pattern) != std::string_view::npos)
            throw Error(fmt::format("Name contains forbidden character(s): {}", pattern));
    }
}

std::string quote_ident(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 2);
    out += '"';
    for (char c : name) {
        // An inner quote is doubled: a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string quote_qualified(std::string_view schema, std::string_view name) {
    validate_identifier(schema);
    validate_identifier(name);
    return quote_ident(schema) + "." + quote_ident(name);
}

std::vector<std::string> quote_double_quoted(const std::vector<std::string> &names) {
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const auto &n : names)
        out.push_back(quote_ident(n));
    return out;
}

} // namespace korvanta::objects
