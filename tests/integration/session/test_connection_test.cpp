// test_connection against the real servers and SQLite files.
#include "drivers/sqlite/sqlite.hpp"
#include "support/servers.hpp"
#include "support/test_app.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

using namespace korvanta;

namespace {

// Sends configs through the test_connection command of a TestApp and compares the whole JSON
// reply. A refused or failed connection is still a normal reply, with ok false and an error text,
// so run() goes through t.ok even for configs that must fail. pg(), maria() and redis() build
// configs for the test servers, and with() turns one into a wrong-password, TLS or closed-port
// variant. The validation and network tests walk tables of such configs, and after every network
// case the app state must hold no tunnel and no open connection.
struct TestConnection : ::testing::Test {
    test::TestApp t;
    test::TempDir files;

    Json run(Json config) { return t.ok("test_connection", Json{{"config", std::move(config)}}.dump()); }
    // Works on a copy of base and replaces or adds top-level keys only. A null in more is stored
    // as null rather than removing the key, which is how the Redis case without a password is
    // made.
    static Json with(Json base, const Json &more) {
        for (auto &[k, v] : more.items())
            base[k] = v;
        return base;
    }
    Json pg() const {
        auto s = test::pg_server();
        return test::server_config(s, s.db);
    }
    Json maria() const {
        auto s = test::maria_server();
        return test::server_config(s, s.db);
    }
    Json redis() const {
        auto s = test::redis_server();
        return {{"db_type", "redis"}, {"host", s.host}, {"port", s.port}, {"password", s.password}};
    }
    // Returns the keys in iteration order, so comparing the result with a list also pins the order
    // of the reply's fields.
    static std::vector<std::string> keys(const Json &j) {
        std::vector<std::string> out;
        for (auto &[k, v] : j.items())
            out.push_back(k);
        return out;
    }
};

} // namespace

