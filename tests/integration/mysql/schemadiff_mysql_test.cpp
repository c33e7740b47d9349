// compare_schemas against the real MariaDB: two databases that differ, the items, and the
// synchronisation SQL run on the target until a comparison finds nothing.
#include "drivers/mysql/mysql.hpp"
#include "results/cells.hpp"
#include "schemadiff/readers.hpp"
#include "support/diff_items.hpp"
#include "support/maria_fixtures.hpp"
#include "support/servers.hpp"
#include "support/test_app.hpp"
#include "util/process.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace korvanta;

namespace {

// Builds two databases that differ on purpose, has the app compare them, runs the SQL carried by
// the reported items on the target, and compares again: an empty second answer shows the SQL was
// complete. The fixture prepares the databases over direct links, while the app reaches them
// through two saved connections that a test opens itself. Some tests add tables over direct links
// before comparing. The lists run in order, one statement at a time, so a table precedes the
// indexes, foreign keys and views that name it.
const std::vector<std::string> kSourceDdl = {
    "CREATE TABLE users (id INT PRIMARY KEY, email VARCHAR(200) NOT NULL, age INT DEFAULT 18, "
    "CONSTRAINT users_email_key UNIQUE (email, id))",
    "CREATE INDEX users_age_idx ON users (age, id)",
    "CREATE TABLE orders (id BIGINT PRIMARY KEY, user_id INT NOT NULL, total DECIMAL(10,2) NOT NULL DEFAULT 0, "
    "CONSTRAINT orders_user_fk FOREIGN KEY (user_id) REFERENCES users (id) ON DELETE CASCADE)",
    "CREATE TABLE pk2 (b INT, a INT, PRIMARY KEY (b, a))",
    "CREATE VIEW adults AS SELECT id, age FROM users WHERE age >= 18",
};

// `users` is the one table both sides have, and it differs in several ways: `email` is shorter and
// nullable, `age` has no default, `legacy` is extra, one index covers fewer columns and another is
// extra. `audit` exists only here, `orders` and `pk2` only in the source, and the view differs in
// its bound, 21 against 18.
const std::vector<std::string> kTargetDdl = {
    "CREATE TABLE users (id INT PRIMARY KEY, email VARCHAR(100), age INT, legacy TEXT)",
    "CREATE INDEX users_age_idx ON users (age)",
    "CREATE INDEX users_email_idx ON users (email)",
    "CREATE TABLE audit (id INT)",
    "CREATE VIEW adults AS SELECT id, age FROM users WHERE age >= 21",
};

// Holds the two databases of one test, named after the process id so that parallel processes do
// not meet. `admin` is a direct link kept for the whole test and doubles as the sign that setup
// got as far as the server.
struct MariaSchemaDiff : ::testing::Test {
    test::TestApp t;
    test::MariaServer s = test::maria_server();
    std::string src_db = fmt::format("kvdiff_src_{}", getpid());
    std::string tgt_db = fmt::format("kvdiff_tgt_{}", getpid());
    std::unique_ptr<mysql::Conn> admin;
    std::string src_id, tgt_id;

    void SetUp() override {
        KV_REQUIRE_SERVERS();
        admin = mysql::Conn::connect(options(""));
        for (const auto &db : {src_db, tgt_db}) {
            // Process ids are reused, so a run that was killed may have left databases with these
            // very names.
            admin->query(fmt::format("DROP DATABASE IF EXISTS `{}`", db));
            admin->query(fmt::format("CREATE DATABASE `{}`", db));
        }
        // Each list goes over a link whose current database is the one being filled, so the
        // statements can use bare table names.
        auto src = mysql::Conn::connect(options(src_db));
        for (const auto &sql : kSourceDdl)
            src->query(sql);
        auto tgt = mysql::Conn::connect(options(tgt_db));
        for (const auto &sql : kTargetDdl)
            tgt->query(sql);
        // Both connections lead to the same server but are saved under different types, so the
        // comparison also runs across "mariadb" and "mysql".
        src_id = saved("source", "mariadb", src_db);
        tgt_id = saved("target", "mysql", tgt_db);
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when SetUp skipped the test; `admin` is then null and
        // there is nothing to drop.
        if (!admin) return;
        // The app's sessions are closed before the databases go, since DROP DATABASE waits for
        // locks that another session still holds on a table.
        for (const auto &id : t.app->state().open_connections.lock()->ids())
            t.ok("db_disconnect", dump_json(Json{{"connectionId", id}}));
        for (const auto &db : {src_db, tgt_db})
            admin->query(fmt::format("DROP DATABASE IF EXISTS `{}`", db));
    }

