// export_query_to_file against the real PostgreSQL: text cells through a cursor, the three
// formats, batches, failures with their prefixes, and the user's own transaction left alone.
#include "query/export.hpp"
#include "support/servers.hpp"
#include "support/test_app.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

using namespace korvanta;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct PgExport : ::testing::Test {
    test::TestApp t;
    std::string id;
    std::mutex m;
    std::vector<Json> events;

    void SetUp() override {
        KV_REQUIRE_SERVERS();
        auto s = test::pg_server();
        id = test::save_and_connect(t, "pg", "postgresql", s.host, s.port, s.user, s.password, s.db);
        t.app->set_event_sink([this](const std::string &name, const Json &payload) {
            std::lock_guard<std::mutex> lock(m);
            if (name == "export-progress") events.push_back(payload);
        });
    }
    bool finished() {
        std::lock_guard<std::mutex> lock(m);
        return !events.empty() && events.back()["status"] != "running";
    }
    Json multi(const std::string &sql) {
        return t.ok("execute_query_multi", dump_json(Json{{"connectionId", id}, {"query", sql}}));
    }
    Json payload(const std::string &sql, const std::string &format, const fs::path &path) {
        return Json{{"connectionId", id}, {"sql", sql}, {"format", format}, {"path", path.string()}};
    }
    Json ok(const std::string &sql, const std::string &format, const fs::path &path) {
        return t.ok("export_query_to_file", dump_json(payload(sql, format, path)));
    }
    std::string err(const std::string &sql, const std::string &format, const fs::path &path) {
        return t.err("export_query_to_file", dump_json(payload(sql, format, path)));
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
    struct Case {
        const char *format;
        std::string file;
    };
    const Case kCases[] = {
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
         "{\"amount\":\"-0.5\",\"data\":\"\\\\x\",\"day\":\"1999-12-31\",\"flag\":null,\"id\":\"3\",\"label\":\"two\\"
         "nlines\"}\n"
         "{\"amount\":\"100000000000000000000\",\"data\":null,\"day\":null,\"flag\":\"t\",\"id\":\"4\",\"label\":"
         "\"zürich 東京 🚀\"}\n"
         "{\"amount\":null,\"data\":null,\"day\":null,\"flag\":null,\"id\":\"5\",\"label\":null}\n"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.format);
        const fs::path file = t.dir / (std::string("values.") + c.format);
        EXPECT_EQ(ok(kValues, c.format, file)["rows_written"], 5);
        EXPECT_EQ(slurp(file), c.file);
    }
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
    const std::string text = slurp(file);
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
        EXPECT_EQ(slurp(file), want);
        Json r = multi("SELECT count(*)::int4 FROM pg_cursors WHERE name = '_korvanta_export'");
        EXPECT_EQ(r["result_sets"][0]["rows"][0][0], 0);
    }
}

TEST_F(PgExport, EmptyResults) {
    struct Case {
        const char *format;
        std::string file;
    };
    // The CSV header comes from the cursor's columns even without a row.
    const Case kCases[] = {{"csv", "\xEF\xBB\xBF"
                                   "a,\"b,c\"\n"},
                           {"jsonl", ""},
                           {"json", "[]\n"}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.format);
        const fs::path file = t.dir / (std::string("empty.") + c.format);
        EXPECT_EQ(ok("SELECT 1 AS a, 'x' AS \"b,c\" WHERE false", c.format, file)["rows_written"], 0);
        EXPECT_EQ(slurp(file), c.file);
    }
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
        { std::ofstream(file, std::ios::binary) << "precious"; }
        const std::string got = err(c.sql, "csv", file);
        EXPECT_EQ(got.substr(0, c.prefix.size()), c.prefix) << got;
        EXPECT_EQ(events.back()["status"], "error");
        EXPECT_EQ(events.back()["error"], got);
        EXPECT_EQ(slurp(file), "precious");
    }
    // The connection is usable and outside any transaction afterwards.
    EXPECT_EQ(ok("SELECT 1 AS a", "jsonl", file)["rows_written"], 1);
    EXPECT_EQ(slurp(file), "{\"a\":\"1\"}\n");
}

