// Catalogue lists against the real MariaDB: Chinook, every kind of table, hundreds of schemas
// with thousands of tables in one call, and the sanitised client error.
#include "session/open_connection.hpp"
#include "support/json_lists.hpp"
#include "support/maria_fixtures.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

using namespace korvanta;

namespace {

using test::strings;
using test::table;

// Tests the schema and table lists the app returns for MariaDB, and the error text it passes on
// when a login fails. Test objects are created over the direct admin connection, then the same
// server is read through app commands on the connection "my", so the two views can be compared.
// The databases and users a test makes are noted in two lists that TearDown works through. Other
// suites share the server, so names start with a prefix holding the process id, and full lists are
// filtered before they are compared.
struct MariaCatalog : ::testing::Test {
    test::TestApp t;
    test::MariaServer s = test::maria_server();
    std::string prefix = fmt::format("kvcat{}_", getpid());
    // Stays null when SetUp ends before connecting, which is why TearDown tests it first.
    std::unique_ptr<mysql::Conn> admin;
    std::vector<std::string> made; // databases to drop at the end
    std::vector<std::string> users;

    void SetUp() override {
        KV_REQUIRE_SERVERS();
        admin = mysql::Conn::connect(options(s.user, s.password));
    }
    void TearDown() override {
        if (!admin) return;
        for (const auto &db : made)
            admin->query(fmt::format("DROP DATABASE IF EXISTS `{}`", db));
        for (const auto &u : users)
            admin->query(fmt::format("DROP USER IF EXISTS '{}'@'%'", u));
    }

    // Takes the login as arguments but everything else from the shared server options, so only the
    // user and password differ between connections.
    mysql::ConnectOptions options(const std::string &user, const std::string &password) const {
        mysql::ConnectOptions o = test::maria_options(s);
        o.user = user;
        o.password = password;
        return o;
    }
    // Drops a leftover of the same name first, since process ids can recur after a run that never
    // reached TearDown. The name goes between backticks unescaped, so it must not contain one.
    std::string make_database(const std::string &name) {
        admin->query(fmt::format("DROP DATABASE IF EXISTS `{}`", name));
        admin->query(fmt::format("CREATE DATABASE `{}`", name));
        made.push_back(name);
        return name;
    }
    void connect(const std::string &id, const std::string &user, const std::string &password) {
        Json cfg = test::server_config(s, s.db);
        cfg["username"] = user;
        cfg["password"] = password;
        test::connect_with(t, id, cfg);
    }
    void connect(const std::string &id) { connect(id, s.user, s.password); }
    Json ok(const std::string &cmd, const Json &payload) { return t.ok(cmd, dump_json(payload)); }
    std::string err(const std::string &cmd, const Json &payload) { return t.err(cmd, dump_json(payload)); }
};

} // namespace

TEST_F(MariaCatalog, DatabasesAreSchemasWithoutSystemOnes) {
    connect("my");
    Json dbs = ok("get_databases", {{"connectionId", "my"}});
    // Other suites create and drop their own "kv…" databases on the same server meanwhile.
    auto stable = [](const Json &list) {
        // Drops names that begin with "kv", because two lists read one after the other could
        // differ by another suite's database. This hides the test's own databases as well.
        std::vector<std::string> out;
        for (auto &n : strings(list))
            if (n.rfind("kv", 0) != 0) out.push_back(n);
        return out;
    };
    EXPECT_EQ(stable(ok("get_schemas", {{"connectionId", "my"}})), stable(dbs));
    auto names = strings(dbs);
    for (const char *want : {"Chinook", "testdb"})
        EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
    for (const char *never : {"mysql", "information_schema", "performance_schema", "sys"})
        EXPECT_EQ(std::find(names.begin(), names.end(), never), names.end()) << never;
    // Hidden by whole exact name only.
    make_database(prefix + "MySQL");
    // Read without the stable filter, which would remove this name for its "kv" start. A system
    // filter matching on part of a name, or on its ending in any letter case, would lose it.
    names = strings(ok("get_schemas", {{"connectionId", "my"}}));
    EXPECT_NE(std::find(names.begin(), names.end(), prefix + "MySQL"), names.end());
}