    mysql::ConnectOptions options(const std::string &db) const { return test::maria_options(s, db); }
    std::string saved(const std::string &name, const std::string &db_type, const std::string &db) {
        // The user's database is stored with the connection, but the id returned by the app is
        // what the other commands take.
        Json in{{"name", name},       {"db_type", db_type}, {"host", s.host},          {"port", s.port},
                {"username", s.user}, {"database", db},     {"tag_ids", Json::array()}};
        return t.ok("create_connection", dump_json(Json{{"input", in}}))["id"].get<std::string>();
    }
    void open(const std::string &id, const std::string &db) { test::connect_with(t, id, test::server_config(s, db)); }
    // Every statement of the comparison's items, run on the target in order. The queue runs no
    // DDL here, so each goes to the server directly.
    static void apply_sync(const Json &r, mysql::Conn &tgt) {
        // Order matters, both of the items and of the statements within one: a changed constraint
        // is first dropped and then added again, and a new table comes before the constraints on
        // it.
        for (const auto &item : r["items"])
            for (const auto &entry : item["sync_sql"]) {
                try {
                    tgt.query(entry.get<std::string>());
                } catch (const mysql::Error &e) {
                    // A failing statement is reported with its text and the loop goes on, so one
                    // run shows each statement that fails.
                    ADD_FAILURE() << entry.get<std::string>() << ": " << e.what();
                }
            }
    }
    Json compare() {
        // The tests open both connections before they call this. Source and target are not
        // interchangeable: the SQL in the answer changes the target.
        return t.ok("compare_schemas", dump_json(Json{{"sourceConnectionId", src_id},
                                                      {"sourceSchema", src_db},
                                                      {"targetConnectionId", tgt_id},
                                                      {"targetSchema", tgt_db}}));
    }
};

using test::summary;

} // namespace

