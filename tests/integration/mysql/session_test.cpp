// db_connect, refresh_connection, db_disconnect, the pool and the cancel handle against the real MariaDB.
#include "session/connect.hpp"
#include "support/maria_fixtures.hpp"
#include "support/test_peers.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <limits>
#include <thread>
#include <unistd.h>

using namespace korvanta;
using namespace korvanta::session;

namespace {

// Fixture for tests that work at two levels: commands sent by name with a JSON payload through the
// app object, and bare connections or pools built from options(). Each test gets a new app, so
// connection ids from one test don't exist in the next.
struct MariaSession : ::testing::Test {
    // Runs after the members below are built, so the server settings and the certificate path are
    // already read when the check for the servers happens.
    void SetUp() override { KV_REQUIRE_SERVERS(); }

    test::TestApp t;
    test::MariaServer s = test::maria_server();
    std::string certs = test::certs_dir();

    // The extra text is a JSON object whose keys go over the usual server settings. The cases
    // below use it to swap one setting, such as the password or the port, and keep the rest
    // working.
    std::string config(const std::string &extra = "") const {
        return test::config_with(test::server_config(s, s.db), extra);
    }
    // The config goes in as raw JSON, not as a quoted string, and the id is not escaped, so it
    // must hold no quotes. With id my and config {} the result is
    // {"connectionId":"my","config":{}}; the doubled braces are how fmt writes a single one.
    std::string connect_payload(const std::string &id, const std::string &cfg) const {
        return fmt::format(R"({{"connectionId":"{}","config":{}}})", id, cfg);
    }
    // Reaches the pool behind an open id while holding the registry's lock until the return. The
    // shared pointer keeps the pool alive after that, even if the id is closed. An id that is not
    // open throws, which fails the test with its name in the message.
    std::shared_ptr<mysql::Pool> pool(const std::string &id) {
        auto reg = t.app->state().open_connections.lock();
        auto *c = reg->peek(id);
        if (!c) throw std::runtime_error("not open: " + id);
        return std::get<MySqlConnection>(*c).pool;
    }
    // Options for connecting without the app. TLS is off unless a test asks for it, so tests about
    // statements and pools don't depend on the certificates.
    mysql::ConnectOptions options(mysql::TlsMode tls = mysql::TlsMode::Disabled) const {
        mysql::ConnectOptions o = test::maria_options(s, s.db);
        o.tls = tls;
        return o;
    }
};

} // namespace

TEST_F(MariaSession, TlsModes) {
    struct Case {
        const char *name;
        std::string extra;
        // Whether the session must report a TLS version; an absent or disabled mode must report
        // none.
        bool encrypted;
    };
    // The mode names come in several letter cases because db_connect must read them all alike. The
    // last case uses an account that the server admits only over TLS, so its login is proof from
    // the server's side; the Failures test tries the same account without TLS.
    const Case kCases[] = {
        {"absent", "", false},
        {"disable", R"({"ssl_mode":"disable"})", false},
        {"REQUIRE read without letter case", R"({"ssl_mode":"REQUIRE"})", true},
        {"require", R"({"ssl_mode":"require"})", true},
        {"Verify-Full read without letter case",
         fmt::format(R"({{"ssl_mode":"Verify-Full","ssl_ca_path":"{}/ca.crt"}})", certs), true},
        {"verify-ca", fmt::format(R"({{"ssl_mode":"verify-ca","ssl_ca_path":"{}/ca.crt"}})", certs), true},
        {"verify-full", fmt::format(R"({{"ssl_mode":"verify-full","ssl_ca_path":"{}/ca.crt"}})", certs), true},
        {"tls-only user with require",
         fmt::format(R"({{"ssl_mode":"require","username":"{}","password":"{}","database":"information_schema"}})",
                     s.tls_user, s.tls_password),
         true},
    };
    // Each case connects again under the same id while the earlier connection is still open. The
    // lease below must therefore come from the newest pool, or the encrypted cases would still see
    // the plain session of the first one.
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(t.ok("db_connect", connect_payload("my", config(c.extra))), Json(nullptr));
        auto lease = pool("my")->acquire();
        EXPECT_EQ(lease->tls_version().has_value(), c.encrypted);
        auto h = t.app->state().cancel_registry.take_cancel_handle("my");
        ASSERT_TRUE(h && std::holds_alternative<MySqlCancel>(*h));
        // A new connection has a cancel handle but no statement to stop, so the thread id is empty
        // until one is registered, as RefreshDisconnectAndKill does.
        EXPECT_FALSE(std::get<MySqlCancel>(*h).thread_id);
    }
}

