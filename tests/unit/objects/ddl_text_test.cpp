/*
 * Checks the builders that turn names and values into PostgreSQL DDL text, comparing each result
 * character for character, line breaks and closing semicolon included. Whether the text ends in a
 * semicolon depends on the builder: the enum and extension texts do, the sequence and constraint
 * texts do not, and a view ends as its definition ends.
 */
#include "objects/ddl/ddl_text.hpp"

#include <gtest/gtest.h>

using namespace korvanta::objects;

TEST(DdlText, Builders) {
    struct Case {
        const char *name;
        std::string got;
        std::string want;
    };
    // The builders run while this table is filled, so an exception from one ends the test before a
    // single comparison. Quoting doubles the quote character: a"b becomes "a""b" as a name and
    // it's becomes 'it''s' as a literal.
    const Case cases[] = {
        {"sequence no cycle", sequence_ddl_text({"public", "s", "1", "1", "9223372036854775807", "1", false}),
         "CREATE SEQUENCE \"public\".\"s\"\n  INCREMENT BY 1\n  MINVALUE 1\n  MAXVALUE 9223372036854775807\n"
         "  START WITH 1\n  NO CYCLE"},
        {"sequence cycle", sequence_ddl_text({"a\"b", "s", "10", "-5", "100", "2", true}),
         "CREATE SEQUENCE \"a\"\"b\".\"s\"\n  INCREMENT BY 2\n  MINVALUE -5\n  MAXVALUE 100\n  START WITH 10\n  CYCLE"},
        {"sequence with its type and cache",
         sequence_ddl_text({"public", "s", "1", "1", "2147483647", "1", false, "integer", "20"}),
         "CREATE SEQUENCE \"public\".\"s\"\n  AS integer\n  INCREMENT BY 1\n  MINVALUE 1\n  MAXVALUE 2147483647\n"
         "  START WITH 1\n  CACHE 20\n  NO CYCLE"},
        {"enum", enum_ddl_text("public", "mood", {"sad", "it's"}),
         "CREATE TYPE \"public\".\"mood\" AS ENUM ('sad', 'it''s');"},
        {"enum empty", enum_ddl_text("public", "e", {}), "CREATE TYPE \"public\".\"e\" AS ENUM ();"},
        {"view", view_ddl_text("public", "v", " SELECT 1;"), "CREATE OR REPLACE VIEW \"public\".\"v\" AS\n SELECT 1;"},
        {"matview", materialized_view_ddl_text("s", "m", "SELECT 2"),
         "CREATE MATERIALIZED VIEW \"s\".\"m\" AS\nSELECT 2"},
        {"extension", extension_ddl_text("public", "pgcrypto", "1.3'x"),
         "CREATE EXTENSION IF NOT EXISTS \"pgcrypto\" WITH SCHEMA \"public\" VERSION '1.3''x';"},
        {"constraint", constraint_ddl_text("sales", "orders", "orders_total_check", "CHECK ((total >= 0))"),
         "ALTER TABLE \"sales\".\"orders\" ADD CONSTRAINT \"orders_total_check\" CHECK ((total >= 0))"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
}