TEST_F(MariaSchemaDiff, ItemsThenSyncLeavesNothingToDo) {
    open(src_id, src_db);
    open(tgt_id, tgt_db);
    Json r = compare();
    // A label is made of the database, the saved type and the connection id; the saved name
    // ("source", "target") does not appear.
    EXPECT_EQ(r["source_label"], fmt::format("{} (mariadb) · {}", src_db, src_id));
    EXPECT_EQ(r["target_label"], fmt::format("{} (mysql) · {}", tgt_db, tgt_id));
    // The order is part of the expectation, since the SQL is run in it. `users.email` is listed
    // three times because type, nullability and default are separate items. The foreign key of the
    // new table `orders` is an item of its own, placed after the changes to `users`, which it
    // refers to.
    EXPECT_EQ(summary(r["items"]), (std::vector<std::string>{
                                       "table audit removed !",
                                       "table orders added",
                                       "table pk2 added",
                                       "column users.age changed",
                                       "column users.email changed !",
                                       "column users.email changed !",
                                       "column users.email changed",
                                       "column users.legacy removed !",
                                       "constraint users.users_email_key added",
                                       "index users.users_age_idx changed !",
                                       "index users.users_email_idx removed !",
                                       "constraint orders.orders_user_fk added",
                                       "view adults changed",
                                   }));
    const std::string q = fmt::format("`{}`", tgt_db);
    // Entry i belongs to item i above. Types and defaults are written as the server reports them,
    // not as the DDL had them: INT becomes int(11), and DEFAULT 0 on a DECIMAL(10,2) becomes 0.00.
    // Both the type item and the nullability item of `email` carry the same full MODIFY COLUMN.
    // There are 12 entries for 13 items: the view at the end has no expected text here and is
    // covered by the second comparison.
    const std::vector<std::string> want_sql = {
        fmt::format("DROP TABLE {}.`audit`;", q),
        fmt::format("CREATE TABLE {}.`orders` (`id` bigint(20) NOT NULL, `user_id` int(11) NOT NULL, `total` "
                    "decimal(10,2) NOT NULL DEFAULT 0.00, PRIMARY KEY (`id`));",
                    q),
        fmt::format("CREATE TABLE {}.`pk2` (`b` int(11) NOT NULL, `a` int(11) NOT NULL, PRIMARY KEY (`b`, `a`));", q),
        fmt::format("ALTER TABLE {}.`users` ALTER COLUMN `age` SET DEFAULT 18;", q),
        fmt::format("ALTER TABLE {}.`users` MODIFY COLUMN `email` varchar(200) NOT NULL;", q),
        fmt::format("ALTER TABLE {}.`users` MODIFY COLUMN `email` varchar(200) NOT NULL;", q),
        fmt::format("ALTER TABLE {}.`users` ALTER COLUMN `email` DROP DEFAULT;", q),
        fmt::format("ALTER TABLE {}.`users` DROP COLUMN `legacy`;", q),
        fmt::format("ALTER TABLE {}.`users` ADD CONSTRAINT `users_email_key` UNIQUE (`email`, `id`);", q),
        fmt::format(
            "DROP INDEX `users_age_idx` ON {0}.`users`;\nCREATE INDEX `users_age_idx` ON {0}.`users` (`age`, `id`);",
            q),
        fmt::format("DROP INDEX `users_email_idx` ON {}.`users`;", q),
        fmt::format("ALTER TABLE {}.`orders` ADD CONSTRAINT `orders_user_fk` FOREIGN KEY (`user_id`) REFERENCES "
                    "`users` (`id`) ON DELETE CASCADE ON UPDATE RESTRICT;",
                    q),
    };
    // Bounded by both lists, so a missing item shows up as a failed expectation and not as an
    // access past the end.
    for (std::size_t i = 0; i < want_sql.size() && i < r["items"].size(); ++i) {
        SCOPED_TRACE(i);
        std::string joined;
        // An item may carry several statements; they are joined with a line break for the
        // comparison. The changed index, for instance, is a DROP INDEX followed by a CREATE INDEX.
        for (const auto &one : r["items"][i]["sync_sql"])
            joined += (joined.empty() ? "" : "\n") + one.get<std::string>();
        EXPECT_EQ(joined, want_sql[i]);
    }
    // MariaDB writes the default of a nullable column without one as the text NULL.
    EXPECT_EQ(r["items"][3]["detail"], Json::parse(R"([{"label":"default","old":"NULL","new":"18"}])"));
    // Item 6 is the default of `email`. The source column is NOT NULL without a default, so the
    // new side is empty text, whereas item 3 goes from NULL to 18.
    EXPECT_EQ(r["items"][6]["detail"], Json::parse(R"([{"label":"default","old":"NULL","new":""}])"));

    // Each entry holds one statement.
    auto tgt = mysql::Conn::connect(options(tgt_db));
    // `email` is widened and made NOT NULL before the unique constraint over it is added. Its
    // MODIFY COLUMN runs twice, once per item, so the statement has to be repeatable.
    for (const auto &item : r["items"])
        for (const auto &entry : item["sync_sql"]) {
            const std::string one = entry.get<std::string>();
            try {
                tgt->query(one);
            } catch (const mysql::Error &e) {
                ADD_FAILURE() << one << ": " << e.what();
            }
        }
    EXPECT_EQ(compare()["items"], Json::array());
}

