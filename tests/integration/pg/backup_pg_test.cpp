// pg_dump, pg_restore and db_sync against the real PostgreSQL server with the real client programs.
#include "support/backup_fixture.hpp"
#include "support/files.hpp"
#include "support/servers.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"
#include "util/process.hpp"
#include "util/strings.hpp"
#include "util/uuid.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace korvanta;
namespace fs = std::filesystem;

namespace {

using test::read_file;

// Runs dump, restore and sync jobs through the app's commands and checks the outcome with separate
// psql and pg_dump processes. A test usually makes scratch databases, saves connections to them,
// runs a job and looks at its result, then compares rows or schema with what was there before.
// Scratch databases and the extra role are noted in the fixture as they are made, so TearDown can
// remove them even when a test stops at a failed ASSERT.
struct PgBackup : test::BackupTest {
    test::PgServer s;
    std::vector<std::string> scratch;
    std::string role; // a login role of one test, dropped after it

    void SetUp() override {
        KV_REQUIRE_SERVERS();
        s = test::pg_server();
        record_events();
    }
    void TearDown() override {
        // The drop runs from the postgres database because a session cannot drop the database it
        // is in. FORCE ends sessions that are still open, such as one the app has not closed. IF
        // EXISTS covers a name that was noted but whose CREATE DATABASE failed.
        for (const auto &db : scratch)
            psql_as(s.superuser, s.superpassword, "postgres",
                    fmt::format("DROP DATABASE IF EXISTS \"{}\" WITH (FORCE)", db));
        // The role goes last, because PostgreSQL refuses to drop a role that still owns objects or
        // holds privileges in some database.
        if (!role.empty())
            psql_as(s.superuser, s.superpassword, "postgres", fmt::format("DROP ROLE IF EXISTS {}", role));
    }
    // Runs the SQL in its own psql process and returns the trimmed output. Without headers and
    // alignment a single value comes back bare, so a count can be compared with "2" directly. psql
    // sends the whole string as one request, so several statements share one transaction unless
    // they say otherwise, and CREATE DATABASE has to come alone.
    std::string psql_as(const std::string &user, const std::string &password, const std::string &db,
                        const std::string &sql) {
        SpawnOptions o;
        o.argv = {"psql",
                  "--host=" + s.host,
                  fmt::format("--port={}", s.port),
                  "--username=" + user,
                  "--dbname=" + db,
                  "--no-psqlrc",
                  "--tuples-only",
                  "--no-align",
                  "--set=ON_ERROR_STOP=1",
                  "--command=" + sql};
        o.env = {{"PGPASSWORD", password}};
        auto r = run_process(std::move(o));
        // This failure is not fatal, as ASSERT macros cannot be used in a function that returns a
        // value. The test is marked as failed and the caller goes on with whatever was printed,
        // often an empty string.
        if (!r.status.success()) ADD_FAILURE() << sql << ": " << r.err;
        return trim(r.out);
    }
    std::string psql(const std::string &db, const std::string &sql) { return psql_as(s.user, s.password, db, sql); }
    // Creates an empty database owned by the ordinary test user and returns its name, such as
    // kvbk_1a2b3c4d. The name is noted before the CREATE, so cleanup knows of it whatever happens
    // next. Connecting the app to it is a separate step, done with saved_db.
    std::string new_db() {
        std::string name = "kvbk_" + new_uuid().substr(0, 8);
        scratch.push_back(name);
        psql(s.db, fmt::format("CREATE DATABASE \"{}\"", name));
        return name;
    }
    // Stores a connection through the app and returns its id. The name, db_type and tag_ids of the
    // input are overwritten, while a host is filled in only if none is given. Without a password
    // nothing is stored for the connection, which is a different case from storing a wrong one.
    std::string saved(Json input, const std::optional<std::string> &password) {
        // The number is raised before use, so count still holds the number of the newest
        // connection afterwards. The SSH test relies on that to build the expected message.
        input["name"] = fmt::format("pg {}", ++count);
        input["db_type"] = "postgresql";
        if (!input.contains("host")) input["host"] = s.host;
        input["tag_ids"] = Json::array();
        auto id = t.ok("create_connection", dump_json(Json{{"input", input}}))["id"].get<std::string>();
        if (password) t.ok("save_connection_password", dump_json(Json{{"connectionId", id}, {"password", *password}}));
        return id;
    }
    std::string saved_db(const std::string &db) {
        return saved(Json{{"port", s.port}, {"username", s.user}, {"database", db}}, s.password);
    }
    // The options are passed on as they are, so each test spells out the keys the command expects.
    // Callers pass the result through without_id before they compare it with kCompleted.
    Json dump(const std::string &id, Json options) {
        return job("pg_dump", {{"connectionId", id}, {"options", options}});
    }
    Json restore(const std::string &id, Json options) {
        return job("pg_restore", {{"connectionId", id}, {"options", options}});
    }
    // Takes two saved connections and no file path. The keys of extra are laid over the two ids
    // and win if a key occurs twice; with no extra keys the whole database is copied.
    Json sync(const std::string &from, const std::string &to, Json extra = Json::object()) {
        Json o{{"sourceConnectionId", from}, {"targetConnectionId", to}};
        for (auto &[k, v] : extra.items())
            o[k] = v;
        return job("db_sync", {{"options", o}});
    }
    // The server's own schema dump, without the random key lines of psql's restricted mode.
    std::string schema_of(const std::string &db) {
        SpawnOptions o;
        o.argv = {"pg_dump",        "--host=" + s.host, fmt::format("--port={}", s.port), "--username=" + s.user,
                  "--dbname=" + db, "--schema-only"};
        o.env = {{"PGPASSWORD", s.password}};
        auto r = run_process(std::move(o));
        if (!r.status.success()) ADD_FAILURE() << r.err;
        // Searching backwards from position 0 can match only at the start of a line, so a line
        // that merely contains the word is kept. The dump holds no rows, which is why tests pair
        // this text with a row query.
        std::istringstream in(r.out);
        std::string line, out;
        while (std::getline(in, line))
            if (line.rfind("\\restrict", 0) != 0 && line.rfind("\\unrestrict", 0) != 0) out += line + "\n";
        return out;
    }
    // Condenses the Chinook data into one string of two row counts and a sum of ids, joined by
    // commas. The sum over an empty invoice_line is null, and joining text with null gives null,
    // so psql then prints an empty string that differs from that of a filled database.
    std::string counts(const std::string &db) {
        return psql(db, "SELECT (SELECT count(*) FROM public.track) || ',' || (SELECT count(*) FROM public.artist) || "
                        "',' || (SELECT sum(invoice_line_id) FROM public.invoice_line)");
    }
};

using test::error_of;
using test::kCompleted;
using test::without_id;

TEST_F(PgBackup, DumpAndRestoreRoundTripInEveryFormat) {
    const std::string chinook = "chinook";
    // Taken from the source itself, so the test does not depend on fixed numbers for the sample
    // data.
    const std::string want = counts(chinook);
    auto source = saved_db(chinook);
    // Every pass has its own output path and its own new target, so nothing left by one format can
    // make the next one succeed.
    for (const char *format : {"custom", "plain", "tar", "directory"}) {
        SCOPED_TRACE(format);
        auto out = t.dir / (std::string("chinook.") + format);
        // Leaving out the owners means that the restore does not try to hand objects to roles the
        // restoring user may not act for.
        EXPECT_EQ(without_id(dump(source, {{"format", format}, {"filePath", out.string()}, {"noOwner", true}})),
                  kCompleted);
        // The checks below and the restore need this path, so the test ends here if it is missing.
        ASSERT_TRUE(fs::exists(out));
        // Comparing the two answers tests both directions: the directory format must give a
        // directory, and the other three must not.
        EXPECT_EQ(fs::is_directory(out), std::string(format) == "directory");
        if (std::string(format) == "plain") {
            EXPECT_NE(read_file(out).find("CREATE TABLE public.track"), std::string::npos);
        }

        auto target_db = new_db();
        auto target = saved_db(target_db);
        // The target is empty, so there is nothing to drop first.
        EXPECT_EQ(without_id(restore(target, {{"format", format}, {"filePath", out.string()}, {"clean", false}})),
                  kCompleted);
        EXPECT_EQ(counts(target_db), want);
    }
}

// The first restore fills the target, then rows are deleted, and the second restore has to drop
// the existing tables and load them again. With invoice_line empty, counts gives an empty string,
// so the final comparison cannot pass on the changed data.
TEST_F(PgBackup, RestoreWithCleanReplacesChangedRows) {
    auto out = t.dir / "c.dump";
    ASSERT_EQ(
        without_id(dump(saved_db("chinook"), {{"format", "custom"}, {"filePath", out.string()}, {"noOwner", true}})),
        kCompleted);
    auto db = new_db();
    auto target = saved_db(db);
    ASSERT_EQ(without_id(restore(target, {{"format", "custom"}, {"filePath", out.string()}, {"clean", false}})),
              kCompleted);
    psql(db, "DELETE FROM public.playlist_track; DELETE FROM public.invoice_line");
    EXPECT_EQ(without_id(restore(
                  target, {{"format", "custom"}, {"filePath", out.string()}, {"clean", true}, {"schema", "public"}})),
              kCompleted);
    EXPECT_EQ(counts(db), counts("chinook"));
}

// A connection saved on one database and switched in the viewer to another: every job acts on the
// database the open session is on, and the saved one is left alone.
TEST_F(PgBackup, JobsActOnTheDatabaseTheOpenSessionIsOn) {
    // The archive comes from a third database, so its tables can reach the two new ones only
    // through a restore.
    auto out = t.dir / "c.dump";
    ASSERT_EQ(
        without_id(dump(saved_db("chinook"), {{"format", "custom"}, {"filePath", out.string()}, {"noOwner", true}})),
        kCompleted);
    auto saved_on = new_db();
    auto shown = new_db();
    // This table exists in the saved database alone, so its name in a dump tells which of the two
    // databases was read.
    psql(saved_on, "CREATE TABLE kept (id int); INSERT INTO kept VALUES (1), (2)");
    const std::string saved_schema = schema_of(saved_on);
    auto id = saved_db(saved_on);
    // The session is opened under the id of the saved connection but with another database. The
    // stored record still names saved_on.
    Json config{{"db_type", "postgresql"}, {"host", s.host},         {"port", s.port},
                {"username", s.user},      {"password", s.password}, {"database", shown}};
    t.ok("db_connect", dump_json(Json{{"connectionId", id}, {"config", config}}));

    // The shown database is still empty, so this also covers a clean restore that finds nothing to
    // drop.
    EXPECT_EQ(without_id(restore(id, {{"format", "custom"}, {"filePath", out.string()}, {"clean", true}})), kCompleted);
    EXPECT_EQ(counts(shown), counts("chinook"));
    // Schema and row count are both compared: a restore into the wrong database would add tables,
    // and the count would show lost rows.
    EXPECT_EQ(schema_of(saved_on), saved_schema);
    EXPECT_EQ(psql(saved_on, "SELECT count(*) FROM kept"), "2");
    // A backup reads the shown database, and a sync copies from it.
    auto again = t.dir / "shown.sql";
    EXPECT_EQ(without_id(dump(id, {{"format", "plain"}, {"filePath", again.string()}, {"noOwner", true}})), kCompleted);
    EXPECT_NE(read_file(again).find("CREATE TABLE public.track"), std::string::npos);
    EXPECT_EQ(read_file(again).find("kept"), std::string::npos);
    auto copy = new_db();
    // Only the source has an open session here. The target is a fresh connection that is used as
    // saved.
    EXPECT_EQ(without_id(sync(id, saved_db(copy))), kCompleted);
    EXPECT_EQ(counts(copy), counts("chinook"));

    // Once the session is closed the saved database is the one again.
    t.ok("db_disconnect", dump_json(Json{{"connectionId", id}}));
    // The id and the command are the same as for the earlier dump, so the closed session is what
    // changes the database being read.
    auto saved_copy = t.dir / "saved.sql";
    EXPECT_EQ(without_id(dump(id, {{"format", "plain"}, {"filePath", saved_copy.string()}, {"noOwner", true}})),
              kCompleted);
    EXPECT_NE(read_file(saved_copy).find("CREATE TABLE public.kept"), std::string::npos);
}

TEST_F(PgBackup, AFailingRestoreLeavesTheTargetAsItWas) {
    // A view outside the restored schema keeps s.o from being dropped.
    auto source_db = new_db();
    // The 3000 rows are far from the single row in the target, so any part of this archive that
    // stayed behind would show in the row count.
    psql(source_db, "CREATE SCHEMA s; CREATE TABLE s.o (x int); CREATE TABLE s.t (v int); "
                    "INSERT INTO s.t SELECT generate_series(1, 3000)");
    auto archive = t.dir / "s.dump";
    ASSERT_EQ(
        without_id(dump(saved_db(source_db),
                        {{"format", "custom"}, {"filePath", archive.string()}, {"noOwner", true}, {"schema", "s"}})),
        kCompleted);
    // The target has the same two tables as the archive plus a view that reads s.o. Dropping s.o
    // without CASCADE is then an error, while s.t alone could be dropped.
    auto held_db = new_db();
    psql(held_db, "CREATE SCHEMA s; CREATE TABLE s.o (x int); CREATE TABLE s.t (v int); INSERT INTO s.t VALUES (1); "
                  "CREATE VIEW public.v AS SELECT x FROM s.o");

    // An archive cut short: pg_restore fails after it has written drops, tables and some rows.
    auto whole = t.dir / "chinook.dump";
    ASSERT_EQ(
        without_id(dump(saved_db("chinook"), {{"format", "custom"}, {"filePath", whole.string()}, {"noOwner", true}})),
        kCompleted);
    // The multiplication comes first, so an archive of 1000 bytes is cut to 600. A custom archive
    // starts with its table of contents, so what is left can still be opened and begun.
    auto cut = t.dir / "cut.dump";
    std::string bytes = read_file(whole);
    test::write_file(cut, bytes.substr(0, bytes.size() * 3 / 5));
    auto copy_db = new_db();
    ASSERT_EQ(
        without_id(restore(saved_db(copy_db), {{"format", "custom"}, {"filePath", whole.string()}, {"clean", false}})),
        kCompleted);
    // The target now differs from the archive. Were rows loaded before the failure to stay, this
    // table would no longer be empty.
    psql(copy_db, "DELETE FROM public.playlist_track");

    // A plain script that fails after it has dropped and created.
    auto script = t.dir / "half.sql";
    // The copy already has an artist with id 1, so the last statement breaks the primary key. By
    // then invoice_line is gone and kv_new exists, and both changes have to be undone.
    test::write_file(script, "DROP TABLE public.invoice_line;\nCREATE TABLE public.kv_new (x int);\n"
                             "INSERT INTO public.artist (artist_id, name) VALUES (1, 'again');\n");

    // The error_part is searched for inside the message rather than compared with all of it. The
    // rows_sql reads tables that a half-applied restore would alter.
    struct Case {
        const char *name;
        std::string db;
        Json options;
        std::string error_part;
        std::string rows_sql;
    };
    // The last two cases share copy_db, which works because a failed restore must leave it
    // unchanged. A leak from one case would show in that case's own comparison.
    const Case kCases[] = {
        {"clean restore blocked by a dependent view",
         held_db,
         {{"format", "custom"}, {"filePath", archive.string()}, {"clean", true}, {"schema", "s"}},
         "other objects depend on it",
         "SELECT count(*) FROM s.t"},
        {"archive cut short",
         copy_db,
         {{"format", "custom"}, {"filePath", cut.string()}, {"clean", true}},
         "pg_restore: error:",
         "SELECT (SELECT count(*) FROM public.playlist_track) || ',' || (SELECT count(*) FROM public.track)"},
        {"plain script failing half-way",
         copy_db,
         {{"format", "plain"}, {"filePath", script.string()}, {"clean", false}},
         "duplicate key value",
         "SELECT (SELECT count(*) FROM public.invoice_line) || ',' || (SELECT count(*) FROM public.artist)"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // The state is read just before each restore, so each case is measured against its own
        // start. The schema would show a leftover kv_new, and the row query would show lost or
        // added rows.
        const std::string schema = schema_of(c.db), rows = psql(c.db, c.rows_sql);
        std::string e = error_of(restore(saved_db(c.db), c.options));
        EXPECT_NE(e.find(c.error_part), std::string::npos) << e;
        EXPECT_EQ(schema_of(c.db), schema);
        EXPECT_EQ(psql(c.db, c.rows_sql), rows);
    }
    // The loop only compares before with after; this pins the value to the one row inserted at the
    // start.
    EXPECT_EQ(psql(held_db, "SELECT count(*) FROM s.t"), "1");
}

TEST_F(PgBackup, ACleanRestoreOfPartitionedTablesReplacesThem) {
    // Pagila's payment is partitioned, and so is a table of partitions of partitions here.
    auto db = new_db();
    auto archive = t.dir / "pagila.d";
    auto id = saved_db(db);
    ASSERT_EQ(without_id(dump(saved_db("pagila"),
                              {{"format", "directory"}, {"filePath", archive.string()}, {"noOwner", true}})),
              kCompleted);
    ASSERT_EQ(without_id(restore(id, {{"format", "directory"}, {"filePath", archive.string()}, {"clean", false}})),
              kCompleted);
    // Upper bounds are exclusive, so m1 takes k from 0 to 9 and m2 takes 10 to 19. Row (1, 1, 'a')
    // lands in m1, and (2, 15, 'b') goes through m2 into m2a. The key, index and check are passed
    // down to the partitions, where PostgreSQL does not let the inherited ones be dropped on their
    // own, which makes a clean restore harder.
    psql(db, "CREATE TABLE public.m (id int, k int, v text, PRIMARY KEY (id, k)) PARTITION BY RANGE (k); "
             "CREATE TABLE public.m1 PARTITION OF public.m FOR VALUES FROM (0) TO (10); "
             "CREATE TABLE public.m2 PARTITION OF public.m FOR VALUES FROM (10) TO (20) PARTITION BY LIST (id); "
             "CREATE TABLE public.m2a PARTITION OF public.m2 FOR VALUES IN (1, 2); CREATE INDEX ON public.m (v); "
             "ALTER TABLE public.m ADD CONSTRAINT m_ck CHECK (k >= 0); "
             "INSERT INTO public.m VALUES (1, 1, 'a'), (2, 15, 'b')");
    // This second archive holds the Pagila tables together with the new ones, and the rows as they
    // are at this point.
    auto own = t.dir / "own.d";
    ASSERT_EQ(without_id(dump(id, {{"format", "directory"}, {"filePath", own.string()}, {"noOwner", true}})),
              kCompleted);
    const std::string schema = schema_of(db);
    // One row is added and one removed, so the table still has two rows and a count would show no
    // difference. The comparison below therefore lists the contents, in a fixed order.
    psql(db, "INSERT INTO public.m VALUES (2, 2, 'later'); DELETE FROM public.m WHERE k = 15");
    EXPECT_EQ(without_id(restore(id, {{"format", "directory"}, {"filePath", own.string()}, {"clean", true}})),
              kCompleted);
    EXPECT_EQ(schema_of(db), schema);
    EXPECT_EQ(psql(db, "SELECT string_agg(id || ':' || k || ':' || v, ',' ORDER BY id, k) FROM public.m"),
              "1:1:a,2:15:b");
    // A sync into a copy does the same clean restore.
    auto copy_db = new_db();
    auto copy = saved_db(copy_db);
    // The copy is filled first, so the sync meets existing partitions and has to replace them.
    ASSERT_EQ(without_id(restore(copy, {{"format", "directory"}, {"filePath", own.string()}, {"clean", false}})),
              kCompleted);
    // With the table emptied, a count of 2 can come only from the sync.
    psql(copy_db, "DELETE FROM public.m");
    EXPECT_EQ(without_id(sync(id, copy)), kCompleted);
    EXPECT_EQ(schema_of(copy_db), schema);
    EXPECT_EQ(psql(copy_db, "SELECT count(*) FROM public.m"), "2");
}

// The first sync names no schema or tables and must bring everything. The second names two tables
// and must bring those and no others.
TEST_F(PgBackup, SyncCopiesTheDatabaseOrTheChosenTables) {
    auto from = saved_db("chinook");
    auto whole_db = new_db();
    EXPECT_EQ(without_id(sync(from, saved_db(whole_db))), kCompleted);
    EXPECT_EQ(counts(whole_db), counts("chinook"));

    auto some_db = new_db();
    EXPECT_EQ(without_id(sync(from, saved_db(some_db), {{"schema", "public"}, {"tables", {"artist", "genre"}}})),
              kCompleted);
    // The full list of tables is compared, so an extra table fails the test just as a missing one
    // does.
    EXPECT_EQ(psql(some_db,
                   "SELECT string_agg(tablename, ',' ORDER BY tablename) FROM pg_tables WHERE schemaname = 'public'"),
              "artist,genre");
}

TEST_F(PgBackup, FailuresCarryTheProgramsRedactedErrorOutput) {
    auto keep = t.dir / "keep.dump";
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the dump starts.
    std::ofstream(keep) << "earlier dump";

    // No stored password: the job still runs, and the server refuses the login.
    auto no_password = saved(Json{{"port", s.port}, {"username", s.user}, {"database", "chinook"}}, std::nullopt);
    std::string e =
        error_of(dump(no_password, {{"format", "custom"}, {"filePath", keep.string()}, {"noOwner", false}}));
    // The whole text is compared, with its final line break, so the program's output has to arrive
    // complete and with nothing added.
    EXPECT_EQ(e, fmt::format("pg_dump: error: connection to server at \"{}\", port {} failed: fe_sendauth: no password "
                             "supplied\n",
                             s.host, s.port));
    EXPECT_EQ(read_file(keep), "earlier dump"); // a failed dump leaves the file that was there

    // A database name that holds a secret: the name only ever names a database, and the text is redacted.
    auto secret_db = saved(Json{{"port", s.port}, {"username", s.user}, {"database", "password=hunter2"}}, s.password);
    // The libpq library reads a database name with an equals sign as a connection string when it
    // is passed in the plain way. The error has to show that the server was asked for a database
    // of exactly this name.
    e = error_of(dump(secret_db, {{"format", "plain"}, {"filePath", (t.dir / "x.sql").string()}, {"noOwner", false}}));
    // The replacement swallows the closing quote as part of the secret: database
    // "password=hunter2" does not exist becomes database "[redacted] does not exist.
    EXPECT_NE(e.find("database \"[redacted] does not exist"), std::string::npos) << e;
    EXPECT_EQ(e.find("hunter2"), std::string::npos) << e;
    // Where no file stood before, a failed dump must not leave one.
    EXPECT_FALSE(fs::exists(t.dir / "x.sql"));

    auto good = saved_db("chinook");
    // The login works here, so the missing file is the one reason to fail.
    e = error_of(
        restore(good, {{"format", "custom"}, {"filePath", (t.dir / "missing.dump").string()}, {"clean", false}}));
    EXPECT_NE(e.find("could not open input file"), std::string::npos) << e;

    // A plain script that fails midway is a failed restore, not a completed one.
    auto bad_sql = t.dir / "bad.sql";
    // The middle statement fails, so the table after it shows whether the script ran on past the
    // error.
    std::ofstream(bad_sql)
        << "CREATE TABLE kv_first (x int);\nSELECT * FROM kv_no_such_table;\nCREATE TABLE kv_second (y int);\n";
    auto db = new_db();
    e = error_of(restore(saved_db(db), {{"format", "plain"}, {"filePath", bad_sql.string()}, {"clean", true}}));
    EXPECT_NE(e.find("relation \"kv_no_such_table\" does not exist"), std::string::npos) << e;
    EXPECT_EQ(psql(db, "SELECT count(*) FROM pg_tables WHERE tablename = 'kv_second'"), "0");

    // Sync: the source's failure is reported first, then the target's.
    auto target = saved_db(new_db());
    e = error_of(sync(no_password, target));
    // Position 0 means that the message starts with this text, which tells a failure on the source
    // side from one on the target side.
    EXPECT_EQ(e.rfind("pg_dump failed: ", 0), 0u) << e;
    EXPECT_NE(e.find("no password supplied"), std::string::npos) << e;
    // The source of the next sync is good and only this password is wrong, so the error has to
    // come from the target.
    auto bad_target =
        saved(Json{{"port", s.port}, {"username", s.user}, {"database", "chinook"}}, std::string("wrong"));
    e = error_of(sync(good, bad_target));
    EXPECT_EQ(e.rfind("pg_restore failed: ", 0), 0u) << e;
    EXPECT_NE(e.find("password authentication failed"), std::string::npos) << e;
}

TEST_F(PgBackup, DefaultsPasswordsAndIgnoredSshSettings) {
    // Saved without user and database: the programs log in as "postgres".
    auto bare = saved(Json{{"port", s.port}}, std::string("not-the-password"));
    std::string e =
        error_of(dump(bare, {{"format", "custom"}, {"filePath", (t.dir / "b.dump").string()}, {"noOwner", true}}));
    EXPECT_NE(e.find("password authentication failed for user \"postgres\""), std::string::npos) << e;

    // A password with blanks, quotes and non-ASCII reaches the program intact through PGPASSWORD.
    const std::string odd = "p w'\"é ;x";
    // The name is kept in the fixture before the role is created, so TearDown drops it even if the
    // test ends early.
    role = "kvbk_odd_" + new_uuid().substr(0, 8);
    // In an SQL literal a single quote is written twice, so the role gets the same password as the
    // one in odd. Making a role needs the superuser.
    psql_as(s.superuser, s.superpassword, "postgres",
            fmt::format("CREATE ROLE {} LOGIN PASSWORD '{}'", role, "p w''\"é ;x"));
    // An empty database of its own: other tests' tables are not readable by this role.
    auto odd_user = saved(Json{{"port", s.port}, {"username", role}, {"database", new_db()}}, odd);
    EXPECT_EQ(
        without_id(dump(odd_user, {{"format", "plain"}, {"filePath", (t.dir / "o.sql").string()}, {"noOwner", true}})),
        kCompleted);

    // A connection saved with SSH settings is never dialled directly: without its tunnel the job is refused.
    auto with_ssh = saved(Json{{"port", s.port},
                               {"username", s.user},
                               {"database", "chinook"},
                               {"ssh_host", "192.0.2.1"},
                               {"ssh_port", 22},
                               {"ssh_user", "nobody"}},
                          s.password);
    // The refusal is the error of the command itself, so t.err is used and no job result is read.
    // Port, user and password would also work without a tunnel, so a direct connection would
    // succeed and fail this check.
    EXPECT_EQ(
        t.err("pg_dump",
              dump_json(
                  Json{{"connectionId", with_ssh},
                       {"options", {{"format", "tar"}, {"filePath", (t.dir / "s.tar").string()}, {"noOwner", true}}}})),
        fmt::format("pg {} goes through an SSH tunnel that is not open: connect to it first", count));
    EXPECT_FALSE(fs::exists(t.dir / "s.tar"));
}

TEST_F(PgBackup, ProgramsGetTheSavedTlsSettings) {
    const std::string certs = test::certs_dir();
    auto db = new_db();
    // The certificate user logs in with its client certificate alone.
    auto cert_user = saved(Json{{"port", s.port},
                                {"username", s.cert_user},
                                {"database", db},
                                {"ssl_mode", "verify-full"},
                                {"ssl_ca_path", certs + "/ca.crt"},
                                {"ssl_cert_path", certs + "/client.crt"},
                                {"ssl_key_path", certs + "/client.key"}},
                           std::nullopt);
    auto out = t.dir / "cert.sql";
    EXPECT_EQ(without_id(dump(cert_user, {{"format", "plain"}, {"filePath", out.string()}, {"noOwner", true}})),
              kCompleted);
    EXPECT_TRUE(fs::exists(out));

    // A server certificate that the saved authority did not sign is refused, by every program.
    auto wrong_ca = saved(Json{{"port", s.port},
                               {"username", s.user},
                               {"database", db},
                               {"ssl_mode", "verify-full"},
                               {"ssl_ca_path", certs + "/other-ca.crt"}},
                          s.password);
    std::string e =
        error_of(dump(wrong_ca, {{"format", "custom"}, {"filePath", (t.dir / "w.dump").string()}, {"noOwner", true}}));
    EXPECT_NE(e.find("certificate verify failed"), std::string::npos) << e;
    // The script written by the dump above exists, so the restore gets past its input file and
    // fails at the connection.
    e = error_of(restore(wrong_ca, {{"format", "plain"}, {"filePath", out.string()}, {"clean", false}}));
    EXPECT_NE(e.find("certificate verify failed"), std::string::npos) << e;
    // The source connects without trouble here, which leaves the target's certificate check to
    // fail.
    e = error_of(sync(saved_db("chinook"), wrong_ca));
    EXPECT_NE(e.find("certificate verify failed"), std::string::npos) << e;
}

// Each case opens the viewer's connection and runs a dump with the same TLS settings, and both
// must accept or refuse alike. With mode require, libpq checks the server certificate if the CA
// file exists and skips the check if it does not.
TEST_F(PgBackup, ProgramsVerifyWhatTheViewerVerifies) {
    const std::string certs = test::certs_dir();
    auto db = new_db();
    struct Case {
        const char *name;
        const char *mode;
        std::string ca;
        bool accepted;
    };
    // The other authority did not sign the server's certificate, so both of its cases are refused.
    // The missing file leaves nothing to check against and is accepted. The libpq library takes
    // mode names in lower case only, so "Require" must be converted to end in a certificate error
    // and not in one about the mode.
    const Case kCases[] = {
        {"require with another authority's CA", "require", certs + "/other-ca.crt", false},
        {"capitalised Require with another authority's CA", "Require", certs + "/other-ca.crt", false},
        {"require with the server's CA", "require", certs + "/ca.crt", true},
        {"require with a CA file that does not exist", "require", "/does/not/exist.crt", true},
    };
    int n = 0;
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        Json input{
            {"port", s.port}, {"username", s.user}, {"database", db}, {"ssl_mode", c.mode}, {"ssl_ca_path", c.ca}};
        // The viewer's settings start as a copy of the saved ones, so a different answer cannot
        // come from different input.
        Json config = input;
        config["db_type"] = "postgresql";
        config["host"] = s.host;
        config["password"] = s.password;
        // A refusal is an expected outcome here, so t.call is used and only its success flag is
        // read. The id "viewer" is not that of the saved connection, so the dump below does not
        // run on this session.
        bool viewer = t.call("db_connect", dump_json(Json{{"connectionId", "viewer"}, {"config", config}})).ok;
        EXPECT_EQ(viewer, c.accepted);
        auto id = saved(input, s.password);
        // Each case has its own file, so the check that a refused dump wrote nothing is not misled
        // by an earlier case.
        auto out = t.dir / fmt::format("tls{}.sql", ++n);
        Json e = dump(id, {{"format", "plain"}, {"filePath", out.string()}, {"noOwner", true}});
        if (c.accepted) {
            EXPECT_EQ(without_id(e), kCompleted);
        } else {
            EXPECT_NE(error_of(e).find("certificate verify failed"), std::string::npos) << e.dump();
            EXPECT_FALSE(fs::exists(out));
        }
    }
}

TEST_F(PgBackup, ThroughTheTunnelOfAnOpenConnection) {
    auto ssh = test::ssh_server();
    test::TempDir home;
    // The value is copied into a string because setenv may invalidate the pointer from getenv. An
    // unset HOME is treated as empty.
    std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home.path().c_str(), 1);
    fs::create_directories(home.path() / ".ssh");
    // The known_hosts file in the temporary home holds the SSH server's key, so the host check can
    // pass without the user's own files.
    fs::copy_file(ssh.known_hosts, home.path() / ".ssh/known_hosts");
    const std::string certs = test::certs_dir();
    // Saved at a port where nothing listens, with a verified certificate: only the tunnel reaches
    // the server, and the name checked is still the saved host.
    Json input{{"port", test::closed_port()},
               {"username", s.user},
               {"database", "chinook"},
               {"ssl_mode", "verify-full"},
               {"ssl_ca_path", certs + "/ca.crt"},
               {"ssh_host", ssh.host},
               {"ssh_port", ssh.port},
               {"ssh_user", ssh.user},
               {"ssh_auth_method", "key"},
               {"ssh_private_key_path", ssh.key}};
    auto id = saved(input, s.password);
    // The session gets the real port, while the stored connection keeps the closed one. A job that
    // dialled the stored address directly would fail.
    Json config = input;
    config["db_type"] = "postgresql";
    config["host"] = s.host;
    config["port"] = s.port;
    config["password"] = s.password;
    // The outcome is kept as a value and checked only after HOME is restored. A failed ASSERT
    // leaves the test at once and would otherwise leave the changed HOME to later tests in the
    // process.
    Json connected = t.call("db_connect", dump_json(Json{{"connectionId", id}, {"config", config}})).ok
                         ? Json(nullptr)
                         : Json("db_connect failed");
    ::setenv("HOME", old_home.c_str(), 1);
    ASSERT_EQ(connected, Json(nullptr));

