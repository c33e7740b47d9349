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

TEST(CatalogDetails, SplitTopLevelCommas) {
    struct Case {
        const char *name;
        std::string in;
        Strings out;
    };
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
    const Case kCases[] = {{"vacuum", "VACUUM"},    {"analyze", "ANALYZE"}, {"reindex", "REINDEX TABLE"},
                           {"VACUUM", nullptr},     {" vacuum", nullptr},   {"", nullptr},
                           {"vacuum full", nullptr}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.action);
        if (c.keyword) {
            EXPECT_EQ(maintenance_keyword(c.action), c.keyword);
        } else {
            try {
                maintenance_keyword(c.action);
                ADD_FAILURE() << "accepted";
            } catch (const Error &e) {
                EXPECT_EQ(std::string(e.what()), std::string("Unknown maintenance action: ") + c.action);
            }
        }
    }
    EXPECT_EQ(maintenance_sql("VACUUM", "public", "users"), R"(VACUUM "public"."users")");
    EXPECT_EQ(maintenance_sql("REINDEX TABLE", "My Schema", "Ta\"ble"), R"(REINDEX TABLE "My Schema"."Ta""ble")");
}

TEST(CatalogDetails, PgDumpArguments) {
    EXPECT_EQ(pg_dump_table_args("public", "Users", "db.example", 5433, "", "shop"),
              (Strings{"--host=db.example", "--port=5433", "--username=", "--dbname=shop", "--schema-only",
                       "--no-owner", "--schema=public", "--table=Users", "--no-password"}));
    // Names that look like options stay values of their own --opt=.
    EXPECT_EQ(pg_dump_table_args("-n", "--help", "h", 1, "u", "d")[6], "--schema=-n");

    struct Case {
        const char *in, *out;
    };
    const Case kCases[] = {
        {"shop", "shop"},
        {"My DB ünï", "My DB ünï"},
        {"host=evil.example dbname=x", R"(dbname='host=evil.example dbname=x')"},
        {"postgresql://evil.example/x", R"(dbname='postgresql://evil.example/x')"},
        {"postgres://evil/x", R"(dbname='postgres://evil/x')"},
        {R"(a=b'c\d)", R"(dbname='a=b\'c\\d')"},
        {"POSTGRES://x", "POSTGRES://x"}, // libpq's URI check is case-sensitive
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(pg_dump_dbname(c.in), c.out);
    }
}

TEST(CatalogDetails, MySqlQualifiedName) {
    EXPECT_EQ(sql::quote_mysql_qualified("shop", "orders"), "`shop`.`orders`");
    EXPECT_EQ(sql::quote_mysql_qualified("a`b", "c``d"), "`a``b`.`c````d`");
}

TEST(CatalogDetails, WireForms) {
    EXPECT_EQ(
        dump_json(Json(IndexInfo{"i", "s", "t", "CREATE INDEX", true, "btree", {"a"}, std::nullopt, std::nullopt})),
        R"({"name":"i","schema":"s","table":"t","definition":"CREATE INDEX","is_unique":true,"method":"btree","columns":["a"],"size_bytes":null,"tablespace":null})");
    EXPECT_EQ(
        dump_json(Json(SequenceInfo{"q", "s", "1", "1", "9", "1", "0", true})),
        R"({"name":"q","schema":"s","start_value":"1","min_value":"1","max_value":"9","increment":"1","current_value":"0","cycle":true})");
    EXPECT_EQ(dump_json(Json(MaintenanceResult{0, "VACUUM completed on a.b"})),
              R"({"duration_ms":0,"message":"VACUUM completed on a.b"})");
}