// A nullability or type fix written as MODIFY COLUMN restates the rest of the column, so it
// never drops a default, an auto-increment, an ON UPDATE or a comment.
TEST_F(MariaSchemaDiff, ModifyColumnKeepsTheWholeDefinition) {
    auto src = mysql::Conn::connect(options(src_db));
    // Each column differs from the target in one property: the type of `id`, `at` and `d`, and the
    // nullability of `n`. What the two sides share, such as the default and the comment, is what a
    // careless MODIFY COLUMN would lose. The four backslashes are two in the SQL and one in the
    // stored comment.
    src->query("CREATE TABLE kv_mod (id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY, n INT NOT NULL DEFAULT 5 "
               "COMMENT 'it''s \\\\ five', at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE "
               "CURRENT_TIMESTAMP, d INT AS (n * 2) VIRTUAL)");
    auto tgt = mysql::Conn::connect(options(tgt_db));
    tgt->query("CREATE TABLE kv_mod (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, n INT NULL DEFAULT 5 "
               "COMMENT 'it''s \\\\ five', at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE "
               "CURRENT_TIMESTAMP, d BIGINT AS (n * 2) VIRTUAL)");
    // With a row in place the statements have to convert existing data, not just an empty table.
    tgt->query("INSERT INTO kv_mod (n) VALUES (1)");
    open(src_id, src_db);
    open(tgt_id, tgt_db);
    std::vector<std::string> sql;
    Json first = compare();
    // The fixture's own differences are in the answer too, so the statements are picked by the
    // table prefix of the item name.
    for (const auto &item : first["items"])
        if (item["name"].get<std::string>().rfind("kv_mod.", 0) == 0)
            for (const auto &e : item["sync_sql"])
                sql.push_back(e.get<std::string>());
    const std::string q = fmt::format("`{}`.`kv_mod`", tgt_db);
    // The expected order is by column name (at, d, id, n), not by position in the table. `id`
    // differs in type alone but has to repeat AUTO_INCREMENT; its primary key is not repeated,
    // because MODIFY COLUMN leaves keys in place.
    EXPECT_EQ(sql, (std::vector<std::string>{
                       fmt::format("ALTER TABLE {} MODIFY COLUMN `at` timestamp NOT NULL DEFAULT current_timestamp() "
                                   "ON UPDATE current_timestamp();",
                                   q),
                       fmt::format("ALTER TABLE {} MODIFY COLUMN `d` int(11) AS (`n` * 2) VIRTUAL;", q),
                       fmt::format("ALTER TABLE {} MODIFY COLUMN `id` bigint(20) NOT NULL AUTO_INCREMENT;", q),
                       fmt::format("ALTER TABLE {} MODIFY COLUMN `n` int(11) NOT NULL DEFAULT 5 COMMENT "
                                   "'it''s \\\\ five';",
                                   q),
                   }));
    for (const auto &one : sql)
        tgt->query(one);
    // IFNULL turns a real SQL NULL default into "-", which keeps it apart from the text NULL that
    // MariaDB reports for a nullable column without a default.
    auto rows = tgt->execute("SELECT column_name, is_nullable, IFNULL(column_default, '-'), extra, column_comment FROM "
                             "information_schema.columns WHERE table_schema = ? AND table_name = 'kv_mod' ORDER BY "
                             "ordinal_position",
                             {mysql::Param(tgt_db)});
    std::vector<std::string> got;
    for (std::size_t i = 0; i < rows.rows.size(); ++i) {
        std::string line;
        for (std::size_t c = 0; c < 5; ++c)
            line += (c ? "|" : "") + query::mysql_text(rows.fields[c], rows.rows[i][c]);
        got.push_back(line);
    }
    // Read from the server's catalogue rather than from the comparison, so a property the
    // comparison overlooked would still show up here.
    EXPECT_EQ(got, (std::vector<std::string>{
                       "id|NO|-|auto_increment|",
                       "n|NO|5||it's \\ five",
                       "at|NO|current_timestamp()|on update current_timestamp()|",
                       "d|YES|NULL|VIRTUAL GENERATED|",
                   }));
    std::vector<std::string> left;
    Json again = compare();
    // The prefix has no dot this time, so an item for the table itself would count as well. Other
    // tables may still differ, because only the statements for kv_mod were run.
    for (const auto &item : again["items"])
        if (item["name"].get<std::string>().rfind("kv_mod", 0) == 0) left.push_back(item["name"].get<std::string>());
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
}

