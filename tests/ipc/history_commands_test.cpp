// Query history and saved-query commands through the real dispatcher and a real store file.
#include "store/history.hpp"
#include "support/test_app.hpp"
#include "util/uuid.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace korvanta;

namespace {

// Gives each test a fresh application with two saved connections. Runs are written directly into
// the store, while reading and changing go through the dispatcher, so the tests see what a client
// of the commands would see. The ok and err helpers dump their payload to text for the test
// application.
struct History : ::testing::Test {
    test::TestApp t;
    std::string a, b; // two saved connections

    void SetUp() override {
        a = add_connection("a");
        b = add_connection("b");
    }
    std::string add_connection(const std::string &name) {
        // Saving a connection is enough for these tests, as the history rows refer only to its id;
        // no query is run against the database file named here.
        Json input{{"name", name}, {"db_type", "sqlite"}, {"host", "/tmp/x.db"}, {"tag_ids", Json::array()}};
        return ok("create_connection", {{"input", input}})["id"].get<std::string>();
    }
    // Records a run as the query commands do.
    void run(const std::string &conn, const std::string &text, std::optional<std::string> error = std::nullopt) {
        // The guard holds the store's lock until the helper returns, so the recording is complete
        // before a later command reads the store.
        auto s = t.app->state().store.lock();
        // A successful run gets a row count of 3. A run with an error gets no row count, the
        // status "error" and the message. The duration is 7 in both cases, which the exact dump in
        // the listing test relies on.
        store::record_query_history(*s, new_uuid(), conn, text, 7, error ? std::nullopt : std::optional<int64_t>(3),
                                    error ? "error" : "success", error);
    }
    Json ok(const std::string &cmd, const Json &payload = Json::object()) { return t.ok(cmd, dump_json(payload)); }
    std::string err(const std::string &cmd, const Json &payload = Json::object()) {
        return t.err(cmd, dump_json(payload));
    }
    // Keeps the order of the answer, so comparing the result checks the sorting as well as the
    // selection.
    std::vector<std::string> texts(const Json &payload) {
        std::vector<std::string> out;
        for (const auto &e : ok("get_query_history", payload))
            out.push_back(e["query_text"].get<std::string>());
        return out;
    }
};

// Counts downwards and includes both ends, to match a listing with the newest entry first:
// numbered("a", 58, 56) gives a58, a57, a56.
std::vector<std::string> numbered(const std::string &prefix, int from, int to_inclusive_down) {
    std::vector<std::string> out;
    for (int i = from; i >= to_inclusive_down; --i)
        out.push_back(fmt::format("{}{}", prefix, i));
    return out;
}

} // namespace

