// Pure parts of query execution: statement classes, affected counts, paging, value texts.
#include "query/execute.hpp"
#include "results/cells.hpp"
#include "results/result.hpp"
#include "util/error.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace korvanta;
using namespace korvanta::query;

// Tests the helpers of query execution that need no server: naming a statement's class, reading an
// affected count, paging, the JSON of a result, and turning PostgreSQL and MySQL values and types
// into text. Most tests walk a table of inputs and expected outputs; SCOPED_TRACE puts the case
// into a failure message, and the non-fatal EXPECT checks let the later cases still run. The tests
// share no state and may run in any order. Expected texts are compared in full, so a change of a
// space, a letter's case or a key's place fails here.
TEST(ClassifyStatement, FirstWord) {
    struct Case {
        const char *sql;
        const char *want;
    };
    // The class comes from the first word alone, in any letter case, after Unicode white space is
    // skipped. The word ends at the first character that is not a letter: "select2" reads as
    // select, while "selected" is another word. Comments and parentheses are not skipped, so "--
    // c\nSELECT 1" gives "ddl", the class of whatever is not recognised, empty text included.
    const Case kCases[] = {
        {"SELECT 1", "select"},
        {"  \n\tselect 1", "select"},
        {"\xE2\x80\x83WITH x AS (SELECT 1) SELECT * FROM x", "select"}, // em space first
        {"TaBlE t", "select"},
        {"values (1)", "select"},
        {"INSERT INTO t VALUES (1)", "dml"},
        {"update t set a = 1", "dml"},
        {"Delete from t", "dml"},
        {"-- c\nSELECT 1", "ddl"},
        {"(SELECT 1)", "ddl"},
        {"SHOW tables", "ddl"},
        {"EXPLAIN SELECT 1", "ddl"},
        {"BEGIN", "ddl"},
        {"COMMIT", "ddl"},
        {"1", "ddl"},
        {"", "ddl"},
        {"selected", "ddl"},
        {"select2", "select"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(classify_statement(c.sql), c.want);
    }
}

TEST(ParseAffectedCount, LastWord) {
    struct Case {
        const char *text;
        // The empty optional means that the text holds no count, which must stay distinct from a
        // count of 0.
        std::optional<std::int64_t> want;
    };
    // The whole last word must be a number: "INSERT 0 5" gives 5, but "1x" gives nothing. Values
    // outside 64 bits are refused rather than wrapped, so 9223372036854775808 is one too many
    // while the same digits with a minus sign still fit. In the last case the literal is split
    // because the hex escape would otherwise take the "4" as one more digit.
    const Case kCases[] = {
        {"3", 3},
        {"INSERT 0 5", 5},
        {"  UPDATE  12  ", 12},
        {"+7", 7},
        {"-7", -7},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"OK", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"1x", std::nullopt},
        {"rows\xE2\x80\x83"
         "4",
         4}, // Unicode white space separates words
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_affected_count(c.text), c.want);
    }
}

TEST(Paging, OffsetsAndLimits) {
    // Pages count from 1, and the offset is (page - 1) * size: page 3 of size 10 skips 20 rows.
    EXPECT_EQ(make_paging(1, 50).offset, 0);
    EXPECT_EQ(make_paging(3, 10).offset, 20);
    // The last page that fits: 922337203685477580 * 10 = 9223372036854775800, just under the
    // 64-bit maximum. One page further the product would overflow, so it must throw.
    EXPECT_EQ(make_paging(922337203685477581LL, 10).offset, 9223372036854775800LL);
    EXPECT_THROW(make_paging(922337203685477582LL, 10), Error);
    // Page and size start at 1, and kMaxPageSize itself is still allowed.
    EXPECT_THROW(make_paging(0, 10), Error);
    EXPECT_THROW(make_paging(1, 0), Error);
    EXPECT_THROW(make_paging(1, kMaxPageSize + 1), Error);
    EXPECT_NO_THROW(make_paging(1, kMaxPageSize));

    QueryResult r;
    for (int i = 0; i < 25; ++i)
        r.rows.push_back(Json::array({i}));
    // The rows are cut in place and the count before the cut goes to total_rows: offset 20 of 25
    // rows leaves rows 20 to 24, with a total of 25.
    cut_page(r, make_paging(3, 10));
    EXPECT_EQ(r.total_rows, 25);
    // ASSERT stops the test here on a wrong size, since the next line reads the first row.
    ASSERT_EQ(r.rows.size(), 5u);
    EXPECT_EQ(r.rows[0][0], 20);
    // This cuts the five rows left by the first cut, not the 25. Offset 80 lies past their end,
    // which gives an empty page and no error.
    cut_page(r, make_paging(9, 10));
    EXPECT_TRUE(r.rows.empty());
}

