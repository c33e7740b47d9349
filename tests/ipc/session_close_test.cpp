// Closing a session while its statement still runs: the close keeps to its own session's cancel
// handle, and waits for the statement without holding up other connections.
#include "drivers/sqlite/sqlite.hpp"
#include "store/demo.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

using namespace korvanta;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs until interrupted.
constexpr const char *kEndless =
    "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) SELECT count(*) FROM r";

struct SessionClose : ::testing::Test {
    test::TestApp t;

    Json sqlite_config(const fs::path &file) {
        sqlite::Db::open(file.string()).exec("CREATE TABLE IF NOT EXISTS a (x); INSERT INTO a VALUES (1);");
        return Json{{"db_type", "sqlite"}, {"host", file.string()}};
    }
    app::Outcome query(const std::string &id, const std::string &sql) {
        return t.call("execute_query", dump_json(Json{{"connectionId", id}, {"query", sql}}));
    }
    // Whether a statement of the id's current session is running (a cancel of it could start now).
    bool running(const std::string &id) { return t.app->state().cancel_registry.begin_cancel(id).has_value(); }
    void wait_until(const std::function<bool()> &done) {
        while (!done())
            std::this_thread::sleep_for(5ms);
    }
    std::string demo_id() {
        for (const auto &c : t.ok("get_connections"))
            if (c["name"] == store::kDemoConnectionName) return c["id"].get<std::string>();
        throw std::runtime_error("no demo connection");
    }
};

} // namespace

TEST_F(SessionClose, AReconnectDuringASlowCloseKeepsTheNewSessionsCancel) {
    Json config = sqlite_config(t.dir / "c.db");
    test::connect_with(t, "c", config);
    auto old_handle = t.app->state().cancel_registry.take_cancel_handle("c");
    ASSERT_TRUE(old_handle);
    app::Outcome slow;
    std::thread runner([&] { slow = query("c", kEndless); });
    wait_until([&] { return running("c"); });

    // The close waits for the running statement; meanwhile the id is opened again.
    std::thread closer([&] { t.ok("db_disconnect", dump_json(Json{{"connectionId", "c"}})); });
    wait_until([&] { return !t.app->state().open_connections.lock()->contains("c"); });
    test::connect_with(t, "c", config);
    // The old statement ends (through the old session's own handle), and so does the close.
    std::get<session::SqliteCancel>(*old_handle).interrupt_handle->interrupt();
    runner.join();
    closer.join();
    EXPECT_EQ(slow.error, "Query cancelled");
    ASSERT_TRUE(t.app->state().cancel_registry.contains("c")) << "the close took the new session's cancel handle";

    // The new session's statement is still cancellable.
    app::Outcome next;
    std::thread again([&] { next = query("c", kEndless); });
    wait_until([&] { return running("c"); });
    EXPECT_EQ(t.ok("cancel_query", dump_json(Json{{"connectionId", "c"}})), Json(nullptr));
    again.join();
    EXPECT_EQ(next.error, "Query cancelled");
}

TEST_F(SessionClose, RegeneratingTheDemoNeverHoldsUpOtherConnections) {
    std::string demo = demo_id();
    test::connect_with(t, demo, Json{{"db_type", "sqlite"}, {"host", (t.dir / "data" / "demo.db").string()}});
    test::connect_with(t, "other", sqlite_config(t.dir / "other.db"));
    auto demo_handle = t.app->state().cancel_registry.take_cancel_handle(demo);
    ASSERT_TRUE(demo_handle);

    app::Outcome slow;
    std::thread runner([&] { slow = query(demo, kEndless); });
    wait_until([&] { return running(demo); });
    auto regenerated = std::async(std::launch::async, [&] { return t.call("regenerate_demo_db", "{}"); });
    // The regeneration now waits for the demo's statement, which runs until interrupted below.
    std::this_thread::sleep_for(100ms);
    auto other = std::async(std::launch::async, [&] { return query("other", "SELECT 1 AS one"); });
    // The guard only keeps a broken build from hanging; the answer must come while the demo's
    // statement still runs.
    bool answered = other.wait_for(60s) == std::future_status::ready;
    bool demo_still_running = regenerated.wait_for(0s) != std::future_status::ready;
    std::get<session::SqliteCancel>(*demo_handle).interrupt_handle->interrupt();
    runner.join();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(demo_still_running);
    EXPECT_EQ(other.get().value["rows"], Json::parse("[[1]]"));
    EXPECT_EQ(regenerated.get().value, "Demo database regenerated with fresh data.");
    EXPECT_EQ(slow.error, "Query cancelled");
}