// Records a0 to a59, then b0, then a60. Placing b0 between two runs of the other connection shows
// that the full listing is ordered by time and not grouped by connection.
TEST_F(History, ListsPagesAndConnections) {
    for (int i = 0; i < 60; ++i)
        run(a, fmt::format("a{}", i));
    run(b, "b0");
    run(a, "a60");

    struct Case {
        const char *name;
        Json payload;
        std::vector<std::string> want;
    };
    // The expected first page over both connections is a60, b0 and then a59 down to a12, which is
    // 1 + 1 + 48 = 50 entries, the default limit.
    std::vector<std::string> all = numbered("a", 60, 60);
    all.push_back("b0");
    for (auto &s : numbered("a", 59, 12))
        all.push_back(s);
    // For one connection the default page runs from a60 down to a11, again 50 entries. With limit
    // 3 and offset 2 the listing skips a60 and a59 and gives a58, a57 and a56. An unknown
    // connection gives an empty list, not an error.
    const Case kCases[] = {
        {"default page of 50", {{"connectionId", a}}, numbered("a", 60, 11)},
        {"null limit and offset are defaults",
         {{"connectionId", a}, {"limit", nullptr}, {"offset", nullptr}},
         numbered("a", 60, 11)},
        {"limit and offset", {{"connectionId", a}, {"limit", 3}, {"offset", 2}}, numbered("a", 58, 56)},
        {"other connection", {{"connectionId", b}}, {"b0"}},
        {"all connections interleaved", Json::object(), all},
        {"null connection is all", {{"connectionId", nullptr}, {"limit", 3}}, {"a60", "b0", "a59"}},
        {"unknown connection", {{"connectionId", "nope"}}, {}},
        {"zero limit", {{"connectionId", a}, {"limit", 0}}, {}},
        // SQLite reads a negative LIMIT as no limit.
        {"negative limit", {{"connectionId", b}, {"limit", -1}}, {"b0"}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(texts(c.payload), c.want);
    }

    // Compares the whole entry as text, which fixes the order of the keys and shows nulls being
    // written out. The id and the time differ from run to run, so they are copied from the answer
    // itself. Doubled braces are how fmt writes a single one.
    Json e = ok("get_query_history", {{"connectionId", b}})[0];
    EXPECT_EQ(dump_json(e), fmt::format(R"({{"id":"{}","connection_id":"{}","query_text":"b0","execution_time_ms":7,)"
                                        R"("row_count":3,"status":"success","error_message":null,)"
                                        R"("executed_at":"{}","favorite":false}})",
                                        e["id"].get<std::string>(), b, e["executed_at"].get<std::string>()));
}

// Follows one entry through being marked, run again, unmarked and cleared, with a second
// connection present to show that its entry is left alone.
TEST_F(History, FavouritesAndClearing) {
    run(a, "SELECT 1");
    run(b, "SELECT 2");
    std::string id = ok("get_query_history", {{"connectionId", a}})[0]["id"];

    // The command takes no wanted state: it flips the flag. The same call therefore sets it here
    // and clears it further down.
    EXPECT_EQ(ok("set_history_favorite", {{"id", id}, {"connectionId", a}}), Json(nullptr));
    EXPECT_EQ(ok("get_query_history", {{"connectionId", a}})[0]["favorite"], true);
    // A rerun keeps the entry and its flag.
    run(a, "SELECT 1", "boom");
    Json h = ok("get_query_history", {{"connectionId", a}});
    // Running the same text on the same connection replaces the outcome of the existing entry, so
    // there is still one entry with the old id. Its row count turns from 3 to null because the new
    // run failed.
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0]["id"], id);
    EXPECT_EQ(h[0]["favorite"], true);
    EXPECT_EQ(h[0]["status"], "error");
    EXPECT_EQ(h[0]["error_message"], "boom");
    EXPECT_EQ(h[0]["row_count"], nullptr);
    ok("set_history_favorite", {{"id", id}, {"connectionId", a}});
    EXPECT_EQ(ok("get_query_history", {{"connectionId", a}})[0]["favorite"], false);

    struct Case {
        const char *name;
        Json payload;
        std::string error;
    };
    // The entry must belong to the connection given. A real id with the wrong connection gets the
    // same message as an unknown id.
    const Case kCases[] = {
        {"entry of another connection", {{"id", id}, {"connectionId", b}}, "History entry not found"},
        {"unknown entry", {{"id", "nope"}, {"connectionId", a}}, "History entry not found"},
        {"connection required",
         {{"id", id}},
         "invalid args `connectionId` for command `set_history_favorite`: command set_history_favorite missing "
         "required key connectionId"},
        {"null connection",
         {{"id", id}, {"connectionId", nullptr}},
         "invalid args `connectionId` for command `set_history_favorite`: invalid type: null, expected a string"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(err("set_history_favorite", c.payload), c.error);
    }

    // The entry is marked again before clearing, so the empty list that follows shows that
    // favourites are cleared too.
    ok("set_history_favorite", {{"id", id}, {"connectionId", a}});
    EXPECT_EQ(ok("clear_query_history", {{"connectionId", a}}), Json(nullptr));
    EXPECT_EQ(texts({{"connectionId", a}}), std::vector<std::string>{});
    // Clearing one connection leaves the entry of the other in place.
    EXPECT_EQ(texts({{"connectionId", b}}), std::vector<std::string>{"SELECT 2"});
    run(a, "SELECT 3");
    // A null connection means all of them here: the new SELECT 3 and the SELECT 2 left from before
    // both go.
    EXPECT_EQ(ok("clear_query_history", {{"connectionId", nullptr}}), Json(nullptr));
    EXPECT_EQ(texts(Json::object()), std::vector<std::string>{});
}

TEST_F(History, ArgumentErrorsRunNothing) {
    run(a, "SELECT 1");
    struct Case {
        const char *cmd;
        Json payload;
        std::string error;
    };
    // The last case matters most: a connection id of the wrong type must not be taken as absent,
    // because clearing without a connection empties the whole history.
    const Case kCases[] = {
        {"get_query_history",
         {{"limit", "5"}},
         "invalid args `limit` for command `get_query_history`: invalid type: string \"5\", expected i64"},
        {"get_query_history",
         {{"offset", 1.5}},
         "invalid args `offset` for command `get_query_history`: invalid type: floating point `1.5`, expected i64"},
        {"clear_query_history",
         {{"connectionId", 5}},
         "invalid args `connectionId` for command `clear_query_history`: invalid type: integer `5`, expected a "
         "string"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.cmd);
        EXPECT_EQ(err(c.cmd, c.payload), c.error);
    }
    // The recorded run is still there, so the refused clear removed nothing.
    EXPECT_EQ(texts(Json::object()), std::vector<std::string>{"SELECT 1"});
}