    auto out = t.dir / "tunnel.dump";
    EXPECT_EQ(without_id(dump(id, {{"format", "custom"}, {"filePath", out.string()}, {"noOwner", true}})), kCompleted);
    auto target_db = new_db();
    // The target is a direct connection, so this shows that the archive made through the tunnel is
    // complete.
    EXPECT_EQ(
        without_id(restore(saved_db(target_db), {{"format", "custom"}, {"filePath", out.string()}, {"clean", false}})),
        kCompleted);
    EXPECT_EQ(counts(target_db), counts("chinook"));
    auto synced = new_db();
    // The source side of the sync runs through the tunnel and the target side does not, so the two
    // connections must be kept apart.
    EXPECT_EQ(without_id(sync(id, saved_db(synced))), kCompleted);
    EXPECT_EQ(counts(synced), counts("chinook"));
    t.ok("db_disconnect", dump_json(Json{{"connectionId", id}}));
}

TEST_F(PgBackup, AFailingSyncLeavesTheTargetAsItWas) {
    auto source_db = new_db();
    // Both tables differ from their namesakes in the target: a holds 'source' against 'target',
    // and t has one row against none. A change to either of them can be seen afterwards.
    psql(source_db, "CREATE TABLE public.a (v text); INSERT INTO public.a VALUES ('source'); "
                    "CREATE TABLE public.t (x int); INSERT INTO public.t VALUES (1);");
    auto target_db = new_db();
    // A view outside the copied schema keeps public.t from being dropped: the restore fails part-way.
    psql(target_db,
         "CREATE TABLE public.a (v text); INSERT INTO public.a VALUES ('target'); "
         "CREATE TABLE public.t (x int); CREATE SCHEMA other; CREATE VIEW other.v AS SELECT x FROM public.t;");
    // Limiting the sync to public leaves the view in the other schema outside the restore, so it
    // still holds on to public.t.
    std::string e = error_of(sync(saved_db(source_db), saved_db(target_db), {{"schema", "public"}}));
    EXPECT_EQ(e.rfind("pg_restore failed: ", 0), 0u) << e;
    EXPECT_NE(e.find("other objects depend on it"), std::string::npos) << e;
    EXPECT_EQ(psql(target_db, "SELECT string_agg(v, ',') FROM public.a"), "target");
    EXPECT_EQ(psql(target_db, "SELECT count(*) FROM public.t"), "0");
}

