// db_connect, refresh_connection, db_disconnect and the cancel handle against the real PostgreSQL.
#include "session/connect.hpp"
#include "session/db_error.hpp"
#include "session/pg_connect.hpp"
#include "support/servers.hpp"
#include "support/test_app.hpp"
#include "support/test_peers.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace korvanta;
using namespace korvanta::session;

namespace {

// Sends the session commands as JSON text to an application built fresh for each test, then looks
// into its state to see what they left behind. config() makes the connection settings,
// connect_payload() puts them under an id, and scalar() queries the client stored under that id
// directly, past the command layer. An id therefore has to be opened with db_connect before
// scalar() can use it. The tests share no application state with each other, but inside one test a
// reused id carries the outcome of one step into the next.
struct PgSession : ::testing::Test {
    void SetUp() override { KV_REQUIRE_SERVERS(); }

    test::TestApp t;
    test::PgServer s = test::pg_server();
    std::string certs = test::certs_dir();

    // A config with the test server's login and the extra fields given as JSON members.
    std::string config(const std::string &extra = "", const std::string &host = "") const {
        Json c = test::server_config(s, s.db);
        if (!host.empty()) c["host"] = host;
        return test::config_with(c, extra);
    }
    // cfg goes in as raw JSON, so it must already be serialized, and id is not escaped. Doubled
    // braces are literal ones for fmt: id r with cfg {} gives {"connectionId":"r","config":{}}.
    std::string connect_payload(const std::string &id, const std::string &cfg) const {
        return fmt::format(R"({{"connectionId":"{}","config":{}}})", id, cfg);
    }

    // Runs a query on the registered connection of `id` and returns the first cell.
    std::optional<std::string> scalar(const std::string &id, const std::string &sql) {
        // reg stays in scope until the result is read, because c points to an entry inside the
        // registry it gives access to.
        auto reg = t.app->state().open_connections.lock();
        auto *c = reg->peek(id);
        // Throws because gtest's fatal assertions work only in functions that return void.
        if (!c) throw std::runtime_error("not open: " + id);
        auto &pgc = std::get<PostgresConnection>(*c);
        auto r = pgc.client->exec_params(sql);
        return r.text(0, 0);
    }
    bool is_open(const std::string &id) { return t.app->state().open_connections.lock()->contains(id); }
};

} // namespace

TEST_F(PgSession, TlsModes) {
    struct Case {
        const char *name;
        std::string extra;
        std::string host;
        const char *ssl; // expected pg_stat_ssl.ssl
    };
    // The table pins the lenient side of the modes: disable ignores certificate paths, the mode
    // name may be capitalised, and require still connects with TLS when its CA file does not
    // exist.
    const Case kCases[] = {
        {"absent", "", "", "f"},
        {"disable with paths set is plain", R"({"ssl_mode":"disable","ssl_cert_path":"/nope","ssl_key_path":"/nope"})",
         "", "f"},
        {"capitalised Require", R"({"ssl_mode":"Require"})", "", "t"},
        {"require with the right CA", fmt::format(R"({{"ssl_mode":"require","ssl_ca_path":"{}/ca.crt"}})", certs), "",
         "t"},
        {"require", R"({"ssl_mode":"require","ssl_ca_path":"/does/not/exist"})", "", "t"},
        {"verify-full by name", fmt::format(R"({{"ssl_mode":"verify-full","ssl_ca_path":"{}/ca.crt"}})", certs),
         "localhost", "t"},
        {"verify-ca by address", fmt::format(R"({{"ssl_mode":"verify-ca","ssl_ca_path":"{}/ca.crt"}})", certs),
         "127.0.0.1", "t"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // A failed case must stop the test here: the id could still hold the connection of the
        // case before, and the query below would report on that one.
        ASSERT_EQ(t.ok("db_connect", connect_payload("pg1", config(c.extra, c.host))), Json(nullptr));
        // The cast to text spells a boolean as true or false, while the table uses t and f, hence
        // the translation.
        EXPECT_EQ(scalar("pg1", "SELECT ssl::text FROM pg_stat_ssl WHERE pid = pg_backend_pid()"),
                  std::string(c.ssl == std::string("t") ? "true" : "false"));
        auto h = t.app->state().cancel_registry.take_cancel_handle("pg1");
        ASSERT_TRUE(h && std::holds_alternative<PostgresCancel>(*h));
        auto &pc = std::get<PostgresCancel>(*h);
        // PostgreSQL takes a cancel request over a separate connection, so the handle needs TLS
        // settings of its own. Comparing two booleans catches both a missing config and one left
        // in place under Disable.
        EXPECT_EQ(pc.tls_config != nullptr, pc.tls_mode != TlsMode::Disable);
    }
    EXPECT_EQ(t.app->state().open_connections.lock()->size(), 1u) << "reconnecting one id keeps one entry";
}

TEST_F(PgSession, ClientCertificateLogin) {
    // The null password leaves the client certificate as the only proof of identity, and localhost
    // is the name that verify-full compares with the server's certificate.
    auto cfg = config(fmt::format(R"({{"ssl_mode":"verify-full","ssl_ca_path":"{0}/ca.crt",
        "ssl_cert_path":"{0}/client.crt","ssl_key_path":"{0}/client.key","username":"{1}","password":null}})",
                                  certs, s.cert_user),
                      "localhost");
    ASSERT_EQ(t.ok("db_connect", connect_payload("cert", cfg)), Json(nullptr));
    EXPECT_EQ(scalar("cert", "SELECT current_user"), s.cert_user);
}

