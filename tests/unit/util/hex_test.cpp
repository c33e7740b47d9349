// The one hex form of bytes: written in lower case, read in either case, anything else refused.
#include "util/hex.hpp"

#include <gtest/gtest.h>

using namespace korvanta;

TEST(Hex, BytesAndTheirText) {
    struct Case {
        std::string bytes, text;
    };
    const Case kCases[] = {
        {"", "\\x"},
        {std::string("\0\xff\x10", 3), "\\x00ff10"},
        {"AZ", "\\x415a"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hex_bytes_text(c.bytes), c.text);
        EXPECT_EQ(bytes_from_hex_text(c.text), c.bytes);
    }
    EXPECT_EQ(bytes_from_hex_text("\\xCAFE"), std::string("\xca\xfe"));
    for (const char *text : {"", "\\", "x00", "\\X00", "\\x0", "\\x0g", "00ff", "\\x00 "}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(bytes_from_hex_text(text), std::nullopt);
    }
}
