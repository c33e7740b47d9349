// Argument lists of the client-program jobs: order, flags, and values that cannot turn into options.
#include "backup/jobs.hpp"
#include "backup/mysql_jobs.hpp"
#include "backup/pg_jobs.hpp"

#include <gtest/gtest.h>

namespace korvanta::backup {
namespace {

using Args = std::vector<std::string>;

// Compares what the backup jobs hand to the client programs, and the texts they report back, with
// exact expected values. Most tests start from conn(), pass it with job options to a builder, and
// compare the whole ordered vector, so an added, lost or moved argument fails. Paths such as
// /tmp/x are plain text in these comparisons. The connection uses a port that is not the default
// and a password with a space, both quotes and a non-ASCII letter, so a value that is dropped or
// leaks into an argument shows up.
ToolConnection conn(std::string db = "app") {
    return ToolConnection{"db.example", "alice", std::move(db), "s3cret pass'\"é", 5433};
}

// The output path comes from the third argument of pg_dump_args, not from the options: every case
// expects --file=/tmp/x although its own path differs.
TEST(PgJobArgs, DumpArguments) {
    struct Case {
        const char *name;
        BackupOptions options;
        Args tail; // after the four connection arguments
    };
    // An absent schema gives no flag, while an empty one still gives "--schema="; an empty table
    // list adds nothing. The format word is matched exactly, so "Plain" yields no --format at all.
    // The table "-b" is joined to its flag as --table=-b, which keeps the leading dash part of the
    // value.
    const Case kCases[] = {
        {"custom", {"custom", "/d.dump", std::nullopt, std::nullopt, false}, {"--format=c", "--file=/tmp/x"}},
        {"plain with no owner", {"plain", "/d.sql", std::nullopt, std::nullopt, true}, {"--no-owner", "--file=/tmp/x"}},
        {"tar, empty schema, empty tables",
         {"tar", "/d.tar", "", Args{}, false},
         {"--format=t", "--schema=", "--file=/tmp/x"}},
        {"directory with tables",
         {"directory", "/d", "s", Args{"a", "-b"}, true},
         {"--format=d", "--no-owner", "--schema=s", "--table=a", "--table=-b", "--file=/tmp/x"}},
        {"unknown format word", {"Plain", "/d", std::nullopt, std::nullopt, false}, {"--file=/tmp/x"}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // The connection part is the same in each case and always comes first; the case's tail is
        // appended after --no-password.
        Args want{"--host=db.example", "--port=5433", "--username=alice", "--dbname=app", "--no-password"};
        want.insert(want.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(pg_dump_args(conn(), c.options, "/tmp/x"), want);
    }
}

TEST(PgJobArgs, RestoreArguments) {
    Args base{"--host=db.example", "--port=5433", "--username=alice", "--dbname=app", "--no-password"};
    Args psql = base;
    // For a plain script, clean and the schema "s" are set in the options but add no argument: the
    // file is run as it stands, in one transaction that stops at the first error.
    psql.insert(psql.end(), {"--set=ON_ERROR_STOP=1", "--single-transaction", "--file=/in.sql"});
    EXPECT_EQ(psql_restore_args(conn(), RestoreOptions{"plain", "/in.sql", true, "s"}), psql);

    // pg_restore writes one transaction's script; psql applies it to the target.
    Args custom{"--format=c",           "--clean",  "--if-exists", "--schema=s",
                "--single-transaction", "--file=-", "--",          "-in.dump"};
    // The "--" ends option parsing, so the input "-in.dump" is taken as a file name. --file=-
    // sends the generated script to standard output, and --if-exists comes along with --clean.
    EXPECT_EQ(pg_restore_args(RestoreOptions{"custom", "-in.dump", true, "s"}), custom);
    Args other{"--single-transaction", "--file=-", "--", "/in"};
    EXPECT_EQ(pg_restore_args(RestoreOptions{"Plain", "/in", false, std::nullopt}), other);
    Args apply = base;
    // There is no --file here, so psql reads the script from its standard input. --no-psqlrc keeps
    // a user's start-up file from changing how the script runs.
    apply.insert(apply.end(), {"--no-psqlrc", "--quiet", "--set=ON_ERROR_STOP=1"});
    EXPECT_EQ(psql_script_args(conn()), apply);
}

// PostgreSQL refuses to drop a constraint that a partition inherits, with the error
// invalid_table_definition. The editor wraps such drops so that this one error is ignored, and
// passes the other lines through unchanged.
TEST(PgJobArgs, CleanScriptSkipsOnlyConstraintDropsAPartitionsParentOwns) {
    struct Case {
        const char *name;
        std::vector<std::string> lines;
        std::vector<std::string> want;
    };
    // The two dollar-quote tags differ so that the inner statement can end without ending the DO
    // body. The block with EXCEPTION runs as a subtransaction, so a refused drop is undone alone
    // and the surrounding transaction goes on. The statement loses its own semicolon inside
    // EXECUTE.
    const std::string wrapped = "DO $kv_drop$BEGIN EXECUTE $kv_stmt$ALTER TABLE IF EXISTS ONLY public.p1 DROP "
                                "CONSTRAINT IF EXISTS p1_pkey$kv_stmt$; EXCEPTION WHEN invalid_table_definition "
                                "THEN NULL; END$kv_drop$;";
    const std::string drop = "ALTER TABLE IF EXISTS ONLY public.p1 DROP CONSTRAINT IF EXISTS p1_pkey;";
    // Wrapping happens only after BEGIN and before the object headers: in the first case the same
    // drop is wrapped at its first place and left alone after "-- Name: p1". A statement that
    // contains $kv_stmt$ would close the quote early, so it is passed on unwrapped.
    const Case kCases[] = {
        {"a drop between BEGIN and the first header",
         {"SET x = 0;", "BEGIN;", drop, "DROP TABLE IF EXISTS public.p1;", "--", "-- Name: p1", drop},
         {"SET x = 0;", "BEGIN;", wrapped, "DROP TABLE IF EXISTS public.p1;", "--", "-- Name: p1", drop}},
        {"before BEGIN, nothing is touched", {drop, "BEGIN;"}, {drop, "BEGIN;"}},
        {"a statement that would end the wrapper stays as it is",
         {"BEGIN;", "ALTER TABLE a DROP CONSTRAINT \"$kv_stmt$\";"},
         {"BEGIN;", "ALTER TABLE a DROP CONSTRAINT \"$kv_stmt$\";"}},
        {"other drops stay",
         {"BEGIN;", "DROP INDEX IF EXISTS public.i;"},
         {"BEGIN;", "DROP INDEX IF EXISTS public.i;"}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // The editor remembers between lines whether BEGIN or a header has passed, so each case
        // needs a new one and must feed its lines in order.
        PgScriptEditor edit;
        std::vector<std::string> got;
        for (const auto &l : c.lines) {
            // A fresh string per line keeps the output one to one with the input lines, which lets
            // the vectors be compared by position.
            std::string out;
            edit(l, out);
            got.push_back(out);
        }
        EXPECT_EQ(got, c.want);
    }
}

TEST(PgJobArgs, SyncArguments) {
    // A sync dump has no --file, so pg_dump writes the custom-format archive to standard output.
    Args dump{"--host=db.example", "--port=5433", "--username=alice", "--dbname=app", "--no-password",
              "--format=c",        "--no-owner",  "--schema=public",  "--table=t1"};
    EXPECT_EQ(pg_sync_dump_args(conn(), std::string("public"), Args{"t1"}), dump);
    // One transaction: a restore that fails part-way leaves the target as it was.
    Args restore{"--no-owner", "--clean", "--if-exists", "--single-transaction", "--file=-"};
    // The restore side takes no connection and no input name: pg_restore reads the archive from
    // standard input and only writes a script.
    EXPECT_EQ(pg_sync_restore_args(), restore);
}

// The variables are compared in order, with the password first. The three file variables are set
// in every case, because libpq would otherwise look for default files in the user's home
// directory.
TEST(PgJobArgs, TlsSettingsTravelInTheEnvironment) {
    using Env = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char *name;
        ToolTls tls;
        bool tunnelled;
        Env want;
    };
    const std::string none = kPgNoFile;
    // The mode handed to libpq can be stricter than the saved word: "require" with a CA becomes
    // verify-ca, and "verify-ca" becomes verify-full. A tunnel adds PGHOSTADDR, so loopback is
    // dialled while the host name is still the one checked against the certificate.
    const Case kCases[] = {
        {"nothing saved",
         {},
         false,
         {{"PGPASSWORD", "pw"},
          {"PGSSLMODE", "disable"},
          {"PGSSLROOTCERT", none},
          {"PGSSLCERT", none},
          {"PGSSLKEY", none}}},
        {"require never verifies against a default root file",
         {"require", std::nullopt, std::nullopt, std::nullopt},
         false,
         {{"PGPASSWORD", "pw"},
          {"PGSSLMODE", "require"},
          {"PGSSLROOTCERT", none},
          {"PGSSLCERT", none},
          {"PGSSLKEY", none}}},
        {"require with a CA checks the chain against it, as the viewer does",
         {"require", "/ca.crt", std::nullopt, std::nullopt},
         false,
         {{"PGPASSWORD", "pw"},
          {"PGSSLMODE", "verify-ca"},
          {"PGSSLROOTCERT", "/ca.crt"},
          {"PGSSLCERT", none},
          {"PGSSLKEY", none}}},
        {"verify-ca checks the host too, with a client certificate",
         {"verify-ca", "/ca.crt", "/c.crt", "/c.key"},
         false,
         {{"PGPASSWORD", "pw"},
          {"PGSSLMODE", "verify-full"},
          {"PGSSLROOTCERT", "/ca.crt"},
          {"PGSSLCERT", "/c.crt"},
          {"PGSSLKEY", "/c.key"}}},
        {"through a tunnel",
         {"verify-full", "/ca.crt", std::nullopt, std::nullopt},
         true,
         {{"PGPASSWORD", "pw"},
          {"PGSSLMODE", "verify-full"},
          {"PGSSLROOTCERT", "/ca.crt"},
          {"PGSSLCERT", none},
          {"PGSSLKEY", none},
          {"PGHOSTADDR", "127.0.0.1"}}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        ToolConnection tc = conn();
        tc.password = "pw";
        tc.tls = c.tls;
        tc.tunnelled = c.tunnelled;
        EXPECT_EQ(pg_tool_env(tc), c.want);
    }
}

TEST(PgJobArgs, DatabaseNameNeverReadAsConnectionString) {
    struct Case {
        const char *db;
        const char *arg;
    };
    // In the last case the name a='b\c has its quote and its backslash each escaped with a
    // backslash, giving a=\'b\\c between the outer quotes. A plain name is passed without
    // wrapping.
    const Case kCases[] = {
        {"plain_name", "--dbname=plain_name"},
        {"x host=evil.example", "--dbname=dbname='x host=evil.example'"},
        {"postgresql://evil/db", "--dbname=dbname='postgresql://evil/db'"},
        {"postgres://e", "--dbname=dbname='postgres://e'"},
        {"a='b\\c", "--dbname=dbname='a=\\'b\\\\c'"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.db);
        // Index 3 is the --dbname argument, after host, port and user name.
        EXPECT_EQ(pg_connection_args(conn(c.db))[3], c.arg);
    }
}

TEST(PgJobArgs, PasswordIsNeverAnArgument) {
    auto c = conn();
    // The search uses only the start of the password, which has no character that needs quoting,
    // so an escaped copy would be found too.
    for (const Args &a : {pg_dump_args(c, {"custom", "/f", "s", Args{"t"}, true}, "/f"),
                          pg_restore_args({"custom", "/f", true, "s"}), psql_restore_args(c, {"plain", "/f", true, {}}),
                          psql_script_args(c), pg_sync_dump_args(c, {}, {}), pg_sync_restore_args()})
        for (const auto &x : a)
            EXPECT_EQ(x.find("s3cret"), std::string::npos) << x;
}

TEST(MySqlJobArgs, Endpoint) {
    auto direct = mysql_endpoint("db.example", std::nullopt, std::nullopt);
    EXPECT_EQ(direct.host, "db.example");
    EXPECT_EQ(direct.port, 3306);
    EXPECT_FALSE(direct.tunnelled);
    // A tunnel port replaces both parts of the address: the saved port 3307 gives way to 50123 and
    // the host becomes loopback. Without a saved port, 3306 is used.
    auto tunnel = mysql_endpoint("db.example", 3307, std::uint16_t{50123});
    EXPECT_EQ(tunnel.host, "127.0.0.1");
    EXPECT_EQ(tunnel.port, 50123);
    EXPECT_TRUE(tunnel.tunnelled);
}

TEST(MySqlJobArgs, DumpArguments) {
    struct Case {
        const char *name;
        MySqlBackupOptions options;
        bool tls;
        Args want;
    };
    // The database comes from the options, not from conn(), whose "app" appears nowhere. It
    // follows "--", so "-shop" is read as a name and not as an option. --ssl depends on the
    // separate tls argument.
    const Case kCases[] = {
        {"no flags",
         {"shop", "/o.sql", false, false, false, false, false},
         false,
         {"--host=db.example", "--port=5433", "--user=alice", "--result-file=/tmp/x", "--", "shop"}},
        {"every flag, through a tunnel",
         {"-shop", "/o.sql", true, true, true, true, true},
         true,
         {"--host=db.example", "--port=5433", "--user=alice", "--single-transaction", "--no-data", "--routines",
          "--triggers", "--events", "--result-file=/tmp/x", "--ssl", "--", "-shop"}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mysql_dump_args(conn(), c.options, c.tls, "/tmp/x"), c.want);
    }
}

// MariaDB's client refuses commands that reach the file system or a shell under --sandbox, which
// matters because the script is read from a dump. The restore's clean flag adds no argument.
TEST(MySqlJobArgs, RestoreAndSyncArguments) {
    EXPECT_EQ(mysql_restore_args(conn(), {"shop", "/in.sql", true}, true),
              (Args{"--host=db.example", "--port=5433", "--user=alice", "--database=shop", "--sandbox", "--ssl"}));
    EXPECT_EQ(mysql_sync_dump_args(conn("src"), true, "/tmp/d"),
              (Args{"--host=db.example", "--port=5433", "--user=alice", "--single-transaction", "--add-drop-table",
                    "--result-file=/tmp/d", "--ssl", "--", "src"}));
    // The sync's client is sandboxed like a restore, and protected as its own connection is.
    EXPECT_EQ(mysql_sync_client_args(conn("dst"), false),
              (Args{"--host=db.example", "--port=5433", "--user=alice", "--database=dst", "--sandbox"}));
    // The second argument is false here, yet --ssl is present: the TLS mode saved in the
    // connection is enough to turn it on.
    ToolConnection verified = conn("dst");
    verified.tls = {"verify-full", "/ca.crt", std::nullopt, std::nullopt};
    EXPECT_EQ(mysql_sync_client_args(verified, false),
              (Args{"--host=db.example", "--port=5433", "--user=alice", "--database=dst", "--sandbox", "--ssl",
                    "--ssl-ca=/ca.crt", "--ssl-verify-server-cert"}));
}

TEST(MySqlJobArgs, TlsArgumentsFollowTheSavedMode) {
    struct Case {
        const char *name;
        ToolTls tls;
        bool tunnel;
        Args want;
    };
    // A tunnel alone turns on --ssl even when the saved mode is disabled, and a mode that already
    // asks for TLS does not repeat the flag. Only verify-full adds the server name check;
    // verify-ca stops at the CA file, unlike the PostgreSQL mapping above.
    const Case kCases[] = {
        {"disable", {}, false, {}},
        {"disable through a tunnel", {}, true, {"--ssl"}},
        {"a certificate without TLS is not sent", {"disable", "/ca", "/c", "/k"}, false, {}},
        {"require", {"require", std::nullopt, std::nullopt, std::nullopt}, false, {"--ssl"}},
        {"require with a CA checks the chain",
         {"require", "/ca", std::nullopt, std::nullopt},
         false,
         {"--ssl", "--ssl-ca=/ca"}},
        {"verify-ca", {"verify-ca", "/ca", std::nullopt, std::nullopt}, false, {"--ssl", "--ssl-ca=/ca"}},
        {"verify-full with a client certificate",
         {"verify-full", "/ca", "/c", "/k"},
         true,
         {"--ssl", "--ssl-ca=/ca", "--ssl-cert=/c", "--ssl-key=/k", "--ssl-verify-server-cert"}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mysql_tls_args(c.tls, c.tunnel), c.want);
    }
}

TEST(BackupProgressEvent, Payloads) {
    Json done;
    // The presence of an error text decides the status, not its content: no text means completed
    // with progress 1.0, while an empty text still means failed with null progress.
    to_json(done, make_backup_progress("j1", std::nullopt));
    EXPECT_EQ(done.dump(), R"({"job_id":"j1","status":"completed","progress":1.0,"output_line":null,"error":null})");
    Json failed;
    to_json(failed, make_backup_progress("j2", std::string()));
    EXPECT_EQ(failed.dump(), R"({"job_id":"j2","status":"failed","progress":null,"output_line":null,"error":""})");
}

TEST(BackupProgramError, RedactedAndLossy) {
    // Redaction takes the whole password=hunter2 word, key included, and stops at the next space.
    EXPECT_EQ(program_error_text("bad password=hunter2 for x\n"), "bad [redacted] for x\n");
    // The byte 0xFF is never valid in UTF-8 and becomes U+FFFD, the bytes EF BF BD. The literals
    // are split before "b" because it would otherwise be read as another hex digit.
    EXPECT_EQ(program_error_text(std::string("a\xff") + "b"), "a\xEF\xBF\xBD"
                                                              "b");
}

} // namespace
} // namespace korvanta::backup
