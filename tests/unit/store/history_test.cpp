/*
 * Tests the query history and saved queries of a store: merging of reruns, paging, the cap,
 * favourites, clearing, length limits, patches, and what goes when a connection is deleted. A
 * fixture opens a store in a temporary folder and adds two connections for the rows to point at.
 * Tests write through the store's functions, or by plain SQL where a state cannot be reached that
 * way, and read back through lists and counts. A helper turns errors into text, so refusals are
 * compared by message. The last test needs no store and checks how a patch is read from JSON.
 */
#include "store/history.hpp"

#include "support/temp_dir.hpp"
#include "util/error.hpp"
#include "util/uuid.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

using namespace korvanta;
using namespace korvanta::store;

namespace {

// The order of the members matters: the folder comes first, then the store inside it, then the two
// connections, whose initialisers already insert through the store.
struct HistoryFixture : ::testing::Test {
    test::TempDir dir;
    Store store = open_store((dir / "korvanta.db").string());
    std::string conn_a = add_connection("a");
    std::string conn_b = add_connection("b");

    // A bare row is enough here: the history only needs a connection id that exists.
    std::string add_connection(const std::string &name) {
        std::string id = new_uuid();
        store.db()
            .prepare("INSERT INTO connections (id, name, db_type, host, created_at, updated_at) "
                     "VALUES (?1, ?2, 'sqlite', '/tmp/x.db', '2026-01-01T00:00:00+00:00', "
                     "'2026-01-01T00:00:00+00:00')")
            .bind_all(id, name)
            .run();
        return id;
    }

    // Records a successful run under a new id that the caller never sees. Tests that need the id
    // call record_query_history themselves.
    void ok_run(const std::string &conn, const std::string &text, std::int64_t rows = 1) {
        record_query_history(store, new_uuid(), conn, text, 5, rows, "success", std::nullopt);
    }

    // Covers both the store's own errors and those raised by SQLite. The result shows the text but
    // not which type was thrown.
    std::string error_of(const std::function<void()> &fn) {
        try {
            fn();
        } catch (const Error &e) {
            return e.what();
        } catch (const sqlite::Error &e) {
            return e.what();
        }
        return "<no error>";
    }

    // The step is not checked, so this is only for queries that yield a row, as COUNT(*) does.
    std::int64_t count(const std::string &sql) {
        auto s = store.db().prepare(sql);
        s.step();
        return s.get_int(0);
    }
};

// n counts units, not bytes: repeat("é", 150) is 150 characters in 300 bytes.
std::string repeat(const std::string &unit, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += unit;
    return out;
}

} // namespace

TEST_F(HistoryFixture, ARerunOfTheNewestTextUpdatesThatEntry) {
    std::string first_id = new_uuid();
    // The first run fails and is then marked as a favourite, so the rerun has a result to
    // overwrite and a mark to keep.
    record_query_history(store, first_id, conn_a, "SELECT 1", 10, std::nullopt, "error", std::string("boom"));
    toggle_history_favorite(store, first_id, conn_a);
    // This new id is not stored: the text equals the newest entry, so that row is updated and
    // keeps first_id.
    record_query_history(store, new_uuid(), conn_a, "SELECT 1", 20, 1, "success", std::nullopt);

    auto list = list_query_history(store, conn_a, 50, 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, first_id);
    EXPECT_EQ(list[0].status, "success");
    EXPECT_EQ(list[0].execution_time_ms, 20);
    EXPECT_EQ(list[0].row_count, 1);
    EXPECT_FALSE(list[0].error_message.has_value());
    EXPECT_TRUE(list[0].favorite);

    // Only the newest entry of the same connection is compared, byte for byte.
    ok_run(conn_a, "SELECT 2");
    ok_run(conn_a, "SELECT 1");
    ok_run(conn_a, "select 1");
    ok_run(conn_a, "select 1 ");
    ok_run(conn_b, "select 1 ");
    // The merged entry and four more make 5. "SELECT 1" counts again because "SELECT 2" came in
    // between, and letter case or a trailing blank makes a different text. The run on conn_b has
    // the same text as conn_a's newest but gets its own row.
    EXPECT_EQ(list_query_history(store, conn_a, 50, 0).size(), 5u);
    EXPECT_EQ(list_query_history(store, conn_b, 50, 0).size(), 1u);
}

