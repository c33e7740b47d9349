// export_query_to_file on a real SQLite file: the three formats, events, failures and what is
// left on disk after each, through the real command table.
#include "support/export_fixture.hpp"
#include "support/sqlite_fixtures.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace korvanta;
namespace fs = std::filesystem;

namespace {

using test::read_file;
using test::write_file;

// Files in the folder besides the database itself (no temporary file may be left behind).
std::vector<std::string> listing(const fs::path &dir) {
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    // A directory iterator gives names in no fixed order, so they are sorted to be comparable with
    // a literal list. Folders are listed as well, but not what is in them.
    std::sort(out.begin(), out.end());
    return out;
}

struct SqliteExport : test::ExportTest {
    fs::path out_dir;

    void SetUp() override {
        // The database lies beside `out_dir` and not in it, so the listings of that folder hold
        // only what the tests and the exports put there. The id kept here is the connection the
        // tests go on to use.
        id = test::save_and_connect_sqlite(t, "file", (t.dir / "user.db").string());
        out_dir = t.dir / "out";
        fs::create_directories(out_dir);
        record_events();
    }
};

// A table of awkward values: quotes, separators, line breaks, NULL, unicode, blobs, numbers.
const char *kValues = R"(
CREATE TABLE v (id INTEGER, label TEXT, amount REAL, data BLOB);
INSERT INTO v VALUES (1, 'plain', 1.5, NULL);
INSERT INTO v VALUES (2, 'comma, and "quote"', -2.25, x'00ff10');
INSERT INTO v VALUES (3, 'two
lines', NULL, NULL);
INSERT INTO v VALUES (4, NULL, 0, zeroblob(16));
INSERT INTO v VALUES (5, 'zürich 東京 🚀', 1e300, NULL);
INSERT INTO v VALUES (-6, '=1+1', 3, NULL);
INSERT INTO v VALUES (9007199254740993, '@me', NULL, NULL);
)";

TEST_F(SqliteExport, FormatsByteByByte) {
    multi(kValues);
    // `id` is a plain INTEGER column and not the primary key, so rowid is separate from it and
    // gives the order of insertion; the row with id -6 stays sixth.
    const std::string sql = "SELECT id, label, amount, data FROM v ORDER BY rowid";
    struct Case {
        const char *format;
        std::string file;
    };
    // CSV starts with a byte order mark, leaves NULL empty and doubles quotes inside a quoted
    // field. Text beginning with = or @ gets a leading apostrophe, while the numbers -6 and -2.25
    // do not. In the JSON formats the keys are sorted, and 9007199254740993, which is 2^53 + 1 and
    // does not fit a double exactly, is written as a string.
    const Case kCases[] = {
        {"csv", "\xEF\xBB\xBF"
                "id,label,amount,data\n"
                "1,plain,1.5,\n"
                "2,\"comma, and \"\"quote\"\"\",-2.25,\\x00ff10\n"
                "3,\"two\nlines\",,\n"
                "4,,0.0,\\x00000000000000000000000000000000\n"
                "5,zürich 東京 🚀,1e+300,\n"
                "-6,'=1+1,3.0,\n"
                "9007199254740993,'@me,,\n"},
        {"jsonl", "{\"amount\":1.5,\"data\":null,\"id\":1,\"label\":\"plain\"}\n"
                  "{\"amount\":-2.25,\"data\":\"\\\\x00ff10\",\"id\":2,\"label\":\"comma, and \\\"quote\\\"\"}\n"
                  "{\"amount\":null,\"data\":null,\"id\":3,\"label\":\"two\\nlines\"}\n"
                  "{\"amount\":0.0,\"data\":\"\\\\x00000000000000000000000000000000\",\"id\":4,\"label\":null}\n"
                  "{\"amount\":1e+300,\"data\":null,\"id\":5,\"label\":\"zürich 東京 🚀\"}\n"
                  "{\"amount\":3.0,\"data\":null,\"id\":-6,\"label\":\"=1+1\"}\n"
                  "{\"amount\":null,\"data\":null,\"id\":\"9007199254740993\",\"label\":\"@me\"}\n"},
        {"json", "[{\"amount\":1.5,\"data\":null,\"id\":1,\"label\":\"plain\"},\n"
                 "{\"amount\":-2.25,\"data\":\"\\\\x00ff10\",\"id\":2,\"label\":\"comma, and \\\"quote\\\"\"},\n"
                 "{\"amount\":null,\"data\":null,\"id\":3,\"label\":\"two\\nlines\"},\n"
                 "{\"amount\":0.0,\"data\":\"\\\\x00000000000000000000000000000000\",\"id\":4,\"label\":null},\n"
                 "{\"amount\":1e+300,\"data\":null,\"id\":5,\"label\":\"zürich 東京 🚀\"},\n"
                 "{\"amount\":3.0,\"data\":null,\"id\":-6,\"label\":\"=1+1\"},\n"
                 "{\"amount\":null,\"data\":null,\"id\":\"9007199254740993\",\"label\":\"@me\"}]\n"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.format);
        const fs::path file = out_dir / (std::string("values.") + c.format);
        Json answer = ok(sql, c.format, file.string());
        // The answer names the file's size too, for the user's confirmation.
        EXPECT_EQ(answer, Json::parse(fmt::format(R"({{"rows_written":7,"path":{},"bytes_written":{}}})",
                                                  Json(file.string()).dump(), fs::file_size(file))));
        EXPECT_EQ(read_file(file), c.file);
    }
    // Every line of the JSON Lines file is a JSON document a reader takes back.
    std::istringstream lines(read_file(out_dir / "values.jsonl"));
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(Json::accept(line)) << line;
        ++n;
    }
    EXPECT_EQ(n, 7);
}

