// export_query_to_file against the real PostgreSQL: text cells through a cursor, the three
// formats, batches, failures with their prefixes, and the user's own transaction left alone.
#include "query/export.hpp"
#include "support/export_fixture.hpp"
#include "support/servers.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

using namespace korvanta;
namespace fs = std::filesystem;

namespace {

using test::read_file;

struct PgExport : test::ExportTest {
    void SetUp() override {
        KV_REQUIRE_SERVERS();
        auto s = test::pg_server();
        id = test::save_and_connect(t, "pg", "postgresql", s.host, s.port, s.user, s.password, s.db);
        record_events();
    }
};

const char *kValues = "SELECT * FROM (VALUES "
                      "(1, 'plain', true, 1.50::numeric, '\\x00ff'::bytea, '2024-02-29'::date), "
                      "(-2, 'comma, \"quote\"', false, NULL, NULL, NULL), "
                      "(3, E'two\\nlines', NULL, -0.5, ''::bytea, '1999-12-31'::date), "
                      "(4, 'zürich 東京 🚀', true, 1e20, NULL, NULL), "
                      "(5, NULL, NULL, NULL, NULL, NULL)"
                      ") AS v(id, label, flag, amount, data, day) ORDER BY id";

TEST_F(PgExport, TextCellsInEveryFormat) {
    expect_files(
        t.dir.path(), "values", kValues, 5,
        {
            {"csv", "\xEF\xBB\xBF"
                    "id,label,flag,amount,data,day\n"
                    "-2,\"comma, \"\"quote\"\"\",f,,,\n"
                    "1,plain,t,1.50,\\x00ff,2024-02-29\n"
                    "3,\"two\nlines\",,-0.5,\\x,1999-12-31\n"
                    "4,zürich 東京 🚀,t,100000000000000000000,,\n"
                    "5,,,,,\n"},
            {"jsonl",
             "{\"amount\":null,\"data\":null,\"day\":null,\"flag\":\"f\",\"id\":\"-2\",\"label\":\"comma, "
             "\\\"quote\\\"\"}\n"
             "{\"amount\":\"1.50\",\"data\":\"\\\\x00ff\",\"day\":\"2024-02-29\",\"flag\":\"t\",\"id\":\"1\",\"label\":"
             "\"plain\"}\n"
             "{\"amount\":\"-0.5\",\"data\":\"\\\\x\",\"day\":\"1999-12-31\",\"flag\":null,\"id\":\"3\",\"label\":"
             "\"two\\"
             "nlines\"}\n"
             "{\"amount\":\"100000000000000000000\",\"data\":null,\"day\":null,\"flag\":\"t\",\"id\":\"4\",\"label\":"
             "\"zürich 東京 🚀\"}\n"
             "{\"amount\":null,\"data\":null,\"day\":null,\"flag\":null,\"id\":\"5\",\"label\":null}\n"},
        });
}

TEST_F(PgExport, BatchesEndInARollbackAndTheCursorCanBeDeclaredAgain) {
    const fs::path file = t.dir / "series.json";
    const std::string sql = "SELECT x FROM generate_series(1, 2500) AS x ORDER BY x";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        events.clear();
        Json answer = ok(sql, "json", file);
        EXPECT_EQ(answer["rows_written"], 2500);
        EXPECT_EQ(answer["path"], file.string());
        EXPECT_EQ(events.back()["status"], "done");
        EXPECT_EQ(events.back()["rows"], 2500);
    }
    const std::string text = read_file(file);
    EXPECT_EQ(text.substr(0, 21), "[{\"x\":\"1\"},\n{\"x\":\"2\"}");
    EXPECT_EQ(text.substr(text.size() - 14), "{\"x\":\"2500\"}]\n");
    // Nothing of the export's transaction is left open.
    Json r = multi("SELECT count(*)::int4 FROM pg_cursors WHERE name = '_korvanta_export'");
    EXPECT_EQ(r["result_sets"][0]["rows"][0][0], 0);
}

