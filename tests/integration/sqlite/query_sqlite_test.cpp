// execute_query, execute_query_multi and cancel_query on a real SQLite file.
#include "support/query_fixture.hpp"
#include "support/sqlite_fixtures.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace korvanta;

namespace {

// Runs the query commands against a real SQLite file and checks both the JSON answers and the
// history entry each run leaves. SetUp saves and opens one file-backed connection, whose id goes
// into the requests. Scripts go through multi and single texts through single, while the _err
// forms return the error text of a refused command. A statement that fails inside a script is no
// command error: the script still answers, with the failure as a notice. The cancellation test
// needs two threads, one blocked in a query and one sending cancel_query.
struct SqliteQuery : test::QueryTest {
    void SetUp() override { id = test::save_and_connect_sqlite(t, "file", (t.dir / "user.db").string()); }
    // Gives the error text when execute_query_multi refuses the whole request. Failures of single
    // statements do not come this way, since they sit in the notices of a successful answer.
    std::string multi_err(const std::string &sql, const Json &extra = Json::object()) {
        return t.err("execute_query_multi", dump_json(payload(sql, extra)));
    }
};

// The recursion adds rows while x is below 25, so x = 24 still yields 25 and the result is exactly
// 1 to 25. With a page size of 10 that makes two full pages and one of five rows.
const char *kSeries25 = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 25) SELECT x FROM c";

// Keeps only the first cell of each row, so a one-column page compares directly with range(). No
// rows give an empty array, not null.
Json column_values(const Json &rows) {
    Json out = Json::array();
    for (const auto &r : rows)
        out.push_back(r[0]);
    return out;
}

// Both ends are included: range(21, 25) holds five numbers. A from above to gives an empty array.
Json range(int from, int to) {
    Json out = Json::array();
    for (int i = from; i <= to; ++i)
        out.push_back(i);
    return out;
}

} // namespace

TEST_F(SqliteQuery, ScriptOfDdlDmlAndQuery) {
    // Four statements with indexes 0 to 3. The three that return no rows each give a notice, and
    // the SELECT gives the only result set.
    Json r = multi("CREATE TABLE t (a INTEGER, b TEXT); INSERT INTO t VALUES (1, 'x'), (2, 'y');\n"
                   "CREATE TABLE u (c INTEGER); SELECT * FROM t ORDER BY a");
    ASSERT_EQ(r["notices"].size(), 3u);
    // The whole object is compared, so an added or missing key in a notice fails here too.
    EXPECT_EQ(r["notices"][0],
              (Json{{"statement_index", 0}, {"kind", "ddl"}, {"text", "OK — 0 rows affected"}, {"affected", 0}}));
    EXPECT_EQ(r["notices"][1],
              (Json{{"statement_index", 1}, {"kind", "dml"}, {"text", "OK — 2 rows affected"}, {"affected", 2}}));
    // A CREATE after an INSERT changed nothing: its count is not the INSERT's.
    EXPECT_EQ(r["notices"][2]["text"], "OK — 0 rows affected");
    ASSERT_EQ(r["result_sets"].size(), 1u);
    const Json &set = r["result_sets"][0];
    EXPECT_EQ(set["rows"], Json::parse(R"([[1,"x"],[2,"y"]])"));
    EXPECT_EQ(set["total_rows"], 2);
    EXPECT_EQ(set["page"], 1);
    EXPECT_EQ(set["page_size"], 50);
    // The time is reported once for the whole script; the set's own field is present but null.
    EXPECT_TRUE(set["execution_time_ms"].is_null());
    EXPECT_TRUE(r["execution_time_ms"].is_number_integer());
    // Column a is declared INTEGER, yet data_type reads TEXT: query columns carry TEXT whatever
    // the declaration or the value.
    EXPECT_EQ(set["columns"][0], Json::parse(R"({"name":"a","data_type":"TEXT","is_nullable":true,"is_pk":false,
        "is_fk":false,"fk_ref":null,"default_value":null,"editable":true,"is_generated":false})"));
    Json h = newest_history();
    EXPECT_EQ(h["status"], "success");
    EXPECT_EQ(h["row_count"], 2);
}

