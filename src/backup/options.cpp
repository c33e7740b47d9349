/*
 * Turns the JSON node of a backup, restore or sync command into its typed option record. Each
 * read_json gives a RecordReader the key names, fills a fresh struct by position in that list,
 * calls finish() and returns the struct. Values are not checked here, so an unknown format or an
 * empty path reaches the job as sent.
 */
#include "backup/options.hpp"

namespace korvanta::backup {

using Texts = std::vector<std::string>;

BackupOptions BackupOptions::read_json(const json::Node &n) {
    // The reads below index this list: "tables" is 3, so a key inserted before it shifts every
    // later number.
    json::RecordReader r(n, "struct BackupOptions", {"format", "filePath", "schema", "tables", "noOwner"});
    BackupOptions o;
    o.format = r.required<std::string>(0);
    o.file_path = r.required<std::string>(1);
    // Unset adds no --schema argument, but an empty string still adds "--schema=".
    o.schema = r.optional<std::string>(2);
    o.tables = r.optional<Texts>(3);
    o.no_owner = r.required<bool>(4);
    r.finish();
    return o;
}

RestoreOptions RestoreOptions::read_json(const json::Node &n) {
    json::RecordReader r(n, "struct RestoreOptions", {"format", "filePath", "clean", "schema"});
    RestoreOptions o;
    o.format = r.required<std::string>(0);
    o.file_path = r.required<std::string>(1);
    // Reaches only pg_restore_args; a "plain" restore runs through psql_restore_args, which
    // ignores clean and schema.
    o.clean = r.required<bool>(2);
    o.schema = r.optional<std::string>(3);
    r.finish();
    return o;
}

SyncOptions SyncOptions::read_json(const json::Node &n) {
    json::RecordReader r(n, "struct SyncOptions",
                         {"sourceConnectionId", "targetConnectionId", "schema", "tables", "dbType"});
    SyncOptions o;
    o.source_connection_id = r.required<std::string>(0);
    o.target_connection_id = r.required<std::string>(1);
    // Of the sync jobs only run_pg_sync takes schema and tables.
    o.schema = r.optional<std::string>(2);
    o.tables = r.optional<Texts>(3);
    // Repeats the default in the struct, so change both together.
    o.db_type = r.with_default<std::string>(4, "postgresql");
    r.finish();
    return o;
}

MySqlBackupOptions MySqlBackupOptions::read_json(const json::Node &n) {
    json::RecordReader r(n, "struct MySqlBackupOptions",
                         {"database", "filePath", "singleTransaction", "noData", "routines", "triggers", "events"});
    MySqlBackupOptions o;
    o.database = r.required<std::string>(0);
    o.file_path = r.required<std::string>(1);
    o.single_transaction = r.required<bool>(2);
    o.no_data = r.required<bool>(3);
    o.routines = r.required<bool>(4);
    o.triggers = r.required<bool>(5);
    o.events = r.required<bool>(6);
    r.finish();
    return o;
}

MySqlRestoreOptions MySqlRestoreOptions::read_json(const json::Node &n) {
    json::RecordReader r(n, "struct MySqlRestoreOptions", {"database", "filePath", "clean"});
    MySqlRestoreOptions o;
    o.database = r.required<std::string>(0);
    o.file_path = r.required<std::string>(1);
    o.clean = r.required<bool>(2);
    r.finish();
    return o;
}

SqliteBackupOptions SqliteBackupOptions::read_json(const json::Node &n) {
    json::RecordReader r(n, "struct SqliteBackupOptions", {"filePath"});
    SqliteBackupOptions o;
    o.file_path = r.required<std::string>(0);
    r.finish();
    return o;
}

SqliteRestoreOptions SqliteRestoreOptions::read_json(const json::Node &n) {
    json::RecordReader r(n, "struct SqliteRestoreOptions", {"filePath", "clean"});
    SqliteRestoreOptions o;
    o.file_path = r.required<std::string>(0);
    // True builds a scratch database that then replaces the target; false runs the script on the
    // target itself.
    o.clean = r.required<bool>(1);
    r.finish();
    return o;
}

} // namespace korvanta::backup