// The next batch is asked for while one is written and a short batch is the last: results just
// under, at and just over a batch boundary each come out whole, and nothing is left in flight.
TEST_F(PgExport, ResultsAroundBatchBoundaries) {
    const fs::path file = t.dir / "edge.csv";
    for (int n : {1, query::kExportFetchSize - 1, query::kExportFetchSize, 2 * query::kExportFetchSize,
                  2 * query::kExportFetchSize + 1}) {
        SCOPED_TRACE(n);
        Json answer = ok(fmt::format("SELECT x FROM generate_series(1, {}) AS x", n), "csv", file);
        EXPECT_EQ(answer["rows_written"], n);
        std::string want = "\xEF\xBB\xBFx\n";
        for (int i = 1; i <= n; ++i)
            want += std::to_string(i) + "\n";
        EXPECT_EQ(read_file(file), want);
        Json r = multi("SELECT count(*)::int4 FROM pg_cursors WHERE name = '_korvanta_export'");
        EXPECT_EQ(r["result_sets"][0]["rows"][0][0], 0);
    }
}

TEST_F(PgExport, EmptyResults) {
    // The CSV header comes from the cursor's columns even without a row.
    expect_files(t.dir.path(), "empty", "SELECT 1 AS a, 'x' AS \"b,c\" WHERE false", 0,
                 {{"csv", "\xEF\xBB\xBF"
                          "a,\"b,c\"\n"},
                  {"jsonl", ""},
                  {"json", "[]\n"}});
}

TEST_F(PgExport, FailuresKeepTheOldFile) {
    struct Case {
        const char *name;
        std::string sql;
        std::string prefix;
    };
    const Case kCases[] = {
        {"missing table", "SELECT * FROM no_such_table", "export declare failed: ERROR: "},
        {"error in the second batch", "SELECT 1 / (x - 1500) FROM generate_series(1, 3000) AS x",
         "export fetch failed: ERROR: division by zero"},
    };
    const fs::path file = t.dir / "old.csv";
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        events.clear();
        test::write_file(file, "precious");
        const std::string got = err(c.sql, "csv", file);
        EXPECT_EQ(got.substr(0, c.prefix.size()), c.prefix) << got;
        EXPECT_EQ(events.back()["status"], "error");
        EXPECT_EQ(events.back()["error"], got);
        EXPECT_EQ(read_file(file), "precious");
    }
    // The connection is usable and outside any transaction afterwards.
    EXPECT_EQ(ok("SELECT 1 AS a", "jsonl", file)["rows_written"], 1);
    EXPECT_EQ(read_file(file), "{\"a\":\"1\"}\n");
}

TEST_F(PgExport, TheUsersOpenTransactionSurvives) {
    multi("BEGIN; CREATE TABLE export_tx_kept (a int); INSERT INTO export_tx_kept VALUES (7)");
    const fs::path file = t.dir / "tx.csv";
    EXPECT_EQ(ok("SELECT a FROM export_tx_kept", "csv", file)["rows_written"], 1);
    EXPECT_EQ(read_file(file), "\xEF\xBB\xBF"
                               "a\n7\n");
    // A failed export inside it does not end it either.
    (void)err("SELECT 1 / 0", "csv", file);
    Json r = multi("SELECT a FROM export_tx_kept");
    ASSERT_EQ(r["result_sets"].size(), 1u) << dump_json(r);
    EXPECT_EQ(r["result_sets"][0]["rows"][0][0], 7);
    multi("ROLLBACK");
}

TEST_F(PgExport, CancelEndsTheFetchAndRemovesTheFile) {
    // A function the planner folds into a constant: its DECLARE runs for seconds before any FETCH.
    const std::string slow_plan = fmt::format("kv_slow_plan_{}", getpid());
    multi(fmt::format("CREATE OR REPLACE FUNCTION {}() RETURNS int IMMUTABLE LANGUAGE plpgsql AS "
                      "'BEGIN PERFORM pg_sleep(5); RETURN 1; END'",
                      slow_plan));
    struct Case {
        const char *name;
        std::string sql;
    };
    const Case kCases[] = {
        {"while rows are fetched", "SELECT x, pg_sleep(0.001) FROM generate_series(1, 1000000) AS x"},
        {"while the cursor is declared", fmt::format("SELECT {}() AS x", slow_plan)},
    };
    const fs::path file = t.dir / "slow.csv";
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(events_mutex);
            events.clear();
        }
        const std::string error = cancelled(c.sql, "csv", file, std::chrono::milliseconds(50));
        EXPECT_EQ(error.rfind("export fetch failed: ERROR: canceling statement due to user request", 0), 0u) << error;
        EXPECT_EQ(events.back()["status"], "error");
        EXPECT_EQ(events.back()["rows"], 0);
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(ok("SELECT 1 AS a", "jsonl", file)["rows_written"], 1);
        fs::remove(file);
    }
    multi(fmt::format("DROP FUNCTION {}()", slow_plan));
}

