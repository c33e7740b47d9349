// Filter and sort rules: the column rule, the exact SQL pieces per engine and the values bound.
#include "sql/identifiers.hpp"
#include "sql/quote.hpp"
#include "tabledata/rules.hpp"

#include <gtest/gtest.h>

using namespace korvanta;
using namespace korvanta::tabledata;
using namespace korvanta::sql;

namespace {

// The rule id plays no part in the SQL, so it is fixed; the default value serves cases where only
// the column or the operator matters.
FilterRule f(std::string column, std::string op, std::string value = "v") {
    return FilterRule{"id", std::move(column), std::move(op), std::move(value)};
}
SortRule s(std::string column, std::string order) {
    return SortRule{"id", std::move(column), std::move(order)};
}
using Strings = std::vector<std::string>;

} // namespace

TEST(TableDataRules, SafeIdentifiers) {
    struct Case {
        const char *name;
        std::string column;
        bool safe;
    };
    // Letters and digits of any script pass, as do number signs such as the superscript and the
    // Roman numeral, while punctuation, blanks and the empty name fail. Broken or cut-off UTF-8
    // fails the whole name. The no-break space case is split into two literals because a hex
    // escape takes every hex digit that follows, and `b` is one.
    const Case kCases[] = {
        {"ascii", "Track_Id2", true},
        {"underscore only", "_", true},
        {"cyrillic", "имя_1", true},
        {"greek and cjk", "αβγ中文", true},
        {"arabic-indic digits", "\xd9\xa3\xd9\xa4", true},
        {"superscript two", "x\xc2\xb2", true},
        {"roman numeral", "\xe2\x85\xa7", true},
        {"empty", "", false},
        {"blank", "a b", false},
        {"hyphen", "a-b", false},
        {"double quote", "a\"b", false},
        {"dot", "a.b", false},
        {"backtick", "a`b", false},
        {"nbsp",
         "a\xc2\xa0"
         "b",
         false},
        {"invalid utf-8", "a\xff", false},
        {"truncated utf-8", "a\xd0", false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_safe_identifier(c.column), c.safe);
    }
}

TEST(TableDataRules, PostgresFilters) {
    struct Case {
        const char *name;
        std::vector<FilterRule> rules;
        std::string clause;
        Strings values;
        // Expected number of the last placeholder written, which equals the count of bound values
        // when starting from 0.
        int counter;
    };
    // Nine operators give seven values, because `null` and `notnull` bind nothing, even when the
    // rule carries a value. A dropped rule uses up no number either: in the last case six rules
    // vanish and the seventh still gets $1. Operators are matched in lower case, so `EQ` is
    // dropped. Text comparisons cast the column to text, and `gt` and `lt` cast both sides to
    // numeric.
    const Case kCases[] = {
        {"none", {}, "", {}, 0},
        {"every operator",
         {f("a", "eq", "1"), f("b", "neq", "2"), f("c", "contains", "3"), f("d", "starts", "4"), f("e", "ends", "5"),
          f("g", "gt", "6"), f("h", "lt", "7"), f("i", "null"), f("j", "notnull")},
         " AND \"a\"::text = $1 AND \"b\"::text != $2 AND \"c\"::text ILIKE '%' || $3 || '%' AND \"d\"::text ILIKE "
         "$4 || '%' AND \"e\"::text ILIKE '%' || $5 AND \"g\"::numeric > $6::numeric AND \"h\"::numeric < "
         "$7::numeric AND \"i\" IS NULL AND \"j\" IS NOT NULL",
         {"1", "2", "3", "4", "5", "6", "7"},
         7},
        {"null binds nothing in between",
         {f("a", "eq", "a"), f("n", "null", "ignored"), f("b", "contains", "b")},
         " AND \"a\"::text = $1 AND \"n\" IS NULL AND \"b\"::text ILIKE '%' || $2 || '%'",
         {"a", "b"},
         2},
        {"unsafe columns and unknown operators dropped",
         {f("a b", "eq"), f("a-b", "eq"), f("x\"y", "eq"), f("", "eq"), f("ok", "EQ"), f("ok", "like"),
          f("имя", "eq", "w")},
         " AND \"имя\"::text = $1",
         {"w"},
         1},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Passed by reference and advanced by the builder, so it starts again at 0 for each case.
        int counter = 0;
        FilterClause out = build_pg_filters(c.rules, counter);
        EXPECT_EQ(out.clause, c.clause);
        EXPECT_EQ(out.values, c.values);
        EXPECT_EQ(counter, c.counter);
    }
    // The counter continues from where the caller left it.
    int counter = 3;
    // The counter holds the last number used, not the next free one: starting at 3, the filter
    // takes $4 and leaves 4 behind.
    EXPECT_EQ(build_pg_filters({f("a", "eq")}, counter).clause, " AND \"a\"::text = $4");
    EXPECT_EQ(counter, 4);
}

