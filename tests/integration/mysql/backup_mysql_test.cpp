// mysql_dump, mysql_restore and mysql_sync against the real MariaDB server with the real client
// programs, directly and through the SSH tunnel of an open connection.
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

// Fixture for running the backup commands against a MariaDB server. saved and saved_db store
// connections through the app, and dump, restore and sync pass their ids to job and return its
// result. The mariadb helper goes to the server on its own path, so tests prepare and check data
// without the code under test. Databases from new_db are listed in scratch and dropped in
// TearDown.
struct MySqlBackup : test::BackupTest {
    test::MariaServer s;
    test::TempDir home; // the programs read option files from HOME; the tunnel reads known_hosts there
    // Empty when HOME was not set, which tells TearDown to unset it again rather than leave it as
    // an empty string.
    std::optional<std::string> old_home;
    std::vector<std::string> scratch;

    void SetUp() override {
        KV_REQUIRE_SERVERS();
        s = test::maria_server();
        // The old value is copied before setenv replaces it, since the pointer from getenv may no
        // longer be valid afterwards.
        if (const char *h = std::getenv("HOME")) old_home = h;
        ::setenv("HOME", home.path().c_str(), 1);
        record_events();
    }
    void TearDown() override {
        // new_db records a name before creating the database, so IF EXISTS is needed for one whose
        // creation failed.
        for (const auto &db : scratch)
            mariadb(fmt::format("DROP DATABASE IF EXISTS `{}`", db));
        // The environment belongs to the whole process, so later tests would otherwise inherit a
        // HOME inside a temporary directory.
        if (old_home)
            ::setenv("HOME", old_home->c_str(), 1);
        else
            ::unsetenv("HOME");
    }
    // Runs SQL through the client program and returns its bare output: no column names, tabs
    // between columns, and the final newline trimmed. A failure is recorded with the statement but
    // does not stop the test, so the caller still gets whatever was printed.
    std::string mariadb(const std::string &sql) {
        SpawnOptions o;
        // The client accepts --no-defaults only as its first argument; it keeps option files from
        // changing the host, user or output format.
        o.argv = {"mariadb",          "--no-defaults", "--host=" + s.host,    fmt::format("--port={}", s.port),
                  "--user=" + s.user, "--batch",       "--skip-column-names", "--execute=" + sql};
        // The client reads the password from this variable, which keeps it out of the argument
        // list.
        o.env = {{"MYSQL_PWD", s.password}};
        auto r = run_process(std::move(o));
        if (!r.status.success()) ADD_FAILURE() << sql << ": " << r.err;
        return trim(r.out);
    }
    std::string new_db() {
        // Eight hex digits of a random UUID keep the names of separate runs on the same server
        // apart.
        std::string name = "kvbk_" + new_uuid().substr(0, 8);
        scratch.push_back(name);
        mariadb(fmt::format("CREATE DATABASE `{}`", name));
        return name;
    }
    // Saves a connection and returns its id. The caller's input wins over the host and port filled
    // in here, so a test can point a connection at a closed port. Without a password none is
    // saved, which is how the tests provoke a login that sends none.
    std::string saved(Json input, const std::optional<std::string> &password) {
        // count goes up with each saved connection, so right after a call "maria {count}" is the
        // name of the newest one. The tests build their expected messages from this.
        input["name"] = fmt::format("maria {}", ++count);
        input["db_type"] = "mariadb";
        if (!input.contains("host")) input["host"] = s.host;
        if (!input.contains("port")) input["port"] = s.port;
        input["tag_ids"] = Json::array();
        auto id = t.ok("create_connection", dump_json(Json{{"input", input}}))["id"].get<std::string>();
        if (password) t.ok("save_connection_password", dump_json(Json{{"connectionId", id}, {"password", *password}}));
        return id;
    }
    // Saves the server's own user and password; leaving out db makes a connection that names no
    // database.
    std::string saved_db(const std::optional<std::string> &db = std::nullopt) {
        Json in{{"username", s.user}};
        if (db) in["database"] = *db;
        return saved(in, s.password);
    }
    // flags switches the transaction, routines, triggers and events together; no_data asks for the
    // table definitions without rows.
    Json dump(const std::string &id, const std::string &db, const fs::path &out, bool flags = true,
              bool no_data = false) {
        return job("mysql_dump", {{"connectionId", id},
                                  {"options",
                                   {{"database", db},
                                    {"filePath", out.string()},
                                    {"singleTransaction", flags},
                                    {"noData", no_data},
                                    {"routines", flags},
                                    {"triggers", flags},
                                    {"events", flags}}}});
    }
    Json restore(const std::string &id, const std::string &db, const fs::path &file) {
        return job("mysql_restore", {{"connectionId", id},
                                     {"options", {{"database", db}, {"filePath", file.string()}, {"clean", true}}}});
    }
    // Passes only the two connection ids. Which databases are copied follows from the connections
    // themselves, not from these options.
    Json sync(const std::string &from, const std::string &to) {
        return job("mysql_sync",
                   {{"options", {{"sourceConnectionId", from}, {"targetConnectionId", to}, {"dbType", "mariadb"}}}});
    }
    // A fingerprint of a Chinook copy: the rows in Track, the rows in Artist and the sum of the
    // InvoiceLine ids, joined by commas. The sum also notices differing ids where a row count
    // would agree. A missing table makes the query fail, and mariadb records that.
    std::string counts(const std::string &db) {
        return mariadb(fmt::format("SELECT CONCAT((SELECT COUNT(*) FROM `{0}`.Track), ',', (SELECT COUNT(*) FROM "
                                   "`{0}`.Artist), ',', (SELECT SUM(InvoiceLineId) FROM `{0}`.InvoiceLine))",
                                   db));
    }
};

