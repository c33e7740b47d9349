// Catalogue details against the real MariaDB: SHOW CREATE TABLE for table DDL, and the fixed
// refusals (or answers) of the details that are PostgreSQL's or SQLite's only.
#include "support/maria_fixtures.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

using namespace korvanta;

namespace {

// Checks how the app answers catalogue detail commands on a MariaDB connection: table and view DDL
// taken from the server, and fixed texts for details this database does not offer. SetUp makes a
// fresh database and then opens the app connection "my" with s.db, not the new one, so a command
// reaches the new database only through the schema in its payload. Objects are created directly
// over admin, while ok and err send the commands under test.
struct MariaDetails : test::MariaAppTest {
    // The process id keeps parallel runs apart. The backtick in the name breaks any SQL that
    // quotes the name without doubling it.
    MariaDetails() : MariaAppTest(fmt::format("kvdet{}_x`y", getpid())) {}

    void SetUp() override {
        KV_REQUIRE_SERVERS();
        make_database();
        connect("my", s.db);
    }
    // Gives only the inside of the quoted name, so callers still write the outer backticks: x`y
    // becomes x``y, placed in `{}`.
    std::string quoted_db() const { return test::backquoted(db); }
};

} // namespace

TEST_F(MariaDetails, TableDdlFromShowCreateTable) {
    admin->query(fmt::format("CREATE TABLE `{}`.`or``ders` (id int PRIMARY KEY, note varchar(20))", quoted_db()));
    admin->query(fmt::format("CREATE VIEW `{}`.v AS SELECT id FROM `{}`.`or``ders`", quoted_db(), quoted_db()));

    // The payload carries the plain name or`ders; doubling the backtick is left to the command, as
    // the expected DDL shows.
    std::string ddl = ok("get_table_ddl", {{"connectionId", "my"}, {"schema", db}, {"table", "or`ders"}});
    EXPECT_EQ(ddl.rfind("CREATE TABLE `or``ders` (", 0), 0u) << ddl;
    EXPECT_NE(ddl.find("PRIMARY KEY (`id`)"), std::string::npos);
    std::string view = ok("get_table_ddl", {{"connectionId", "my"}, {"schema", db}, {"table", "v"}});
    // The server stores its own rewriting of the view, with the database name added and "select"
    // in lower case, so only that fragment is compared.
    EXPECT_NE(view.find(fmt::format("VIEW `{}`.`v` AS select", quoted_db())), std::string::npos) << view;

    const char *chinook = std::getenv("KV_MARIA_CHINOOK_DB");
    if (chinook) {
        std::string album = ok("get_table_ddl", {{"connectionId", "my"}, {"schema", chinook}, {"table", "Album"}});
        EXPECT_NE(album.find("FOREIGN KEY (`ArtistId`) REFERENCES `Artist` (`ArtistId`)"), std::string::npos) << album;
    }
    // The server's message shows the database name with its single backtick, so plain db is
    // expected here, not quoted_db().
    EXPECT_EQ(err("get_table_ddl", {{"connectionId", "my"}, {"schema", db}, {"table", "nope"}}),
              fmt::format("ERROR 1146 (42S02): Table '{}.nope' doesn't exist", db));
}

TEST_F(MariaDetails, RefusalsAndAnswers) {
    struct Case {
        const char *cmd, *error;
    };
    const Case kCases[] = {
        {"get_indexes", "MySQL indexes not yet supported"},
        {"get_constraints", "MySQL constraints not yet supported"},
        {"get_functions", "MySQL functions not yet supported"},
        {"get_triggers", "MySQL triggers not yet supported"},
        {"get_sequences", "MySQL sequences not yet supported"},
        {"get_enums", "MySQL enums not yet supported"},
        {"get_extensions", "MySQL extensions not yet supported"},
        {"get_schema_graph", "Schema visualizer not supported for MySQL"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.cmd);
        // Also for a schema that does not exist.
        EXPECT_EQ(err(c.cmd, {{"connectionId", "my"}, {"schema", "no_such_schema"}}), c.error);
        // Leaving out the schema gives the same refusal, so no complaint about a missing field may
        // come first.
        EXPECT_EQ(err(c.cmd, {{"connectionId", "my"}}), c.error);
    }
    // The graph command checks the name before it refuses: no_such_schema is well formed and gets
    // the MySQL refusal, a;b gets the name error.
    EXPECT_EQ(err("get_schema_graph", {{"connectionId", "my"}, {"schema", "a;b"}}), "Invalid schema name: a;b");
    EXPECT_EQ(dump_json(ok("get_hypertables", {{"connectionId", "my"}})),
              R"({"available":false,"reason":"Hypertables are a TimescaleDB (PostgreSQL) feature","items":[]})");
    EXPECT_EQ(err("get_table_columns", {{"connectionId", "my"}, {"schema", db}, {"table", "t"}}),
              "Table columns are PostgreSQL-only");
    EXPECT_EQ(err("run_maintenance", {{"connectionId", "my"}, {"schema", ""}, {"table", "t"}, {"action", "vacuum"}}),
              "Maintenance is PostgreSQL-only");
}
