// The expression check of the DDL builders reads quotes, dollar quotes and comments as the
// statement splitter does: where one says a text ends the statement, so does the other.
#include "query/sql_split.hpp"
#include "sql/expression.hpp"
#include "util/error.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace korvanta;

TEST(ExpressionRules, StatementEndsAgreeWithTheSplitter) {
    const char *const kTexts[] = {
        "1; 2",        "'a;b'",         "'a'';b'",       "\"a;b\"",       "`a;b`",         "$$;$$",
        "$q$ ; $q$",   "$q$ ; $r$ ; 1", "$1; 2",         "a$b$c; 2",      "1 /* ; */ + 2", "1 -- ;\n + 2",
        "E'\\\\'; 2'", "x$$ ; $$",      "'it''s' ; 'x'", "\"q\"\"\" ; 1",
    };
    for (const char *text : kTexts) {
        SCOPED_TRACE(text);
        const bool splits = query::split_sql_statements(std::string("SELECT ") + text + " FROM t").size() > 1;
        bool refused = false;
        try {
            sql::require_one_expression(text, "x");
        } catch (const Error &e) {
            refused = std::string(e.what()) == "x is not one expression: a semicolon ends the statement";
        }
        EXPECT_EQ(refused, splits);
    }
}