TEST_F(SqliteQuery, CellValues) {
    struct Case {
        const char *name;
        const char *expr;
        Json want;
    };
    // An integer that a double holds exactly stays a JSON number; 9223372036854775807 would lose
    // digits there and comes back as a string. JSON has no infinity, hence "Inf" and "-Inf". The
    // byte ff is invalid UTF-8 and turns into U+FFFD, with the valid 41 kept as "A". That expected
    // literal is split in two because a hex escape swallows following hex digits, and "\xBDA"
    // would be read as one escape.
    const Case kCases[] = {
        {"integer", "42", 42},
        {"negative integer", "-7", -7},
        {"largest safe integer", "9007199254740991", 9007199254740991LL},
        {"integer beyond a double", "9223372036854775807", "9223372036854775807"},
        {"smallest integer", "-9223372036854775807 - 1", "-9223372036854775808"},
        {"real", "0.5", 0.5},
        {"infinite real", "1e999", "Inf"},
        {"minus infinite real", "-1e999", "-Inf"},
        {"text", "'héllo'", "héllo"},
        {"text of bad UTF-8", "CAST(x'ff41' AS TEXT)",
         "\xEF\xBF\xBD"
         "A"},
        {"bad UTF-8 behind a long ASCII run", "CAST(x'4142434445464748494aff' AS TEXT)",
         "ABCDEFGHIJ"
         "\xEF\xBF\xBD"},
        {"blob", "x'00ff10'", "\\x00ff10"},
        {"empty blob", "x''", "\\x"},
        {"null", "NULL", nullptr},
    };
    // Each expression goes through both commands, which must encode a value the same way.
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        Json r = multi(fmt::format("SELECT {} AS v", c.expr));
        EXPECT_EQ(r["result_sets"][0]["rows"][0][0], c.want);
        EXPECT_EQ(r["result_sets"][0]["columns"][0]["data_type"], "TEXT");
        Json s = single(fmt::format("SELECT {} AS v", c.expr));
        EXPECT_EQ(s["rows"][0][0], c.want);
    }
}

TEST_F(SqliteQuery, Paging) {
    struct Case {
        int page;
        Json want;
    };
    // 25 rows at 10 per page: page 3 holds the last five, and page 4 lies past the end, which is
    // an empty page and not an error.
    const Case kCases[] = {{1, range(1, 10)}, {2, range(11, 20)}, {3, range(21, 25)}, {4, Json::array()}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.page);
        Json m = multi(kSeries25, {{"page", c.page}, {"pageSize", 10}});
        EXPECT_EQ(column_values(m["result_sets"][0]["rows"]), c.want);
        // The total counts the full result and not the page, so it stays 25 even on the empty page
        // 4.
        EXPECT_EQ(m["result_sets"][0]["total_rows"], 25);
        Json s = single(kSeries25, {{"page", c.page}, {"pageSize", 10}});
        EXPECT_EQ(column_values(s["rows"]), c.want);
        EXPECT_EQ(s["total_rows"], 25);
        EXPECT_EQ(s["columns"].size(), 1u); // an empty page keeps its columns
        EXPECT_EQ(s["page"], c.page);
    }
    // Without paging arguments the defaults are page 1 and 50 rows, which takes in all 25.
    Json d = single(kSeries25);
    EXPECT_EQ(d["page"], 1);
    EXPECT_EQ(d["page_size"], 50);
    EXPECT_EQ(d["rows"].size(), 25u);
}

