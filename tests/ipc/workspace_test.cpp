// Settings, connections import/export and the demo database through the real dispatcher.
#include "support/test_app.hpp"

#include "drivers/sqlite/session.hpp"
#include "drivers/sqlite/sqlite.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace korvanta;

namespace {

// Each test starts with an app that has already been set up, so the demo file exists and its
// connection is the only one saved.
struct Workspace : ::testing::Test {
    test::TestApp t;

    std::filesystem::path demo_path() { return t.dir / "data" / "demo.db"; }

    Json connections() { return t.ok("get_connections"); }

    // Looks the demo connection up by name on each call, so it sees an id that changed after a
    // delete. Answers "" when there is none.
    std::string demo_id() {
        for (const auto &c : connections())
            if (c["name"] == "Korvanta Demo (SQLite)") return c["id"].get<std::string>();
        return "";
    }

    // Dumping a Json object escapes text nested in it, which the import commands need because
    // their `json` argument is itself JSON text.
    static std::string payload(const Json &j) { return j.dump(); }
};

// Reads the first column of the first row through a connection of its own, closed on return, so
// `sql` must yield a row. It sees what is in the file, not what the app holds in memory.
std::int64_t scalar(const std::filesystem::path &db_path, const std::string &sql) {
    auto db = sqlite::Db::open(db_path.string());
    auto s = db.prepare(sql);
    s.step();
    return s.get_int(0);
}

} // namespace

TEST_F(Workspace, SettingsRoundTrip) {
    Json s = t.ok("get_settings");
    // Compared as dumped text, so the form of the values counts as well as their content.
    EXPECT_EQ(s.dump(), Json::parse(t.ok("export_settings").get<std::string>())["settings"].dump());
    EXPECT_EQ(s["theme"], "system");

    EXPECT_TRUE(t.ok("update_setting", R"({"key": "editor_font_size", "value": "7"})").is_null());
    EXPECT_TRUE(t.ok("update_setting", R"({"key": "theme", "value": "dark"})").is_null());
    EXPECT_TRUE(t.ok("update_setting", R"({"key": "whatever", "value": ""})").is_null());
    s = t.ok("get_settings");
    // The text "7" was accepted but reads back as the number 8, while the unknown key was accepted
    // and does not show up at all.
    EXPECT_EQ(s["editor_font_size"], 8);
    EXPECT_EQ(s["theme"], "dark");
    EXPECT_FALSE(s.contains("whatever"));

    // Export, change, import the export: everything reads back as exported.
    std::string exported = t.ok("export_settings").get<std::string>();
    EXPECT_EQ(exported.find('\n'), std::string::npos);
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(exported.rfind(R"({"schemaVersion":1,"settings":{"confirm_before_delete":true,)", 0), 0u);
    t.ok("update_setting", R"({"key": "theme", "value": "light"})");
    t.ok("update_setting", R"({"key": "tag_order", "value": "[\"t1\"]"})");
    EXPECT_TRUE(t.ok("import_settings", payload({{"json", exported}})).is_null());
    s = t.ok("get_settings");
    EXPECT_EQ(s["theme"], "dark");
    EXPECT_EQ(s["tag_order"], "[\"t1\"]"); // absent from the file: left as stored
    // The export carries null for tag_order, and importing that null did not erase the stored
    // value. Putting null back here lets all the other settings be compared with the export at
    // once.
    s["tag_order"] = nullptr;
    EXPECT_EQ(s.dump(), Json::parse(exported)["settings"].dump());
}