TEST_F(MariaSession, Failures) {
    // A port where nothing listens, so the connect attempt is refused at once instead of waiting
    // for a time limit.
    std::uint16_t closed = test::closed_port();
    struct Case {
        const char *name;
        std::string cfg;
        // The prefix must open the message; the second text may stand anywhere in it and is
        // skipped when empty, for cases where the prefix says enough.
        std::string prefix, contains;
    };
    // The first four cases expect the words Connection failed in front, the last four expect a
    // message about the setting itself. The db_type is matched with its letter case, unlike
    // ssl_mode: MySQL in capitals is refused although REQUIRE is accepted in TlsModes.
    const Case kCases[] = {
        {"wrong password", config(R"({"password":"wrong-pw-123"})"),
         "Connection failed: ERROR 1045 (28000): ", "Access denied"},
        {"unreachable port", config(fmt::format(R"({{"port":{}}})", closed)), "Connection failed: ERROR 2002", ""},
        {"wrong CA", config(fmt::format(R"({{"ssl_mode":"verify-ca","ssl_ca_path":"{}/other-ca.crt"}})", certs)),
         "Connection failed: ", "certificate"},
        {"tls-only user without TLS",
         config(fmt::format(R"({{"username":"{}","password":"{}"}})", s.tls_user, s.tls_password)),
         "Connection failed: ERROR 1045", ""},
        {"blank host", config(R"({"host":"   "})"), "host is required", ""},
        {"unknown ssl_mode", config(R"({"ssl_mode":"prefer"})"),
         "unknown ssl_mode 'prefer': expected disable, require, verify-ca or verify-full", ""},
        {"port out of range", config(R"({"port":0})"), "port must be an integer between 1 and 65535 for this db_type",
         ""},
        {"MySQL in capitals", config(R"({"db_type":"MySQL"})"), "Database type 'MySQL' not yet supported for DB viewer",
         ""},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        std::string e = t.err("db_connect", connect_payload("bad", c.cfg));
        if (std::getenv("KV_SHOW")) std::printf("%s: %s\n", c.name, e.c_str());
        // substr stops at the end of a shorter message instead of throwing, so a short error shows
        // up as a plain mismatch.
        EXPECT_EQ(e.substr(0, c.prefix.size()), c.prefix) << e;
        if (!c.contains.empty()) {
            EXPECT_NE(e.find(c.contains), std::string::npos) << e;
        }
        // A failed connect must leave nothing behind in either registry; a leftover entry would
        // make later commands treat the id as open.
        EXPECT_FALSE(t.app->state().open_connections.lock()->contains("bad"));
        EXPECT_FALSE(t.app->state().cancel_registry.contains("bad"));
    }
}

TEST_F(MariaSession, VerifyFullChecksTheConfiguredName) {
    // As through a tunnel: dial 127.0.0.1, check the certificate against another name.
    auto o = options(mysql::TlsMode::VerifyFull);
    o.ca_path = certs + "/ca.crt";
    o.tls_host_name = "localhost";
    // The address dialled stays the same throughout; only the name compared with the certificate
    // changes. This first call shows that localhost is in the certificate, so the failure below
    // can only come from the other name.
    EXPECT_NO_THROW(mysql::Conn::connect(o));
    o.tls_host_name = "db.other-name.test";
    try {
        mysql::Conn::connect(o);
        ADD_FAILURE() << "a name that is not in the certificate was accepted";
    } catch (const mysql::Error &e) {
        EXPECT_NE(std::string(e.what()).find("does not match the host name db.other-name.test"), std::string::npos)
            << e.what();
    }
    // verify-ca does not look at the name.
    o.tls = mysql::TlsMode::VerifyCa;
    // The wrong name is still set in the options here, so success shows that this mode checks the
    // authority alone.
    EXPECT_NO_THROW(mysql::Conn::connect(o));
}

