// Data page pieces: paging, select lists, count and page statements, column flags per engine.
#include "tabledata/page_sql.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace korvanta;
using namespace korvanta::tabledata;

// Only an absent page or size is replaced, by 1 and 50. Zero and negative requests pass through
// unchanged, so the offset can be negative too.
TEST(TableDataPage, Paging) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::optional<std::int64_t> page, size;
        std::int64_t want_page, want_size, offset;
    };
    // The offset is (page - 1) * size: page 3 of size 100 gives 2 * 100 = 200, and page 0 of size
    // 50 gives -1 * 50 = -50. At the ends of the 64-bit range the result stays at the limit
    // instead of wrapping; for kMin both the subtraction and the multiplication would overflow.
    const Case kCases[] = {
        {std::nullopt, std::nullopt, 1, 50, 0},
        {3, 100, 3, 100, 200},
        {1, 0, 1, 0, 0},
        {0, 50, 0, 50, -50},
        {kMax, 2, kMax, 2, kMax},
        {kMin, 2, kMin, 2, kMin},
        {2, -5, 2, -5, -5},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.want_page);
        PageRequest p = page_request(c.page, c.size);
        EXPECT_EQ(p.page, c.want_page);
        EXPECT_EQ(p.page_size, c.want_size);
        EXPECT_EQ(p.offset, c.offset);
    }
}