TEST_F(PgExport, TheUsersOpenTransactionSurvives) {
    multi("BEGIN; CREATE TABLE export_tx_kept (a int); INSERT INTO export_tx_kept VALUES (7)");
    const fs::path file = t.dir / "tx.csv";
    EXPECT_EQ(ok("SELECT a FROM export_tx_kept", "csv", file)["rows_written"], 1);
    EXPECT_EQ(slurp(file), "\xEF\xBB\xBF"
                           "a\n7\n");
    // A failed export inside it does not end it either.
    (void)err("SELECT 1 / 0", "csv", file);
    Json r = multi("SELECT a FROM export_tx_kept");
    ASSERT_EQ(r["result_sets"].size(), 1u) << dump_json(r);
    EXPECT_EQ(r["result_sets"][0]["rows"][0][0], 7);
    multi("ROLLBACK");
}

TEST_F(PgExport, CancelEndsTheFetchAndRemovesTheFile) {
    const fs::path file = t.dir / "slow.csv";
    std::string error;
    std::thread runner(
        [&] { error = err("SELECT x, pg_sleep(0.001) FROM generate_series(1, 1000000) AS x", "csv", file); });
    // A cancel that lands while rows are written reaches no statement; keep trying.
    while (!finished()) {
        (void)t.call("cancel_query", dump_json(Json{{"connectionId", id}}));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    runner.join();
    EXPECT_EQ(error.rfind("export fetch failed: ERROR: canceling statement due to user request", 0), 0u) << error;
    EXPECT_EQ(events.back()["status"], "error");
    EXPECT_EQ(events.back()["rows"], 0);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(ok("SELECT 1 AS a", "jsonl", file)["rows_written"], 1);
}

TEST_F(PgExport, TheStatementTheSplitterYieldsIsExported) {
    const char *kCases[] = {"SELECT 1 AS a;", "SELECT 1 AS a -- note", "SELECT 1 AS a; -- note",
                            "-- note\nSELECT 1 AS a ;\n"};
    const fs::path file = t.dir / "one.jsonl";
    for (const char *sql : kCases) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(ok(sql, "jsonl", file)["rows_written"], 1);
        EXPECT_EQ(slurp(file), "{\"a\":\"1\"}\n");
    }
}

TEST_F(PgExport, WritingStatementsBehindCommentsAreRefused) {
    multi(
        "DROP TABLE IF EXISTS export_kept; CREATE TABLE export_kept (a int); INSERT INTO export_kept VALUES (1), (2)");
    const std::string kReadOnly = "Export accepts read-only queries only "
                                  "(INSERT/UPDATE/DELETE/DROP/ALTER/TRUNCATE/CREATE/REPLACE are rejected)";
    const char *kCases[] = {"-- x\nDELETE FROM export_kept", "/* */ UPDATE export_kept SET a = 0",
                            "/* a */ -- b\n  truncate export_kept"};
    const fs::path file = t.dir / "kept.csv";
    for (const char *sql : kCases) {
        SCOPED_TRACE(sql);
        { std::ofstream(file, std::ios::binary) << "precious"; }
        EXPECT_EQ(err(sql, "csv", file), kReadOnly);
        EXPECT_EQ(slurp(file), "precious");
    }
    Json r = multi("SELECT count(*)::int4 FROM export_kept WHERE a > 0");
    EXPECT_EQ(r["result_sets"][0]["rows"][0][0], 2);
}

TEST_F(PgExport, ByteaIsHexWhateverTheSessionSays) {
    multi("SET bytea_output = 'escape'");
    const fs::path file = t.dir / "bytes.csv";
    EXPECT_EQ(ok("SELECT '\\x00ff41'::bytea AS b", "csv", file)["rows_written"], 1);
    EXPECT_EQ(slurp(file), "\xEF\xBB\xBF"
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
    { std::ofstream(file, std::ios::binary) << "precious"; }
    // A cancel that arrives while rows are written reaches no statement: the server ignores it.
    test::CancelAtFirstProgress run;
    test::cancel_at_first_progress(t, id, run);
    const std::string got = err("SELECT x FROM generate_series(1, 2000000) AS x", "csv", file);
    ASSERT_TRUE(run.cancelled);
    EXPECT_EQ(got, "export fetch failed: ERROR: canceling statement due to user request");
    EXPECT_EQ(run.events.back()["status"], "error");
    // Within one batch: no "running" event after the cancel reports more rows.
    for (const auto &e : run.events)
        if (e["status"] == "running") EXPECT_LE(e["rows"].get<std::uint64_t>(), run.rows_at_cancel);
    EXPECT_EQ(slurp(file), "precious");
    std::vector<std::string> left;
    for (const auto &e : fs::directory_iterator(t.dir.path()))
        if (e.path().extension() == ".part") left.push_back(e.path().string());
    EXPECT_TRUE(left.empty());
    EXPECT_EQ(ok("SELECT 1 AS a", "jsonl", file)["rows_written"], 1);
}

} // namespace