TEST_F(MariaCatalog, TablesOfOneSchema) {
    const char *chinook = std::getenv("KV_MARIA_CHINOOK_DB");
    if (!chinook) GTEST_SKIP() << "KV_MARIA_CHINOOK_DB is not set";
    std::string db = make_database(prefix + "kinds");
    // Created in the order b, c, a, d while the expected list runs a to d, so the result must be
    // sorted by name. fmt::runtime is needed because the format string is a loop variable, not a
    // compile-time constant.
    for (const char *sql :
         {"CREATE TABLE `{}`.b_table (id int)", "CREATE VIEW `{}`.c_view AS SELECT 1 AS one",
          "CREATE SEQUENCE `{}`.a_seq", "CREATE TABLE `{}`.d_versioned (id int) WITH SYSTEM VERSIONING"})
        admin->query(fmt::format(fmt::runtime(sql), db));
    // An apostrophe is harmless between backticks but would end a string literal, so a lookup that
    // pasted the name into its SQL would fail on this schema.
    std::string quoted = make_database(prefix + "o'neil");
    admin->query(fmt::format("CREATE TABLE `{}`.q (id int)", quoted));
    connect("my");

    Json expected = Json::array();
    for (const char *n : {"Album", "Artist", "Customer", "Employee", "Genre", "Invoice", "InvoiceLine", "MediaType",
                          "Playlist", "PlaylistTrack", "Track"})
        expected.push_back(table(n, chinook, "TABLE"));
    EXPECT_EQ(dump_json(ok("get_tables", {{"connectionId", "my"}, {"schema", chinook}})), dump_json(expected));

    // Sequences and system-versioned tables are tables; only views are views.
    EXPECT_EQ(ok("get_tables", {{"connectionId", "my"}, {"schema", db}}),
              Json::array({table("a_seq", db, "TABLE"), table("b_table", db, "TABLE"), table("c_view", db, "VIEW"),
                           table("d_versioned", db, "TABLE")}));
    // The schema is a bound parameter, and the records carry it exactly as sent.
    EXPECT_EQ(ok("get_tables", {{"connectionId", "my"}, {"schema", quoted}}),
              Json::array({table("q", quoted, "TABLE")}));
    EXPECT_EQ(ok("get_tables", {{"connectionId", "my"}, {"schema", "no such schema"}}), Json::array());
    // An empty schema is an ordinary name that matches nothing. It differs from a missing or null
    // schema, which asks for the tables of the user schemas together.
    EXPECT_EQ(ok("get_tables", {{"connectionId", "my"}, {"schema", ""}}), Json::array());

    // Asked for explicitly, the system schemas are listed: system views as tables, real views as views.
    Json info = ok("get_tables", {{"connectionId", "my"}, {"schema", "information_schema"}});
    // Without this stop, an empty list would pass the loop below without checking anything.
    ASSERT_FALSE(info.empty());
    for (const auto &e : info) {
        EXPECT_EQ(e["table_type"], "TABLE") << e;
        EXPECT_EQ(e["schema"], "information_schema");
    }
    Json sys = ok("get_tables", {{"connectionId", "my"}, {"schema", "mysql"}});
    // In MariaDB mysql.user is a view over another table, while mysql.db is a base table, so this
    // one schema covers both kinds.
    EXPECT_NE(std::find(sys.begin(), sys.end(), table("user", "mysql", "VIEW")), sys.end());
    EXPECT_NE(std::find(sys.begin(), sys.end(), table("db", "mysql", "TABLE")), sys.end());
}

