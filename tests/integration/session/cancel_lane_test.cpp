// cancel_query with the real thread layout: a long statement holds its connection while more
// commands than the pool has threads queue behind it; the cancel still gets through at once.
#include "support/loop_app.hpp"
#include "support/maria_fixtures.hpp"
#include "support/memory_credentials.hpp"
#include "support/pg_fixtures.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <thread>

using namespace korvanta;

namespace {

// Runs a long statement through the application, waits until a separate direct connection sees it
// on the server, and then sends cancel_query. Engine holds what differs between PostgreSQL and
// MariaDB, so that CancelLane::run_case can take both through the same steps. Relay serves the
// last test, where new connections must hang while the one already open goes on. Commands come
// back as futures, which lets a test leave the long one pending while it sends others.
struct Engine {
    const char *name;
    const char *db_type;
    const char *long_query;
    // True once the server shows the long statement running.
    std::function<bool()> running;
    Json config;
};

Engine postgres() {
    auto s = test::pg_server();
    // std::function needs a callable that can be copied, so the connection is shared between the
    // copies and lives as long as the last of them.
    auto watcher = std::shared_ptr<pg::Conn>(test::pg_conn(s, s.db));
    return {"PostgreSQL", "postgresql", "SELECT pg_sleep(30) AS lane_marker",
            [watcher] {
                // An idle session still shows its last query here, hence the test for active. The
                // watcher's own text contains the marker too, so its pid is left out.
                auto r = watcher->exec_params("SELECT count(*)::text FROM pg_stat_activity WHERE state = 'active' AND "
                                              "query LIKE '%lane_marker%' AND pid <> pg_backend_pid()");
                return r.text(0, 0) != "0";
            },
            test::server_config(s, s.db)};
}

Engine mariadb() {
    auto s = test::maria_server();
    auto watcher = std::shared_ptr<mysql::Conn>(test::maria_conn(s, s.db));
    return {"MariaDB", "mariadb", "SELECT SLEEP(30) AS lane_marker",
            [watcher] {
                // The backslash makes the underscore literal, as LIKE would otherwise take it for
                // any character. The watcher's own query matches the pattern and is left out by
                // its id.
                auto r = watcher->query("SELECT COUNT(*) FROM information_schema.processlist WHERE "
                                        "info LIKE '%lane\\_marker%' AND id <> CONNECTION_ID()");
                return r.rows.at(0).at(0) != std::optional<std::string>("0");
            },
            test::server_config(s, s.db)};
}

class CancelLane : public ::testing::Test {
protected:
    void SetUp() override {
        KV_REQUIRE_SERVERS();
        loop.emplace(std::make_shared<test::MemoryCredentials>());
    }
    std::future<app::Outcome> send(const std::string &cmd, const Json &args) { return loop->send(cmd, args); }
    static app::Outcome wait(std::future<app::Outcome> &f) { return test::LoopApp::wait(f); }