using test::error_of;
using test::kCompleted;
using test::without_id;

// Dumps through a connection, loads the script into an empty database and compares fingerprints,
// then repeats the dump with structure only.
TEST_F(MySqlBackup, DumpAndRestoreIntoAnotherDatabase) {
    const std::string chinook = s.db == "Chinook" ? s.db : "Chinook";
    // The saved database is another one: the options' database is what gets dumped.
    auto id = saved_db(s.db);
    auto out = t.dir / "chinook.sql";
    EXPECT_EQ(without_id(dump(id, chinook, out)), kCompleted);
    std::string text = read_file(out);
    EXPECT_NE(text.find("CREATE TABLE `Track`"), std::string::npos);
    EXPECT_EQ(text.find("USE `Chinook`"), std::string::npos); // runs in whichever database a restore names

    auto copy = new_db();
    // The same connection is used for both directions; the database in the options sends the
    // script to copy.
    EXPECT_EQ(without_id(restore(id, copy, out)), kCompleted);
    EXPECT_EQ(counts(copy), counts(chinook));

    auto structure = t.dir / "structure.sql";
    // Here flags is false and no_data true, so the script must still create Track but hold no
    // INSERT.
    EXPECT_EQ(without_id(dump(id, chinook, structure, false, true)), kCompleted);
    EXPECT_NE(read_file(structure).find("CREATE TABLE `Track`"), std::string::npos);
    EXPECT_EQ(read_file(structure).find("INSERT INTO"), std::string::npos);
}

TEST_F(MySqlBackup, SyncCopiesTheSourceDatabase) {
    auto target_db = new_db();
    // Replaced: the dump drops each of its tables before creating it.
    mariadb(fmt::format("CREATE TABLE `{0}`.InvoiceLine (x INT); INSERT INTO `{0}`.InvoiceLine VALUES (1)", target_db));
    EXPECT_EQ(without_id(sync(saved_db("Chinook"), saved_db(target_db))), kCompleted);
    // The planted InvoiceLine has only a column x, so summing InvoiceLineId works only if the sync
    // replaced the table.
    EXPECT_EQ(counts(target_db), counts("Chinook"));
}

