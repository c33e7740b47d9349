// An export's hidden temporary file when the program ends in the middle of the export.
#include "support/serve_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <thread>

using namespace korvanta;
namespace fs = std::filesystem;

namespace {

// A single row after a long computation: the file exists for as long as it runs.
constexpr const char *kSlowQuery =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000000000) SELECT max(x) FROM c";

// Sorted because directory_iterator gives no fixed order and the tests compare whole lists.
std::vector<std::string> names_in(const fs::path &dir) {
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Opens the demo database and starts exporting the slow query to `target`; answers once the
// temporary file is there.
void start_export(test::ServedProgram &p, const fs::path &target, const char *sql = kSlowQuery) {
    Json list = p.call("get_connections");
    ASSERT_TRUE(list.contains("ok")) << list.dump();
    std::string id, path;
    for (const auto &c : list["ok"])
        if (c["db_type"] == "sqlite") {
            id = c["id"];
            path = c["host"];
        }
    ASSERT_FALSE(id.empty());
    Json opened = p.call("db_connect", {{"connectionId", id}, {"config", {{"db_type", "sqlite"}, {"host", path}}}});
    ASSERT_TRUE(opened.contains("ok")) << opened.dump();
    // Taken before the export is sent, so that a file already there is not mistaken for the new
    // one: ".rows.csv.0000000g.part" also begins with ".rows.csv.", the prefix searched for below.
    const std::vector<std::string> before = names_in(target.parent_path());
    p.send_call("export_query_to_file",
                {{"connectionId", id}, {"sql", sql}, {"format", "csv"}, {"path", target.string()}});
    // Up to 600 looks with 50 ms pauses, about 30 seconds, before the helper fails.
    for (int i = 0; i < 600; ++i) {
        for (const auto &n : names_in(target.parent_path()))
            if (n.rfind("." + target.filename().string() + ".", 0) == 0 &&
                std::find(before.begin(), before.end(), n) == before.end())
                return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    FAIL() << "no temporary file appeared";
}

} // namespace

// The target holds older text before the export starts. Afterwards the directory must list only
// rows.csv, and its first line must still be that text, so an interrupted export neither leaves
// its hidden file nor touches the target.
TEST(ExportTempFiles, ATerminatedProgramRemovesItsExportsTemporaryFile) {
    test::TempDir home;
    const fs::path out = home / "out";
    fs::create_directories(out);
    { std::ofstream(out / "rows.csv") << "the file from before"; }
    test::ServedProgram p(KORVANTA_BIN_PATH, home.path());
    start_export(p, out / "rows.csv");
    p.end_with(SIGTERM);
    EXPECT_EQ(names_in(out), std::vector<std::string>{"rows.csv"});
    std::ifstream in(out / "rows.csv");
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "the file from before");
}

TEST(ExportTempFiles, ALargeExportKilledWhileWritingIsRemovedAtTheNextStart) {
    test::TempDir home;
    const fs::path out = home / "out";
    fs::create_directories(out);
    // Each of the 50 million rows carries a 40-digit number, at least 2 GB in all, so the export
    // is still far from its end when the 16 MiB mark below is passed.
    const char *many = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 50000000) "
                       "SELECT x, printf('%040d', x) FROM c";
    {
        test::ServedProgram p(KORVANTA_BIN_PATH, home.path());
        start_export(p, out / "rows.csv", many);
        // Killed once megabytes have been written.
        for (int i = 0; i < 600; ++i) {
            // The directory started empty, so the largest size found is that of the export's own
            // file. start_export() returns as soon as that file exists, which may be before
            // anything is in it.
            std::uintmax_t size = 0;
            for (const auto &e : fs::directory_iterator(out))
                size = std::max(size, fs::file_size(e.path()));
            if (size > 16u * 1024 * 1024) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        p.end_with(SIGKILL);
    }
    // Shows that the kill did leave a file; otherwise the empty directory expected at the end
    // would prove nothing about the next start.
    ASSERT_EQ(names_in(out).size(), 1u) << "the killed export left its file";
    // Uses the same home as the killed program, whose object is already destroyed. The listing is
    // taken right after construction, so the removal has to be done by then.
    test::ServedProgram again(KORVANTA_BIN_PATH, home.path());
    EXPECT_EQ(names_in(out), std::vector<std::string>{});
}

TEST(ExportTempFiles, WhatAKilledProgramLeftIsRemovedAtTheNextStart) {
    test::TempDir home;
    const fs::path out = home / "out";
    fs::create_directories(out);
    // Look-alikes that are not ours stay.
    const std::vector<std::string> strangers = {".rows.csv.0000000g.part", ".notes", "rows.csv.part"};
    // Written before the program starts, so start_export() finds them in its first listing and
    // waits for a fourth name.
    for (const auto &n : strangers)
        std::ofstream(out / n) << "x";
    {
        test::ServedProgram p(KORVANTA_BIN_PATH, home.path());
        start_export(p, out / "rows.csv");
        p.end_with(SIGKILL); // nothing of ours runs
    }
    std::vector<std::string> left = names_in(out);
    // Three strangers and one leftover make four; rows.csv itself does not exist, as the export
    // never finished.
    ASSERT_EQ(left.size(), strangers.size() + 1) << "the killed export left its file";
    test::ServedProgram again(KORVANTA_BIN_PATH, home.path());
    std::vector<std::string> want = strangers;
    // names_in() returns sorted names, so the expected list needs the same order: ".notes" comes
    // before ".rows.csv.0000000g.part", then "rows.csv.part".
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names_in(out), want);
}
