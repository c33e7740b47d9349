// Commands on one open connection never wait for commands on another: each connection takes its
// commands one at a time in arrival order, and closing one waits only for its own command.
#include "support/servers.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"
#include "support/test_peers.hpp"
#include "util/process.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace korvanta;
using Clock = std::chrono::steady_clock;

namespace {

// A loopback port nothing listens on now, for a program of ours to listen on.
std::uint16_t free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct Engine {
    const char *name;
    // A connection config for the server as given, or through host:port.
    std::function<Json(const std::string &host, std::uint16_t port)> config;
    std::string host;
    std::uint16_t port;
    const char *sleep_sql; // {} = seconds
};

std::vector<Engine> network_engines() {
    auto pg = test::pg_server();
    auto my = test::maria_server();
    return {
        {"PostgreSQL",
         [pg](const std::string &h, std::uint16_t p) {
             return Json{{"db_type", "postgresql"}, {"host", h},        {"port", p}, {"username", pg.user},
                         {"password", pg.password}, {"database", pg.db}};
         },
         pg.host, pg.port, "SELECT pg_sleep({})::text AS slept"},
        {"MariaDB",
         [my](const std::string &h, std::uint16_t p) {
             return Json{{"db_type", "mariadb"},    {"host", h},        {"port", p}, {"username", my.user},
                         {"password", my.password}, {"database", my.db}};
         },
         my.host, my.port, "SELECT SLEEP({}) AS slept"},
    };
}

struct OwnTurns : ::testing::Test {
    void SetUp() override { KV_REQUIRE_SERVERS(); }
    test::TestApp t;
    test::TempDir dir;

    void connect(const std::string &id, const Json &config) {
        Json p{{"connectionId", id}, {"config", config}};
        ASSERT_EQ(t.ok("db_connect", p.dump()), Json(nullptr));
    }
    app::Outcome query(const std::string &id, const std::string &sql) {
        return t.call("execute_query", Json{{"connectionId", id}, {"query", sql}}.dump());
    }
    void open_sqlite(const std::string &id) {
        connect(id, Json{{"db_type", "sqlite"}, {"host", (dir.path() / (id + ".db")).string()}});
    }
};

} // namespace

// A statement stuck on a dead link holds only its own connection: another connection of the same
// engine, a SQLite file, db_connect and db_disconnect of other ids and cancel_query all answer at
// once, and the stuck statement still ends on its own with "connection lost".
TEST_F(OwnTurns, AStatementOnADeadLinkHoldsOnlyItsOwnConnection) {
    for (const Engine &e : network_engines()) {
        SCOPED_TRACE(e.name);
        test::DeadLinkProxy link(e.host, e.port);
        connect("far", e.config(link.host(), link.port()));
        connect("near", e.config(e.host, e.port));
        open_sqlite("file");
        auto stuck =
            std::async(std::launch::async, [&] { return query("far", fmt::format(fmt::runtime(e.sleep_sql), 120)); });
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        link.cut();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));

        struct Step {
            const char *what;
            std::function<app::Outcome()> run;
            bool must_succeed = true;
        };
        const Step steps[] = {
            {"a query on another connection", [&] { return query("near", "SELECT 1 AS one"); }},
            {"a query on a SQLite file", [&] { return query("file", "SELECT 1 AS one"); }},
            {"db_connect of another id",
             [&] {
                 return t.call("db_connect",
                               Json{{"connectionId", "other"}, {"config", e.config(e.host, e.port)}}.dump());
             }},
            // Nothing runs there: it answers at once, on MySQL/MariaDB with "No active query".
            {"cancel_query of another id", [&] { return t.call("cancel_query", R"({"connectionId":"near"})"); }, false},
            {"db_disconnect of another id", [&] { return t.call("db_disconnect", R"({"connectionId":"other"})"); }},
        };
        for (const Step &s : steps) {
            SCOPED_TRACE(s.what);
            auto start = Clock::now();
            app::Outcome o = s.run();
            if (s.must_succeed) {
                EXPECT_TRUE(o.ok) << o.error;
            }
            EXPECT_LT(ms_since(start), 3000.0);
        }
        EXPECT_EQ(stuck.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the dead link ended early";
        app::Outcome lost = stuck.get();
        EXPECT_FALSE(lost.ok);
        EXPECT_NE(lost.error.find("connection lost"), std::string::npos) << lost.error;
        t.call("db_disconnect", R"({"connectionId":"far"})");
        t.call("db_disconnect", R"({"connectionId":"near"})");
    }
}