TEST_F(MariaCatalog, AllUserSchemasInOneCall) {
    // 200 schemas with 2 tables and 8 views each: 2000 entries, ordered by schema, then name.
    std::vector<Json> mine;
    for (int i = 0; i < 200; ++i) {
        // Three digits with leading zeros make name order equal creation order: many002 comes
        // before many010, whereas many2 would sort after many10. With t0, t1 created before v0 to
        // v7, mine is already in the expected order.
        std::string db = make_database(fmt::format("{}many{:03}", prefix, i));
        for (int k = 0; k < 2; ++k) {
            admin->query(fmt::format("CREATE TABLE `{}`.t{} (id int)", db, k));
            mine.push_back(table(fmt::format("t{}", k), db, "TABLE"));
        }
        for (int k = 0; k < 8; ++k) {
            admin->query(fmt::format("CREATE VIEW `{}`.v{} AS SELECT 1 AS one", db, k));
            mine.push_back(table(fmt::format("v{}", k), db, "VIEW"));
        }
    }
    connect("my");
    // A payload without the schema key and one with an explicit null must give the same full list.
    for (const Json &payload : {Json{{"connectionId", "my"}}, Json{{"connectionId", "my"}, {"schema", nullptr}}}) {
        SCOPED_TRACE(dump_json(payload));
        Json all = ok("get_tables", payload);
        std::vector<Json> got;
        for (const auto &e : all) {
            std::string schema = e["schema"];
            EXPECT_TRUE(schema != "mysql" && schema != "information_schema" && schema != "performance_schema" &&
                        schema != "sys")
                << schema;
            // Keeps only this run's schemas but leaves their order untouched, so the comparison by
            // index below also tests the sorting.
            if (schema.rfind(prefix + "many", 0) == 0) got.push_back(e);
        }
        // Must stop the test on a mismatch, because the loop below uses one index for both
        // vectors.
        ASSERT_EQ(got.size(), mine.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], mine[i]) << i;
        // Chinook's tables come with their own schema.
        EXPECT_NE(std::find(all.begin(), all.end(), table("Album", "Chinook", "TABLE")), all.end());
    }

    // One statement for the whole list: the session's own counter moves by the list's statement
    // and the counter read itself.
    auto questions = [&] {
        // The shared pointer is copied out while the registry is locked, and the inner block
        // releases that lock before a handle is acquired. The copy keeps the pool alive after
        // that.
        std::shared_ptr<mysql::Pool> pool;
        {
            auto reg = t.app->state().open_connections.lock();
            pool = std::get<session::MySqlConnection>(*reg->peek("my")).pool;
        }
        // The counter belongs to one server session. With a single handle in the pool, the one
        // leased here is the one get_tables used; with two, the difference could mix sessions.
        EXPECT_EQ(pool->size(), 1u);
        auto lease = pool->acquire();
        // The row holds the variable's name and then its value, hence index 1.
        return std::stoll(*lease->query("SHOW SESSION STATUS LIKE 'Questions'").rows.at(0).at(1));
    };
    long long before = questions();
    EXPECT_GE(ok("get_tables", {{"connectionId", "my"}}).size(), mine.size());
    // If the first read returns 10, the list is question 11 and the second read 12. One extra
    // query per schema would push the difference far above 2.
    EXPECT_EQ(questions() - before, 2);
}

TEST_F(MariaCatalog, ClientErrorIsSanitised) {
    // A login that stops working while the pool is open: the next handle cannot be opened, and
    // the client's text loses the credential-looking part of the user name.
    std::string user = fmt::format("password={}", getpid());
    admin->query(fmt::format("CREATE USER '{}'@'%' IDENTIFIED BY 'pw'", user));
    users.push_back(user);
    // The right covers s.db alone, so the schema list below must hold exactly that one name.
    admin->query(fmt::format("GRANT SELECT ON `{}`.* TO '{}'@'%'", s.db, user));
    connect("my", user, "pw");
    EXPECT_EQ(ok("get_schemas", {{"connectionId", "my"}}), Json::array({s.db}));
    // A new password does not end sessions that are already logged in, so the open ones are killed
    // afterwards. The next command then has to log in again with the old password.
    admin->query(fmt::format("ALTER USER '{}'@'%' IDENTIFIED BY 'other'", user));
    auto ids = admin->query(fmt::format("SELECT id FROM information_schema.processlist WHERE user = '{}'", user));
    for (const auto &row : ids.rows)
        admin->query(fmt::format("KILL {}", *row[0]));

    std::string e = err("get_schemas", {{"connectionId", "my"}});
    // The server's text has the form 'password=42'@'host' (using password: YES). The part from
    // "password=" up to the next space is replaced, so the opening quote stays while the closing
    // quote and the host disappear.
    EXPECT_EQ(e, "ERROR 1045 (28000): Access denied for user '[redacted] (using password: YES)");
    EXPECT_EQ(err("get_tables", {{"connectionId", "my"}, {"schema", "testdb"}}), e);
    // A failed login must not remove the connection from the registry; the entry stays under its
    // id.
    EXPECT_TRUE(t.app->state().open_connections.lock()->contains("my"));
}