TEST_F(HistoryFixture, EntriesAreListedNewestFirstAndPaged) {
    for (int i = 0; i < 5; ++i)
        ok_run(conn_a, "q" + std::to_string(i), i);
    ok_run(conn_b, "other");
    // Limit 2 and offset 1 skip q4 and give q3 and q2.
    auto page = list_query_history(store, conn_a, 2, 1);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].query_text, "q3");
    EXPECT_EQ(page[1].query_text, "q2");
    // nullopt takes in all connections and -1 lifts the limit, so 5 + 1 entries come back.
    auto all = list_query_history(store, std::nullopt, -1, 0);
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[0].query_text, "other");

    // The order of the keys is checked too, so Json has to keep insertion order; a type that sorts
    // its keys would put connection_id first.
    Json j;
    to_json(j, page[0]);
    EXPECT_EQ(dump_json(j).rfind("{\"id\":", 0), 0u);
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "connection_id", "query_text", "execution_time_ms", "row_count",
                                              "status", "error_message", "executed_at", "favorite"}));
}

TEST_F(HistoryFixture, TheHistoryOfAConnectionIsCappedAt500) {
    // Fill 500 rows directly (oldest first), then record the 501st run through the store.
    auto ins = store.db().prepare("INSERT INTO query_history (id, connection_id, query_text, status, executed_at) "
                                  "VALUES (?1, ?2, ?3, 'success', ?4)");
    // One transaction around the loop saves a commit for each of the 500 rows.
    store.db().exec("BEGIN");
    for (int i = 0; i < 500; ++i) {
        // A statement that has run must be reset before new values can be bound.
        ins.reset();
        // The loop index becomes minutes and seconds, so text order is time order: row 61 gets
        // 00:01:01. q0 is the oldest.
        ins.bind_all(new_uuid(), conn_a, "q" + std::to_string(i),
                     fmt::format("2020-01-01T00:{:02}:{:02}+00:00", i / 60, i % 60))
            .run();
    }
    store.db().exec("COMMIT");
    ok_run(conn_b, "b");
    // Exactly 500 rows are within the cap, so this deletes nothing: 500 for conn_a and 1 for
    // conn_b remain.
    trim_query_history(store, conn_a);
    EXPECT_EQ(count("SELECT COUNT(*) FROM query_history"), 501);

    // Recording trims by itself. The 501st row pushes out q0 and nothing else, and conn_b is
    // untouched because the cap counts per connection.
    ok_run(conn_a, "newest");
    EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM query_history WHERE connection_id = '{}'", conn_a)), 500);
    EXPECT_EQ(count("SELECT COUNT(*) FROM query_history WHERE query_text = 'q0'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM query_history WHERE query_text = 'q1'"), 1);
    EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM query_history WHERE connection_id = '{}'", conn_b)), 1);
}

TEST_F(HistoryFixture, FavouritesClearingAndUnknownConnections) {
    std::string id = new_uuid();
    record_query_history(store, id, conn_a, "SELECT 1", 1, 1, "success", std::nullopt);
    toggle_history_favorite(store, id, conn_a);
    toggle_history_favorite(store, id, conn_a);
    EXPECT_FALSE(list_query_history(store, conn_a, 1, 0)[0].favorite);
    // The id exists, but under the other connection. Both have to match, so the answer is the same
    // as for an unknown id.
    EXPECT_EQ(error_of([&] { toggle_history_favorite(store, id, conn_b); }), "History entry not found");
    EXPECT_EQ(error_of([&] { toggle_history_favorite(store, "nope", conn_a); }), "History entry not found");

    // Constraint errors come through with SQLite's own text. The second one quotes the CHECK
    // clause, so rewording that clause in the schema changes the message.
    EXPECT_EQ(error_of([&] { ok_run("no-such-connection", "SELECT 1"); }), "FOREIGN KEY constraint failed");
    EXPECT_EQ(error_of([&] { record_query_history(store, new_uuid(), conn_a, "x", 1, 1, "done", std::nullopt); }),
              "CHECK constraint failed: status IN ('success', 'error')");

    ok_run(conn_b, "SELECT 2");
    // Clearing with an id leaves other connections alone; clearing with nullopt empties the whole
    // history.
    clear_query_history_rows(store, conn_a);
    EXPECT_EQ(list_query_history(store, std::nullopt, 10, 0).size(), 1u);
    clear_query_history_rows(store, std::nullopt);
    EXPECT_TRUE(list_query_history(store, std::nullopt, 10, 0).empty());
    clear_query_history_rows(store, conn_a); // nothing to delete is fine
}