TEST_F(SqliteExport, EmptyResults) {
    multi("CREATE TABLE e (a INTEGER, b TEXT)");
    // With no rows the formats differ: CSV still has its mark and header, JSON Lines is an empty
    // file, and JSON is an empty array that a parser accepts.
    expect_files(out_dir, "empty", "SELECT a, b FROM e", 0,
                 {{"csv", "\xEF\xBB\xBF"
                          "a,b\n"},
                  {"jsonl", ""},
                  {"json", "[]\n"}});
}

TEST_F(SqliteExport, EventsOfOneExport) {
    const fs::path file = out_dir / "series.csv";
    // The recursive query counts from 1 to 12000 without needing a table.
    const std::string sql =
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 12000) SELECT x FROM c";
    EXPECT_EQ(ok(sql, "csv", file.string())["rows_written"], 12000);
    ASSERT_FALSE(events.empty());
    const Json last = events.back();
    EXPECT_EQ(last["status"], "done");
    EXPECT_EQ(last["rows"], 12000);
    EXPECT_TRUE(last["error"].is_null());
    const std::string job = last["job_id"].get<std::string>();
    // A UUID in text form is 8-4-4-4-12 digits with four hyphens, 36 characters. The version digit
    // opens the third group, at index 8 + 1 + 4 + 1 = 14.
    EXPECT_EQ(job.size(), 36u);
    EXPECT_EQ(job[14], '4'); // a version-4 UUID
    // Everything but the last event, which was checked above.
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        SCOPED_TRACE(dump_json(events[i]));
        EXPECT_EQ(events[i]["job_id"], job);
        EXPECT_EQ(events[i]["status"], "running");
        const auto rows = events[i]["rows"].get<std::uint64_t>();
        // Progress comes in steps of 5000 rows, with the total allowed as well. The test does not
        // ask for each step to appear, only that no other count does.
        EXPECT_TRUE(rows == 5000 || rows == 10000 || rows == 12000);
    }
    // The header line and one line per row.
    const std::string text = read_file(file);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 12001);
    // Three bytes of byte order mark, the column name x, a newline and the first digit make the
    // six bytes.
    EXPECT_EQ(text.substr(0, 6), "\xEF\xBB\xBFx\n1");
}

