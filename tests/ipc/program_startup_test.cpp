// The start-up step as the real program runs it: what a broken data folder does to the process.
#include "support/temp_dir.hpp"
#include "util/process.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include "drivers/sqlite/sqlite.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

using namespace korvanta;

namespace {

// Runs the built program as a child process on a throwaway home folder and checks its exit status,
// its output and the files it leaves. The options point both HOME and XDG_DATA_HOME into that
// folder, so data_dir can tell beforehand where the store will be, and a test can put an obstacle
// there before the spawn. Port 0 lets the system choose a free port. A start that should fail goes
// through run_process, which waits for the end; one that should succeed goes through
// serve_until_ready, which kills the program once its first output line is in.
SpawnOptions serve_options(const test::TempDir &home) {
    SpawnOptions o;
    o.argv = {KORVANTA_BIN_PATH, "--serve", "--port", "0"};
    o.env = {{"HOME", home.path().string()}, {"XDG_DATA_HOME", (home / "data").string()}};
    return o;
}

struct Served {
    bool serving = false; // the program printed its address
    std::string out, err;
};

// Runs the program until it says it is serving (then stops it) or until it ends by itself.
Served serve_until_ready(const test::TempDir &home) {
    auto p = Process::spawn(serve_options(home));
    auto out = p.take_stdout();
    Served s;
    char buf[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Each poll waits at most 200 ms, so the deadline is looked at again even when the program
    // prints nothing.
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd pfd{out.get(), POLLIN, 0};
        if (poll(&pfd, 1, 200) <= 0) continue;
        ssize_t n = read(out.get(), buf, sizeof buf);
        // A read of 0 means the program closed its output, normally by ending; serving then stays
        // false.
        if (n <= 0) break;
        s.out.append(buf, static_cast<std::size_t>(n));
        // The address may arrive split over several reads, so the text is gathered until a newline
        // is there. The first newline settles the answer, whatever the line says.
        if (s.out.find('\n') != std::string::npos) {
            s.serving = s.out.find("Korvanta is serving at http://127.0.0.1:") != std::string::npos;
            break;
        }
    }
    p.kill();
    // A serving program does not end by itself, so its error text is collected only after the
    // kill.
    s.err = p.collect().err;
    return s;
}

std::filesystem::path data_dir(const test::TempDir &home) {
    return home / "data" / "com.osterhavelin.korvanta";
}

} // namespace

TEST(ProgramStartup, AStoreThatCannotBeOpenedEndsTheProcess) {
    test::TempDir home;
    // A directory in the place of the store file cannot be opened as a database, whatever rights
    // the test runs with.
    std::filesystem::create_directories(data_dir(home) / "korvanta.db");
    auto r = run_process(serve_options(home), CollectLimits{std::chrono::seconds(60), 1 << 20, 1 << 20});
    ASSERT_TRUE(r.started) << r.error.value_or("");
    // A program that went on serving would only be stopped by the time limit and would show up
    // here.
    EXPECT_FALSE(r.timed_out);
    EXPECT_FALSE(r.status.success());
    EXPECT_NE(r.err.find("failed to open db"), std::string::npos) << r.err;
    // No command was ever served.
    EXPECT_EQ(r.out.find("serving at"), std::string::npos) << r.out;
}

TEST(ProgramStartup, ABrokenDemoDatabaseIsReportedAndTheProgramRuns) {
    test::TempDir home;
    // The child entry makes demo.db a directory that is not empty, so a plain remove cannot clear
    // it away either.
    std::filesystem::create_directories(data_dir(home) / "demo.db" / "occupied");
    auto r = serve_until_ready(home);
    EXPECT_TRUE(r.serving) << r.out << r.err;
    EXPECT_NE(r.err.find("Failed to set up demo DB: "), std::string::npos) << r.err;
}

TEST(ProgramStartup, AFreshDataFolderGetsAStoreAtTheCurrentVersion) {
    test::TempDir home;
    auto r = serve_until_ready(home);
    ASSERT_TRUE(r.serving) << r.out << r.err;
    auto db_path = data_dir(home) / "korvanta.db";
    ASSERT_TRUE(std::filesystem::exists(db_path));
    // Read-only, so the test can neither create the store nor change it: what it finds is the
    // program's work.
    auto db = sqlite::Db::open(db_path.string(), sqlite::OpenMode::ReadOnly);
    auto st = db.prepare("SELECT MAX(version) FROM schema_version");
    ASSERT_TRUE(st.step());
    // The version is written out here, so a store that gains a further version needs this number
    // raised too.
    EXPECT_EQ(st.get_int(0), 8);
    EXPECT_TRUE(std::filesystem::exists(data_dir(home) / "demo.db"));
}

TEST(ProgramStartup, TheStoreAndItsFolderAreForTheUserAlone) {
    namespace fs = std::filesystem;
    // The mask keeps the setuid, setgid and sticky bits as well, so an exact match with 0700 or
    // 0600 rules those out too.
    const auto mode = [](const fs::path &p) { return fs::status(p).permissions() & fs::perms::all; };
    {
        test::TempDir home;
        auto r = serve_until_ready(home);
        ASSERT_TRUE(r.serving) << r.out << r.err;
        EXPECT_EQ(mode(data_dir(home)), fs::perms::owner_all);
        EXPECT_EQ(mode(data_dir(home) / "korvanta.db"), fs::perms::owner_read | fs::perms::owner_write);
        // The folders above are left as they were made.
        EXPECT_NE(mode(home / "data") & fs::perms::others_exec, fs::perms::none);
    }
    // A folder and store file made open by an earlier version are closed at the next start.
    test::TempDir home;
    fs::create_directories(data_dir(home));
    // Modes are set outright because those given at creation pass through the umask: 0755 for the
    // folder here, 0644 for the file below.
    fs::permissions(data_dir(home), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    { std::ofstream(data_dir(home) / "korvanta.db"); }
    fs::permissions(data_dir(home) / "korvanta.db",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    auto r = serve_until_ready(home);
    ASSERT_TRUE(r.serving) << r.out << r.err;
    EXPECT_EQ(mode(data_dir(home)), fs::perms::owner_all);
    EXPECT_EQ(mode(data_dir(home) / "korvanta.db"), fs::perms::owner_read | fs::perms::owner_write);
}