TEST(TableDataRules, SqliteFilters) {
    // SQLite's `?` carries no number, so the values must come in the same order as the conditions.
    // Of the eleven rules, `k k` falls to the column rule and `Eq` to the operator match; two more
    // bind nothing, which leaves seven values.
    FilterClause out = build_sqlite_filters(
        {f("a", "eq", "1"), f("b", "neq", "2"), f("c", "contains", "3"), f("d", "starts", "4"), f("e", "ends", "5"),
         f("g", "gt", "6"), f("h", "lt", "7"), f("i", "null"), f("j", "notnull"), f("k k", "eq"), f("m", "Eq")});
    EXPECT_EQ(out.clause, " AND \"a\" = ? AND \"b\" != ? AND \"c\" LIKE '%' || ? || '%' AND \"d\" LIKE ? || '%' AND "
                          "\"e\" LIKE '%' || ? AND CAST(\"g\" AS REAL) > CAST(? AS REAL) AND CAST(\"h\" AS REAL) < "
                          "CAST(? AS REAL) AND \"i\" IS NULL AND \"j\" IS NOT NULL");
    EXPECT_EQ(out.values, (Strings{"1", "2", "3", "4", "5", "6", "7"}));
    EXPECT_EQ(build_sqlite_filters({}).clause, "");
}

TEST(TableDataRules, OrderBy) {
    struct Case {
        const char *name;
        std::vector<SortRule> sorts;
        std::string sql;
    };
    // Four spellings of the direction count: asc, ASC, desc and DESC. With `Desc` or an empty word
    // the whole sort is dropped rather than defaulting to ascending, and when no sort is left the
    // result is empty, not a bare ORDER BY.
    const Case kCases[] = {
        {"none", {}, ""},
        {"two in order", {s("b", "desc"), s("a", "ASC")}, " ORDER BY \"b\" DESC, \"a\" ASC"},
        {"four direction words",
         {s("a", "asc"), s("b", "DESC"), s("c", "ASC"), s("d", "desc")},
         " ORDER BY \"a\" ASC, \"b\" DESC, \"c\" ASC, \"d\" DESC"},
        {"mixed case, other words and unsafe columns dropped",
         {s("a", "Desc"), s("b", "up"), s("c", ""), s("x y", "asc"), s("ok", "desc")},
         " ORDER BY \"ok\" DESC"},
        {"nothing usable", {s("a", "Asc")}, ""},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(build_order_by(c.sorts), c.sql);
    }
    // The second argument is an already quoted table, put before each column as it is. Dropping
    // the middle sort leaves no stray comma.
    EXPECT_EQ(build_order_by({s("n", "asc"), s("x y", "asc"), s("b", "desc")}, R"("s"."t")"),
              R"( ORDER BY "s"."t"."n" ASC, "s"."t"."b" DESC)");
}

