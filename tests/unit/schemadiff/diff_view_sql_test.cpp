// The SQLite view text read as a CREATE VIEW statement and re-headed for the target's name.
#include "schemadiff/diff_view_sql.hpp"

#include <gtest/gtest.h>

using namespace korvanta::schemadiff;

namespace {

// The stored text is kept, apart from trailing semicolons being reduced to one, only when it is a
// plain CREATE VIEW whose unqualified name equals view_name once unquoted. Otherwise a new head
// with the given name is put in front.
TEST(SqliteViewSql, StoredStatementsKeptOrReHeaded) {
    struct Case {
        const char *name;
        const char *view_name;
        const char *stored;
        const char *want;
    };
    // Two kinds of rebuilt row differ in their body. If the old head can be read, as in CREATE
    // TEMP VIEW v AS SELECT 3, only the text after AS is carried over. If it cannot, as with
    // CREATE VIEWS or an unclosed quote, the whole stored text becomes the body.
    const Case kCases[] = {
        {"own statement kept", "v", "CREATE VIEW v AS SELECT 1;;", "CREATE VIEW v AS SELECT 1;"},
        {"lower case and comments", "v", "create /* x */ view -- y\n \"v\" as select 1",
         "create /* x */ view -- y\n \"v\" as select 1;"},
        {"bracket and backtick names", "v", "CREATE VIEW [v] AS SELECT 1", "CREATE VIEW [v] AS SELECT 1;"},
        {"doubled quote in the name", "a\"b", "CREATE VIEW \"a\"\"b\" AS SELECT 1",
         "CREATE VIEW \"a\"\"b\" AS SELECT 1;"},
        {"another name", "v", "CREATE VIEW other AS SELECT 2", "CREATE VIEW \"q\" AS SELECT 2;"},
        {"temporary", "v", "CREATE TEMP VIEW v AS SELECT 3", "CREATE VIEW \"q\" AS SELECT 3;"},
        {"if not exists", "v", "CREATE VIEW IF NOT EXISTS v AS SELECT 4", "CREATE VIEW \"q\" AS SELECT 4;"},
        {"schema named", "v", "CREATE VIEW main.v AS SELECT 5", "CREATE VIEW \"q\" AS SELECT 5;"},
        {"a view named like a keyword prefix", "v", "CREATE VIEWS AS SELECT 6",
         "CREATE VIEW \"q\" AS CREATE VIEWS AS SELECT 6;"},
        {"not a statement", "v", "SELECT 7;", "CREATE VIEW \"q\" AS SELECT 7;"},
        {"unterminated quote", "v", "CREATE VIEW \"v AS SELECT 8", "CREATE VIEW \"q\" AS CREATE VIEW \"v AS SELECT 8;"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // The first argument is already quoted and is written as it stands. It differs from
        // view_name in every row, so the result shows whether the old head was kept or replaced.
        EXPECT_EQ(sqlite_create_view_sql("\"q\"", c.view_name, c.stored), c.want);
    }
}

TEST(SqliteViewSql, TrailingSemicolonsGo) {
    EXPECT_EQ(strip_trailing_semicolons("SELECT 1;;;"), "SELECT 1");
    // The semicolon here is followed by a closing quote, so it does not end the text and must
    // stay.
    EXPECT_EQ(strip_trailing_semicolons("SELECT ';'"), "SELECT ';'");
    EXPECT_EQ(strip_trailing_semicolons(";"), "");
}

TEST(MySqlViewNames, OnlyQualifiersOfTheComparedSchemaChange) {
    struct Case {
        const char *name, *text, *want;
    };
    // A name counts as a qualifier only when it leads a dotted chain: in `src`.`src`.`id` the
    // first part changes and the second, a table, stays. Quoted strings are skipped whole,
    // including one holding an escaped double quote.
    const Case kCases[] = {
        {"qualifiers", "select `src`.`t`.`id` AS `id` from `src`.`t`", "select `dst`.`t`.`id` AS `id` from `dst`.`t`"},
        {"a column named like the schema", "select `x`.`src` AS `src` from `x`", "select `x`.`src` AS `src` from `x`"},
        {"another schema stays", "select 1 from `other`.`t` join `src`.`u`",
         "select 1 from `other`.`t` join `dst`.`u`"},
        {"string literals untouched", "select '`src`.' AS `a`, \"`src`.\\\"\" AS `b` from `src`.`t`",
         "select '`src`.' AS `a`, \"`src`.\\\"\" AS `b` from `dst`.`t`"},
        {"doubled backticks", "select 1 from `s``rc`.`t`", "select 1 from `s``rc`.`t`"},
        {"a table named like the schema", "select `src`.`src`.`id` AS `id` from `src`.`src`",
         "select `dst`.`src`.`id` AS `id` from `dst`.`src`"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(requalify_mysql_names(c.text, "src", "dst"), c.want);
    }
    // Schema names are passed unquoted. The doubled backtick in the text is undone before
    // comparing with s`rc, and the one in d`st is doubled when written.
    EXPECT_EQ(requalify_mysql_names("select 1 from `s``rc`.`t`", "s`rc", "d`st"), "select 1 from `d``st`.`t`");
}

TEST(PgIndexText, PartitionedIndexLosesOnlyItsOnly) {
    struct Case {
        const char *name, *text, *want;
    };
    // ONLY is dropped just as a whole word after ON. The quoted index name containing similar
    // letters, and the table only_t that merely starts with them, come through unchanged.
    const Case kCases[] = {
        {"parent's index", "CREATE INDEX m_k ON ONLY m USING btree (k)", "CREATE INDEX m_k ON m USING btree (k)"},
        {"unique, quoted name", "CREATE UNIQUE INDEX \"On\"\"ly\" ON ONLY \"m\" USING btree (k)",
         "CREATE UNIQUE INDEX \"On\"\"ly\" ON \"m\" USING btree (k)"},
        {"a table named only", "CREATE INDEX i ON only_t USING btree (k)", "CREATE INDEX i ON only_t USING btree (k)"},
        {"plain table", "CREATE INDEX i ON t USING gin (tags)", "CREATE INDEX i ON t USING gin (tags)"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pg_index_for_partitions(c.text), c.want);
    }
}

} // namespace
