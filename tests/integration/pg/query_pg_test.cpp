// execute_query, execute_query_multi and cancel_query against the real PostgreSQL.
#include "support/pg_fixtures.hpp"
#include "support/query_fixture.hpp"
#include "support/servers.hpp"
#include "support/test_peers.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace korvanta;

namespace {

// Sends SQL through the app's commands to a live server and checks the JSON that comes back:
// cells, type names, totals, notices and the newest history entry. SetUp saves and opens a
// connection and keeps its id for the later calls. Session state such as temporary tables,
// sequences and an open transaction carries over from one call to the next, so the order of calls
// within a test matters. Many tests send the same SQL through both first_set and single, because
// the two must agree. The last test uses a second fixture and a database of its own to measure the
// temporary files the server writes.
struct PgQuery : test::QueryTest {
    void SetUp() override {
        KV_REQUIRE_SERVERS();
        auto s = test::pg_server();
        id = test::save_and_connect(t, "pg", "postgresql", s.host, s.port, s.user, s.password, s.db);
    }
    // Runs `run` on a thread; once the server shows a statement containing `marker` running,
    // cancels from this thread until the run ends.
    void cancel_while(const std::string &marker, const std::function<void()> &run) {
        // Needs a session of its own, because the one under test is busy with the statement to be
        // cancelled.
        auto watcher = test::pg_conn(test::pg_server(), test::pg_server().db);
        // The marker travels as a parameter and is wrapped in % so that it matches anywhere in the
        // statement text. The count is cast to text, which is why the comparison is with the
        // string "0".
        auto running = [&] {
            // A query runs inside the scroll cursor that pages it: its MOVE is what the server runs.
            auto r = watcher->exec_params("SELECT count(*)::text FROM pg_stat_activity WHERE state = 'active' AND "
                                          "(query LIKE $1 OR query LIKE 'MOVE FORWARD ALL IN _korvanta_rows%') AND "
                                          "pid <> pg_backend_pid()",
                                          {"%" + marker + "%"});
            return r.text(0, 0) != "0";
        };
        // The qualified name is required: this struct's cancel_while hides the inherited one, and
        // an unqualified call would not reach it.
        QueryTest::cancel_while(running, run, true);
    }
};

// Expected rows of a one-column integer result, both ends included: range(21, 25) gives
// [[21],[22],[23],[24],[25]]. If from is above to, the result is an empty array.
Json range(int from, int to) {
    Json out = Json::array();
    for (int i = from; i <= to; ++i)
        out.push_back(Json::array({i}));
    return out;
}

} // namespace

TEST_F(PgQuery, ScriptOfDdlDmlAndQuery) {
    Json r = multi("CREATE TEMP TABLE s1 (a int4, b text); INSERT INTO s1 VALUES (1, 'x'), (2, 'y');\n"
                   "SELECT * FROM s1 ORDER BY a; SELECT 'two' AS second");
    // Statements are numbered from 0 across the whole script. CREATE and INSERT take 0 and 1 and
    // leave notices, while the two SELECTs leave result sets instead. The size is asserted because
    // the next lines index into the array.
    ASSERT_EQ(r["notices"].size(), 2u);
    EXPECT_EQ(r["notices"][0], (Json{{"statement_index", 0}, {"kind", "ddl"}, {"text", "0"}, {"affected", 0}}));
    EXPECT_EQ(r["notices"][1], (Json{{"statement_index", 1}, {"kind", "dml"}, {"text", "2"}, {"affected", 2}}));
    ASSERT_EQ(r["result_sets"].size(), 2u);
    const Json &set = r["result_sets"][0];
    EXPECT_EQ(set["rows"], Json::parse(R"([[1,"x"],[2,"y"]])"));
    EXPECT_EQ(set["total_rows"], 2);
    EXPECT_EQ(set["columns"][0]["name"], "a");
    EXPECT_EQ(set["columns"][0]["data_type"], "Int4");
    EXPECT_EQ(set["columns"][1]["data_type"], "Text");
    EXPECT_TRUE(set["execution_time_ms"].is_null());
    EXPECT_EQ(r["result_sets"][1]["rows"], Json::parse(R"([["two"]])"));
    Json h = newest_history();
    EXPECT_EQ(h["status"], "success");
    // The two result sets hold three rows together, so this 2 is not their sum.
    EXPECT_EQ(h["row_count"], 2);
}

