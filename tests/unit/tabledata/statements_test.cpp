// Change statements: exact SQL and parameter order per engine, the JSON members' reading, and
// the parameter forms.
#include "tabledata/statements.hpp"
#include "util/error.hpp"
#include "util/json_read.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <optional>

using namespace korvanta;
using namespace korvanta::tabledata;

namespace {

// Turns the outcome of a call into text, so one comparison covers both failure and success. An
// exception that is not an `Error` is not caught here and fails the test.
std::string error_of(const std::function<void()> &f) {
    try {
        f();
    } catch (const Error &e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

TEST(ChangeStatements, ParseChangeJson) {
    // Members come back sorted by the bytes of their names, and a repeated name keeps its last
    // value. Five members thus become four: `B` (0x42) before `a` (0x61), then `b`, then `é`,
    // whose UTF-8 form starts above the ASCII range. Names that differ in letter case stay apart.
    ColumnValues v = parse_change_json(R"({"b":1,"a":"x","é":null,"B":true,"a":"last"})");
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0].first, "B");
    EXPECT_EQ(v[1], (std::pair<std::string, Json>{"a", "last"}));
    EXPECT_EQ(v[2].first, "b");
    EXPECT_EQ(v[3].first, "é");
    EXPECT_TRUE(parse_change_json("{}").empty());

    struct Case {
        const char *text;
        const char *error;
    };
    // Valid JSON of another kind and broken JSON get different messages. Columns count from 1, so
    // the stray `x` in `{} x` is at column 4, while empty text reports column 0.
    const Case kCases[] = {
        {"[1]", "change JSON must be an object"},
        {"null", "change JSON must be an object"},
        {"\"x\"", "change JSON must be an object"},
        {"{", "invalid change JSON: EOF while parsing an object at line 1 column 1"},
        {"{} x", "invalid change JSON: trailing characters at line 1 column 4"},
        {"", "invalid change JSON: EOF while parsing a value at line 1 column 0"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(error_of([&] { parse_change_json(c.text); }), c.error);
    }
}

TEST(ChangeStatements, RowEdits) {
    // Written with name first, but parsed into the order age, name; the expected SQL and
    // parameters below follow the sorted order.
    ColumnValues values = parse_change_json(R"({"name":"n","age":3})");
    ColumnValues pk = parse_change_json(R"({"id":7})");
    ColumnValues two = parse_change_json(R"({"b":2,"a":1})");
    struct Case {
        const char *name;
        BuiltStatement got;
        std::string sql;
        std::vector<Json> params;
    };
    // New values are bound first and the locator after them, and Postgres numbers run on across
    // both: $1 and $2 in SET, then $3 in WHERE. MySQL sends the key as text ("7") but leaves new
    // values in their own type (3). An insert without values needs its own form: DEFAULT VALUES on
    // Postgres and SQLite, `() VALUES ()` on MySQL. The builders run while this array is filled,
    // so one that throws ends the test before the first trace.
    const Case kCases[] = {
        {"pg update",
         build_update(Engine::Postgres, "s", "t", pk, values),
         R"(UPDATE "s"."t" SET "age" = $1, "name" = $2 WHERE "id" = $3)",
         {3, "n", 7}},
        {"pg update by two columns",
         build_update(Engine::Postgres, "s", "t", two, values),
         R"(UPDATE "s"."t" SET "age" = $1, "name" = $2 WHERE "a" = $3 AND "b" = $4)",
         {3, "n", 1, 2}},
        {"pg update by ctid",
         build_update(Engine::Postgres, "s", "t", parse_change_json(R"j({"ctid":"(0,1)"})j"), values),
         R"(UPDATE "s"."t" SET "age" = $1, "name" = $2 WHERE "ctid" = $3)",
         {3, "n", "(0,1)"}},
        {"pg update, empty new values",
         build_update(Engine::Postgres, "s", "t", pk, {}),
         R"(UPDATE "s"."t" SET  WHERE "id" = $1)",
         {7}},
        {"sqlite update",
         build_update(Engine::Sqlite, "main", "t", pk, values),
         R"(UPDATE "main"."t" SET "age" = ?, "name" = ? WHERE "id" = ?)",
         {3, "n", 7}},
        {"mysql update",
         build_update(Engine::MySql, "db", "t", pk, values),
         "UPDATE `db`.`t` SET `age` = ?, `name` = ? WHERE `id` = ?",
         {3, "n", "7"}},
        {"pg insert",
         build_insert(Engine::Postgres, "s", "t", values),
         R"(INSERT INTO "s"."t" ("age", "name") VALUES ($1, $2))",
         {3, "n"}},
        {"pg insert of defaults",
         build_insert(Engine::Postgres, "s", "t", {}),
         R"(INSERT INTO "s"."t" DEFAULT VALUES)",
         {}},
        {"sqlite insert",
         build_insert(Engine::Sqlite, "main", "t", values),
         R"(INSERT INTO "main"."t" ("age", "name") VALUES (?, ?))",
         {3, "n"}},
        {"sqlite insert of defaults",
         build_insert(Engine::Sqlite, "main", "t", {}),
         R"(INSERT INTO "main"."t" DEFAULT VALUES)",
         {}},
        {"mysql insert",
         build_insert(Engine::MySql, "db", "t", values),
         "INSERT INTO `db`.`t` (`age`, `name`) VALUES (?, ?)",
         {3, "n"}},
        {"mysql insert of defaults",
         build_insert(Engine::MySql, "db", "t", {}),
         "INSERT INTO `db`.`t` () VALUES ()",
         {}},
        {"pg delete",
         build_delete(Engine::Postgres, "s", "t", two),
         R"(DELETE FROM "s"."t" WHERE "a" = $1 AND "b" = $2)",
         {1, 2}},
        {"sqlite delete by rowid",
         build_delete(Engine::Sqlite, "main", "t", parse_change_json(R"({"rowid":4})")),
         R"(DELETE FROM "main"."t" WHERE "rowid" = ?)",
         {4}},
        {"mysql delete", build_delete(Engine::MySql, "db", "t", pk), "DELETE FROM `db`.`t` WHERE `id` = ?", {"7"}},
        {"quotes doubled",
         build_delete(Engine::Postgres, "s\"", "t\"", parse_change_json(R"({"c\"":1})")),
         R"(DELETE FROM "s"""."t""" WHERE "c""" = $1)",
         {1}},
        {"backticks doubled",
         build_delete(Engine::MySql, "d`", "t`", parse_change_json(R"({"c`":1})")),
         "DELETE FROM `d```.`t``` WHERE `c``` = ?",
         {"1"}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got.sql, c.sql);
        // Compares values and their order, which matters most for `?`, where position alone ties a
        // parameter to its column.
        EXPECT_EQ(c.got.params, c.params);
    }
}

TEST(ChangeStatements, RowsMatchWhatTheUserSaw) {
    // The price changes from 1.5 to 2, so the new and the seen value can be told apart among the
    // parameters.
    ColumnValues values = parse_change_json(R"({"name":"n","price":2})");
    ColumnValues seen = parse_change_json(R"({"name":"old","price":1.5,"doc":{"a":1},"tags":"{x}"})");
    // The three parts are the key, the values the user saw, and the column types that choose how
    // each seen value is compared. `price` has no type here and so gets no cast or collation.
    RowMatch pg{parse_change_json(R"({"id":7})"), seen, {{"name", "text"}, {"doc", "json"}, {"tags", "ARRAY"}}};
    BuiltStatement u = build_update(Engine::Postgres, "s", "t", pg, values);
    // Seen values are compared with IS NOT DISTINCT FROM so that a NULL matches a NULL, which `=`
    // would not do. Type json has no equality operator in Postgres, so both sides are cast to
    // jsonb. Text is compared under the "C" collation, which tells apart strings that another
    // collation may treat as equal, and arrays are compared through their text.
    EXPECT_EQ(u.sql,
              R"(UPDATE "s"."t" SET "name" = $1, "price" = $2 WHERE "id" = $3)"
              R"( AND "doc"::jsonb IS NOT DISTINCT FROM $4::jsonb AND "name" COLLATE "C" IS NOT DISTINCT FROM $5)"
              R"( AND "price" IS NOT DISTINCT FROM $6 AND "tags"::text COLLATE "C" IS NOT DISTINCT FROM $7)");
    // Numbers that are no 64-bit integer, and JSON values, travel as the text they were written as.
    const Json exact_1_5 = Json::binary(std::vector<std::uint8_t>{'1', '.', '5'}, kExactNumber);
    // The order is the SET values, the key, then the seen values sorted by name: doc, name, price,
    // tags.
    EXPECT_EQ(u.params, (std::vector<Json>{"n", 2, 7, R"({"a":1})", "old", exact_1_5, "{x}"}));
    EXPECT_EQ(json_to_param_text(u.params[3]), R"({"a":1})");
    EXPECT_EQ(json_to_param_text(u.params[5]), "1.5");

    RowMatch lite{parse_change_json(R"({"rowid":3})"), parse_change_json(R"({"a":null})"), {}};
    // `IS` is SQLite's null-safe comparison, so a seen null can stay an ordinary parameter.
    // COLLATE BINARY overrides a collation declared on the column, such as NOCASE, under which a
    // change of letter case alone would go unnoticed. The key keeps a plain `=`.
    EXPECT_EQ(build_delete(Engine::Sqlite, "main", "t", lite).sql,
              R"(DELETE FROM "main"."t" WHERE "rowid" = ? AND "a" COLLATE BINARY IS ?)");

    // MySQL/MariaDB: keys and seen values travel as text, cast to the column's type.
    RowMatch my{parse_change_json(R"({"id":9007199254740993,"k":"12.50"})"),
                parse_change_json(R"({"name":null,"on":true,"at":"2024-01-02 03:04:05"})"),
                {{"id", "SIGNED"}, {"k", "DECIMAL(30,2)"}, {"at", "DATETIME(6)"}, {"name", ""}}};
    // The id is 2^53 + 1, which a double cannot hold; as text with a cast to SIGNED it stays
    // exact.
    BuiltStatement d = build_delete(Engine::MySql, "db", "t", my);
    // Keys use `=` and seen values the null-safe `<=>`. An empty cast target (`name`) and a column
    // missing from the types (`on`) both leave the placeholder bare.
    EXPECT_EQ(d.sql, "DELETE FROM `db`.`t` WHERE `id` = CAST(? AS SIGNED) AND `k` = CAST(? AS DECIMAL(30,2))"
                     " AND `at` <=> CAST(? AS DATETIME(6)) AND `name` <=> ? AND `on` <=> ?");
    // True travels as "1", but null stays a real null, since the text "null" would be compared as
    // a string.
    EXPECT_EQ(d.params, (std::vector<Json>{"9007199254740993", "12.50", "2024-01-02 03:04:05", nullptr, "1"}));
}

TEST(ChangeStatements, MySqlCastTargets) {
    struct Case {
        const char *data_type, *column_type, *target;
    };
    // The short type picks the target, and the full column type adds the details: the unsigned
    // mark, a decimal's precision and scale, and fractional seconds. An integer's display width is
    // dropped. Decimals must keep their scale because a plain DECIMAL means DECIMAL(10,0) in
    // MySQL, which would round 12.50. TIMESTAMP is not a CAST target, hence DATETIME. Text, enum
    // and binary columns give an empty target, which means no cast.
    const Case kCases[] = {
        {"bigint", "bigint(20)", "SIGNED"},
        {"bigint", "bigint(20) unsigned", "UNSIGNED"},
        {"int", "int(11)", "SIGNED"},
        {"tinyint", "tinyint(1)", "SIGNED"},
        {"decimal", "decimal(30,2)", "DECIMAL(30,2)"},
        {"decimal", "decimal(10,0) unsigned", "DECIMAL(10,0)"},
        {"double", "double", "DOUBLE"},
        {"float", "float", "FLOAT"},
        {"date", "date", "DATE"},
        {"datetime", "datetime(6)", "DATETIME(6)"},
        {"timestamp", "timestamp", "DATETIME"},
        {"time", "time(3)", "TIME(3)"},
        {"varchar", "varchar(20)", ""},
        {"enum", "enum('a','b')", ""},
        {"varbinary", "varbinary(8)", ""},
        {"longtext", "longtext", ""},
        {"bit", "bit(64)", "UNSIGNED"}, // shown as its number
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.column_type);
        EXPECT_EQ(mysql_cast_target(c.data_type, c.column_type), c.target);
    }
}

TEST(ChangeStatements, EmptyLocators) {
    struct Case {
        Engine engine;
        bool update;
        const char *error;
    };
    // An empty locator must be refused, as a statement without conditions in its WHERE would reach
    // every row of the table. The message names the operation and has its own wording for MySQL.
    const Case kCases[] = {
        {Engine::Postgres, true, "cannot update a row without a primary key or row locator"},
        {Engine::Sqlite, false, "cannot delete a row without a primary key or row locator"},
        {Engine::MySql, true, "cannot update a row without a primary key (MySQL has no ctid)"},
        {Engine::MySql, false, "cannot delete a row without a primary key (MySQL has no ctid)"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.error);
        // The update is given a value to set, so the empty locator is the only thing left to
        // reject.
        EXPECT_EQ(error_of([&] {
                      if (c.update)
                          build_update(c.engine, "s", "t", ColumnValues{}, parse_change_json(R"({"a":1})"));
                      else
                          build_delete(c.engine, "s", "t", ColumnValues{});
                  }),
                  c.error);
    }
}

TEST(ChangeStatements, TableStatements) {
    struct Case {
        std::string got, sql;
    };
    // The row count of a bulk insert defaults to 1, and its placeholders number on across rows:
    // two columns by three rows run from $1 to $6. The MySQL head ends after `VALUES ` with a
    // trailing space, ready for the row groups to be appended. CASCADE appears only when asked
    // for, and emptying a table is a plain DELETE.
    const Case kCases[] = {
        {build_pg_bulk_insert("s", "t", {"a", "b\""}), R"(INSERT INTO "s"."t" ("a", "b""") VALUES ($1, $2))"},
        {build_pg_bulk_insert("s", "t", {"a", "b"}, 3),
         R"(INSERT INTO "s"."t" ("a", "b") VALUES ($1, $2), ($3, $4), ($5, $6))"},
        {build_pg_copy("s", "t\"", {"a", "b"}), R"(COPY "s"."t""" ("a", "b") FROM STDIN)"},
        {build_sqlite_bulk_insert("t", {"a", "b"}), R"(INSERT INTO "main"."t" ("a", "b") VALUES (?, ?))"},
        {build_sqlite_bulk_insert("t", {}), R"(INSERT INTO "main"."t" DEFAULT VALUES)"},
        {build_mysql_insert_head("db", "t`", {"a", "b`", "c"}), "INSERT INTO `db`.`t``` (`a`, `b```, `c`) VALUES "},
        {build_drop_table("s", "t"), R"(DROP TABLE "s"."t")"},
        {build_drop_table("s", "t", true), R"(DROP TABLE "s"."t" CASCADE)"},
        {build_empty_table("s", "t"), R"(DELETE FROM "s"."t")"},
        {build_mysql_drop_table("d", "t`"), "DROP TABLE `d`.`t```"},
        {build_mysql_empty_table("d", "t"), "DELETE FROM `d`.`t`"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(c.got, c.sql);
    }
}

// Every value on one line of COPY's text format, whatever its text holds.
TEST(ChangeStatements, CopyRows) {
    struct Case {
        const char *row, *line;
    };
    // COPY separates fields by tabs and rows by newlines, so these characters, the carriage return
    // and the backslash are escaped inside values. NULL is written `\N`; a text that reads `\N`
    // becomes `\\N`, and an empty string is an empty field, so the three stay distinct. In the
    // nested object the JSON escape `\t` remains in the serialized text, and its backslash is then
    // doubled. A row without values is just a newline.
    const Case kCases[] = {
        {R"([1, "a", null, true, 1.5])", "1\ta\t\\N\ttrue\t1.5\n"},
        {R"(["tab\there", "new\nline\r\n", "back\\slash", "\\N", ""])",
         "tab\\there\tnew\\nline\\r\\n\tback\\\\slash\t\\\\N\t\n"},
        {R"([{"k": [1, "x\ty"]}, "é, \"q\""])", "{\"k\":[1,\"x\\\\ty\"]}\té, \"q\"\n"},
        {R"([12345678901234567890, -5])", "12345678901234567890\t-5\n"},
        {"[]", "\n"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.row);
        // The outer brackets make a list of one row, since rows are read as an array of arrays.
        // Exact parsing keeps 1.5 and the 20-digit integer as they were written.
        const BulkRows rows = BulkRows::read_json(json::parse_exact(std::string("[") + c.row + "]"));
        std::string out;
        append_pg_copy_row(out, rows, 0);
        EXPECT_EQ(out, c.line);
    }
}

TEST(ChangeStatements, ParameterForms) {
    struct Case {
        const char *json;
        // Postgres parameters are text, and nullopt stands for NULL, which keeps it apart from an
        // empty string.
        std::optional<std::string> pg;
        sqlite::Value lite;
        mysql::Param my;
    };
    // Booleans are words on Postgres but the integers 1 and 0 on the other two engines. Arrays and
    // objects become compact JSON text on all three.
    const Case kCases[] = {
        {"null", std::nullopt, std::monostate{}, nullptr},
        {"true", "true", std::int64_t{1}, std::int64_t{1}},
        {"false", "false", std::int64_t{0}, std::int64_t{0}},
        {"-42", "-42", std::int64_t{-42}, std::int64_t{-42}},
        {"9223372036854775807", "9223372036854775807", std::int64_t{9223372036854775807},
         std::int64_t{9223372036854775807}},
        // BIGINT UNSIGNED's maximum stays exact on MySQL/MariaDB; SQLite has only REAL for it.
        {"18446744073709551615", "18446744073709551615", 18446744073709551615.0,
         std::uint64_t{18446744073709551615ull}},
        {"1.5", "1.5", 1.5, 1.5},
        {"\"O'Brien\"", "O'Brien", std::string("O'Brien"), std::string("O'Brien")},
        {"[1,\"a\"]", "[1,\"a\"]", std::string("[1,\"a\"]"), std::string("[1,\"a\"]")},
        {"{\"k\":{\"x\":null}}", "{\"k\":{\"x\":null}}", std::string("{\"k\":{\"x\":null}}"),
         std::string("{\"k\":{\"x\":null}}")},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.json);
        // Parsed without exact numbers, so 1.5 is an ordinary double here; NumbersKeepTheirDigits
        // covers the exact path.
        Json v = json::to_json(json::parse(c.json));
        EXPECT_EQ(json_to_param_text(v), c.pg);
        EXPECT_EQ(json_to_sqlite_param(v), c.lite);
        EXPECT_EQ(json_to_mysql_param(v), c.my);
    }
}

TEST(ChangeStatements, SingleRowCheck) {
    // The argument is the number of rows a change touched. Exactly one is accepted: zero means the
    // row no longer matches what was seen, and two means the locator did not single out one row.
    EXPECT_EQ(error_of([] { check_single_row(0); }), "row was modified or removed by another session");
    EXPECT_EQ(error_of([] { check_single_row(1); }), "(no error)");
    EXPECT_EQ(error_of([] { check_single_row(2); }), "ambiguous row match");
}

TEST(ChangeStatements, NumbersKeepTheirDigits) {
    // The samples go beyond what a double can carry: 38 digits, an exponent past its range, and
    // the trailing zeros of 1.10 and 2.50. The names run from a to f, so the sorted result keeps
    // the written order and the indexes below match it.
    ColumnValues v =
        parse_change_json(R"({"a":1234567890123456789012345678.0123456789,"b":1e400,"c":18446744073709551615,)"
                          R"("d":{"x":1.10,"x":[2.50]},"e":-7,"f":0.5})");
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(json_to_param_text(v[0].second), "1234567890123456789012345678.0123456789");
    EXPECT_EQ(json_to_param_text(v[1].second), "1e400");
    EXPECT_EQ(json_to_param_text(v[2].second), "18446744073709551615");
    // Nested values keep their source text, including the repeated member `x`; the last-one-wins
    // rule applies to the top level only.
    EXPECT_EQ(json_to_param_text(v[3].second), R"({"x":1.10,"x":[2.50]})");
    EXPECT_EQ(json_to_param_text(v[4].second), "-7");
    EXPECT_EQ(json_to_param_text(v[5].second), "0.5");
    // A number that fits no integer type goes to MySQL as text with all its digits, while one that
    // fits stays signed or unsigned.
    EXPECT_EQ(json_to_mysql_param(v[0].second), mysql::Param(std::string("1234567890123456789012345678.0123456789")));
    EXPECT_EQ(json_to_mysql_param(v[2].second), mysql::Param(std::uint64_t{18446744073709551615ull}));
    EXPECT_EQ(json_to_mysql_param(v[4].second), mysql::Param(std::int64_t{-7}));
    EXPECT_EQ(json_to_sqlite_param(v[5].second), sqlite::Value(0.5));
    // As a double, 1e400 would turn into infinity, so it is bound as text, unlike 0.5 above.
    EXPECT_EQ(json_to_sqlite_param(v[1].second), sqlite::Value(std::string("1e400")));
    EXPECT_EQ(json_to_sqlite_param(v[4].second), sqlite::Value(std::int64_t{-7}));
}

TEST(ChangeStatements, ShownValuesReadBackAsWhatTheyShow) {
    // Binary JSON values serve two purposes, told apart by their subtype: kBytes marks real bytes,
    // and kExactNumber marks the digits of a number.
    const Json bytes = Json::binary({0x00, 0xff, 0x10}, kBytes);
    const Json empty_bytes = Json::binary({}, kBytes);
    struct Case {
        const char *name;
        ShownAs how;
        Json shown, read;
    };
    // A shown text is converted only if it fully fits its form; otherwise it stays the text it is.
    // Bytes need `\x` and an even number of hex digits in either letter case, so `\x` alone means
    // zero bytes while `\x0` is plain text. Infinity is recognized by the spellings `Inf` and
    // `-Inf`, not by `Infinity`.
    const Case kCases[] = {
        {"hex bytes", ShownAs::Bytes, "\\x00ff10", bytes},
        {"hex in capitals", ShownAs::Bytes, "\\x00FF10", bytes},
        {"no bytes", ShownAs::Bytes, "\\x", empty_bytes},
        {"odd digit count stays text", ShownAs::Bytes, "\\x0", "\\x0"},
        {"not hex stays text", ShownAs::Bytes, "\\xzz", "\\xzz"},
        {"plain text stays text", ShownAs::Bytes, "hello", "hello"},
        {"bits beyond 2^53", ShownAs::BitNumber, "18446744073709551615", std::uint64_t{18446744073709551615ull}},
        {"bits not a number", ShownAs::BitNumber, "x1", "x1"},
        {"infinite real", ShownAs::SqliteNumber, "Inf", std::numeric_limits<double>::infinity()},
        {"minus infinite real", ShownAs::SqliteNumber, "-Inf", -std::numeric_limits<double>::infinity()},
        {"other text", ShownAs::SqliteNumber, "Infinity", "Infinity"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Both columns hold the same text and only `a` is listed, so a conversion applied too
        // widely would show up in `b`. The values are changed in place.
        ColumnValues v{{"a", c.shown}, {"b", c.shown}};
        read_shown_values(v, {{"a", c.how}});
        EXPECT_EQ(v[0].second, c.read);
        EXPECT_EQ(v[1].second, c.shown) << "a column not listed keeps its value";
    }
}

TEST(ChangeStatements, ColumnsWhoseShownTextsStandForOtherValues) {
    struct Case {
        const char *type;
        std::optional<ShownAs> sqlite, mysql;
    };
    // The SQLite results follow its affinity rules, which look for words inside the declared type:
    // BLOB or no type at all means bytes, CHAR, CLOB or TEXT means text, and the rest are treated
    // as numbers. That is why `varbinary` and `bit` count as numbers there. MySQL goes by the
    // actual type, so `varbinary` holds bytes and `bit` a number. Text columns give nullopt, as
    // their shown text is the value itself.
    const Case kCases[] = {
        {"BLOB", ShownAs::Bytes, ShownAs::Bytes},
        {"", ShownAs::Bytes, std::nullopt},
        {"INTEGER", ShownAs::SqliteNumber, std::nullopt},
        {"REAL", ShownAs::SqliteNumber, std::nullopt},
        {"NUMERIC", ShownAs::SqliteNumber, std::nullopt},
        {"TEXT", std::nullopt, std::nullopt},
        {"VARCHAR(10)", std::nullopt, std::nullopt},
        {"CLOB", std::nullopt, std::nullopt},
        {"varbinary", ShownAs::SqliteNumber, ShownAs::Bytes},
        {"longblob", ShownAs::Bytes, ShownAs::Bytes},
        {"binary", ShownAs::SqliteNumber, ShownAs::Bytes},
        {"bit", ShownAs::SqliteNumber, ShownAs::BitNumber},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(sqlite_shown_as(c.type), c.sqlite);
        EXPECT_EQ(mysql_shown_as(c.type), c.mysql);
    }
}

TEST(ChangeStatements, BytesAreWrittenAndComparedAsBytes) {
    const Json bytes = Json::binary({0xca, 0xfe}, kBytes);
    // The same bytes serve as the seen and the new value, so one row covers both writing and
    // comparing.
    RowMatch row{{{"id", 1}}, {{"data", bytes}}, {{"id", "SIGNED"}}, {}};
    BuiltStatement my = build_update(Engine::MySql, "s", "t", row, {{"data", bytes}});
    // MySQL gets the bytes as hex digits and turns them back with UNHEX, in SET as well as in the
    // comparison. The parameters are the new data, the id and the seen data, so indexes 0 and 2
    // below are the two hex texts.
    EXPECT_EQ(my.sql, "UPDATE `s`.`t` SET `data` = UNHEX(?) WHERE `id` = CAST(? AS SIGNED) AND `data` <=> UNHEX(?)");
    EXPECT_EQ(json_to_mysql_param(my.params[0]), mysql::Param(std::string("cafe")));
    EXPECT_EQ(json_to_mysql_param(my.params[2]), mysql::Param(std::string("cafe")));
    EXPECT_EQ(build_insert(Engine::MySql, "s", "t", {{"data", bytes}}).sql,
              "INSERT INTO `s`.`t` (`data`) VALUES (UNHEX(?))");
    BuiltStatement lite = build_update(Engine::Sqlite, "main", "t", row, {{"data", bytes}});
    // SQLite binds the bytes directly as a blob, so the placeholder needs no wrapper, and the
    // MySQL cast target given for `id` is not used.
    EXPECT_EQ(lite.sql, R"(UPDATE "main"."t" SET "data" = ? WHERE "id" = ? AND "data" COLLATE BINARY IS ?)");
    EXPECT_EQ(json_to_sqlite_param(lite.params[0]), sqlite::Value(std::vector<std::uint8_t>{0xca, 0xfe}));
    // Postgres reads this `\x` form as bytea input.
    EXPECT_EQ(json_to_param_text(bytes), "\\xcafe");
}

// A bulk insert's values held compactly, from a table of the request's text or from a tree, bind
// as the values of the parsed tree do, and every row keeps its own width.
TEST(ChangeStatements, BulkRowsBindAsTheParsedValues) {
    struct Case {
        const char *json;
        std::optional<std::string> pg;
    };
    // Each value is checked in its Postgres form. The empty string and the string "null" must not
    // be confused with a real null, string escapes are decoded, and numbers keep their written
    // digits and exponent, except that -0 becomes 0. An array stays JSON text, with 1.50
    // unshortened.
    const Case kCases[] = {
        {"null", std::nullopt},
        {"true", "true"},
        {"false", "false"},
        {R"("")", ""},
        {R"("null")", "null"},
        {R"("tab\there \"q\" \\ é 日本 \ud83d\ude00")", "tab\there \"q\" \\ é 日本 \U0001F600"},
        {"0", "0"},
        {"-0", "0"},
        {"-42", "-42"},
        {"12345678901234567890", "12345678901234567890"},
        {"123456789012345678901234567890", "123456789012345678901234567890"},
        {"-9223372036854775809", "-9223372036854775809"},
        {"1.10", "1.10"},
        {"2E+3", "2E+3"},
        {"1e400", "1e400"},
        {R"([1,"a",{"b":1.50}])", R"([1,"a",{"b":1.50}])"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.json);
        // Doubled braces are literal braces to fmt, and {0} is the value under test. The three
        // rows have widths 2, 1 and 3, so code that assumed one common width would read the wrong
        // cell.
        const std::string text = fmt::format(R"({{"columns":["a","b"],"rows":[[{0},{0}],[{0}],[1,{0},2]]}})", c.json);
        const json::Node tree = json::parse(text, {.exact_numbers = true});
        const json::Node read = json::parse(text, {.exact_numbers = true, .table_values = 1});
        // Refers into `tree`, which therefore has to outlive the checks below.
        const json::Node &given = tree.find("rows")->items[0].items[0];
        const bool scalar = !given.is_array();
        // With `table_values` set, scalar cells are read into a compact table; a nested array
        // keeps `rows` as an ordinary tree. Both forms must then give the same results.
        EXPECT_EQ(read.find("rows")->table != nullptr, scalar);
        const BulkRows from_tree = BulkRows::read_json(*tree.find("rows"));
        const BulkRows from_table = BulkRows::read_json(*read.find("rows"));
        std::string lines[2];
        for (int k = 0; k < 2; ++k)
            append_pg_copy_row(lines[k], k == 0 ? from_tree : from_table, 2);
        // Row 2 is the one with three cells, the value under test between 1 and 2, so a shifted
        // column would show in the line.
        EXPECT_EQ(lines[0], lines[1]);
        for (const BulkRows *rows : {&from_tree, &from_table}) {
            ASSERT_EQ(rows->size(), 3u);
            EXPECT_EQ(rows->width(0), 2u);
            EXPECT_EQ(rows->width(1), 1u);
            EXPECT_EQ(rows->width(2), 3u);
            // Row 2, column 1 is the value under test; the cells before and after it are 1 and 2.
            const json::Table::Value v = rows->at(2, 1);
            const Json exact = exact_value(given);
            EXPECT_EQ(bulk_value(v), exact);
            const std::optional<std::string_view> pg = bulk_param_text(v);
            // The text comes back as a view, so it is copied into a string to compare as the same
            // optional type, with null still nullopt.
            EXPECT_EQ(pg ? std::optional<std::string>(*pg) : std::nullopt, c.pg);
            // The compact path must agree with the path that single-row changes use, or a value
            // could be stored differently depending on how it was inserted.
            EXPECT_EQ(pg ? std::optional<std::string>(*pg) : std::nullopt, json_to_param_text(exact));
            EXPECT_EQ(json_to_sqlite_param(bulk_value(v)), json_to_sqlite_param(exact));
            EXPECT_EQ(json_to_mysql_param(bulk_value(v)), json_to_mysql_param(exact));
        }
    }
}