TEST(TableDataRules, MySqlPageQuery) {
    struct Case {
        const char *name;
        std::vector<FilterRule> filters;
        std::vector<SortRule> sorts;
        std::string default_column;
        std::string sql;
        Strings values;
    };
    // MySQL follows other rules than the two engines above. Any column name is accepted, with
    // backticks doubled; an unknown operator such as `like` becomes equality; and a sort word
    // other than desc, in any letter case, means ASC. The default column orders the page only when
    // no sorts are given. Patterns use CONCAT because `||` is a logical OR in MySQL's default
    // mode.
    const Case kCases[] = {
        {"default order", {}, {}, "id", "SELECT * FROM `db`.`t` ORDER BY `id` LIMIT ? OFFSET ?", {}},
        {"no columns", {}, {}, "", "SELECT * FROM `db`.`t` LIMIT ? OFFSET ?", {}},
        {"every operator",
         {f("a", "eq", "1"), f("b", "neq", "2"), f("c", "contains", "3"), f("d", "starts", "4"), f("e", "ends", "5"),
          f("g", "gt", "6"), f("h", "lt", "7"), f("i", "null", "x"), f("j", "notnull", "y")},
         {},
         "id",
         "SELECT * FROM `db`.`t` WHERE `a` = ? AND `b` <> ? AND `c` LIKE CONCAT('%', ?, '%') AND `d` LIKE CONCAT(?, "
         "'%') AND `e` LIKE CONCAT('%', ?) AND `g` > ? AND `h` < ? AND `i` IS NULL AND `j` IS NOT NULL ORDER BY `id` "
         "LIMIT ? OFFSET ?",
         {"1", "2", "3", "4", "5", "6", "7"}},
        {"no column rule, unknown operator is equality",
         {f("a b", "EQ", "1"), f("x`y", "like", "2")},
         {},
         "",
         "SELECT * FROM `db`.`t` WHERE `a b` = ? AND `x``y` = ? LIMIT ? OFFSET ?",
         {"1", "2"}},
        {"sorts replace the default; desc in any case",
         {},
         {s("a", "Desc"), s("b", "up"), s("c", ""), s("d`", "DESC")},
         "id",
         "SELECT * FROM `db`.`t` ORDER BY `a` DESC, `b` ASC, `c` ASC, `d``` DESC LIMIT ? OFFSET ?",
         {}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // LIMIT and OFFSET are placeholders as well, and they come last, so the caller has to bind
        // the size and the offset after the filter values.
        EXPECT_EQ(build_mysql_page_query("db", "t", c.filters, c.sorts, c.default_column), c.sql);
        // The values come from a separate function that walks the same rules. It must skip `null`
        // and `notnull` just as the query builder does, or later values would land on the wrong
        // placeholders.
        EXPECT_EQ(mysql_filter_values(c.filters), c.values);
    }
    // The schema, the table and the default order column each have their backticks doubled.
    EXPECT_EQ(build_mysql_page_query("a`b", "c`d", {}, {}, "x`"), "SELECT * FROM `a``b`.`c``d` ORDER BY `x``` LIMIT ? "
                                                                  "OFFSET ?");
}

// Each quoting function doubles its own delimiter. Qualified names are quoted part by part, which
// keeps the separating dot outside the quotes.
TEST(TableDataRules, Quoting) {
    EXPECT_EQ(quote_ident("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(quote_qualified("s", "t\""), "\"s\".\"t\"\"\"");
    EXPECT_EQ(quote_literal("o'neil"), "'o''neil'");
    EXPECT_EQ(quote_backtick("a`b"), "`a``b`");
    EXPECT_EQ(quote_mysql_qualified("s`", "t"), "`s```.`t`");
}

TEST(TableDataRules, ReadingRules) {
    struct Case {
        const char *name;
        std::string json;
        std::string error; // empty: reads
    };
    // A rule reads from an object, where unknown members are ignored, or from an array in the
    // order id, column, operator, value. All four are required: even the `null` operator, which
    // binds nothing, needs a value. Numbers and null are not turned into strings, and an array
    // must have exactly four elements.
    const Case kCases[] = {
        {"object", R"({"id":"1","column":"a","operator":"eq","value":"x","extra":5})", ""},
        {"array", R"(["1","a","eq","x"])", ""},
        {"missing value", R"({"id":"1","column":"a","operator":"null"})", "missing field `value`"},
        {"number value", R"({"id":"1","column":"a","operator":"eq","value":5})",
         "invalid type: integer `5`, expected a string"},
        {"null column", R"({"id":"1","column":null,"operator":"eq","value":"x"})",
         "invalid type: null, expected a string"},
        {"short array", R"(["1","a","eq"])", "invalid length 3, expected struct FilterRule with 4 elements"},
        {"long array", R"(["1","a","eq","x","y"])", "invalid length 5, expected fewer elements in array"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        json::Node n = json::from_json(Json::parse(c.json));
        if (c.error.empty()) {
            // The JSON member `operator` is stored in the field `op`.
            FilterRule r = json::read<FilterRule>(n);
            EXPECT_EQ(r.column, "a");
            EXPECT_EQ(r.op, "eq");
            EXPECT_EQ(r.value, "x");
        } else {
            try {
                json::read<FilterRule>(n);
                // Reached only if the read did not throw; without it, a rule accepted by mistake
                // would pass unnoticed.
                ADD_FAILURE() << "read";
            } catch (const json::ReadError &e) {
                EXPECT_EQ(std::string(e.what()), c.error);
            }
        }
    }
    // Sort rules take the array form too, in the order id, column, order.
    SortRule sr = json::read<SortRule>(json::from_json(Json::parse(R"(["1","a","desc"])")));
    EXPECT_EQ(sr.order, "desc");
}
