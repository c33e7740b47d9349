// execute_query, execute_query_multi and cancel_query against the real MariaDB.
#include "support/maria_fixtures.hpp"
#include "support/query_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace korvanta;

namespace {

// Runs scripts and single statements through the app against a real server and checks the returned
// sets, notices, errors and history entries. Setup saves and opens one connection, and the tests
// lean on its session staying the same from run to run: temporary tables made by one call are read
// by the next. Cancelling needs a second, direct link, because the session under test is busy
// while its statement runs.
struct MyQuery : test::QueryTest {
    Json config;

    void SetUp() override {
        KV_REQUIRE_SERVERS();
        auto s = test::maria_server();
        id = test::save_and_connect(t, "maria", "mariadb", s.host, s.port, s.user, s.password, s.db);
        config = test::server_config(s, s.db);
    }
    // Runs `run` on a thread; once the server shows a statement containing `marker` running,
    // cancels from this thread until the run ends.
    void cancel_while(const std::string &marker, const std::function<void()> &run) {
        // A link of its own: the app's session cannot answer a poll while it is executing the
        // statement to be cancelled.
        auto watcher = test::maria_conn(test::maria_server(), test::maria_server().db);
        auto running = [&] {
            // The poll's own text contains the marker inside its LIKE pattern, so without the
            // CONNECTION_ID() condition it would find itself and report a running statement at
            // once. The marker is pasted in unquoted, so it must hold no single quote, and an
            // underscore in it matches any one character.
            auto r = watcher->query(fmt::format("SELECT COUNT(*) FROM information_schema.processlist WHERE "
                                                "info LIKE '%{}%' AND id <> CONNECTION_ID()",
                                                marker));
            // The count arrives as text, hence the comparison with "0" rather than a number.
            return r.rows.at(0).at(0) != std::optional<std::string>("0");
        };
        // The qualified name is needed: this method hides the base's method of the same name.
        QueryTest::cancel_while(running, run, false);
    }
};

// Expected rows of one text cell each, both ends included: range(1, 3) gives [["1"],["2"],["3"]].
Json range(int from, int to) {
    Json out = Json::array();
    for (int i = from; i <= to; ++i)
        out.push_back(Json::array({std::to_string(i)}));
    return out;
}

} // namespace

TEST_F(MyQuery, ScriptOfDdlDmlAndQuery) {
    // Statement indexes count from 0 over the whole script. The two statements without rows give
    // notices 0 and 1, and the SELECT gives a result set instead of a third notice.
    Json r = multi("CREATE TEMPORARY TABLE s1 (a INT, b VARCHAR(10)); INSERT INTO s1 VALUES (1, 'x'), (2, 'y');\n"
                   "SELECT * FROM s1 ORDER BY a");
    ASSERT_EQ(r["notices"].size(), 2u);
    EXPECT_EQ(r["notices"][0], (Json{{"statement_index", 0}, {"kind", "ddl"}, {"text", "OK"}, {"affected", nullptr}}));
    // `affected` stays null even though the INSERT added two rows.
    EXPECT_EQ(r["notices"][1], (Json{{"statement_index", 1}, {"kind", "dml"}, {"text", "OK"}, {"affected", nullptr}}));
    ASSERT_EQ(r["result_sets"].size(), 1u);
    EXPECT_EQ(r["result_sets"][0]["rows"], Json::parse(R"([["1","x"],["2","y"]])"));
    EXPECT_EQ(r["result_sets"][0]["total_rows"], 2);
    EXPECT_EQ(r["result_sets"][0]["columns"][0]["data_type"], "INT");
    EXPECT_EQ(r["result_sets"][0]["columns"][1]["data_type"], "VARCHAR");
    EXPECT_EQ(newest_history()["status"], "success");
}