TEST_F(PgSession, Failures) {
    // A port with no listener, so that the connect is refused at once.
    std::uint16_t closed = test::closed_port();
    struct Case {
        const char *name;
        std::string cfg;
        std::string prefix;   // the error starts with this
        std::string contains; // and contains this
    };
    // Errors met while connecting start with "Connection failed: ", while settings refused
    // beforehand carry their own text. 70000 must not be cut to 16 bits, where it would become
    // port 4464. A comma list and a socket folder are host forms that PostgreSQL connection
    // strings accept, yet here both must be refused. The last case relies on nothing listening on
    // port 22 of this machine.
    const Case kCases[] = {
        {"wrong password", config(R"({"password":"wrong-pw-123"})"), "Connection failed: Error { kind: Connect",
         "password authentication failed"},
        {"unreachable port", config(fmt::format(R"({{"port":{}}})", closed)),
         "Connection failed: ", "Connection refused"},
        {"wrong CA",
         config(fmt::format(R"({{"ssl_mode":"verify-full","ssl_ca_path":"{}/other-ca.crt"}})", certs), "localhost"),
         "Connection failed: ", "certificate verify failed"},
        {"require with a wrong CA verifies the chain",
         config(fmt::format(R"({{"ssl_mode":"require","ssl_ca_path":"{}/other-ca.crt"}})", certs)),
         "Connection failed: ", "certificate verify failed"},
        {"unknown ssl_mode", config(R"({"ssl_mode":"prefer"})"),
         "unknown ssl_mode 'prefer': expected disable, require, verify-ca or verify-full", ""},
        {"verify without CA", config(R"({"ssl_mode":"verify-ca"})"),
         "ssl_ca_path is required for verify-ca / verify-full", ""},
        {"cert without key", config(R"({"ssl_mode":"require","ssl_cert_path":"/missing.crt"})"),
         "both ssl_cert_path and ssl_key_path must be set for client auth", ""},
        {"port out of range", config(R"({"port":70000})"),
         "port must be an integer between 1 and 65535 for this db_type", ""},
        {"negative port", config(R"({"port":-1})"), "port must be an integer between 1 and 65535 for this db_type", ""},
        {"wrong engine name", config(R"({"db_type":"postgres"})"),
         "Database type 'postgres' not yet supported for DB viewer", ""},
        {"redis is not for the viewer", config(R"({"db_type":"redis"})"),
         "Database type 'redis' not yet supported for DB viewer", ""},
        {"host with a comma", config("", "127.0.0.1,localhost"), "Connection failed: ", "invalid host"},
        {"socket folder as host", config("", "/var/run/postgresql"), "Connection failed: ", "invalid host"},
        {"ssh port out of range", config(R"({"ssh_host":"127.0.0.1","ssh_port":70000})"),
         "port must be an integer between 1 and 65535 for this db_type", ""},
        {"no ssh server on port 22", config(R"({"ssh_host":"127.0.0.1","ssh_user":"x"})"),
         "connect ssh host: ", "Connection refused"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        std::string e = t.err("db_connect", connect_payload("bad", c.cfg));
        // Setting KV_SHOW to any value prints the full messages, which helps when a text in the
        // table has to change.
        if (std::getenv("KV_SHOW")) std::printf("%s: %s\n", c.name, e.c_str());
        // substr stops at the end of a shorter message, so a truncated error fails the comparison
        // instead of throwing.
        EXPECT_EQ(e.substr(0, c.prefix.size()), c.prefix) << e;
        if (!c.contains.empty()) {
            EXPECT_NE(e.find(c.contains), std::string::npos) << e;
        }
        EXPECT_EQ(e.find(s.password), std::string::npos) << "secret in the text: " << e;
        EXPECT_LE(e.size(), std::string("Connection failed: ").size() + 400);
        // A failed connect leaves no entry, no cancel handle and no tunnel. Every case uses the
        // same id, so this also keeps the cases independent of each other.
        EXPECT_FALSE(is_open("bad"));
        EXPECT_FALSE(t.app->state().cancel_registry.contains("bad"));
        EXPECT_TRUE(t.app->state().ssh_tunnels.lock()->tunnels.empty());
    }
}

TEST_F(PgSession, FailedConnectKeepsTheOpenOne) {
    ASSERT_EQ(t.ok("db_connect", connect_payload("keep", config())), Json(nullptr));
    // Same id, wrong password: the new connection has to succeed before the old one may be
    // replaced.
    t.err("db_connect", connect_payload("keep", config(R"({"password":"nope"})")));
    EXPECT_EQ(scalar("keep", "SELECT 7"), "7");
    EXPECT_TRUE(t.app->state().cancel_registry.contains("keep"));
}

TEST_F(PgSession, VerifyChecksTheConfiguredNameWhileDialingLoopback) {
    // As through an SSH tunnel: TCP to 127.0.0.1, certificate checked against the configured host.
    auto tls = build_tls_config(TlsMode::Verify, certs + "/ca.crt", std::nullopt, std::nullopt);
    DbConfig c;
    c.db_type = "postgresql";
    c.username = s.user;
    c.password = s.password;
    c.database = s.db;
    c.host = "localhost";
    // Shows first that the certificate and the login are accepted under localhost. Only the host
    // changes afterwards, so the second failure can come only from the name check.
    EXPECT_NO_THROW(connect_postgres_tls(pg_settings_from_config(c, s.port), *tls));
    c.host = "db.other-name.test";
    try {
        connect_postgres_tls(pg_settings_from_config(c, s.port), *tls);
        ADD_FAILURE() << "a name that is not in the certificate was accepted";
    } catch (const pg::Error &e) {
        EXPECT_NE(e.cause().find("does not match host name"), std::string::npos) << e.cause();
    }
}

TEST_F(PgSession, RefreshAndDisconnect) {
    EXPECT_EQ(t.err("refresh_connection", R"({"connectionId":"r"})"), "Connection not found");
    ASSERT_EQ(t.ok("db_connect", connect_payload("r", config())), Json(nullptr));
    EXPECT_EQ(t.ok("refresh_connection", R"({"connectionId":"r"})"), Json(nullptr));

    // The server ends the session: refresh fails with the client's text and the entry stays.
    std::string pid = *scalar("r", "SELECT pg_backend_pid()::text");
    // The kill comes from a second session, so the client of r has not yet met the loss when
    // refresh runs.
    ASSERT_EQ(t.ok("db_connect", connect_payload("killer", config())), Json(nullptr));
    scalar("killer", "SELECT pg_terminate_backend(" + pid + ")::text");
    std::string e = t.err("refresh_connection", R"({"connectionId":"r"})");
    // Either text may come first, depending on how the client notices the loss. The next refresh
    // has to say "connection closed".
    EXPECT_TRUE(e == "error communicating with the server" || e == "connection closed") << e;
    EXPECT_TRUE(is_open("r"));
    EXPECT_EQ(t.err("refresh_connection", R"({"connectionId":"r"})"), "connection closed");

    EXPECT_EQ(t.ok("db_disconnect", R"({"connectionId":"r"})"), Json(nullptr));
    // Disconnecting an id that is already gone succeeds too, so callers may repeat it.
    EXPECT_EQ(t.ok("db_disconnect", R"({"connectionId":"r"})"), Json(nullptr));
    EXPECT_FALSE(is_open("r"));
    EXPECT_FALSE(t.app->state().cancel_registry.contains("r"));
    EXPECT_EQ(t.err("refresh_connection", R"({"connectionId":"r"})"), "Connection not found");
}

TEST_F(PgSession, CancelHandleStopsTheRunningStatement) {
    ASSERT_EQ(t.ok("db_connect", connect_payload("c", config(R"({"ssl_mode":"require"})"))), Json(nullptr));
    // The handle comes from cancel_registry, so the loop below needs nothing from
    // open_connections, which scalar() keeps in use for the whole statement.
    auto handle = t.app->state().cancel_registry.take_cancel_handle("c");
    ASSERT_TRUE(handle);
    // Written by the runner and read only after join(), so it needs no lock. done is polled while
    // the runner works and has to be atomic.
    std::optional<std::string> sqlstate;
    std::atomic<bool> done{false};
    std::thread runner([&] {
        try {
            scalar("c", "SELECT pg_sleep(60)");
        } catch (const pg::Error &e) {
            sqlstate = e.sqlstate();
        }
        done = true;
    });
    // Cancel until the statement has stopped: a cancel that arrives before it starts does nothing.
    while (!done) {
        // cancel() gives back an error text on failure and an empty optional otherwise. After a
        // failure the join below may last until the sleep ends by itself.
        if (auto err = std::get<PostgresCancel>(*handle).cancel_token->cancel()) {
            ADD_FAILURE() << *err;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    runner.join();
    // 57014 is PostgreSQL's code for a cancelled query. A sleep that ran to its end would leave
    // sqlstate empty and fail here.
    EXPECT_EQ(sqlstate, "57014");
}

TEST_F(PgSession, ArgumentErrors) {
    // A missing config and a config without db_type give different texts, though both name the
    // argument and the command.
    EXPECT_EQ(t.err("db_connect", R"({"connectionId":"x"})"),
              "invalid args `config` for command `db_connect`: command db_connect missing required key config");
    EXPECT_EQ(t.err("db_connect", R"({"connectionId":"x","config":{"host":"h"}})"),
              "invalid args `config` for command `db_connect`: missing field `db_type`");
}

TEST_F(PgSession, ADeadLinkEndsTheStatementWithinThirtySecondsAndTheIdCanBeReopened) {
    test::DeadLinkProxy link(s.host, s.port);
    ASSERT_EQ(
        t.ok("db_connect", connect_payload("far", config(fmt::format(R"({{"port":{}}})", link.port()), link.host()))),
        Json(nullptr));
    // Proves that the path through the proxy works before it is cut.
    ASSERT_EQ(scalar("far", "SELECT 1"), "1");
    // The 120 second sleep is far longer than the limit in the test's name, so the statement
    // cannot end by itself first. The j delimiter is needed because the query's closing bracket
    // and quote would end a plain raw string.
    std::string e =
        test::error_when_cut(t, link, "execute_query", R"j({"connectionId":"far","query":"SELECT pg_sleep(120)"})j");
    EXPECT_NE(e.find("connection lost"), std::string::npos) << e;
    // The same id opened again replaces the dead connection.
    ASSERT_EQ(t.ok("db_connect", connect_payload("far", config())), Json(nullptr));
    EXPECT_EQ(scalar("far", "SELECT 2"), "2");
}
