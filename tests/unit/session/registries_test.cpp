#include "session/registries.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace korvanta;
using namespace korvanta::session;

namespace {

// A real in-memory SQLite connection; its interrupt handle tells whether it is still open.
OpenConnection sqlite_conn(std::shared_ptr<sqlite::InterruptHandle> *handle = nullptr) {
    auto db = sqlite::SessionDb::open(":memory:");
    if (handle) *handle = db.interrupt_handle();
    return SqliteConnection{std::move(db)};
}

std::vector<std::string> v(std::initializer_list<const char *> ids) {
    return {ids.begin(), ids.end()};
}

} // namespace

TEST(ConnectionRegistry, SixthInsertEvictsLeastRecentlyUsedBeforeClosingIt) {
    ConnectionRegistry reg(5);
    std::shared_ptr<sqlite::InterruptHandle> first;
    std::vector<std::pair<std::string, bool>> heard; // id, whether its connection was still open
    reg.on_evict = [&](const std::string &id) { heard.emplace_back(id, first->attached()); };
    reg.insert_open_connection("A", sqlite_conn(&first));
    for (const char *id : {"B", "C", "D", "E"})
        reg.insert_open_connection(id, sqlite_conn());
    EXPECT_TRUE(heard.empty());
    reg.insert_open_connection("F", sqlite_conn());
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], std::make_pair(std::string("A"), true));
    EXPECT_FALSE(first->attached());
    EXPECT_EQ(reg.ids(), v({"B", "C", "D", "E", "F"}));
}

TEST(ConnectionRegistry, LookupMakesMostRecent) {
    ConnectionRegistry reg(5);
    std::vector<std::string> heard;
    reg.on_evict = [&](const std::string &id) { heard.push_back(id); };
    for (const char *id : {"A", "B", "C", "D", "E"})
        reg.insert_open_connection(id, sqlite_conn());
    ASSERT_NE(reg.get_open_connection("A"), nullptr);
    EXPECT_EQ(reg.get_open_connection("absent"), nullptr);
    EXPECT_EQ(reg.ids(), v({"B", "C", "D", "E", "A"}));
    reg.insert_open_connection("F", sqlite_conn());
    EXPECT_EQ(heard, v({"B"}));
}

TEST(ConnectionRegistry, ReinsertReplacesWithoutHook) {
    ConnectionRegistry reg(5);
    int calls = 0;
    reg.on_evict = [&](const std::string &) { ++calls; };
    std::shared_ptr<sqlite::InterruptHandle> old;
    reg.insert_open_connection("A", sqlite_conn(&old));
    for (const char *id : {"B", "C", "D", "E"})
        reg.insert_open_connection(id, sqlite_conn());
    reg.insert_open_connection("A", sqlite_conn());
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(old->attached());
    EXPECT_EQ(reg.ids(), v({"B", "C", "D", "E", "A"}));
}

TEST(ConnectionRegistry, EvictsWithoutHookAndRemovesQuietly) {
    ConnectionRegistry reg(2);
    std::shared_ptr<sqlite::InterruptHandle> a;
    reg.insert_open_connection("A", sqlite_conn(&a));
    reg.insert_open_connection("B", sqlite_conn());
    reg.insert_open_connection("C", sqlite_conn());
    EXPECT_FALSE(a->attached());
    EXPECT_FALSE(reg.remove_open_connection("absent"));
    EXPECT_EQ(reg.ids(), v({"B", "C"}));
    EXPECT_TRUE(reg.remove_open_connection("B"));
    EXPECT_EQ(reg.ids(), v({"C"}));
    // Ids are compared exactly: the empty id is an id like any other.
    reg.insert_open_connection("", sqlite_conn());
    EXPECT_TRUE(reg.contains(""));
    EXPECT_FALSE(reg.contains(" "));
}

TEST(CancelRegistry, RegisterReplaceSetTakeRemove) {
    CancelRegistry cr;
    auto lite = sqlite::SessionDb::open(":memory:");
    cr.register_cancel_handle("a", PostgresCancel{});
    cr.register_cancel_handle("a", MySqlCancel{});
    ASSERT_TRUE(cr.take_cancel_handle("a"));
    EXPECT_TRUE(std::holds_alternative<MySqlCancel>(*cr.take_cancel_handle("a")));

    cr.set_active_mysql_thread("a", 42);
    EXPECT_EQ(std::get<MySqlCancel>(*cr.take_cancel_handle("a")).thread_id, 42);
    cr.set_active_mysql_thread("a", std::nullopt);
    EXPECT_EQ(std::get<MySqlCancel>(*cr.take_cancel_handle("a")).thread_id, std::nullopt);

    // Other engines and absent ids are left alone.
    cr.register_cancel_handle("s", SqliteCancel{lite.interrupt_handle()});
    cr.set_active_mysql_thread("s", 7);
    cr.set_active_mysql_thread("none", 7);
    EXPECT_TRUE(std::holds_alternative<SqliteCancel>(*cr.take_cancel_handle("s")));
    EXPECT_FALSE(cr.take_cancel_handle("none"));

    cr.remove_cancel_handle("none");
    cr.remove_cancel_handle("a");
    EXPECT_FALSE(cr.take_cancel_handle("a"));
    EXPECT_TRUE(cr.contains("s"));
}