TEST_F(MariaSession, ThroughATunnelTheCertificateIsCheckedBeforeAnyLogin) {
    // The server counts the logins of each user; this one exists for this test only.
    auto admin = mysql::Conn::connect(options());
    // The process id keeps runs that share one server from counting each other's logins.
    const std::string user = fmt::format("kv_probe_{}", ::getpid());
    // The server fills the USER_STATISTICS table only while this setting is on.
    admin->query("SET GLOBAL userstat = 1");
    // OR REPLACE clears away a user of the same name left by an earlier run that got the same
    // process id.
    admin->query(fmt::format("CREATE OR REPLACE USER '{}'@'%' IDENTIFIED BY 'probe-pw'", user));
    // Reads the count as text. A user who has never completed a session has no row in the table,
    // and that counts as "0".
    auto logins = [&] {
        auto r = admin->query(
            fmt::format("SELECT TOTAL_CONNECTIONS FROM information_schema.USER_STATISTICS WHERE USER = '{}'", user));
        return r.rows.empty() ? std::string("0") : r.rows[0][0].value_or("0");
    };
    auto o = options(mysql::TlsMode::VerifyFull);
    o.user = user;
    o.password = "probe-pw";
    o.database = "";
    struct Case {
        const char *name;
        std::string tls_host_name;
        std::string ca;
        const char *error;
    };
    // The user and password are right in both cases, so a login that went ahead despite the bad
    // certificate would succeed and show in the count.
    const Case kCases[] = {
        {"a name not in the certificate", "db.other-name.test", certs + "/ca.crt",
         "TLS certificate verification failed: the certificate does not match the host name db.other-name.test"},
        {"another authority", "localhost", certs + "/other-ca.crt", "TLS certificate verification failed: "},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        o.tls_host_name = c.tls_host_name;
        o.ca_path = c.ca;
        try {
            mysql::Conn::connect(o);
            ADD_FAILURE() << "connected";
        } catch (const mysql::Error &e) {
            // rfind with position 0 tests only the start of the message. The second case leaves
            // the reason after the colon open, since that wording comes from the TLS library.
            EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
        }
        EXPECT_EQ(logins(), "0");
    }
    o.tls_host_name = "localhost";
    o.ca_path = certs + "/ca.crt";
    // The returned handle is dropped at the end of this statement, which ends the session and so
    // lets the server count it.
    EXPECT_NO_THROW(mysql::Conn::connect(o));
    // The server adds a session to the statistics as that session ends, which can be just after the
    // client has gone; a failed handshake above never gets that far.
    std::string n = logins();
    // Asks every 50 milliseconds for at most ten seconds and stops at the first count other than
    // "0". The steady clock keeps a change of the system time from stretching or cutting the wait.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         n == "0" && std::chrono::steady_clock::now() < until; n = logins())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Exactly one: the good login was counted, and neither of the refused attempts turned up late
    // beside it.
    EXPECT_EQ(n, "1");
    admin->query(fmt::format("DROP USER '{}'@'%'", user));
}