TEST_F(PgQuery, CellValues) {
    // A type in the session's temporary schema vanishes with the session, so nothing needs
    // dropping. That schema is searched for type names, so the enum case can write plain mood.
    multi("CREATE TYPE pg_temp.mood AS ENUM ('sad', 'ok')");
    // `expr` is pasted into "SELECT ... AS v" and `want` is the exact JSON cell, where nullptr
    // means SQL NULL. A null `type` marks the enum case, whose reported type name contains an oid
    // that can't be known beforehand.
    struct Case {
        const char *name;
        const char *expr;
        Json want;
        const char *type;
    };
    // int8 values are expected as strings, since a reader that holds numbers as doubles would turn
    // 9007199254740993 (2^53 + 1) into 9007199254740992. JSON objects and arrays arrive as
    // structure only when nothing is lost that way; duplicate keys, integers beyond 2^53 and
    // overlong fractions come back as the original text. JSON scalars are text too, which keeps
    // the JSON null ("null") apart from SQL NULL. The timestamptz case moves 03:04:05.5+02 to
    // 01:04:05.500 in UTC.
    const Case kCases[] = {
        {"int2", "7::int2", 7, "Int2"},
        {"int4", "-42::int4", -42, "Int4"},
        {"int8 max", "9223372036854775807::int8", "9223372036854775807", "Int8"},
        {"int8 min", "(-9223372036854775807 - 1)::int8", "-9223372036854775808", "Int8"},
        {"int8 beyond a double", "9007199254740993::int8", "9007199254740993", "Int8"},
        {"float4 as the float it is", "0.1::float4", 0.1, "Float4"},
        {"float8", "1.5::float8", 1.5, "Float8"},
        {"float8 NaN", "'NaN'::float8", "NaN", "Float8"},
        {"float8 infinity", "'Infinity'::float8", "Infinity", "Float8"},
        {"float4 minus infinity", "'-Infinity'::float4", "-Infinity", "Float4"},
        {"numeric NaN", "'NaN'::numeric", "NaN", "Numeric"},
        {"numeric infinity", "'-Infinity'::numeric", "-Infinity", "Numeric"},
        {"bool", "true", true, "Bool"},
        {"uuid lower case", "'A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11'::uuid", "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11",
         "Uuid"},
        {"timestamp whole seconds", "'2024-01-02 03:04:05'::timestamp", "2024-01-02 03:04:05", "Timestamp"},
        {"timestamp milliseconds", "'2024-01-02 03:04:05.5'::timestamp", "2024-01-02 03:04:05.500", "Timestamp"},
        {"timestamp microseconds", "'2024-01-02 03:04:05.123456'::timestamp", "2024-01-02 03:04:05.123456",
         "Timestamp"},
        {"timestamptz in UTC", "'2024-01-02 03:04:05.5+02'::timestamptz", "2024-01-02T01:04:05.500+00:00",
         "Timestamptz"},
        {"date", "'1999-12-31'::date", "1999-12-31", "Date"},
        {"date infinity", "'infinity'::date", "infinity", "Date"},
        {"date BC", "'0044-03-15 BC'::date", "0044-03-15 BC", "Date"},
        {"date after 9999", "'10000-01-01'::date", "10000-01-01", "Date"},
        {"timestamp BC", "'0044-03-15 12:00:00.5 BC'::timestamp", "0044-03-15 12:00:00.500 BC", "Timestamp"},
        {"timestamp infinity", "'-infinity'::timestamp", "-infinity", "Timestamp"},
        {"timestamptz infinity", "'infinity'::timestamptz", "infinity", "Timestamptz"},
        {"time", "'13:14:15.25'::time", "13:14:15.250", "Time"},
        {"json object", "'{\"a\": [1, 2]}'::json", Json::parse(R"({"a":[1,2]})"), "Json"},
        {"json null is not SQL NULL", "'null'::json", "null", "Json"},
        {"jsonb string keeps its quotes", "'\"abc\"'::jsonb", "\"abc\"", "Jsonb"},
        {"jsonb number", "'12.50'::jsonb", "12.50", "Jsonb"},
        {"json duplicate keys kept", "'{\"a\":1,\"a\":2}'::json", "{\"a\":1,\"a\":2}", "Json"},
        {"jsonb digits beyond a double", "'{\"v\": 0.1000000000000000055511151231257827}'::jsonb",
         "{\"v\": 0.1000000000000000055511151231257827}", "Jsonb"},
        {"jsonb integer beyond 64 bits", "'[12345678901234567890123]'::jsonb", "[12345678901234567890123]", "Jsonb"},
        {"jsonb integer beyond what the page reads exactly", "'{\"n\": 12345678901234567890}'::jsonb",
         "{\"n\": 12345678901234567890}", "Jsonb"},
        {"jsonb negative integer beyond 2^53", "'[-9007199254740993]'::jsonb", "[-9007199254740993]", "Jsonb"},
        {"jsonb integer of 2^53", "'[9007199254740992, -9007199254740992]'::jsonb",
         Json::parse("[9007199254740992,-9007199254740992]"), "Jsonb"},
        {"jsonb object", "'{\"b\": {\"c\": true}}'::jsonb", Json::parse(R"({"b":{"c":true}})"), "Jsonb"},
        {"text", "'héllo'::text", "héllo", "Text"},
        {"varchar", "'v'::varchar(3)", "v", "Varchar"},
        {"numeric with many digits", "123456789012345678901234567890.123456789::numeric",
         "123456789012345678901234567890.123456789", "Numeric"},
        {"bytea as hex", "'\\x0102ff'::bytea", "\\x0102ff", "Bytea"},
        {"interval", "'1 day 02:00'::interval", "1 day 02:00:00", "Interval"},
        {"int4 array", "ARRAY[1, 2, 3]", "{1,2,3}", "Int4Array"},
        {"text array", "ARRAY['a', 'b c']", "{a,\"b c\"}", "TextArray"},
        {"timetz", "'10:11:12+02'::timetz", "10:11:12+02", "Timetz"},
        {"inet", "'10.0.0.1/8'::inet", "10.0.0.1/8", "Inet"},
        {"int4range", "int4range(1, 5)", "[1,5)", "Int4Range"},
        {"enum", "'ok'::mood", "ok", nullptr},
        {"void", "pg_sleep(0)", "", "Void"},
        {"record", "ROW(1, 'a')", "(1,a)", "Record"},
        {"null text", "NULL::text", nullptr, "Text"},
        {"null numeric", "NULL::numeric", nullptr, "Numeric"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        Json set = first_set(fmt::format("SELECT {} AS v", c.expr));
        EXPECT_EQ(set["rows"][0][0], c.want);
        // For the enum only the start of the name is compared: rfind with position 0 yields 0
        // exactly when the string begins with that prefix, and the oid after it differs from run
        // to run.
        if (c.type)
            EXPECT_EQ(set["columns"][0]["data_type"], c.type);
        else
            EXPECT_EQ(set["columns"][0]["data_type"].get<std::string>().rfind("Other(Other { name: \"mood\", oid: ", 0),
                      0u)
                << set["columns"][0]["data_type"];
        // The same expression goes through the other command, so a conversion that differs between
        // the two shows up here.
        EXPECT_EQ(single(fmt::format("SELECT {} AS v", c.expr))["rows"][0][0], c.want);
    }
}

TEST_F(PgQuery, Paging) {
    // 25 rows in pages of ten: two full pages, one of five, and a fourth past the end that must be
    // empty. generate_series over int4 arguments yields int4, so the cells are JSON numbers and
    // match range(); int8 would give strings.
    expect_pages("SELECT x FROM generate_series(1, 25) AS g(x)",
                 {range(1, 10), range(11, 20), range(21, 25), Json::array()}, [](const Json &set) {
                     // An empty page keeps the typed columns of the statement.
                     EXPECT_EQ(set["columns"][0]["data_type"], "Int4");
                 });
    // No row is ever produced here, so the column name can only come from the description of the
    // statement.
    Json none = first_set("SELECT 1 AS one WHERE false");
    EXPECT_EQ(none["total_rows"], 0);
    EXPECT_EQ(none["columns"][0]["name"], "one");
}

TEST_F(PgQuery, RowStatementRunsOnceForCountAndPage) {
    multi("CREATE TEMP SEQUENCE calls");
    // One execution gives count and page: nextval is called three times; an empty page is not
    // run again.
    Json m = first_set("SELECT nextval('calls') AS n FROM generate_series(1, 3)", {{"page", 2}, {"pageSize", 10}});
    // Page 2 with ten rows a page starts at row 11, beyond the three that exist, yet the total
    // still counts them.
    EXPECT_EQ(m["rows"], Json::array());
    EXPECT_EQ(m["total_rows"], 3);
    // currval reads the session's last value without advancing the sequence. A second execution
    // for the page would have left 6 here.
    EXPECT_EQ(first_set("SELECT currval('calls') AS c")["rows"][0][0], "3");

    // A data-modifying WITH cannot stand inside the wrappers: it runs once, as written.
    multi("CREATE TEMP TABLE w (n int4)");
    // PostgreSQL allows a data-modifying WITH only at the top level of a statement. Run as
    // written, the int4 column is reported as text, and the count of 2 below would be 4 had the
    // INSERT run twice.
    Json w = first_set("WITH ins AS (INSERT INTO w VALUES (1), (2) RETURNING n) SELECT n FROM ins");
    EXPECT_EQ(w["total_rows"], 2);
    EXPECT_EQ(w["columns"][0]["data_type"], "text");
    EXPECT_EQ(first_set("SELECT count(*) AS c FROM w")["rows"][0][0], "2");
}

TEST_F(PgQuery, StatementsTheWrappersCannotTake) {
    struct Case {
        const char *name;
        const char *sql;
        const char *type;
    };
    // The type name shows which way a statement went: Int4 when it was wrapped, text when it ran
    // as written, even for the integer in the parenthesised select. The trailing comment case
    // matters because anything appended to that same line would be swallowed by the comment.
    const Case kCases[] = {
        {"trailing line comment is still wrapped", "SELECT 1 AS one -- the end", "Int4"},
        {"SHOW", "SHOW client_encoding", "text"},
        {"EXPLAIN", "EXPLAIN SELECT 1", "text"},
        {"parenthesised select", "(SELECT 1 AS one)", "text"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        Json set = first_set(c.sql);
        EXPECT_EQ(set["columns"][0]["data_type"], c.type);
        EXPECT_EQ(set["total_rows"], 1);
    }
    // With a closing semicolon the statement runs as written, so the integer comes back as the
    // string "1".
    Json semi = single("SELECT 1 AS one;");
    EXPECT_EQ(semi["columns"][0]["data_type"], "text");
    EXPECT_EQ(semi["rows"], Json::parse(R"([["1"]])"));
    // A statement without a result still answers with the shape of a set: no columns and a total
    // of 0, and history records 0 rows.
    Json upd = single("CREATE TEMP TABLE up (n int4)");
    EXPECT_EQ(upd["columns"], Json::array());
    EXPECT_EQ(upd["total_rows"], 0);
    EXPECT_EQ(newest_history()["row_count"], 0);
}

TEST_F(PgQuery, UserTransactionSurvivesTheWrappers) {
    multi("BEGIN");
    // SELECT INTO fails inside the count wrapper; under a savepoint the transaction goes on.
    Json into = multi("SELECT 42 AS v INTO TEMP tx_into; INSERT INTO tx_into VALUES (43)");
    // Two notices mean both statements went through. A failure ends the run, so a SELECT INTO that
    // broke the transaction would have left a single error notice.
    EXPECT_EQ(into["notices"].size(), 2u);
    EXPECT_EQ(into["notices"][1]["text"], "1");
    Json set = first_set("SELECT v FROM tx_into ORDER BY v");
    EXPECT_EQ(set["rows"], Json::parse("[[42],[43]]"));
    // The rollback must take tx_into with it. If the wrapper had committed or ended the user's
    // transaction on the way, the table would still be there and the next SELECT would succeed.
    multi("ROLLBACK");
    Json after = multi("SELECT v FROM tx_into");
    ASSERT_EQ(after["notices"].size(), 1u);
    EXPECT_EQ(after["notices"][0]["kind"], "error");
}

TEST_F(PgQuery, FailingStatementEndsTheRun) {
    multi("CREATE TEMP TABLE marks (n int4)");
    Json r = multi("SELECT 1 AS one; SELECT * FROM missing_table; INSERT INTO marks VALUES (3)");
    ASSERT_EQ(r["result_sets"].size(), 1u);
    ASSERT_EQ(r["notices"].size(), 1u);
    // The notice counts statements from 0 and the history message from 1, so the same failure is
    // index 1 here and "Statement 2" below.
    EXPECT_EQ(r["notices"][0]["statement_index"], 1);
    EXPECT_EQ(r["notices"][0]["kind"], "error");
    const std::string text = r["notices"][0]["text"];
    // The escapes in this literal stand for a backslash followed by a quote: the error text
    // carries the server's quotes in escaped form.
    EXPECT_NE(text.find("relation \\\"missing_table\\\" does not exist"), std::string::npos) << text;
    EXPECT_NE(text.find("42P01"), std::string::npos) << text;
    Json h = newest_history();
    EXPECT_EQ(h["status"], "error");
    EXPECT_EQ(h["error_message"], "Statement 2 failed: " + text);
    // The INSERT after the failing statement must not have run, and the session must still answer.
    EXPECT_EQ(first_set("SELECT count(*) AS c FROM marks")["rows"][0][0], "0");
    // A runtime error of a wrapped query is the statement's failure too.
    Json z = multi("SELECT 1 / (x - 3) AS q FROM generate_series(1, 5) AS g(x)");
    ASSERT_EQ(z["notices"].size(), 1u);
    EXPECT_NE(z["notices"][0]["text"].get<std::string>().find("division by zero"), std::string::npos);
}

TEST_F(PgQuery, CancelFromASecondRequest) {
    // Cancelling while nothing runs succeeds with a null answer, unlike the call after the
    // disconnect at the end of this test.
    EXPECT_EQ(t.ok("cancel_query", dump_json(Json{{"connectionId", id}})), Json(nullptr)); // idle
    Json answer;
    // The lambda writes `answer` on the other thread, and it is read only once cancel_while has
    // returned. The SELECT that finished before the cancel keeps its result set, and the cancelled
    // one leaves no notice, only the history entry.
    cancel_while("pg_sleep(60)", [&] { answer = multi("SELECT 1 AS first; SELECT pg_sleep(60)"); });
    EXPECT_EQ(answer["result_sets"].size(), 1u);
    EXPECT_TRUE(answer["notices"].empty());
    EXPECT_EQ(newest_history()["error_message"], "Query cancelled");

    // A DO block returns no rows and can't be paged by a cursor, so here the watcher recognises it
    // by the marker in its own text.
    cancel_while("pg_sleep(60)", [&] { answer = multi("DO $$ BEGIN PERFORM pg_sleep(60); END $$"); });
    EXPECT_TRUE(answer["notices"].empty());
    EXPECT_EQ(newest_history()["error_message"], "Query cancelled");

    std::string err;
    // The single command has no partial answer to give, so the cancel reaches the caller as an
    // error.
    cancel_while("pg_sleep(60)", [&] { err = single_err("SELECT pg_sleep(60)"); });
    EXPECT_EQ(err, "Query cancelled");
    // The connection is usable afterwards.
    EXPECT_EQ(first_set("SELECT 5 AS five")["rows"][0][0], 5);

    t.ok("db_disconnect", dump_json(Json{{"connectionId", id}}));
    EXPECT_EQ(t.err("cancel_query", dump_json(Json{{"connectionId", id}})),
              "No active cancel handle for this connection");
}

TEST_F(PgQuery, ACancelTravelsInsideTheConnectionsTls) {
    const auto s = test::pg_server();
    const std::string ca = test::certs_dir() + "/ca.crt";
    // The first bytes of each request: a cancel in the clear, and the opening of a TLS negotiation.
    const std::string plain_cancel("\x00\x00\x00\x10\x04\xd2\x16\x2e", 8);
    // The explicit length of 8 is needed because both literals contain zero bytes; built from the
    // bare literal, the string would end at the first one and be empty. The two openings differ in
    // their length field and in the last byte.
    const std::string ssl_request("\x00\x00\x00\x08\x04\xd2\x16\x2f", 8);
    // `tls` holds config keys laid over the common ones, `host` is the name the client dials, and
    // `in_the_clear` says whether a readable cancel request is expected on the wire.
    struct Case {
        const char *name;
        Json tls;
        std::string host;
        bool in_the_clear;
    };
    // verify-full also checks the host name against the server's certificate, so those cases dial
    // localhost instead of s.host. The client certificate case swaps the user and sets the
    // password to null, leaving the certificate to log in.
    const Case kCases[] = {
        {"without TLS", {{"ssl_mode", "disable"}}, s.host, true},
        {"require", {{"ssl_mode", "require"}}, s.host, false},
        {"require with the CA", {{"ssl_mode", "require"}, {"ssl_ca_path", ca}}, s.host, false},
        {"verify-full", {{"ssl_mode", "verify-full"}, {"ssl_ca_path", ca}}, "localhost", false},
        {"verify-full with a client certificate",
         {{"ssl_mode", "verify-full"},
          {"ssl_ca_path", ca},
          {"ssl_cert_path", test::certs_dir() + "/client.crt"},
          {"ssl_key_path", test::certs_dir() + "/client.key"},
          {"username", s.cert_user},
          {"password", nullptr}},
         "localhost",
         false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh proxy for each case, so the recorded streams belong to this case's connections
        // alone.
        test::RecordingProxy capture(s.host, s.port);
        Json config{{"db_type", "postgresql"}, {"host", c.host},         {"port", capture.port()},
                    {"username", s.user},      {"password", s.password}, {"database", s.db}};
        // Laid over the defaults last, so a case can replace the user name and blank the password
        // as well as add TLS keys.
        for (const auto &[k, v] : c.tls.items())
            config[k] = v;
        // The inherited helpers act on `id`, so it must name this connection before single_err and
        // the cancel use it.
        id = "tls-cancel";
        ASSERT_EQ(t.ok("db_connect", dump_json(Json{{"connectionId", id}, {"config", config}})), Json(nullptr));
        std::string err;
        // The superuser sees the statement of every login, the certificate user's too.
        auto watcher = test::pg_conn(s, s.db, true);
        // This query contains the text it searches for, so without the pid condition it would find
        // itself and report a running statement at once.
        auto running = [&] {
            return watcher
                       ->exec_params("SELECT count(*)::text FROM pg_stat_activity WHERE state = 'active' AND query "
                                     "LIKE '%pg_sleep(30)%' AND pid <> pg_backend_pid()")
                       .text(0, 0) != "0";
        };
        QueryTest::cancel_while(
            running, [&] { err = single_err("SELECT pg_sleep(30)"); }, true);
        EXPECT_EQ(err, "Query cancelled");
        t.ok("db_disconnect", dump_json(Json{{"connectionId", id}}));

        auto streams = capture.client_streams();
        // PostgreSQL takes a cancel request on a new connection, not on the session's own, so at
        // least two client streams must have been recorded.
        ASSERT_GE(streams.size(), 2u) << "the session and at least one cancel request";
        bool clear = false;
        // With TLS, each stream, the session's included, must open with the TLS request and must
        // not show the cancel bytes anywhere. Without TLS it is enough that one stream begins with
        // them, since the session's stream begins differently.
        for (const auto &st : streams) {
            clear = clear || st.rfind(plain_cancel, 0) == 0;
            if (!c.in_the_clear) {
                EXPECT_EQ(st.substr(0, 8), ssl_request);
                EXPECT_EQ(st.find(plain_cancel), std::string::npos);
            }
        }
        // Equality checks both directions: a plain connection must have sent a readable cancel,
        // and a TLS one must not.
        EXPECT_EQ(clear, c.in_the_clear);
    }
}

TEST_F(PgQuery, ARealReachesThePageAsTheFloatItIs) {
    // Values on which a 4-byte float and a double part ways: 0.1 widened to a double would print
    // as 0.10000000149..., and 16777217 (2^24 + 1) has no float of its own and becomes 16777216.
    const std::string sql = "SELECT '1.17549e-38'::real AS a, '0.1'::real AS b, '-3.4028235e38'::real AS c, "
                            "'NaN'::real AS d, 16777217::real AS e";
    const std::string want = R"([[1.17549e-38,0.1,-3.4028235e+38,"NaN",16777216.0]])";
    // The dumped text is compared, not the parsed values, because a numeric comparison would not
    // notice how the digits are written.
    EXPECT_EQ(first_set(sql)["rows"].dump(), want);
    EXPECT_EQ(single(sql)["rows"].dump(), want);
}

TEST_F(PgQuery, ARowReturningStatementRunsOnce) {
    multi("CREATE TEMP SEQUENCE once_seq");
    // One execution gives the count and the page, on either command and on a later page too.
    Json one = single("SELECT nextval('once_seq') AS n");
    EXPECT_EQ(one["rows"], Json::parse(R"([["1"]])"));
    EXPECT_EQ(one["total_rows"], 1);
    EXPECT_EQ(one["columns"][0]["data_type"], "Int8");
    EXPECT_EQ(first_set("SELECT nextval('once_seq') AS n")["rows"], Json::parse(R"([["2"]])"));
    // The sequence stands at 2, so the five rows take 3 to 7, and page 2 with two rows a page
    // holds the third and fourth of them, 5 and 6.
    Json paged = single("SELECT nextval('once_seq') AS n FROM generate_series(1, 5)", {{"page", 2}, {"pageSize", 2}});
    EXPECT_EQ(paged["rows"], Json::parse(R"([["5"],["6"]])"));
    EXPECT_EQ(paged["total_rows"], 5);
    // 8 follows directly on 7, so fetching the page above did not run the statement again.
    EXPECT_EQ(single("SELECT nextval('once_seq')::text AS n")["rows"], Json::parse(R"([["8"]])"));
    // Inside the user's transaction too, which stays usable and open afterwards.
    multi("BEGIN");
    EXPECT_EQ(single("SELECT nextval('once_seq') AS n")["rows"], Json::parse(R"([["9"]])"));
    // The error must reach the caller as the server's own, not as a complaint about the
    // transaction. The ROLLBACK below then closes what BEGIN opened.
    EXPECT_EQ(single_err("SELECT 1/0").find("division by zero") != std::string::npos, true);
    multi("ROLLBACK");
    // A rollback doesn't give sequence values back, so 9 is still the last one and no hidden extra
    // call came after it.
    EXPECT_EQ(single("SELECT currval('once_seq') AS n")["rows"], Json::parse(R"([["9"]])"));
}

TEST_F(PgQuery, AStatementThatWritesRunsOnceAndTheUserTransactionStaysWritable) {
    // A sequence of the database (not temporary): its nextval is refused in a read-only transaction.
    const std::string seq = fmt::format("kv_once_{}", getpid());
    multi(fmt::format("DROP SEQUENCE IF EXISTS {0}; CREATE SEQUENCE {0}", seq));
    // The rows draw 1 to 5, and page 2 with two rows a page shows 3 and 4.
    Json paged = single(fmt::format("SELECT nextval('{}') AS n FROM generate_series(1, 5)", seq),
                        {{"page", 2}, {"pageSize", 2}});
    EXPECT_EQ(paged["rows"], Json::parse(R"([["3"],["4"]])"));
    EXPECT_EQ(paged["total_rows"], 5);
    // Reading last_value doesn't advance the sequence. A first attempt that had really drawn
    // values before the statement ran for good would leave more than 5.
    EXPECT_EQ(first_set(fmt::format("SELECT last_value FROM {}", seq))["rows"][0][0], "5");
    // A locking read is a write to the server as well.
    Json locked = first_set("SELECT 1 AS one FROM generate_series(1, 3) FOR UPDATE");
    EXPECT_EQ(locked["total_rows"], 3);

    // Inside the user's transaction a read is paged read-only, and the transaction can write after it.
    multi("BEGIN");
    EXPECT_EQ(single("SELECT x FROM generate_series(1, 30) AS g(x)", {{"pageSize", 10}})["total_rows"], 30);
    // 6 is the next value after the five above. Drawing it also shows that the paged read before
    // it did not leave the user's transaction read-only.
    EXPECT_EQ(single(fmt::format("SELECT nextval('{}') AS n", seq))["rows"], Json::parse(R"([["6"]])"));
    Json w = multi(fmt::format("CREATE TABLE {0}_t (n int4); INSERT INTO {0}_t VALUES (1)", seq));
    EXPECT_EQ(w["notices"][1]["text"], "1");
    // This removes the table created inside the transaction. The sequence was created before
    // BEGIN, so it has to be dropped separately.
    multi("ROLLBACK");
    multi(fmt::format("DROP SEQUENCE {}", seq));
}

namespace {

// Its test gets a database of its own, because the server adds up temporary bytes per database and
// other tests' work would blur the figure.
struct PgQueryServerWork : test::PgAppTest {
    PgQueryServerWork() : PgAppTest("kv_query") {}
};

// Bytes of temporary files the server wrote for `db`, once every backend of it has gone (a backend
// hands its statistics over when it ends).
std::int64_t temp_bytes(const test::PgServer &s, const std::string &db) {
    // Connects to s.db and not to `db`, as its own backend would otherwise keep the count below
    // from reaching 0.
    auto c = test::pg_conn(s, s.db);
    // Waits at most 200 times 50 ms, about ten seconds, and then reads whatever figure is there. A
    // connection to `db` still held by the caller would use up the whole wait.
    for (int i = 0; i < 200; ++i) {
        auto r = c->exec_params("SELECT count(*)::text FROM pg_stat_activity WHERE datname = $1", {db});
        if (r.text(0, 0) == "0") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Discards any statistics snapshot this session has cached, so that the next query reads
    // current figures.
    c->exec_params("SELECT pg_stat_clear_snapshot()");
    // The counter is cumulative, so callers compare two readings. `db` must exist, since the value
    // is taken from its row without a check.
    return std::stoll(
        *c->exec_params("SELECT temp_bytes::text FROM pg_stat_database WHERE datname = $1", {db}).text(0, 0));
}

} // namespace

TEST_F(PgQueryServerWork, FirstPageOfALargeSelectKeepsNothingOnTheServer) {
    const std::string db = make_database("temp");
    {
        // The enclosing block closes this connection before the first measurement, which waits for
        // all backends of the database to end.
        auto c = conn(db);
        // The setting applies to sessions started afterwards, so the app's connection gets it and
        // this one doesn't. The names alone come to over 2.4 MB (40000 rows of at least 61
        // characters), so a result set kept on the server would far exceed 64 kB and spill to
        // disk.
        c->exec_params(fmt::format("ALTER DATABASE \"{}\" SET work_mem = '64kB'", db));
        c->exec_params("CREATE TABLE wide_rows AS SELECT g AS id, repeat('x', 60) || g AS name FROM "
                       "generate_series(1, 40000) g");
    }
    // Taken after the table is filled, so any temporary files from that step are already in the
    // baseline.
    const std::int64_t before = temp_bytes(s, db);
    connect("temp", db);
    Json page = ok("execute_query", {{"connectionId", "temp"}, {"query", "SELECT * FROM wide_rows"}, {"pageSize", 50}});
    EXPECT_EQ(page["total_rows"], 40000);
    EXPECT_EQ(page["rows"].size(), 50u);
    // Page 800 with 50 rows a page is the last one, rows 39951 to 40000, so the whole result has
    // to be passed over to reach it.
    Json later = ok("execute_query",
                    {{"connectionId", "temp"}, {"query", "SELECT * FROM wide_rows"}, {"page", 800}, {"pageSize", 50}});
    EXPECT_EQ(later["rows"].size(), 50u);
    EXPECT_EQ(later["total_rows"], 40000);
    ok("db_disconnect", {{"connectionId", "temp"}});
    // Read only after the disconnect, because the session's figures arrive when its backend ends.
    // Equality means that neither the first page nor the last wrote a temporary file.
    EXPECT_EQ(temp_bytes(s, db), before);

    // The measure sees a statement that does need the disk: a sort of the whole table.
    connect("temp", db);
    // Guards against an empty proof: if the counter never moved, the equality above would hold
    // whatever the server did. Sorting 40000 names within 64 kB has to spill.
    ok("execute_query",
       {{"connectionId", "temp"}, {"query", "SELECT count(DISTINCT name) AS n FROM wide_rows"}, {"pageSize", 50}});
    ok("db_disconnect", {{"connectionId", "temp"}});
    EXPECT_GT(temp_bytes(s, db), before);
}
