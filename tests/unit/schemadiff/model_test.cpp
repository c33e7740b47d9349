// Quoting, dialect, statement pieces and snapshot capping.
#include "schemadiff/compare.hpp"
#include "schemadiff/result.hpp"
#include "schemadiff/snapshot.hpp"
#include "sql/quote.hpp"

#include <gtest/gtest.h>

using namespace korvanta;
using namespace korvanta::schemadiff;

// The results are computed while the table is built, so every call has run before the first
// comparison, and an exception from one of them ends the test without a row name in the trace.
TEST(SchemaDiffQuoting, IdentifiersAndNamesPerDialect) {
    struct Case {
        const char *name;
        std::string got;
        const char *want;
    };
    // Quoting doubles only the dialect's own quote character, so a double quote inside a MySQL
    // name stays single. The column rows fix the clause order as type, NOT NULL, DEFAULT; a
    // nullable column without a default gets neither clause, and the default text 0 goes in
    // without quotes.
    const Case kCases[] = {
        {"pg ident", sql::quote_ident(sql::dialect_of("postgresql"), "a\"b"), "\"a\"\"b\""},
        {"mysql ident", sql::quote_ident(sql::dialect_of("mysql"), "a`b"), "`a``b`"},
        {"mysql keeps double quotes", sql::quote_ident(sql::dialect_of("mysql"), "a\"b"), "`a\"b`"},
        {"sqlite ident", sql::quote_ident(sql::dialect_of("sqlite"), "t"), "\"t\""},
        {"pg qualified", sql::quote_qualified(sql::dialect_of("postgresql"), "sa\"les", "or\"ders"),
         "\"sa\"\"les\".\"or\"\"ders\""},
        {"mysql qualified", sql::quote_qualified(sql::dialect_of("mysql"), "s`1", "t"), "`s``1`.`t`"},
        {"sqlite ignores schema", sql::quote_qualified(sql::dialect_of("sqlite"), "main", "t\"x"), "\"t\"\"x\""},
        {"string", sql::quote_literal("it's"), "'it''s'"},
        {"column nullable", column_definition_sql("postgresql", {"c", "integer", std::nullopt, true}), "\"c\" integer"},
        {"column full", column_definition_sql("mysql", {"c", "int(11)", "0", false}), "`c` int(11) NOT NULL DEFAULT 0"},
        {"enum value", enum_add_value_sql("postgresql", "public", "mood", "it's"),
         "ALTER TYPE \"public\".\"mood\" ADD VALUE 'it''s';"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
}

TEST(SchemaDiffQuoting, DialectFromEngine) {
    struct Case {
        const char *engine;
        const char *dialect;
    };
    // Matching is case-sensitive: "SQLite" is not taken as sqlite. It falls back to postgresql, as
    // do an empty engine and an unknown one.
    const Case kCases[] = {{"mysql", "mysql"},           {"mariadb", "mysql"},     {"sqlite", "sqlite"},
                           {"postgresql", "postgresql"}, {"SQLite", "postgresql"}, {"", "postgresql"},
                           {"redis", "postgresql"}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.engine);
        EXPECT_EQ(dialect_of(c.engine), c.dialect);
    }
}

TEST(SchemaDiffQuoting, RecordsInWireOrder) {
    SchemaDiffResult r;
    r.items.push_back(
        make_diff_item("column", "t.c", "changed", {make_diff_detail("type", "int", "bigint")}, {"ALTER ...;"}, true));
    r.source_label = "public (postgresql) · a";
    r.target_label = "public (postgresql) · b";
    // The whole text is compared, so key order and the absence of spaces are part of the check.
    // The truncated flag is never set above, so its false comes from the default, and a field
    // added to the result would change this string.
    EXPECT_EQ(
        dump_json(Json(r)),
        R"({"items":[{"object_type":"column","name":"t.c","kind":"changed","detail":[{"label":"type","old":"int",)"
        R"("new":"bigint"}],"sync_sql":["ALTER ...;"],"destructive":true}],"source_label":"public (postgresql) · a",)"
        R"("target_label":"public (postgresql) · b","truncated":false})");
}

TEST(SchemaDiffErrors, SnapshotFailuresAreSanitised) {
    // Only the password pair is replaced; the words around it and the prefix stay readable.
    EXPECT_EQ(snapshot_failure("Source connection failed: ", "columns query failed: bad password=hunter2 here"),
              "Source connection failed: columns query failed: bad [redacted] here");
    EXPECT_EQ(snapshot_failure("Target connection failed: ", "see postgres://bob:pw@db/x"),
              "Target connection failed: see [redacted-url:///x");
    // The cap applies to the message without its prefix: 1000 characters become 397 plus three
    // dots, 400 in total, with the prefix added on top.
    std::string long_text(1000, 'x');
    std::string out = snapshot_failure("Source connection failed: ", long_text);
    EXPECT_EQ(out, "Source connection failed: " + std::string(397, 'x') + "...");
}

TEST(SchemaSnapshotHelpers, SplitColumnList) {
    // Pieces are trimmed and empty ones dropped, so the gap between the two commas yields no
    // column. The next check shows that the given order is kept rather than sorted.
    EXPECT_EQ(split_column_list(std::string("a, , b ")), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(split_column_list(std::string("b, a")), (std::vector<std::string>{"b", "a"}));
    // The separator is a comma followed by a space. A bare comma does not split, so this stays one
    // name.
    EXPECT_EQ(split_column_list(std::string("a,b")), (std::vector<std::string>{"a,b"}));
    EXPECT_TRUE(split_column_list(std::string("")).empty());
    EXPECT_TRUE(split_column_list(std::nullopt).empty());
}

TEST(SchemaSnapshotHelpers, ReferentialActions) {
    struct Case {
        std::optional<std::string> letter;
        const char *text;
    };
    // The whole string must match a known letter: "rc" starts with a valid one and still gives NO
    // ACTION. Unknown, empty and absent values share that fallback.
    const Case kCases[] = {{"r", "RESTRICT"},    {"c", "CASCADE"},    {"n", "SET NULL"},
                           {"d", "SET DEFAULT"}, {"a", "NO ACTION"},  {"x", "NO ACTION"},
                           {"", "NO ACTION"},    {"rc", "NO ACTION"}, {std::nullopt, "NO ACTION"}};
    for (const auto &c : kCases) {
        // The NULL text only labels the trace, which keeps the absent case apart from the empty
        // one in a failure.
        SCOPED_TRACE(c.letter.value_or("NULL"));
        EXPECT_EQ(referential_action_text(c.letter), c.text);
    }
}

TEST(SchemaSnapshotHelpers, TrimTakesUnicodeSpace) {
    EXPECT_EQ(trim("  \t(x > 0)\n"), "(x > 0)");
    // The bytes are a no-break space in front and an ideographic space behind, while the plain
    // space in the middle stays. The literal is split because a hex escape takes in every hex
    // digit after it, so an "a" directly after \xA0 would become part of the escape.
    EXPECT_EQ(trim("\xC2\xA0"
                   "a b"
                   "\xE3\x80\x80"),
              "a b");
    EXPECT_EQ(trim(" \n "), "");
}

TEST(SchemaSnapshotHelpers, CapSnapshot) {
    struct Case {
        const char *name;
        std::size_t tables, views, sequences, enums;
        std::size_t kept_tables, kept_views, kept_sequences, kept_enums, count;
        bool truncated;
    };
    // One budget of 5000 objects is spent in the order tables, views, sequences, enums. With 4990
    // tables, 10 places remain, so 10 of the 20 views stay and the sequences and enums are
    // emptied. Exactly 5000 objects do not count as truncated.
    const Case kCases[] = {
        {"empty", 0, 0, 0, 0, 0, 0, 0, 0, 0, false},
        {"exactly 5000", 4000, 500, 400, 100, 4000, 500, 400, 100, 5000, false},
        {"5001 tables", 5001, 0, 0, 0, 5000, 0, 0, 0, 5000, true},
        {"tables first, then views", 4990, 20, 3, 2, 4990, 10, 0, 0, 5000, true},
        {"enums take the rest", 10, 10, 10, 4980, 10, 10, 10, 4970, 5000, true},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        SchemaSnapshot s;
        // Only the sizes matter here, so default-constructed elements are enough.
        s.tables.resize(c.tables);
        s.views.resize(c.views);
        s.sequences.resize(c.sequences);
        s.enums.resize(c.enums);
        cap_snapshot(s);
        EXPECT_EQ(s.tables.size(), c.kept_tables);
        EXPECT_EQ(s.views.size(), c.kept_views);
        EXPECT_EQ(s.sequences.size(), c.kept_sequences);
        EXPECT_EQ(s.enums.size(), c.kept_enums);
        // The count is taken after the cut: 5001 tables give 5000, and only the truncated flag
        // tells that something was dropped.
        EXPECT_EQ(s.object_count, c.count);
        EXPECT_EQ(s.truncated, c.truncated);
    }
}