TEST_F(MariaSession, StatementsTextAndPrepared) {
    auto c = mysql::Conn::connect(options());
    // A temporary table belongs to its session, so every statement on it below has to run on this
    // same handle.
    c->query("CREATE TEMPORARY TABLE t (id INT PRIMARY KEY, name VARCHAR(20), v DOUBLE)");
    // Six values fill the six placeholders from left to right, which makes two rows: (1, 'a', 1.5)
    // and (2, NULL, NULL).
    auto ins = c->execute("INSERT INTO t VALUES (?, ?, ?), (?, ?, ?)",
                          {std::int64_t{1}, std::string("a"), 1.5, std::int64_t{2}, nullptr, nullptr});
    EXPECT_EQ(ins.affected_rows, 2u);
    // Found rows: an update that writes an unchanged value counts its row.
    EXPECT_EQ(c->execute("UPDATE t SET name = ? WHERE id = ?", {std::string("a"), std::int64_t{1}}).affected_rows, 1u);
    auto text = c->query("SELECT id, name, v FROM t ORDER BY id");
    auto prep = c->execute("SELECT id, name, v FROM t WHERE id >= ? ORDER BY id", {std::int64_t{0}});
    ASSERT_EQ(text.rows.size(), 2u);
    // The prepared protocol sends numbers in binary form, the text protocol as digits. Both must
    // end up as the same cell text, so callers need not know which way a statement ran.
    EXPECT_EQ(text.rows, prep.rows);
    // NULL arrives as an empty optional, which keeps it apart from an empty string.
    EXPECT_EQ(text.rows[1][1], std::nullopt);
    EXPECT_EQ(text.fields[1].name, "name");
    // Long enough that a result cut to a small fixed buffer would no longer equal the value sent.
    std::string big(100000, 'x');
    EXPECT_EQ(c->execute("SELECT ?", {big}).rows[0][0], big);
    try {
        c->query("SELECT * FROM no_such_table");
        ADD_FAILURE();
    } catch (const mysql::Error &e) {
        EXPECT_EQ(e.code(), 1146u);
    }
    EXPECT_EQ(c->query("SELECT 1").rows[0][0], "1") << "the handle is usable after an error";
}

// A value written into a statement's text reads back as the same value bound to a placeholder,
// whatever the session's sql_mode does to quotes and backslashes.
TEST_F(MariaSession, LiteralsReadAsTheirBoundValues) {
    auto c = mysql::Conn::connect(options());
    // Covers quotes, backslashes, control characters, multi-byte UTF-8, both ends of the integer
    // ranges and extreme doubles. The value with a NUL byte gives its length, 3 + 1 + 4 = 8,
    // because a plain C string would end at the NUL and keep only the first three characters.
    const std::vector<mysql::Param> kValues = {
        nullptr,
        std::string(""),
        std::string("it's"),
        std::string("back\\slash \\' and \\\\"),
        std::string("nul\0byte", 8),
        std::string("\"double\" `tick`"),
        std::string("line\nbreak\r\ttab\x1a"),
        std::string("z\xc3\xbcrich \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x9a\x80"),
        std::string("'); DROP TABLE t; -- "),
        std::string("%_ $1 ?"),
        std::int64_t{0},
        std::int64_t{-5},
        std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::int64_t>::max(),
        std::numeric_limits<std::uint64_t>::max(),
        1.5,
        0.1,
        -2.5e-300,
        1e300,
        5e-324,
    };
    // Under NO_BACKSLASH_ESCAPES a backslash is an ordinary character, so escaping with it would
    // change the value or end the literal early. Under ANSI_QUOTES double quotes enclose names, so
    // they cannot enclose a string.
    for (const char *mode : {"", "NO_BACKSLASH_ESCAPES", "ANSI_QUOTES,NO_BACKSLASH_ESCAPES"}) {
        c->query(fmt::format("SET SESSION sql_mode = '{}'", mode));
        for (std::size_t i = 0; i < kValues.size(); ++i) {
            SCOPED_TRACE(fmt::format("mode '{}', value {}", mode, i));
            std::string sql = "SELECT ";
            // The call belongs to the connection because the right way to write a literal depends
            // on that session's mode, which the loop has just changed.
            c->append_literal(sql, kValues[i]);
            sql += ", ?";
            // The literal and the bound value come back in one row of one statement, so both take
            // the same way through the result code and a difference can only come from how the
            // literal was written.
            const auto row = c->execute(sql, {kValues[i]}).rows.at(0);
            EXPECT_EQ(row[0], row[1]) << sql;
        }
    }
}

