// The object designer on a real MariaDB server: every feature but table DDL is refused with its
// own text, and nothing reaches the server.
#include "support/maria_fixtures.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace korvanta;

namespace {

// Sends object commands through the app to a real server and then checks that server from the
// side. The fixture's database name carries the process id, so two test processes on one server do
// not share a database. Setup puts a single table in it and opens it in the app as connection
// "my"; the test speaks to the app under that name, while the inherited `admin` link reaches the
// server directly and so can tell what really happened there.
struct MariaObjects : test::MariaAppTest {
    MariaObjects() : MariaAppTest(fmt::format("kvobjc{}", getpid())) {}

    void SetUp() override {
        KV_REQUIRE_SERVERS();
        make_database();
        admin->query(fmt::format("CREATE TABLE `{}`.items (id INT PRIMARY KEY, name VARCHAR(20))", db));
        connect("my", db);
    }
};

} // namespace

TEST_F(MariaObjects, RefusalsAndTableDdl) {
    const Json id = "my";
    // Each row is a command, its arguments and the exact refusal. The kind "bogus" with null
    // params gets the same text as a proper request, so the engine is checked before those
    // arguments. The name "a;b" shows the opposite order for create_schema: the character check
    // answers first, and only a well-formed name reaches the engine refusal.
    test::expect_refusals(
        t,
        {
            {"build_object_ddl",
             {{"connectionId", id}, {"kind", "table"}, {"params", {{"name", "x"}, {"action", {{"op", "create"}}}}}},
             "Object management is PostgreSQL-only"},
            {"build_object_ddl",
             {{"connectionId", id}, {"kind", "bogus"}, {"params", nullptr}},
             "Object management is PostgreSQL-only"},
            // newColumns is not read at all.
            {"build_rebuild_script",
             {{"connectionId", id}, {"schema", db}, {"table", "items"}, {"newColumns", "junk"}},
             "Rebuild is PostgreSQL-only"},
            {"get_table_rebuild_readiness",
             {{"connectionId", id}, {"schema", db}, {"table", "items"}},
             "Rebuild is PostgreSQL-only"},
            {"get_object_ddl",
             {{"connectionId", id}, {"schema", db}, {"objectType", "view"}, {"name", "items"}},
             "Copy-as-DDL is PostgreSQL-only"},
            {"create_schema", {{"connectionId", id}, {"name", "a;b"}}, "Name contains forbidden character(s): ;"},
            {"create_schema", {{"connectionId", id}, {"name", "fresh"}}, "Schema CRUD is PostgreSQL-only"},
            {"rename_schema",
             {{"connectionId", id}, {"oldName", db}, {"newName", "other"}},
             "Schema CRUD is PostgreSQL-only"},
            {"drop_schema", {{"connectionId", id}, {"name", db}, {"cascade", true}}, "Schema CRUD is PostgreSQL-only"},
            {"get_object_dependencies",
             {{"connectionId", id}, {"schema", db}, {"objectType", "table"}, {"name", "items"}},
             "Dependencies are PostgreSQL-only"},
            {"get_available_extensions", {{"connectionId", id}}, "Extensions are PostgreSQL-only"},
            {"get_roles", {{"connectionId", id}}, "Roles are PostgreSQL-only"},
            {"get_role_privileges", {{"connectionId", id}, {"role", ""}}, "Privileges are PostgreSQL-only"},
            {"get_tablespaces", {{"connectionId", id}}, "Tablespaces are PostgreSQL-only"},
        });
    // Not a refusal: the answer is an empty array even though the table `items` contains "it".
    EXPECT_EQ(ok("search_objects", {{"connectionId", id}, {"schema", db}, {"query", "it"}}), Json::array());
    // The command refused for a view above works for a table. It runs after the drop_schema
    // request, so the table must have survived that too.
    std::string ddl =
        ok("get_object_ddl", {{"connectionId", id}, {"schema", db}, {"objectType", "table"}, {"name", "items"}})
            .get<std::string>();
    // rfind with position 0 can match only at the very start, so this is a prefix test; the column
    // text after it is left open.
    EXPECT_EQ(ddl.rfind("CREATE TABLE `items`", 0), 0u) << ddl;

    // The database is as it was.
    auto rows =
        admin->query("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME IN ('fresh', 'other')");
    // The two names are those the create_schema and rename_schema requests asked for. The assert
    // guards the index on the next line.
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(rows.rows[0][0], std::optional<std::string>("0"));
}
