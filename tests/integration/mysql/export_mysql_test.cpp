// export_query_to_file against the real MariaDB: streamed rows with the shared cell conversion,
// JSON columns, empty results, failures and a cancelled export.
#include "support/servers.hpp"
#include "support/test_app.hpp"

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

struct MyExport : ::testing::Test {
    test::TestApp t;
    std::string id;
    std::mutex m;
    std::vector<Json> events;

    void SetUp() override {
        KV_REQUIRE_SERVERS();
        auto s = test::maria_server();
        id = test::save_and_connect(t, "maria", "mariadb", s.host, s.port, s.user, s.password, s.db);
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

TEST_F(MyExport, CellsInEveryFormat) {
    multi("DROP TABLE IF EXISTS export_values; "
          "CREATE TABLE export_values (id INT, label VARCHAR(50), doc JSON, raw VARBINARY(8), amount DECIMAL(6,2)); "
          "INSERT INTO export_values VALUES "
          "(1, 'plain', '{\"k\": [1, \"x\"]}', 0x41FF, 1.50), "
          "(2, 'comma, \"quote\"', NULL, NULL, -2.00), "
          "(3, 'two\\nlines', '\"text\"', '', NULL), "
          "(4, 'zürich 東京 🚀', NULL, NULL, NULL), "
          "(5, NULL, NULL, NULL, NULL)");
    const std::string sql = "SELECT id, label, doc, raw, amount FROM export_values ORDER BY id";
    struct Case {
        const char *format;
        std::string file;
    };
    const Case kCases[] = {
        {"csv", "\xEF\xBB\xBF"
                "id,label,doc,raw,amount\n"
                "1,plain,\"{\"\"k\"\":[1,\"\"x\"\"]}\",\\x41ff,1.50\n"
                "2,\"comma, \"\"quote\"\"\",,,-2.00\n"
                "3,\"two\nlines\",text,\\x,\n"
                "4,zürich 東京 🚀,,,\n"
                "5,,,,\n"},
        {"jsonl",
         "{\"amount\":\"1.50\",\"doc\":{\"k\":[1,\"x\"]},\"id\":\"1\",\"label\":\"plain\",\"raw\":\"\\\\x41ff\"}\n"
         "{\"amount\":\"-2.00\",\"doc\":null,\"id\":\"2\",\"label\":\"comma, \\\"quote\\\"\",\"raw\":null}\n"
         "{\"amount\":null,\"doc\":\"text\",\"id\":\"3\",\"label\":\"two\\nlines\",\"raw\":\"\\\\x\"}\n"
         "{\"amount\":null,\"doc\":null,\"id\":\"4\",\"label\":\"zürich 東京 🚀\",\"raw\":null}\n"
         "{\"amount\":null,\"doc\":null,\"id\":\"5\",\"label\":null,\"raw\":null}\n"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.format);
        const fs::path file = t.dir / (std::string("values.") + c.format);
        EXPECT_EQ(ok(sql, c.format, file)["rows_written"], 5);
        EXPECT_EQ(slurp(file), c.file);
    }
}

TEST_F(MyExport, ManyRowsAndEmptyResults) {
    const fs::path file = t.dir / "seq.json";
    EXPECT_EQ(ok("SELECT seq FROM seq_1_to_12000", "json", file)["rows_written"], 12000);
    const std::string text = slurp(file);
    EXPECT_EQ(text.substr(0, 26), "[{\"seq\":\"1\"},\n{\"seq\":\"2\"},");
    EXPECT_EQ(text.substr(text.size() - 17), "{\"seq\":\"12000\"}]\n");
    EXPECT_EQ(events.back()["status"], "done");
    EXPECT_EQ(events.back()["rows"], 12000);

    struct Case {
        const char *format;
        std::string file;
    };
    // The CSV header comes from the statement's columns even without a row.
    const Case kCases[] = {{"csv", "\xEF\xBB\xBF"
                                   "a\n"},
                           {"jsonl", ""},
                           {"json", "[]\n"}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.format);
        const fs::path empty = t.dir / (std::string("empty.") + c.format);
        EXPECT_EQ(ok("SELECT 1 AS a FROM DUAL WHERE 1 = 0", c.format, empty)["rows_written"], 0);
        EXPECT_EQ(slurp(empty), c.file);
    }
}

TEST_F(MyExport, FailureKeepsTheOldFileAndTheConnectionWorks) {
    const fs::path file = t.dir / "old.csv";
    std::ofstream(file, std::ios::binary) << "precious";
    const std::string got = err("SELECT * FROM no_such_table", "csv", file);
    EXPECT_NE(got.find("1146"), std::string::npos) << got;
    EXPECT_EQ(events.back()["status"], "error");
    EXPECT_EQ(events.back()["error"], got);
    EXPECT_EQ(slurp(file), "precious");
    EXPECT_EQ(ok("SELECT 'x' AS a", "jsonl", file)["rows_written"], 1);
    EXPECT_EQ(slurp(file), "{\"a\":\"x\"}\n");
}

TEST_F(MyExport, CancelStopsTheStream) {
    const fs::path file = t.dir / "slow.csv";
    std::string error;
    std::thread runner([&] { error = err("SELECT seq, SLEEP(0.002) FROM seq_1_to_1000000", "csv", file); });
    while (!finished()) {
        (void)t.call("cancel_query", dump_json(Json{{"connectionId", id}}));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    runner.join();
    EXPECT_NE(error.find("interrupted"), std::string::npos) << error;
    EXPECT_EQ(events.back()["status"], "error");
    EXPECT_FALSE(fs::exists(file));
    // The next export runs on a healthy connection.
    EXPECT_EQ(ok("SELECT 1 AS a", "jsonl", file)["rows_written"], 1);
}

TEST_F(MyExport, WritingStatementsBehindCommentsAreRefused) {
    multi(
        "DROP TABLE IF EXISTS export_kept; CREATE TABLE export_kept (a INT); INSERT INTO export_kept VALUES (1), (2)");
    const std::string kReadOnly = "Export accepts read-only queries only "
                                  "(INSERT/UPDATE/DELETE/DROP/ALTER/TRUNCATE/CREATE/REPLACE are rejected)";
    const char *kCases[] = {"-- x\nDELETE FROM export_kept", "/* */ UPDATE export_kept SET a = 0",
                            "# note\nDELETE FROM export_kept", "/*!40000 DELETE FROM export_kept */"};
    const fs::path file = t.dir / "kept.csv";
    for (const char *sql : kCases) {
        SCOPED_TRACE(sql);
        { std::ofstream(file, std::ios::binary) << "precious"; }
        EXPECT_EQ(err(sql, "csv", file), kReadOnly);
        EXPECT_EQ(slurp(file), "precious");
    }
    Json r = multi("SELECT CAST(COUNT(*) AS SIGNED) FROM export_kept WHERE a > 0");
    EXPECT_EQ(r["result_sets"][0]["rows"][0][0], "2");
}

TEST_F(MyExport, TheStatementTheSplitterYieldsIsExported) {
    // MySQL's own rules: a backslash-escaped quote and a "#" comment.
    const char *kCases[] = {"SELECT 'it\\'s; ok' AS a;", "# note\nSELECT 'it\\'s; ok' AS a -- done"};
    const fs::path file = t.dir / "one.jsonl";
    for (const char *sql : kCases) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(ok(sql, "jsonl", file)["rows_written"], 1);
        EXPECT_EQ(slurp(file), "{\"a\":\"it's; ok\"}\n");
    }
}

TEST_F(MyExport, ACancelDuringTheStreamKeepsTheOldFile) {
    const fs::path file = t.dir / "big.csv";
    { std::ofstream(file, std::ios::binary) << "precious"; }
    test::CancelAtFirstProgress run;
    test::cancel_at_first_progress(t, id, run);
    const std::string got = err("SELECT seq FROM seq_1_to_2000000", "csv", file);
    ASSERT_TRUE(run.cancelled);
    EXPECT_NE(got.find("interrupted"), std::string::npos) << got;
    EXPECT_EQ(run.events.back()["status"], "error");
    EXPECT_EQ(slurp(file), "precious");
    for (const auto &e : fs::directory_iterator(t.dir.path()))
        EXPECT_NE(e.path().extension(), ".part") << e.path();
    EXPECT_EQ(ok("SELECT 1 AS a", "jsonl", file)["rows_written"], 1);
}

} // namespace
