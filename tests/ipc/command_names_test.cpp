// The command table and the frontend's typed command map name the same commands.
#include "app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace korvanta {
namespace {

// The keys of `export interface CommandMap { ... }`, plugin operations apart.
struct FrontendNames {
    std::set<std::string> commands;
    std::set<std::string> plugins;
};

// Reads line by line rather than parsing TypeScript, so it relies on the layout: the interface
// must open at the start of a line and each key must share a line with its "Cmd<". A file that
// can't be opened yields empty sets.
FrontendNames read_command_map(const std::string &path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::string line;
    bool inside = false;
    FrontendNames out;
    // The quotes are optional because names with a colon or a bar must be quoted in TypeScript;
    // the capture leaves them out.
    const std::regex key(R"(^\s*'?([A-Za-z0-9_:|]+)'?\s*:\s*Cmd<)");
    while (std::getline(in, line)) {
        if (!inside) {
            inside = line.rfind("export interface CommandMap {", 0) == 0;
            continue;
        }
        // Only a brace in the first column ends the map, so indented closing braces of nested
        // types don't cut it short.
        if (line.rfind("}", 0) == 0) break;
        std::smatch m;
        if (!std::regex_search(line, m, key)) continue;
        std::string name = m[1];
        (name.rfind("plugin:", 0) == 0 ? out.plugins : out.commands).insert(name);
    }
    return out;
}

TEST(CommandNames, TableMatchesTheFrontendCommandMap) {
    FrontendNames fe = read_command_map(std::string(KORVANTA_SOURCE_DIR) + "/frontend/src/ipc/command-map.ts");
    // Stops here if nothing was read, rather than reporting each command in the table as absent
    // from the frontend.
    ASSERT_FALSE(fe.commands.empty());
    std::set<std::string> table;
    for (const auto &c : app::make_command_table()) {
        EXPECT_TRUE(table.insert(c.name).second) << "listed twice: " << c.name;
    }
    // Both directions are checked, since a name may be absent from either side.
    for (const auto &n : table)
        EXPECT_TRUE(fe.commands.count(n)) << n << " is in the command table but not in command-map.ts";
    for (const auto &n : fe.commands)
        EXPECT_TRUE(table.count(n)) << n << " is in command-map.ts but not in the command table";
}

} // namespace
} // namespace korvanta
