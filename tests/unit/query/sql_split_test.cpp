/*
 * Checks how a SQL script is cut into statements at the semicolons outside quotes, dollar-quoted
 * bodies and comments. One table of scripts with their expected statements drives both the copying
 * splitter and the slicing one, so a row added there is held against both. Further tests shift
 * each construct across byte offsets, feed in broken UTF-8 and call the smaller helpers directly:
 * the content check, the reader of a quoted run and the search for a dollar tag. The tests share
 * constant tables only and can run in any order.
 */
#include "query/sql_split.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvanta::query {
namespace {

using Stmts = std::vector<std::string>;

// The expected statements come without the semicolon that cut them and without outer whitespace.
// Comments inside or in front of a statement stay in its text; a piece that holds nothing but
// blanks and comments is left out.
struct SplitCase {
    const char *name;
    std::string script;
    Stmts expected;
};

// An opening without its end is treated by kind. In DO $a$ x; y $b$ no second $a$ follows, so the
// first one is ordinary text and the semicolon cuts, giving DO $a$ x and y $b$. An unclosed quote
// or block comment instead takes the rest of the script, semicolons included. Unlike the MySQL
// splitter, this one gives a backslash in quotes and a number sign no meaning.
const SplitCase kSplitCases[] = {
    // Nothing to run.
    {"empty script", "", {}},
    {"whitespace only", " \t\r\n  ", {}},
    {"semicolons and blanks only", " ;; ; \n;", {}},
    {"line comments only", "-- one\n-- two", {}},
    {"block comment only", "/* nothing ; here */", {}},
    {"comments and semicolons", "-- a\n; /* b */ ;", {}},

    // Plain cutting.
    {"single statement without semicolon", "SELECT 1", {"SELECT 1"}},
    {"two statements", "SELECT 1; SELECT 2", {"SELECT 1", "SELECT 2"}},
    {"two statements with trailing semicolon and line breaks", "SELECT 1;\nSELECT 2;\n\n", {"SELECT 1", "SELECT 2"}},
    {"double semicolon between statements", "SELECT 1;; SELECT 2", {"SELECT 1", "SELECT 2"}},
    {"inner line breaks kept", "  SELECT\n  1\n  FROM t ;", {"SELECT\n  1\n  FROM t"}},

    // Quoted runs.
    {"semicolon in single quotes", "SELECT 'a;b'; SELECT 2", {"SELECT 'a;b'", "SELECT 2"}},
    {"semicolon in double quotes", "SELECT 1 AS \"x;y\"; SELECT 2", {"SELECT 1 AS \"x;y\"", "SELECT 2"}},
    {"semicolon in backticks", "SELECT `a;b` FROM t; SELECT 2", {"SELECT `a;b` FROM t", "SELECT 2"}},
    {"doubled single quote stays", "SELECT 'it''s; fine'; SELECT 2", {"SELECT 'it''s; fine'", "SELECT 2"}},
    {"doubled double quote stays", "SELECT \"a\"\";b\"; SELECT 2", {"SELECT \"a\"\";b\"", "SELECT 2"}},
    {"empty literal", "SELECT ''; SELECT 2", {"SELECT ''", "SELECT 2"}},
    {"backslash does not escape", "SELECT 'a\\'; SELECT 2", {"SELECT 'a\\'", "SELECT 2"}},
    {"unclosed quote takes the rest", "SELECT 'abc; SELECT 2", {"SELECT 'abc; SELECT 2"}},
    {"other quote kinds inside a literal", "SELECT '\"`;'; SELECT 2", {"SELECT '\"`;'", "SELECT 2"}},
    {"comment markers inside a literal", "SELECT '--;/*'; SELECT 2", {"SELECT '--;/*'", "SELECT 2"}},
    {"quote alone is content", "'", {"'"}},

    // Dollar quoting.
    {"empty-tag body",
     "CREATE FUNCTION f() RETURNS int AS $$ BEGIN RETURN 1; END; $$ LANGUAGE plpgsql; SELECT 2",
     {"CREATE FUNCTION f() RETURNS int AS $$ BEGIN RETURN 1; END; $$ LANGUAGE plpgsql", "SELECT 2"}},
    {"named-tag body",
     "DO $body$ BEGIN PERFORM 1; END $body$; SELECT 2",
     {"DO $body$ BEGIN PERFORM 1; END $body$", "SELECT 2"}},
    {"named tag holding $$", "DO $x$ a $$; b $x$; SELECT 2", {"DO $x$ a $$; b $x$", "SELECT 2"}},
    {"different closing tag is no body", "DO $a$ x; y $b$", {"DO $a$ x", "y $b$"}},
    {"tag case matters", "DO $A$ x; $a$", {"DO $A$ x", "$a$"}},
    {"positional parameter opens nothing", "SELECT $1 ; SELECT $2", {"SELECT $1", "SELECT $2"}},
    {"digit-first tag", "SELECT $1$;$1$; SELECT 2", {"SELECT $1$;$1$", "SELECT 2"}},
    {"unclosed tag opens nothing", "SELECT $tag$ x; SELECT 2", {"SELECT $tag$ x", "SELECT 2"}},
    {"unclosed $$ opens nothing", "SELECT $$ x; SELECT 2", {"SELECT $$ x", "SELECT 2"}},
    {"quote after an ordinary dollar counts", "SELECT $ 'a;b'; SELECT 2", {"SELECT $ 'a;b'", "SELECT 2"}},
    {"dollar inside an identifier", "SELECT a$b; SELECT 2", {"SELECT a$b", "SELECT 2"}},
    {"dollar at end of script", "SELECT $", {"SELECT $"}},

    // Line comments.
    {"semicolon in line comment", "SELECT 1 -- a;b\n, 2; SELECT 3", {"SELECT 1 -- a;b\n, 2", "SELECT 3"}},
    {"line break after comment trimmed at the end", "SELECT 1 -- note\n; SELECT 2", {"SELECT 1 -- note", "SELECT 2"}},
    {"leading line comment kept", "-- first\nSELECT 1; SELECT 2", {"-- first\nSELECT 1", "SELECT 2"}},
    {"line comment after last semicolon", "SELECT 1; -- trailing", {"SELECT 1"}},
    {"line comment to end of script inside a statement", "SELECT 1 -- x;y", {"SELECT 1 -- x;y"}},
    {"apostrophe in line comment", "SELECT 1 -- don't\n; SELECT 2", {"SELECT 1 -- don't", "SELECT 2"}},
    {"single hyphen is ordinary", "SELECT 1-2; SELECT 3", {"SELECT 1-2", "SELECT 3"}},

    // Block comments.
    {"semicolon in block comment", "SELECT /* a; b */ 1; SELECT 2", {"SELECT /* a; b */ 1", "SELECT 2"}},
    {"no nesting: first close ends the comment",
     "/* a /* b */ SELECT 1 */; SELECT 2",
     {"/* a /* b */ SELECT 1 */", "SELECT 2"}},
    {"opening asterisk does not close", "/*/ SELECT 1; */ SELECT 2", {"/*/ SELECT 1; */ SELECT 2"}},
    {"unclosed block comment after last statement", "SELECT 1; /* open ; ", {"SELECT 1"}},
    {"unclosed block comment holding a statement", "/* SELECT 1;", {}},
    {"apostrophe in block comment", "SELECT /* it's */ 1; SELECT 2", {"SELECT /* it's */ 1", "SELECT 2"}},
    {"slash without asterisk is ordinary", "SELECT 4/2; SELECT 3", {"SELECT 4/2", "SELECT 3"}},
    {"leading block comment kept", "/* hdr */ SELECT 1", {"/* hdr */ SELECT 1"}},

    // Neither keywords nor other comment styles.
    {"number sign starts no comment", "# note\nSELECT 1; SELECT 2", {"# note\nSELECT 1", "SELECT 2"}},
    {"BEGIN END body is cut",
     "CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW BEGIN SET a = 1; SET b = 2; END;",
     {"CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW BEGIN SET a = 1", "SET b = 2", "END"}},

    // Unicode whitespace.
    {"no-break space and ideographic space trimmed",
     "\xC2\xA0SELECT 1\xE3\x80\x80; \xE3\x80\x80 ;\xC2\xA0",
     {"SELECT 1"}},
    {"U+2028 and U+0085 are whitespace", "\xE2\x80\xA8SELECT 1\xC2\x85", {"SELECT 1"}},
    {"non-ASCII text kept", "SELECT 'ä;ö' AS \"ü\"; SELECT '日本'", {"SELECT 'ä;ö' AS \"ü\"", "SELECT '日本'"}},
    {"zero-width space is content", "\xE2\x80\x8B", {"\xE2\x80\x8B"}},
};

TEST(SqlSplit, Cases) {
    for (const auto &c : kSplitCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split_sql_statements(c.script), c.expected);
    }
}

