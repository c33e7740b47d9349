#include "util/hex.hpp"

#include <array>
#include <cstring>

namespace korvanta {

namespace {
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

std::string hex_bytes_text(std::string_view bytes) {
    // Both digits of a byte from one table entry; the text is sized once and written through a
    // pointer, so there is no capacity check per digit.
    static constexpr auto kPairs = [] {
        std::array<char, 512> t{};
        constexpr const char *kHex = "0123456789abcdef";
        for (std::size_t b = 0; b < 256; ++b) {
            t[2 * b] = kHex[b >> 4];
            t[2 * b + 1] = kHex[b & 15];
        }
        return t;
    }();
    std::string out(2 + bytes.size() * 2, '\0');
    char *p = out.data();
    *p++ = '\\';
    *p++ = 'x';
    for (unsigned char c : bytes) {
        std::memcpy(p, &kPairs[2 * std::size_t{c}], 2);
        p += 2;
    }
    return out;
}

std::optional<std::string> bytes_from_hex_text(std::string_view text) {
    if (text.size() < 2 || text[0] != '\\' || text[1] != 'x' || text.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve((text.size() - 2) / 2);
    for (std::size_t i = 2; i < text.size(); i += 2) {
        const int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

} // namespace korvanta
