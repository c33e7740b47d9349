/*
 * Tests how database client programs are found, either on PATH or in a bundled resources folder,
 * and what is reported about them. Small shell scripts stand in for the real programs: a fixture
 * writes them into a temporary folder, and a guard object points PATH there while the lookup runs.
 * Detection starts the programs and reports found, version and source, whereas path resolution
 * returns what a caller should launch. PATH is shared by the whole process, so the guard must be
 * alive during a lookup and puts the old value back afterwards.
 */
#include "programs/tools.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace korvanta::programs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Fake client programs are shell scripts; PATH holds only their folder, so the scripts use shell
// built-ins and absolute paths.
const char *kDirectory = "<directory>";
// Both markers are given in place of a script body. This one is still written out as the text of
// the file; what matters is that the file gets no execute permission.
const char *kNotExecutable = "<not executable>";

// Creates one fake program, making its parent folders first. A body equal to the directory marker
// puts a folder where the program should be, which exists but cannot be started.
void place(const fs::path &file, const std::string &body) {
    fs::create_directories(file.parent_path());
    if (body == kDirectory) {
        fs::create_directory(file);
        return;
    }
    // The stream is a temporary, so the file is closed at the end of this statement. That has to
    // happen before the script runs, because Linux refuses to execute a file that is still open
    // for writing.
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    // A newly written file has no execute bit, so skipping this step is enough to make it unusable
    // as a program.
    if (body != kNotExecutable) fs::permissions(file, fs::perms::owner_all);
}

// Points PATH at one folder for the test's lifetime.
class ScopedPath {
public:
    explicit ScopedPath(const fs::path &dir) {
        // The old value is copied into a string at once, since the pointer from getenv may no
        // longer be good after setenv changes the variable.
        if (const char *old = std::getenv("PATH")) old_ = old;
        ::setenv("PATH", dir.c_str(), 1);
    }
    // An unset PATH is removed again and not restored as an empty one, which is why the old value
    // is optional. Guards may be nested: they are destroyed in reverse order, so each puts back
    // what it found.
    ~ScopedPath() {
        if (old_)
            ::setenv("PATH", old_->c_str(), 1);
        else
            ::unsetenv("PATH");
    }

private:
    std::optional<std::string> old_;
};

// Members are initialised in the order they are declared, and bin and resources are built from
// dir, so dir must stay first.
struct Fixture {
    test::TempDir dir;
    fs::path bin = dir / "bin";
    fs::path resources = dir / "resources";
    Fixture() {
        fs::create_directories(bin);
        fs::create_directories(resources);
    }
    void on_path(const std::string &name, const std::string &body) { place(bin / name, body); }
    void bundled(const std::string &folder, const std::string &name, const std::string &body) {
        place(resources / folder / name, body);
    }
};

struct DetectCase {
    const char *name;
    std::map<std::string, std::string> path_programs;
    std::map<std::string, std::string> bundled_programs;
    bool resource_dir_known;
    const char *expected;
};