// Checks the text a failed job reports for each kind of failure: login, missing file, bad SQL, and
// either side of a sync.
TEST_F(MySqlBackup, FailuresCarryTheProgramsRedactedErrorOutput) {
    auto keep = t.dir / "keep.sql";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // dump starts.
    std::ofstream(keep) << "earlier dump";
    auto no_password = saved(Json{{"username", s.user}, {"database", "Chinook"}}, std::nullopt);
    std::string e = error_of(dump(no_password, "Chinook", keep));
    EXPECT_NE(e.find(fmt::format("Access denied for user '{}'", s.user)), std::string::npos) << e;
    // Shows that the program really sent no password, rather than a wrong one.
    EXPECT_NE(e.find("(using password: NO)"), std::string::npos) << e;
    // A dump that fails must leave an earlier file at the same path as it was.
    EXPECT_EQ(read_file(keep), "earlier dump");

    // Saved without a user name: the programs log in as root.
    auto rootless = saved(Json{{"database", "Chinook"}}, std::string("nope"));
    e = error_of(dump(rootless, "Chinook", t.dir / "r.sql"));
    EXPECT_NE(e.find("Access denied for user 'root'"), std::string::npos) << e;

    auto good = saved_db("Chinook");
    EXPECT_EQ(error_of(restore(good, new_db(), t.dir / "missing.sql")),
              "open dump: No such file or directory (os error 2)");

    auto bad_sql = t.dir / "bad.sql";
    // The server's syntax error quotes the text near the mistake, so the made-up password would
    // come back in the message. The checks want the error number kept and that part redacted.
    std::ofstream(bad_sql) << "CREATE TABLE first_one (x INT);\nGARBAGE password=hunter2 secret_stuff;\n";
    e = error_of(restore(good, new_db(), bad_sql));
    EXPECT_NE(e.find("ERROR 1064"), std::string::npos) << e;
    EXPECT_NE(e.find("[redacted]"), std::string::npos) << e;
    EXPECT_EQ(e.find("hunter2"), std::string::npos) << e;

    // A script cannot reach the shell through the client's own commands.
    auto marker = t.dir / "shell-ran";
    auto shell_sql = t.dir / "shell.sql";
    // In the client, \! hands the rest of the line to the shell. Had it run, touch would have
    // created the marker file.
    std::ofstream(shell_sql) << "\\! touch " << marker.string() << "\nSELECT 1;\n";
    // The returned text is not compared; the absent marker is what this case checks.
    error_of(restore(good, new_db(), shell_sql));
    EXPECT_FALSE(fs::exists(marker));

    // Sync: the client's failure comes first; a dump that fails feeds the client an empty script.
    auto target = saved_db(new_db());
    e = error_of(sync(no_password, target));
    // rfind with position 0 matches only at the start, so this tests that the message begins with
    // the side that failed.
    EXPECT_EQ(e.rfind("dump: ", 0), 0u) << e;
    EXPECT_NE(e.find("Access denied"), std::string::npos) << e;
    // Now the source is fine and the target's password is wrong, so the failure must be blamed on
    // the restore side.
    auto bad_target = saved(Json{{"username", s.user}, {"database", "Chinook"}}, std::string("wrong"));
    e = error_of(sync(good, bad_target));
    EXPECT_EQ(e.rfind("restore: ", 0), 0u) << e;
    EXPECT_NE(e.find("Access denied"), std::string::npos) << e;
}

// Restores a script whose fourth statement fails, and compares what the error says about the
// server with what the server then holds.
TEST_F(MySqlBackup, AScriptFailingHalfWaySaysWhatItChanged) {
    auto db = new_db();
    mariadb(fmt::format("CREATE TABLE `{0}`.kept (x INT PRIMARY KEY) ENGINE=InnoDB; INSERT INTO `{0}`.kept VALUES (1)",
                        db));
    auto script = t.dir / "half.sql";
    test::write_file(script, "DROP TABLE IF EXISTS kept;\nCREATE TABLE kept (x INT PRIMARY KEY, y INT);\n"
                             "INSERT INTO kept VALUES (5, 5);\nINSERT INTO kept VALUES (5, 6);\n"
                             "CREATE TABLE never (z INT);\n");
    std::string e = error_of(restore(saved_db(), db, script));
    EXPECT_NE(e.find("ERROR 1062"), std::string::npos) << e;
    EXPECT_NE(e.find("Nothing was undone: the statements before line 4 of the script stay applied, and none after "
                     "it ran."),
              std::string::npos)
        << e;
    // What the job says is what the server holds: the first three statements, nothing of the fifth.
    EXPECT_EQ(mariadb(fmt::format("SELECT GROUP_CONCAT(CONCAT(x, ':', y)) FROM `{}`.kept", db)), "5:5");
    EXPECT_EQ(mariadb(fmt::format("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = '{}' AND "
                                  "table_name = 'never'",
                                  db)),
              "0");
}

