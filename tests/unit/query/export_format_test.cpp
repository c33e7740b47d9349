// Export file formats: format names, CSV cells, row objects and whole files, byte by byte.
#include "query/export.hpp"
#include "query/export_format.hpp"
#include "util/error.hpp"
#include "util/utf8.hpp"

#include <gtest/gtest.h>

using namespace korvanta;
using namespace korvanta::query;

namespace {

// Checks the bytes that an export writes and the requests it accepts. A file is built by appending
// to one string: an opening for CSV or JSON, then the rows, then a closing for JSON. Rows come
// either as Json arrays or as driver cells, and both ways must give the same bytes. The request
// tests cover the path and statement checks and the statement text handed back. The helper here
// runs an action and returns the text of the Error it throws, or "<no error>"; an exception of
// another type passes through and fails the test.
std::string error_of(const std::function<void()> &fn) {
    try {
        fn();
    } catch (const Error &e) {
        return e.what();
    }
    return "<no error>";
}

TEST(ExportFormat, NamesMatchExactly) {
    EXPECT_EQ(parse_export_format("csv"), ExportFormat::Csv);
    EXPECT_EQ(parse_export_format("jsonl"), ExportFormat::Jsonl);
    EXPECT_EQ(parse_export_format("json"), ExportFormat::Json);
    // Names are neither trimmed nor folded to lower case, and the message repeats the rejected
    // name as given, even when it is empty.
    for (const char *bad : {"CSV", "Json", "xlsx", "", " csv"})
        EXPECT_EQ(error_of([&] { parse_export_format(bad); }),
                  std::string("unsupported export format: ") + bad + " (csv | jsonl | json)");
}

TEST(ExportFormat, CsvCells) {
    struct Case {
        const char *name;
        Json value;
        std::string cell;
    };
    // Text that starts with =, +, -, @, tab or carriage return gets a leading apostrophe, so that
    // a spreadsheet does not run it as a formula. Quoting comes after that, for a comma, quote,
    // line feed or carriage return, which puts the apostrophe inside the quotes: "=a,b" becomes
    // "'=a,b" in quotes. JSON numbers are not guarded, so -5 stays a number. Null and empty text
    // both give an empty cell and cannot be told apart in the file.
    const Case kCases[] = {
        {"null", nullptr, ""},
        {"plain text", "hello", "hello"},
        {"empty text", "", ""},
        {"true", true, "true"},
        {"integer", 42, "42"},
        {"negative number written as it is", -5, "-5"},
        {"negative float written as it is", -0.5, "-0.5"},
        {"float", 1.5, "1.5"},
        {"equals guarded", "=SUM(A1)", "'=SUM(A1)"},
        {"plus guarded", "+1", "'+1"},
        {"at guarded", "@x", "'@x"},
        {"tab guarded", "\tx", "'\tx"},
        {"minus guarded", "-x", "'-x"},
        {"carriage return guarded and quoted", "\rx", "\"'\rx\""},
        {"comma quoted", "a,b", "\"a,b\""},
        {"quote doubled", "say \"hi\"", "\"say \"\"hi\"\"\""},
        {"line feed quoted", "a\nb", "\"a\nb\""},
        {"guard inside the quotes", "=a,b", "\"'=a,b\""},
        {"object as compact JSON, quoted", Json{{"a", 1}}, "\"{\"\"a\"\":1}\""},
        {"array", Json::array({1, 2}), "\"[1,2]\""},
        {"unicode kept", "zürich 東京 🚀", "zürich 東京 🚀"},
        {"apostrophe inside not guarded", "it's", "it's"},
        {"blob text", "[16B blob]", "[16B blob]"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(csv_cell(c.value), c.cell);
    }
}

TEST(ExportFormat, TheFormulaGuardSparesNumbersWrittenAsText) {
    // A server's numeric column arrives as text ("-5.00"); a text column's "-5" is text.
    ExportColumns cols({"amount", "label", "count"});
    std::string out;
    // The last argument marks numeric columns by position: "-5.00" and "-7" are spared, while the
    // same kind of text in the label column gets its apostrophe.
    format_export_row(out, ExportFormat::Csv, cols, Json::array({"-5.00", "-5", "-7"}), true, {true, false, true});
    // The list may be shorter than the row. Columns beyond its end count as text, so "=A1" is
    // still guarded.
    format_export_row(out, ExportFormat::Csv, cols, Json::array({"+1e3", "=A1", nullptr}), false, {true});
    EXPECT_EQ(out, "-5.00,'-5,-7\n"
                   "+1e3,'=A1,\n");
    EXPECT_EQ(csv_cell("-5.00", true), "-5.00");
    EXPECT_EQ(csv_cell("-5.00"), "'-5.00");
    // The number mark lifts only the apostrophe; a comma still needs quotes, or the value would
    // split into two cells.
    EXPECT_EQ(csv_cell("-1,5", true), "\"-1,5\"");
}

TEST(ExportFormat, CsvFileWithHeaderGuardsAndShortRows) {
    ExportColumns cols({"id", "-neg", "a,b", "note"});
    std::string out;
    // The opening writes the UTF-8 byte order mark and the header line. Column names go through
    // the same guard and quoting as cells, since they too can begin with "-" or hold a comma.
    write_csv_opening(out, cols);
    format_export_row(out, ExportFormat::Csv, cols, Json::array({1, "x", nullptr, "multi\nline"}), true);
    // One value for four columns still writes three commas, so each line has as many cells as the
    // header.
    format_export_row(out, ExportFormat::Csv, cols, Json::array({2}), false); // missing cells are null
    EXPECT_EQ(out, "\xEF\xBB\xBF"
                   "id,'-neg,\"a,b\",note\n"
                   "1,x,,\"multi\nline\"\n"
                   "2,,,\n");
}

TEST(ExportFormat, RowObjectsSortMembersAndKeepTheLaterDuplicate) {
    // The name "b" stands at positions 0 and 2. An object can hold it once, and the value of the
    // later column, 3, replaces the 1.
    ExportColumns cols({"b", "a", "b", "Z", "é"});
    const Json row = Json::array({1, 2, 3, 4, 5});
    std::string out;
    format_export_row(out, ExportFormat::Jsonl, cols, row, true);
    // Byte order: "Z" (0x5A) < "a" < "b" < "é" (0xC3 ...).
    EXPECT_EQ(out, "{\"Z\":4,\"a\":2,\"b\":3,\"é\":5}\n");

    // The CSV keeps both columns of the same name.
    std::string csv;
    format_export_row(csv, ExportFormat::Csv, cols, row, true);
    EXPECT_EQ(csv, "1,2,3,4,5\n");
}

TEST(ExportFormat, JsonValuesAreEscapedCompactly) {
    struct Case {
        const char *name;
        Json value;
        std::string json;
    };
    const Case kCases[] = {
        {"null", nullptr, "null"},
        {"bool", false, "false"},
        {"negative integer", -9007199254740991LL, "-9007199254740991"},
        {"unsigned", 18446744073709551615ULL, "18446744073709551615"},
        {"float", 0.25, "0.25"},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"control characters", std::string("\n\r\t\b\f\x01\x1f", 7), "\"\\n\\r\\t\\b\\f\\u0001\\u001f\""},
        {"unicode as UTF-8", "東京 🚀 \u2028", "\"東京 🚀 \u2028\""},
        {"slash kept", "a/b", "\"a/b\""},
        {"invalid UTF-8 replaced",
         std::string("a\xff"
                     "b"),
         "\"a\xEF\xBF\xBD"
         "b\""},
        {"nested", Json{{"k", Json::array({1, "x"})}}, "{\"k\":[1,\"x\"]}"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        std::string out;
        append_json_value(out, c.value);
        EXPECT_EQ(out, c.json);
        // Reading the output back must return the value. Invalid UTF-8 is left out because its
        // replaced byte cannot be recovered. The name is compared through std::string since
        // comparing two C strings would compare their addresses.
        if (c.value.is_string() && c.name != std::string("invalid UTF-8 replaced")) {
            EXPECT_EQ(Json::parse(out), c.value); // what a reader gets back
        }
    }
}

TEST(ExportFormat, WholeFiles) {
    ExportColumns cols({"id", "name"});
    // Shared by all cases; each takes the first few, so a case can ask for three rows at most.
    const Json rows[] = {Json::array({1, "a"}), Json::array({2, nullptr}), Json::array({3, "c\"d"})};
    struct Case {
        const char *name;
        ExportFormat format;
        std::size_t rows;
        std::string file;
    };
    // In JSON the ",\n" goes before each row but the first, because the row writer is told only
    // which row is first and not which is last. That is also why an export without rows still
    // comes out as valid JSON, "[]". JSONL has no opening or closing, so its empty file has no
    // bytes, while an empty CSV keeps the mark and the header.
    const Case kCases[] = {
        {"json of three rows", ExportFormat::Json, 3,
         "[{\"id\":1,\"name\":\"a\"},\n{\"id\":2,\"name\":null},\n{\"id\":3,\"name\":\"c\\\"d\"}]\n"},
        {"json of one row", ExportFormat::Json, 1, "[{\"id\":1,\"name\":\"a\"}]\n"},
        {"empty json", ExportFormat::Json, 0, "[]\n"},
        {"jsonl", ExportFormat::Jsonl, 2, "{\"id\":1,\"name\":\"a\"}\n{\"id\":2,\"name\":null}\n"},
        {"empty jsonl", ExportFormat::Jsonl, 0, ""},
        {"csv", ExportFormat::Csv, 3, "\xEF\xBB\xBFid,name\n1,a\n2,\n3,\"c\"\"d\"\n"},
        {"empty csv with opening", ExportFormat::Csv, 0, "\xEF\xBB\xBFid,name\n"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        std::string out;
        if (c.format == ExportFormat::Csv) write_csv_opening(out, cols);
        if (c.format == ExportFormat::Json) write_json_opening(out);
        // Each call appends to the same string, so the rows must come after the opening and in
        // file order.
        for (std::size_t i = 0; i < c.rows; ++i)
            format_export_row(out, c.format, cols, rows[i], i == 0);
        if (c.format == ExportFormat::Json) write_json_closing(out);
        EXPECT_EQ(out, c.file);
    }
}

TEST(ExportRequest, Validation) {
    const std::string kReadOnly = "Export accepts read-only queries only "
                                  "(INSERT/UPDATE/DELETE/DROP/ALTER/TRUNCATE/CREATE/REPLACE are rejected)";
    struct Case {
        const char *name;
        std::string sql;
        std::string path;
        std::string error; // empty: accepted
    };
    const Case kCases[] = {
        {"select", "SELECT 1", "/tmp/x.csv", ""},
        {"relative path", "SELECT 1", "x.csv", "Export path must be absolute"},
        {"dot path", "SELECT 1", "./x.csv", "Export path must be absolute"},
        {"empty path", "SELECT 1", "", "Export path must be absolute"},
        {"path checked before the SQL", "DROP TABLE t", "x.csv", "Export path must be absolute"},
        {"lower-case insert after blanks", "  \n insert into t values (1)", "/tmp/x", kReadOnly},
        {"no-break space before update", "\u00a0update t set a = 1", "/tmp/x", kReadOnly},
        {"every writing word", "Replace INTO t VALUES (1)", "/tmp/x", kReadOnly},
        {"truncate", "TRUNCATE t", "/tmp/x", kReadOnly},
        {"word must match whole", "DELETED_ROWS", "/tmp/x", ""},
        {"line comment before delete", "-- note\nDELETE FROM t", "/tmp/x", kReadOnly},
        {"block comment before update", "/* */ UPDATE t SET a = 1", "/tmp/x", kReadOnly},
        {"comments and blanks before drop", " /* a\n b */ -- c\n\t/**/drop table t", "/tmp/x", kReadOnly},
        {"a block comment ends at its first close", "/* /* */ DELETE FROM t", "/tmp/x", kReadOnly},
        {"comment before select", "-- note\nSELECT 1", "/tmp/x", ""},
        {"unclosed comment", "/* SELECT 1", "/tmp/x", "Export accepts a single query"},
        {"hash is no comment here", "# note\nSELECT 1", "/tmp/x", ""},
        {"parenthesis first", "(SELECT 1)", "/tmp/x", ""},
        {"with", "WITH c AS (SELECT 1) SELECT * FROM c", "/tmp/x", ""},
        {"trailing semicolon is one statement", "SELECT 1;", "/tmp/x", ""},
        {"two statements", "SELECT 1; SELECT 2", "/tmp/x", "Export accepts a single query"},
        {"empty text", "", "/tmp/x", "Export accepts a single query"},
        {"only comments", "-- nothing\n/* here */ ;", "/tmp/x", "Export accepts a single query"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string got = error_of([&] { validate_export_request(c.sql, c.path); });
        // An empty expectation stands for success, which error_of reports as "<no error>".
        EXPECT_EQ(got, c.error.empty() ? "<no error>" : c.error);
    }
}

TEST(ExportRequest, MySqlRulesAndTheStatementExported) {
    const std::string kReadOnly = "Export accepts read-only queries only "
                                  "(INSERT/UPDATE/DELETE/DROP/ALTER/TRUNCATE/CREATE/REPLACE are rejected)";
    struct Case {
        const char *name;
        SqlDialect dialect;
        std::string sql;
        std::string result; // the statement, or the error text
    };
    const SqlDialect kStd = SqlDialect::Standard, kMy = SqlDialect::MySql;
    const Case kCases[] = {
        {"trailing semicolon dropped", kStd, "SELECT 1;", "SELECT 1"},
        {"trailing line comment kept", kStd, "  SELECT 1 -- note\n", "SELECT 1 -- note"},
        {"semicolon and comment after it", kStd, "SELECT 1; -- note", "SELECT 1"},
        {"mysql hash comment before delete", kMy, "# note\nDELETE FROM t", kReadOnly},
        {"mysql dash comment before update", kMy, "-- note\nUPDATE t SET a = 1", kReadOnly},
        {"mysql runs the text of an executable comment", kMy, "/*!40000 DELETE FROM t */", kReadOnly},
        {"mariadb executable comment", kMy, "/*M!100100 TRUNCATE t */", kReadOnly},
        {"mysql backslash-escaped quote keeps one statement", kMy, "SELECT 'a\\';b' AS x;", "SELECT 'a\\';b' AS x"},
        {"mysql hash comment before select", kMy, "# note\nSELECT 1", "# note\nSELECT 1"},
        {"mysql only a hash comment", kMy, "# nothing", "Export accepts a single query"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        std::string got;
        try {
            // Caught here and not through error_of, because the returned statement is needed as
            // well as the error text.
            got = validate_export_request(c.sql, "/tmp/x", c.dialect);
        } catch (const Error &e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.result);
    }
}

// Drivers hand their cells over without building Json: the bytes must be those of the Json text
// (lossy UTF-8) the cell stands for, in every format.
TEST(ExportFormat, DriverCellsWriteWhatTheirJsonWould) {
    struct Cell {
        const char *name;
        ExportCell::Kind kind;
        std::string text; // Text cells
        Json value;       // Value cells
        // Marks the column as numeric, which turns off the formula guard for its text.
        bool number;
    };
    using K = ExportCell::Kind;
    // The special characters sit at chosen offsets for code that looks at eight bytes at a time: a
    // comma at byte 4, inside the first eight, a quote at byte 15, the last of the second eight,
    // and a line feed at byte 8, alone after a full eight. Other cases join two rules, such as a
    // guarded "-" followed by a broken UTF-8 byte.
    const Cell kCells[] = {
        {"plain", K::Text, "plain", {}, false},
        {"empty", K::Text, "", {}, false},
        {"formula", K::Text, "=SUM(A1)", {}, false},
        {"number text", K::Text, "-5.00", {}, true},
        {"comma", K::Text, "a,b", {}, false},
        {"comma in the first word", K::Text, "0123,567 and more", {}, false},
        {"quote in the second word", K::Text, "0123456789abcde\"", {}, false},
        {"line feed in the tail", K::Text, "01234567\n", {}, false},
        {"carriage return alone", K::Text, "\r", {}, false},
        {"long plain", K::Text, "a text of well over eight bytes without anything", {}, false},
        {"invalid utf-8", K::Text, "bad \xFF utf-8, here", {}, false},
        {"formula with invalid utf-8", K::Text, "-\xC3", {}, false},
        {"non-ascii", K::Text, "z\xC3\xBCrich \xE6\x9D\xB1\xE4\xBA\xAC \"q\"", {}, false},
        {"null", K::Null, "", {}, false},
        {"integer", K::Value, "", 42, true},
        {"boolean", K::Value, "", true, false},
        {"float", K::Value, "", 1.5, true},
        {"object", K::Value, "", Json{{"a", "x,y"}}, false},
        {"text value", K::Value, "", "+1", false},
    };
    std::vector<std::string> names;
    std::vector<ExportCell> cells;
    Json row = Json::array();
    NumberCells numbers;
    for (const auto &c : kCells) {
        names.push_back(c.name);
        numbers.push_back(c.number);
        if (c.kind == K::Text) {
            cells.push_back(ExportCell::of_text(c.text));
            // The driver cell gets the raw bytes and the Json row the repaired text, so the
            // comparison shows that the cell writer does the same repair itself.
            row.push_back(utf8_lossy(c.text));
        } else if (c.kind == K::Value) {
            cells.push_back(ExportCell::of_value(c.value));
            row.push_back(c.value);
        } else {
            cells.push_back(ExportCell::null());
            row.push_back(nullptr);
        }
    }
    // Two columns more than the row has: missing cells are null.
    names.push_back("missing");
    names.push_back("missing too");
    const ExportColumns columns(names);
    for (ExportFormat f : {ExportFormat::Csv, ExportFormat::Jsonl, ExportFormat::Json}) {
        // Both values are needed because in JSON the flag decides whether a separator comes before
        // the row.
        for (bool first : {true, false}) {
            // Doubling the format and adding the flag gives each combination its own number in a
            // failure message.
            SCOPED_TRACE(static_cast<int>(f) * 2 + first);
            std::string ours, theirs;
            format_export_cells(ours, f, columns, cells, first, numbers);
            format_export_row(theirs, f, columns, row, first, numbers);
            EXPECT_EQ(ours, theirs);
        }
    }
    std::string csv;
    // The loop above shows only that the two writers agree. Comparing with a literal also catches
    // an error they share. The line ends in two commas after '+1, for the two missing columns.
    format_export_cells(csv, ExportFormat::Csv, columns, cells, true, numbers);
    EXPECT_EQ(csv, "plain,,'=SUM(A1),-5.00,\"a,b\",\"0123,567 and more\",\"0123456789abcde\"\"\",\"01234567\n\","
                   "\"'\r\",a text of well over eight bytes without anything,\"bad \xEF\xBF\xBD utf-8, here\","
                   "'-\xEF\xBF\xBD,\"z\xC3\xBCrich \xE6\x9D\xB1\xE4\xBA\xAC \"\"q\"\"\",,42,true,1.5,"
                   "\"{\"\"a\"\":\"\"x,y\"\"}\",'+1,,\n");
}

TEST(ExportProgress, WireForm) {
    Json running, error, answer;
    // The struct without an error must still write the key, as null, so that a reader finds the
    // same four keys in each message.
    to_json(running, ExportProgress{"id-1", "running", 5000, std::nullopt});
    to_json(error, ExportProgress{"id-1", "error", 0, std::string("boom")});
    to_json(answer, ExportAnswer{12, "/tmp/x.csv", 345});
    // The dumped text is compared, which fixes the key names and their order as well as the
    // values.
    EXPECT_EQ(dump_json(running), R"({"job_id":"id-1","status":"running","rows":5000,"error":null})");
    EXPECT_EQ(dump_json(error), R"({"job_id":"id-1","status":"error","rows":0,"error":"boom"})");
    EXPECT_EQ(dump_json(answer), R"({"rows_written":12,"path":"/tmp/x.csv","bytes_written":345})");
}

} // namespace