// Found and source are separate answers. A bundled entry that cannot start gives source "bundled"
// with found false, because the entry exists, while a program on PATH has to start before "system"
// is reported. The exit code does not matter: exit 3 still counts as found. The version is trimmed
// standard output, so a program that prints nothing there gives "" and not null. The octal bytes
// \377\376 are not valid UTF-8, so that program is found but has a null version.
const DetectCase kPgCases[] = {
    {"nothing anywhere",
     {},
     {},
     true,
     R"({"pg_dump_found":false,"pg_restore_found":false,"pg_dump_version":null,"pg_restore_version":null,)"
     R"("pg_dump_source":null,"pg_restore_source":null})"},
    {"on PATH and bundled: PATH wins",
     {{"pg_dump", "printf 'pg_dump (PostgreSQL) 15.20\\n'"},
      {"pg_restore", "printf 'pg_restore (PostgreSQL) 15.20\\n'"}},
     {{"pg_dump", "printf 'bundled\\n'"}},
     true,
     R"({"pg_dump_found":true,"pg_restore_found":true,"pg_dump_version":"pg_dump (PostgreSQL) 15.20",)"
     R"("pg_restore_version":"pg_restore (PostgreSQL) 15.20","pg_dump_source":"system","pg_restore_source":"system"})"},
    {"only bundled",
     {},
     {{"pg_dump", "printf 'pg_dump (bundled) 16.1\\n'"}},
     true,
     R"({"pg_dump_found":true,"pg_restore_found":false,"pg_dump_version":"pg_dump (bundled) 16.1",)"
     R"("pg_restore_version":null,"pg_dump_source":"bundled","pg_restore_source":null})"},
    {"non-zero exit still counts, output still reported",
     {{"pg_dump", "printf 'v9\\n'; exit 3"}},
     {},
     true,
     R"({"pg_dump_found":true,"pg_restore_found":false,"pg_dump_version":"v9","pg_restore_version":null,)"
     R"("pg_dump_source":"system","pg_restore_source":null})"},
    {"bundled entry that cannot start",
     {},
     {{"pg_dump", kDirectory}},
     true,
     R"({"pg_dump_found":false,"pg_restore_found":false,"pg_dump_version":null,"pg_restore_version":null,)"
     R"("pg_dump_source":"bundled","pg_restore_source":null})"},
    {"output that is not UTF-8",
     {{"pg_restore", "printf '\\377\\376 15\\n'"}},
     {},
     true,
     R"({"pg_dump_found":false,"pg_restore_found":true,"pg_dump_version":null,"pg_restore_version":null,)"
     R"("pg_dump_source":null,"pg_restore_source":"system"})"},
    {"empty output and stderr only",
     {{"pg_dump", "exit 0"}, {"pg_restore", "printf 'on stderr\\n' >&2"}},
     {},
     true,
     R"({"pg_dump_found":true,"pg_restore_found":true,"pg_dump_version":"","pg_restore_version":"",)"
     R"("pg_dump_source":"system","pg_restore_source":"system"})"},
    {"trimmed at both ends only",
     {{"pg_dump", "printf ' \\t line one\\n  line two \\r\\n\\n'"}},
     {},
     true,
     R"({"pg_dump_found":true,"pg_restore_found":false,"pg_dump_version":"line one\n  line two",)"
     R"("pg_restore_version":null,"pg_dump_source":"system","pg_restore_source":null})"},
    {"unusable file on PATH falls back to the bundled copy",
     {{"pg_dump", kNotExecutable}},
     {{"pg_dump", "printf 'b 1\\n'"}},
     true,
     R"({"pg_dump_found":true,"pg_restore_found":false,"pg_dump_version":"b 1","pg_restore_version":null,)"
     R"("pg_dump_source":"bundled","pg_restore_source":null})"},
    {"no resource directory: no bundled candidate",
     {},
     {{"pg_dump", "printf 'b 1\\n'"}},
     false,
     R"({"pg_dump_found":false,"pg_restore_found":false,"pg_dump_version":null,"pg_restore_version":null,)"
     R"("pg_dump_source":null,"pg_restore_source":null})"},
};

TEST(ToolDiscovery, DetectPgTools) {
    for (const auto &c : kPgCases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps the scripts of one case from being found in the next.
        Fixture f;
        for (const auto &[name, body] : c.path_programs)
            f.on_path(name, body);
        for (const auto &[name, body] : c.bundled_programs)
            f.bundled(kPgToolsFolder, name, body);
        ScopedPath path(f.bin);
        // An empty path stands for an unknown resource folder. The bundled script has been written
        // even then, so the case shows that it is not looked for.
        Json j = detect_pg_tools(c.resource_dir_known ? f.resources : fs::path());
        EXPECT_EQ(dump_json(j), c.expected);
    }
}

TEST(ToolDiscovery, DetectMySqlToolsKeys) {
    Fixture f;
    f.on_path("mariadb-dump", "printf 'mariadb-dump from 11.0\\n'");
    f.bundled(kMySqlToolsFolder, "mariadb", "printf 'mariadb from 11.0\\n'");
    // A program of the same name in the other tools folder. If the lookup searched there, the
    // version below would read "wrong folder".
    f.bundled(kPgToolsFolder, "mariadb", "printf 'wrong folder\\n'");
    ScopedPath path(f.bin);
    EXPECT_EQ(dump_json(detect_mysql_tools(f.resources)),
              R"({"mysqldumpFound":true,"mysqlFound":true,"mysqldumpVersion":"mariadb-dump from 11.0",)"
              R"("mysqlVersion":"mariadb from 11.0","mysqldumpSource":"system","mysqlSource":"bundled"})");

    // A second guard replaces PATH while the first is still alive, so the check sees an empty
    // folder and reports null for versions and sources.
    Fixture empty;
    ScopedPath none(empty.bin);
    EXPECT_EQ(dump_json(detect_mysql_tools(empty.resources)),
              R"({"mysqldumpFound":false,"mysqlFound":false,"mysqldumpVersion":null,"mysqlVersion":null,)"
              R"("mysqldumpSource":null,"mysqlSource":null})");
}