// Runs dump, restore and sync on a connection whose saved port is closed, so their success depends
// on the tunnel that db_connect opens.
TEST_F(MySqlBackup, ThroughTheTunnelOfAnOpenConnection) {
    auto ssh = test::ssh_server();
    fs::create_directories(home.path() / ".ssh");
    // Must be in place before db_connect, because the tunnel looks up the SSH server's key under
    // the private HOME.
    fs::copy_file(ssh.known_hosts, home.path() / ".ssh/known_hosts");
    // Saved at a port where nothing listens: only the tunnel reaches the server.
    auto id = saved(Json{{"username", s.user}, {"database", "Chinook"}, {"port", test::closed_port()}}, s.password);
    // Unlike the saved record, this configuration has the server's real port and the SSH details,
    // and it is used for the open session.
    Json config{{"db_type", "mariadb"},
                {"host", s.host},
                {"port", s.port},
                {"username", s.user},
                {"password", s.password},
                {"database", "Chinook"},
                {"ssh_host", ssh.host},
                {"ssh_port", ssh.port},
                {"ssh_user", ssh.user},
                {"ssh_auth_method", "key"},
                {"ssh_private_key_path", ssh.key}};
    // A fatal check: without the open connection, the jobs below would fail for a reason other
    // than the one under test.
    ASSERT_EQ(t.ok("db_connect", dump_json(Json{{"connectionId", id}, {"config", config}})), Json(nullptr));

    auto out = t.dir / "tunnel.sql";
    EXPECT_EQ(without_id(dump(id, "Chinook", out, false)), kCompleted);
    auto copy = new_db();
    EXPECT_EQ(without_id(restore(id, copy, out)), kCompleted);
    EXPECT_EQ(counts(copy), counts("Chinook"));
    auto synced = new_db();
    // Only the source goes through the tunnel here; the target from saved_db is dialled directly,
    // so the two sides need separate addresses.
    EXPECT_EQ(without_id(sync(id, saved_db(synced))), kCompleted);
    EXPECT_EQ(counts(synced), counts("Chinook"));

    // Without a tunnel the saved port is dialled straight and refuses.
    auto direct = saved(Json{{"username", s.user}, {"database", "Chinook"}, {"port", test::closed_port()}}, s.password);
    std::string e = error_of(dump(direct, "Chinook", t.dir / "direct.sql", false));
    EXPECT_NE(e.find("Can't connect"), std::string::npos) << e;
}

// A target switched in the viewer to another database takes the sync there; its saved one stays.
TEST_F(MySqlBackup, SyncActsOnTheDatabaseTheOpenSessionIsOn) {
    auto saved_on = new_db();
    auto shown = new_db();
    // Two rows that the sync has to leave alone, as it should write to shown instead.
    mariadb(fmt::format("CREATE TABLE `{0}`.kept (id INT); INSERT INTO `{0}`.kept VALUES (1), (2)", saved_on));
    // Sorting inside GROUP_CONCAT gives a fixed order, so the lists from before and after the sync
    // compare as plain strings.
    const std::string saved_tables = mariadb(fmt::format(
        "SELECT GROUP_CONCAT(table_name ORDER BY table_name) FROM information_schema.tables WHERE table_schema = '{}'",
        saved_on));
    auto target = saved_db(saved_on);
    // The session opens on shown, while the record stored for the same id still names saved_on.
    Json config{{"db_type", "mariadb"}, {"host", s.host},         {"port", s.port},
                {"username", s.user},   {"password", s.password}, {"database", shown}};
    t.ok("db_connect", dump_json(Json{{"connectionId", target}, {"config", config}}));
    EXPECT_EQ(without_id(sync(saved_db("Chinook"), target)), kCompleted);
    EXPECT_EQ(counts(shown), counts("Chinook"));
    // Compares table names to catch tables the sync might have added here; the row count after it
    // catches changes to kept itself.
    EXPECT_EQ(mariadb(fmt::format("SELECT GROUP_CONCAT(table_name ORDER BY table_name) FROM "
                                  "information_schema.tables WHERE table_schema = '{}'",
                                  saved_on)),
              saved_tables);
    EXPECT_EQ(mariadb(fmt::format("SELECT COUNT(*) FROM `{}`.kept", saved_on)), "2");
    // Closes the session before TearDown drops the database it is on.
    t.ok("db_disconnect", dump_json(Json{{"connectionId", target}}));
}