// Takes saved queries through creating, listing, updating and deleting. The listing puts the most
// recently updated query first, and the expected orders below follow from that.
TEST_F(History, SavedQueries) {
    Json mine = ok("save_query", {{"connectionId", a}, {"name", "  two words "}, {"queryText", "SELECT 1"}});
    // The spaces around the name are kept, a folder that wasn't given becomes an empty string, and
    // a new query has the same time for its creation and its last update.
    EXPECT_EQ(dump_json(mine),
              fmt::format(R"({{"id":"{}","connection_id":"{}","name":"  two words ","query_text":"SELECT 1",)"
                          R"("folder":"","created_at":"{}","updated_at":"{}"}})",
                          mine["id"].get<std::string>(), a, mine["created_at"].get<std::string>(),
                          mine["created_at"].get<std::string>()));
    Json loose = ok("save_query", {{"connectionId", nullptr}, {"name", "loose"}, {"queryText", ""}, {"folder", "f"}});
    EXPECT_EQ(loose["connection_id"], nullptr);
    EXPECT_EQ(loose["folder"], "f");
    // A null folder is stored as an empty string, just like an absent one.
    Json other = ok("save_query", {{"connectionId", b}, {"name", "other"}, {"queryText", "x"}, {"folder", nullptr}});
    EXPECT_EQ(other["folder"], "");

    // Collects only the ids, in the order of the answer, since the checks below are about
    // selection and sorting.
    auto ids = [&](const Json &payload) {
        std::vector<std::string> out;
        for (const auto &q : ok("get_saved_queries", payload))
            out.push_back(q["id"].get<std::string>());
        return out;
    };
    // Filtering by connection leaves out the query saved without one, which appears only in the
    // unfiltered listing.
    EXPECT_EQ(ids({{"connectionId", a}}), std::vector<std::string>{mine["id"]});
    EXPECT_EQ(ids(Json::object()), (std::vector<std::string>{other["id"], loose["id"], mine["id"]}));
    EXPECT_EQ(ids({{"connectionId", nullptr}}), (std::vector<std::string>{other["id"], loose["id"], mine["id"]}));

    // Any update, even an empty one, moves the query to the top.
    EXPECT_EQ(ok("update_saved_query", {{"id", mine["id"]}, {"patch", Json::object()}}), Json(nullptr));
    EXPECT_EQ(ids(Json::object())[0], mine["id"]);
    // An empty folder in the patch is a real value and replaces "f", while an absent queryText
    // leaves the text as it was. The unknown member "extra" is ignored.
    ok("update_saved_query", {{"id", loose["id"]}, {"patch", {{"name", "renamed"}, {"folder", ""}, {"extra", 1}}}});
    Json top = ok("get_saved_queries", Json::object())[0];
    EXPECT_EQ(top["name"], "renamed");
    EXPECT_EQ(top["folder"], "");
    EXPECT_EQ(top["query_text"], "");
    // The times are compared as text, so this relies on a format in which a later time sorts
    // higher. It must be strictly later than the creation.
    EXPECT_GT(top["updated_at"].get<std::string>(), top["created_at"].get<std::string>());
    // The array form: name, queryText, folder.
    ok("update_saved_query", {{"id", loose["id"]}, {"patch", Json::array({nullptr, "SELECT 9", "g"})}});
    top = ok("get_saved_queries", Json::object())[0];
    // The null in first position leaves the name alone, so it is still "renamed", while the other
    // two positions replace the text and the folder.
    EXPECT_EQ(top["name"], "renamed");
    EXPECT_EQ(top["query_text"], "SELECT 9");
    EXPECT_EQ(top["folder"], "g");

    EXPECT_EQ(ok("delete_saved_query", {{"id", loose["id"]}}), Json(nullptr));
    // Deleting an id that doesn't exist succeeds with null, unlike updating one, which is an
    // error.
    EXPECT_EQ(ok("delete_saved_query", {{"id", "nope"}}), Json(nullptr));
    // The first query stands before the other because the empty update moved it up, although it
    // was created earlier.
    EXPECT_EQ(ids(Json::object()), (std::vector<std::string>{mine["id"], other["id"]}));
}