TEST_F(MariaSession, LoadDataLocalIsOff) {
    auto c = mysql::Conn::connect(options());
    c->query("CREATE TEMPORARY TABLE f (line TEXT)");
    test::TempDir dir;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // on disk before the server is asked to load it.
    std::ofstream(dir / "data.txt") << "secret line\n";
    try {
        c->query(fmt::format("LOAD DATA LOCAL INFILE '{}' INTO TABLE f", (dir / "data.txt").string()));
        ADD_FAILURE() << "the client sent a local file";
    } catch (const mysql::Error &e) {
        if (std::getenv("KV_SHOW")) std::printf("load data local: %s\n", e.what());
        // Several codes are accepted because it does not matter which check refuses the statement,
        // only that it fails and the file's line is not loaded.
        EXPECT_TRUE(e.code() == 4166 || e.code() == 1148 || e.code() == 2068) << e.what();
    }
}

TEST_F(MariaSession, PoolBoundsReuseAndDeadHandles) {
    mysql::Pool::Settings st;
    // Short, because the sixth acquire below has to wait this time out in full.
    st.acquire_timeout = std::chrono::milliseconds(300);
    auto p = mysql::Pool::connect(options(), st);
    EXPECT_EQ(p->size(), 1u);
    {
        // The leases live only in this block; leaving it hands all of them back, which the idle
        // count after the block relies on.
        std::vector<mysql::Lease> leases;
        for (int i = 0; i < 5; ++i)
            leases.push_back(p->acquire());
        // No maximum is set above, so five is the pool's default bound. Each acquire found no idle
        // handle after the first and opened another.
        EXPECT_EQ(p->size(), 5u);
        try {
            p->acquire();
            ADD_FAILURE() << "a sixth handle was handed out";
        } catch (const mysql::Error &e) {
            EXPECT_STREQ(e.what(), "pool timed out while waiting for an open connection");
        }
    }
    EXPECT_EQ(p->idle_count(), 5u);

    // A handle killed by the server while idle is replaced when it is handed out.
    std::int64_t id;
    {
        auto l = p->acquire();
        id = l->connection_id();
    }
    // A connection outside the pool, so killing sessions takes up none of the pool's handles.
    auto killer = mysql::Conn::connect(options());
    // At the end of each turn the lease goes back with its session already killed, and the pool
    // doesn't learn of it until it checks the handle again.
    for (int i = 0; i < 5; ++i) {
        auto l = p->acquire();
        // Every idle handle is checked; kill them all so the next acquire must reconnect.
        killer->query(fmt::format("KILL {}", l->connection_id()));
    }
    auto fresh = p->acquire();
    EXPECT_EQ(fresh->query("SELECT 1").rows[0][0], "1");
    // The server numbers its sessions, so another id shows that this is not the first handle
    // brought back to life.
    EXPECT_NE(fresh->connection_id(), id);
}