TEST(SerializeQueryResult, KeyOrder) {
    QueryResult r;
    r.columns.push_back(result_column("a", "Int4"));
    ColumnInfo fk = result_column("b", "text");
    // Setting fk_ref leaves is_fk false in the expected text: neither field is derived from the
    // other.
    fk.fk_ref = std::make_pair(std::string("users"), std::string("id"));
    fk.default_value = "0";
    r.columns.push_back(fk);
    r.rows.push_back(Json::array({1, "x"}));
    r.total_rows = 1;
    // Compared as text because parsed objects would be equal in any key order. Unset optional
    // values appear as null, and page 1 with size 50 are the defaults of a new QueryResult.
    EXPECT_EQ(serialize_query_result(r),
              R"({"columns":[{"name":"a","data_type":"Int4","is_nullable":true,"is_pk":false,"is_fk":false,)"
              R"("fk_ref":null,"default_value":null,"editable":true,"is_generated":false},{"name":"b",)"
              R"("data_type":"text","is_nullable":true,"is_pk":false,"is_fk":false,"fk_ref":["users","id"],)"
              R"("default_value":"0","editable":true,"is_generated":false}],"rows":[[1,"x"]],"total_rows":1,)"
              R"("page":1,"page_size":50,"execution_time_ms":null})");
}

