// Long jobs (backups, restores, syncs, exports) run on threads of their own: with every thread of
// the command pool taken, they still run to their end and report it.
#include "drivers/sqlite/sqlite.hpp"
#include "support/test_app.hpp"
#include "util/job_threads.hpp"
#include "util/json_read.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

using namespace korvanta;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A pool whose every thread is busy: what is posted to it never runs.
struct StarvedPool : app::Executor {
    // Guards queued, since commands and jobs may post from different threads.
    std::mutex m;
    // What was posted is kept, not dropped, so a test can check afterwards that nothing was left
    // waiting here.
    std::vector<std::function<void()>> queued;
    JobThreads own;
    void run_on_ui(std::function<void()> fn) override { fn(); }
    void run_on_pool(std::function<void()> fn) override {
        std::lock_guard lk(m);
        queued.push_back(std::move(fn));
    }
    // Of the four routes this one starts real threads, so a job sent here makes progress while the
    // pool stands still.
    void run_on_own_thread(std::function<void()> fn) override { own.start(std::move(fn)); }
    void run_on_cancel_lane(std::function<void()> fn) override { fn(); }
};

struct LongJobs : ::testing::Test {
    // Declared before t, because members are initialised in declaration order and t is built with
    // this pool.
    std::shared_ptr<StarvedPool> pool = std::make_shared<StarvedPool>();
    test::TestApp t{true, nullptr, pool};
    std::mutex m;
    std::condition_variable cv;
    std::vector<Json> events;

    void SetUp() override {
        // Job threads call the sink, so events is touched only under m. Each event wakes the
        // waiter, but only "backup-progress" is stored, and the waiter's predicate counts those
        // alone.
        t.app->set_event_sink([this](const std::string &ev, const Json &p) {
            std::lock_guard lk(m);
            if (ev == "backup-progress") events.push_back(p);
            cv.notify_all();
        });
    }
    // The guard only keeps a broken build from hanging; nothing here is timed.
    bool wait_for_events(std::size_t n) {
        std::unique_lock lk(m);
        return cv.wait_for(lk, 60s, [&] { return events.size() >= n; });
    }
    std::string saved_sqlite(const fs::path &path) {
        Json input{{"name", path.filename().string()},
                   {"db_type", "sqlite"},
                   {"host", path.string()},
                   {"tag_ids", Json::array()}};
        return t.ok("create_connection", dump_json(Json{{"input", input}}))["id"].get<std::string>();
    }
};

// Runs a dump and then a sync on the starved pool. Each is expected to report "completed" under
// the id its command returned.
TEST_F(LongJobs, BackupJobsNeverWaitForThePool) {
    auto db = t.dir / "a.db";
    sqlite::Db::open(db.string()).exec("CREATE TABLE a (x); INSERT INTO a VALUES (1);");
    auto id = saved_sqlite(db);
    auto copy = saved_sqlite(t.dir / "b.db");
    auto out = t.dir / "a.sql";
    // The commands answer inline here; only their jobs are left to run.
    Json dump_id =
        t.ok("sqlite_dump", dump_json(Json{{"connectionId", id}, {"options", {{"filePath", out.string()}}}}));
    // Waiting here before the sync starts fixes the order of the reports: events[0] belongs to the
    // dump and events[1] to the sync.
    ASSERT_TRUE(wait_for_events(1));
    Json sync_id =
        t.ok("sqlite_sync", dump_json(Json{{"options", {{"sourceConnectionId", id}, {"targetConnectionId", copy}}}}));
    ASSERT_TRUE(wait_for_events(2));
    std::lock_guard lk(m);
    EXPECT_EQ(events[0]["job_id"], dump_id);
    EXPECT_EQ(events[0]["status"], "completed");
    EXPECT_EQ(events[1]["job_id"], sync_id);
    EXPECT_EQ(events[1]["status"], "completed");
    EXPECT_TRUE(fs::exists(out));
    // An empty queue shows that the jobs did not merely finish, but were never offered to the
    // pool.
    EXPECT_TRUE(pool->queued.empty());
}

TEST_F(LongJobs, AnExportIsAnsweredWithoutThePool) {
    auto db = t.dir / "e.db";
    sqlite::Db::open(db.string()).exec("CREATE TABLE e (x); INSERT INTO e VALUES (1), (2);");
    auto id = saved_sqlite(db);
    Json config{{"db_type", "sqlite"}, {"host", db.string()}};
    ASSERT_EQ(t.ok("db_connect", dump_json(Json{{"connectionId", id}, {"config", config}})), Json(nullptr));

    std::mutex am;
    std::condition_variable acv;
    std::optional<app::Outcome> answer;
    auto out = t.dir / "e.csv";
    app::Request req;
    req.cmd = "export_query_to_file";
    req.payload = app::as_value(json::parse(
        dump_json(Json{{"connectionId", id}, {"sql", "SELECT x FROM e"}, {"format", "csv"}, {"path", out.string()}})));
    // The answer may come from another thread, so it is stored under am. The captured locals have
    // to outlive the call, which is why the test waits below.
    req.respond = [&](app::Outcome o) {
        std::lock_guard lk(am);
        answer = std::move(o);
        acv.notify_all();
    };
    ASSERT_TRUE(t.dispatcher->invoke_handler(std::move(req)));
    std::unique_lock lk(am);
    // The predicate is tested before sleeping, so an answer that arrived before this wait is not
    // missed.
    ASSERT_TRUE(acv.wait_for(lk, 60s, [&] { return answer.has_value(); }));
    EXPECT_TRUE(answer->ok) << answer->error;
    EXPECT_TRUE(fs::exists(out));
}

TEST(JobThreadsTest, AThrowingJobEndsAloneAndOthersStillRun) {
    std::atomic<int> ran{0};
    {
        // The inner scope ends the threads' owner before ran is read; without that join the count
        // could still be short of 2.
        JobThreads threads;
        threads.start([] { throw std::runtime_error("boom"); });
        threads.start([&] { ran += 1; });
        // Throws an int, which a handler for std::exception alone would let through; an exception
        // leaving a thread's function ends the whole process.
        threads.start([] { throw 7; });
        threads.start([&] { ran += 1; });
    } // joins every thread
    EXPECT_EQ(ran.load(), 2);
}

} // namespace