// Plain text is scanned in blocks: every construct must be found whatever its offset in a block,
// including in the last bytes of the script.
TEST(SqlSplit, ConstructsAtEveryBlockOffset) {
    // Each construct hides a semicolon, so a scan that runs past its opening cuts one piece too
    // many and the comparison fails.
    const std::pair<const char *, const char *> kinds[] = {
        {"'a;b'", "quote"},    {"\"a;b\"", "double quote"},  {"`a;b`", "backtick"},
        {"$$a;b$$", "dollar"}, {"-- a;b\n", "line comment"}, {"/* a;b */", "block comment"},
    };
    for (const auto &[construct, name] : kinds) {
        // The construct starts at byte 8 + pad: SELECT and its blank take seven bytes, then come
        // the padding and one more blank. The starts 8 to 47 are 40 in a row, which covers each
        // position in a block of up to 40 bytes.
        for (std::size_t pad = 0; pad < 40; ++pad) {
            SCOPED_TRACE(std::string(name) + " after " + std::to_string(pad) + " bytes");
            const std::string head = "SELECT " + std::string(pad, 'x') + " " + construct;
            // The line comment ends in a line break, which the splitter trims from the end of a
            // statement, so the expected text loses it too. The other constructs stay as built.
            std::string first = head;
            while (!first.empty() && first.back() == '\n')
                first.pop_back();
            EXPECT_EQ(split_sql_statements(head + "; SELECT 2"), (Stmts{first, "SELECT 2"}));
            // One semicolon is all that follows here, so the end of the construct must be found in
            // the last bytes of the script.
            EXPECT_EQ(split_sql_statements(head + ";"), (Stmts{first}));
            // Unclosed at the very end: the rest of the script is one statement.
            const std::string open = "SELECT " + std::string(pad, 'x') + " '" + std::string(pad % 17, 'y') + ";";
            // The tail behind the open quote is 0 to 16 letters long, so its length varies along
            // with the quote's offset. The last semicolon stays in the statement because the quote
            // is still open there.
            EXPECT_EQ(split_sql_statements(open), (Stmts{open}));
        }
    }
}