TEST_F(PgBackup, ProgramsThatCannotBeStarted) {
    auto id = saved_db("chinook");
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // An empty directory is used instead of an unset PATH, because program lookup may fall back to
    // a built-in path when the variable is missing.
    auto empty = t.dir / "empty-bin";
    fs::create_directories(empty);
    ::setenv("PATH", empty.c_str(), 1);
    // Both jobs run while PATH is changed, and their results are checked after it is restored, so
    // a failed check cannot affect other tests.
    Json dumped = dump(id, {{"format", "custom"}, {"filePath", (t.dir / "n.dump").string()}, {"noOwner", true}});
    // Source and target may be the same connection here, since pg_dump cannot start and the sync
    // ends before it reaches the target.
    Json synced = sync(id, id);
    ::setenv("PATH", old_path.c_str(), 1);
    // Error 2 is the system's code for a missing file. The single dump passes that text on alone,
    // while the sync runs more than one program and puts the name of the failed one in front.
    EXPECT_EQ(error_of(dumped), "No such file or directory (os error 2)");
    EXPECT_EQ(error_of(synced), "Failed to start pg_dump: No such file or directory (os error 2)");
}

// A credential store that cannot answer: the job still starts, with the empty password.
struct BrokenCredentials : CredentialStore {
    // Throwing is a different case from returning an empty optional, which would mean that the
    // store works and has no password.
    std::optional<std::string> get(const std::string &) override { throw Error("Secret Service not available"); }
    void set(const std::string &, const std::string &) override { throw Error("Secret Service not available"); }
    void remove(const std::string &) override { throw Error("Secret Service not available"); }
};

