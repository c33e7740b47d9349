// sqlite_dump, sqlite_restore and sqlite_sync on real files, through the command table, with the
// one backup-progress event of each job.
#include "backup/sqlite_jobs.hpp"
#include "drivers/sqlite/sqlite.hpp"
#include "support/backup_fixture.hpp"
#include "support/files.hpp"
#include "support/test_app.hpp"
#include "util/pending_files.hpp"
#include "util/process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

using namespace korvanta;
namespace fs = std::filesystem;

namespace {

using test::read_file;
using test::write_file;

// Runs the SQLite dump, restore and sync jobs on files in a temporary directory and judges them by
// comparing text. A typical test fills a database with exec(), registers its path with saved(),
// hands the returned id to dump(), restore() or sync(), and compares the result, less its job id,
// with kCompleted or failed(...). dump_text() serves as the fingerprint of a database: the same
// text before and after means the target was left alone, and the same text from two files means
// the copy is faithful.
void exec(const fs::path &db, const std::string &sql) {
    auto d = sqlite::Db::open(db.string());
    d.exec(sql);
}

// Dumps straight into memory, with no connection, job or output file. The writer hands its text
// over in pieces, so the callback appends. Db::open creates a missing file, so check that a path
// is absent before calling this on it, not after.
std::string dump_text(const fs::path &db) {
    auto d = sqlite::Db::open(db.string());
    std::string out;
    backup::write_sqlite_dump(d, [&](std::string_view s) { out.append(s); });
    return out;
}

// What the sqlite3 program itself prints for a command on the file.
std::string sqlite3_cli(const fs::path &db, const std::string &command) {
    // Needs a sqlite3 program on the machine. A failed run is recorded with ADD_FAILURE, because
    // the ASSERT macros cannot be used in a function that returns a value; the test goes on with
    // whatever was printed.
    SpawnOptions o;
    o.argv = {"sqlite3", db.string(), command};
    auto r = run_process(std::move(o));
    if (!r.status.success()) ADD_FAILURE() << command << ": " << r.err;
    return r.out;
}

// Gives entries such as "table:t" in sorted order. Nothing is filtered out, so SQLite's own tables
// and automatic indexes would be listed too, for example sqlite_sequence once a table uses
// AUTOINCREMENT.
std::vector<std::string> object_names(const fs::path &db) {
    auto d = sqlite::Db::open(db.string());
    auto st = d.prepare("SELECT type || ':' || name FROM sqlite_master ORDER BY 1");
    std::vector<std::string> out;
    while (st.step())
        out.push_back(st.get_text(0));
    return out;
}

struct SqliteBackup : test::BackupTest {
    void SetUp() override {
        uuid_job_ids = true;
        // CommandFrame counts the recorded events, so recording has to start before the first job.
        record_events();
    }
    fs::path file(const std::string &name) { return t.dir / name; }
    // Registers the path as the host of a new connection and returns its id. The file need not
    // exist, which the tests for missing sources and new targets use. The counter gives each
    // connection its own name, and types other than sqlite get a port as well.
    std::string saved(const fs::path &path, const std::string &db_type = "sqlite") {
        Json input{{"name", "conn " + std::to_string(++count)},
                   {"db_type", db_type},
                   {"host", path.string()},
                   {"tag_ids", Json::array()}};
        if (db_type != "sqlite") input["port"] = 5432;
        return t.ok("create_connection", dump_json(Json{{"input", input}}))["id"].get<std::string>();
    }
    Json dump(const std::string &id, const fs::path &out) {
        return job("sqlite_dump", {{"connectionId", id}, {"options", {{"filePath", out.string()}}}});
    }
    // With clean false the script runs on top of what the target already holds; with clean true
    // the old objects are gone after a successful restore.
    Json restore(const std::string &id, const fs::path &script, bool clean) {
        return job("sqlite_restore",
                   {{"connectionId", id}, {"options", {{"filePath", script.string()}, {"clean", clean}}}});
    }
    Json sync(const std::string &from, const std::string &to) {
        return job("sqlite_sync", {{"options", {{"sourceConnectionId", from}, {"targetConnectionId", to}}}});
    }
};

using test::failed;
using test::kCompleted;
using test::without_id;

TEST_F(SqliteBackup, DumpTextOfEveryObjectKind) {
    auto db = file("src.db");
    // Each object brings a quoting or ordering problem: quotes inside strings and names, a line
    // break inside a value, NULL beside an empty blob, a generated column, and a counter that has
    // moved past the last remaining row. The line starting with "lines" must stay unindented, as
    // leading spaces would become part of the value.
    exec(db, R"(
        CREATE TABLE t (a INTEGER, b TEXT);
        INSERT INTO t VALUES (1, 'it''s'), (2, NULL), (3, 'two
lines');
        CREATE TABLE "we""ird" ("c""ol" REAL, g INTEGER GENERATED ALWAYS AS ("c""ol" * 2) VIRTUAL, d BLOB);
        INSERT INTO "we""ird" ("c""ol", d) VALUES (100.0, X'00ab'), (-2.5, X''), (0.1, NULL);
        CREATE TABLE seq (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT);
        INSERT INTO seq (v) VALUES ('x'), ('y');
        DELETE FROM seq WHERE v = 'y';
        CREATE INDEX t_b ON t (b);
        CREATE VIEW v AS SELECT a FROM t;
        CREATE TRIGGER v_ins INSTEAD OF INSERT ON v BEGIN INSERT INTO t (a) VALUES (NEW.a); END;
    )");
    // Tables come by name, so seq precedes t although it was created later, and the view precedes
    // the trigger that needs it. Column g is not in the inserts because SQLite refuses values for
    // generated columns. 100.0 is written as 100, which the REAL column turns back into a float.
    // Row 2 of seq was deleted but the counter stays 2, so the next id after a restore is 3.
    // Restored inserts add their own counter row, hence the DELETE before the counter is written;
    // without it seq would have two.
    const std::string want =
        "PRAGMA foreign_keys=OFF;\n"
        "BEGIN TRANSACTION;\n"
        "CREATE TABLE seq (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT);\n"
        "INSERT INTO \"seq\" (\"id\", \"v\") VALUES (1, 'x');\n"
        "CREATE TABLE t (a INTEGER, b TEXT);\n"
        "INSERT INTO \"t\" (\"a\", \"b\") VALUES (1, 'it''s');\n"
        "INSERT INTO \"t\" (\"a\", \"b\") VALUES (2, NULL);\n"
        "INSERT INTO \"t\" (\"a\", \"b\") VALUES (3, 'two\nlines');\n"
        "CREATE TABLE \"we\"\"ird\" (\"c\"\"ol\" REAL, g INTEGER GENERATED ALWAYS AS "
        "(\"c\"\"ol\" * 2) VIRTUAL, d BLOB);\n"
        "INSERT INTO \"we\"\"ird\" (\"c\"\"ol\", \"d\") VALUES (100, X'00ab');\n"
        "INSERT INTO \"we\"\"ird\" (\"c\"\"ol\", \"d\") VALUES (-2.5, X'');\n"
        "INSERT INTO \"we\"\"ird\" (\"c\"\"ol\", \"d\") VALUES (0.1, NULL);\n"
        "CREATE INDEX t_b ON t (b);\n"
        "CREATE VIEW v AS SELECT a FROM t;\n"
        "CREATE TRIGGER v_ins INSTEAD OF INSERT ON v BEGIN INSERT INTO t (a) VALUES (NEW.a); END;\n"
        "DELETE FROM sqlite_sequence;\n"
        "INSERT INTO sqlite_sequence VALUES ('seq', 2);\n"
        "COMMIT;\n";
    auto id = saved(db);
    auto out = file("out.sql");
    EXPECT_EQ(without_id(dump(id, out)), kCompleted);
    EXPECT_EQ(read_file(out), want);
    // The job's file and the direct writer must agree, which is what lets the other tests use
    // dump_text() in place of a job.
    EXPECT_EQ(dump_text(db), want);
}

TEST_F(SqliteBackup, EmptyAndMissingSources) {
    // The frame is written even when there is nothing to dump. No sqlite_sequence lines appear,
    // and no user_version line either, as the version is 0.
    const std::string empty = "PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\nCOMMIT;\n";
    auto fresh = file("fresh.db");
    sqlite::Db::open(fresh.string()).close(); // an empty database file
    auto out = file("empty.sql");
    EXPECT_EQ(without_id(dump(saved(fresh), out)), kCompleted);
    EXPECT_EQ(read_file(out), empty);

    // A mistyped path fails; it never becomes an empty "successful" dump.
    auto missing = file("nothing-here.db");
    // The part before the colon names the step that failed, and the rest is SQLite's own message.
    EXPECT_EQ(without_id(dump(saved(missing), file("none.sql"))), failed("open source: unable to open database file"));
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_FALSE(fs::exists(file("none.sql")));

    // So does a file that is not an SQLite database, for the dump and for the sync.
    auto text = file("notes.txt");
    write_file(text, "these are not the pages of a database, just some words long enough to fill a header......");
    EXPECT_EQ(without_id(dump(saved(text), file("notes.sql"))), failed("open source: file is not a database"));
    auto dst = file("dst.db");
    exec(dst, "CREATE TABLE keep (k); INSERT INTO keep VALUES (1);");
    // Taken before the sync, so the comparison below shows that an unreadable source does not cost
    // the target its content.
    auto before = dump_text(dst);
    EXPECT_EQ(without_id(sync(saved(text), saved(dst))), failed("open source: file is not a database"));
    EXPECT_EQ(dump_text(dst), before);
}

TEST_F(SqliteBackup, TriggerOnAViewRestores) {
    auto db = file("src.db");
    // By name the order would be a_trg, a_view, t, which puts the trigger before its view, and
    // SQLite refuses a trigger on a view that does not exist yet. The names are chosen for this,
    // so keep their order when changing them. The insert goes through the trigger and stores 4 *
    // 10 = 40 in t.
    exec(db, R"(
        CREATE TABLE t (a INTEGER);
        CREATE VIEW a_view AS SELECT a FROM t;
        CREATE TRIGGER a_trg INSTEAD OF INSERT ON a_view BEGIN INSERT INTO t (a) VALUES (NEW.a * 10); END;
        INSERT INTO a_view VALUES (4);
    )");
    auto out = file("dump.sql");
    ASSERT_EQ(without_id(dump(saved(db), out)), kCompleted);
    auto copy = file("copy.db");
    EXPECT_EQ(without_id(restore(saved(copy), out, false)), kCompleted);
    EXPECT_EQ(dump_text(copy), dump_text(db));
    exec(copy, "INSERT INTO a_view VALUES (5)");
    auto d = sqlite::Db::open(copy.string());
    auto st = d.prepare("SELECT group_concat(a) FROM t");
    ASSERT_TRUE(st.step());
    // 40 came over as a stored row, and 50 is 5 * 10 from the trigger in the copy, so the restored
    // trigger works and was not applied to the dumped row again.
    EXPECT_EQ(st.get_text(0), "40,50");
}

TEST_F(SqliteBackup, DumpIsOneSnapshot) {
    auto db = file("wal.db");
    // WAL mode lets another connection commit while the dump is still reading. With a rollback
    // journal the open read would block that commit, and the write below would fail.
    exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE a (x); CREATE TABLE b (y); INSERT INTO a VALUES (1);");
    auto source = sqlite::Db::open(db.string());
    std::string text;
    bool written = false;
    backup::write_sqlite_dump(source, [&](std::string_view s) {
        text.append(s);
        // Another connection writes while the dump is between its two tables.
        if (!written && s.find("INSERT INTO \"a\"") != std::string_view::npos) {
            // At this point the row of a has been handed over and b is still to come. 'late' would
            // show up if b were read from a newer state, and the 2 if the scan of a picked up new
            // rows. The flag limits this to one write.
            exec(db, "INSERT INTO b VALUES ('late'); INSERT INTO a VALUES (2);");
            written = true;
        }
    });
    // If the write never happened, the two searches below would pass without proving anything.
    ASSERT_TRUE(written);
    EXPECT_EQ(text.find("late"), std::string::npos) << text;
    EXPECT_EQ(text.find("VALUES (2)"), std::string::npos) << text;
    // The transaction that holds the snapshot runs on the caller's handle, so the dump has to end
    // it before returning.
    EXPECT_FALSE(source.in_transaction());
}

TEST_F(SqliteBackup, OnlyRealVirtualTablesAreRefused) {
    auto db = file("words.db");
    // The words "create virtual table" appear here only in a default value and in a comment, so a
    // plain text search of the schema would refuse an ordinary table. sqlitefoo lacks the
    // underscore of the reserved "sqlite_" prefix; in a LIKE pattern an unescaped _ matches any
    // character, so 'sqlite_%' would wrongly catch it.
    exec(db, R"(
        CREATE TABLE notes (body TEXT DEFAULT 'create virtual table x') /* create virtual table */;
        INSERT INTO notes DEFAULT VALUES;
        CREATE TABLE sqlitefoo (k);
        INSERT INTO sqlitefoo VALUES (7);
    )");
    auto out = file("words.sql");
    ASSERT_EQ(without_id(dump(saved(db), out)), kCompleted);
    auto copy = file("copy.db");
    EXPECT_EQ(without_id(restore(saved(copy), out, false)), kCompleted);
    // Comparing the dumps alone is not enough: a table that the dump skips would be missing from
    // both texts, and they would still be equal.
    EXPECT_EQ(object_names(copy), (std::vector<std::string>{"table:notes", "table:sqlitefoo"}));
    EXPECT_EQ(dump_text(copy), dump_text(db));
}

TEST_F(SqliteBackup, CleanRestoreNeverWipesTheTargetFirst) {
    auto target = file("target.db");
    exec(target, "CREATE TABLE keep (k); INSERT INTO keep VALUES (1); CREATE VIEW kv AS SELECT k FROM keep;");
    auto id = saved(target);
    auto before = dump_text(target);

    auto failing = file("failing.sql");
    // The first statement succeeds and the second fails, so a clean restore has to undo both the
    // new table and the removal of the old objects.
    write_file(failing, "CREATE TABLE fresh (x); INSERT INTO nope VALUES (1);");
    auto with_nul = file("nul.sql");
    // The length is given because a plain C string would end at the NUL. The first statement takes
    // 19 bytes, so the NUL sits at offset 19, and 19 + 1 + 19 = 39.
    write_file(with_nul, std::string("CREATE TABLE a (x);\0CREATE TABLE b (y);", 39));
    auto dir = file("a-directory.sql");
    fs::create_directory(dir);

    struct Case {
        const char *name;
        fs::path script;
        bool clean;
        std::string error;
    };
    // The last row runs without clean, where statements that succeeded would stay. The target is
    // still unchanged after it, so the NUL is found before table a is created.
    const Case kCases[] = {
        {"a directory", dir, true, "read dump: Is a directory (os error 21)"},
        {"a missing file", file("missing.sql"), true, "read dump: No such file or directory (os error 2)"},
        {"a failing statement", failing, true, "restore failed: no such table: nope"},
        {"a NUL byte, clean", with_nul, true, "restore failed: the script holds a NUL byte at offset 19"},
        {"a NUL byte", with_nul, false, "restore failed: the script holds a NUL byte at offset 19"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(without_id(restore(id, c.script, c.clean)), failed(c.error));
        // All rows share one target, so checking after each one shows which case changed it.
        EXPECT_EQ(dump_text(target), before);
    }
    // A script path that is no file never creates the target either.
    auto absent = file("absent.db");
    EXPECT_EQ(without_id(restore(saved(absent), dir, false)), failed("read dump: Is a directory (os error 21)"));
    EXPECT_FALSE(fs::exists(absent));
}

TEST_F(SqliteBackup, SyncOfTextWithANulByteFailsAndKeepsTheTarget) {
    auto src = file("src.db");
    {
        auto d = sqlite::Db::open(src.string());
        d.exec("CREATE TABLE t (v TEXT)");
        auto st = d.prepare("INSERT INTO t VALUES (?1)");
        // The explicit length 3 keeps the NUL and the b, which a plain literal would lose.
        st.bind(1, std::string_view("a\0b", 3));
        st.run();
    }
    auto dst = file("dst.db");
    exec(dst, "CREATE TABLE keep (k); INSERT INTO keep VALUES (1);");
    auto before = dump_text(dst);
    Json e = without_id(sync(saved(src), saved(dst)));
    EXPECT_EQ(e["status"], "failed");
    // Only the beginning is compared, because the offset depends on the text generated before the
    // value. The "restore failed" prefix shows that a sync feeds the source's dump text to the
    // restore step, so it shares that step's limits.
    EXPECT_EQ(e["error"].get<std::string>().rfind("restore failed: the script holds a NUL byte at offset ", 0), 0u)
        << e;
    EXPECT_EQ(dump_text(dst), before);
}

TEST_F(SqliteBackup, RoundTripThroughDumpAndRestore) {
    auto db = file("src.db");
    // child sorts before parent, so its rows are inserted before the parents they refer to; the
    // dump's foreign_keys=OFF line allows this even where foreign keys are enforced. The set also
    // covers a table without rowid, a STRICT table, and a very small and a long REAL, whose text
    // has to read back as the same number.
    exec(db, R"(
        CREATE TABLE parent (id INTEGER PRIMARY KEY, name TEXT UNIQUE);
        CREATE TABLE child (id INTEGER PRIMARY KEY AUTOINCREMENT, parent_id INTEGER REFERENCES parent(id), x REAL);
        INSERT INTO parent VALUES (1, 'a'), (2, 'b');
        INSERT INTO child (parent_id, x) VALUES (2, 1.5), (1, 1e-7), (2, 12345678901234.5);
        CREATE TABLE nr (k TEXT PRIMARY KEY, v BLOB) WITHOUT ROWID;
        INSERT INTO nr VALUES ('z', X'ff00'), ('a', NULL);
        CREATE TABLE st (i INTEGER, t TEXT) STRICT;
        INSERT INTO st VALUES (7, '✓');
        CREATE INDEX child_parent ON child (parent_id);
        CREATE VIEW pv AS SELECT p.name, c.x FROM parent p JOIN child c ON c.parent_id = p.id;
        CREATE TRIGGER child_ai AFTER INSERT ON child BEGIN UPDATE parent SET name = name WHERE id = NEW.parent_id; END;
    )");
    auto out = file("dump.sql");
    ASSERT_EQ(without_id(dump(saved(db), out)), kCompleted);

    auto copy = file("copy.db"); // no file yet: restore creates it
    EXPECT_EQ(without_id(restore(saved(copy), out, false)), kCompleted);
    EXPECT_EQ(dump_text(copy), dump_text(db));
}

TEST_F(SqliteBackup, TheFilesUserVersionTravelsWithTheSchema) {
    auto db = file("versioned.db");
    exec(db, "CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1); PRAGMA user_version = 3;");
    auto out = file("versioned.sql");
    ASSERT_EQ(without_id(dump(saved(db), out)), kCompleted);
    EXPECT_NE(read_file(out).find("PRAGMA user_version=3;\n"), std::string::npos);
    struct Case {
        const char *name;
        bool clean;
        bool sync;
    };
    const Case kCases[] = {{"restore", false, false}, {"clean restore", true, false}, {"sync", false, true}};
    int n = 0;
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        auto target = file(fmt::format("target{}.db", ++n));
        exec(target, "CREATE TABLE old (o); PRAGMA user_version = 9;");
        // A plain restore removes nothing, so this row starts from an emptied target; otherwise
        // the old table would stay and the schemas would differ. The clean restore and the sync
        // keep the old table and version 9, and must get rid of both themselves.
        if (!c.clean && !c.sync) exec(target, "DROP TABLE old; PRAGMA user_version = 0;");
        auto id = saved(target);
        EXPECT_EQ(without_id(c.sync ? sync(saved(db), id) : restore(id, out, c.clean)), kCompleted);
        // Read with the sqlite3 program, so the check does not depend on the driver under test.
        // The newline is part of what it prints.
        EXPECT_EQ(sqlite3_cli(target, "PRAGMA user_version"), "3\n");
        EXPECT_EQ(sqlite3_cli(target, ".schema"), sqlite3_cli(db, ".schema"));
    }
}

TEST_F(SqliteBackup, DumpFailuresLeaveTheExistingFile) {
    auto db = file("fts.db");
    // Table a comes before docs by name, so the existing file has to survive even if some text was
    // produced before the refusal. The SQLite library in use needs FTS5 for this statement.
    exec(db, "CREATE TABLE a (x); INSERT INTO a VALUES (1); CREATE VIRTUAL TABLE docs USING fts5(body);");
    auto out = file("keep.sql");
    write_file(out, "previous dump");
    EXPECT_EQ(without_id(dump(saved(db), out)),
              failed("SQLite virtual tables are not supported for .dump in v0.7.8 (table: docs)"));
    EXPECT_EQ(read_file(out), "previous dump");

    auto plain = file("plain.db");
    exec(plain, "CREATE TABLE a (x)");
    EXPECT_EQ(without_id(dump(saved(plain), file("no-such-dir") / "x.sql")),
              failed("create dump file: No such file or directory (os error 2)"));
    EXPECT_EQ(without_id(dump(saved(t.dir.path().string() + "/no-dir/src.db"), file("y.sql"))),
              failed("open source: unable to open database file"));
    EXPECT_FALSE(fs::exists(file("y.sql")));
    // Nothing of a failed dump is left beside the target.
    for (const auto &e : fs::directory_iterator(t.dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".korvanta-"), std::string::npos) << e.path();
    // Checks with the program's own test for temporary names, in addition to the fixed text
    // searched for above.
    for (const auto &e : fs::directory_iterator(t.dir.path()))
        EXPECT_FALSE(is_our_temp_name(e.path().filename().string())) << e.path();
}

TEST_F(SqliteBackup, RestoreWithAndWithoutClean) {
    auto src = file("src.db");
    exec(src, "CREATE TABLE t (a); INSERT INTO t VALUES (1), (2);");
    auto script = file("dump.sql");
    ASSERT_EQ(without_id(dump(saved(src), script)), kCompleted);

    auto target = file("target.db");
    // t clashes with the table in the script and has another shape. The trigger t2 and the table
    // t2 share a name, which SQLite allows, so an object is identified by type and name together.
    // Dropping a table also drops its indexes and triggers, so a clean restore has to cope with
    // objects that are already gone.
    exec(target, R"(
        CREATE TABLE t (a, b);
        INSERT INTO t VALUES (9, 9);
        CREATE TABLE other (o);
        CREATE INDEX other_o ON other (o);
        CREATE TRIGGER other_trg AFTER INSERT ON other BEGIN SELECT 1; END;
        CREATE TRIGGER "t2" AFTER INSERT ON t BEGIN SELECT 1; END;
        CREATE TABLE t2 (x);
        CREATE VIEW ov AS SELECT o FROM other;
    )");
    auto id = saved(target);
    auto before = dump_text(target);
    EXPECT_EQ(without_id(restore(id, script, false)), failed("restore failed: table t already exists"));
    EXPECT_EQ(dump_text(target), before); // the dump's transaction was rolled back

    EXPECT_EQ(without_id(restore(id, script, true)), kCompleted);
    EXPECT_EQ(object_names(target), std::vector<std::string>{"table:t"});
    EXPECT_EQ(dump_text(target), dump_text(src));
}

TEST_F(SqliteBackup, RestoreScriptFailures) {
    auto target = file("t.db");
    auto id = saved(target);
    EXPECT_EQ(without_id(restore(id, file("missing.sql"), false)),
              failed("read dump: No such file or directory (os error 2)"));
    EXPECT_FALSE(fs::exists(target)); // the script is read before the target is opened

    auto bad = file("bad.sql");
    // The byte 0xff never occurs in valid UTF-8.
    write_file(bad, std::string("SELECT '\xff';"));
    EXPECT_EQ(without_id(restore(id, bad, false)), failed("read dump: stream did not contain valid UTF-8"));

    // A script without its own transaction keeps what ran before the failing statement.
    auto partial = file("partial.sql");
    // The SELECT returns a row, which must not stop the script. Outside a transaction each
    // statement commits by itself, so kept stays, while never is not reached. A dump made by the
    // job brings its own BEGIN and so leaves nothing behind on failure.
    write_file(partial, "CREATE TABLE kept (x); SELECT 1; INSERT INTO nope VALUES (1); CREATE TABLE never (y);");
    EXPECT_EQ(without_id(restore(id, partial, false)), failed("restore failed: no such table: nope"));
    EXPECT_EQ(object_names(target), std::vector<std::string>{"table:kept"});

    auto empty = file("empty.sql");
    // An empty script is valid, and with clean it simply empties the target: the table kept from
    // the step before is gone.
    write_file(empty, "");
    EXPECT_EQ(without_id(restore(id, empty, true)), kCompleted);
    EXPECT_TRUE(object_names(target).empty());
}

TEST_F(SqliteBackup, SyncReplacesTheTarget) {
    auto src = file("src.db");
    exec(
        src,
        "CREATE TABLE t (a INTEGER PRIMARY KEY, b); INSERT INTO t VALUES (1, 'x'); CREATE VIEW tv AS SELECT b FROM t;");
    auto dst = file("dst.db");
    // The target has a table the source lacks and a t with other columns, so merging the two would
    // fail or leave something behind.
    exec(dst, "CREATE TABLE only_here (z); CREATE TABLE t (q); INSERT INTO t VALUES (5);");
    auto from = saved(src), to = saved(dst);
    EXPECT_EQ(without_id(sync(from, to)), kCompleted);
    EXPECT_EQ(dump_text(dst), dump_text(src));

    // The same connection on both sides: every object is re-created from its own text.
    auto self = file("self.db");
    exec(self, "CREATE TABLE r (v); INSERT INTO r VALUES ('a'), ('b');");
    auto self_id = saved(self);
    auto before = dump_text(self);
    // Both ends are one file, so the source has to be read completely before anything in the
    // target is dropped.
    EXPECT_EQ(without_id(sync(self_id, self_id)), kCompleted);
    EXPECT_EQ(dump_text(self), before);
}

TEST_F(SqliteBackup, SyncFailuresLeaveTheTargetUntouched) {
    auto dst = file("dst.db");
    exec(dst, "CREATE TABLE keep (k); INSERT INTO keep VALUES (1);");
    auto to = saved(dst);
    auto before = dump_text(dst);

    auto fts = file("fts.db");
    exec(fts, "CREATE VIRTUAL TABLE docs USING fts5(body);");
    EXPECT_EQ(without_id(sync(saved(fts), to)),
              failed("SQLite virtual tables are not supported for .dump in v0.7.8 (table: docs)"));

    auto gone = file("gone.db");
    exec(gone, "CREATE TABLE g (x)");
    auto gone_id = saved(gone);
    // The file is removed after its connection was saved, as when a user deletes a database that
    // is still listed. Opening the source must not bring it back as an empty file.
    fs::remove(gone);
    EXPECT_EQ(without_id(sync(gone_id, to)), failed("open source: unable to open database file"));
    EXPECT_FALSE(fs::exists(gone));
    // The store refuses an empty host; the job still never reads an empty name as a database.
    EXPECT_EQ(backup::sync_sqlite_files("", dst.string()), "open source: unable to open database file");
    // One check covers all three failed syncs above, since none of them may change the target.
    EXPECT_EQ(dump_text(dst), before);
}

TEST_F(SqliteBackup, CommandFrame) {
    auto db = file("a.db");
    auto id = saved(db);
    auto out = file("o.sql");

    // Two calls, two ids, one event each.
    Json first = dump(id, out), second = dump(id, out);
    EXPECT_NE(first["job_id"], second["job_id"]);
    // a.db was never created, so both jobs fail, and a failed job still sends its one event.
    ASSERT_EQ(events.size(), 2u);

    struct Case {
        const char *name;
        const char *cmd;
        Json payload;
        std::string error;
    };
    // Several rows break more than one rule and so fix the order of the checks. The path "x" is
    // relative, yet the unknown connection is reported, so the lookup comes before the path check.
    // With both sync ends unknown the source is named, and with no arguments at all connectionId
    // is reported before options.
    const Case kCases[] = {
        {"unknown connection",
         "sqlite_dump",
         {{"connectionId", "nope"}, {"options", {{"filePath", "x"}}}},
         "Connection not found: nope"},
        {"unknown restore target",
         "sqlite_restore",
         {{"connectionId", "gone"}, {"options", {{"filePath", "x"}, {"clean", false}}}},
         "Connection not found: gone"},
        {"both sync ends unknown",
         "sqlite_sync",
         {{"options", {{"sourceConnectionId", "s1"}, {"targetConnectionId", "t1"}}}},
         "Source connection not found: s1"},
        {"sync target unknown",
         "sqlite_sync",
         {{"options", {{"sourceConnectionId", id}, {"targetConnectionId", "t2"}}}},
         "Target connection not found: t2"},
        {"arguments read in order", "sqlite_restore", Json::object(),
         "invalid args `connectionId` for command `sqlite_restore`: command sqlite_restore missing required key "
         "connectionId"},
        {"sync options missing", "sqlite_sync", Json::object(),
         "invalid args `options` for command `sqlite_sync`: command sqlite_sync missing required key options"},
        {"relative backup path",
         "sqlite_dump",
         {{"connectionId", id}, {"options", {{"filePath", "dump.sql"}}}},
         "Backup path must be absolute"},
        {"relative restore path",
         "sqlite_restore",
         {{"connectionId", id}, {"options", {{"filePath", "./dump.sql"}, {"clean", false}}}},
         "Restore path must be absolute"},
        {"empty backup path",
         "sqlite_dump",
         {{"connectionId", id}, {"options", {{"filePath", ""}}}},
         "Backup path must be absolute"},
        {"options refused by the reader",
         "sqlite_dump",
         {{"connectionId", id}, {"options", Json::object()}},
         "invalid args `options` for command `sqlite_dump`: missing field `filePath`"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Here the command itself returns the error, whereas a job that started reports its
        // failure through the event.
        EXPECT_EQ(t.err(c.cmd, dump_json(c.payload)), c.error);
    }
    EXPECT_EQ(events.size(), 2u); // a refused command starts no job and sends no event
}

TEST_F(SqliteBackup, AnyEngineHostIsTakenAsTheFile) {
    auto path = file("pg-host.db");
    exec(path, "CREATE TABLE p (x)");
    // The saved type is postgresql, but the dump does not look at it and opens the host as a file
    // path; the port plays no part.
    auto id = saved(path, "postgresql");
    auto out = file("p.sql");
    EXPECT_EQ(without_id(dump(id, out)), kCompleted);
    EXPECT_NE(read_file(out).find("CREATE TABLE p (x);\n"), std::string::npos);
}

} // namespace
