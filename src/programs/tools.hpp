#pragma once
// Finding the PostgreSQL and MariaDB client programs: first by bare name on PATH, then as a copy in
// the resource directory's per-engine folder. Nothing is cached; every call probes again.
#include "util/json.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace korvanta::programs {

inline constexpr const char *kPgToolsFolder = "pg_tools";
inline constexpr const char *kMySqlToolsFolder = "mysql_tools";
/// Bundled copies are named after the program; only Windows builds carry a suffix.
#ifdef _WIN32
inline constexpr const char *kBundledToolSuffix = ".exe";
#else
inline constexpr const char *kBundledToolSuffix = "";
#endif
/// A "--version" run still going after this is killed and counts as not started, so a hanging
/// program cannot hold the event-loop thread for ever.
inline constexpr std::chrono::milliseconds kProbeTimeout{10'000};

/// One located program: what to start, and where it was found ("system", "bundled", or nowhere).
struct ResolvedTool {
    std::string path;
    std::optional<std::string> source;
};

struct PgToolPaths {
    std::string pg_dump;
    std::string pg_restore;
    std::string psql;
};

struct MySqlToolPaths {
    std::string dump;   // mariadb-dump
    std::string client; // mariadb
};

struct PgToolsStatus {
    bool pg_dump_found = false;
    bool pg_restore_found = false;
    std::optional<std::string> pg_dump_version;
    std::optional<std::string> pg_restore_version;
    std::optional<std::string> pg_dump_source;
    std::optional<std::string> pg_restore_source;
};
void to_json(Json &j, const PgToolsStatus &s);

/// Reported under camelCase keys: "mysqldump…" is mariadb-dump, "mysql…" is mariadb.
struct MySqlToolsStatus {
    bool mysqldump_found = false;
    bool mysql_found = false;
    std::optional<std::string> mysqldump_version;
    std::optional<std::string> mysql_version;
    std::optional<std::string> mysqldump_source;
    std::optional<std::string> mysql_source;
};
void to_json(Json &j, const MySqlToolsStatus &s);

/// The system copy when the bare name started, else the bundled candidate, else the bare name alone.
ResolvedTool pick_tool_source(const std::string &name, bool system_started, const std::optional<std::string> &bundled);

/// Resolves one program: probes the bare name with "--version", then looks for
/// `resource_dir`/`folder`/name (an empty `resource_dir` means the shell has none).
ResolvedTool resolve_tool(const std::filesystem::path &resource_dir, const std::string &folder, const std::string &name,
                          std::chrono::milliseconds timeout = kProbeTimeout);
/// pg_dump, pg_restore or psql, from PATH or the "pg_tools" folder.
ResolvedTool resolve_pg_tool(const std::filesystem::path &resource_dir, const std::string &name,
                             std::chrono::milliseconds timeout = kProbeTimeout);
/// mariadb-dump or mariadb, from PATH or the "mysql_tools" folder.
ResolvedTool resolve_mysql_tool(const std::filesystem::path &resource_dir, const std::string &name,
                                std::chrono::milliseconds timeout = kProbeTimeout);
/// pg_dump, pg_restore and psql, resolved in that order.
PgToolPaths resolve_pg_tool_paths(const std::filesystem::path &resource_dir,
                                  std::chrono::milliseconds timeout = kProbeTimeout);
/// mariadb-dump, then mariadb.
MySqlToolPaths resolve_mysql_tool_paths(const std::filesystem::path &resource_dir,
                                        std::chrono::milliseconds timeout = kProbeTimeout);

/// The trimmed standard output of `path --version`; nullopt when it cannot be started (or runs
/// past the time limit) or the output is not UTF-8. The exit status does not matter.
std::optional<std::string> tool_version(const std::string &path, std::chrono::milliseconds timeout = kProbeTimeout);

/// Which of pg_dump and pg_restore can be started, their versions and sources. Never fails.
PgToolsStatus detect_pg_tools(const std::filesystem::path &resource_dir,
                              std::chrono::milliseconds timeout = kProbeTimeout);
/// The same for mariadb-dump and mariadb. Never fails.
MySqlToolsStatus detect_mysql_tools(const std::filesystem::path &resource_dir,
                                    std::chrono::milliseconds timeout = kProbeTimeout);

} // namespace korvanta::programs