TEST(Utf8Lossy, ReplacesInvalidSequences) {
    struct Case {
        const char *name;
        // These are std::string and not C strings so that the case with a NUL byte keeps all three
        // of its bytes.
        std::string in, want;
    };
    // The number of U+FFFD marks matters. A sequence cut short, E2 82, gives one mark for both
    // bytes, but bytes that cannot form a valid start give one each: two for the overlong C0 AF,
    // three for the surrogate ED A0 80.
    const Case kCases[] = {
        {"ascii", "abc", "abc"},
        {"valid multi-byte", "h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"lone continuation",
         "a\x80"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"truncated sequence at end", "a\xE2\x82", "a\xEF\xBF\xBD"},
        {"overlong", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"ff byte",
         "\xFF"
         "A",
         "\xEF\xBF\xBD"
         "A"},
        {"nul kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8_lossy(c.in), c.want);
    }
}

TEST(PgTexts, CalendarValues) {
    struct Case {
        const char *name;
        std::string got, want;
    };
    // One day in microseconds, the unit of the timestamp and time values; dates count whole days.
    const std::int64_t day = 86400LL * 1000000LL;
    // Values count from 2000-01-01 and may be negative: -1 microsecond is the last one of 1999. A
    // true flag selects the "T" and "+00:00" form. The fraction is left out when zero, has three
    // digits for whole milliseconds and six otherwise. 59 days are January's 31 plus 28, which
    // lands on February 29. A full day as a time stays 24:00:00 and does not wrap to zero.
    const Case kCases[] = {
        {"epoch", pg_timestamp_text(0, false), "2000-01-01 00:00:00"},
        {"milliseconds", pg_timestamp_text(500000, false), "2000-01-01 00:00:00.500"},
        {"microseconds", pg_timestamp_text(1, false), "2000-01-01 00:00:00.000001"},
        {"before 2000", pg_timestamp_text(-1, true), "1999-12-31T23:59:59.999999+00:00"},
        {"leap day", pg_timestamp_text(59 * day + 3600LL * 1000000LL, true), "2000-02-29T01:00:00+00:00"},
        {"date", pg_date_text(-1), "1999-12-31"},
        {"far date", pg_date_text(2914635), "9980-01-01"},
        // As psql -At shows them.
        {"before the common era", pg_date_text(-800000), "0192-09-04 BC"},
        {"year beyond four digits", pg_date_text(3000000), "10213-09-21"},
        {"time", pg_time_text(13LL * 3600000000LL + 250000), "13:00:00.250"},
        {"end of day", pg_time_text(day), "24:00:00"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
}

TEST(PgTypeName, BuiltInAndOther) {
    EXPECT_EQ(pg_type_name(23, nullptr), "Int4");
    EXPECT_EQ(pg_type_name(1009, nullptr), "TextArray");
    EXPECT_EQ(pg_type_name(1184, nullptr), "Timestamptz");
    EXPECT_EQ(pg_type_name(3904, nullptr), "Int4Range");
    EXPECT_EQ(pg_type_name(22, nullptr), "Int2Vector");
    EXPECT_EQ(pg_type_name(3614, nullptr), "TsVector");
    EXPECT_EQ(pg_type_name(4451, nullptr), "Int4multiRange");
    EXPECT_EQ(pg_type_name(2277, nullptr), "Anyarray");
    EXPECT_EQ(pg_type_name(3220, nullptr), "PgLsn");
    // An oid without a known name is still reported, with its number inside the text, so that
    // unknown types remain distinguishable.
    EXPECT_EQ(pg_type_name(99999, nullptr), R"(Other(Other { name: "", oid: 99999, kind: Simple, schema: "" }))");
}

TEST(MysqlTypeText, FromFieldTypeAndFlags) {
    struct Case {
        int type;
        unsigned flags;
        unsigned long length;
        const char *want;
    };
    // The type number alone does not decide the name. Flag 32 adds UNSIGNED, flag 128 turns
    // VARCHAR, CHAR and TEXT into VARBINARY, BINARY and BLOB, and flag 256 makes type 254 an ENUM.
    // Type 1 is BOOLEAN at length 1 and TINYINT at length 4.
    const Case kCases[] = {
        {1, 0, 1, "BOOLEAN"},
        {1, 0, 4, "TINYINT"},
        {1, 32, 3, "TINYINT UNSIGNED"},
        {8, 32, 20, "BIGINT UNSIGNED"},
        {246, 0, 10, "DECIMAL"},
        {253, 0, 10, "VARCHAR"},
        {253, 128, 10, "VARBINARY"},
        {254, 128, 2, "BINARY"},
        {254, 256, 3, "ENUM"},
        {254, 0, 3, "CHAR"},
        {252, 128, 65535, "BLOB"},
        {252, 0, 65535, "TEXT"},
        {251, 0, 1, "LONGTEXT"},
        {245, 0, 1, "JSON"},
        {13, 0, 4, "YEAR"},
        {16, 0, 1, "BIT"},
        {255, 0, 1, "GEOMETRY"},
        {9, 32, 8, "MEDIUMINT UNSIGNED"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.want);
        mysql::Field f;
        f.type = c.type;
        f.flags = c.flags;
        f.length = c.length;
        EXPECT_EQ(mysql_type_text(f), c.want);
    }
}

TEST(MysqlCells, OnlyJsonColumnsAreParsed) {
    mysql::Field text;
    text.type = 253;
    mysql::Field bin;
    bin.type = 252;
    bin.flags = 128;
    bin.charsetnr = 63;
    mysql::Field num;
    num.type = 8;
    // Without the JSON flag, text that looks like JSON stays a string: "42" does not become a
    // number, nor "null" a null.
    EXPECT_EQ(mysql_cell_to_json(text, false, std::string("42")), "42");
    EXPECT_EQ(mysql_cell_to_json(text, false, std::string("null")), "null");
    EXPECT_EQ(mysql_cell_to_json(text, true, std::string("{\"a\":1}")), Json::parse(R"({"a":1})"));
    // Text that fails to parse is handed on as a string, so one bad value does not fail the
    // result.
    EXPECT_EQ(mysql_cell_to_json(text, true, std::string("not json")), "not json");
    // Only a missing value becomes JSON null.
    EXPECT_EQ(mysql_cell_to_json(text, false, std::nullopt), Json());
    EXPECT_EQ(mysql_cell_to_json(bin, false, std::string("\xFF")), "\\xff"); // bytes in hex, as bytea
    // Integers stay text too, which keeps all their digits for readers that hold numbers as
    // doubles.
    EXPECT_EQ(mysql_cell_to_json(num, false, std::string("-9223372036854775808")), "-9223372036854775808");
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    EXPECT_EQ(mysql_cell_to_json(text, true, deep), deep); // too deep to parse: its text
    // Half the depth of the refused text; the nesting limit lies somewhere from 100 up to 199.
    const std::string ok = std::string(100, '[') + std::string(100, ']');
    EXPECT_TRUE(mysql_cell_to_json(text, true, ok).is_array());
    // Unlike mysql_cell_to_json, mysql_text gives an empty string for a numeric column and for
    // null, and decodes binary bytes as lossy UTF-8 instead of hex.
    EXPECT_EQ(mysql_text(num, std::string("12")), "");
    EXPECT_EQ(mysql_text(text, std::nullopt), "");
    EXPECT_EQ(mysql_text(bin, std::string("a\xFF")), "a\xEF\xBF\xBD");
}