TEST_F(MariaSession, RefreshDisconnectAndKill) {
    ASSERT_EQ(t.ok("db_connect", connect_payload("m", config())), Json(nullptr));
    EXPECT_EQ(t.ok("refresh_connection", R"({"connectionId":"m"})"), Json(nullptr));

    // The cancel handle's options reach the server: KILL QUERY stops a running statement.
    auto p = pool("m");
    auto lease = p->acquire();
    std::int64_t tid = lease->connection_id();
    // Registered by hand because the statement below runs straight on the lease and not through a
    // command. It must come before the handle is taken, so that the handle carries the id.
    t.app->state().cancel_registry.set_active_mysql_thread("m", tid);
    auto h = t.app->state().cancel_registry.take_cancel_handle("m");
    ASSERT_EQ(std::get<MySqlCancel>(*h).thread_id, tid);
    // Written by the runner thread and read only after join(), so it needs no atomic.
    unsigned code = 0;
    std::thread runner([&] {
        try {
            lease->query("SELECT SLEEP(60)");
        } catch (const mysql::Error &e) {
            code = e.code();
        }
    });
    // Waits until the server lists the statement as running. A KILL QUERY that arrives before the
    // SLEEP starts has nothing to stop, and join() would then wait out the full 60 seconds.
    while (true) {
        // Connects with the options from the cancel handle and not the fixture's, so the loop also
        // shows that they are enough to log in.
        auto k = mysql::Conn::connect(std::get<MySqlCancel>(*h).connect_options);
        auto st = k->query(fmt::format("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = {} AND "
                                       "INFO LIKE 'SELECT SLEEP%'",
                                       tid));
        if (st.rows[0][0] == "1") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    mysql::kill_query(std::get<MySqlCancel>(*h).connect_options, tid);
    runner.join();
    EXPECT_EQ(code, mysql::kErQueryInterrupted);

    EXPECT_EQ(t.ok("db_disconnect", R"({"connectionId":"m"})"), Json(nullptr));
    // Closing the id must drop its cancel entry too, and later commands on the id must fail as for
    // one that was never opened.
    EXPECT_FALSE(t.app->state().cancel_registry.contains("m"));
    EXPECT_EQ(t.err("refresh_connection", R"({"connectionId":"m"})"), "Connection not found");
}

TEST_F(MariaSession, PoolServesWaitersInArrivalOrder) {
    mysql::Pool::Settings st;
    // With a single handle, which is held below, both threads have to queue.
    st.max_size = 1;
    auto p = mysql::Pool::connect(options(), st);
    std::vector<std::string> order;
    std::mutex m;
    // The optional lets the test hand the lease back at a chosen moment with reset(), without
    // ending the scope.
    auto held = std::make_optional(p->acquire());
    auto waiter = [&](std::string name) {
        // The name is copied into the thread because the parameter is gone once this call returns.
        // The pool, the list and the mutex are locals of the test and outlive both joins.
        return std::thread([&, name] {
            // The lease is declared before the lock, so it is released last. The name is in the
            // list before the handle can pass to the next waiter, which makes the list show the
            // order in which the handle was given out.
            auto l = p->acquire();
            std::lock_guard lk(m);
            order.push_back(name);
        });
    };
    std::thread a = waiter("a");
    // The second thread starts only once the first is queued; otherwise the scheduler would decide
    // who arrives first.
    while (p->waiting() < 1)
        std::this_thread::yield();
    std::thread b = waiter("b");
    while (p->waiting() < 2)
        std::this_thread::yield();
    held.reset();
    a.join();
    b.join();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(p->size(), 1u);
}

TEST_F(MariaSession, PoolReplacesIdleHandlesPastTheirTime) {
    mysql::Pool::Settings st;
    // With zero time allowed, a handle is too old as soon as it has been idle at all, so the test
    // needs no sleep.
    st.idle_timeout = std::chrono::milliseconds(0);
    auto p = mysql::Pool::connect(options(), st);
    std::int64_t first, second;
    {
        auto l = p->acquire();
        first = l->connection_id();
    }
    {
        auto l = p->acquire();
        second = l->connection_id();
    }
    // Two different sessions but a size of one: the old handle was closed and replaced, not kept
    // beside the new one.
    EXPECT_NE(first, second);
    EXPECT_EQ(p->size(), 1u);
}

TEST_F(MariaSession, TlsModesRefuseAServerWithoutTls) {
    test::MariaServer plain = test::maria_plain_server();
    // Starts from the settings of the TLS server and overwrites the port and the login. The mode
    // in the extra text stays, so only the server differs from the cases that succeed in TlsModes.
    auto cfg = [&](const std::string &extra) {
        Json c = Json::parse(config(extra));
        c["port"] = plain.port;
        c["username"] = plain.user;
        c["password"] = plain.password;
        return c.dump();
    };
    // Without TLS asked for, the plain server is usable.
    ASSERT_EQ(t.ok("db_connect", connect_payload("plain", cfg(R"({"ssl_mode":"disable"})"))), Json(nullptr));
    for (const std::string &mode :
         std::vector<std::string>{R"({"ssl_mode":"require"})", R"({"ssl_mode":"REQUIRE"})",
                                  fmt::format(R"({{"ssl_mode":"verify-ca","ssl_ca_path":"{}/ca.crt"}})", certs),
                                  fmt::format(R"({{"ssl_mode":"verify-full","ssl_ca_path":"{}/ca.crt"}})", certs)}) {
        SCOPED_TRACE(mode);
        std::string e = t.err("db_connect", connect_payload("tls", cfg(mode)));
        EXPECT_EQ(e.rfind("Connection failed: ", 0), 0u) << e;
        EXPECT_NE(e.find("SSL is required, but the server does not support it"), std::string::npos) << e;
        EXPECT_FALSE(t.app->state().open_connections.lock()->contains("tls"));
        // The command itself succeeds and carries the failed attempt inside its result, unlike
        // db_connect, which returns an error.
        Json r = t.ok("test_connection", fmt::format(R"({{"config":{}}})", cfg(mode)));
        EXPECT_EQ(r["ok"], false) << r.dump();
        // A missing error key reads as empty text here, so it fails the expectation instead of
        // throwing.
        EXPECT_NE(r.value("error", "").find("SSL is required"), std::string::npos) << r.dump();
    }
}

TEST_F(MariaSession, AServerAskingForTheClearTextLoginNeverGetsThePasswordUnderTls) {
    test::ClearTextLoginServer fake;
    // An unusual text, so finding it among the received bytes can only mean that the password was
    // sent.
    const std::string pw = "clear-text-bait-7f3a";
    auto cfg = [&](const std::string &extra) {
        Json c = Json::parse(config(extra));
        c["host"] = "127.0.0.1";
        c["port"] = fake.port();
        c["password"] = pw;
        return c.dump();
    };
    for (const std::string &mode :
         std::vector<std::string>{R"({"ssl_mode":"require"})", R"({"ssl_mode":"Require"})",
                                  fmt::format(R"({{"ssl_mode":"verify-ca","ssl_ca_path":"{}/ca.crt"}})", certs),
                                  fmt::format(R"({{"ssl_mode":"verify-full","ssl_ca_path":"{}/ca.crt"}})", certs)}) {
        SCOPED_TRACE(mode);
        std::string e = t.err("db_connect", connect_payload("fake", cfg(mode)));
        EXPECT_NE(e.find("SSL is required"), std::string::npos) << e;
        // Both commands make their own attempt to connect, so each is tried before the received
        // bytes are searched for the password.
        Json r = t.ok("test_connection", fmt::format(R"({{"config":{}}})", cfg(mode)));
        EXPECT_EQ(r["ok"], false) << r.dump();
        EXPECT_EQ(fake.received().find(pw), std::string::npos) << "the password reached the server";
    }
    // The peer does collect a password that is sent: without TLS asked for, the library answers it.
    t.err("db_connect", connect_payload("fake", cfg(R"({"ssl_mode":"disable"})")));
    EXPECT_NE(fake.received().find(pw), std::string::npos);
}

TEST_F(MariaSession, ADeadLinkEndsTheStatementWithinThirtySecondsAndTheIdCanBeReopened) {
    // The proxy stands between the app and the real server, so the link can be cut while both ends
    // stay up.
    test::DeadLinkProxy link(s.host, s.port);
    Json far = Json::parse(config());
    far["host"] = link.host();
    far["port"] = link.port();
    ASSERT_EQ(t.ok("db_connect", connect_payload("far", far.dump())), Json(nullptr));
    // The statement would sleep for 120 seconds, far beyond the limit in the test's name, so an
    // early end can't be the statement finishing. The raw string uses j( as its delimiter because
    // the SQL contains a bracket followed by a quote, which would end a plain one.
    std::string e =
        test::error_when_cut(t, link, "execute_query", R"j({"connectionId":"far","query":"SELECT SLEEP(120)"})j");
    EXPECT_NE(e.find("connection lost"), std::string::npos) << e;
    // The same id is opened again without a disconnect, this time straight to the server. What the
    // dead connection left behind must not block it.
    ASSERT_EQ(t.ok("db_connect", connect_payload("far", config())), Json(nullptr));
    Json r = t.ok("execute_query", R"({"connectionId":"far","query":"SELECT 5 AS n"})");
    EXPECT_EQ(r["rows"][0][0], "5") << r.dump();
}