// Saves one query exactly at the limits, then goes just past them. Cases that break two limits at
// once show which check comes first.
TEST_F(History, SavedQueryLimitsAndErrors) {
    std::string id = ok("save_query", {{"name", "q"}, {"queryText", "x"}})["id"];
    // The letter takes more than one byte in UTF-8, so 200 of them are accepted only if the limit
    // counts characters rather than bytes.
    const std::string multibyte200 = [] {
        std::string s;
        for (int i = 0; i < 200; ++i)
            s += "é";
        return s;
    }();
    // All three fields are at their largest permitted size: 200 characters, 1,048,576 bytes of
    // text (1024 × 1024) and a folder of 100. The cases below add one to each.
    EXPECT_EQ(ok("save_query", {{"name", multibyte200},
                                {"queryText", std::string(1'048'576, 'x')},
                                {"folder", std::string(100, 'f')}})["name"],
              multibyte200);

    struct Case {
        const char *name;
        const char *cmd;
        Json payload;
        std::string error;
    };
    // Saving checks the name, then the folder, then the text, but updating checks the text before
    // the folder. The same two oversized fields therefore give different messages in the two
    // commands. A patch in array form must have 3 elements, so a single one is refused by its
    // length. An empty patch is valid, but the id must still exist.
    const Case kCases[] = {
        {"201 characters",
         "save_query",
         {{"name", multibyte200 + "é"}, {"queryText", "x"}},
         "Name must be 1–200 characters"},
        {"name before folder",
         "save_query",
         {{"name", ""}, {"queryText", "x"}, {"folder", std::string(101, 'f')}},
         "Name must be 1–200 characters"},
        {"folder before text",
         "save_query",
         {{"name", "n"}, {"queryText", std::string(1'048'577, 'x')}, {"folder", std::string(101, 'f')}},
         "Folder must be ≤100 characters"},
        {"text too long",
         "save_query",
         {{"name", "n"}, {"queryText", std::string(1'048'577, 'x')}},
         "Query text must be ≤1 MB"},
        {"unsaved connection",
         "save_query",
         {{"connectionId", "nope"}, {"name", "n"}, {"queryText", "x"}},
         "FOREIGN KEY constraint failed"},
        {"name required",
         "save_query",
         {{"queryText", "x"}},
         "invalid args `name` for command `save_query`: command save_query missing required key name"},
        {"text before folder on update",
         "update_saved_query",
         {{"id", id}, {"patch", {{"queryText", std::string(1'048'577, 'x')}, {"folder", std::string(101, 'f')}}}},
         "Query text must be ≤1 MB"},
        {"patch member of wrong type",
         "update_saved_query",
         {{"id", id}, {"patch", {{"name", 5}}}},
         "invalid args `patch` for command `update_saved_query`: invalid type: integer `5`, expected a string"},
        {"patch not a record",
         "update_saved_query",
         {{"id", id}, {"patch", "x"}},
         "invalid args `patch` for command `update_saved_query`: invalid type: string \"x\", expected struct "
         "UpdateSavedQueryPatch"},
        {"patch array too short",
         "update_saved_query",
         {{"id", id}, {"patch", Json::array({"a"})}},
         "invalid args `patch` for command `update_saved_query`: invalid length 1, expected struct "
         "UpdateSavedQueryPatch with 3 elements"},
        {"patch required",
         "update_saved_query",
         {{"id", id}},
         "invalid args `patch` for command `update_saved_query`: command update_saved_query missing required key "
         "patch"},
        {"unknown saved query",
         "update_saved_query",
         {{"id", "nope"}, {"patch", Json::object()}},
         "Saved query not found: nope"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(err(c.cmd, c.payload), c.error);
    }
    // Nothing of the refused calls was written.
    Json all = ok("get_saved_queries", Json::object());
    // Only the two accepted queries remain. The first one saved is still in second place with its
    // text "x"; a refused update that had touched it would have moved it to the top.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1]["query_text"], "x");
}

// Deletes a connection that has both a history entry and a saved query, then lists without a
// filter. Both lists must be empty, so the rows are really gone and haven't just lost their
// connection.
TEST_F(History, DeletingTheConnectionTakesItsRows) {
    run(a, "SELECT 1");
    ok("save_query", {{"connectionId", a}, {"name", "n"}, {"queryText", "x"}});
    ok("delete_connection", {{"id", a}});
    EXPECT_EQ(ok("get_query_history", Json::object()), Json::array());
    EXPECT_EQ(ok("get_saved_queries", Json::object()), Json::array());
}