TEST_F(SqliteQuery, RequestChecks) {
    struct Case {
        const char *name;
        Json extra;
        std::string want;
    };
    // The limits are tested just outside their ends: 0 and 10001 for a page size of 1 to 10000. In
    // the last case (page - 1) * pageSize does not fit in 64 bits, so the request is refused
    // rather than run with a wrapped offset.
    const Case kCases[] = {
        {"page 0", {{"page", 0}}, "page must be 1 or more (got 0)"},
        {"negative page", {{"page", -3}}, "page must be 1 or more (got -3)"},
        {"page size 0", {{"pageSize", 0}}, "pageSize must be between 1 and 10000 (got 0)"},
        {"page size too large", {{"pageSize", 10001}}, "pageSize must be between 1 and 10000 (got 10001)"},
        {"offset overflow",
         {{"page", 9223372036854775807LL}, {"pageSize", 10000}},
         "page 9223372036854775807 is too large for pageSize 10000"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(multi_err("SELECT 1", c.extra), c.want);
    }
    // Comments and bare semicolons do not count as statements, so this text is as empty as blanks
    // alone.
    EXPECT_EQ(multi_err("-- only a comment\n;;"), "Query cannot be empty");
    EXPECT_EQ(multi_err("  "), "Query cannot be empty");
    std::string fifty, fifty_one;
    for (int i = 0; i < 50; ++i)
        fifty += "SELECT 1;";
    // The last statement has no semicolon and still counts, which makes 51.
    fifty_one = fifty + "SELECT 2";
    EXPECT_EQ(multi_err(fifty_one), "Too many statements: 51 (max 50)");
    // Exactly 50 is still allowed, and each SELECT gets its own result set.
    EXPECT_EQ(multi(fifty)["result_sets"].size(), 50u);
    EXPECT_EQ(t.err("execute_query_multi", R"({"connectionId":"nope","query":"SELECT 1"})"), "Connection not found");
    EXPECT_EQ(t.err("execute_query", R"({"connectionId":"nope","query":"SELECT 1"})"), "Connection not found");
    EXPECT_EQ(single_err("  \n "), "Query cannot be empty");
    // A query refused before it reaches SQLite is recorded in the history all the same.
    EXPECT_EQ(newest_history()["error_message"], "Query cannot be empty");
}

TEST_F(SqliteQuery, FailingStatementEndsTheRun) {
    // The table only serves to show whether the third statement of the next script ran.
    multi("CREATE TABLE marks (n INTEGER)");
    Json r = multi("SELECT 1 AS one; SELECT * FROM missing_table; INSERT INTO marks VALUES (3)");
    // The set read before the failure is kept, and the failure is a notice with the zero-based
    // index 1.
    ASSERT_EQ(r["result_sets"].size(), 1u);
    ASSERT_EQ(r["notices"].size(), 1u);
    EXPECT_EQ(r["notices"][0], (Json{{"statement_index", 1},
                                     {"kind", "error"},
                                     {"text", "no such table: missing_table"},
                                     {"affected", nullptr}}));
    EXPECT_EQ(multi("SELECT count(*) FROM marks")["result_sets"][0]["rows"][0][0], 0); // the third never ran
    // Run again because the count query above has become the newest history entry.
    multi("SELECT 1 AS one; SELECT * FROM missing_table; INSERT INTO marks VALUES (3)");
    Json h = newest_history();
    EXPECT_EQ(h["status"], "error");
    // The history text counts statements from one, so index 1 reads "Statement 2".
    EXPECT_EQ(h["error_message"], "Statement 2 failed: no such table: missing_table");
    // The one row of the first SELECT is still counted in a run that failed.
    EXPECT_EQ(h["row_count"], 1);

    // SQLite itself would treat an unbound placeholder as NULL; here the missing value is an
    // error.
    Json p = multi("SELECT ? AS v");
    EXPECT_EQ(p["notices"][0]["text"], "Wrong number of parameters passed to query. Got 0, needed 1");
}

TEST_F(SqliteQuery, ReadErrorFailsTheStatement) {
    // Row 5 overflows: the rows before it are not reported as a shorter success.
    const char *sql = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 9) "
                      "SELECT CASE WHEN x < 5 THEN x ELSE abs(-9223372036854775807 - 1) END FROM c";
    // SQLite computes rows as they are read, so 1 to 4 arrive before x = 5 asks for
    // abs(-9223372036854775808), which has no positive 64-bit counterpart. The error thus shows up
    // in the middle of reading, and the four rows are dropped.
    Json r = multi(sql);
    EXPECT_TRUE(r["result_sets"].empty());
    ASSERT_EQ(r["notices"].size(), 1u);
    EXPECT_EQ(r["notices"][0]["kind"], "error");
    EXPECT_EQ(r["notices"][0]["text"], "integer overflow");
    // With a single text there are no notices to hold the failure, so the same message is the
    // command's error.
    EXPECT_EQ(single_err(sql), "integer overflow");
}

TEST_F(SqliteQuery, RowsOfAChangeAreReadOnce) {
    multi("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT)");
    // RETURNING makes the INSERT answer with rows. The page size of 2 cuts the answer to ids 1 and
    // 2, while the total still counts all three.
    Json r = multi("INSERT INTO items (name) VALUES ('a'), ('b'), ('c') RETURNING id, name", {{"pageSize", 2}});
    EXPECT_EQ(r["result_sets"][0]["rows"], Json::parse(R"([[1,"a"],[2,"b"]])"));
    EXPECT_EQ(r["result_sets"][0]["total_rows"], 3);
    // Running the INSERT a second time, for a count say, would leave six rows here.
    EXPECT_EQ(multi("SELECT count(*) FROM items")["result_sets"][0]["rows"][0][0], 3);

    // One text through execute_query: an UPDATE runs once and answers an empty page.
    Json u = single("UPDATE items SET name = 'z'");
    EXPECT_EQ(u["columns"], Json::array());
    EXPECT_EQ(u["rows"], Json::array());
    // The UPDATE changed three rows, but total_rows and the history's row_count tell of returned
    // rows, and there are none.
    EXPECT_EQ(u["total_rows"], 0);
    EXPECT_TRUE(u["execution_time_ms"].is_number_integer());
    EXPECT_EQ(newest_history()["row_count"], 0);
    // A closing semicolon is accepted in a single text.
    Json semi = single("SELECT name FROM items ORDER BY id;");
    EXPECT_EQ(semi["rows"].size(), 3u);
    Json none = multi("SELECT id, name FROM items WHERE id < 0");
    ASSERT_EQ(none["result_sets"].size(), 1u); // an empty result keeps its columns
    EXPECT_EQ(none["result_sets"][0]["columns"].size(), 2u);
    EXPECT_EQ(none["result_sets"][0]["total_rows"], 0);
    // A line comment runs to the end of its line, so any SQL added behind this text on the same
    // line would vanish into it.
    Json trailing_comment = multi("SELECT name FROM items -- the names");
    EXPECT_EQ(trailing_comment["result_sets"][0]["total_rows"], 3);
}