TEST_F(TestConnection, Validation) {
    struct Case {
        const char *name;
        Json config;
        std::string error;
    };
    // Host "h" is a dummy, since these errors concern the config alone. "MySQL" gets past the type
    // check and fails on its empty host, so letter case in db_type is accepted, while 65536 is one
    // above the highest port.
    const Case kCases[] = {
        {"postgres spelling",
         {{"db_type", "postgres"}, {"host", "h"}, {"port", 1}},
         "unsupported database type: postgres. Supported types: postgresql, mysql, mariadb, sqlite, redis"},
        {"empty host", {{"db_type", "MySQL"}, {"host", ""}, {"port", 1}}, "host must not be empty"},
        {"no port",
         {{"db_type", "postgresql"}, {"host", "h"}},
         "port must be an integer between 1 and 65535 for this db_type"},
        {"port 65536",
         {{"db_type", "redis"}, {"host", "h"}, {"port", 65536}},
         "port must be an integer between 1 and 65535 for this db_type"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        Json r = run(c.config);
        EXPECT_EQ(r, (Json{{"ok", false}, {"error", c.error}}));
        EXPECT_EQ(keys(r), (std::vector<std::string>{"ok", "error"}));
    }
}

TEST_F(TestConnection, Sqlite) {
    auto path = files / "fresh.db";
    EXPECT_EQ(run({{"db_type", "sqlite"}, {"host", path.string()}}),
              (Json{{"ok", false}, {"error", "unable to open database file"}}));
    EXPECT_FALSE(std::filesystem::exists(path)) << "a missing file is not created";
    // Opening the file here creates it, unlike the command above, and the table makes it a
    // database with content.
    korvanta::sqlite::Db::open(path.string()).exec("CREATE TABLE t (x)");
    Json r = run({{"db_type", "sqlite"}, {"host", path.string()}});
    EXPECT_EQ(r["ok"], true);
    EXPECT_TRUE(r["server_version"].is_string());
    EXPECT_EQ(keys(r), (std::vector<std::string>{"ok", "server_version", "latency_ms"}));
    // Taken as a plain path, this string would name a file that does not exist, and the open would
    // fail.
    EXPECT_EQ(run({{"db_type", "sqlite"}, {"host", "file:" + path.string() + "?mode=ro"}})["ok"], true)
        << "file: names are understood";
    std::filesystem::create_directories(files / "d");
    EXPECT_EQ(run({{"db_type", "sqlite"}, {"host", (files / "d").string()}}),
              (Json{{"ok", false}, {"error", "unable to open database file"}}));
}

TEST_F(TestConnection, NetworkEngines) {
    KV_REQUIRE_SERVERS();
    std::string certs = test::certs_dir();
    std::uint16_t closed = test::closed_port();
    struct Case {
        const char *name;
        Json config;
        bool ok;
        std::string error_part; // for failures
    };
    const Case kCases[] = {
        {"pg plain", pg(), true, ""},
        {"pg verify-full",
         with(pg(), {{"host", "localhost"}, {"ssl_mode", "verify-full"}, {"ssl_ca_path", certs + "/ca.crt"}}), true,
         ""},
        {"pg REQUIRE read without letter case", with(pg(), {{"ssl_mode", "REQUIRE"}}), true, ""},
        {"pg unknown ssl_mode", with(pg(), {{"ssl_mode", "prefer"}}), false, "unknown ssl_mode 'prefer'"},
        {"maria unknown ssl_mode", with(maria(), {{"ssl_mode", "Verify_Full"}}), false,
         "unknown ssl_mode 'Verify_Full'"},
        {"pg wrong password", with(pg(), {{"password", "nope"}}), false, "password authentication failed"},
        {"pg tls config", with(pg(), {{"ssl_mode", "verify-ca"}}), false,
         "ssl_ca_path is required for verify-ca / verify-full"},
        {"pg closed port", with(pg(), {{"port", closed}}), false, "Connection refused"},
        {"maria plain", maria(), true, ""},
        {"maria as MySQL", with(maria(), {{"db_type", "MySQL"}}), true, ""},
        {"maria verify-ca", with(maria(), {{"ssl_mode", "verify-ca"}, {"ssl_ca_path", certs + "/ca.crt"}}), true, ""},
        {"maria wrong password", with(maria(), {{"password", "nope"}}), false, "Access denied"},
        {"redis", redis(), true, ""},
        {"redis wrong password", with(redis(), {{"password", "nope"}}), false, "WRONGPASS"},
        {"redis without password", with(redis(), {{"password", nullptr}}), false, "NOAUTH"},
        {"redis closed port", with(redis(), {{"port", closed}}), false, "Connection refused"},
        {"no ssh server on port 22", with(pg(), {{"ssh_host", "127.0.0.1"}}), false, "connect ssh host: "},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        Json r = run(c.config);
        if (std::getenv("KV_SHOW")) std::printf("%s: %s\n", c.name, r.dump().c_str());
        EXPECT_EQ(r["ok"], c.ok) << r.dump();
        if (c.ok) {
            EXPECT_TRUE(r["latency_ms"].is_number_unsigned()) << r.dump();
            EXPECT_FALSE(r.contains("error"));
            // The row's name picks the branch: rfind(..., 0) == 0 means "starts with". A
            // successful Redis row must therefore have a name beginning with "redis", and no other
            // engine's row may.
            if (std::string(c.name).rfind("redis", 0) == 0)
                EXPECT_FALSE(r.contains("server_version"));
            else
                EXPECT_TRUE(r["server_version"].is_string()) << r.dump();
        } else {
            EXPECT_EQ(keys(r), (std::vector<std::string>{"ok", "error"}));
            // An empty error_part is found in every text, so a failure row needs a real one to
            // check anything.
            EXPECT_NE(r["error"].get<std::string>().find(c.error_part), std::string::npos) << r.dump();
            EXPECT_LE(r["error"].get<std::string>().size(), 300u);
        }
        EXPECT_TRUE(t.app->state().ssh_tunnels.lock()->tunnels.empty());
        EXPECT_EQ(t.app->state().open_connections.lock()->size(), 0u);
    }
}
