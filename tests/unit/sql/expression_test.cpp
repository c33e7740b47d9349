/*
 * Pins down which texts count as one SQL expression or as a whole number, and the exact message
 * for those that do not. Expressions go through a helper that turns a thrown Error into its text,
 * so accepted and refused rows compare the same way. The number test catches its errors itself, as
 * it has a single fixed message.
 */
#include "sql/expression.hpp"
#include "util/error.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace korvanta;

namespace {

// The name passed here comes back at the front of the message, so it must match the expected
// prefix built in the test.
std::string verdict(const std::string &text) {
    try {
        sql::require_one_expression(text, "default of column x");
        return "ok";
    } catch (const Error &e) {
        return e.what();
    }
}

} // namespace

// A backslash can escape a quote only in a literal opened by a lone E or e. In namE'\'' the E
// belongs to a name, so '' is a doubled quote and the semicolon stays inside the literal. E'it\'s'
// is refused although the escape completes it: read plainly, the literal ends after the backslash
// and the last quote stays open.
TEST(OneExpression, QuotesCommentsAndParentheses) {
    struct Case {
        const char *name, *text, *want;
    };
    const std::string no = "default of column x is not one expression: ";
    const Case kCases[] = {
        {"plain", "1 + 2", "ok"},
        {"call", "coalesce(now(), 'x')", "ok"},
        {"semicolon in a literal", "'a;b'", "ok"},
        {"semicolon in a quoted name", "\"a;b\"", "ok"},
        {"semicolon in backticks", "`a;b`", "ok"},
        {"doubled quote", "'it''s; (fine'", "ok"},
        {"dollar body", "$q$ ; ) $q$", "ok"},
        {"block comment", "1 /* ; ) */ + 2", "ok"},
        {"line comment then more", "1 -- one\n+ 2", "ok"},
        {"parameter sign", "$1 + 2", "ok"},
        {"statement end", "1); DROP TABLE victim; --", "its parentheses do not balance"},
        {"statement end at depth 0", "1; DROP TABLE victim", "a semicolon ends the statement"},
        {"trailing line comment", "1 -- the rest is gone", "a comment hides the rest of the statement"},
        {"line comment then blanks", "1 --\n  ", "a comment hides the rest of the statement"},
        {"unclosed block comment", "1 /* open", "a comment hides the rest of the statement"},
        {"nested block comment", "1 /* /* */ + 2", "a comment hides the rest of the statement"},
        {"unclosed quote", "'abc", "an unclosed quote hides the rest of the statement"},
        {"unclosed doubled quote", "'abc''", "an unclosed quote hides the rest of the statement"},
        {"unclosed name", "\"abc", "an unclosed quote hides the rest of the statement"},
        {"open parenthesis", "(1 + 2", "its parentheses do not balance"},
        {"close first", ") + (", "its parentheses do not balance"},
        {"escape string", "E'it''s; (fine' || e'\\\\'", "ok"},
        {"backslash in a plain literal", "'C:\\' || 'x'", "ok"},
        {"a name ending in E", "namE'\\'' ; '", "ok"},
        {"escaped quote closing a parenthesis", "E'\\'' = '') EXECUTE FUNCTION evil() --'",
         "its parentheses do not balance"},
        {"escaped quote before a semicolon", "e'\\''; DROP TABLE victim; --'", "a semicolon ends the statement"},
        {"an escaped quote the splitter takes for the end", "E'it\\'s'",
         "an unclosed quote hides the rest of the statement"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // The rows hold only the reason; the common front is added here for all but "ok".
        EXPECT_EQ(verdict(c.text), std::string(c.want) == "ok" ? "ok" : no + c.want);
    }
}

TEST(OneExpression, WholeNumbers) {
    struct Case {
        const char *text;
        bool ok;
    };
    // Outer blanks and one sign are accepted, a sign alone or a blank between digits is not. The
    // spelling is judged, not the value: 1e3 is refused although it is whole.
    const Case kCases[] = {{"42", true},   {" -7 ", true}, {"+3", true},        {"", false},
                           {"-", false},   {"1e3", false}, {"1.5", false},      {"abc", false},
                           {"1 2", false}, {"0x1", false}, {"1; DROP x", false}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        bool ok = true;
        try {
            sql::require_whole_number(c.text, "Start");
        } catch (const Error &e) {
            ok = false;
            EXPECT_STREQ(e.what(), "Start must be a whole number");
        }
        EXPECT_EQ(ok, c.ok);
    }
}