TEST_F(PgExport, TheStatementTheSplitterYieldsIsExported) {
    expect_one_row(t.dir / "one.jsonl",
                   {"SELECT 1 AS a;", "SELECT 1 AS a -- note", "SELECT 1 AS a; -- note", "-- note\nSELECT 1 AS a ;\n"},
                   "{\"a\":\"1\"}\n");
}

TEST_F(PgExport, WritingStatementsBehindCommentsAreRefused) {
    multi(
        "DROP TABLE IF EXISTS export_kept; CREATE TABLE export_kept (a int); INSERT INTO export_kept VALUES (1), (2)");
    auto statements = test::writes_behind_comments("export_kept");
    statements.push_back("/* a */ -- b\n  truncate export_kept");
    expect_refused(t.dir / "kept.csv", statements);
    Json r = multi("SELECT count(*)::int4 FROM export_kept WHERE a > 0");
    EXPECT_EQ(r["result_sets"][0]["rows"][0][0], 2);
}

TEST_F(PgExport, ByteaIsHexWhateverTheSessionSays) {
    multi("SET bytea_output = 'escape'");
    const fs::path file = t.dir / "bytes.csv";
    EXPECT_EQ(ok("SELECT '\\x00ff41'::bytea AS b", "csv", file)["rows_written"], 1);
    EXPECT_EQ(read_file(file), "\xEF\xBB\xBF"
                               "b\n\\x00ff41\n");
    // The session keeps its own setting.
    Json r = multi("SHOW bytea_output");
    EXPECT_EQ(r["result_sets"][0]["rows"][0][0], "escape");
    multi("RESET bytea_output");
}

TEST_F(PgExport, FailureTextsAreSanitised) {
    const fs::path file = t.dir / "secret.csv";
    struct Case {
        const char *sql;
        const char *prefix;
    };
    const Case kCases[] = {
        {"SELECT 'postgres://alice:hunter2@db.example/prod'::int", "export declare failed: "},
        {"SELECT (CASE WHEN x = 1500 THEN 'password=hunter2' ELSE x::text END)::int FROM generate_series(1, 3000) AS x",
         "export fetch failed: "},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.sql);
        const std::string got = err(c.sql, "csv", file);
        EXPECT_EQ(got.rfind(c.prefix, 0), 0u) << got;
        EXPECT_EQ(got.find("hunter2"), std::string::npos) << got;
        EXPECT_TRUE(got.find("[redacted") != std::string::npos) << got;
        EXPECT_EQ(events.back()["error"], got);
    }
}

TEST_F(PgExport, ACancelBetweenBatchesStopsTheExportAndKeepsTheOldFile) {
    const fs::path file = t.dir / "big.csv";
    test::write_file(file, "precious");
    // A cancel that arrives while rows are written reaches no statement: the server ignores it.
    test::CancelAtFirstProgress run;
    test::cancel_at_first_progress(t, id, run);
    const std::string got = err("SELECT x FROM generate_series(1, 2000000) AS x", "csv", file);
    ASSERT_TRUE(run.cancelled);
    EXPECT_EQ(got, "export fetch failed: ERROR: canceling statement due to user request");
    EXPECT_EQ(run.events.back()["status"], "error");
    // Within one batch: no "running" event after the cancel reports more rows.
    for (const auto &e : run.events)
        if (e["status"] == "running") {
            EXPECT_LE(e["rows"].get<std::uint64_t>(), run.rows_at_cancel);
        }
    EXPECT_EQ(read_file(file), "precious");
    std::vector<std::string> left;
    for (const auto &e : fs::directory_iterator(t.dir.path()))
        if (e.path().extension() == ".part") left.push_back(e.path().string());
    EXPECT_TRUE(left.empty());
    EXPECT_EQ(ok("SELECT 1 AS a", "jsonl", file)["rows_written"], 1);
}

} // namespace
