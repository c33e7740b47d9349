// export_query_to_file against the real MariaDB: streamed rows with the shared cell conversion,
// JSON columns, empty results, failures and a cancelled export.
#include "support/export_fixture.hpp"
#include "support/maria_fixtures.hpp"
#include "support/servers.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace korvanta;
namespace fs = std::filesystem;

namespace {

using test::read_file;

// Exports query results from MariaDB to files and checks the bytes written, the returned row count
// or error, and the progress events. SetUp saves and opens a connection, keeps its id for the
// helpers, and starts recording events, which later checks read from the back. Tests prepare
// tables with multi or a separate admin connection, then run the export through ok, err or the
// expect helpers. A failed or cancelled export must leave an existing target as it was, and the
// connection must still serve the next export.
struct MyExport : test::ExportTest {
    void SetUp() override {
        KV_REQUIRE_SERVERS();
        auto s = test::maria_server();
        id = test::save_and_connect(t, "maria", "mariadb", s.host, s.port, s.user, s.password, s.db);
        record_events();
    }
};

TEST_F(MyExport, CellsInEveryFormat) {
    // The text passes two levels of escaping: C++ turns \\n into \n, and the server turns that
    // into a line break inside the label. The tables stay in the shared database between runs,
    // hence the drop first.
    multi("DROP TABLE IF EXISTS export_values; "
          "CREATE TABLE export_values (id INT, label VARCHAR(50), doc JSON, raw VARBINARY(8), amount DECIMAL(6,2)); "
          "INSERT INTO export_values VALUES "
          "(1, 'plain', '{\"k\": [1, \"x\"]}', 0x41FF, 1.50), "
          "(2, 'comma, \"quote\"', NULL, NULL, -2.00), "
          "(3, 'two\\nlines', '\"text\"', '', NULL), "
          "(4, 'zürich 東京 🚀', NULL, NULL, NULL), "
          "(5, NULL, NULL, NULL, NULL)");
    const std::string sql = "SELECT id, label, doc, raw, amount FROM export_values ORDER BY id";
    // Binary cells become \x and hex digits, so 0x41FF gives \x41ff and an empty value gives a
    // bare \x, distinct from NULL, which is an empty CSV cell or a JSON null. Numbers are exported
    // as strings, keeping 1.50 exact. In JSON lines the keys are in alphabetical order, and a JSON
    // object is embedded as an object, while a JSON string stays text with its own quotes.
    expect_files(
        t.dir.path(), "values", sql, 5,
        {
            {"csv", "\xEF\xBB\xBF"
                    "id,label,doc,raw,amount\n"
                    "1,plain,\"{\"\"k\"\":[1,\"\"x\"\"]}\",\\x41ff,1.50\n"
                    "2,\"comma, \"\"quote\"\"\",,,-2.00\n"
                    // A JSON string is shown as the server writes it, quotes included.
                    "3,\"two\nlines\",\"\"\"text\"\"\",\\x,\n"
                    "4,zürich 東京 🚀,,,\n"
                    "5,,,,\n"},
            {"jsonl",
             "{\"amount\":\"1.50\",\"doc\":{\"k\":[1,\"x\"]},\"id\":\"1\",\"label\":\"plain\",\"raw\":\"\\\\x41ff\"}\n"
             "{\"amount\":\"-2.00\",\"doc\":null,\"id\":\"2\",\"label\":\"comma, \\\"quote\\\"\",\"raw\":null}\n"
             "{\"amount\":null,\"doc\":\"\\\"text\\\"\",\"id\":\"3\",\"label\":\"two\\nlines\",\"raw\":\"\\\\x\"}\n"
             "{\"amount\":null,\"doc\":null,\"id\":\"4\",\"label\":\"zürich 東京 🚀\",\"raw\":null}\n"
             "{\"amount\":null,\"doc\":null,\"id\":\"5\",\"label\":null,\"raw\":null}\n"},
        });
}

TEST_F(MyExport, ManyRowsAndEmptyResults) {
    const fs::path file = t.dir / "seq.json";
    // seq_1_to_12000 is a virtual table of MariaDB's sequence engine, so many rows need no
    // inserts.
    EXPECT_EQ(ok("SELECT seq FROM seq_1_to_12000", "json", file)["rows_written"], 12000);
    const std::string text = read_file(file);
    // The 26 characters are the opening bracket, two objects of 11 characters, two commas and one
    // line break. The tail of 17 is an object of 15, the closing bracket and a line break.
    EXPECT_EQ(text.substr(0, 26), "[{\"seq\":\"1\"},\n{\"seq\":\"2\"},");
    EXPECT_EQ(text.substr(text.size() - 17), "{\"seq\":\"12000\"}]\n");
    EXPECT_EQ(events.back()["status"], "done");
    EXPECT_EQ(events.back()["rows"], 12000);

    // The CSV header comes from the statement's columns even without a row.
    expect_files(t.dir.path(), "empty", "SELECT 1 AS a FROM DUAL WHERE 1 = 0", 0,
                 {{"csv", "\xEF\xBB\xBF"
                          "a\n"},
                  {"jsonl", ""},
                  {"json", "[]\n"}});
}

TEST_F(MyExport, FailureKeepsTheOldFileAndTheConnectionWorks) {
    const fs::path file = t.dir / "old.csv";
    test::write_file(file, "precious");
    const std::string got = err("SELECT * FROM no_such_table", "csv", file);
    EXPECT_NE(got.find("1146"), std::string::npos) << got;
    EXPECT_EQ(events.back()["status"], "error");
    // The event must carry the same text the caller receives, not a second wording.
    EXPECT_EQ(events.back()["error"], got);
    EXPECT_EQ(read_file(file), "precious");
    // Exports to the same path again: now that the query succeeds, the old content is replaced.
    // The format argument decides the output, not the .csv ending.
    EXPECT_EQ(ok("SELECT 'x' AS a", "jsonl", file)["rows_written"], 1);
    EXPECT_EQ(read_file(file), "{\"a\":\"x\"}\n");
}

TEST_F(MyExport, CancelStopsTheStream) {
    const fs::path file = t.dir / "slow.csv";
    // At 2 ms a row the full query would need over half an hour, so a cancel after 50 ms cannot
    // come too late.
    const std::string error =
        cancelled("SELECT seq, SLEEP(0.002) FROM seq_1_to_1000000", "csv", file, std::chrono::milliseconds(50));
    EXPECT_NE(error.find("interrupted"), std::string::npos) << error;
    EXPECT_EQ(events.back()["status"], "error");
    // There was no file at this path before, so a cancelled export must not leave one behind.
    EXPECT_FALSE(fs::exists(file));
    // The next export runs on a healthy connection.
    EXPECT_EQ(ok("SELECT 1 AS a", "jsonl", file)["rows_written"], 1);
}

TEST_F(MyExport, WritingStatementsBehindCommentsAreRefused) {
    multi(
        "DROP TABLE IF EXISTS export_kept; CREATE TABLE export_kept (a INT); INSERT INTO export_kept VALUES (1), (2)");
    auto statements = test::writes_behind_comments("export_kept");
    statements.insert(statements.end(), {"# note\nDELETE FROM export_kept", "/*!40000 DELETE FROM export_kept */"});
    expect_refused(t.dir / "kept.csv", statements);
    Json r = multi("SELECT CAST(COUNT(*) AS SIGNED) FROM export_kept WHERE a > 0");
    // Both inserted rows must still be there; a single DELETE that got through would give 0.
    EXPECT_EQ(r["result_sets"][0]["rows"][0][0], "2");
}

TEST_F(MyExport, ProceduresWritingFunctionsAndSelectIntoChangeNothing) {
    auto s = test::maria_server();
    auto admin = test::maria_conn(s, s.db);
    // The procedure and the function both empty export_guarded, so its row count later shows
    // whether either took effect. Dropping them first lets the test run again on the same
    // database.
    for (const char *sql :
         {"DROP TABLE IF EXISTS export_guarded", "CREATE TABLE export_guarded (a INT)",
          "INSERT INTO export_guarded VALUES (1), (2)", "DROP PROCEDURE IF EXISTS export_purge",
          "CREATE PROCEDURE export_purge() DELETE FROM export_guarded", "DROP FUNCTION IF EXISTS export_purge_fn",
          "CREATE FUNCTION export_purge_fn() RETURNS INT MODIFIES SQL DATA "
          "BEGIN DELETE FROM export_guarded; RETURN 1; END"})
        admin->query(sql);
    const std::string outfile = (t.dir / "server-side.txt").string();
    // Refused before they run.
    expect_refused(t.dir / "guarded.csv", {"CALL export_purge()", "call export_purge", "/* x */ DO export_purge_fn()",
                                           "SET @n = export_purge_fn()", "HANDLER export_guarded OPEN",
                                           "SELECT a FROM export_guarded INTO OUTFILE '" + outfile + "'",
                                           "SELECT a INTO @kept FROM export_guarded LIMIT 1",
                                           "# note\nSELECT a FROM export_guarded INTO DUMPFILE '/tmp/x'",
                                           "SELECT a FROM export_guarded /*!50000 INTO @v */ LIMIT 1"});
    // The server itself would write this file, so its absence shows that the INTO OUTFILE
    // statement left nothing at that path.
    EXPECT_FALSE(fs::exists(outfile));
    // A function that writes is stopped by the read-only transaction, and nothing is kept.
    const fs::path file = t.dir / "fn.csv";
    // The statement is a plain SELECT with no refused word in it, so it reaches the server, and
    // the error comes from there.
    const std::string got = err("SELECT export_purge_fn() AS n", "csv", file);
    EXPECT_NE(got.find("READ ONLY"), std::string::npos) << got;
    EXPECT_FALSE(fs::exists(file));
    Json r = multi("SELECT CAST(COUNT(*) AS SIGNED) FROM export_guarded");
    EXPECT_EQ(r["result_sets"][0]["rows"][0][0], "2");
    // Names and texts that only look like the refused words still export.
    expect_one_row(t.dir / "names.jsonl",
                   {"SELECT 'into' AS `into`", "SELECT 'into' AS `into` -- INTO", "SELECT 'into' AS `into` # INTO"},
                   "{\"into\":\"into\"}\n");
}

// In 'it\'s; ok' the escaped quote does not close the literal, so the semicolon after it is data.
// A splitter without that rule would cut the statement there. The final semicolon and the comments
// before and after the statement must not count as further statements.
TEST_F(MyExport, TheStatementTheSplitterYieldsIsExported) {
    // MySQL's own rules: a backslash-escaped quote and a "#" comment.
    expect_one_row(t.dir / "one.jsonl", {"SELECT 'it\\'s; ok' AS a;", "# note\nSELECT 'it\\'s; ok' AS a -- done"},
                   "{\"a\":\"it's; ok\"}\n");
}

TEST_F(MyExport, ACancelDuringTheStreamKeepsTheOldFile) {
    const fs::path file = t.dir / "big.csv";
    test::write_file(file, "precious");
    test::CancelAtFirstProgress run;
    // Has to be set up before the export starts, because the cancel is triggered by the first
    // progress event. The events are then read from run.
    test::cancel_at_first_progress(t, id, run);
    const std::string got = err("SELECT seq FROM seq_1_to_2000000", "csv", file);
    // Confirms that the cancel really happened; otherwise the checks below would say nothing about
    // interruption.
    ASSERT_TRUE(run.cancelled);
    EXPECT_NE(got.find("interrupted"), std::string::npos) << got;
    EXPECT_EQ(run.events.back()["status"], "error");
    EXPECT_EQ(read_file(file), "precious");
    // Partial output under the .part extension must be gone too, not just kept out of the target
    // file.
    for (const auto &e : fs::directory_iterator(t.dir.path()))
        EXPECT_NE(e.path().extension(), ".part") << e.path();
    EXPECT_EQ(ok("SELECT 1 AS a", "jsonl", file)["rows_written"], 1);
}

} // namespace