// Tries a missing database name on each side, then a blank one, and expects a refusal that names
// the connection at fault.
TEST_F(MySqlBackup, SyncRefusesASideWithoutDatabase) {
    auto with_db = saved_db(new_db());
    auto without = saved_db(); // would copy the server's `mysql` database, users and privileges included
    EXPECT_EQ(t.err("mysql_sync",
                    dump_json(Json{{"options", {{"sourceConnectionId", without}, {"targetConnectionId", with_db}}}})),
              fmt::format("Source connection maria {} names no database: choose one in its settings", count));
    // count still belongs to without, the last connection saved, so both messages carry the same
    // number although the side differs.
    EXPECT_EQ(t.err("mysql_sync",
                    dump_json(Json{{"options", {{"sourceConnectionId", with_db}, {"targetConnectionId", without}}}})),
              fmt::format("Target connection maria {} names no database: choose one in its settings", count));
    // A name made of one space counts as no name. Saving this connection raised count, so the next
    // message refers to it.
    auto blank = saved(Json{{"username", s.user}, {"database", " "}}, s.password);
    EXPECT_EQ(t.err("mysql_sync",
                    dump_json(Json{{"options", {{"sourceConnectionId", with_db}, {"targetConnectionId", blank}}}})),
              fmt::format("Target connection maria {} names no database: choose one in its settings", count));
    // No event was recorded, so the refusals came back as the commands' own errors and not through
    // a job.
    EXPECT_TRUE(events.empty());
}