// A path that stops answering while TCP stays up (a proxy that no longer runs): closing the
// connection shuts its socket down, so the statement waiting on it fails with "connection lost"
// and db_disconnect returns instead of waiting for ever.
TEST_F(OwnTurns, ClosingAConnectionOnAStoppedPathEndsItsStatement) {
    for (const Engine &e : network_engines()) {
        SCOPED_TRACE(e.name);
        const std::uint16_t port = free_port();
        SpawnOptions o;
        o.argv = {"socat", fmt::format("TCP-LISTEN:{},bind=127.0.0.1,reuseaddr,fork", port),
                  fmt::format("TCP:{}:{}", e.host, e.port)};
        o.out = Stdio::null();
        Process proxy = Process::spawn(std::move(o));
        app::Outcome opened = app::Outcome::failure("not tried");
        for (int i = 0; i < 100 && !opened.ok; ++i) {
            opened =
                t.call("db_connect", Json{{"connectionId", "far"}, {"config", e.config("127.0.0.1", port)}}.dump());
            if (!opened.ok) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!opened.ok) {
            proxy.kill();
            ADD_FAILURE() << read_to_end(proxy.take_stderr().get());
        }
        ASSERT_TRUE(opened.ok) << opened.error;
        app::Outcome first = query("far", "SELECT 1 AS one");
        ASSERT_TRUE(first.ok) << first.error;

        ::kill(-proxy.pid(), SIGSTOP); // the proxy and the child serving our connection
        auto stuck = std::async(std::launch::async, [&] { return query("far", "SELECT 2 AS two"); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto closed =
            std::async(std::launch::async, [&] { return t.call("db_disconnect", R"({"connectionId":"far"})"); });
        const bool ended = closed.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        ::kill(-proxy.pid(), SIGCONT);
        ASSERT_TRUE(ended) << "db_disconnect waited on the stopped path";
        EXPECT_TRUE(closed.get().ok);
        app::Outcome lost = stuck.get();
        EXPECT_FALSE(lost.ok);
        EXPECT_NE(lost.error.find("connection lost"), std::string::npos) << lost.error;
        EXPECT_EQ(query("far", "SELECT 3").error, "Connection not found");
    }
}

// Commands on one connection run one at a time, in the order they came.
TEST_F(OwnTurns, CommandsOnOneConnectionRunOneAtATimeInArrivalOrder) {
    for (const Engine &e : network_engines()) {
        SCOPED_TRACE(e.name);
        connect("one", e.config(e.host, e.port));
        std::mutex m;
        std::vector<int> finished;
        auto start = Clock::now();
        std::vector<std::future<void>> runs;
        for (int i = 0; i < 4; ++i) {
            runs.push_back(std::async(std::launch::async, [&, i] {
                app::Outcome o = query("one", fmt::format(fmt::runtime(e.sleep_sql), "0.5"));
                EXPECT_TRUE(o.ok) << o.error;
                std::lock_guard lk(m);
                finished.push_back(i);
            }));
            std::this_thread::sleep_for(std::chrono::milliseconds(100)); // a clear arrival order
        }
        for (auto &r : runs)
            r.get();
        EXPECT_GE(ms_since(start), 4 * 500.0 - 50) << "two commands ran on the connection at once";
        EXPECT_EQ(finished, (std::vector<int>{0, 1, 2, 3}));
    }
}

// Closing a connection in use waits for its running command, which ends normally; commands that
// were still waiting for their turn find the connection gone.
TEST_F(OwnTurns, DisconnectWaitsForTheRunningCommandOnly) {
    for (const Engine &e : network_engines()) {
        SCOPED_TRACE(e.name);
        connect("busy", e.config(e.host, e.port));
        auto running =
            std::async(std::launch::async, [&] { return query("busy", fmt::format(fmt::runtime(e.sleep_sql), 2)); });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        auto waiting = std::async(std::launch::async, [&] { return query("busy", "SELECT 2 AS two"); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        auto start = Clock::now();
        app::Outcome closed = t.call("db_disconnect", R"({"connectionId":"busy"})");
        EXPECT_TRUE(closed.ok) << closed.error;
        // The command's answer is handed over just after it lets the connection go.
        EXPECT_EQ(running.wait_for(std::chrono::milliseconds(500)), std::future_status::ready)
            << "db_disconnect returned while its connection's command still ran";
        EXPECT_GE(ms_since(start), 800.0);
        app::Outcome ran = running.get();
        EXPECT_TRUE(ran.ok) << ran.error;
        app::Outcome late = waiting.get();
        EXPECT_FALSE(late.ok);
        EXPECT_EQ(late.error, "Connection not found");
        EXPECT_EQ(query("busy", "SELECT 3").error, "Connection not found");
    }
}