TEST_F(MyQuery, CellValues) {
    multi("CREATE TEMPORARY TABLE v (flag TINYINT(1), big BIGINT, ubig BIGINT UNSIGNED, dec_ DECIMAL(40,10), "
          "f FLOAT, d DOUBLE, dt DATETIME(6), da DATE, ti TIME, y YEAR, vc VARCHAR(20), vb VARBINARY(8), "
          "bin BINARY(2), e ENUM('sad','ok'), j JSON, tx TEXT, bl BLOB)");
    // The numbers sit at the edges on purpose: the smallest signed and the largest unsigned 64-bit
    // value, and a 40-digit decimal, none of which survives a trip through a double in general.
    // The bytes ff41 are not valid UTF-8, so they cannot be shown as text.
    multi("INSERT INTO v VALUES (1, -9223372036854775808, 18446744073709551615, "
          "123456789012345678901234567890.0123456789, 1.5, 0.1, '2024-01-02 03:04:05.123456', '1999-12-31', "
          "'-12:30:00', 2024, 'null', x'ff41', 'ab', 'ok', '{\"a\": [1, 2]}', '42', x'00ff')");
    // `want` is the cell as JSON, which is a string except for the JSON column. A null `type`
    // means the reported type is not compared.
    struct Case {
        const char *column;
        Json want;
        const char *type;
    };
    const Case kCases[] = {
        {"flag", "1", "BOOLEAN"},
        {"big", "-9223372036854775808", "BIGINT"},
        {"ubig", "18446744073709551615", "BIGINT UNSIGNED"},
        {"dec_", "123456789012345678901234567890.0123456789", "DECIMAL"},
        {"f", "1.5", "FLOAT"},
        {"d", "0.1", "DOUBLE"},
        {"dt", "2024-01-02 03:04:05.123456", "DATETIME"},
        {"da", "1999-12-31", "DATE"},
        {"ti", "-12:30:00", "TIME"},
        {"y", "2024", "YEAR"},
        {"vc", "null", "VARCHAR"},      // a text holding "null" stays a text
        {"vb", "\\xff41", "VARBINARY"}, // bytes as hex, as PostgreSQL shows bytea
        {"bin", "\\x6162", "BINARY"},
        {"e", "ok", "ENUM"},
        {"j", Json::parse(R"({"a":[1,2]})"), nullptr},
        {"tx", "42", "TEXT"}, // never JSON-parsed
        {"bl", "\\x00ff", "BLOB"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.column);
        // One column per query, so row 0, cell 0 is the value under test; the same SELECT is then
        // repeated through `single`, which must give an equal cell.
        Json set = first_set(fmt::format("SELECT {} FROM v", c.column));
        EXPECT_EQ(set["rows"][0][0], c.want);
        if (c.type) {
            EXPECT_EQ(set["columns"][0]["data_type"], c.type);
        }
        EXPECT_EQ(single(fmt::format("SELECT {} FROM v", c.column))["rows"][0][0], c.want);
    }
    struct Text {
        const char *name;
        const char *sql;
        Json want;
    };
    // Values that come from expressions, with no table column behind them: text that looks like a
    // boolean or a number stays text, SQL NULL becomes JSON null, and a JSON function's result
    // arrives as an object.
    const Text kTexts[] = {
        {"true stays a text", "SELECT 'true' AS t", "true"},
        {"number text stays a text", "SELECT '42' AS t", "42"},
        {"NULL", "SELECT NULL AS n", nullptr},
        {"json function", "SELECT JSON_OBJECT('k', 1) AS o", Json::parse(R"({"k":1})")},
    };
    for (const auto &c : kTexts) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(first_set(c.sql)["rows"][0][0], c.want);
    }
}

TEST_F(MyQuery, Paging) {
    // seq_1_to_25 is a virtual table of MariaDB's sequence engine. With ten rows a page, 25 rows
    // give 10, 10 and 5, and the page past the end is empty rather than an error.
    expect_pages("SELECT seq AS x FROM seq_1_to_25", {range(1, 10), range(11, 20), range(21, 25), Json::array()},
                 [](const Json &set) { EXPECT_EQ(set["columns"].size(), 1u); });
    // SHOW takes no LIMIT clause, so it cannot be paged the way a SELECT can, yet it must still
    // return its row.
    Json shown = first_set("SHOW VARIABLES LIKE 'version'");
    EXPECT_EQ(shown["total_rows"], 1);
    // A result without rows still names its columns.
    Json none = first_set("SELECT 1 AS one FROM DUAL WHERE 1 = 0");
    EXPECT_EQ(none["columns"][0]["name"], "one");
    EXPECT_EQ(none["total_rows"], 0);
    // The server receives \' inside the text, so the first semicolon belongs to the value. The
    // second lies in a comment that runs to the line break and also holds an unpaired quote. Two
    // statements remain.
    Json escaped = multi("SELECT 'it\\'s; one' AS t; # a comment; with 'quotes\nSELECT 2 AS two");
    ASSERT_EQ(escaped["result_sets"].size(), 2u) << escaped.dump();
    EXPECT_EQ(escaped["result_sets"][0]["rows"][0][0], "it's; one");
    // The comment has no line break after it, so anything appended to this statement on the same
    // line would be swallowed.
    Json comment = first_set("SELECT 1 AS one # a MySQL comment");
    EXPECT_EQ(comment["total_rows"], 1);
}

TEST_F(MyQuery, RunsShareOneSession) {
    // A temporary table, an open transaction and a user variable each belong to one server
    // session. BEGIN and ROLLBACK are sent in separate runs, so the second count is 0 only if both
    // reached the same session.
    multi("CREATE TEMPORARY TABLE tx (n INT)");
    multi("BEGIN; INSERT INTO tx VALUES (1)");
    EXPECT_EQ(first_set("SELECT COUNT(*) AS c FROM tx")["rows"][0][0], "1");
    multi("ROLLBACK");
    EXPECT_EQ(first_set("SELECT COUNT(*) AS c FROM tx")["rows"][0][0], "0");
    multi("SET @remembered = 7");
    EXPECT_EQ(first_set("SELECT @remembered AS r")["rows"][0][0], "7");
    EXPECT_EQ(single("SELECT @remembered AS r")["rows"][0][0], "7");
}