// Builds its own app, because the credential store is handed over when the app is constructed. No
// password is saved beforehand, as this store would refuse it.
TEST(PgBackupCredentials, AFailingCredentialStoreMeansNoPassword) {
    KV_REQUIRE_SERVERS();
    auto s = test::pg_server();
    test::TestApp t(true, std::make_shared<BrokenCredentials>());
    std::vector<Json> events;
    // The sink has to be in place before the command, since the outcome of the job arrives as an
    // event.
    t.app->set_event_sink([&](const std::string &, const Json &p) { events.push_back(p); });
    Json input{{"name", "pg"},       {"db_type", "postgresql"}, {"host", s.host},          {"port", s.port},
               {"username", s.user}, {"database", s.db},        {"tag_ids", Json::array()}};
    auto id = t.ok("create_connection", dump_json(Json{{"input", input}}))["id"].get<std::string>();
    Json job = t.ok(
        "pg_dump",
        dump_json(Json{{"connectionId", id},
                       {"options", {{"format", "custom"}, {"filePath", (t.dir / "x").string()}, {"noOwner", true}}}}));
    // The events are read straight after the call without waiting, so the job must have ended by
    // the time the command returns. The ASSERT also guards the access to the first event.
    ASSERT_EQ(events.size(), 1u);
    // The command answers with the job's id, and the event must carry the same one for a listener
    // to match them.
    EXPECT_EQ(events[0]["job_id"], job);
    EXPECT_EQ(events[0]["status"], "failed");
    EXPECT_NE(events[0]["error"].get<std::string>().find("no password supplied"), std::string::npos) << events[0];
}

