// json::parse: syntax errors with their positions, value kinds, the nesting limit.
#include "util/json_read.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace korvanta;
using namespace korvanta::json;

TEST(JsonParse, SyntaxErrorsCarryPositions) {
    struct Case {
        const char *name;
        const char *text;
        const char *error;
    };
    const Case kCases[] = {
        {"empty", "", "EOF while parsing a value at line 1 column 0"},
        {"garbage", "x", "expected value at line 1 column 1"},
        {"trailing", "{} x", "trailing characters at line 1 column 4"},
        {"open object", "{", "EOF while parsing an object at line 1 column 1"},
        {"open list", "[1,", "EOF while parsing a value at line 1 column 3"},
        {"trailing comma", "[1,]", "trailing comma at line 1 column 4"},
        {"object trailing comma", "{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"non-string key", "{1:2}", "key must be a string at line 1 column 2"},
        {"missing colon", "{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"missing comma", "[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"second line", "[\n  1,\n  x]", "expected value at line 3 column 3"},
        {"leading zero", "01", "invalid number at line 1 column 2"},
        {"bad escape", "\"\\q\"", "invalid escape at line 1 column 3"},
        {"control char", "\"a\nb\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"lone surrogate", "\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"open string", "\"abc", "EOF while parsing a string at line 1 column 4"},
        {"huge number", "1e999", "number out of range at line 1 column 5"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        try {
            (void)parse(c.text);
            ADD_FAILURE() << "no error";
        } catch (const ReadError &e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

TEST(JsonParse, ValuesAndNumberKinds) {
    Node n =
        parse(R"({"a": [1, -2, 1.5, 18446744073709551615, 18446744073709551616, "\u00e9\ud83d\ude00"], "b": null})");
    ASSERT_TRUE(n.is_object());
    const Node &a = *n.find("a");
    EXPECT_EQ(a.items[0].kind, Kind::UInt);
    EXPECT_EQ(a.items[1].kind, Kind::Int);
    EXPECT_EQ(a.items[2].kind, Kind::Float);
    EXPECT_EQ(a.items[3].kind, Kind::UInt);
    EXPECT_EQ(a.items[4].kind, Kind::Float);
    EXPECT_EQ(a.items[5].str, "\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_TRUE(n.find("b")->is_null());
    // Deep nesting is refused instead of overflowing the stack.
    EXPECT_THROW(parse(std::string(100000, '[')), ReadError);
}
