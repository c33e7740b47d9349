#include "drivers/pg/pg.hpp"
#include "session/db_error.hpp"
#include "session/redact.hpp"

#include <gtest/gtest.h>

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
