// Pure pieces of the catalogue details: list splitting, array texts, words for catalogue letters,
// maintenance statements, pg_dump's arguments and MySQL quoting.
#include "catalog/maintenance.hpp"
#include "catalog/object_lists.hpp"
#include "catalog/table_ddl.hpp"
#include "sql/quote.hpp"

#include <gtest/gtest.h>

using namespace korvanta;
using namespace korvanta::catalog;

using Strings = std::vector<std::string>;

// Feeds hand-written values to the catalogue helpers and compares the exact result. Most tests are
// tables of cases, with SCOPED_TRACE naming the one that fails. The pg_dump tests share
// dump_params(), which returns a fresh value each time, so a test can change its host, TLS or
// database name without touching the others. The last tests cover the JSON sent out and the choice
// of a warning from server notices.
TEST(CatalogDetails, SplitTopLevelCommas) {
    struct Case {
        const char *name;
        std::string in;
        Strings out;
    };
    // A comma splits only outside parentheses, so "lower(a), (b, c)" gives two pieces. An empty
    // piece in the middle is kept, but one after a trailing comma is dropped. After an unmatched
    // closing parenthesis no later comma splits, and the rest stays one piece.
    const Case kCases[] = {
        {"empty", "", {}},
        {"white space only", " \t\n\u00a0", {}},
        {"two names", "a, b", {"a", "b"}},
        {"parentheses keep their commas", "lower(a), (b, c)", {"lower(a)", "(b, c)"}},
        {"empty piece between commas", "a,,b", {"a", "", "b"}},
        {"trailing comma", "a, b,", {"a", "b"}},
        {"unmatched closing parenthesis", " a ) , b, c ", {"a ) , b, c"}},
        {"unicode white space trimmed", "\u2003x\u2003,\u00a0y", {"x", "y"}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split_top_level_commas(c.in), c.out);
    }
}

TEST(CatalogDetails, ParsePgTextArray) {
    struct Case {
        const char *in;
        Strings out;
    };
    // An unquoted NULL is skipped, while a quoted "NULL" is ordinary text and kept. Inside quotes
    // a backslash makes the next character literal. A bounds prefix such as [0:1]= is passed over,
    // and text that is not an array gives an empty list, not an error.
    const Case kCases[] = {
        {"{}", {}},
        {"{a,b}", {"a", "b"}},
        {R"({"",b})", {"", "b"}},
        {R"({"a b","c,d","e\"f","g\\h"})", {"a b", "c,d", "e\"f", "g\\h"}},
        {R"({"\"bıgınt\"",integer})", {"\"bıgınt\"", "integer"}},
        {"{NULL,x}", {"x"}},
        {R"({"NULL"})", {"NULL"}},
        {"[0:1]={p,q}", {"p", "q"}},
        {"not an array", {}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(parse_pg_text_array(c.in), c.out);
    }
}

TEST(CatalogDetails, CatalogueLetters) {
    EXPECT_EQ(constraint_type_word("c"), "CHECK");
    EXPECT_EQ(constraint_type_word("u"), "UNIQUE");
    EXPECT_EQ(constraint_type_word("x"), "EXCLUSION");
    // A letter without a known word comes back unchanged, so a new catalogue letter is shown as it
    // is and does not fail.
    EXPECT_EQ(constraint_type_word("t"), "t");
    EXPECT_EQ(constraint_type_word(""), "");
    const std::pair<const char *, const char *> kModes[] = {{"i", "in"},       {"o", "out"},   {"b", "inout"},
                                                            {"v", "variadic"}, {"t", "table"}, {"z", "z"}};
    for (auto [letter, word] : kModes)
        EXPECT_EQ(argument_mode_word(letter), word);
}

TEST(CatalogDetails, MaintenanceStatements) {
    struct Case {
        const char *action;
        const char *keyword; // nullptr: refused
    };
    // Actions are matched exactly: other letter case, a leading space or an added word is refused.
    // The statement is then built from the fixed keyword, not from the caller's text.
    const Case kCases[] = {{"vacuum", "VACUUM"},    {"analyze", "ANALYZE"}, {"reindex", "REINDEX TABLE"},
                           {"VACUUM", nullptr},     {" vacuum", nullptr},   {"", nullptr},
                           {"vacuum full", nullptr}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.action);
        if (c.keyword) {
            EXPECT_EQ(maintenance_keyword(c.action), c.keyword);
        } else {
            // ADD_FAILURE marks the case as failed if the call returns normally. The message must
            // repeat the refused action unchanged, even when it is empty.
            try {
                maintenance_keyword(c.action);
                ADD_FAILURE() << "accepted";
            } catch (const Error &e) {
                EXPECT_EQ(std::string(e.what()), std::string("Unknown maintenance action: ") + c.action);
            }
        }
    }
    EXPECT_EQ(maintenance_sql("VACUUM", "public", "users"), R"(VACUUM "public"."users")");
    // Both names are always quoted, which keeps capitals and spaces; a quote inside is doubled, so
    // Ta"ble becomes "Ta""ble".
    EXPECT_EQ(maintenance_sql("REINDEX TABLE", "My Schema", "Ta\"ble"), R"(REINDEX TABLE "My Schema"."Ta""ble")");
}

