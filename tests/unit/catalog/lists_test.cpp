// The engine-independent pieces of the catalogue lists.
#include "catalog/lists.hpp"

#include <gtest/gtest.h>

using namespace korvanta;
using namespace korvanta::catalog;

// Names are compared whole and by case: MySQL, SYS and mysql with a trailing blank all stay. Every
// repeat of a hidden name goes, and the rest keep their order, so zeta, mysql, alpha, sys leaves
// zeta, alpha.
TEST(CatalogLists, HideMySqlSystemSchemas) {
    struct Case {
        const char *name;
        std::vector<std::string> in, out;
    };
    const Case kCases[] = {
        {"empty", {}, {}},
        {"all four go, order kept",
         {"zeta", "mysql", "information_schema", "alpha", "performance_schema", "sys", "beta"},
         {"zeta", "alpha", "beta"}},
        {"whole names only",
         {"MySQL", "SYS", "sys_x", "mysql ", "my", "information_schema2"},
         {"MySQL", "SYS", "sys_x", "mysql ", "my", "information_schema2"}},
        {"repeats", {"sys", "sys", "a", "sys"}, {"a"}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // The function edits the vector in place and the case table is const, so each case works
        // on a copy.
        auto names = c.in;
        hide_mysql_system_schemas(names);
        EXPECT_EQ(names, c.out);
    }
}

// Only the word VIEW, in any mix of capitals, maps to VIEW. Everything else counts as TABLE, so
// SYSTEM VIEW, VIEW with a trailing blank and the empty text do too.
TEST(CatalogLists, MySqlTableType) {
    struct Case {
        const char *in;
        const char *out;
    };
    const Case kCases[] = {
        {"VIEW", "VIEW"},
        {"view", "VIEW"},
        {"ViEw", "VIEW"},
        {"BASE TABLE", "TABLE"},
        {"SYSTEM VIEW", "TABLE"},
        {"SEQUENCE", "TABLE"},
        {"VIEW ", "TABLE"},
        {"VIE", "TABLE"},
        {"", "TABLE"},
        {"SYSTEM VERSIONED", "TABLE"},
        {"TEMPORARY", "TABLE"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(mysql_table_type(c.in), c.out);
    }
}

TEST(CatalogLists, TableInfoWireForm) {
    Json j = TableInfo{"Album \"x\"", "main", "TABLE"};
    EXPECT_EQ(dump_json(j), R"({"name":"Album \"x\"","schema":"main","table_type":"TABLE"})");
}

// The listing's text is the dump of the Json array the records make, byte for byte.
TEST(CatalogLists, TablesJsonIsTheDumpOfTheRecords) {
    struct Case {
        const char *name;
        std::vector<TableInfo> tables;
    };
    const Case kCases[] = {
        {"empty", {}},
        {"one", {{"t1", "public", "BASE TABLE"}}},
        {"several kinds",
         {{"Album", "main", "TABLE"}, {"v_sales", "main", "VIEW"}, {"zürich 東京", "Mixed Case", "BASE TABLE"}}},
        {"names that need escapes",
         {{"a\"b", "o'neil", "VIEW"}, {"back\\slash", "tab\there", "TABLE"}, {"bad \xff", "\x01", "TABLE"}}},
        {"empty texts", {{"", "", ""}}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // An explicit array makes the empty case dump as [] rather than null. The expected text
        // comes from dump_json itself, so for the byte 0xff and the control character the case
        // pins agreement, not one spelling.
        Json tree = Json::array();
        for (const auto &t : c.tables)
            tree.push_back(Json(t));
        EXPECT_EQ(tables_json(c.tables).text, dump_json(tree));
    }
}