    void run_case(const Engine &e) {
        SCOPED_TRACE(e.name);
        const Json input{{"name", e.name},
                         {"db_type", e.db_type},
                         {"host", e.config["host"]},
                         {"port", e.config["port"]},
                         {"tag_ids", Json::array()}};
        auto created = send("create_connection", {{"input", input}});
        app::Outcome c = wait(created);
        ASSERT_TRUE(c.ok) << c.error;
        // db_connect has to use the id that create_connection gave out.
        const std::string id = c.value["id"];
        auto connected = send("db_connect", {{"connectionId", id}, {"config", e.config}});
        app::Outcome opened = wait(connected);
        ASSERT_TRUE(opened.ok) << opened.error;

        auto long_run = send("execute_query", {{"connectionId", id}, {"query", e.long_query}});
        // Polls for about 30 seconds at most, 3000 rounds of 10 ms, and the check after the loop
        // turns a timeout into a failure.
        for (int i = 0; i < 3000 && !e.running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(e.running());
        // More commands than the pool has threads, all waiting for the connection.
        std::vector<std::future<app::Outcome>> queued;
        // Even with every pool thread blocked on this connection, at least eight commands are
        // still left over.
        for (std::size_t i = 0; i < shell::kPoolThreads + 8; ++i)
            queued.push_back(send("execute_query", {{"connectionId", id}, {"query", "SELECT 1"}}));
        // Gives the queued commands time to occupy the pool before the cancel is sent.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));

        auto cancel = send("cancel_query", {{"connectionId", id}});
        app::Outcome cancelled = wait(cancel);
        EXPECT_TRUE(cancelled.ok) << cancelled.error;
        app::Outcome stopped = wait(long_run);
        EXPECT_FALSE(stopped.ok);
        EXPECT_EQ(stopped.error, "Query cancelled");
        // The cancel may hit only the running statement: the queued ones must all succeed on the
        // same connection afterwards.
        for (auto &q : queued) {
            app::Outcome o = wait(q);
            EXPECT_TRUE(o.ok) << o.error;
        }
    }

    std::optional<test::LoopApp> loop;
};

} // namespace

TEST_F(CancelLane, PostgresCancelPassesAQueueOfCommandsHoldingThePool) {
    run_case(postgres());
}

TEST_F(CancelLane, MariaDbCancelPassesAQueueOfCommandsHoldingThePool) {
    run_case(mariadb());
}

namespace {

// A loopback relay to a real server whose port can be made to stop answering: the listener is
// replaced by one that never accepts and whose queue is full, so new connects hang as they do to
// a host that has gone away, while connections already relayed go on.
class Relay {
public:
    Relay(std::uint16_t target) : target_(target) {
        // Port 0 lets the system choose, and getsockname then tells which port the clients have to
        // use.
        listener_ = listen_on(0, 16);
        sockaddr_in a{};
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        acceptor_ = std::thread([this] {
            for (;;) {
                int c = ::accept(listener_, nullptr, nullptr);
                // accept fails once the listener is shut down, which is how this thread is told to
                // end.
                if (c < 0) return;
                int u = dial(target_);
                if (u < 0) {
                    ::close(c);
                    continue;
                }
                // One thread for each direction, so neither side has to wait for the other to
                // speak.
                pipes_.emplace_back(pump, c, u);
                pipes_.emplace_back(pump, u, c);
            }
        });
    }
    ~Relay() {
        if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
        // Joined before pipes_ is read, because the acceptor thread is the one that adds to it.
        acceptor_.join();
        for (int fd : held_)
            ::close(fd);
        for (auto &p : pipes_)
            p.detach(); // they end with their sockets
    }
    void stop_answering() {
        ::shutdown(listener_, SHUT_RDWR);
        // The thread must be out of accept before the descriptor is closed and the port is bound
        // again.
        acceptor_.join();
        ::close(listener_);
        listener_ = -1;
        // An empty thread keeps acceptor_ joinable: the destructor joins it in either state, and
        // joining a finished handle twice would throw.
        acceptor_ = std::thread([] {});
        held_.push_back(listen_on(port, 0));
        for (int i = 0; i < 3; ++i) {
            // Non-blocking, because the connects beyond the full queue would otherwise hang this
            // thread as well.
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_in a = loopback(port);
            ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
            // Kept open until the destructor, since closing the queued one could free its place.
            held_.push_back(fd);
            // Only once the first one is in the queue is it full: on a busy machine a later
            // connect could otherwise take the place and be answered.
            if (i == 0) {
                // POLLOUT reports that the connect has finished. The wait is limited to five
                // seconds.
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 5000);
            }
        }
    }
    std::uint16_t port = 0;

private:
    static sockaddr_in loopback(std::uint16_t p) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(p);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }
    static int listen_on(std::uint16_t p, int backlog) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Without SO_REUSEADDR the second bind to the same port could fail, as relayed connections
        // still use it.
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a = loopback(p);
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(fd, backlog);
        return fd;
    }
    static int dial(std::uint16_t p) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = loopback(p);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    // Copies one direction until end of stream, an error or a short send. Shutting down only the
    // write side passes the end on while the opposite direction can still finish. MSG_NOSIGNAL
    // turns a write to a closed peer into an error instead of a signal that ends the process.
    static void pump(int from, int to) {
        char buf[16384];
        for (;;) {
            ssize_t n = ::recv(from, buf, sizeof buf, 0);
            if (n <= 0 || ::send(to, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
        }
        ::shutdown(to, SHUT_WR);
    }

    std::uint16_t target_;
    int listener_ = -1;
    std::thread acceptor_;
    std::vector<std::thread> pipes_;
    std::vector<int> held_;
};

} // namespace

TEST_F(CancelLane, APostgresCancelToAHostThatStoppedAnsweringEndsWithAnError) {
    Engine e = postgres();
    Relay relay(e.config["port"].get<std::uint16_t>());
    Json config = e.config;
    // Only the application goes through the relay. The watcher in e is connected to the server
    // directly and keeps working.
    config["port"] = relay.port;
    const Json input{{"name", "relayed"},
                     {"db_type", "postgresql"},
                     {"host", "127.0.0.1"},
                     {"port", relay.port},
                     {"tag_ids", Json::array()}};
    auto created = send("create_connection", {{"input", input}});
    app::Outcome c = wait(created);
    ASSERT_TRUE(c.ok) << c.error;
    const std::string id = c.value["id"];
    auto connected = send("db_connect", {{"connectionId", id}, {"config", config}});
    app::Outcome opened = wait(connected);
    ASSERT_TRUE(opened.ok) << opened.error;

    // Three seconds is long enough to be seen running and short enough to end by itself after the
    // cancel has failed.
    auto long_run = send("execute_query", {{"connectionId", id}, {"query", "SELECT pg_sleep(3) AS lane_marker"}});
    for (int i = 0; i < 3000 && !e.running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(e.running());
    relay.stop_answering();
    // The cancel needs a new connection to the relay's port, and that is the one that now hangs.
    auto cancel = send("cancel_query", {{"connectionId", id}});
    // Without a limit the connect would wait out the system's retries, about two minutes.
    ASSERT_EQ(cancel.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    app::Outcome refused = cancel.get();
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("connect"), std::string::npos) << refused.error;
    // The statement was not reached and ends on its own.
    app::Outcome ran = wait(long_run);
    EXPECT_TRUE(ran.ok) << ran.error;
}
