// db_connect, refresh_connection, db_disconnect, eviction and the interrupt handle with real SQLite files.
#include "session/connect.hpp"
#include "support/test_app.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

using namespace korvanta;
using namespace korvanta::session;

namespace {

// Opens, refreshes, replaces, evicts and closes SQLite connections through the commands, then
// looks into the application state to see what is left. That state has three parts to keep in
// step: the registry of open connections, the cancel handles and the SSH tunnels, all keyed by
// connection id. Eviction clears an id from all three, while a disconnect leaves the tunnel. The
// last test stops a running statement from another thread through the interrupt handle.
struct SqliteSession : ::testing::Test {
    test::TestApp t;
    test::TempDir files;

    // For SQLite the host field carries the file path.
    std::string connect_payload(const std::string &id, const std::string &host) const {
        Json p = {{"connectionId", id}, {"config", {{"db_type", "sqlite"}, {"host", host}}}};
        return p.dump();
    }
    std::string connect(const std::string &id, const std::string &file) {
        return dump_json(t.ok("db_connect", connect_payload(id, (files / file).string())));
    }
    // The ids come in order of use, the least recently used first, which the eviction test relies
    // on.
    std::vector<std::string> open_ids() { return t.app->state().open_connections.lock()->ids(); }
    sqlite::Db &db(const std::string &id) {
        // Only for use while no other thread touches the registry.
        auto reg = t.app->state().open_connections.lock();
        return std::get<SqliteConnection>(*reg->peek(id)).db.db();
    }
};

// Stands in for an SSH tunnel so the eviction hook's effect on the tunnel map can be seen.
struct MarkerTunnel : SshTunnel {
    // A fixed port, so a test can recognise this tunnel when it asks for the port by id.
    std::uint16_t local_port() const override { return 1; }
};

} // namespace

TEST_F(SqliteSession, OpensCreatesAndReplaces) {
    // The file does not exist yet; connecting must create it.
    auto path = files / "new.db";
    ASSERT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(connect("a", "new.db"), "null");
    EXPECT_TRUE(std::filesystem::exists(path));
    // SQLite normally leaves foreign keys unenforced on a new connection, so reading 1 shows that
    // connecting turned them on.
    auto st = db("a").prepare("PRAGMA foreign_keys");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.get_int(0), 1);

    // Another file under the same id: one entry, holding the second database.
    EXPECT_EQ(connect("a", "second.db"), "null");
    db("a").exec("CREATE TABLE only_here(x)");
    EXPECT_EQ(open_ids(), std::vector<std::string>{"a"});
    // An independent handle on second.db finds the table, so the id "a" really points to the
    // second file now.
    auto check = sqlite::Db::open((files / "second.db").string());
    EXPECT_TRUE(check.prepare("SELECT 1 FROM sqlite_master WHERE name = 'only_here'").step());

    // The empty path is SQLite's private temporary database; a "file:" URI is understood.
    EXPECT_EQ(dump_json(t.ok("db_connect", connect_payload("tmp", ""))), "null");
    // mode=rwc tells SQLite to create the file if it is missing. Were the URI taken as a plain
    // path, uri.db would not appear under its own name.
    std::string uri = "file:" + (files / "uri.db").string() + "?mode=rwc";
    EXPECT_EQ(dump_json(t.ok("db_connect", connect_payload("uri", uri))), "null");
    EXPECT_TRUE(std::filesystem::exists(files / "uri.db"));
}