TEST_F(MariaSchemaDiff, SnapshotReadsTheCatalogue) {
    // This test calls the reader directly on a server link; no saved connection of the app is
    // opened.
    auto c = mysql::Conn::connect(options(src_db));
    c->query("CREATE TABLE parent (x INT, y INT, PRIMARY KEY (x, y))");
    // The foreign key lists px, py while the unique key lists py, px, so a reader that sorted key
    // columns or took them in table order would get one of them wrong. The action is in lower case
    // to show that the snapshot does not echo the typed text.
    c->query("CREATE TABLE child (id INT PRIMARY KEY, px INT, py INT, note VARCHAR(10) DEFAULT '', "
             "CONSTRAINT child_parent FOREIGN KEY (px, py) REFERENCES parent (x, y) on update cascade, "
             "UNIQUE KEY child_u (py, px))");
    // The order note, py, px is neither alphabetical nor that of the table.
    c->query("CREATE INDEX child_three ON child (note, py, px)");
    auto snap = schemadiff::mysql_schema_snapshot(*c, "mariadb", src_db);
    EXPECT_EQ(snap.engine, "mariadb");
    EXPECT_EQ(snap.schema, src_db);
    std::vector<std::string> tables;
    for (const auto &tb : snap.tables)
        tables.push_back(tb.name);
    // Tables come sorted by name, with the fixture's own among them. The indexes below rely on
    // that: 0 is `child` and 3 is `pk2`.
    EXPECT_EQ(tables, (std::vector<std::string>{"child", "orders", "parent", "pk2", "users"}));
    const auto &child = snap.tables[0];
    ASSERT_EQ(child.foreign_keys.size(), 1u);
    const auto &k = child.foreign_keys[0];
    EXPECT_EQ(k.columns, (std::vector<std::string>{"px", "py"}));
    EXPECT_EQ(k.ref_table, "parent");
    EXPECT_EQ(k.ref_schema, src_db);
    EXPECT_EQ(k.ref_columns, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(k.on_update, "CASCADE");
    // No ON DELETE was written, and MariaDB reports the missing action as RESTRICT.
    EXPECT_EQ(k.on_delete, "RESTRICT");
    ASSERT_EQ(child.uniques.size(), 1u);
    // The definition of a unique constraint is its column list in key order.
    EXPECT_EQ(child.uniques[0].definition, "py, px");
    // Only the index that backs no constraint.
    ASSERT_EQ(child.indexes.size(), 1u);
    // `child_u` backs the unique constraint, and the server creates an index for the foreign key
    // because no other one starts with px, py. Neither may be listed here, or they would be
    // compared twice, as an index and as a constraint.
    EXPECT_EQ(child.indexes[0].name, "child_three");
    EXPECT_EQ(child.indexes[0].columns, (std::vector<std::string>{"note", "py", "px"}));
    EXPECT_FALSE(child.indexes[0].unique);
    // The key order b, a is kept and not sorted.
    EXPECT_EQ(snap.tables[3].primary_key, (std::vector<std::string>{"b", "a"}));
    ASSERT_EQ(snap.views.size(), 1u);
    EXPECT_EQ(snap.views[0].name, "adults");
    EXPECT_FALSE(snap.views[0].materialized);
    EXPECT_TRUE(snap.sequences.empty());
    EXPECT_TRUE(snap.enums.empty());

    // An unknown database gives an empty snapshot, not an error, because the catalogue simply has
    // no rows for it.
    auto empty = schemadiff::mysql_schema_snapshot(*c, "mysql", "no_such_db");
    EXPECT_TRUE(empty.tables.empty());
    EXPECT_EQ(empty.object_count, 0u);
}

// Generated, JSON and collated columns, CHECK constraints (fault of a table or of a column), a
// prefix and DESC index, a changed foreign key and CHECK, and a view over the compared database:
// after the sync the target's dump is the source's, database names aside, and its view reads
// the target's own table.
TEST_F(MariaSchemaDiff, SyncLeavesTheTargetLikeTheSourceByMariadbDump) {
    auto src = mysql::Conn::connect(options(src_db));
    // The four statements run in this order because the index and the view need `kinds` to exist.
    // The foreign key of `notes` points at the fixture's `users`.
    for (const char *sql :
         {"CREATE TABLE kinds (id INT PRIMARY KEY, j JSON, g INT AS (id * 2) STORED, h INT AS (id + 1) VIRTUAL, c "
          "VARCHAR(10) COLLATE utf8mb4_bin, n INT, CONSTRAINT n_pos CHECK (n > 0))",
          "CREATE INDEX kinds_c ON kinds (c(5) DESC, n)", "CREATE VIEW kind_ids AS SELECT id, j FROM kinds",
          "CREATE TABLE notes (id INT PRIMARY KEY, user_id INT, CONSTRAINT notes_user_fk FOREIGN KEY (user_id) "
          "REFERENCES users (id) ON DELETE CASCADE, CONSTRAINT notes_len CHECK (id < 1000))"})
        src->query(sql);
    auto tgt = mysql::Conn::connect(options(tgt_db));
    // Same names as in the source but other rules: no ON DELETE CASCADE, and a bound of 10 instead
    // of 1000. Both constraints must therefore be reported as changed, not as removed and added.
    tgt->query("CREATE TABLE notes (id INT PRIMARY KEY, user_id INT, CONSTRAINT notes_user_fk FOREIGN KEY (user_id) "
               "REFERENCES users (id), CONSTRAINT notes_len CHECK (id < 10))");
    open(src_id, src_db);
    open(tgt_id, tgt_db);
    Json r = compare();
    const std::string q = fmt::format("`{}`", tgt_db);
    // One expected item: the three texts find it, `sql` is its exact statement list in order, and
    // `destructive` is its flag.
    struct Case {
        const char *type, *name, *kind;
        std::vector<std::string> sql;
        bool destructive;
    };
    // JSON in MariaDB is an alias for LONGTEXT with a binary collation and a json_valid check,
    // which is why `j` is spelled that way. A column's own check stays in CREATE TABLE, while the
    // table's check `n_pos` and the index are items of their own. A changed constraint takes two
    // statements, drop and add, and is marked destructive. In the view the qualifier must name the
    // target's database, not the source's.
    const Case kCases[] = {
        {"table",
         "kinds",
         "added",
         {fmt::format("CREATE TABLE {}.`kinds` (`id` int(11) NOT NULL, `j` longtext COLLATE utf8mb4_bin NULL DEFAULT "
                      "NULL CHECK (json_valid(`j`)), `g` int(11) AS (`id` * 2) STORED, `h` int(11) AS (`id` + 1) "
                      "VIRTUAL, `c` varchar(10) COLLATE utf8mb4_bin NULL DEFAULT NULL, `n` int(11) NULL DEFAULT NULL, "
                      "PRIMARY KEY (`id`));",
                      q)},
         false},
        {"constraint",
         "kinds.n_pos",
         "added",
         {fmt::format("ALTER TABLE {}.`kinds` ADD CONSTRAINT `n_pos` CHECK (`n` > 0);", q)},
         false},
        {"index",
         "kinds.kinds_c",
         "added",
         {fmt::format("CREATE INDEX `kinds_c` ON {}.`kinds` (`c`(5) DESC, `n`);", q)},
         false},
        {"constraint",
         "notes.notes_len",
         "changed",
         {fmt::format("ALTER TABLE {}.`notes` DROP CONSTRAINT `notes_len`;", q),
          fmt::format("ALTER TABLE {}.`notes` ADD CONSTRAINT `notes_len` CHECK (`id` < 1000);", q)},
         true},
        {"constraint",
         "notes.notes_user_fk",
         "changed",
         {fmt::format("ALTER TABLE {}.`notes` DROP FOREIGN KEY `notes_user_fk`;", q),
          fmt::format("ALTER TABLE {0}.`notes` ADD CONSTRAINT `notes_user_fk` FOREIGN KEY (`user_id`) REFERENCES "
                      "{0}.`users` (`id`) ON DELETE CASCADE ON UPDATE RESTRICT;",
                      q)},
         true},
        {"view",
         "kind_ids",
         "added",
         {fmt::format("CREATE VIEW {0}.`kind_ids` AS select {0}.`kinds`.`id` AS `id`,{0}.`kinds`.`j` AS `j` from "
                      "{0}.`kinds`;",
                      q)},
         false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const Json *item = nullptr;
        // Items are looked up by type, name and kind instead of by position, since the fixture's
        // differences are in the same list. The pointer refers into `r`, which stays unchanged
        // while it is used.
        for (const auto &i : r["items"])
            if (i["object_type"] == c.type && i["name"] == c.name && i["kind"] == c.kind) item = &i;
        // Stops the test before the null pointer is read below.
        ASSERT_NE(item, nullptr);
        EXPECT_EQ((*item)["sync_sql"], Json(c.sql));
        EXPECT_EQ((*item)["destructive"], c.destructive);
    }

    apply_sync(r, *tgt);
    EXPECT_EQ(compare()["items"], Json::array());

    auto dump = [&](const std::string &db) {
        SpawnOptions o;
        // The arguments go to the program without a shell, so names need no quoting. --no-defaults
        // has to come first to be recognised; it keeps option files on the machine from changing
        // the output. The date and the comments are left out because they would make two equal
        // schemas differ.
        o.argv = {"mariadb-dump",
                  "--no-defaults",
                  "--host=" + s.host,
                  fmt::format("--port={}", s.port),
                  "--user=" + s.user,
                  "--no-data",
                  "--skip-dump-date",
                  "--skip-comments",
                  db};
        // The password travels in the environment, so it does not appear among the arguments that
        // a process list shows.
        o.env = {{"MYSQL_PWD", s.password}};
        auto out = run_process(std::move(o));
        // A program that could not be started has no exit code, so success() is false then too. An
        // ASSERT is not possible here, because it returns without a value and this lambda returns
        // text.
        EXPECT_TRUE(out.status.success()) << out.err;
        std::string text = out.out;
        // Each occurrence of the database name becomes "S", so that dumps of two databases can be
        // compared as text; view definitions contain the name as a qualifier. The loop ends
        // because "S" does not contain the name it replaces.
        for (std::size_t p; (p = text.find(db)) != std::string::npos;)
            text.replace(p, db.size(), "S");
        return text;
    };
    // This does not depend on what the comparison knows about: a difference it cannot see would
    // still appear in the dumps.
    EXPECT_EQ(dump(tgt_db), dump(src_db));
}

// A view over a table named like the compared database: only the database qualifier becomes the
// target's, so after the sync the target's view reads the target's table of that name.
TEST_F(MariaSchemaDiff, ViewOverATableNamedLikeTheDatabase) {
    auto src = mysql::Conn::connect(options(src_db));
    // The table has the same name as its database, so the stored view text holds that name twice
    // in a row, first as database and then as table. A plain text replacement would change both.
    src->query(fmt::format("CREATE TABLE `{0}` (id INT PRIMARY KEY, n INT)", src_db));
    src->query(fmt::format("CREATE VIEW same_named AS SELECT id, n FROM `{0}`", src_db));
    auto tgt = mysql::Conn::connect(options(tgt_db));
    open(src_id, src_db);
    open(tgt_id, tgt_db);
    apply_sync(compare(), *tgt);
    EXPECT_EQ(compare()["items"], Json::array());
    // Flattens the rows into one list of texts, row by row, with "NULL" for a null cell.
    auto cells = [](const mysql::Rows &rows) {
        std::vector<std::string> out;
        for (const auto &row : rows.rows)
            for (const auto &cell : row)
                out.push_back(cell.value_or("NULL"));
        return out;
    };
    const std::string views =
        "SELECT VIEW_DEFINITION FROM information_schema.VIEWS WHERE TABLE_SCHEMA = '{}' AND TABLE_NAME = 'same_named'";
    // Argument 0 is the target database and argument 1 the table, which keeps the source
    // database's name. fmt::runtime is needed because the query text is a variable and cannot be
    // checked at compile time.
    EXPECT_EQ(cells(tgt->query(fmt::format(fmt::runtime(views), tgt_db))),
              std::vector<std::string>{fmt::format("select `{0}`.`{1}`.`id` AS `id`,`{0}`.`{1}`.`n` AS `n` from "
                                                   "`{0}`.`{1}`",
                                                   tgt_db, src_db)});
    // The row is put into the target's table alone, so the view returns 1 and 7 only if it reads
    // that table and not the source's.
    tgt->query(fmt::format("INSERT INTO `{}` VALUES (1, 7)", src_db));
    EXPECT_EQ(cells(tgt->query("SELECT id, n FROM same_named")), (std::vector<std::string>{"1", "7"}));
}

// Two databases that differ only in one CHECK constraint: the comparison reports exactly it.
TEST_F(MariaSchemaDiff, ChecksAloneAreCompared) {
    // The two check texts are pasted behind the last column of the CREATE TABLE, so one that is
    // present brings its own leading comma. `summary` is the full list of lines expected for table
    // `c`.
    struct Case {
        const char *name, *source_check, *target_check;
        std::vector<std::string> summary;
    };
    const Case kCases[] = {
        {"added", ", CONSTRAINT c_pos CHECK (n > 0)", "", {"constraint c.c_pos added"}},
        {"removed", "", ", CONSTRAINT c_pos CHECK (n > 0)", {"constraint c.c_pos removed !"}},
        {"changed",
         ", CONSTRAINT c_pos CHECK (n > 0)",
         ", CONSTRAINT c_pos CHECK (n > 1)",
         {"constraint c.c_pos changed !"}},
        {"a column's own", "", "", {"column c.j changed !"}},
    };
    auto src = mysql::Conn::connect(options(src_db));
    auto tgt = mysql::Conn::connect(options(tgt_db));
    open(src_id, src_db);
    open(tgt_id, tgt_db);
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // The table is recreated on both sides, so no case sees what the previous one left or
        // synchronised.
        src->query("DROP TABLE IF EXISTS c");
        tgt->query("DROP TABLE IF EXISTS c");
        // The case name doubles as a switch: if it is reworded in the table above, this text has
        // to follow, or the case would compare two equal tables.
        const bool json = std::string(c.name) == "a column's own";
        src->query(fmt::format("CREATE TABLE c (id INT PRIMARY KEY, n INT, j {}{})", json ? "JSON" : "LONGTEXT",
                               c.source_check));
        tgt->query(fmt::format("CREATE TABLE c (id INT PRIMARY KEY, n INT, j LONGTEXT{})", c.target_check));
        // The JSON column brings both a binary collation and a check. Giving the target column the
        // same collation leaves the check as the one difference.
        if (json) tgt->query("ALTER TABLE c MODIFY j LONGTEXT COLLATE utf8mb4_bin");
        std::vector<std::string> got;
        Json r = compare();
        // The fixture's databases still differ in other tables in each round, so only lines naming
        // something in `c` are kept, such as "constraint c.c_pos added".
        for (const auto &line : test::summary(r["items"]))
            if (line.find(" c.") != std::string::npos) got.push_back(line);
        EXPECT_EQ(got, c.summary);
        // Applied, nothing is left.
        for (const auto &item : r["items"])
            if (item["name"].get<std::string>().rfind("c.", 0) == 0)
                for (const auto &sql : item["sync_sql"])
                    tgt->query(sql.get<std::string>());
        // A fresh comparison, filtered the same way; the other tables were never synchronised and
        // are expected to differ still.
        for (const auto &line : test::summary(compare()["items"]))
            EXPECT_EQ(line.find(" c."), std::string::npos) << line;
    }
}
