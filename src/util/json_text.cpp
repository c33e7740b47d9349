#include "util/json.hpp"
#include "util/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace korvanta {

namespace {

// Whether every byte is printable ASCII other than a double quote or backslash (a string
// dump_json writes as it is), eight bytes at a time.
bool plain_ascii(std::string_view s) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
    auto has = [](std::uint64_t w, unsigned char b) {
        const std::uint64_t x = w ^ (kOnes * b);
        return (x - kOnes) & ~x & kHighs;
    };
    std::uint64_t bad = 0;
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        // A byte below 0x20 or past 0x7f; then the two that are escaped.
        bad |= ((w - kOnes * 0x20) | w) & kHighs;
        bad |= has(w, '"') | has(w, '\\');
    }
    if (bad) return false;
    for (; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
    }
    return true;
}

bool plain(std::string_view s) {
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == '"' || c == '\\') return false;
    }
    return is_valid_utf8(s);
}

} // namespace

void append_json_string(std::string &out, std::string_view s) {
    if (plain_ascii(s) || plain(s)) {
        out.push_back('"');
        out.append(s);
        out.push_back('"');
        return;
    }
    // The rare name that needs escapes or repairs: the library's own writer, byte for byte.
    out += dump_json(Json(std::string(s)));
}

} // namespace korvanta
