/*
 * Covers the name check and the quoting helpers for SQL identifiers. They are separate steps: the
 * check throws on empty or forbidden text, while plain quoting takes whatever it gets and doubles
 * inner double quotes. A shared test helper turns errors into text, so one column of expected
 * strings serves both outcomes.
 */
#include "sql/identifiers.hpp"
#include "sql/quote.hpp"
#include "support/error_text.hpp"
#include "util/error.hpp"
#include "util/strings.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace korvanta;
using namespace korvanta::sql;

namespace {
const auto check = test::result_or_error;
} // namespace

TEST(Identifiers, ValidateAndQuote) {
    struct Case {
        const char *name;
        std::string input;
        std::string result; // quoted form, or "error: …"
    };
    // Emptiness is judged as if Unicode blanks were trimmed, but the name itself keeps them: " a "
    // is quoted with both. With several forbidden parts, the one reported follows a fixed list, so
    // "a'b;" names the semicolon though the apostrophe comes first.
    const Case cases[] = {
        {"empty", "", "error: Name must not be empty"},
        {"blanks and tabs", " \t ", "error: Name must not be empty"},
        {"unicode spaces only", "\u3000\u00a0\u2028", "error: Name must not be empty"},
        {"blank at each end kept", " a ", "\" a \""},
        {"semicolon", "a;b", "error: Name contains forbidden character(s): ;"},
        {"hyphens listed before slash-star", "a/*b--", "error: Name contains forbidden character(s): --"},
        {"apostrophe", "it's", "error: Name contains forbidden character(s): '"},
        {"list order, not position", "a'b;", "error: Name contains forbidden character(s): ;"},
        {"double quote", "a\"b", "error: Name contains forbidden character(s): \""},
        {"backslash", "a\\b", "error: Name contains forbidden character(s): \\"},
        {"lone hyphen slash star dot", "a-b/c*d.e", "\"a-b/c*d.e\""},
        {"non-latin", "таблица_表", "\"таблица_表\""},
        {"case kept", "MixedCase", "\"MixedCase\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check([&] {
                      // The check runs first, so its throw keeps a refused name from being quoted.
                      validate_identifier(c.input);
                      return quote_ident(c.input);
                  }),
                  c.result);
    }
}

TEST(Identifiers, QuotingHelpers) {
    EXPECT_EQ(quote_ident("a\"b\"c"), "\"a\"\"b\"\"c\"");
    EXPECT_EQ(quote_ident(""), "\"\"");
    EXPECT_EQ(validated_quote_qualified("public", "orders"), "\"public\".\"orders\"");
    // Both parts are bad; the first one is reported.
    EXPECT_EQ(check([] { return validated_quote_qualified("s;", "it's"); }),
              "error: Name contains forbidden character(s): ;");
    EXPECT_EQ(quote_idents({"a", "b\"c"}), (std::vector<std::string>{"\"a\"", "\"b\"\"c\""}));
    EXPECT_EQ(trim_unicode_whitespace("\u2003 x y\t\u3000"), "x y");
    EXPECT_EQ(trim_unicode_whitespace("\xff x"), "\xff x"); // a stray byte is no space
}
