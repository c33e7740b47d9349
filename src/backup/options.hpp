#pragma once
// The option records of the backup, restore and sync commands. Unlike most records their keys are
// camelCase, as the panels send them.
#include "util/json_read.hpp"

#include <optional>
#include <string>
#include <vector>

namespace korvanta::backup {

/// pg_dump.
struct BackupOptions {
    std::string format;
    std::string file_path;
    std::optional<std::string> schema;
    std::optional<std::vector<std::string>> tables;
    bool no_owner = false;
    static BackupOptions read_json(const json::Node &n);
};

/// pg_restore.
struct RestoreOptions {
    std::string format;
    std::string file_path;
    bool clean = false;
    std::optional<std::string> schema;
    static RestoreOptions read_json(const json::Node &n);
};

/// db_sync, mysql_sync and sqlite_sync. `db_type` is read but no command acts on it.
struct SyncOptions {
    std::string source_connection_id;
    std::string target_connection_id;
    std::optional<std::string> schema;
    std::optional<std::vector<std::string>> tables;
    std::string db_type = "postgresql";
    static SyncOptions read_json(const json::Node &n);
};

/// mysql_dump: every switch must be sent.
struct MySqlBackupOptions {
    std::string database;
    std::string file_path;
    bool single_transaction = false;
    bool no_data = false;
    bool routines = false;
    bool triggers = false;
    bool events = false;
    static MySqlBackupOptions read_json(const json::Node &n);
};

/// mysql_restore; `clean` must be present and has no effect.
struct MySqlRestoreOptions {
    std::string database;
    std::string file_path;
    bool clean = false;
    static MySqlRestoreOptions read_json(const json::Node &n);
};

struct SqliteBackupOptions {
    std::string file_path;
    static SqliteBackupOptions read_json(const json::Node &n);
};

struct SqliteRestoreOptions {
    std::string file_path;
    bool clean = false;
    static SqliteRestoreOptions read_json(const json::Node &n);
};

} // namespace korvanta::backup
