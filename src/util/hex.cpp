#include "util/hex.hpp"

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
    static const char *kHex = "0123456789abcdef";
    // Sized once and written through a pointer: no capacity check per digit.
    std::string out(2 + bytes.size() * 2, '\0');
    char *p = out.data();
    *p++ = '\\';
    *p++ = 'x';
    for (unsigned char c : bytes) {
        *p++ = kHex[c >> 4];
        *p++ = kHex[c & 15];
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
