// The object designer on a real MariaDB server: every feature but table DDL is refused with its
// own text, and nothing reaches the server.
#include "drivers/mysql/mysql.hpp"
#include "support/servers.hpp"
#include "support/test_app.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace korvanta;

namespace {

struct MariaObjects : ::testing::Test {
    test::TestApp t;
    test::MariaServer s = test::maria_server();
    std::string db = fmt::format("kvobjc{}", getpid());
    std::unique_ptr<mysql::Conn> admin;

    void SetUp() override {
        KV_REQUIRE_SERVERS();
        mysql::ConnectOptions o;
        o.host = s.host;
        o.port = s.port;
        o.user = s.user;
        o.password = s.password;
        o.tls_host_name = s.host;
        admin = mysql::Conn::connect(o);
        admin->query(fmt::format("DROP DATABASE IF EXISTS `{}`", db));
        admin->query(fmt::format("CREATE DATABASE `{}`", db));
        admin->query(fmt::format("CREATE TABLE `{}`.items (id INT PRIMARY KEY, name VARCHAR(20))", db));
        Json cfg{{"db_type", "mariadb"}, {"host", s.host},         {"port", s.port},
                 {"username", s.user},   {"password", s.password}, {"database", db}};
        ASSERT_EQ(t.ok("db_connect", dump_json(Json{{"connectionId", "my"}, {"config", cfg}})), Json(nullptr));
    }
    void TearDown() override {
        if (admin) admin->query(fmt::format("DROP DATABASE IF EXISTS `{}`", db));
    }
    Json ok(const std::string &cmd, const Json &payload) { return t.ok(cmd, dump_json(payload)); }
    std::string err(const std::string &cmd, const Json &payload) { return t.err(cmd, dump_json(payload)); }
};

} // namespace

TEST_F(MariaObjects, RefusalsAndTableDdl) {
    struct Case {
        const char *cmd;
        Json payload;
        const char *text;
    };
    const Json id = "my";
    const Case kCases[] = {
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
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::string(c.cmd) + " " + dump_json(c.payload));
        EXPECT_EQ(err(c.cmd, c.payload), c.text);
    }
    EXPECT_EQ(ok("search_objects", {{"connectionId", id}, {"schema", db}, {"query", "it"}}), Json::array());
    std::string ddl =
        ok("get_object_ddl", {{"connectionId", id}, {"schema", db}, {"objectType", "table"}, {"name", "items"}})
            .get<std::string>();
    EXPECT_EQ(ddl.rfind("CREATE TABLE `items`", 0), 0u) << ddl;

    // The database is as it was.
    auto rows =
        admin->query("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME IN ('fresh', 'other')");
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(rows.rows[0][0], std::optional<std::string>("0"));
}