TEST(TableDataPage, PostgresStatements) {
    // Sets just the name and the type and leaves the other fields at their defaults, so the cases
    // below differ by type alone.
    auto col = [](std::string name, std::string type) {
        ColumnInfo c;
        c.name = std::move(name);
        c.data_type = std::move(type);
        return c;
    };
    struct Case {
        const char *type;
        const char *expr;
    };
    // The whole type name decides, in any letter case: `character` stays bare while `character
    // varying` is cast, and `timestamp with time zone` stays bare while `time with time zone` is
    // cast. A type name that is not built in, such as `mood`, gets the text cast.
    const Case kCases[] = {
        {"integer", "\"c\""},
        {"BIGINT", "\"c\""},
        {"timestamp with time zone", "\"c\""},
        {"jsonb", "\"c\""},
        {"uuid", "\"c\""},
        {"numeric", "\"c\"::text"},
        {"character varying", "\"c\"::text"},
        {"character", "\"c\""},
        {"ARRAY", "\"c\"::text"},
        {"interval", "\"c\"::text"},
        {"mood", "\"c\"::text"},
        {"time with time zone", "\"c\"::text"},
        {"bytea", "\"c\"::text"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(pg_column_expr(col("c", c.type)), c.expr);
    }
    // The list holds finished expressions that are joined as they stand, so quoting and casts must
    // be done before this call. The final `true` appends the row's ctid as text.
    EXPECT_EQ(build_pg_select("s", "t", {"\"a\"", "\"b\"::text"}, true),
              R"(SELECT "a", "b"::text, ctid::text FROM "s"."t")");
    // With no columns the ctid stands alone, without a leading comma.
    EXPECT_EQ(build_pg_select("s", "m", {}, true), R"(SELECT ctid::text FROM "s"."m")");
    // `WHERE 1=1` lets a clause that starts with " AND " be appended as it is, and an empty clause
    // still leaves valid SQL.
    EXPECT_EQ(build_pg_count("s", "t", " AND \"a\"::text = $1"),
              R"(SELECT COUNT(*) FROM "s"."t" WHERE 1=1 AND "a"::text = $1)");
    // The size (100) and the offset (200) reach the SQL; the page number 3 does not, being already
    // part of the offset. The comparison is exact, so the double space left by the empty sort
    // clause counts.
    EXPECT_EQ(build_page_statement("SELECT \"a\" FROM \"s\".\"t\"", "", "", {3, 100, 200}),
              R"(SELECT "a" FROM "s"."t" WHERE 1=1  LIMIT 100 OFFSET 200)");
    EXPECT_EQ(build_page_statement("H", " AND x", " ORDER BY \"a\" ASC", {1, 50, 0}),
              R"(H WHERE 1=1 AND x  ORDER BY "a" ASC LIMIT 50 OFFSET 0)");
}

TEST(TableDataPage, PostgresColumnFlags) {
    struct Case {
        const char *name;
        PgColumnRow row;
        bool view;
        bool editable, generated;
    };
    // A generated column and an identity column marked "a" both refuse edits, but the identity one
    // is not reported as generated. Identity "d" accepts a given value and stays editable. The
    // view case repeats the row of the plain case, so the view flag alone turns editing off.
    const Case kCases[] = {
        {"plain", {"a", "text", "YES"}, false, true, false},
        {"key", {"id", "integer", "NO", true}, false, false, false},
        {"stored generated", {"g", "integer", "YES", false, false, {}, {}, {}, "s"}, false, false, true},
        {"identity always", {"i", "integer", "NO", false, false, {}, {}, {}, "", "a"}, false, false, false},
        {"identity by default", {"i", "integer", "NO", false, false, {}, {}, {}, "", "d"}, false, true, false},
        {"view column", {"a", "text", "YES"}, true, false, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        ColumnInfo info = read_pg_columns(c.row, c.view);
        EXPECT_EQ(info.editable, c.editable);
        EXPECT_EQ(info.is_generated, c.generated);
    }
    // A nullable text other than "YES" reads as not nullable, and a foreign key without a known
    // column keeps its table with an empty column name.
    PgColumnRow fk{"artist_id", "integer", "maybe", false, true, std::string("artist"), std::nullopt, std::string("0")};
    ColumnInfo info = read_pg_columns(fk, false);
    EXPECT_FALSE(info.is_nullable);
    EXPECT_EQ(info.fk_ref, (std::pair<std::string, std::string>{"artist", ""}));
    EXPECT_EQ(info.default_value, "0");
    // A column met once per foreign key is listed once, with the first reference.
    auto rows = first_per_column(
        {{"a"}, {"b", "", "", false, true, std::string("x")}, {"b", "", "", false, true, std::string("y")}, {"c"}});
    // Four rows go in and three come out, in their first-met order; the assertion stops the test
    // before a shorter result could be indexed.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].fk_table, "x");
}

TEST(TableDataPage, SqliteAndMySqlColumns) {
    // Foreign keys are looked up by the column's own name and give the referenced table and
    // column.
    SqliteForeignKeys fks{{"artist", {"Artist", "ArtistId"}}};
    // An empty declared type is shown as TEXT, and being a foreign key does not stop a column from
    // being editable.
    ColumnInfo a = build_sqlite_columns({"artist", "", true, false, std::string("1")}, fks, false);
    EXPECT_EQ(a.data_type, "TEXT");
    EXPECT_FALSE(a.is_nullable);
    EXPECT_TRUE(a.is_fk);
    EXPECT_EQ(a.fk_ref, (std::pair<std::string, std::string>{"Artist", "ArtistId"}));
    EXPECT_TRUE(a.editable);
    EXPECT_FALSE(build_sqlite_columns({"id", "INTEGER", false, true}, fks, false).editable);
    EXPECT_FALSE(build_sqlite_columns({"x", "INTEGER"}, fks, true).editable);
    // Unlike the Postgres builder, this one takes raw column names and quotes them itself.
    EXPECT_EQ(build_sqlite_select("t\"", {"a", "b"}, true), R"(SELECT "a", "b", rowid FROM "t""")");
    EXPECT_EQ(build_sqlite_select("t", {"a"}, false), R"(SELECT "a" FROM "t")");
    // The table name goes in as a string literal, so it is the single quote that gets doubled.
    EXPECT_EQ(sqlite_table_info("o'neil"), "PRAGMA table_info('o''neil')");
    EXPECT_EQ(sqlite_foreign_key_list("t"), "PRAGMA foreign_key_list('t')");

    struct Case {
        const char *extra, *key;
        bool generated, editable;
    };
    // The key column is not editable yet does not count as generated. The word for a generated
    // column is found in either letter case, as the VIRTUAL and stored cases show.
    const Case kCases[] = {
        {"", "", false, true},
        {"auto_increment", "PRI", false, false},
        {"VIRTUAL GENERATED", "", true, false},
        {"stored generated", "", true, false},
        {"DEFAULT_GENERATED on update CURRENT_TIMESTAMP", "", true, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.extra);
        ColumnInfo info = read_mysql_columns({"c", "int", "YES", c.key, std::nullopt, c.extra});
        EXPECT_EQ(info.is_generated, c.generated);
        EXPECT_EQ(info.editable, c.editable);
        EXPECT_TRUE(info.is_nullable);
    }
    std::vector<ColumnInfo> cols(3);
    cols[0].name = "ID";
    cols[1].name = "id";
    cols[2].name = "x";
    // An exact `id` wins over the earlier `ID`. Once it is renamed to `Id`, no exact match is left
    // and the first column is returned; an empty list gives an empty name.
    EXPECT_EQ(default_order_column(cols), "id");
    cols[1].name = "Id";
    EXPECT_EQ(default_order_column(cols), "ID");
    EXPECT_EQ(default_order_column({}), "");
    apply_mysql_foreign_key(cols, "x", "other", "oid");
    // A name that matches no column changes nothing.
    apply_mysql_foreign_key(cols, "missing", "other", "oid");
    EXPECT_TRUE(cols[2].is_fk);
    EXPECT_EQ(cols[2].fk_ref, (std::pair<std::string, std::string>{"other", "oid"}));
    EXPECT_FALSE(cols[0].is_fk);
    EXPECT_EQ(build_mysql_count("d", "t", {{"1", "a", "null", ""}}), "SELECT COUNT(*) FROM `d`.`t` WHERE `a` IS NULL");
}

TEST(TableDataPage, DefaultOrderWithoutSortRules) {
    const std::string t = R"("s"."t")";
    // The table arrives already quoted and is used as it is, while key columns are quoted here.
    // The second list is a fallback for tables without key columns, and its names are written
    // bare.
    EXPECT_EQ(default_order_by(t, {"id"}, {}), R"( ORDER BY "s"."t"."id")");
    EXPECT_EQ(default_order_by(t, {"a", "b\"c"}, {"tableoid", "ctid"}), R"( ORDER BY "s"."t"."a", "s"."t"."b""c")");
    EXPECT_EQ(default_order_by(t, {}, {"tableoid", "ctid"}), R"( ORDER BY "s"."t".tableoid, "s"."t".ctid)");
    EXPECT_EQ(default_order_by(R"("t")", {}, {"rowid"}), R"( ORDER BY "t".rowid)");
    EXPECT_EQ(default_order_by(t, {}, {}), "");
}
