#pragma once
// Backup, restore and sync commands: each reads the saved connection, its password and its open
// tunnel, starts the job on a thread of its own and answers the job id at once; the job's end
// sends one "backup-progress" event.
#include "app/app.hpp"
#include "backup/options.hpp"

#include <string>

namespace korvanta::app {

std::string start_pg_dump(AppState &state, App &app, const std::string &connection_id, backup::BackupOptions options);
std::string start_pg_restore(AppState &state, App &app, const std::string &connection_id,
                             backup::RestoreOptions options);
std::string start_pg_sync(AppState &state, App &app, const backup::SyncOptions &options);
std::string start_mysql_dump(AppState &state, App &app, const std::string &connection_id,
                             backup::MySqlBackupOptions options);
std::string start_mysql_restore(AppState &state, App &app, const std::string &connection_id,
                                backup::MySqlRestoreOptions options);
std::string start_mysql_sync(AppState &state, App &app, const backup::SyncOptions &options);
std::string start_sqlite_dump(AppState &state, App &app, const std::string &connection_id,
                              backup::SqliteBackupOptions options);
std::string start_sqlite_restore(AppState &state, App &app, const std::string &connection_id,
                                 backup::SqliteRestoreOptions options);
std::string start_sqlite_sync(AppState &state, App &app, const backup::SyncOptions &options);

} // namespace korvanta::app
