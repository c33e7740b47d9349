// append_json_string: the bytes dump_json writes for the same string, on the fast path and off it.
#include "util/json.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace korvanta;

TEST(JsonText, StringsAreWrittenAsDumpJsonWritesThem) {
    const std::string kCases[] = {
        "",
        "t1",
        "exactly8",
        "sixteen_bytes_ab",
        "Album \"x\"",
        "back\\slash",
        std::string("nul\0in", 6),
        "tab\there",
        "line\nbreak and more than eight",
        "bell\x07",
        "\x1f",
        "del\x7f",
        "zürich 東京 🚀",
        "1234567\xc3\xa9",        // a two-byte character across the eight-byte step
        "bad \xff byte",          // invalid UTF-8: replaced as the library replaces it
        "cut \xe6\x9d",           // a character cut short at the end
        "\xed\xa0\x80 surrogate", // an encoded surrogate
        "\xc0\xaf overlong",      // an overlong form
        "12345678\"",             // the quote in the tail after a full word
        "1234567\"12345678",      // the quote at the end of the first word
        "abcdefgh\x01ijklmnop",   // a control byte in the second word
        "abcdefghijklmno\x80",    // a stray continuation byte at a word's last place
    };
    for (const auto &s : kCases) {
        SCOPED_TRACE(dump_json(Json(s)));
        std::string out = "prefix";
        append_json_string(out, s);
        EXPECT_EQ(out, "prefix" + dump_json(Json(s)));
    }
}
