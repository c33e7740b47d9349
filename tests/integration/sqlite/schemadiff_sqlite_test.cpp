// compare_schemas on real SQLite files: the snapshot of "main", the command's failure texts, and
// the synchronisation SQL applied to the target file.
#include "drivers/sqlite/sqlite.hpp"
#include "schemadiff/readers.hpp"
#include "support/diff_items.hpp"
#include "support/sqlite_fixtures.hpp"
#include "support/test_app.hpp"
#include "util/process.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace korvanta;

namespace {

// Compares SQLite files through compare_schemas and proves the generated SQL by running it. The
// helpers follow the order a comparison needs: file() creates a database from DDL, saved() stores
// a connection and returns its id, open() connects that id, and compare() sends both ids. Leaving
// out a step is how the failure test gets its errors. One test skips the command and reads a
// snapshot directly; the last two apply the SQL to the target and compare again.
struct SqliteSchemaDiff : ::testing::Test {
    test::TestApp t;

    std::string file(const std::string &name, const std::string &ddl) {
        return test::make_sqlite_file((t.dir / name).string(), ddl);
    }
    // Only stores the connection, so comparing it before open() fails with "not connected".
    // Engines other than SQLite are given a port, which is never dialled because these tests open
    // only SQLite connections.
    std::string saved(const std::string &name, const std::string &db_type, const std::string &host) {
        Json in{{"name", name}, {"db_type", db_type}, {"host", host}, {"tag_ids", Json::array()}};
        if (db_type != "sqlite") in["port"] = 1;
        return t.ok("create_connection", dump_json(Json{{"input", in}}))["id"].get<std::string>();
    }
    void open(const std::string &id, const std::string &path) { test::connect_with(t, id, test::sqlite_config(path)); }
    // Both schema names default to "main", the name SQLite gives to the opened file itself.
    Json payload(const std::string &a, const std::string &b, const char *sa = "main", const char *sb = "main") {
        return Json{{"sourceConnectionId", a}, {"sourceSchema", sa}, {"targetConnectionId", b}, {"targetSchema", sb}};
    }
    Json compare(const std::string &a, const std::string &b, const char *sa = "main", const char *sb = "main") {
        return t.ok("compare_schemas", dump_json(payload(a, b, sa, sb)));
    }
    std::string compare_err(const std::string &a, const std::string &b) {
        return t.err("compare_schemas", dump_json(payload(a, b)));
    }
};

using test::summary;

} // namespace

