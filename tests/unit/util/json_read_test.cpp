/*
 * Tests the way from JSON text to typed values and the messages given when a value does not fit.
 * parse builds a Node tree with positions, read turns a node into a C++ type, and a record type
 * such as Sample supplies read_json, which draws its fields from a RecordReader. The same record
 * is read in two ways: straight from text, where errors end in a line and column, and through an
 * in-memory Json value, where they do not. The descriptions tested here are the part of those
 * messages that names the value found.
 */
#include "util/json_read.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace korvanta;
using namespace korvanta::json;

namespace {

// A record with one field of each sort the reader offers: required, optional and defaulted. The
// differences between them show up in the tests for missing fields and short arrays.
struct Sample {
    std::string name;
    std::optional<std::int64_t> port;
    std::optional<std::vector<std::string>> tags;
    bool flag = false;

    static Sample read_json(const Node &n) {
        // A field's place in this list is the index used in the calls below and also its place
        // when the record is given as an array, so list and indices have to change together.
        RecordReader r(n, "struct Sample", {"name", "port", "tags", "flag"});
        Sample s;
        s.name = r.required<std::string>(0);
        // An optional field is empty both when its key is absent and when its value is null.
        s.port = r.optional<std::int64_t>(1);
        s.tags = r.optional<std::vector<std::string>>(2);
        // Unlike the optional fields, a defaulted one at the end may also be left out of the array
        // form.
        s.flag = r.with_default<bool>(3, false);
        // Runs after the fields have been asked for and before the record is handed out. The error
        // reported follows the order of the input, not of the calls above: with a bad flag written
        // before a bad name, flag is the one named.
        r.finish();
        return s;
    }
};

// Reads directly from text, so the message keeps its position. The marker returned on success
// matches no expected error, so a text accepted by mistake fails the comparison.
std::string text_error_of(const std::string &text) {
    try {
        (void)read_text<Sample>(text);
    } catch (const ReadError &e) {
        return e.what();
    }
    return "<no error>";
}

// Takes the same record through Json and back, which drops the positions; the expected texts
// therefore have no "at line" part.
std::string value_error_of(const std::string &text) {
    try {
        Node n = parse(text);
        // In-memory values carry no positions.
        Json j = to_json(n);
        (void)read<Sample>(from_json(j));
    } catch (const ReadError &e) {
        return e.what();
    }
    return "<no error>";
}

} // namespace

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
        // The try covers both outcomes: a return is recorded as a failure, and a ReadError is
        // compared by its full text.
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
    // Non-negative integers are kept as UInt and negative ones as Int, so code that reads a signed
    // type has to accept both.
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

// Numbers are described by kind as well as value: 1.0 keeps its fraction and stays a floating
// point, while 5 is an integer.
TEST(JsonRead, DescriptionsOfFoundValues) {
    struct Case {
        const char *text;
        const char *expected;
    };
    const Case kCases[] = {
        {"null", "null"},
        {"true", "boolean `true`"},
        {"5", "integer `5`"},
        {"-5", "integer `-5`"},
        {"1.5", "floating point `1.5`"},
        {"1.0", "floating point `1.0`"},
        {"1e20", "floating point `1e20`"},
        {"0.0001", "floating point `0.0001`"},
        {"\"a\\\"b\\n\"", "string \"a\\\"b\\n\""},
        {"[]", "sequence"},
        {"{}", "map"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(describe(parse(c.text)), c.expected);
    }
}

// Control, non-printing and combining characters are written as \u{hex}; printable text, the
// space and other scripts stay as they are.
TEST(JsonRead, DescriptionsEscapeWhatDoesNotPrint) {
    struct Case {
        const char *name;
        const char *text; // JSON string literal
        const char *expected;
    };
    const Case kCases[] = {
        {"the five escapes and NUL", R"("\\\"\t\r\n\u0000")", R"(string "\\\"\t\r\n\0")"},
        {"C0 control and DEL", R"("\u0001\u001f\u007f")", R"(string "\u{1}\u{1f}\u{7f}")"},
        {"C1 controls", R"("\u0080\u0085\u009f")", R"(string "\u{80}\u{85}\u{9f}")"},
        {"no-break space and soft hyphen", R"("a\u00a0b\u00adc")", R"(string "a\u{a0}b\u{ad}c")"},
        {"zero-width space and joiners", R"("\u200b\u200c\u200d")", R"(string "\u{200b}\u{200c}\u{200d}")"},
        {"line and paragraph separators", R"("\u2028\u2029")", R"(string "\u{2028}\u{2029}")"},
        {"byte order mark", R"("\ufeffx")", R"(string "\u{feff}x")"},
        {"combining marks", R"("e\u0301\u20dd")", R"(string "e\u{301}\u{20dd}")"},
        {"directional override", R"("\u202e")", R"(string "\u{202e}")"},
        {"unassigned and private use", R"("\u0378\ue000\udbc0\udc00")", R"(string "\u{378}\u{e000}\u{100000}")"},
        {"tag character", R"("\udb40\udc41")", R"(string "\u{e0041}")"},
        {"printable text stays", R"("a b\u00e9\u4e2d\ud83d\ude00")",
         "string \"a b\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\""},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(parse(c.text)), c.expected);
    }
}

