/*
 * Pins the exact SQL text of the schema statements and of the catalogue queries that find an
 * object's oid from its kind. The first test sends the builder calls through a wrapper that turns
 * a refusal into "error: …" text, so statements and refusals share one table. The second compares
 * the query text directly, since an unsupported kind gives an empty string there.
 */
#include "objects/ddl/schema_sql.hpp"
#include "sql/identifiers.hpp"
#include "support/error_text.hpp"
#include "util/error.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace korvanta;
using namespace korvanta::objects;

namespace {
const auto check = test::result_or_error;
} // namespace

TEST(SchemaStatements, BuildAndRefuse) {
    struct Case {
        const char *name;
        std::function<std::string()> build;
        std::string result;
    };
    // In the case with ";" and "" both names are bad, and the expected message is about the
    // semicolon, so the old name has to be checked before the new one. A space is accepted,
    // because the name ends up inside double quotes.
    const Case cases[] = {
        {"create", [] { return create_schema_sql("sales"); }, "CREATE SCHEMA \"sales\""},
        {"create refused", [] { return create_schema_sql("a\"b"); }, "error: Name contains forbidden character(s): \""},
        {"rename", [] { return rename_schema_sql("a", "b c"); }, "ALTER SCHEMA \"a\" RENAME TO \"b c\""},
        {"rename empty new", [] { return rename_schema_sql("a", ""); }, "error: Name must not be empty"},
        {"rename old first", [] { return rename_schema_sql(";", ""); },
         "error: Name contains forbidden character(s): ;"},
        {"drop cascade", [] { return drop_schema_sql("sales", true); }, "DROP SCHEMA \"sales\" CASCADE"},
        {"drop plain", [] { return drop_schema_sql("sales", false); }, "DROP SCHEMA \"sales\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(c.build), c.result);
    }
}

TEST(SchemaStatements, DependencyQueries) {
    const std::string pg_class = "SELECT c.oid FROM pg_class c JOIN pg_namespace n ON c.relnamespace=n.oid WHERE "
                                 "c.relname=$1 AND n.nspname=$2 LIMIT 1";
    // These kinds can share one query without a relkind test: PostgreSQL keeps them in pg_class,
    // where a name is unique within its schema.
    for (const char *t : {"table", "view", "materialized view", "index", "sequence"}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(object_oid_query(t), pg_class);
    }
    EXPECT_EQ(object_oid_query("enum"), "SELECT t.oid FROM pg_type t JOIN pg_namespace n ON t.typnamespace=n.oid "
                                        "WHERE t.typname=$1 AND n.nspname=$2 AND t.typtype='e' LIMIT 1");
    EXPECT_EQ(object_oid_query("procedure"), object_oid_query("function"));
    EXPECT_NE(object_oid_query("trigger").find("NOT t.tgisinternal"), std::string::npos);
    EXPECT_NE(object_oid_query("extension").find("FROM pg_extension e"), std::string::npos);
    EXPECT_NE(object_oid_query("constraint").find("FROM pg_constraint c"), std::string::npos);
    // An unsupported kind is no error here, so a caller has to test for the empty string before
    // running the query.
    EXPECT_EQ(object_oid_query("policy"), "");
    EXPECT_EQ(object_oid_query("Table"), ""); // callers lower-case first
    EXPECT_EQ(schema_relations_query(),
              "SELECT c.relname, c.relkind::text FROM pg_class c JOIN pg_namespace n ON c.relnamespace=n.oid WHERE "
              "n.nspname=$1 AND c.relkind IN ('r','v','m','S','i','c') ORDER BY c.relkind, c.relname");
}