TEST_F(MyQuery, FailingStatementEndsTheRun) {
    multi("CREATE TEMPORARY TABLE marks (n INT)");
    // The first set is kept, the failure becomes the sole notice, and the INSERT after it must not
    // run. The notice counts from 0 (index 1), while the history text counts from 1 ("Statement
    // 2").
    Json r = multi("SELECT 1 AS one; SELECT * FROM missing_table; INSERT INTO marks VALUES (3)");
    ASSERT_EQ(r["result_sets"].size(), 1u);
    ASSERT_EQ(r["notices"].size(), 1u);
    EXPECT_EQ(r["notices"][0]["statement_index"], 1);
    EXPECT_EQ(r["notices"][0]["kind"], "error");
    const std::string text = r["notices"][0]["text"];
    // The server puts the database name in its message, so this expects the test database to be
    // called testdb.
    EXPECT_EQ(text, "ERROR 1146 (42S02): Table 'testdb.missing_table' doesn't exist");
    EXPECT_EQ(newest_history()["error_message"], "Statement 2 failed: " + text);
    EXPECT_EQ(first_set("SELECT COUNT(*) AS c FROM marks")["rows"][0][0], "0");
    Json u = single("UPDATE marks SET n = 1");
    EXPECT_EQ(u["columns"], Json::array());
    EXPECT_EQ(u["total_rows"], 0);
}

TEST_F(MyQuery, CancelFromASecondRequest) {
    EXPECT_EQ(t.err("cancel_query", dump_json(Json{{"connectionId", id}})), "No active query on this connection");
    Json answer;
    // The marker names the second statement, so the cancel waits until the first one is over. Its
    // result set is kept; the cancelled statement leaves neither a set nor a notice, and the
    // history alone records the cancel.
    cancel_while("SLEEP(60)", [&] { answer = multi("SELECT 1 AS first; SELECT SLEEP(60) AS s FROM seq_1_to_2"); });
    EXPECT_EQ(answer["result_sets"].size(), 1u);
    EXPECT_TRUE(answer["notices"].empty());
    EXPECT_EQ(newest_history()["error_message"], "Query cancelled");

    // The join has 100000 x 100000 = 10^10 rows, long enough for the poll to catch it. This covers
    // a statement that would return no rows.
    cancel_while("seq_1_to_100000",
                 [&] { answer = multi("SET @x = (SELECT SUM(a.seq) FROM seq_1_to_100000 a, seq_1_to_100000 b)"); });
    EXPECT_TRUE(answer["notices"].empty()) << answer.dump();

    std::string err;
    // For a single statement the cancel comes back as the command's error, unlike the scripts
    // above.
    cancel_while("SLEEP(60)", [&] { err = single_err("SELECT SLEEP(60) AS s FROM seq_1_to_2"); });
    EXPECT_EQ(err, "Query cancelled");
    // The thread id is cleared after the run, and the session still works.
    EXPECT_EQ(t.err("cancel_query", dump_json(Json{{"connectionId", id}})), "No active query on this connection");
    EXPECT_EQ(first_set("SELECT 5 AS five")["rows"][0][0], "5");

    t.ok("db_disconnect", dump_json(Json{{"connectionId", id}}));
    // After a disconnect the text differs from the idle case: the connection itself is gone, not
    // just its query.
    EXPECT_EQ(t.err("cancel_query", dump_json(Json{{"connectionId", id}})),
              "No active cancel handle for this connection");
}

TEST_F(MyQuery, StatementsAreCountedByMySqlRules) {
    // 60 semicolons inside one backslash-escaped text: one statement, not "Too many statements".
    std::string text = "a\\'", value = "a'";
    // After the loop a splitter that ignored the backslash would see the text end at the second
    // quote and cut at 60 semicolons, giving 61 pieces against a limit of 50. The expected value
    // grows in step, without the backslash.
    for (int i = 0; i < 60; ++i) {
        text += "; x";
        value += "; x";
    }
    Json r = multi("SELECT '" + text + "' AS t");
    ASSERT_EQ(r["result_sets"].size(), 1u) << r.dump();
    EXPECT_EQ(r["result_sets"][0]["rows"][0][0], value);
    // A script of only a "#" comment holds no statement.
    EXPECT_EQ(t.err("execute_query_multi", dump_json(payload("# only a note", {}))), "Query cannot be empty");
    // 51 real statements are still too many.
    std::string many;
    // Each statement ends in a semicolon, and nothing follows the last one; the reported count is
    // 51, so the empty tail is not counted.
    for (int i = 0; i < 51; ++i)
        many += "SELECT 1;";
    EXPECT_EQ(t.err("execute_query_multi", dump_json(payload(many, {}))), "Too many statements: 51 (max 50)");
}
