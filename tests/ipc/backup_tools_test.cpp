/*
 * Runs the two tool-detection commands against a machine arranged so that the answer is known
 * beforehand. The fixture hides the installed programs by pointing PATH at an empty folder and
 * writes small shell scripts where the bundled tools belong. Each command must then report one
 * program as found, with its version line and source, and the other as missing, with nulls. The
 * last test checks that both commands are synchronous and ignore their payload.
 */
#include "support/test_app.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace korvanta {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> keys(const Json &j) {
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it)
        out.push_back(it.key());
    return out;
}

// PATH points at an empty folder, and the app's resource folder holds one fake pg_dump and one
// fake mariadb, so each command sees one bundled program and one missing.
class BackupToolsCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The old value is copied into a string because setenv may invalidate the pointer that
        // getenv returned.
        if (const char *p = std::getenv("PATH")) old_path_ = p;
        fs::create_directories(t.dir / "empty-bin");
        ::setenv("PATH", (t.dir / "empty-bin").c_str(), 1);
        fake(t.app->resource_dir() / "pg_tools" / "pg_dump", "pg_dump (PostgreSQL) 15.20");
        fake(t.app->resource_dir() / "mysql_tools" / "mariadb", "mariadb from 11.0.2-MariaDB");
    }
    // PATH belongs to the whole process, so the saved value goes back for tests that run later in
    // it.
    void TearDown() override {
        if (old_path_) ::setenv("PATH", old_path_->c_str(), 1);
    }
    // The version stands inside single quotes in the script, so the parentheses in "pg_dump
    // (PostgreSQL) 15.20" are plain text to the shell; a version holding a single quote would
    // break it. The temporary stream closes at the end of its statement, before the file is made
    // executable.
    static void fake(const fs::path &file, const std::string &version) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "#!/bin/sh\nprintf '%s\\n' '" << version << "'\n";
        fs::permissions(file, fs::perms::owner_all);
    }

    test::TestApp t;
    std::optional<std::string> old_path_;
};

TEST_F(BackupToolsCommands, DetectPgToolsAnswersSnakeCaseKeys) {
    Json j = t.ok("detect_pg_tools");
    // The vectors are compared in order, so this fixes the sequence of the keys as well as their
    // spelling.
    EXPECT_EQ(keys(j), (std::vector<std::string>{"pg_dump_found", "pg_restore_found", "pg_dump_version",
                                                 "pg_restore_version", "pg_dump_source", "pg_restore_source"}));
    EXPECT_EQ(j["pg_dump_found"], true);
    EXPECT_EQ(j["pg_dump_version"], "pg_dump (PostgreSQL) 15.20");
    EXPECT_EQ(j["pg_dump_source"], "bundled");
    EXPECT_EQ(j["pg_restore_found"], false);
    EXPECT_TRUE(j["pg_restore_version"].is_null());
    EXPECT_TRUE(j["pg_restore_source"].is_null());
}

TEST_F(BackupToolsCommands, DetectMySqlToolsAnswersCamelCaseKeys) {
    Json j = t.ok("detect_mysql_tools");
    EXPECT_EQ(keys(j), (std::vector<std::string>{"mysqldumpFound", "mysqlFound", "mysqldumpVersion", "mysqlVersion",
                                                 "mysqldumpSource", "mysqlSource"}));
    EXPECT_EQ(j["mysqldumpFound"], false);
    EXPECT_TRUE(j["mysqldumpVersion"].is_null());
    EXPECT_TRUE(j["mysqldumpSource"].is_null());
    // The program found here is named mariadb, yet it is reported under the mysql keys.
    EXPECT_EQ(j["mysqlFound"], true);
    EXPECT_EQ(j["mysqlVersion"], "mariadb from 11.0.2-MariaDB");
    EXPECT_EQ(j["mysqlSource"], "bundled");
}

TEST_F(BackupToolsCommands, SynchronousAndWithoutArguments) {
    // They run inside the dispatch on the event-loop thread, which waits for the probes.
    for (const auto &c : app::make_command_table()) {
        if (c.name == "detect_pg_tools" || c.name == "detect_mysql_tools") {
            EXPECT_FALSE(c.is_async) << c.name;
        }
    }
    // They read no arguments, so keys in the payload change nothing.
    EXPECT_EQ(t.ok("detect_pg_tools", R"({"unused": 1})")["pg_dump_found"], true);
    EXPECT_EQ(t.ok("detect_mysql_tools", "{}")["mysqlFound"], true);
}

} // namespace
} // namespace korvanta