TEST_F(SqliteSchemaDiff, SnapshotOfMain) {
    // The tables are picked for their awkward spots: a key declared in the order (b, a), a name
    // with a quote in it, a column without a type, an expression in an index, and a foreign key
    // that names no referenced columns. AUTOINCREMENT makes SQLite add its internal table
    // sqlite_sequence, which must not show up in the snapshot.
    std::string path = file("snap.db", R"sql(
        CREATE TABLE users (id INTEGER PRIMARY KEY, email TEXT NOT NULL UNIQUE, age INTEGER DEFAULT 18, note);
        CREATE TABLE pairs (a INT, b INT, PRIMARY KEY (b, a));
        CREATE TABLE "we""ird" (x TEXT DEFAULT NULL, y INT);
        CREATE INDEX "we""ird_y" ON "we""ird" (y);
        CREATE TABLE orders (id INTEGER PRIMARY KEY, user_id INTEGER REFERENCES users (id) ON DELETE CASCADE,
          pa INT, pb INT, FOREIGN KEY (pa, pb) REFERENCES pairs (a, b) ON UPDATE SET NULL,
          FOREIGN KEY (user_id) REFERENCES users);
        CREATE INDEX orders_user ON orders (user_id, pa);
        CREATE INDEX orders_expr ON orders (pa + pb, pb);
        CREATE TABLE sqlitedata (k TEXT);
        CREATE TABLE counter (id INTEGER PRIMARY KEY AUTOINCREMENT);
        INSERT INTO counter DEFAULT VALUES;
        CREATE VIEW adults AS SELECT id FROM users WHERE age >= 18;
    )sql");
    auto db = sqlite::Db::open(path);
    // A temporary table of the same name does not hide the file's own.
    db.exec("CREATE TEMP TABLE users (other TEXT)");
    auto s = schemadiff::sqlite_schema_snapshot(db);
    EXPECT_EQ(s.engine, "sqlite");
    EXPECT_EQ(s.schema, "main");
    std::vector<std::string> tables;
    for (const auto &tb : s.tables)
        tables.push_back(tb.name);
    // Tables come sorted by name, and sqlite_sequence is absent while sqlitedata stays. In a LIKE
    // pattern an underscore matches any character, so an unescaped sqlite_% would have dropped
    // sqlitedata as well.
    EXPECT_EQ(tables, (std::vector<std::string>{"counter", "orders", "pairs", "sqlitedata", "users", "we\"ird"}));
    ASSERT_EQ(s.views.size(), 1u);
    EXPECT_EQ(s.views[0].definition, "CREATE VIEW adults AS SELECT id FROM users WHERE age >= 18");
    // Six tables and one view; indexes are not counted.
    EXPECT_EQ(s.object_count, 7u);

    const auto &orders = s.tables[1];
    ASSERT_EQ(orders.foreign_keys.size(), 2u); // the key without referenced columns is left out
    const auto &k0 = orders.foreign_keys[0];
    const auto &k1 = orders.foreign_keys[1];
    // SQLite numbers a table's foreign keys from 0, with the last declared first. The key that is
    // left out is number 0, the two-column key is 1 and the inline one on user_id is 2, and the
    // names carry those numbers.
    EXPECT_EQ(k0.name, "fk_orders_1");
    EXPECT_EQ(k0.columns, (std::vector<std::string>{"pa", "pb"}));
    EXPECT_EQ(k0.ref_columns, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(k0.ref_table, "pairs");
    EXPECT_EQ(k0.ref_schema, "main");
    EXPECT_EQ(k0.on_update, "SET NULL");
    // The DDL gives no ON DELETE for this key, which SQLite reports as NO ACTION.
    EXPECT_EQ(k0.on_delete, "NO ACTION");
    EXPECT_EQ(k1.name, "fk_orders_2");
    EXPECT_EQ(k1.columns, std::vector<std::string>{"user_id"});
    EXPECT_EQ(k1.on_delete, "CASCADE");
    // Flattens each index to name(columns) for one comparison. The expression pa + pb has no
    // column name, so only pb is left of orders_expr.
    std::vector<std::string> indexes;
    for (const auto &ix : orders.indexes)
        indexes.push_back(fmt::format("{}({})", ix.name, fmt::join(ix.columns, ",")));
    // Sorted here so that the test does not depend on the order in which the indexes are listed.
    std::sort(indexes.begin(), indexes.end());
    EXPECT_EQ(indexes, (std::vector<std::string>{"orders_expr(pb)", "orders_user(user_id,pa)"}));

    EXPECT_EQ(s.tables[2].primary_key, (std::vector<std::string>{"a", "b"})); // column order, not key order
    const auto &users = s.tables[4];
    EXPECT_TRUE(users.indexes.empty()); // the UNIQUE column's automatic index
    EXPECT_TRUE(users.uniques.empty());
    ASSERT_EQ(users.columns.size(), 4u);
    EXPECT_EQ(users.columns[1].nullable, false);
    EXPECT_EQ(users.columns[2].default_value, std::optional<std::string>("18"));
    // The column note has no declared type, which gives an empty string.
    EXPECT_EQ(users.columns[3].data_type, "");
    const auto &weird = s.tables[5];
    // A written DEFAULT NULL is the text "NULL", distinct from a column without any default, which
    // has no value at all.
    EXPECT_EQ(weird.columns[0].default_value, std::optional<std::string>("NULL"));
    EXPECT_EQ(weird.columns[1].default_value, std::nullopt);
    ASSERT_EQ(weird.indexes.size(), 1u);
    EXPECT_EQ(weird.indexes[0].columns, std::vector<std::string>{"y"});
}

TEST_F(SqliteSchemaDiff, FailuresComeInOrder) {
    // None of the four connections is opened before the table of cases has run, which the "not
    // connected" cases rely on.
    std::string lite = saved("lite", "sqlite", (t.dir / "a.db").string());
    std::string pg = saved("pg", "postgresql", "localhost");
    std::string maria = saved("maria", "mariadb", "localhost");
    std::string my = saved("my", "mysql", "localhost");
    struct Case {
        const char *name;
        std::string source, target;
        std::string error;
    };
    // Several faults hold at once in most cases, and the text shows which check comes first:
    // source lookup, target lookup, engine family, then whether the source is open. For pg against
    // lite neither side is open, yet the family is what gets reported. MariaDB counts as mysql, so
    // maria against my passes the family check and fails only at the next one.
    const Case kCases[] = {
        {"unknown source, unknown target", "nope", "nope2", "Source connection failed: connection nope not found"},
        {"unknown target", lite, "nope2", "Target connection failed: connection nope2 not found"},
        {"engine families", pg, lite,
         "Schema diff requires the same engine family — source is postgresql, target is sqlite"},
        {"mariadb is named mysql", maria, lite,
         "Schema diff requires the same engine family — source is mysql, target is sqlite"},
        {"mariadb and mysql compare; source not open", maria, my,
         "Source connection failed: not connected (open it in the DB viewer first)"},
        {"source not open", lite, lite, "Source connection failed: not connected (open it in the DB viewer first)"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compare_err(c.source, c.target), c.error);
    }
    // Neither "a" nor "b" exists, but the missing argument is reported before any lookup.
    EXPECT_EQ(
        t.err("compare_schemas", R"({"sourceConnectionId": "a", "sourceSchema": "main", "targetConnectionId": "b"})"),
        "invalid args `targetSchema` for command `compare_schemas`: command compare_schemas missing required key "
        "targetSchema");

    // A file that is no database fails at its first catalogue query.
    std::string junk = (t.dir / "junk.db").string();
    // The temporary stream is closed at the end of this statement, so the 4096 bytes are on disk
    // before the file is opened. SQLite reads the header only when it first needs it, so opening
    // succeeds and the first query fails.
    std::ofstream(junk) << std::string(4096, 'x');
    std::string junk_id = saved("junk", "sqlite", junk);
    open(lite, (t.dir / "a.db").string());
    open(junk_id, junk);
    // Both sides are open now, so the earlier checks pass and the error comes from reading the
    // schema. The prefix tells which side failed.
    EXPECT_EQ(compare_err(junk_id, lite), "Source connection failed: file is not a database");
    EXPECT_EQ(compare_err(lite, junk_id), "Target connection failed: file is not a database");
}

TEST_F(SqliteSchemaDiff, SyncSqlAppliedToTheTarget) {
    // The two files differ in each kind of object: table, column, index and view. The NOT NULL on
    // email and the default on age differ as well, but neither has an entry in the expected list.
    std::string src = file("src.db", R"sql(
        CREATE TABLE users (id INTEGER PRIMARY KEY, email TEXT NOT NULL, age INTEGER DEFAULT 18, age2 INTEGER,
          nick TEXT NOT NULL DEFAULT '', extra TEXT NOT NULL);
        CREATE INDEX users_email ON users (email);
        CREATE TABLE tags (id INTEGER PRIMARY KEY, name TEXT, user_id INTEGER REFERENCES users (id));
        CREATE VIEW adults AS SELECT id FROM users WHERE age >= 18;
        CREATE VIEW "v2" AS SELECT 2 AS two;
    )sql");
    std::string tgt = file("tgt.db", R"sql(
        CREATE TABLE users (id INTEGER PRIMARY KEY, email TEXT, age INTEGER, age2 TEXT, old TEXT);
        CREATE INDEX users_age ON users (age);
        CREATE TABLE gone (x);
        CREATE VIEW v2 AS SELECT 1 AS one;
    )sql");
    std::string a = saved("src", "sqlite", src), b = saved("tgt", "sqlite", tgt);
    open(a, src);
    open(b, tgt);
    // The schema names sent here do not matter: both labels below still say main.
    Json r = compare(a, b, "ignored", "");
    EXPECT_EQ(r["source_label"], fmt::format("main (sqlite) · {}", a));
    EXPECT_EQ(r["target_label"], fmt::format("main (sqlite) · {}", b));
    // Tables come first, then columns, indexes and views, each kind in name order. Removed and
    // changed entries carry the "!" mark; added ones do not.
    EXPECT_EQ(summary(r["items"]), (std::vector<std::string>{
                                       "table gone removed !",
                                       "table tags added",
                                       "column users.age2 changed !",
                                       "column users.extra added",
                                       "column users.nick added",
                                       "column users.old removed !",
                                       "index users.users_age removed !",
                                       "index users.users_email added",
                                       "view adults added",
                                       "view v2 changed !",
                                   }));
    // Entry i belongs to item i of the list above. An empty array stands for a difference without
    // a statement: the changed type of age2, since SQLite cannot alter a column's type, and the
    // changed view v2. Each inner list holds a single string, so the JSON library builds an array
    // from it and not a key and value pair.
    Json expected_sql = {
        {"DROP TABLE \"gone\";"},
        // The source's own statement, foreign key included.
        {"CREATE TABLE tags (id INTEGER PRIMARY KEY, name TEXT, user_id INTEGER REFERENCES users (id));"},
        Json::array(),
        {"ALTER TABLE \"users\" ADD COLUMN \"extra\" TEXT;"},
        {"ALTER TABLE \"users\" ADD COLUMN \"nick\" TEXT NOT NULL DEFAULT '';"},
        {"ALTER TABLE \"users\" DROP COLUMN \"old\";"},
        {"DROP INDEX \"users_age\";"},
        {"CREATE INDEX users_email ON users (email);"},
        {"CREATE VIEW adults AS SELECT id FROM users WHERE age >= 18;"},
        Json::array(),
    };
    // The second bound keeps the loop inside the answer if it holds fewer items than expected.
    for (std::size_t i = 0; i < expected_sql.size() && i < r["items"].size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r["items"][i]["sync_sql"], expected_sql[i]);
    }
    // SQLite refuses to add a NOT NULL column without a default. The statement for extra therefore
    // adds a nullable column and the detail says so, whereas nick has DEFAULT '' and keeps its NOT
    // NULL.
    EXPECT_EQ(
        r["items"][3]["detail"],
        Json::parse(
            R"j([{"label":"nullable","old":"false","new":"true (SQLite cannot ADD COLUMN NOT NULL without DEFAULT)"}])j"));

    // Every statement, destructive ones included, on the target file; what SQLite cannot do is
    // what remains.
    {
        // The statements run in the order of the answer on a handle of their own, which goes out
        // of scope before the files are compared again.
        auto db = sqlite::Db::open(tgt);
        for (const auto &item : r["items"])
            for (const auto &sql : item["sync_sql"]) {
                SCOPED_TRACE(sql.get<std::string>());
                ASSERT_NO_THROW(db.exec(sql.get<std::string>()));
            }
    }
    // Just the two items that had no statement are left. The column extra does not return,
    // although it is nullable in the target and NOT NULL in the source.
    Json again = compare(a, b);
    EXPECT_EQ(summary(again["items"]), (std::vector<std::string>{"column users.age2 changed !", "view v2 changed !"}));
}