namespace {

pg::ConnectParams dump_params() {
    pg::ConnectParams p;
    p.host = "db.example";
    p.port = 5433;
    p.user = "";
    p.password = "pw";
    p.dbname = "shop";
    return p;
}

} // namespace

TEST(CatalogDetails, PgDumpArguments) {
    // These settings end each connection string. Naming a passfile keeps libpq from reading the
    // user's own password file, and the password itself is not in the string: it travels in
    // PGPASSWORD.
    const std::string fixed = " connect_timeout='10' passfile='/nonexistent/korvanta-no-file' gssencmode='disable'";
    EXPECT_EQ(pg_dump_table_args("public", "Users", dump_params()),
              (Strings{"--dbname=host='db.example' port='5433' user='' dbname='shop'" + fixed, "--schema-only",
                       "--no-owner", "--table=\"public\".\"Users\"", "--no-password"}));
    // Names that look like options stay inside the value of their own --opt=.
    EXPECT_EQ(pg_dump_table_args("-n", "--help", dump_params())[3], "--table=\"-n\".\"--help\"");

    // Through a tunnel: loopback is dialled, the saved name is what TLS checks.
    pg::ConnectParams tunnel = dump_params();
    tunnel.host = "db.internal";
    // hostaddr is written only when it is set, between host and port. libpq connects to it and
    // keeps host for the certificate check.
    tunnel.hostaddr = "127.0.0.1";
    tunnel.port = 40123;
    EXPECT_EQ(pg_dump_conninfo(tunnel),
              "host='db.internal' hostaddr='127.0.0.1' port='40123' user='' dbname='shop'" + fixed);

    // Every value is one quoted value: a database name can never add keys or be read as a URI.
    struct Case {
        const char *in, *out;
    };
    // Unlike the backup jobs, which wrap only names that need it, this string quotes every value.
    // A quote or backslash gets a backslash before it, so a=b'c\d becomes a=b\'c\\d.
    const Case kCases[] = {
        {"shop", "dbname='shop'"},
        {"My DB ünï", "dbname='My DB ünï'"},
        {"host=evil.example dbname=x", R"(dbname='host=evil.example dbname=x')"},
        {"postgresql://evil.example/x", R"(dbname='postgresql://evil.example/x')"},
        {"postgres://evil/x", R"(dbname='postgres://evil/x')"},
        {R"(a=b'c\d)", R"(dbname='a=b\'c\\d')"},
        {"", "dbname=''"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.in);
        pg::ConnectParams p = dump_params();
        p.dbname = c.in;
        // The match includes the space before the key and the setting that follows, so the quoted
        // value must end exactly where expected; anything spilling out of it would break the
        // match.
        EXPECT_NE(pg_dump_conninfo(p).find(std::string(" ") + c.out + " connect_timeout="), std::string::npos)
            << pg_dump_conninfo(p);
    }
}

