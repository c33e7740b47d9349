/*
 * Checks that opening a store brings an SQLite file of an older schema up to version 8 without
 * losing data, and that the finished schema enforces its links. A test first shapes a file through
 * StoreFile, then calls store::open_store, which runs the missing steps, and finally reads the
 * schema and the version rows back with plain queries. Most old files are made backwards: migrate
 * fully, then delete version rows and drop what the later steps added. The shaping connection has
 * to be closed before the file is opened again.
 */
#include "store/migrations.hpp"
#include "store/store.hpp"
#include "support/temp_dir.hpp"
#include "util/error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace korvanta;

namespace {

// Returns the first column of the result in row order. A query without rows gives an empty vector,
// which the tests use to show that something is absent.
std::vector<std::string> texts(sqlite::Db &db, const std::string &sql) {
    std::vector<std::string> out;
    auto st = db.prepare(sql);
    while (st.step())
        out.push_back(st.get_text(0));
    return out;
}

std::vector<std::string> columns(sqlite::Db &db, const std::string &table) {
    return texts(db, "SELECT name FROM pragma_table_info('" + table + "')");
}

// The cast is there because texts reads strings. Sorting uses the integer column, so a version 10
// would come after 9 and not before 2.
std::vector<std::string> versions(sqlite::Db &db) {
    return texts(db, "SELECT CAST(version AS TEXT) FROM schema_version ORDER BY version");
}

// There is one row per migration step. Version 1 has no row: it is a file whose schema_version
// table is empty.
const std::vector<std::string> kAllVersions = {"2", "3", "4", "5", "6", "7", "8"};

// The order matters in the comparisons. SQLite puts added columns at the end, so favorite and
// use_keychain, which belong to steps 7 and 8, stand last and in that order.
const std::vector<std::string> kNewConnectionColumns = {"id",
                                                        "name",
                                                        "db_type",
                                                        "host",
                                                        "port",
                                                        "username",
                                                        "database",
                                                        "folder_id",
                                                        "keychain_ref",
                                                        "ssh_host",
                                                        "ssh_port",
                                                        "ssh_user",
                                                        "ssh_auth_method",
                                                        "ssh_private_key_path",
                                                        "ssl_mode",
                                                        "ssl_ca_path",
                                                        "ssl_cert_path",
                                                        "ssl_key_path",
                                                        "environment",
                                                        "created_at",
                                                        "updated_at",
                                                        "favorite",
                                                        "use_keychain"};

// Holds a path and not an open database, so the test decides when the file is opened, changed and
// closed.
struct StoreFile {
    test::TempDir dir;
    // Its initializer reads dir, so it must stay declared after dir.
    std::string path = (dir / "korvanta.db").string();

    // A file migrated by this build, then changed by `sql` to look like an older one.
    void make_migrated(const std::string &sql = "") {
        // The store is local to this method, so it is gone before the test opens the file again.
        auto s = store::open_store(path);
        if (!sql.empty()) s.db().exec(sql);
    }
    // Opens the file without running migrations, so a test can build an old schema by hand or look
    // at what a failed step left behind.
    sqlite::Db open_raw() { return sqlite::Db::open(path); }
};

} // namespace