// Makes the dump break off after it has already written something, and checks that none of it
// reaches the target.
TEST_F(MySqlBackup, ASyncWhoseDumpFailsLeavesTheTarget) {
    auto source_db = new_db();
    // The dump writes table a, then fails on the broken view that sorts after it.
    mariadb(fmt::format("CREATE TABLE `{0}`.a (v VARCHAR(10)); INSERT INTO `{0}`.a VALUES ('source'); "
                        "CREATE TABLE `{0}`.gone (x INT); CREATE VIEW `{0}`.zz_broken AS SELECT x FROM `{0}`.gone; "
                        "DROP TABLE `{0}`.gone",
                        source_db));
    auto target_db = new_db();
    // Uses the same table name as the source with another value, so a partly applied dump would
    // show as 'source' or as a lost row.
    mariadb(fmt::format("CREATE TABLE `{0}`.a (v VARCHAR(10)); INSERT INTO `{0}`.a VALUES ('target')", target_db));
    // A temporary directory of this test's own, to see that nothing of the dump is left there.
    auto tmp = t.dir / "tmp";
    fs::create_directories(tmp);
    // Handled like HOME in the fixture: an empty optional means that the variable was unset and
    // has to be unset again.
    std::optional<std::string> old_tmp;
    if (const char *v = std::getenv("TMPDIR")) old_tmp = v;
    ::setenv("TMPDIR", tmp.c_str(), 1);
    std::string e = error_of(sync(saved_db(source_db), saved_db(target_db)));
    // Put back right after the sync, before the checks, so that nothing later in this process uses
    // the test's directory.
    if (old_tmp)
        ::setenv("TMPDIR", old_tmp->c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_EQ(e.rfind("dump: ", 0), 0u) << e;
    // The error names the view, which shows that the dump got past table a and failed where it was
    // meant to.
    EXPECT_NE(e.find("zz_broken"), std::string::npos) << e;
    // The value is unchanged, so the half-finished script was not run against the target.
    EXPECT_EQ(mariadb(fmt::format("SELECT GROUP_CONCAT(v) FROM `{}`.a", target_db)), "target");
    EXPECT_TRUE(fs::is_empty(tmp));
}

// Uses the saved certificate paths and TLS mode for dump, restore and sync, first with a matching
// setup and then with the wrong authority.
TEST_F(MySqlBackup, ProgramsGetTheSavedTlsSettings) {
    const std::string certs = test::certs_dir();
    auto db = new_db();
    mariadb(fmt::format("CREATE TABLE `{0}`.c (x INT); INSERT INTO `{0}`.c VALUES (7)", db));
    const char *cert_user_env = std::getenv("KV_MARIA_CERT_USER");
    // Has to be fatal: building a std::string from a null pointer on the next line is undefined.
    ASSERT_NE(cert_user_env, nullptr);
    const std::string cert_user = cert_user_env;
    mariadb(
        fmt::format("GRANT SELECT, INSERT, CREATE, DROP, LOCK TABLES, SHOW VIEW ON `{}`.* TO '{}'@'%'", db, cert_user));
    // The certificate user logs in with its client certificate alone.
    auto with_cert = saved(Json{{"username", cert_user},
                                {"database", db},
                                {"ssl_mode", "verify-full"},
                                {"ssl_ca_path", certs + "/ca.crt"},
                                {"ssl_cert_path", certs + "/client.crt"},
                                {"ssl_key_path", certs + "/client.key"}},
                           std::nullopt);
    auto out = t.dir / "cert.sql";
    // flags is false because the grants above include neither TRIGGER nor EVENT.
    EXPECT_EQ(without_id(dump(with_cert, db, out, false)), kCompleted);
    EXPECT_NE(read_file(out).find("INSERT INTO `c` VALUES"), std::string::npos);
    auto copy = new_db();
    // Loading needs ALTER on top of the write rights, since the dump program by default switches
    // keys off and on around the rows.
    mariadb(
        fmt::format("GRANT SELECT, INSERT, CREATE, DROP, ALTER, LOCK TABLES ON `{}`.* TO '{}'@'%'", copy, cert_user));
    EXPECT_EQ(without_id(restore(with_cert, copy, out)), kCompleted);
    // The value 7 made the whole trip out of db and into copy under the certificate login.
    EXPECT_EQ(mariadb(fmt::format("SELECT x FROM `{}`.c", copy)), "7");
    // Dropping a database does not remove the grants made on it, so TearDown alone would leave
    // them with the certificate user.
    mariadb(fmt::format("REVOKE ALL PRIVILEGES ON `{}`.* FROM '{}'@'%'", db, cert_user));
    mariadb(fmt::format("REVOKE ALL PRIVILEGES ON `{}`.* FROM '{}'@'%'", copy, cert_user));

    // A server certificate that the saved authority did not sign is refused by both programs.
    auto wrong_ca = saved(Json{{"username", s.user},
                               {"database", db},
                               {"ssl_mode", "verify-full"},
                               {"ssl_ca_path", certs + "/other-ca.crt"}},
                          s.password);
    std::string e = error_of(dump(wrong_ca, db, t.dir / "w.sql", false));
    // 2026 is the client's error number for a failed TLS connection, which tells this refusal
    // apart from a rejected password.
    EXPECT_NE(e.find("2026"), std::string::npos) << e;
    e = error_of(restore(wrong_ca, db, out));
    EXPECT_NE(e.find("2026"), std::string::npos) << e;
    // The wrong authority is on the target only, so the source is read normally and the message
    // must begin with the restore side.
    e = error_of(sync(saved_db("Chinook"), wrong_ca));
    EXPECT_EQ(e.rfind("restore: ", 0), 0u) << e;
    EXPECT_NE(e.find("2026"), std::string::npos) << e;
}

// Under "require", the outcome depends on the CA file: one that does not match the server is
// refused, while a path to no file still connects.
TEST_F(MySqlBackup, AGivenCaIsCheckedAlsoUnderRequire) {
    const std::string certs = test::certs_dir();
    struct Case {
        const char *name;
        std::string ca;
        bool accepted;
    };
    const Case kCases[] = {
        {"another authority's CA", certs + "/other-ca.crt", false},
        {"the server's CA", certs + "/ca.crt", true},
        {"a CA file that does not exist", "/does/not/exist.crt", true},
    };
    // Numbers the output files, so an accepted case cannot leave a file where a refused case
    // expects none.
    int n = 0;
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        auto id =
            saved(Json{{"username", s.user}, {"database", "Chinook"}, {"ssl_mode", "require"}, {"ssl_ca_path", c.ca}},
                  s.password);
        auto out = t.dir / fmt::format("tls{}.sql", ++n);
        // Structure only, which is enough here: the question is whether the connection is
        // accepted.
        Json e = dump(id, "Chinook", out, false, true);
        if (c.accepted) {
            EXPECT_EQ(without_id(e), kCompleted);
        } else {
            EXPECT_NE(error_of(e).find("2026"), std::string::npos) << e.dump();
            // A refused connection must not leave an empty or partial file at the chosen path.
            EXPECT_FALSE(fs::exists(out));
        }
    }
}