TEST(CancelRegistry, SqliteCopyOutlivesItsConnection) {
    CancelRegistry cr;
    std::optional<sqlite::SessionDb> db(sqlite::SessionDb::open(":memory:"));
    cr.register_cancel_handle("s", SqliteCancel{db->interrupt_handle()});
    auto copy = cr.take_cancel_handle("s");
    db.reset();
    cr.remove_cancel_handle("s");
    std::get<SqliteCancel>(*copy).interrupt_handle->interrupt(); // no effect, no crash
    EXPECT_FALSE(std::get<SqliteCancel>(*copy).interrupt_handle->attached());
}

TEST(CancelRegistry, CancelBelongsToItsRun) {
    CancelRegistry cr;
    cr.register_cancel_handle("p", MySqlCancel{});
    EXPECT_FALSE(cr.begin_cancel("p")) << "nothing runs yet";
    auto run = cr.begin_run("p");
    auto ticket = cr.begin_cancel("p");
    ASSERT_TRUE(ticket);

    // end_run waits for the cancel of its run, so the next run cannot start under it.
    std::atomic<bool> ended{false};
    std::thread runner([&] {
        cr.end_run("p", run);
        ended = true;
    });
    while (cr.begin_cancel("p"))
        std::this_thread::yield(); // the run is no longer active
    EXPECT_FALSE(ended.load());
    ticket.reset();
    runner.join();
    EXPECT_TRUE(ended.load());
    EXPECT_FALSE(cr.begin_cancel("p")) << "a late cancel finds no run";
    auto next = cr.begin_run("p");
    EXPECT_NE(next, run);
    cr.end_run("p", next);
}

TEST(ConnectionRegistry, TwoLookupsKeepBothConnections) {
    // A command comparing two connections looks both up under one lock.
    ConnectionRegistry reg(5);
    std::shared_ptr<sqlite::InterruptHandle> hs, ht;
    reg.insert_open_connection("x", sqlite_conn());
    reg.insert_open_connection("src", sqlite_conn(&hs));
    reg.insert_open_connection("tgt", sqlite_conn(&ht));
    OpenConnection *src = reg.get_open_connection("src");
    OpenConnection *tgt = reg.get_open_connection("tgt");
    EXPECT_EQ(std::get<SqliteConnection>(*src).db.interrupt_handle(), hs);
    EXPECT_EQ(std::get<SqliteConnection>(*tgt).db.interrupt_handle(), ht);
}

TEST(ConnectionSlot, RetiringAConnectionInUseClosesItWhenItsCommandEnds) {
    std::shared_ptr<sqlite::InterruptHandle> h;
    ConnectionRegistry reg(5);
    reg.insert_open_connection("A", sqlite_conn(&h));
    auto slot = reg.find("A");
    ASSERT_NE(slot->acquire(), nullptr);
    // Replaced while in use: the old connection stays open under its command...
    reg.insert_open_connection("A", sqlite_conn());
    EXPECT_TRUE(h->attached());
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        slot->close();
        closed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(closed.load()) << "close did not wait for the command";
    // ...and closes when that command is done; a later turn finds it gone.
    slot->release();
    closer.join();
    EXPECT_FALSE(h->attached());
    EXPECT_EQ(slot->acquire(), nullptr);
}

TEST(ConnectionSlot, TurnsAreTakenInArrivalOrder) {
    ConnectionSlot slot(sqlite_conn());
    ASSERT_NE(slot.acquire(), nullptr);
    std::mutex m;
    std::vector<int> order;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&, i] {
            ASSERT_NE(slot.acquire(), nullptr);
            {
                std::lock_guard lk(m);
                order.push_back(i);
            }
            slot.release();
        });
        // The next caller arrives only once this one holds its place in the queue.
        while (slot.waiting() < static_cast<std::size_t>(i + 1))
            std::this_thread::yield();
    }
    slot.release();
    for (auto &w : waiters)
        w.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}
