#include "drivers/pg/pg.hpp"
#include "drivers/sqlite/session.hpp"
#include "drivers/sqlite/sqlite.hpp"
#include "session/db_error.hpp"
#include "session/redact.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <functional>

using namespace korvanta;
using session::redact_db_error;
using session::redact_secrets;
using session::sanitize_db_error;
using session::truncate_error;

TEST(RedactDbError, Cases) {
    struct Case {
        const char *name;
        std::string in, out;
    };
    const Case kCases[] = {
        {"empty", "", ""},
        {"plain", "relation \"x\" does not exist", "relation \"x\" does not exist"},
        {"url with path and query", "failed postgres://u:pw@h:5432/db?sslmode=require end",
         "failed [redacted-url:///db?sslmode=require end"},
        {"url at end without slash", "bad url postgresql://u:pw@host:5432", "bad url [redacted-url://"},
        {"whitespace does not end the url", "x postgres://u:p w@h/db", "x [redacted-url:///db"},
        {"capital scheme", "POSTGRESQL://U:P@H/d", "[redacted-url:///d"},
        {"single slash is copied", "postgres:/x and postgres//y", "postgres:/x and postgres//y"},
        {"mysql and redis urls too", "mysql://root:pw@h/db redis://:pw@h:6379/0",
         "[redacted-url:///db [redacted-url:///0"},
        {"password at end", "login password=", "login [redacted]"},
        {"password value then tab", "password=abc\tnext", "[redacted]\tnext"},
        {"key prefix stays", "db_password=s3cret rest", "db_[redacted] rest"},
        {"any case", "PassWord=x y", "[redacted] y"},
        {"password inside url query", "postgres://u@h/db?password=pw&x=1 tail", "[redacted-url:///db?[redacted] tail"},
        {"unicode space ends the value", "password=abc\u00a0rest", "[redacted]\u00a0rest"},
        {"multibyte copied whole", "caf\u00e9 password=\u00e9\u00e9 ok", "caf\u00e9 [redacted] ok"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(redact_db_error(c.in), c.out);
    }
}

TEST(TruncateError, Lengths) {
    EXPECT_EQ(truncate_error(std::string(400, 'a')), std::string(400, 'a'));
    EXPECT_EQ(truncate_error(std::string(401, 'a')), std::string(397, 'a') + "...");
    // Byte 397 inside a two-byte character: the character goes whole.
    std::string s = std::string(396, 'a') + "\u00e9" + std::string(102, 'b');
    ASSERT_EQ(s.size(), 500u);
    EXPECT_EQ(truncate_error(s), std::string(396, 'a') + "...");
}

TEST(SanitizeDbError, RedactsBeforeMeasuring) {
    std::string s = std::string(370, 'x') + " postgres://user:secretpassword@host:5432/db";
    EXPECT_EQ(sanitize_db_error(s), std::string(370, 'x') + " [redacted-url:///db");
}

TEST(FormatDbError, ServerReportFieldsAndRedaction) {
    pg::ServerReport r;
    r.severity = "ERROR";
    r.code = "28P01";
    r.message = "password authentication failed for user \"u\"";
    r.detail = "password=hunter2 was given";
    pg::Error e(r);
    EXPECT_STREQ(e.what(), "db error");
    std::string f = session::format_db_error(e);
    EXPECT_NE(f.find("kind: Db"), std::string::npos) << f;
    EXPECT_NE(f.find("code: Some(\"28P01\")"), std::string::npos) << f;
    EXPECT_NE(f.find("hint: None"), std::string::npos) << f;
    EXPECT_EQ(f.find("hunter2"), std::string::npos) << f;
    EXPECT_LE(f.size(), 400u);
}

TEST(FormatDbError, SqliteFailuresOnRealFiles) {
    // Each case fails on a real database file; the driver keeps SQLite's codes and message, and
    // only the rendering turns them into the user's text.
    struct Case {
        const char *name;
        std::function<void(const std::filesystem::path &)> fail;
        int code, extended_code;
        std::string text;
    };
    auto table_db = [](const std::filesystem::path &dir) {
        auto db = sqlite::Db::open((dir / "t.db").string());
        db.exec("CREATE TABLE t (a INTEGER UNIQUE, b TEXT NOT NULL)");
        return db;
    };
    const Case kCases[] = {
        {"unique constraint",
         [&](const auto &dir) {
             auto db = table_db(dir);
             db.exec("INSERT INTO t VALUES (1, 'x')");
             db.prepare("INSERT INTO t VALUES (1, 'y')").run();
         },
         SQLITE_CONSTRAINT, SQLITE_CONSTRAINT_UNIQUE, "UNIQUE constraint failed: t.a"},
        {"not null constraint through exec",
         [&](const auto &dir) { table_db(dir).exec("INSERT INTO t VALUES (2, NULL)"); }, SQLITE_CONSTRAINT,
         SQLITE_CONSTRAINT_NOTNULL, "NOT NULL constraint failed: t.b"},
        {"syntax error", [&](const auto &dir) { table_db(dir).prepare("SELEC a FROM t"); }, SQLITE_ERROR, SQLITE_ERROR,
         "near \"SELEC\": syntax error"},
        {"locked by another connection",
         [](const auto &dir) {
             auto holder = sqlite::Db::open((dir / "busy.db").string());
             holder.exec("CREATE TABLE x (y); BEGIN IMMEDIATE; INSERT INTO x VALUES (1)");
             // A user connection waits for no lock: the second writer is refused at once.
             auto other = sqlite::SessionDb::open((dir / "busy.db").string());
             other.db().exec("BEGIN IMMEDIATE");
         },
         SQLITE_BUSY, SQLITE_BUSY, "database is locked"},
        {"cannot open", [](const auto &dir) { sqlite::Db::open((dir / "no-such-dir" / "x.db").string()); },
         SQLITE_CANTOPEN, SQLITE_CANTOPEN, "unable to open database file"},
        {"missing file without create",
         [](const auto &dir) { sqlite::SessionDb::open((dir / "absent.db").string(), /*create=*/false); },
         SQLITE_CANTOPEN, SQLITE_CANTOPEN, "unable to open database file"},
        {"credentials in the message are blanked",
         [&](const auto &dir) {
             auto db = table_db(dir);
             db.exec("CREATE TRIGGER refuse BEFORE INSERT ON t BEGIN "
                     "SELECT RAISE(ABORT, 'copy from postgres://admin:hunter2@db.internal/prod failed'); END");
             db.exec("INSERT INTO t VALUES (3, 'z')");
         },
         SQLITE_CONSTRAINT, SQLITE_CONSTRAINT_TRIGGER, "copy from [redacted-url:///prod failed"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        try {
            c.fail(dir.path());
            ADD_FAILURE() << "no error";
        } catch (const sqlite::Error &e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.extended_code(), c.extended_code);
            EXPECT_EQ(session::format_db_error(e), c.text);
        }
    }
}

TEST(FormatDbError, LongSqliteMessagesAreCut) {
    test::TempDir dir;
    auto db = sqlite::Db::open((dir / "long.db").string());
    const std::string column(600, 'c');
    try {
        db.prepare("SELECT " + column + " FROM sqlite_master");
        FAIL() << "no error";
    } catch (const sqlite::Error &e) {
        EXPECT_EQ(e.message(), "no such column: " + column);
        EXPECT_EQ(session::format_db_error(e), "no such column: " + std::string(397 - 16, 'c') + "...");
    }
}

TEST(RedactSecrets, Cases) {
    struct Case {
        const char *name;
        std::string in, out;
    };
    const Case kCases[] = {
        {"empty", "", ""},
        {"unchanged", "connection refused", "connection refused"},
        {"pg url keeps the path", "error: postgresql://u:p@h:5432/mydb failed", "error: [redacted-url:///mydb failed"},
        {"any scheme", "see https://example.com/x", "see [redacted-url:///x"},
        {"url takes the rest without / or ?", "at ssh://u@h:22 then more\nlines", "at [redacted-url://"},
        {"underscore before scheme", "a_redis://h/x", "a_redis://h/x"},
        {"17 letter scheme", "abcdefghijklmnopq://h/x", "abcdefghijklmnopq://h/x"},
        {"letters before belong to scheme", "xpostgres://h/d", "[redacted-url:///d"},
        {"paren before scheme", "(mysql://u:p@h/db)", "([redacted-url:///db)"},
        {"capital password", "PASSWORD=abc def", "[redacted] def"},
        {"env var suffix", "PGPASSWORD=abc def", "PG[redacted] def"},
        {"user", "user=bob x", "[redacted] x"},
        {"username untouched", "username=bob", "username=bob"},
        {"secret with letters and value", "secretkey=abc rest", "secret=[redacted] rest"},
        {"secret with letters and blank", "secrets are here", "secret=[redacted] are here"},
        {"password at end", "x password=", "x [redacted]"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(redact_secrets(c.in), c.out);
    }
}

TEST(RedactSecrets, LengthBound) {
    EXPECT_EQ(redact_secrets(std::string(300, 'a')), std::string(300, 'a'));
    EXPECT_EQ(redact_secrets(std::string(301, 'a')), std::string(297, 'a') + "...");
    std::string s = std::string(296, 'a') + "\u00e9" + std::string(10, 'b');
    EXPECT_EQ(redact_secrets(s), std::string(296, 'a') + "...");
}