TEST_F(SqliteExport, FailuresBeforeTheBranchSendNoEvent) {
    const fs::path file = out_dir / "x.csv";
    // Format names are matched by exact case, so "CSV" is not "csv".
    EXPECT_EQ(err("SELECT 1", "CSV", file.string()), "unsupported export format: CSV (csv | jsonl | json)");
    EXPECT_EQ(
        t.err("export_query_to_file",
              dump_json(Json{{"connectionId", "nope"}, {"sql", "SELECT 1"}, {"format", "csv"}, {"path", "rel.csv"}})),
        "Connection not found");
    // The second call also had a relative path, but the unknown connection was reported first.
    // Both failures come before the export has begun, so a listener hears nothing of them.
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(SqliteExport, FailuresAfterTheLookupSendOneErrorEventAndKeepTheOldFile) {
    // Fills 300000 rows, enough for the step error below to strike late in a long export.
    multi("CREATE TABLE big (x INTEGER); "
          "INSERT INTO big WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 300000) "
          "SELECT x FROM c");
    struct Case {
        const char *name;
        std::string sql;
        std::string path; // relative to out_dir unless absolute-looking
        std::string error;
        bool prefix = false; // error is a prefix of the text
    };
    // In the step error case abs() gets the smallest 64-bit integer, which has no positive
    // counterpart, so SQLite raises an overflow at x = 299999. Each row before it is about 49
    // bytes: six digits, forty x's, two commas and a newline. That makes roughly 14 MB written by
    // then.
    const Case kCases[] = {
        {"relative path", "SELECT 1", "rel.csv", "Export path must be absolute"},
        {"writing keyword", " insert into big values (1)", "/old.csv", test::kExportReadOnly},
        {"two statements", "SELECT 1; SELECT 2", "/old.csv", "Export accepts a single query"},
        {"empty text", "  ", "/old.csv", "Export accepts a single query"},
        {"prepare error", "SELECT * FROM missing_table", "/old.csv", "no such table: missing_table", true},
        {"placeholder", "SELECT ?", "/old.csv", "Wrong number of parameters passed to query. Got 0, needed 1"},
        // A step that fails after more than 8 MiB went to the temporary file.
        {"step error after many rows",
         "SELECT x, printf('%.40c', 'x'), CASE WHEN x = 299999 THEN abs(-9223372036854775807 - 1) END FROM big",
         "/old.csv", "integer overflow", true},
        {"missing folder", "SELECT 1", "/no/such/dir/x.csv", "cannot create file: No such file or directory"},
        {"folder at the path", "SELECT 1", "/sub", "cannot create file: Is a directory"},
    };
    fs::create_directories(out_dir / "sub");
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        events.clear();
        // Written anew for each case, so that one case cannot pass or fail on what an earlier one
        // left behind.
        write_file(out_dir / "old.csv", "precious");
        // A leading slash here means "inside out_dir": "/old.csv" becomes out_dir/old.csv.
        // "rel.csv" goes through as it is, because being relative is the point of that case.
        const std::string path = c.path.front() == '/' ? (out_dir.string() + c.path) : c.path;
        const std::string got = err(c.sql, "csv", path);
        if (c.prefix)
            EXPECT_EQ(got.substr(0, c.error.size()), c.error) << got;
        else
            EXPECT_EQ(got, c.error);
        // "running" events may come first (a long export); exactly one "error" event ends it.
        ASSERT_FALSE(events.empty());
        for (std::size_t i = 0; i + 1 < events.size(); ++i)
            EXPECT_EQ(events[i]["status"], "running");
        EXPECT_EQ(events.back()["status"], "error");
        // The error event reports 0 rows even when many were read before the failure, since none
        // of them reached the target file.
        EXPECT_EQ(events.back()["rows"], 0);
        EXPECT_EQ(events.back()["error"], got);
        EXPECT_EQ(read_file(out_dir / "old.csv"), "precious");
        // The exact listing shows both that no temporary file is left and that no failed case
        // created a target.
        EXPECT_EQ(listing(out_dir), (std::vector<std::string>{"old.csv", "sub"}));
    }
    // A relative path would have landed in the working directory, outside the listing above.
    EXPECT_FALSE(fs::exists("rel.csv"));
}

// A write the file system refuses fails the export, whichever buffer it was writing; no temporary
// file is left and the file at the path stays.
TEST_F(SqliteExport, AFailedWriteFailsTheExportAndKeepsTheOldFile) {
    const fs::path file = out_dir / "big.csv";
    write_file(file, "precious");
    // Lowers the largest file size this process may write for as long as the object lives. The
    // limit and the signal setting belong to the whole process, so both are put back by the
    // destructor.
    struct FileSizeLimit {
        rlimit old{};
        void (*old_handler)(int) = SIG_DFL;
        explicit FileSizeLimit(rlim_t bytes) {
            ::getrlimit(RLIMIT_FSIZE, &old);
            // Going past the limit raises SIGXFSZ, which ends the process by default. With the
            // signal ignored the write fails with an error code instead, so this has to be set
            // before the limit is lowered.
            old_handler = ::signal(SIGXFSZ, SIG_IGN);
            // Only the soft limit changes. The hard limit is kept because an ordinary process
            // could not raise it again afterwards.
            rlimit lower{bytes, old.rlim_max};
            ::setrlimit(RLIMIT_FSIZE, &lower);
        }
        // Undone in reverse order: the limit is lifted before the signal gets its old handling
        // back, so no write can meet the low limit with the default action in force.
        ~FileSizeLimit() {
            ::setrlimit(RLIMIT_FSIZE, &old);
            ::signal(SIGXFSZ, old_handler);
        }
    };
    // About 30 MiB of rows against a limit past the first buffer.
    const std::string sql = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 600000) "
                            "SELECT x, printf('%.40c', 'x') FROM c";
    // 1 MiB and 12 MiB, so the refusal comes early in the output once and well into it the other
    // time.
    for (rlim_t limit : {rlim_t{1} << 20, rlim_t{12} << 20}) {
        SCOPED_TRACE(limit);
        events.clear();
        std::string got;
        {
            // The limit covers only the export. It ends with this block, before the checks read
            // files and report results.
            FileSizeLimit lower(limit);
            got = err(sql, "csv", file);
        }
        EXPECT_EQ(got, "File too large");
        EXPECT_EQ(events.back()["status"], "error");
        EXPECT_EQ(read_file(file), "precious");
        EXPECT_EQ(listing(out_dir), (std::vector<std::string>{"big.csv"}));
    }
}