TEST(Migrations, NewFileGetsTheWholeSchema) {
    StoreFile f;
    auto s = store::open_store(f.path);
    auto &db = s.db();
    EXPECT_EQ(texts(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
              (std::vector<std::string>{"backup_history", "connection_tags", "connections", "folder_tags", "folders",
                                        "queries", "query_history", "recent_connections", "schema_version", "settings",
                                        "tags"}));
    // The name filter leaves out the indexes that SQLite makes by itself for text primary keys,
    // whose names begin with sqlite_autoindex.
    EXPECT_EQ(
        texts(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name"),
        (std::vector<std::string>{"idx_queries_connection", "idx_queries_folder", "idx_query_history_connection"}));
    EXPECT_EQ(versions(db), kAllVersions);
    EXPECT_EQ(columns(db, "connections"), kNewConnectionColumns);
    EXPECT_EQ(columns(db, "query_history").back(), "favorite");
    EXPECT_EQ(store::read_schema_version(db), 8);
    EXPECT_EQ(store::connection_column_names(db), kNewConnectionColumns);
}

TEST(Migrations, ReopeningAVersion8FileChangesNothing) {
    StoreFile f;
    // The settings row shows that a second open keeps stored data and does not build the tables
    // anew.
    f.make_migrated("INSERT INTO settings (key, value) VALUES ('theme', 'dark')");
    auto s = store::open_store(f.path);
    EXPECT_EQ(versions(s.db()), kAllVersions);
    EXPECT_EQ(texts(s.db(), "SELECT value FROM settings"), std::vector<std::string>{"dark"});
    EXPECT_EQ(columns(s.db(), "connections"), kNewConnectionColumns);
}

TEST(Migrations, VersionOneFileGainsColumnsAtTheEndInStepOrder) {
    StoreFile f;
    {
        // The inner scope closes this connection before open_store opens the same file.
        auto db = f.open_raw();
        // schema_version is created but left empty, which is how version 1 looks. The row in
        // connections is there to check that existing data lives through the added columns.
        db.exec(R"(
            CREATE TABLE schema_version (version INTEGER PRIMARY KEY);
            CREATE TABLE folders (id TEXT PRIMARY KEY, name TEXT NOT NULL,
                parent_id TEXT REFERENCES folders(id) ON DELETE SET NULL,
                created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
            CREATE TABLE connections (id TEXT PRIMARY KEY, name TEXT NOT NULL, db_type TEXT NOT NULL,
                host TEXT NOT NULL, port INTEGER, username TEXT,
                folder_id TEXT REFERENCES folders(id) ON DELETE SET NULL, keychain_ref TEXT,
                created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
            INSERT INTO connections (id, name, db_type, host, port, created_at, updated_at)
                VALUES ('c1', 'old', 'postgresql', 'h', 5432, 't', 't');
        )");
    }
    auto s = store::open_store(f.path);
    // The ten original columns keep their places and thirteen follow in step order. So database
    // stands after updated_at here but before folder_id in a new file, and code that reads this
    // table has to go by column name, not by position.
    EXPECT_EQ(columns(s.db(), "connections"),
              (std::vector<std::string>{"id",          "name",        "db_type",         "host",
                                        "port",        "username",    "folder_id",       "keychain_ref",
                                        "created_at",  "updated_at",  "database",        "ssh_host",
                                        "ssh_port",    "ssh_user",    "ssh_auth_method", "ssh_private_key_path",
                                        "ssl_mode",    "ssl_ca_path", "ssl_cert_path",   "ssl_key_path",
                                        "environment", "favorite",    "use_keychain"}));
    EXPECT_EQ(versions(s.db()), kAllVersions);
    // The old row keeps its values and takes the new defaults.
    EXPECT_EQ(texts(s.db(), "SELECT name || ':' || favorite || ':' || use_keychain FROM connections"),
              std::vector<std::string>{"old:0:1"});
}

TEST(Migrations, OlderVersionsRunOnlyTheirMissingSteps) {
    struct Case {
        const char *name;
        const char *downgrade; // turns a version-8 file into the older one
        const char *probe;     // a fact that tells which steps ran
        std::vector<std::string> expect;
    };
    // A downgrade removes version rows together with what those steps made. For version 6, rows 7
    // and 8 go, and with them recent_connections, connections.favorite and use_keychain. The
    // second case deletes row 8 but keeps the column, so step 8 has to cope with finding it there:
    // SQLite refuses to add a column name twice.
    const Case kCases[] = {
        {"version 7 without use_keychain",
         "DELETE FROM schema_version WHERE version = 8; ALTER TABLE connections DROP COLUMN use_keychain;",
         "SELECT name FROM pragma_table_info('connections') WHERE name IN ('favorite', 'use_keychain')",
         {"favorite", "use_keychain"}},
        {"version 7 that already has use_keychain",
         "DELETE FROM schema_version WHERE version = 8;",
         "SELECT name FROM pragma_table_info('connections') WHERE name = 'use_keychain'",
         {"use_keychain"}},
        {"version 6",
         "DELETE FROM schema_version WHERE version > 6; DROP TABLE recent_connections;"
         "ALTER TABLE connections DROP COLUMN use_keychain; ALTER TABLE connections DROP COLUMN favorite;",
         "SELECT name FROM sqlite_master WHERE name = 'recent_connections'",
         {"recent_connections"}},
        {"version 5",
         "DELETE FROM schema_version WHERE version > 5; DROP TABLE queries; DROP TABLE recent_connections;"
         "ALTER TABLE query_history DROP COLUMN favorite;"
         "ALTER TABLE connections DROP COLUMN use_keychain; ALTER TABLE connections DROP COLUMN favorite;",
         "SELECT name FROM pragma_table_info('query_history') WHERE name = 'favorite'",
         {"favorite"}},
        {"version 3",
         "DELETE FROM schema_version WHERE version > 3; DROP TABLE queries; DROP TABLE query_history;"
         "DROP TABLE backup_history; DROP TABLE recent_connections;"
         "ALTER TABLE connections DROP COLUMN use_keychain; ALTER TABLE connections DROP COLUMN favorite;",
         "SELECT name FROM sqlite_master WHERE type = 'table' AND name IN ('backup_history', 'query_history') "
         "ORDER BY name",
         {"backup_history", "query_history"}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // A new file for each case, so one downgrade cannot affect the next.
        StoreFile f;
        f.make_migrated(c.downgrade);
        auto s = store::open_store(f.path);
        EXPECT_EQ(versions(s.db()), kAllVersions);
        EXPECT_EQ(texts(s.db(), c.probe), c.expect);
        // This matches the order of a new file because the downgrades drop at most the two
        // trailing columns, which come back as favorite, then use_keychain.
        EXPECT_EQ(columns(s.db(), "connections"), kNewConnectionColumns);
    }
}

TEST(Migrations, ALaterVersionOpensUnchanged) {
    StoreFile f;
    // Row 9 puts the file ahead of the steps known here. The dropped table is the probe: if step 7
    // ran again, recent_connections would be back.
    f.make_migrated("INSERT INTO schema_version (version) VALUES (9); DROP TABLE recent_connections;");
    auto s = store::open_store(f.path);
    EXPECT_EQ(store::read_schema_version(s.db()), 9);
    EXPECT_TRUE(texts(s.db(), "SELECT name FROM sqlite_master WHERE name = 'recent_connections'").empty());
}

TEST(Migrations, StepSixRepeatsWhereItsColumnExistsAlready) {
    // A file where an earlier start added query_history.favorite but never wrote version 6.
    StoreFile f;
    // Rows 6, 7 and 8 go but only queries is dropped. Steps 6 to 8 therefore run again on a file
    // that still has both favorite columns, use_keychain and recent_connections.
    f.make_migrated("DELETE FROM schema_version WHERE version > 5; DROP TABLE queries;");
    auto s = store::open_store(f.path);
    EXPECT_EQ(versions(s.db()), kAllVersions);
    EXPECT_EQ(texts(s.db(), "SELECT name FROM sqlite_master WHERE name = 'queries'"),
              std::vector<std::string>{"queries"});
}

// SQLite keeps tables and indexes in one namespace, so a table with the index's name makes
// creating the index fail. That index comes last in step 6, so the new column and the queries
// table have been made by then and the rollback has something to undo.
TEST(Migrations, AFailedStepLeavesNothingAndRunsAgainWhole) {
    StoreFile f;
    // Version 5, with an object squatting on the name of step 6's last index.
    f.make_migrated("DELETE FROM schema_version WHERE version > 5; DROP TABLE queries; DROP TABLE "
                    "recent_connections; ALTER TABLE query_history DROP COLUMN favorite;"
                    "ALTER TABLE connections DROP COLUMN use_keychain; ALTER TABLE connections DROP COLUMN favorite;"
                    "CREATE TABLE idx_queries_folder (x);");
    try {
        store::open_store(f.path);
        // Reached only if the open succeeds. FAIL records the failure and returns from the test;
        // it does not throw into the catch below.
        FAIL() << "step 6 should fail";
    } catch (const sqlite::Error &e) {
        EXPECT_EQ(std::string(e.what()), "there is already a table named idx_queries_folder");
    }
    {
        // Step 6 rolled back whole: neither its column nor its table is there, no version row.
        auto db = f.open_raw();
        // The highest remaining row is 5, so the next open starts again at step 6.
        EXPECT_EQ(store::read_schema_version(db), 5);
        EXPECT_TRUE(texts(db, "SELECT name FROM pragma_table_info('query_history') WHERE name = 'favorite'").empty());
        EXPECT_TRUE(texts(db, "SELECT name FROM sqlite_master WHERE name = 'queries'").empty());
        // Removes the obstacle; the end of this scope then closes the file before the second try.
        db.exec("DROP TABLE idx_queries_folder");
    }
    auto s = store::open_store(f.path);
    EXPECT_EQ(versions(s.db()), kAllVersions);
    EXPECT_EQ(columns(s.db(), "query_history").back(), "favorite");
    EXPECT_EQ(columns(s.db(), "connections"), kNewConnectionColumns);
}

// SQLite enforces foreign keys only on connections that have them switched on, so this test also
// depends on open_store doing that.
TEST(Migrations, ForeignKeysCascadeAsTheSchemaSays) {
    StoreFile f;
    auto s = store::open_store(f.path);
    auto &db = s.db();
    // Parents go in before the rows that refer to them. The inserts without a column list, such as
    // the one into folders, rely on the table's column count and order, so a column added there
    // needs a value here too.
    db.exec(R"(
        INSERT INTO folders VALUES ('top', 'Top', NULL, 't', 't'), ('mid', 'Mid', 'top', 't', 't'),
                                   ('low', 'Low', 'mid', 't', 't');
        INSERT INTO tags (id, name, created_at) VALUES ('t1', 'prod', 't');
        INSERT INTO connections (id, name, db_type, host, folder_id, created_at, updated_at)
            VALUES ('c1', 'a', 'sqlite', '/x', 'mid', 't', 't');
        INSERT INTO connection_tags VALUES ('c1', 't1');
        INSERT INTO folder_tags VALUES ('mid', 't1');
        INSERT INTO query_history (id, connection_id, query_text, status) VALUES ('h1', 'c1', 'select 1', 'success');
        INSERT INTO queries (id, connection_id, name, query_text) VALUES ('q1', 'c1', 'n', 'select 1');
        INSERT INTO recent_connections VALUES ('c1', 't');
        INSERT INTO backup_history (id, connection_id, type, started_at) VALUES ('b1', 'c1', 'dump', 't');
    )");
    // Makes sure the link exists first, so that the empty result after the delete means it was
    // removed.
    EXPECT_EQ(texts(db, "SELECT tag_id FROM folder_tags"), std::vector<std::string>{"t1"});
    // This folder has a parent, a child, a connection and a tag link, so one delete tests them
    // together: the child and the connection lose their reference, while the tag link is deleted.
    db.exec("DELETE FROM folders WHERE id = 'mid'");
    EXPECT_EQ(texts(db, "SELECT COALESCE(folder_id, 'none') FROM connections"), std::vector<std::string>{"none"});
    // The child becomes a top-level folder; it is not moved up to 'top', the parent of the deleted
    // one.
    EXPECT_EQ(texts(db, "SELECT COALESCE(parent_id, 'top level') FROM folders WHERE id = 'low'"),
              std::vector<std::string>{"top level"});
    EXPECT_TRUE(texts(db, "SELECT tag_id FROM folder_tags").empty());
    db.exec("DELETE FROM connections WHERE id = 'c1'");
    // Rows in these tables belong to the connection and are deleted with it.
    for (const char *table : {"connection_tags", "query_history", "queries", "recent_connections"}) {
        SCOPED_TRACE(table);
        EXPECT_TRUE(texts(db, std::string("SELECT 'row' FROM ") + table).empty());
    }
    // Backup records outlive the connection they were made from.
    EXPECT_EQ(texts(db, "SELECT id FROM backup_history"), std::vector<std::string>{"b1"});
    try {
        // In SQLite, OR IGNORE passes over uniqueness and NOT NULL conflicts but not foreign key
        // violations, so this insert still has to throw.
        db.exec("INSERT OR IGNORE INTO connection_tags VALUES ('nobody', 'no-tag')");
        FAIL() << "dangling link accepted";
    } catch (const sqlite::Error &e) {
        EXPECT_EQ(std::string(e.what()), "FOREIGN KEY constraint failed");
    }
}