TEST(ToolDiscovery, HangingProgramIsKilledAndCountsAsNotStarted) {
    Fixture f;
    // sleep is called by its absolute path because PATH holds just the script folder. The scripts
    // print something first to show that partial output is thrown away when the time limit ends
    // the program.
    f.on_path("pg_dump", "printf 'partial'; /bin/sleep 60");
    f.bundled(kPgToolsFolder, "pg_restore", "printf 'never ends'; /bin/sleep 60");
    ScopedPath path(f.bin);
    // The limit of 500 ms is far below the 60 s sleep, so the call can return in time just by
    // giving up on the programs.
    PgToolsStatus s = detect_pg_tools(f.resources, 500ms);
    EXPECT_FALSE(s.pg_dump_found);
    EXPECT_EQ(s.pg_dump_version, std::nullopt);
    EXPECT_EQ(s.pg_dump_source, std::nullopt); // the PATH copy never answered and nothing is bundled
    EXPECT_FALSE(s.pg_restore_found);
    EXPECT_EQ(s.pg_restore_version, std::nullopt);
    // The bundled file exists, so its source is still named although it did not answer in time.
    EXPECT_EQ(s.pg_restore_source, "bundled");
    EXPECT_EQ(tool_version("pg_dump", 200ms), std::nullopt);
}

TEST(ToolDiscovery, ResolvedPaths) {
    Fixture f;
    f.on_path("pg_dump", "printf 'x\\n'");
    f.bundled(kPgToolsFolder, "pg_dump", "printf 'bundled\\n'");
    f.bundled(kPgToolsFolder, "pg_restore", "printf 'bundled\\n'");
    f.bundled(kMySqlToolsFolder, "mariadb-dump", "printf 'bundled\\n'");
    ScopedPath path(f.bin);

    // The lookups run while the table is being built, so the PATH guard above has to exist before
    // it.
    struct Case {
        const char *name;
        ResolvedTool got;
        std::string path;
        std::optional<std::string> source;
    };
    // A system copy resolves to its bare name and leaves the search to PATH, a bundled one to its
    // full path. A tool found nowhere also gives the bare name, so a missing source is what tells
    // it apart from a system copy.
    const std::string pg_tools = (f.resources / "pg_tools").string();
    const Case cases[] = {
        {"system copy by bare name", resolve_pg_tool(f.resources, "pg_dump"), "pg_dump", "system"},
        {"bundled copy by full path", resolve_pg_tool(f.resources, "pg_restore"), pg_tools + "/pg_restore", "bundled"},
        {"found nowhere: the bare name", resolve_pg_tool(f.resources, "psql"), "psql", std::nullopt},
        {"mysql folder", resolve_mysql_tool(f.resources, "mariadb-dump"),
         (f.resources / "mysql_tools" / "mariadb-dump").string(), "bundled"},
        {"pg folder is not searched for mysql", resolve_mysql_tool(f.resources, "pg_restore"), "pg_restore",
         std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got.path, c.path);
        EXPECT_EQ(c.got.source, c.source);
    }

    PgToolPaths pg = resolve_pg_tool_paths(f.resources);
    EXPECT_EQ(pg.pg_dump, "pg_dump");
    EXPECT_EQ(pg.pg_restore, pg_tools + "/pg_restore");
    EXPECT_EQ(pg.psql, "psql");
    MySqlToolPaths my = resolve_mysql_tool_paths(f.resources);
    EXPECT_EQ(my.dump, (f.resources / "mysql_tools" / "mariadb-dump").string());
    // No mariadb script was placed in this test, so the client falls back to its bare name while
    // the dump program resolves to the bundled file.
    EXPECT_EQ(my.client, "mariadb");
}

TEST(ToolDiscovery, BundledPathThatIsNotUtf8IsReplacedLossily) {
    Fixture f;
    // The byte FF cannot occur in UTF-8. The lookup still finds the file under this name; in the
    // returned text the byte is replaced by U+FFFD, which is EF BF BD in UTF-8.
    fs::path odd = f.dir / "res\xFF";
    place(odd / kPgToolsFolder / "pg_dump", "printf 'x\\n'");
    ScopedPath path(f.bin);
    ResolvedTool t = resolve_pg_tool(odd, "pg_dump");
    EXPECT_EQ(t.source, "bundled");
    EXPECT_EQ(t.path, (f.dir / "res\xEF\xBF\xBD" / "pg_tools" / "pg_dump").string());
}

// Tests the choice by itself, with the findings passed in as arguments. No file is touched, so the
// /r/ paths need not exist.
TEST(ToolDiscovery, PickToolSource) {
    struct Case {
        const char *name;
        bool system;
        std::optional<std::string> bundled;
        std::string path;
        std::optional<std::string> source;
    };
    const Case cases[] = {
        {"system beats bundled", true, "/r/pg_tools/pg_dump", "pg_dump", "system"},
        {"system alone", true, std::nullopt, "pg_dump", "system"},
        {"bundled", false, "/r/pg_tools/pg_dump", "/r/pg_tools/pg_dump", "bundled"},
        {"nowhere", false, std::nullopt, "pg_dump", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ResolvedTool t = pick_tool_source("pg_dump", c.system, c.bundled);
        EXPECT_EQ(t.path, c.path);
        EXPECT_EQ(t.source, c.source);
    }
}

} // namespace
} // namespace korvanta::programs