// Expression defaults, WITHOUT ROWID with its key order, generated columns and indexes other
// than plain column lists, into an empty file and into an older one: every statement through
// the queue's command, then the files' .schema alike.
TEST_F(SqliteSchemaDiff, SyncLeavesTheTargetLikeTheSourceBySchemaDump) {
    const char *source_ddl = R"sql(
        CREATE TABLE events (id INTEGER PRIMARY KEY, at TEXT DEFAULT (datetime('now')), n INT DEFAULT 0, twice INT GENERATED ALWAYS AS (n * 2) STORED, label TEXT AS (upper(at)) VIRTUAL);
        CREATE TABLE pairs (a INT, b INT, note TEXT, PRIMARY KEY (b, a)) WITHOUT ROWID;
        CREATE INDEX events_lower ON events (lower(at));
        CREATE INDEX events_partial ON events (n) WHERE n > 10;
        CREATE INDEX events_desc ON events (n DESC);
        CREATE VIEW recent AS SELECT id, at FROM events WHERE n > 0;
    )sql";
    std::string src = file("rich_src.db", source_ddl);
    struct Case {
        const char *name, *target_ddl;
    };
    // The older target already has events in full, but lacks pairs, the view and events_partial.
    // Its events_lower and events_desc share their names with the source's indexes and differ only
    // in upper against lower and in the missing DESC, so comparing names or plain column lists
    // would miss them.
    const Case kCases[] = {
        {"empty target", ""},
        {"older target",
         "CREATE TABLE events (id INTEGER PRIMARY KEY, at TEXT DEFAULT (datetime('now')), n INT DEFAULT 0, twice INT "
         "GENERATED ALWAYS AS (n * 2) STORED, label TEXT AS (upper(at)) VIRTUAL); CREATE INDEX events_lower ON events "
         "(upper(at)); CREATE INDEX events_desc ON events (n);"},
    };
    std::string a = saved("rich src", "sqlite", src);
    open(a, src);
    int at = 0;
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        std::string path = file(fmt::format("rich_tgt{}.db", at), c.target_ddl);
        // The counter goes up only here, after the file name has used it, so rich_tgt0.db belongs
        // to "rich tgt 0".
        std::string b = saved(fmt::format("rich tgt {}", at++), "sqlite", path);
        open(b, path);
        Json r = compare(a, b);
        int n = 0;
        for (const auto &item : r["items"])
            for (const auto &sql : item["sync_sql"]) {
                // Each statement is sent as a change of its own, with ids d1, d2 and so on, in the
                // order of the answer.
                Json change{{"type", "ddl"}, {"id", fmt::format("d{}", ++n)}, {"sql", sql}};
                auto out = t.call("execute_change", dump_json(Json{{"connectionId", b}, {"change", change}}));
                // A failed statement does not end the loop, so one run reports every statement
                // that the target refuses.
                EXPECT_TRUE(out.ok) << sql.get<std::string>() << ": " << out.error;
            }
        // Nothing may remain, but this only shows that the comparison sees no difference. The dump
        // below checks the files without using its code.
        EXPECT_EQ(compare(a, b)["items"], Json::array());
        // Runs the sqlite3 command line program, which must be installed, and returns the file's
        // statements as a sorted list.
        auto schema = [](const std::string &file) {
            SpawnOptions o;
            o.argv = {"sqlite3", file, ".schema"};
            auto out = run_process(std::move(o));
            EXPECT_TRUE(out.status.success()) << out.err;
            // One line per object, in name order: the order in which they were made differs.
            std::vector<std::string> lines;
            std::size_t from = 0;
            // Cuts the dump at each semicolon that ends a line, so a statement spanning several
            // lines stays whole. For "A;\nB;\n" the first cut is at 1 and the search goes on at 3,
            // giving "A" and "B". Text without a closing semicolon is taken to the end, which also
            // ends the loop.
            while (from < out.out.size()) {
                std::size_t end = out.out.find(";\n", from);
                lines.push_back(out.out.substr(from, end == std::string::npos ? std::string::npos : end - from));
                from = end == std::string::npos ? out.out.size() : end + 2;
            }
            std::sort(lines.begin(), lines.end());
            return lines;
        };
        EXPECT_EQ(schema(path), schema(src));
    }
}