TEST_F(SqliteSession, Failures) {
    std::filesystem::create_directories(files / "a-dir");
    struct Case {
        const char *name;
        std::string host, error;
    };
    // The length of 10 covers "ok.db", the NUL and "evil". Without it the string would end at the
    // NUL and the case would test an ordinary path.
    const Case kCases[] = {
        {"directory", (files / "a-dir").string(), "Connection failed: unable to open database file"},
        {"missing folder", (files / "no" / "such" / "x.db").string(),
         "Connection failed: unable to open database file"},
        {"NUL in the path", std::string("ok.db\0evil", 10), "Connection failed: file name contains a NUL character"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(t.err("db_connect", connect_payload("bad", c.host)), c.error);
        // A failed connect must leave neither a registry entry nor a cancel handle behind.
        EXPECT_FALSE(t.app->state().open_connections.lock()->contains("bad"));
        EXPECT_FALSE(t.app->state().cancel_registry.contains("bad"));
    }
    EXPECT_FALSE(std::filesystem::exists(files / "ok.db"));
}

TEST_F(SqliteSession, SixthConnectionEvictsTheLeastRecentlyUsedWithTheHook) {
    // Five connections fill the registry; the sixth forces one out.
    for (const char *id : {"A", "B", "C", "D", "E"})
        connect(id, std::string(id) + ".db");
    t.app->state().ssh_tunnels.lock()->insert_ssh_tunnel("B", std::make_unique<MarkerTunnel>());
    // Taken before the refresh, to show afterwards whether A's database was kept open.
    auto a_interrupt = std::get<SqliteCancel>(*t.app->state().cancel_registry.take_cancel_handle("A")).interrupt_handle;

    // Refreshing A makes B the least recently used one.
    EXPECT_EQ(t.ok("refresh_connection", R"({"connectionId":"A"})"), Json(nullptr));
    connect("F", "F.db");
    // The refresh moved A behind E, and F joined at the end. B was then at the front and had to
    // go.
    EXPECT_EQ(open_ids(), (std::vector<std::string>{"C", "D", "E", "A", "F"}));
    EXPECT_FALSE(t.app->state().cancel_registry.contains("B"));
    EXPECT_TRUE(t.app->state().ssh_tunnels.lock()->tunnels.empty()) << "the hook closes the evicted id's tunnel";
    // Closing a database detaches its handle, so A was neither closed nor reopened by the refresh.
    EXPECT_TRUE(a_interrupt->attached());

    // C is now at the front and is the next to leave.
    connect("G", "G.db");
    EXPECT_EQ(open_ids(), (std::vector<std::string>{"D", "E", "A", "F", "G"}));
    for (const char *id : {"A", "D", "E", "F", "G"})
        EXPECT_TRUE(t.app->state().cancel_registry.contains(id)) << id;
    EXPECT_FALSE(t.app->state().cancel_registry.contains("C"));
}

TEST_F(SqliteSession, RefreshAndDisconnect) {
    EXPECT_EQ(t.err("refresh_connection", R"({"connectionId":"x"})"), "Connection not found");
    connect("x", "x.db");
    EXPECT_EQ(t.ok("refresh_connection", R"({"connectionId":"x"})"), Json(nullptr));
    t.app->state().ssh_tunnels.lock()->insert_ssh_tunnel("x", std::make_unique<MarkerTunnel>());
    EXPECT_EQ(t.ok("db_disconnect", R"({"connectionId":"x"})"), Json(nullptr));
    // Disconnecting an id that is already closed succeeds as well.
    EXPECT_EQ(t.ok("db_disconnect", R"({"connectionId":"x"})"), Json(nullptr));
    EXPECT_TRUE(open_ids().empty());
    EXPECT_FALSE(t.app->state().cancel_registry.contains("x"));
    // Unlike eviction, which closed the tunnel in the test above.
    EXPECT_EQ(t.app->state().ssh_tunnels.lock()->ssh_tunnel_port("x"), 1) << "disconnect leaves the tunnel";
    EXPECT_EQ(t.err("refresh_connection", R"({"connectionId":"x"})"), "Connection not found");

    // A handle left under an id that is not open is removed all the same.
    t.app->state().cancel_registry.register_cancel_handle("stale", MySqlCancel{});
    EXPECT_EQ(t.ok("db_disconnect", R"({"connectionId":"stale"})"), Json(nullptr));
    EXPECT_FALSE(t.app->state().cancel_registry.contains("stale"));
}

TEST_F(SqliteSession, InterruptHandleStopsTheRunningStatement) {
    connect("i", "i.db");
    // Fetched before the thread starts, so the loop below needs only the handle and stays out of
    // the registry while the runner looks up its connection.
    auto handle = std::get<SqliteCancel>(*t.app->state().cancel_registry.take_cancel_handle("i")).interrupt_handle;
    std::string error;
    std::atomic<bool> started{false}, done{false};
    std::thread runner([&] {
        auto &d = db("i");
        try {
            auto st = d.prepare("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                                "SELECT count(*) FROM n");
            // Set just before step(), because step() does not return until it is interrupted. An
            // interrupt can therefore still come too early.
            started = true;
            st.step();
        } catch (const sqlite::Error &e) {
            error = e.what();
        }
        done = true;
    });
    while (!started)
        std::this_thread::yield();
    // Repeated for that reason: SQLite ignores an interrupt when no statement is running. The
    // error text is read only after join().
    while (!done) {
        handle->interrupt();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    runner.join();
    EXPECT_EQ(error, "interrupted");
    // Closes the database while the test still holds the handle, which must outlive it.
    EXPECT_EQ(t.ok("db_disconnect", R"({"connectionId":"i"})"), Json(nullptr));
    handle->interrupt(); // after the close: no effect, no crash
    EXPECT_FALSE(handle->attached());
}