TEST_F(HistoryFixture, SavedQueryLimits) {
    struct Case {
        const char *name;
        std::string query_name;
        std::string text;
        std::string folder;
        const char *error; // nullptr: accepted
    };
    // Name and folder are limited in characters, query text in bytes: 150 times é is 300 bytes and
    // still passes the limit of 200, while 1'048'577 is one more than 1024 * 1024. The limits are
    // tried at the last accepted and the first refused length. An empty name is refused, but an
    // empty folder or text is not.
    const Case kCases[] = {
        {"200 characters", std::string(200, 'n'), "SELECT 1", "", nullptr},
        {"150 two-byte characters", repeat("é", 150), "SELECT 1", "", nullptr},
        {"201 characters", std::string(201, 'n'), "SELECT 1", "", "Name must be 1–200 characters"},
        {"empty name", "", "SELECT 1", "", "Name must be 1–200 characters"},
        {"100-character folder", "q", "SELECT 1", repeat("ü", 100), nullptr},
        {"101-character folder", "q", "SELECT 1", std::string(101, 'f'), "Folder must be ≤100 characters"},
        {"1 MiB of text", "q", std::string(1'048'576, 'x'), "", nullptr},
        {"one byte more", "q", std::string(1'048'577, 'x'), "", "Query text must be ≤1 MB"},
        {"empty text", "q", "", "", nullptr},
        {"name reported before folder", "", "SELECT 1", std::string(101, 'f'), "Name must be 1–200 characters"},
        {"folder reported before text", "q", std::string(1'048'577, 'x'), std::string(101, 'f'),
         "Folder must be ≤100 characters"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        std::string err = error_of([&] { insert_saved_query(store, conn_a, c.query_name, c.text, c.folder); });
        EXPECT_EQ(err, c.error ? c.error : "<no error>");
    }
    // Refused inserts must leave no row, so the list has to hold just the accepted ones, here 5 of
    // 11. Three of those share the name "q", so names need not be unique within a connection.
    std::size_t accepted = 0;
    for (const auto &c : kCases)
        accepted += c.error == nullptr;
    EXPECT_EQ(list_saved_queries(store, conn_a).size(), accepted);
}

TEST_F(HistoryFixture, SavedQueriesListUpdateAndDelete) {
    SavedQuery loose = insert_saved_query(store, std::nullopt, "loose", "SELECT 0", "");
    SavedQuery q1 = insert_saved_query(store, conn_a, "one", "SELECT 1", "reports");
    SavedQuery q2 = insert_saved_query(store, conn_a, "two", "SELECT 2", "");
    EXPECT_EQ(q1.created_at, q1.updated_at);
    EXPECT_FALSE(loose.connection_id.has_value());

    // The latest change comes first, so q2 leads. The loose query belongs to no connection and
    // shows up only in the list for nullopt.
    auto mine = list_saved_queries(store, conn_a);
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0].id, q2.id);
    EXPECT_EQ(list_saved_queries(store, std::nullopt).size(), 3u);

    // An update moves the query to the front; an empty patch still touches updated_at.
    update_saved_query_record(store, q1.id, std::nullopt, std::nullopt, std::string(""));
    mine = list_saved_queries(store, conn_a);
    EXPECT_EQ(mine[0].id, q1.id);
    // A field set to an empty text is written and clears the folder, while nullopt leaves a field
    // as it was, as the name shows.
    EXPECT_EQ(mine[0].folder, "");
    EXPECT_EQ(mine[0].name, "one");
    // Strictly later: the time stamps must be fine enough to tell two calls in quick succession
    // apart.
    EXPECT_GT(mine[0].updated_at, q1.updated_at);
    update_saved_query_record(store, q2.id, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(list_saved_queries(store, conn_a)[0].id, q2.id);
    update_saved_query_record(store, q2.id, std::string("renamed"), std::string("SELECT 22"), std::nullopt);
    EXPECT_EQ(list_saved_queries(store, conn_a)[0].name, "renamed");
    EXPECT_EQ(list_saved_queries(store, conn_a)[0].query_text, "SELECT 22");

    // Checks run name, text, folder; the first broken one is reported and nothing changes.
    EXPECT_EQ(error_of([&] {
                  // insert_saved_query would report the folder for the same input, because it
                  // looks at the folder before the text.
                  update_saved_query_record(store, q2.id, std::nullopt, std::string(1'048'577, 'x'),
                                            std::string(101, 'f'));
              }),
              "Query text must be ≤1 MB");
    EXPECT_EQ(error_of([&] { update_saved_query_record(store, q2.id, std::string(""), std::nullopt, std::nullopt); }),
              "Name must be 1–200 characters");
    EXPECT_EQ(list_saved_queries(store, conn_a)[0].name, "renamed");
    EXPECT_EQ(error_of([&] { update_saved_query_record(store, "nope", std::string("x"), std::nullopt, std::nullopt); }),
              "Saved query not found: nope");

    EXPECT_EQ(error_of([&] { insert_saved_query(store, std::string("no-such"), "x", "", ""); }),
              "FOREIGN KEY constraint failed");

    delete_saved_query_record(store, q1.id);
    // Deleting an unknown id is no error, unlike updating one.
    delete_saved_query_record(store, "nope");
    EXPECT_EQ(list_saved_queries(store, std::nullopt).size(), 2u);

    Json j;
    // The doubled braces are how fmt writes single ones. created_at fills both time fields because
    // the two are equal in a query that was never changed.
    to_json(j, loose);
    EXPECT_EQ(j.dump(), fmt::format(R"({{"id":"{}","connection_id":null,"name":"loose","query_text":"SELECT 0",)"
                                    R"("folder":"","created_at":"{}","updated_at":"{}"}})",
                                    loose.id, loose.created_at, loose.created_at));
}