TEST(SqlSplit, InvalidUtf8IsOrdinaryText) {
    // Bytes that are no UTF-8 must neither crash the scan nor be taken for whitespace.
    std::string s = "SELECT '\xFF;' \xC3; \xE3\x80";
    // The semicolon behind \xFF is inside quotes and does not cut, the one behind \xC3 does. The
    // tail \xE3\x80 is the first two bytes of an ideographic space, E3 80 80; cut short, it is no
    // blank and must survive as a statement.
    EXPECT_EQ(split_sql_statements(s), (Stmts{"SELECT '\xFF;' \xC3", "\xE3\x80"}));
}

struct ContentCase {
    const char *name;
    std::string text;
    bool expected;
};

const ContentCase kContentCases[] = {
    {"empty", "", false},
    {"blanks", " \t\n\r\v\f", false},
    {"unicode blanks", "\xC2\xA0\xE1\x9A\x80\xE2\x80\x8A\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80", false},
    {"line comment", "-- x", false},
    {"line comment then text", "-- x\ny", true},
    {"block comment", "/* x */", false},
    {"text after block comment", "/* x */ y", true},
    {"unclosed block comment", "/* SELECT 1", false},
    {"comment close right behind the opening asterisk", "/*/ x", false},
    {"quote", "'", true},
    {"dollar", "$", true},
    {"single hyphen", "-", true},
    {"slash", "/", true},
    {"number sign", "#", true},
};

TEST(SqlSplit, HasSqlContent) {
    for (const auto &c : kContentCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(has_sql_content(c.text), c.expected);
    }
}

// read_quoted appends to buf, so the x already there must survive. pos enters on the opening quote
// at 2; the run 'b''c' takes the bytes 2 to 7, and pos leaves at 8, one past the closing quote.
// The doubled quote is copied as two characters and does not end the run.
TEST(SqlSplit, ReadQuotedStopsBehindTheClosingQuote) {
    std::string buf = "x";
    std::size_t pos = 2;
    std::string_view s = "a 'b''c' d";
    read_quoted(s, pos, buf, '\'');
    EXPECT_EQ(buf, "x'b''c'");
    EXPECT_EQ(pos, 8u);
}

// What running a script and an export use: the same statements as slices of the script.
TEST(SqlSplit, StatementViewsAreSlicesOfTheScript) {
    for (const auto &c : kSplitCases) {
        SCOPED_TRACE(c.name);
        // The views point into c.script, which the constant table keeps alive. Over a temporary
        // string they would dangle as soon as this statement ended.
        const std::vector<std::string_view> views = split_sql_statement_views(c.script);
        EXPECT_EQ(statement_copies(views), c.expected);
        for (std::string_view v : views)
            EXPECT_TRUE(v.data() >= c.script.data() && v.data() + v.size() <= c.script.data() + c.script.size());
    }
}

// The result is the offset just behind the first full tag at or after the start. In s the two $a$
// end at 3 and 9, so a search from 3, right behind the opening tag, finds the closing one.
TEST(SqlSplit, FindDollarTagEnd) {
    std::string_view s = "$a$ x $a$ $$";
    EXPECT_EQ(find_dollar_tag_end(s, 3, "a"), std::optional<std::size_t>(9));
    EXPECT_EQ(find_dollar_tag_end(s, 0, "a"), std::optional<std::size_t>(3));
    // An empty tag needs two dollars side by side, so both $a$ are passed over and the pair at 10
    // and 11 matches.
    EXPECT_EQ(find_dollar_tag_end(s, 0, ""), std::optional<std::size_t>(12));
    EXPECT_EQ(find_dollar_tag_end(s, 10, "a"), std::nullopt);
    EXPECT_EQ(find_dollar_tag_end(s, 3, "A"), std::nullopt);
    // A "$" that only looks like the start, a tag running into the end, a start past the end.
    EXPECT_EQ(find_dollar_tag_end("$ab $ab$", 0, "ab"), std::optional<std::size_t>(8));
    EXPECT_EQ(find_dollar_tag_end("x $ab", 0, "ab"), std::nullopt);
    EXPECT_EQ(find_dollar_tag_end("$$", 3, ""), std::nullopt);
}

} // namespace
} // namespace korvanta::query