TEST_F(SqliteQuery, CancelFromASecondRequest) {
    EXPECT_EQ(t.ok("cancel_query", dump_json(Json{{"connectionId", id}})), Json(nullptr)); // idle: nothing to stop
    // An idle open connection answers null, but an id without a registered handle is an error.
    EXPECT_EQ(t.err("cancel_query", R"({"connectionId":"never-opened"})"),
              "No active cancel handle for this connection");

    // The recursion has no stop condition, so count(*) never returns by itself and only a cancel
    // ends the statement.
    const char *endless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";
    // Both threads use the flag, hence the atomic. The answer is a plain object and may be read
    // only after join().
    std::atomic<bool> done{false};
    Json answer;
    std::thread runner([&] {
        answer = multi(std::string("SELECT 1 AS first; ") + endless);
        done = true;
    });
    // One cancel is not enough: it may arrive before the endless statement is running and then
    // stop nothing. It is repeated until the runner reports that it is done.
    while (!done) {
        t.ok("cancel_query", dump_json(Json{{"connectionId", id}}));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    runner.join();
    EXPECT_EQ(answer["result_sets"].size(), 1u); // the first statement's rows stay
    EXPECT_TRUE(answer["notices"].empty());      // a cancelled statement gives no notice
    Json h = newest_history();
    EXPECT_EQ(h["status"], "error");
    EXPECT_EQ(h["error_message"], "Query cancelled");

    // The first runner has been joined, so nothing else can set the flag after this reset.
    done = false;
    std::string single_answer;
    std::thread single_runner([&] {
        // For a single text the cancel is the command's error, whereas the script above still
        // answered with its first set.
        single_answer = single_err(endless);
        done = true;
    });
    while (!done) {
        t.ok("cancel_query", dump_json(Json{{"connectionId", id}}));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    single_runner.join();
    EXPECT_EQ(single_answer, "Query cancelled");
}

TEST_F(SqliteQuery, ArgumentReading) {
    // page and pageSize may be absent or null; other values are refused before anything runs.
    Json r =
        t.ok("execute_query_multi",
             dump_json(Json{{"connectionId", id}, {"query", kSeries25}, {"page", nullptr}, {"pageSize", nullptr}}));
    // An explicit null acts like a missing argument and gets the default of 50.
    EXPECT_EQ(r["result_sets"][0]["page_size"], 50);
    struct Case {
        const char *name;
        Json payload;
        std::string want;
    };
    // No connection "x" is open, yet the errors name the argument: arguments are read before the
    // connection is looked up. A wrong type is not converted, so neither 1.5 nor "2" passes as an
    // integer.
    const Case kCases[] = {
        {"missing query",
         {{"connectionId", "x"}},
         "invalid args `query` for command `execute_query`: command execute_query missing required key query"},
        {"fractional page size",
         {{"connectionId", "x"}, {"query", "SELECT 1"}, {"pageSize", 1.5}},
         "invalid args `pageSize` for command `execute_query`: invalid type: floating point `1.5`, expected i64"},
        {"text page",
         {{"connectionId", "x"}, {"query", "SELECT 1"}, {"page", "2"}},
         "invalid args `page` for command `execute_query`: invalid type: string \"2\", expected i64"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(t.err("execute_query", dump_json(c.payload)), c.want);
    }
    EXPECT_EQ(t.err("cancel_query", "{}"),
              "invalid args `connectionId` for command `cancel_query`: command cancel_query missing required key "
              "connectionId");
}

TEST_F(SqliteQuery, ARowReturningStatementIsSteppedOnce) {
    // A row count that differs between executions: count and page agree only when they come from
    // one run of the statement.
    const std::string sql = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                            "WHERE x < abs(random()) % 5000 + 1) SELECT x FROM c";
    // The WHERE bound lies between 1 and 5000 and is drawn anew at each step, so the row count
    // varies but never passes 5000. A page of 10000 therefore holds every row, and the total must
    // equal the page's length.
    for (int i = 0; i < 3; ++i) {
        Json r = single(sql, {{"pageSize", 10000}});
        EXPECT_EQ(r["total_rows"], r["rows"].size());
    }
    // Page 2 at two rows per page skips 1 and 2 and holds only 3, but the total still covers the
    // skipped rows.
    Json page = single("SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3", {{"page", 2}, {"pageSize", 2}});
    EXPECT_EQ(page["rows"], Json::parse("[[3]]"));
    EXPECT_EQ(page["total_rows"], 3);
}