TEST(CatalogDetails, PgDumpTablePattern) {
    struct Case {
        const char *schema, *table, *pattern;
    };
    // pg_dump reads --table as a pattern. Inside double quotes, letter case is kept and characters
    // such as *, ? and the dot lose their special meaning, so only the quote itself needs
    // doubling.
    const Case kCases[] = {
        {"public", "users", R"("public"."users")"},       {"Sales", "Orders", R"("Sales"."Orders")"},
        {"public", "a\"b.c%d", R"("public"."a""b.c%d")"}, {"s.x", "T*?$[0-9]\\", R"("s.x"."T*?$[0-9]\")"},
        {"ünï", "ta ble", R"("ünï"."ta ble")"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(pg_dump_table_pattern(c.schema, c.table), c.pattern);
    }
}

TEST(CatalogDetails, PsqlRestrictLinesLeftOut) {
    struct Case {
        const char *name;
        std::string in, out;
    };
    const Case kCases[] = {
        {"both lines of a dump go, the rest stays byte for byte",
         "--\n-- PostgreSQL database dump\n--\n\n\\restrict AbC123\n\nSET x = 0;\nCREATE TABLE t (a int);\n\n"
         "\\unrestrict AbC123\n\n",
         "--\n-- PostgreSQL database dump\n--\n\n\nSET x = 0;\nCREATE TABLE t (a int);\n\n\n"},
        {"a last line without its line feed", "\\restrict k\nCREATE TABLE t ();\n\\unrestrict k",
         "CREATE TABLE t ();\n"},
        {"carriage return endings", "\\restrict k\r\nSELECT 1;\r\n", "SELECT 1;\r\n"},
        {"an older dump without them is unchanged", "SET a = 1;\nCREATE TABLE t ();\n",
         "SET a = 1;\nCREATE TABLE t ();\n"},
        {"other backslash lines, and lines with another key, stay",
         "\\connect db\n\\restricted x\n\\restrict k1\n-- \\restrict k\nCOMMENT ON TABLE t IS '\n\\unrestrict k2\n';\n"
         "\\unrestrict k1\n",
         "\\connect db\n\\restricted x\n-- \\restrict k\nCOMMENT ON TABLE t IS '\n\\unrestrict k2\n';\n"},
        {"empty", "", ""},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(drop_psql_restrict_lines(c.in), c.out);
    }
}

TEST(CatalogDetails, PgDumpEnvironment) {
    using Env = std::vector<std::pair<std::string, std::string>>;
    const std::string none = "/nonexistent/korvanta-no-file";
    pg::ConnectParams p = dump_params();
    // Without TLS the certificate variables still get a path with no file behind it, so libpq does
    // not fall back to default files in the home directory.
    EXPECT_EQ(pg_dump_env(p), (Env{{"PGPASSWORD", "pw"},
                                   {"PGSSLMODE", "disable"},
                                   {"PGSSLROOTCERT", none},
                                   {"PGSSLCERT", none},
                                   {"PGSSLKEY", none}}));
    p.tls = pg::ConnectParams::Tls::Require;
    p.root_cert = "/ca.crt"; // require never verifies, so no root certificate is handed on
    // Positions 1 and 2 are the TLS mode and the root certificate. Here "require" stays "require"
    // even with a CA set, while the backup jobs raise it to verify-ca.
    EXPECT_EQ(pg_dump_env(p)[1].second, "require");
    EXPECT_EQ(pg_dump_env(p)[2].second, none);
    p.tls = pg::ConnectParams::Tls::VerifyFull;
    p.client_cert = "/c.crt";
    p.client_key = "/c.key";
    // An empty password keeps its entry, so the list has the same length and order as before.
    p.password = "";
    EXPECT_EQ(pg_dump_env(p), (Env{{"PGPASSWORD", ""},
                                   {"PGSSLMODE", "verify-full"},
                                   {"PGSSLROOTCERT", "/ca.crt"},
                                   {"PGSSLCERT", "/c.crt"},
                                   {"PGSSLKEY", "/c.key"}}));
}

TEST(CatalogDetails, MySqlQualifiedName) {
    EXPECT_EQ(sql::quote_mysql_qualified("shop", "orders"), "`shop`.`orders`");
    // Each backtick is doubled on its own, so the two in the table name become four.
    EXPECT_EQ(sql::quote_mysql_qualified("a`b", "c``d"), "`a``b`.`c````d`");
}

TEST(CatalogDetails, WireForms) {
    // Key names and their order are part of the expected text. An unset optional is written as
    // null and its key is not left out.
    EXPECT_EQ(
        dump_json(Json(IndexInfo{"i", "s", "t", "CREATE INDEX", true, "btree", {"a"}, std::nullopt, std::nullopt})),
        R"({"name":"i","schema":"s","table":"t","definition":"CREATE INDEX","is_unique":true,"method":"btree","columns":["a"],"size_bytes":null,"tablespace":null})");
    // Sequence values are JSON strings, unlike duration_ms below, which is a number.
    EXPECT_EQ(
        dump_json(Json(SequenceInfo{"q", "s", "1", "1", "9", "1", "0", true})),
        R"({"name":"q","schema":"s","start_value":"1","min_value":"1","max_value":"9","increment":"1","current_value":"0","cycle":true})");
    EXPECT_EQ(dump_json(Json(MaintenanceResult{0, "VACUUM completed on a.b"})),
              R"({"duration_ms":0,"message":"VACUUM completed on a.b"})");
}

// VACUUM and similar commands succeed with only a warning when they skip a table the user may not
// process, so the notices are the one sign that nothing was done.
TEST(CatalogDetails, SkippedMaintenanceWarning) {
    auto notice = [](const char *severity, const char *code, const char *message) {
        pg::Notice n;
        n.severity = severity;
        n.code = code;
        n.message = message;
        return n;
    };
    EXPECT_EQ(skipped_warning({}), std::nullopt);
    // Both the severity and the message count: a NOTICE that speaks of skipping is ignored, and so
    // is a WARNING about something else.
    EXPECT_EQ(skipped_warning({notice("NOTICE", "00000", "skipping nothing")}), std::nullopt);
    EXPECT_EQ(skipped_warning({notice("WARNING", "01000", "oldest xmin is far in the past")}), std::nullopt);
    // An unrelated warning in front does not end the search; the later skip message is found and
    // returned with its severity as prefix.
    EXPECT_EQ(
        skipped_warning({notice("WARNING", "01000", "oldest xmin is far in the past"),
                         notice("WARNING", "01000", "skipping \"t\" --- only table or database owner can vacuum it")}),
        std::optional<std::string>("WARNING: skipping \"t\" --- only table or database owner can vacuum it"));
}