// Two wordings are kept apart: "invalid type" when the kind of value is wrong, "invalid value"
// when an integer is found but lies outside the target's range, such as 70000 for u16.
TEST(JsonRead, ScalarTypeAndRangeErrors) {
    struct Case {
        const char *name;
        // One signature for all target types, so they fit in a single table. The lambdas capture
        // nothing, and the unary + turns them into plain function pointers.
        std::string (*fn)(const Node &);
        const char *text;
        const char *error;
    };
    auto as_string = [](const Node &n) { return read<std::string>(n); };
    auto as_bool = [](const Node &n) { return std::to_string(read<bool>(n)); };
    auto as_i64 = [](const Node &n) { return std::to_string(read<std::int64_t>(n)); };
    auto as_u16 = [](const Node &n) { return std::to_string(read<std::uint16_t>(n)); };
    auto as_list = [](const Node &n) { return std::to_string(read<std::vector<std::string>>(n).size()); };
    const Case kCases[] = {
        {"null for string", +as_string, "null", "invalid type: null, expected a string"},
        {"int for string", +as_string, "5", "invalid type: integer `5`, expected a string"},
        {"int for bool", +as_bool, "1", "invalid type: integer `1`, expected a boolean"},
        {"fraction for i64", +as_i64, "1.5", "invalid type: floating point `1.5`, expected i64"},
        {"string for i64", +as_i64, "\"8\"", "invalid type: string \"8\", expected i64"},
        {"above i64", +as_i64, "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
        {"negative for u16", +as_u16, "-1", "invalid value: integer `-1`, expected u16"},
        {"above u16", +as_u16, "70000", "invalid value: integer `70000`, expected u16"},
        {"null list", +as_list, "null", "invalid type: null, expected a sequence"},
        {"bad element", +as_list, "[\"a\", 1]", "invalid type: integer `1`, expected a string"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // The detour through Json removes the positions, leaving just the message to compare.
        Node n = from_json(to_json(parse(c.text)));
        try {
            (void)c.fn(n);
            ADD_FAILURE() << "no error";
        } catch (const ReadError &e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
    // Both ends of the range are still accepted; the table above has 9223372036854775808, one past
    // the upper end, refused.
    EXPECT_EQ(read<std::int64_t>(parse("-9223372036854775808")), INT64_MIN);
    EXPECT_EQ(read<std::int64_t>(parse("9223372036854775807")), INT64_MAX);
}

// Positions depend on the error. A missing field is noticed at the closing brace, column 11 in the
// first case; a duplicate is reported at the closing quote of the second key, and a wrong type at
// the last character of the value.
TEST(JsonRead, RecordsFromText) {
    struct Case {
        const char *name;
        const char *text;
        const char *error;
    };
    const Case kCases[] = {
        {"missing", R"({"port": 1})", "missing field `name` at line 1 column 11"},
        {"duplicate", R"({"name": "a", "name": "b"})", "duplicate field `name` at line 1 column 20"},
        {"type error before missing", R"({"port": "x"})",
         "invalid type: string \"x\", expected i64 at line 1 column 12"},
        {"first error in input order", R"({"flag": 1, "name": 2})",
         "invalid type: integer `1`, expected a boolean at line 1 column 10"},
        {"not a record", "5", "invalid type: integer `5`, expected struct Sample at line 1 column 1"},
        {"short array", R"(["a", 1])", "invalid length 2, expected struct Sample with 4 elements at line 1 column 8"},
        {"long array", R"(["a", 1, null, true, 9])", "trailing characters at line 1 column 22"},
        {"array element type", R"(["a", "1", null, true])",
         "invalid type: string \"1\", expected i64 at line 1 column 9"},
        {"nested list element", R"({"name": "a", "tags": ["x", 2]})",
         "invalid type: integer `2`, expected a string at line 1 column 29"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text_error_of(c.text), c.error);
    }
}

// Without a text to point into, a record given as too long an array is reported by its length, 5,
// where the text reader speaks of trailing characters at the fifth element.
TEST(JsonRead, RecordsFromValues) {
    struct Case {
        const char *name;
        const char *text;
        const char *error;
    };
    const Case kCases[] = {
        {"missing", R"({"port": 1})", "missing field `name`"},
        {"short array", R"(["a"])", "invalid length 1, expected struct Sample with 4 elements"},
        {"long array", R"(["a", 1, null, true, 9])", "invalid length 5, expected fewer elements in array"},
        {"null record", "null", "invalid type: null, expected struct Sample"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(value_error_of(c.text), c.error);
    }
}

TEST(JsonRead, RecordDefaultsAndUnknownKeys) {
    // An unknown key is skipped with everything nested in it. Here port is null and tags is
    // absent, and both end up empty.
    Sample s = read_text<Sample>(R"({"name": "n", "extra": {"deep": [1]}, "port": null})");
    EXPECT_EQ(s.name, "n");
    EXPECT_FALSE(s.port.has_value());
    EXPECT_FALSE(s.tags.has_value());
    EXPECT_FALSE(s.flag);
    // The array form assigns values by position, in the order of the names given to RecordReader.
    Sample a = read_text<Sample>(R"(["n", 5, ["t"], true])");
    EXPECT_EQ(a.port, 5);
    ASSERT_TRUE(a.tags.has_value());
    EXPECT_EQ(a.tags->size(), 1u);
    EXPECT_TRUE(a.flag);
    // A defaulted trailing field may be left out of the array form.
    Sample b = read_text<Sample>(R"(["n", null, null])");
    EXPECT_FALSE(b.flag);
}

// The shortest digits that read back as the same double are used. A whole number keeps ".0" so
// that it still looks like a float, and very large or small values switch to an exponent.
TEST(JsonRead, FloatFormatting) {
    EXPECT_EQ(format_float(0.1), "0.1");
    EXPECT_EQ(format_float(100.0), "100.0");
    EXPECT_EQ(format_float(-2.5), "-2.5");
    EXPECT_EQ(format_float(1.8446744073709552e19), "1.8446744073709552e19");
    EXPECT_EQ(format_float(1e-7), "1e-7");
}