TEST_F(HistoryFixture, DeletingAConnectionTakesItsHistoryAndQueries) {
    ok_run(conn_a, "SELECT 1");
    insert_saved_query(store, conn_a, "q", "SELECT 1", "");
    SavedQuery loose = insert_saved_query(store, std::nullopt, "loose", "SELECT 1", "");
    // A plain DELETE with no store function around it, so the dependent rows have to be removed by
    // the database's own rules. The loose query points at no connection and must stay.
    store.db().prepare("DELETE FROM connections WHERE id = ?1").bind_all(conn_a).run();
    EXPECT_TRUE(list_query_history(store, std::nullopt, -1, 0).empty());
    auto left = list_saved_queries(store, std::nullopt);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, loose.id);
}

TEST_F(HistoryFixture, RowsThatDoNotFitTheRecordAreLeftOut) {
    ok_run(conn_a, "good");
    // A text in an integer column stands in for a row written by another program.
    store.db()
        .prepare("INSERT INTO query_history (id, connection_id, query_text, row_count, status, executed_at) "
                 "VALUES ('bad', ?1, 'bad', 'many', 'success', '2020-01-01')")
        .bind_all(conn_a)
        .run();
    // SQLite keeps 'many' as text because it cannot turn it into a number. That row is skipped,
    // and the rest of the list still comes back.
    auto list = list_query_history(store, conn_a, 10, 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].query_text, "good");
}

TEST(SavedQueryPatch, ReadsCamelCaseKeys) {
    // A null counts as absent, and the unknown key "other" is ignored.
    auto p = json::read_text<UpdateSavedQueryPatch>(R"({"queryText": "SELECT 1", "folder": null, "other": 1})");
    EXPECT_EQ(p.query_text, "SELECT 1");
    EXPECT_FALSE(p.folder.has_value());
    EXPECT_FALSE(p.name.has_value());
    try {
        (void)json::read_text<UpdateSavedQueryPatch>(R"({"name": 5})");
        FAIL();
    } catch (const json::ReadError &e) {
        // Columns count from 1, so column 10 is the digit 5 itself.
        EXPECT_STREQ(e.what(), "invalid type: integer `5`, expected a string at line 1 column 10");
    }
}
