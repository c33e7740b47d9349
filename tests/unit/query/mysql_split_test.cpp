// The MySQL/MariaDB statement splitter.
#include "query/mysql_split.hpp"

#include <gtest/gtest.h>

using korvanta::query::split_mysql_statements;
using List = std::vector<std::string>;

// Every row runs through the copying splitter and the slicing one, so both are held to one list.
// Inside single and double quotes a backslash escapes the next character: 'it\'s; fine' stays
// whole, while in 'a\\' the second backslash is the escaped one and the quote behind it closes the
// text. In backticks a backslash is plain.
TEST(SplitMysqlStatements, Cases) {
    struct Case {
        const char *name;
        std::string script;
        // Pieces without content are left out, so an empty list means there is nothing to run.
        List want;
    };
    const Case kCases[] = {
        {"two statements", "SELECT 1; SELECT 2", {"SELECT 1", "SELECT 2"}},
        {"backslash escaped quote", "SELECT 'it\\'s; fine'; SELECT 2", {"SELECT 'it\\'s; fine'", "SELECT 2"}},
        {"escaped backslash ends the text", "SELECT 'a\\\\'; SELECT 2", {"SELECT 'a\\\\'", "SELECT 2"}},
        {"doubled quote", "SELECT 'a''b;c'", {"SELECT 'a''b;c'"}},
        {"double quoted text", "SELECT \"x\\\";y\"; SELECT 3", {"SELECT \"x\\\";y\"", "SELECT 3"}},
        {"backtick identifier", "SELECT 1 AS `a;b`; SELECT 2", {"SELECT 1 AS `a;b`", "SELECT 2"}},
        {"backslash in backticks is plain", "SELECT 1 AS `a\\`; SELECT 2", {"SELECT 1 AS `a\\`", "SELECT 2"}},
        {"hash comment", "SELECT 1 # don't; split\n; SELECT 2", {"SELECT 1 # don't; split", "SELECT 2"}},
        {"dash comment", "SELECT 1 -- it's; here\n;SELECT 2", {"SELECT 1 -- it's; here", "SELECT 2"}},
        {"dashes without a blank are no comment", "SELECT 1--1; SELECT 2", {"SELECT 1--1", "SELECT 2"}},
        {"block comment", "SELECT /* a; 'b */ 1; SELECT 2", {"SELECT /* a; 'b */ 1", "SELECT 2"}},
        {"comment-only pieces are dropped", "# only\n; -- c\n ; /* x */ ;;", {}},
        {"executable comment is content", "/*!40101 SET NAMES utf8mb4 */;", {"/*!40101 SET NAMES utf8mb4 */"}},
        {"unicode blanks trimmed", "\xE2\x80\x83SELECT 1\xE2\x80\x83;\xC2\xA0", {"SELECT 1"}},
        {"unclosed quote takes the rest", "SELECT 'a; b", {"SELECT 'a; b"}},
        {"empty", "", {}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split_mysql_statements(c.script), c.want);
        // The slices the program runs are the same statements, inside the script itself.
        const auto views = korvanta::query::split_mysql_statement_views(c.script);
        // The views become strings for this comparison, which proves equal text but not where it
        // is stored.
        EXPECT_EQ(List(views.begin(), views.end()), c.want);
        // Both ends of each view must fall inside c.script; the end may equal the script's end, as
        // for a last statement without a semicolon.
        for (std::string_view v : views)
            EXPECT_TRUE(v.data() >= c.script.data() && v.data() + v.size() <= c.script.data() + c.script.size());
    }
}