// Saves SSH settings but never connects, so there is no tunnel for the commands to use; both must
// say so instead of dialling the server directly.
TEST_F(MySqlBackup, ASavedTunnelThatIsNotOpenIsRefused) {
    // The SSH host lies in a range reserved for documentation, so no real machine is meant to
    // answer there.
    auto id = saved(Json{{"username", s.user},
                         {"database", "Chinook"},
                         {"ssh_host", "192.0.2.1"},
                         {"ssh_port", 22},
                         {"ssh_user", "nobody"}},
                    s.password);
    // Built now, while count is still the number of id: the saved_db call inside the sync
    // arguments below raises it.
    const std::string want =
        fmt::format("maria {} goes through an SSH tunnel that is not open: connect to it first", count);
    EXPECT_EQ(t.err("mysql_dump", dump_json(Json{{"connectionId", id},
                                                 {"options",
                                                  {{"database", "Chinook"},
                                                   {"filePath", (t.dir / "x.sql").string()},
                                                   {"singleTransaction", true},
                                                   {"noData", false},
                                                   {"routines", false},
                                                   {"triggers", false},
                                                   {"events", false}}}})),
              want);
    // Here the tunnelled connection is the target, and the message is the same as for a dump.
    EXPECT_EQ(
        t.err("mysql_sync",
              dump_json(Json{{"options", {{"sourceConnectionId", saved_db("Chinook")}, {"targetConnectionId", id}}}})),
        want);
    EXPECT_TRUE(events.empty());
}

// Checks the errors for ids, fields and paths that are wrong before any program needs to run.
TEST_F(MySqlBackup, CommandFrame) {
    // The path "f" is relative too, yet the unknown connection is what gets reported, so the
    // lookup comes before the path check.
    EXPECT_EQ(
        t.err("mysql_restore", R"({"connectionId":"nope","options":{"database":"d","filePath":"f","clean":false}})"),
        "Connection not found: nope");
    auto id = saved_db("Chinook");
    // The source exists, so the message must be about the target and quote the id as it was given.
    EXPECT_EQ(
        t.err("mysql_sync", dump_json(Json{{"options", {{"sourceConnectionId", id}, {"targetConnectionId", "t9"}}}})),
        "Target connection not found: t9");
    // Leaves out only events. The relative path is not mentioned, so the options are read in full
    // before the path is looked at.
    EXPECT_EQ(t.err("mysql_dump", dump_json(Json{{"connectionId", id},
                                                 {"options",
                                                  {{"database", "d"},
                                                   {"filePath", "f"},
                                                   {"singleTransaction", true},
                                                   {"noData", false},
                                                   {"routines", true},
                                                   {"triggers", false}}}})),
              "invalid args `options` for command `mysql_dump`: missing field `events`");
    // With a known connection and complete options, the relative path is the one thing left to
    // refuse.
    EXPECT_EQ(t.err("mysql_restore",
                    dump_json(Json{{"connectionId", id},
                                   {"options", {{"database", "d"}, {"filePath", "f.sql"}, {"clean", false}}}})),
              "Restore path must be absolute");
    EXPECT_TRUE(events.empty());
}

} // namespace