TEST_F(Workspace, SettingsCommandFailures) {
    struct Case {
        const char *name;
        const char *cmd;
        std::string payload;
        const char *error;
    };
    // The file in the "bad file" case is valid JSON with an empty settings object; column 15 is
    // the brace that closes that object, where the first required field is found to be missing.
    const Case kCases[] = {
        {"import of a number", "import_settings", R"({"json": 5})",
         "invalid args `json` for command `import_settings`: invalid type: integer `5`, expected a string"},
        {"import without json", "import_settings", "{}",
         "invalid args `json` for command `import_settings`: command import_settings missing required key json"},
        {"bad file", "import_settings", payload({{"json", R"({"settings": {}})"}}),
         "invalid settings file: missing field `confirm_before_delete` at line 1 column 15"},
        {"update without value", "update_setting", R"({"key": "theme"})",
         "invalid args `value` for command `update_setting`: command update_setting missing required key value"},
        {"update with a number", "update_setting", R"({"key": "theme", "value": 3})",
         "invalid args `value` for command `update_setting`: invalid type: integer `3`, expected a string"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(t.err(c.cmd, c.payload), c.error);
    }
    // None of the refused calls changed the stored theme.
    EXPECT_EQ(t.ok("get_settings")["theme"], "system");
}

TEST_F(Workspace, ConnectionsExportAndImport) {
    std::string text = t.ok("export_connections").get<std::string>();
    Json doc = Json::parse(text);
    ASSERT_EQ(doc["connections"].size(), 1u); // the demo connection
    EXPECT_EQ(doc["version"], 1);
    // Unlike the settings export, this one is indented by two spaces and spread over lines.
    EXPECT_EQ(text.rfind("{\n  \"connections\": [\n    {\n      \"created_at\": ", 0), 0u);

    Json r = t.ok("import_connections", payload({{"json", R"([
        {"name": "Shop", "db_type": "postgresql", "host": "db.local", "port": 5432, "username": "app"},
        {"name": "", "db_type": "mysql", "host": "h", "port": 3306},
        {"name": "Cache", "db_type": "redis", "host": "cache.local", "port": 6379}
    ])"}}));
    // The record with the empty name is skipped without stopping the others, and its index counts
    // from 0 in the imported array. With the demo connection that makes 1 + 2 = 3.
    EXPECT_EQ(
        r.dump(),
        R"({"imported":2,"skipped":1,"skippedRecords":[{"index":1,"reason":"missing or empty name"}],"droppedLinks":0})");
    EXPECT_EQ(connections().size(), 3u);

    // The export imports back: every connection once more, with new ids.
    r = t.ok("import_connections", payload({{"json", t.ok("export_connections").get<std::string>()}}));
    // Records are not matched against saved connections, so the three exported ones are added
    // beside the originals: 3 + 3 = 6.
    EXPECT_EQ(r["imported"], 3);
    EXPECT_EQ(r["skipped"], 0);
    Json list = connections();
    ASSERT_EQ(list.size(), 6u);
    std::set<std::string> ids;
    for (const auto &c : list)
        ids.insert(c["id"].get<std::string>());
    // The set drops duplicates, so six entries mean that no imported connection reused an id.
    EXPECT_EQ(ids.size(), 6u);

    // The text ends after its fifth character, hence column 5.
    EXPECT_EQ(t.err("import_connections", payload({{"json", "[1, 2"}})),
              "invalid JSON: EOF while parsing a list at line 1 column 5");
    EXPECT_EQ(t.err("import_connections", R"({"json": null})"),
              "invalid args `json` for command `import_connections`: invalid type: null, expected a string");
    // Neither failed import added anything.
    EXPECT_EQ(connections().size(), 6u);
}

TEST_F(Workspace, AFreshStartRegistersTheDemoDatabase) {
    Json list = connections();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["name"], "Korvanta Demo (SQLite)");
    EXPECT_EQ(list[0]["db_type"], "sqlite");
    EXPECT_EQ(list[0]["host"], demo_path().string());
    EXPECT_EQ(list[0]["environment"], "development");
    EXPECT_EQ(scalar(demo_path(), "PRAGMA user_version"), 3);
    EXPECT_EQ(scalar(demo_path(), "SELECT COUNT(*) FROM audit_log"), 500);

    // A second start keeps the file (and its edits) and adds no second connection.
    sqlite::Db::open(demo_path().string()).exec("DELETE FROM audit_log WHERE id > 10");
    // setup answers an error text on failure, so having no value means success.
    ASSERT_FALSE(app::setup(*t.app).has_value());
    EXPECT_EQ(connections().size(), 1u);
    // Reseeding would have brought back 500 rows; 10 shows that the edited file was kept.
    EXPECT_EQ(scalar(demo_path(), "SELECT COUNT(*) FROM audit_log"), 10);
}

TEST_F(Workspace, RecreateRebuildsOnlyWhatIsMissing) {
    std::string id = demo_id();
    // Removes the items before their orders, so none is left pointing at a missing order. Of the
    // 50 orders 40 stay.
    sqlite::Db::open(demo_path().string())
        .exec("DELETE FROM order_items WHERE order_id > 40; DELETE FROM orders WHERE id > 40");
    EXPECT_EQ(t.ok("recreate_demo_db"), "Demo database connection re-created.");
    EXPECT_EQ(demo_id(), id);
    // The file was still there, so it was not refilled, and the connection kept its id.
    EXPECT_EQ(scalar(demo_path(), "SELECT COUNT(*) FROM orders"), 40);

    t.ok("delete_connection", payload({{"id", id}}));
    // Now both the connection and the file are gone, so both have to be made anew: a different id
    // and the full 50 orders.
    std::filesystem::remove(demo_path());
    EXPECT_EQ(t.ok("recreate_demo_db"), "Demo database connection re-created.");
    // demo_id() answers "" for a missing connection, which would also differ from `id`; this check
    // rules that out.
    EXPECT_NE(demo_id(), "");
    EXPECT_NE(demo_id(), id);
    EXPECT_EQ(scalar(demo_path(), "SELECT COUNT(*) FROM orders"), 50);
}

TEST_F(Workspace, RegenerateClosesTheOpenDemoSessionAndReseeds) {
    std::string id = demo_id();
    // An open session on the demo file, as db_connect leaves it.
    auto db = sqlite::SessionDb::open(demo_path().string());
    // Taken before `db` is moved into the open connections, and kept so that the test can later
    // tell whether the session was closed.
    std::shared_ptr<sqlite::InterruptHandle> interrupt = db.interrupt_handle();
    t.app->state().open_connections.lock()->insert_open_connection(id, session::SqliteConnection{std::move(db)});
    // The open connection and its cancel handle are registered separately under the same id, and
    // regenerating has to remove both.
    t.app->state().cancel_registry.register_cancel_handle(id, session::SqliteCancel{interrupt});
    // Leaves 18 users, so the 20 counted below can come only from fresh data. Addresses go first
    // so that none refers to a deleted user.
    sqlite::Db::open(demo_path().string())
        .exec("DELETE FROM addresses WHERE user_id > 18; DELETE FROM users WHERE id > 18");

    EXPECT_EQ(t.ok("regenerate_demo_db"), "Demo database regenerated with fresh data.");
    EXPECT_FALSE(interrupt->attached()); // the session was closed
    EXPECT_FALSE(t.app->state().open_connections.lock()->contains(id));
    EXPECT_FALSE(t.app->state().cancel_registry.contains(id));
    // The saved connection survives; only its session and the file's content are replaced.
    EXPECT_EQ(demo_id(), id);
    EXPECT_EQ(scalar(demo_path(), "SELECT COUNT(*) FROM users"), 20);

    // Without the demo connection: the file is rebuilt and a new connection added.
    t.ok("delete_connection", payload({{"id", id}}));
    EXPECT_EQ(t.ok("regenerate_demo_db"), "Demo database regenerated with fresh data.");
    EXPECT_NE(demo_id(), "");
    EXPECT_NE(demo_id(), id);
    EXPECT_EQ(connections().size(), 1u);
}

TEST(WorkspaceStart, ABrokenDemoPathOnlyPrintsALine) {
    // Passing false leaves setup to the test, which can then prepare the data directory first.
    test::TestApp t(false);
    // Makes demo.db a directory with something in it, so SQLite cannot open it as a file.
    std::filesystem::create_directories(t.dir / "data" / "demo.db" / "inside");
    // Capturing has to begin before setup, which prints the line.
    testing::internal::CaptureStderr();
    // A demo database that cannot be made does not fail the start; the app runs on without that
    // connection.
    ASSERT_FALSE(app::setup(*t.app).has_value());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to set up demo DB: unable to open database file\n");
    EXPECT_TRUE(t.ok("get_connections").empty());
    // When asked for directly, the same failure is returned as the command's error.
    EXPECT_EQ(t.err("recreate_demo_db"), "unable to open database file");
    EXPECT_EQ(t.ok("get_settings")["theme"], "system");
}

TEST(WorkspaceStart, AnOutdatedDemoFileIsReplacedAtStart) {
    test::TestApp t(false);
    std::filesystem::create_directories(t.dir / "data");
    auto path = t.dir / "data" / "demo.db";
    {
        // The inner scope closes this connection before setup works on the file.
        auto db = sqlite::Db::open(path.string());
        db.exec("CREATE TABLE leftover (x); PRAGMA user_version = 2");
    }
    ASSERT_FALSE(app::setup(*t.app).has_value());
    EXPECT_EQ(scalar(path, "PRAGMA user_version"), 3);
    // The old table is gone, so the file was replaced and not upgraded in place.
    EXPECT_EQ(scalar(path, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'leftover'"), 0);
    EXPECT_EQ(t.ok("get_connections").size(), 1u);
}
