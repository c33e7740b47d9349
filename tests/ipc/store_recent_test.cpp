/*
 * Drives the recent-connection and favourite commands by name with JSON payloads and checks both
 * the answers and the exact error texts. Each test gets its own app with no saved connections,
 * saves what it needs through make(), and then reads the state back through further commands. A
 * recent entry refers to a saved connection, so make() has to come before record().
 */
#include "store_support.hpp"

#include <gtest/gtest.h>

using namespace korvanta;
using test::pg_input;

namespace {

struct Recent : ::testing::Test {
    test::LibraryApp a;
    std::string make(const std::string &name) {
        return a.ok("create_connection", {{"input", pg_input(name)}})["id"].get<std::string>();
    }
    void record(const std::string &id) { EXPECT_EQ(a.ok("record_recent_connection", {{"connectionId", id}}), nullptr); }
    // A limit of -1 returns the whole list and 0 returns none of it.
    Json recent(std::int64_t limit) { return a.ok("get_recent_connections", {{"limit", limit}}); }
};

} // namespace

TEST_F(Recent, KeepsTheTwentyNewestNewestFirst) {
    EXPECT_EQ(recent(8), Json::array());
    std::vector<std::string> ids;
    // Records c0 to c20, one more than the list holds, so c0 drops out and position k holds ids[20
    // - k].
    for (int i = 0; i < 21; ++i) {
        ids.push_back(make("c" + std::to_string(i)));
        record(ids.back());
    }
    auto all = recent(-1);
    // Asserted rather than expected, because the lines below index up to 19.
    ASSERT_EQ(all.size(), 20u);
    EXPECT_EQ(all[0]["connection_id"], ids[20]);
    EXPECT_EQ(all[19]["connection_id"], ids[1]); // the first one recorded is gone
    for (const auto &e : all)
        EXPECT_EQ((std::vector<std::string>{"connection_id", "opened_at"}),
                  (std::vector<std::string>{e.begin().key(), std::next(e.begin()).key()}));
    auto eight = recent(8);
    ASSERT_EQ(eight.size(), 8u);
    // The last of the eight newest: 20 - 7 = 13.
    EXPECT_EQ(eight[7]["connection_id"], ids[13]);
    EXPECT_EQ(recent(0), Json::array());

    // Recording again moves it to the head with a later time, still one row.
    record(ids[5]);
    // ids[5] stood at position 15 before; it moves to 0 and the size stays 20, so no second row
    // was added.
    auto again = recent(-1);
    EXPECT_EQ(again.size(), 20u);
    EXPECT_EQ(again[0]["connection_id"], ids[5]);
    // The times are compared as text, which relies on a format whose text order is also time
    // order.
    EXPECT_GT(again[0]["opened_at"].get<std::string>(), all[0]["opened_at"].get<std::string>());

    EXPECT_EQ(a.ok("clear_recent_connections"), nullptr);
    EXPECT_EQ(recent(-1), Json::array());
    // Clearing empties only the recent list; all 21 saved connections remain, including c0.
    EXPECT_EQ(a.ok("get_connections").size(), 21u);
}

TEST_F(Recent, UnknownIdIsRefusedByTheForeignKey) {
    EXPECT_EQ(a.err("record_recent_connection", {{"connectionId", "nobody"}}), "FOREIGN KEY constraint failed");
    EXPECT_EQ(recent(-1), Json::array());
}

TEST_F(Recent, LimitArgumentRules) {
    struct Case {
        const char *name;
        const char *payload;
        const char *error; // nullptr: runs
    };
    // Payloads are raw JSON text, so a value of the wrong type or an absent key reaches the
    // command's own argument check.
    const Case kCases[] = {
        {"minus one", R"({"limit": -1})", nullptr},
        {"eight", R"({"limit": 8})", nullptr},
        {"fraction", R"({"limit": 1.5})",
         "invalid args `limit` for command `get_recent_connections`: invalid type: floating point `1.5`, expected i64"},
        {"digit as text", R"({"limit": "8"})",
         "invalid args `limit` for command `get_recent_connections`: invalid type: string \"8\", expected i64"},
        {"missing", R"({})",
         "invalid args `limit` for command `get_recent_connections`: command get_recent_connections missing required "
         "key limit"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        auto out = a.t.call("get_recent_connections", c.payload);
        if (c.error) {
            EXPECT_FALSE(out.ok);
            EXPECT_EQ(out.error, c.error);
        } else {
            EXPECT_TRUE(out.ok) << out.error;
        }
    }
}

TEST_F(Recent, FavoriteFlagMovesUpdatedAt) {
    auto id = make("fav");
    // The only saved connection, so position 0 is the same one throughout.
    auto before = a.ok("get_connections")[0];
    EXPECT_EQ(a.ok("set_connection_favorite", {{"connectionId", id}, {"favorite", true}}), nullptr);
    auto marked = a.ok("get_connections")[0];
    EXPECT_EQ(marked["favorite"], true);
    EXPECT_GT(marked["updated_at"].get<std::string>(), before["updated_at"].get<std::string>());
    EXPECT_EQ(a.ok("set_connection_favorite", {{"connectionId", id}, {"favorite", false}}), nullptr);
    EXPECT_EQ(a.ok("get_connections")[0]["favorite"], false);
    // An unknown id is accepted quietly here, unlike in record_recent_connection.
    EXPECT_EQ(a.ok("set_connection_favorite", {{"connectionId", "nobody"}, {"favorite", true}}), nullptr);
    EXPECT_EQ(a.err("set_connection_favorite", {{"connectionId", id}, {"favorite", 1}}),
              "invalid args `favorite` for command `set_connection_favorite`: invalid type: integer `1`, expected a "
              "boolean");
}

TEST_F(Recent, ADeletedConnectionLeavesTheRecentList) {
    const std::string kept = make("kept");
    const std::string gone = make("gone");
    record(kept);
    record(gone);
    // Deletes the newest entry, so the older one must move up to the head.
    EXPECT_EQ(a.ok("delete_connection", {{"id", gone}}), nullptr);
    auto left = recent(-1);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["connection_id"], kept);
}