TEST_F(SqliteExport, ReplacesAnExistingFileKeepingItsModeAndLinks) {
    multi("CREATE TABLE one (a TEXT); INSERT INTO one VALUES ('new')");
    const fs::path file = out_dir / "existing.jsonl";
    // Longer than the new contents, so that overwriting without truncating would leave a visible
    // tail.
    write_file(file, "old contents that are longer than the new ones\n");
    ::chmod(file.c_str(), 0640);
    const fs::path link = out_dir / "link.jsonl";
    fs::create_symlink(file, link);

    // The export is given the link and not the file. Renaming a new file onto the link's own path
    // would turn the link into a regular file and leave the target with its old text; the next two
    // checks rule out both.
    ok("SELECT a FROM one", "jsonl", link.string());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(file), "{\"a\":\"new\"}\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions, which must be those set before
    // the export and not the defaults of a newly created file.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(listing(out_dir), (std::vector<std::string>{"existing.jsonl", "link.jsonl"}));
}

// A large file is let go after the rename rather than inside it: the path still gets the new file,
// and a hard link to the old one still reads the old bytes.
TEST_F(SqliteExport, ReplacesALargeFileLeavingItsOtherLinksAlone) {
    multi("CREATE TABLE one (a TEXT); INSERT INTO one VALUES ('new')");
    const fs::path file = out_dir / "large.csv";
    // Nine MiB of a single letter, so that any change to the old bytes shows up in the comparison
    // at the end.
    const std::string old_bytes(9 * 1024 * 1024, 'o');
    write_file(file, old_bytes);
    const fs::path other = out_dir / "other-link.csv";
    // A second name for the same file data. Writing into the old file in place would change what
    // this name reads, while a rename moves only the first name to the new data.
    fs::create_hard_link(file, other);

    ok("SELECT a FROM one", "csv", file.string());
    EXPECT_EQ(read_file(file), "\xEF\xBB\xBF"
                               "a\nnew\n");
    EXPECT_EQ(read_file(other), old_bytes);
    EXPECT_EQ(listing(out_dir), (std::vector<std::string>{"large.csv", "other-link.csv"}));
}

TEST_F(SqliteExport, DuplicateAndUnnamedColumns) {
    const fs::path file = out_dir / "dup.json";
    // A JSON object holds a key once, so of the two columns named b the later one wins: the value
    // is 3 and not 1.
    ok("SELECT 1 AS b, 2 AS a, 3 AS b", "json", file.string());
    EXPECT_EQ(read_file(file), "[{\"a\":2,\"b\":3}]\n");
    const fs::path csv = out_dir / "dup.csv";
    // CSV goes by position, so both b columns are kept, in the order of the query.
    ok("SELECT 1 AS b, 2 AS a, 3 AS b", "csv", csv.string());
    EXPECT_EQ(read_file(csv), "\xEF\xBB\xBF"
                              "b,a,b\n1,2,3\n");
}

TEST_F(SqliteExport, NameAtTheFileSystemLimit) {
    // 250 letters and ".csv" make 254 bytes, one below the usual limit of 255 for a file name. A
    // temporary file named by adding two or more characters to this name could not be created.
    const fs::path file = out_dir / (std::string(250, 'n') + ".csv");
    EXPECT_EQ(ok("SELECT 1 AS a", "csv", file.string())["rows_written"], 1);
    EXPECT_EQ(read_file(file), "\xEF\xBB\xBF"
                               "a\n1\n");
}