// Covers requests that are refused before a job starts, so the error comes from the command and no
// event is recorded.
TEST_F(PgBackup, CommandFrame) {
    EXPECT_EQ(
        t.err("pg_dump", R"({"connectionId":"nope","options":{"format":"custom","filePath":"x","noOwner":true}})"),
        "Connection not found: nope");
    // Both ids are unknown and the message names the first, so the source is looked up before the
    // target.
    EXPECT_EQ(t.err("db_sync", R"({"options":{"sourceConnectionId":"a","targetConnectionId":"b"}})"),
              "Source connection not found: a");
    // Connection "x" does not exist either, yet the error is about the options: arguments are
    // checked for their type before the connection is looked up.
    EXPECT_EQ(t.err("pg_restore", R"({"connectionId":"x","options":"custom"})"),
              "invalid args `options` for command `pg_restore`: invalid type: string \"custom\", expected struct "
              "RestoreOptions");
    // The connection has to exist, or the request would end at the lookup and never reach the
    // check of the path.
    auto id = saved_db("chinook");
    EXPECT_EQ(t.err("pg_dump",
                    dump_json(Json{{"connectionId", id},
                                   {"options", {{"format", "plain"}, {"filePath", "dump.sql"}, {"noOwner", true}}}})),
              "Backup path must be absolute");
    EXPECT_TRUE(events.empty());
}

} // namespace
