// The one strict UTF-8 decoder and the checks built on it.
#include "util/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace korvanta;

TEST(Utf8, DecodeOneCharacter) {
    struct Case {
        const char *name;
        std::string bytes;
        char32_t cp;
        std::size_t len; // 0: not one valid character
    };
    // Each valid row holds exactly one character and nothing after it, which the validity check in
    // the loop relies on.
    const Case kCases[] = {
        {"ascii", "a", U'a', 1},
        {"two bytes", "\xC3\xA9", U'\u00E9', 2},
        {"three bytes", "\xE2\x82\xAC", U'\u20AC', 3},
        {"four bytes", "\xF0\x9F\x98\x80", U'\U0001F600', 4},
        {"overlong slash", "\xC0\xAF", 0, 0},
        {"overlong three", "\xE0\x80\xAF", 0, 0},
        {"surrogate", "\xED\xA0\x80", 0, 0},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
        {"cut short", "\xE2\x82", 0, 0},
        {"stray continuation", "\x80", 0, 0},
        {"bad continuation", "\xC3(", 0, 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        Utf8Char d = decode_utf8(c.bytes, 0);
        EXPECT_EQ(d.len, c.len);
        if (c.len) {
            EXPECT_EQ(d.cp, c.cp);
        }
        // The decoded length equals the row's size only when the row is valid: 3 of 3 bytes for
        // U+20AC, 0 of 2 for the overlong slash.
        EXPECT_EQ(is_valid_utf8(c.bytes), c.len == c.bytes.size());
    }
}

TEST(Utf8, ScannersStepOverAnyBytes) {
    EXPECT_EQ(utf8_char_len("\xE2\x82\xAC", 0), 3u);
    EXPECT_EQ(utf8_char_len("\x80x", 0), 1u);
    // The text has four bytes, and a cut at 3 would split the last character, so the prefix falls
    // back to 1 byte.
    EXPECT_EQ(utf8_prefix("a\xE2\x82\xAC", 3), "a");
    EXPECT_EQ(utf8_lossy("a\xFF"), "a\xEF\xBF\xBD");
}

TEST(Utf8CharCount, CountsLeadBytes) {
    struct Case {
        const char *name;
        std::string text;
        std::size_t count;
    };
    // Nine bytes in the third row count as 3. The last literal is split because \x80b would be
    // read as one hex escape.
    const Case kCases[] = {
        {"empty", "", 0},
        {"ascii", "abc", 3},
        {"two, three and four bytes", "\u00e9\u20ac\U0001F600", 3},
        {"a stray continuation byte counts for none",
         "a\x80"
         "b",
         2},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8_char_count(c.text), c.count);
    }
}