TEST_F(SqliteExport, CancelStopsTheExportAndRemovesItsFile) {
    const fs::path file = out_dir / "endless.csv";
    write_file(file, "precious");
    // The recursion has no end condition, so only the cancel, set for 20 milliseconds, can finish
    // this export.
    const std::string error =
        cancelled("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c", "csv", file,
                  std::chrono::milliseconds(20));
    // This is SQLite's own text for an interrupted statement; the event below carries the same
    // words.
    EXPECT_EQ(error, "interrupted");
    EXPECT_EQ(events.back()["status"], "error");
    EXPECT_EQ(events.back()["error"], error);
    EXPECT_EQ(read_file(file), "precious");
    EXPECT_EQ(listing(out_dir), (std::vector<std::string>{"endless.csv"}));
}

TEST_F(SqliteExport, WritingStatementsAreRefusedAndChangeNothing) {
    multi("CREATE TABLE kept (a INTEGER); INSERT INTO kept VALUES (1), (2)");
    // The shared list hides writing keywords behind comments. The two added here are a mixed run
    // of both comment styles and a DELETE that opens with a harmless word.
    auto statements = test::writes_behind_comments("kept");
    statements.insert(statements.end(), {
                                            "/* a */ -- b\n  drop table kept",
                                            // The first word is WITH; SQLite itself knows the statement writes.
                                            "WITH c AS (SELECT 1) DELETE FROM kept",
                                        });
    // The callback checks the folder: kept.csv is the only file in it, so a refused statement
    // leaves nothing else on disk.
    expect_refused(out_dir / "kept.csv", statements,
                   [&] { EXPECT_EQ(listing(out_dir), (std::vector<std::string>{"kept.csv"})); });
    const fs::path count = out_dir / "count.csv";
    // The rows 1 and 2 both match, so the count is 2 only if they are still there. After a DELETE
    // it would be 0, and after a DROP the query would fail.
    ok("SELECT count(*) AS n FROM kept WHERE a > 0", "csv", count.string());
    EXPECT_EQ(read_file(count), "\xEF\xBB\xBF"
                                "n\n2\n");
}

TEST_F(SqliteExport, TheStatementTheSplitterYieldsIsExported) {
    // A closing semicolon, a trailing comment or an empty statement in front does not make a
    // second query. "SELECT 1; SELECT 2" does, and is refused in the failure test above.
    expect_one_row(out_dir / "one.jsonl", {"SELECT 1 AS a;", "SELECT 1 AS a -- note", "; SELECT 1 AS a; -- note"},
                   "{\"a\":1}\n");
}

TEST_F(SqliteExport, EventsCarryTheCallersJobId) {
    const fs::path file = out_dir / "series.csv";
    const std::string sql =
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 200000) SELECT x FROM c";
    // The payload is built by hand because the id has to be added to it. The caller sends it as
    // `jobId`, and the events carry it as `job_id`.
    Json p = payload(sql, "csv", file.string());
    p["jobId"] = "export-1734600000000";
    EXPECT_EQ(t.ok("export_query_to_file", dump_json(p))["rows_written"], 200000);
    ASSERT_FALSE(events.empty());
    for (const auto &e : events)
        EXPECT_EQ(e["job_id"], "export-1734600000000");
    EXPECT_EQ(events.back()["status"], "done");
    // A failure carries it too; without one the export makes its own.
    p["sql"] = "SELECT * FROM missing_table";
    // Cleared so that the last event can only belong to the failing call.
    events.clear();
    (void)t.err("export_query_to_file", dump_json(p));
    EXPECT_EQ(events.back()["job_id"], "export-1734600000000");
    // The same failure without an id: the 36 characters expected below are the length of a UUID in
    // text form.
    p.erase("jobId");
    events.clear();
    (void)t.err("export_query_to_file", dump_json(p));
    EXPECT_EQ(events.back()["job_id"].get<std::string>().size(), 36u);
}

TEST_F(SqliteExport, ACancelDuringTheExportKeepsTheOldFile) {
    const fs::path file = out_dir / "big.csv";
    write_file(file, "precious");
    test::CancelAtFirstProgress run;
    // Set up before the export starts, because the cancel is tied to its first progress event.
    // Unlike a timed cancel, it therefore lands when rows are known to have been read.
    test::cancel_at_first_progress(t, id, run);
    const std::string got =
        err("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000000) SELECT x FROM c", "csv",
            file.string());
    // Shows that the cancel really happened. The query ends by itself after 2000000 rows, so
    // without this check a cancel that was never sent would look like one that was ignored.
    ASSERT_TRUE(run.cancelled);
    EXPECT_EQ(got, "interrupted");
    EXPECT_EQ(read_file(file), "precious");
    EXPECT_EQ(listing(out_dir), (std::vector<std::string>{"big.csv"}));
}

} // namespace
