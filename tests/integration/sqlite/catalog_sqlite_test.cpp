// Catalogue lists on a real SQLite file: the Chinook sample plus objects SQLite keeps for itself.
#include "drivers/sqlite/sqlite.hpp"
#include "support/files.hpp"
#include "support/sqlite_fixtures.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace korvanta;

namespace {

using test::read_file;

// Builds one expected record of get_tables. The keys go in as name, schema, table_type, and that
// order matters because the Chinook test compares the dumped text.
Json table(const std::string &name, const char *type) {
    return Json{{"name", name}, {"schema", "main"}, {"table_type", type}};
}

struct SqliteCatalog : test::SqliteAppTest {};

} // namespace

TEST_F(SqliteCatalog, ChinookListsUserObjectsOnly) {
    const char *fixtures = std::getenv("KV_FIXTURES");
    if (!fixtures) GTEST_SKIP() << "KV_FIXTURES is not set";
    std::string path = (t.dir / "chinook.db").string();
    {
        // The inner block ends the life of this handle before the application connects to the same
        // file.
        auto db = sqlite::Db::open(path);
        db.exec(read_file(std::string(fixtures) + "/chinook/Chinook_Sqlite.sql"));
        // Names close to SQLite's own prefix stay user objects; sqlite_sequence and sqlite_stat1 do not.
        db.exec("CREATE TABLE sqlitefoo (a); CREATE TABLE SQLiteLog (a); CREATE TABLE sqlite (a);"
                "CREATE TABLE counter (id INTEGER PRIMARY KEY AUTOINCREMENT); INSERT INTO counter DEFAULT VALUES;"
                "CREATE VIEW album_titles AS SELECT Title FROM Album; CREATE VIEW \"sqlite-view\" AS SELECT 1;"
                "CREATE INDEX counter_idx ON counter(id); CREATE TRIGGER counter_t AFTER INSERT ON counter BEGIN "
                "SELECT 1; END; ANALYZE;");
        // Guards the test itself: AUTOINCREMENT and ANALYZE should have made both internal tables.
        // If either were missing, its absence from the list below would prove nothing.
        auto own = db.prepare("SELECT count(*) FROM sqlite_master WHERE name IN ('sqlite_sequence', 'sqlite_stat1')");
        ASSERT_TRUE(own.step());
        ASSERT_EQ(own.get_int(0), 2);
    }
    connect("lite", path);

    Json expected = Json::array();
    for (const char *n : {"Album", "Artist", "Customer", "Employee", "Genre", "Invoice", "InvoiceLine", "MediaType",
                          "Playlist", "PlaylistTrack", "SQLiteLog", "Track", "counter", "sqlite", "sqlitefoo"})
        expected.push_back(table(n, "TABLE"));
    expected.push_back(table("album_titles", "VIEW"));
    expected.push_back(table("sqlite-view", "VIEW"));
    // std::string compares by bytes, so capitals come before small letters and views are mixed in
    // with tables: "Track", "album_titles", "counter", "sqlite", "sqlite-view", "sqlitefoo". The
    // hyphen sorts before the letter f.
    std::sort(expected.begin(), expected.end(),
              [](const Json &a, const Json &b) { return a["name"].get<std::string>() < b["name"].get<std::string>(); });

    // The schema argument is not used on SQLite.
    struct Case {
        const char *name;
        Json payload;
    };
    // All five payloads must give the same list; even "elsewhere", which names no schema of this
    // file, is accepted.
    const Case kCases[] = {
        {"absent", {{"connectionId", "lite"}}},
        {"null", {{"connectionId", "lite"}, {"schema", nullptr}}},
        {"main", {{"connectionId", "lite"}, {"schema", "main"}}},
        {"empty", {{"connectionId", "lite"}, {"schema", ""}}},
        {"another", {{"connectionId", "lite"}, {"schema", "elsewhere"}}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Compared as text: the key order of each record is part of the answer.
        EXPECT_EQ(dump_json(ok("get_tables", c.payload)), dump_json(expected));
    }
    EXPECT_EQ(ok("get_databases", {{"connectionId", "lite"}}), Json::array({"main"}));
    EXPECT_EQ(ok("get_schemas", {{"connectionId", "lite"}}), Json::array({"main"}));
}

TEST_F(SqliteCatalog, ThousandsOfTablesInOneCall) {
    std::string path = (t.dir / "wide.db").string();
    std::vector<std::string> names;
    {
        auto db = sqlite::Db::open(path);
        // One transaction around all 3500 statements, so the file is committed once and not after
        // every CREATE.
        sqlite::transaction(db, [&] {
            for (int i = 0; i < 3000; ++i) {
                // The zero padding makes creation order the same as name order: t0999 comes before
                // t1000, and every t before every v. That is why `names` can be compared with the
                // answer without sorting.
                names.push_back(fmt::format("t{:04}", i));
                db.exec(fmt::format("CREATE TABLE {} (id INTEGER PRIMARY KEY, v TEXT)", names.back()));
            }
            for (int i = 0; i < 500; ++i) {
                names.push_back(fmt::format("v{:04}", i));
                db.exec(fmt::format("CREATE VIEW {} AS SELECT * FROM t{:04}", names.back(), i));
            }
        });
    }
    connect("wide", path);
    Json got = ok("get_tables", {{"connectionId", "wide"}});
    // The size is asserted first so that the loop never indexes past the end of the answer. The
    // loop asserts too, so a shift by one entry stops at the first mismatch instead of reporting
    // thousands.
    ASSERT_EQ(got.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        ASSERT_EQ(got[i]["name"], names[i]) << i;
        // Entry 2999 is the table t2999 and entry 3000 the view v0000.
        ASSERT_EQ(got[i]["table_type"], i < 3000 ? "TABLE" : "VIEW") << i;
    }
}

TEST_F(SqliteCatalog, DatabaseListNeedsNoReadableFile) {
    // SQLite reads the file only when a statement needs its schema: the database and schema lists
    // answer, the table list reports the library's text unchanged.
    std::string path = (t.dir / "notes.txt").string();
    // The text has no SQLite header, so the file cannot pass for a database. The unnamed stream
    // closes at the end of this statement, which puts the bytes on disk before the connection is
    // made.
    std::ofstream(path) << std::string(4096, 'x');
    connect("junk", path);
    EXPECT_EQ(ok("get_databases", {{"connectionId", "junk"}}), Json::array({"main"}));
    EXPECT_EQ(ok("get_schemas", {{"connectionId", "junk"}}), Json::array({"main"}));
    EXPECT_EQ(err("get_tables", {{"connectionId", "junk"}}), "file is not a database");
}

TEST_F(SqliteCatalog, UnknownConnectionAndBadArguments) {
    // Nothing creates empty.db beforehand; connecting works all the same, and the table list is
    // empty rather than an error.
    connect("lite", (t.dir / "empty.db").string());
    EXPECT_EQ(ok("get_tables", {{"connectionId", "lite"}}), Json::array());
    struct Case {
        const char *cmd;
        Json payload;
        std::string error;
    };
    // An id that is absent, one of the wrong type and one that is well formed but unknown give
    // different errors. A null `connectionId` is refused, while a null `schema` is accepted by
    // get_tables.
    const Case kCases[] = {
        {"get_databases", {{"connectionId", "nope"}}, "Connection not found"},
        {"get_schemas", {{"connectionId", "nope"}}, "Connection not found"},
        {"get_tables", {{"connectionId", "nope"}}, "Connection not found"},
        {"get_tables", {{"connectionId", "nope"}, {"schema", "main"}}, "Connection not found"},
        {"get_tables", Json::object(),
         "invalid args `connectionId` for command `get_tables`: command get_tables missing required key connectionId"},
        {"get_tables",
         {{"connectionId", "lite"}, {"schema", 5}},
         "invalid args `schema` for command `get_tables`: invalid type: integer `5`, expected a string"},
        {"get_schemas",
         {{"connectionId", nullptr}},
         "invalid args `connectionId` for command `get_schemas`: invalid type: null, expected a string"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(dump_json(c.payload));
        EXPECT_EQ(err(c.cmd, c.payload), c.error);
    }
    // A failed lookup leaves the open connection as it was.
    EXPECT_TRUE(t.app->state().open_connections.lock()->contains("lite"));
}

TEST_F(SqliteCatalog, ListsKeepAConnectionFromEviction) {
    // Only c1.db is given unreadable contents, so that the table list on c1 fails while its
    // connection exists.
    std::ofstream((t.dir / "c1.db").string()) << std::string(4096, 'x');
    // Opens c0 to c4, leaving c0 as the one unused for longest. The uses that follow move c0, c1
    // and c2 ahead of c3 and c4.
    for (int i = 0; i < 5; ++i)
        connect(fmt::format("c{}", i), (t.dir / fmt::format("c{}.db", i)).string());
    // Each list counts as a use of its connection, also one that fails.
    ok("get_databases", {{"connectionId", "c0"}});
    EXPECT_EQ(err("get_tables", {{"connectionId", "c1"}}), "file is not a database");
    ok("get_schemas", {{"connectionId", "c2"}});
    connect("c5", (t.dir / "c5.db").string());
    connect("c6", (t.dir / "c6.db").string());
    // Opening c5 and c6 pushed out c3 and c4. If lists did not count as uses, c0 and c1 would have
    // gone instead and c2 to c6 would remain; if only the failed list did not count, c1 would be
    // missing.
    EXPECT_EQ(t.app->state().open_connections.lock()->ids(), (std::vector<std::string>{"c0", "c1", "c2", "c5", "c6"}));
}
