/*
 * Converts between bytes and base64 text by packing four 6-bit digits into three bytes and back.
 * Both decoders take digit values from base64_digit, the inverse of indexing kB64, which the
 * encoder uses. base64_decode works in strict groups of four, while base64_decode_lines keeps a
 * running bit buffer because blanks may split a group anywhere. No state is kept between calls,
 * and empty input gives empty output.
 */
#include "util/base64.hpp"

#include <fmt/format.h>

#include <cstdint>

namespace korvanta {

namespace {
constexpr std::string_view kB64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

int base64_digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            if (c == '=') {
                // Padding only at the very end, and at most two.
                if (i + 4 != text.size() || k < 2) return std::nullopt;
                // A zero digit keeps the group's shifts valid; pad then decides how many bytes are
                // real.
                v[k] = 0;
                ++pad;
            } else {
                if (pad) return std::nullopt;
                v[k] = base64_digit(c);
                if (v[k] < 0) return std::nullopt;
            }
        }
        // "TWE=" has digits 19, 22, 4 and one pad, so the top two bytes, "Ma", are kept and the
        // third is dropped.
        unsigned n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out += static_cast<char>((n >> 16) & 0xff);
        if (pad < 2) out += static_cast<char>((n >> 8) & 0xff);
        if (pad < 1) out += static_cast<char>(n & 0xff);
    }
    return out;
}

std::optional<std::string> base64_decode_lines(std::string_view text, std::string &err) {
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    int pad = 0;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '=') {
            ++pad;
            continue;
        }
        int v = base64_digit(c);
        if (v < 0 || pad) {
            err = fmt::format("invalid base64 character {:?}", std::string(1, c));
            return std::nullopt;
        }
        // The buffer is never cleared: bits counts the low bits still unused, and older ones shift
        // out of the top, which unsigned arithmetic allows.
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // Whole bytes leave 0, 2 or 4 spare bits. Six mean a lone last digit, as with five digits: 30
    // bits, three bytes, 6 left.
    if (pad > 2 || bits >= 6) {
        err = "invalid base64 length";
        return std::nullopt;
    }
    return out;
}

std::string base64_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // Without the unsigned casts a byte from 0x80 up could sign-extend and overwrite its
        // neighbours' bits.
        unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += kB64[(n >> 18) & 63];
        out += kB64[(n >> 12) & 63];
        out += kB64[(n >> 6) & 63];
        out += kB64[n & 63];
    }
    // One or two bytes remain: "M" becomes "TQ==", and "Ma" becomes "TWE=".
    if (i < bytes.size()) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kB64[(n >> 18) & 63];
        out += kB64[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kB64[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

} // namespace korvanta
