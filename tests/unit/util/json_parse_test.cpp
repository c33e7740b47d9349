// json::parse: syntax errors with their positions, value kinds, the nesting limit.
#include "util/json_read.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace korvanta;
using namespace korvanta::json;

// The texts are compared whole, so wording and position are both fixed. Columns count from 1 and
// name the offending character, as in "[1,]" where the bracket is the fourth; at the end of input
// they name the last character read, and column 0 means none was read on that line.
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
            // Reached when parse returns normally; without it a text wrongly accepted would pass
            // unnoticed.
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
    // A reference into the tree, valid as long as n lives.
    const Node &a = *n.find("a");
    EXPECT_EQ(a.items[0].kind, Kind::UInt);
    EXPECT_EQ(a.items[1].kind, Kind::Int);
    EXPECT_EQ(a.items[2].kind, Kind::Float);
    // 18446744073709551615 is the largest unsigned 64-bit value and stays an integer; the next
    // item is one larger and falls back to Float.
    EXPECT_EQ(a.items[3].kind, Kind::UInt);
    EXPECT_EQ(a.items[4].kind, Kind::Float);
    EXPECT_EQ(a.items[5].str, "\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_TRUE(n.find("b")->is_null());
    // Deep nesting is refused instead of overflowing the stack.
    EXPECT_THROW(parse(std::string(100000, '[')), ReadError);
}

namespace {

// Everything a reader can see of a value except its positions.
std::string shape(const Node &n) {
    // A node's children are visited in stored order and each is followed by a comma, so two trees
    // give equal strings when their kinds, values, keys and order agree.
    switch (n.kind) {
    case Kind::Null:
        return "null";
    case Kind::Bool:
        return n.boolean ? "true" : "false";
    case Kind::UInt:
        // The number's own text is added after the value, so 1.10 and 1.1 would differ though they
        // are the same double.
        return "u" + std::to_string(n.uint) + "/" + n.number_text;
    case Kind::Int:
        return "i" + std::to_string(n.sint) + "/" + n.number_text;
    case Kind::Float:
        return "f" + format_float(n.real) + "/" + n.number_text;
    case Kind::String:
        return debug_string(n.str);
    case Kind::Array: {
        std::string out = "[";
        for (const auto &item : n.items)
            out += shape(item) + ",";
        return out + "]";
    }
    case Kind::Object: {
        std::string out = "{";
        for (const auto &m : n.members)
            out += debug_string(m.key) + ":" + shape(m.value) + ",";
        return out + "}";
    }
    }
    return "?";
}

// Turns either result of a parse, tree or error, into one string, so two ways of reading can be
// compared with a single check. When parse throws, *table is left as the caller set it.
std::string outcome(std::string_view text, const ParseOptions &options, bool *table = nullptr) {
    try {
        Node n = parse(text, options);
        // Has to be asked before expand_tables, which replaces the tables by ordinary items. The
        // expansion in turn has to come before shape, which looks at items, and those are empty in
        // a table node.
        if (table) *table = has_tables(n);
        expand_tables(n);
        return shape(n);
    } catch (const ReadError &e) {
        return std::string("error: ") + e.what();
    }
}

} // namespace

// An array of arrays of scalars read as a table is, expanded, the tree the plain reading makes;
// anything else, and every error, is what the plain reading gives.
TEST(JsonParse, TablesReadAsTheTreeWouldBe) {
    struct Case {
        const char *name;
        std::string text;
        // Whether a table must be found somewhere in the tree, not just at the top: in [[[1],[2]]]
        // the outer array is no table, but the one inside it is. Texts that fail to parse expect
        // false.
        bool table;
    };
    // The inner [[1]] adds two levels, so this opens 128 arrays and the next one 129, one on each
    // side of the nesting limit.
    const std::string deep_ok = std::string(126, '[') + "[[1]]" + std::string(126, ']');
    const std::string deep_over = std::string(127, '[') + "[[1]]" + std::string(127, ']');
    const Case kCases[] = {
        {"scalars of every kind",
         R"({"rows": [[1, -2, -0, 0.5, 1.10, 2E+3, 18446744073709551615, 18446744073709551616, -9223372036854775809],
                      [null, true, false, "", "a\"b\\c\/\n\t", "\u00e9 \ud83d\ude00 日本"], []]})",
         true},
        {"rows of other widths", "[[1],[2,3],[],[4,5,6]]", true},
        {"a nested array in a later row", "[[1,2],[3,[4]]]", false},
        {"an object as a value", R"([[1],[{"a":1}]])", false},
        {"a scalar among the rows", "[[1],2]", false},
        {"an object among the rows", "[[1],{}]", false},
        {"an array of scalars", "[1,2,3]", false},
        {"a table inside a table's row", "[[[1],[2]]]", true},
        {"tables side by side", R"({"a":[[1]],"b":[["x"],["y"]],"c":[[[true]]]})", true},
        {"trailing comma in a row", "[[1,],[2]]", false},
        {"trailing comma after a row", "[[1],]", false},
        {"missing comma", "[[1 2]]", false},
        {"open table", "[[1],[2]", false},
        {"open row", "[[1,2", false},
        {"bad escape in a value", R"([["a\x"]])", false},
        {"number out of range in a value", "[[1],[1e999]]", false},
        {"bad word", "[[nul]]", false},
        {"as deep as allowed", deep_ok, true},
        {"deeper than allowed", deep_over, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        bool table = false;
        // With a threshold of 1 a single scalar is enough for a table, so the short cases can take
        // the table path; the right side is the plain reading they must match.
        EXPECT_EQ(outcome(c.text, {.table_values = 1}, &table), outcome(c.text, {}));
        EXPECT_EQ(table, c.table);
    }
    // A smaller one stays a tree, positions and all.
    Node small = parse("[[1,2],[3]]", {.table_values = 4});
    // The text holds three scalars, short of the 4 asked for here but enough for the 3 asked for
    // below.
    EXPECT_FALSE(small.table);
    // The 3 is the ninth character. An end position names the last character of a value, not the
    // one after it.
    EXPECT_EQ(small.items[1].items[0].end.column, 9u);
    Node large = parse(" [[1,2],[3]]", {.table_values = 3});
    ASSERT_TRUE(large.table);
    EXPECT_TRUE(large.items.empty());
    // The leading space moves everything by one: the table opens at column 2 and its closing
    // bracket is at 12.
    EXPECT_EQ(large.begin.column, 2u);
    EXPECT_EQ(large.end.column, 12u);
    EXPECT_EQ(large.table->size(), 2u);
    // Each row has its own width, so rows need not be equally long.
    EXPECT_EQ(large.table->width(0), 2u);
    EXPECT_EQ(large.table->width(1), 1u);
    // Kept as written where a number is to be handed on.
    EXPECT_EQ(outcome("[[1e400]]", {.exact_numbers = true, .table_values = 1}), "[[finf/1e400,],]");
}
