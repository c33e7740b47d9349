/*
 * Registers the commands that dump, restore and sync PostgreSQL, MySQL and SQLite databases, plus
 * the detection of the client programs. A job command first collects its inputs: the saved
 * records, read under the store's lock, then connection data and program paths, or just file names
 * for SQLite. It then gives start_job a closure that owns copies of them and returns the job id
 * while the work runs on the pool. An error before start_job therefore reaches the caller as an
 * exception, and a later one arrives only in the event that carries the job id.
 */
#include "app/command_groups.hpp"

#include "backup/jobs.hpp"
#include "backup/mysql_jobs.hpp"
#include "backup/options.hpp"
#include "backup/pg_jobs.hpp"
#include "backup/sqlite_jobs.hpp"
#include "programs/tools.hpp"
#include "store/connections.hpp"
#include "store/credentials.hpp"
#include "util/uuid.hpp"

#include <fmt/format.h>

#include <exception>
#include <functional>
#include <utility>

namespace korvanta::app {

namespace {

using backup::JobResult;
using backup::ToolConnection;
using store::SavedConnection;

// The shell's resource directory is all that discovery needs of the application.
programs::PgToolsStatus detect_pg_tools(App &app) {
    return programs::detect_pg_tools(app.resource_dir());
}
programs::MySqlToolsStatus detect_mysql_tools(App &app) {
    // The prefix matters: the wrapper has the same name but takes the application, not a path.
    return programs::detect_mysql_tools(app.resource_dir());
}

// The record is moved out to the caller and the lock ends with the function, so no job holds the
// store while it runs. An unknown id throws before any job exists.
SavedConnection find_saved(AppState &state, const std::string &id) {
    auto s = state.store.lock();
    auto c = store::find_connection(s->db(), id);
    if (!c) throw Error(fmt::format("Connection not found: {}", id));
    return std::move(*c);
}

std::pair<SavedConnection, SavedConnection> find_sync_pair(AppState &state, const backup::SyncOptions &o) {
    // One lock spans both lookups, so the two records belong to the same state of the store. The
    // source is checked first: if both are missing, the error names the source.
    auto s = state.store.lock();
    auto source = store::find_connection(s->db(), o.source_connection_id);
    if (!source) throw Error(fmt::format("Source connection not found: {}", o.source_connection_id));
    auto target = store::find_connection(s->db(), o.target_connection_id);
    if (!target) throw Error(fmt::format("Target connection not found: {}", o.target_connection_id));
    return {std::move(*source), std::move(*target)};
}

// A failing credential store counts as no password: the program then reports the login failure.
std::string password_of(App &app, const std::string &id) {
    try {
        // A connection without a stored password also yields the empty string, so callers cannot
        // tell that case from a failed lookup.
        return store::load_connection_password(app.credentials(), id).value_or("");
    } catch (...) {
        return "";
    }
}

// PostgreSQL programs dial the saved host and port straight, whatever SSH or TLS is saved.
ToolConnection pg_tool_connection(App &app, const SavedConnection &c) {
    ToolConnection t;
    t.host = c.host;
    // Each missing field has its own fallback: a record that holds only the host db1 becomes db1,
    // port 5432, user postgres, database postgres.
    t.port = c.port.value_or(5432);
    t.username = c.username.value_or("postgres");
    t.database = c.database.value_or("postgres");
    t.password = password_of(app, c.id);
    return t;
}

// MySQL programs go through the SSH tunnel of an open connection of this id when there is one.
ToolConnection mysql_tool_connection(App &app, AppState &state, const SavedConnection &c, std::string database,
                                     bool &tunnelled) {
    ToolConnection t;
    t.password = password_of(app, c.id);
    // Stays empty when this id has no tunnel; mysql_endpoint then has only the saved host and port
    // to go by.
    std::optional<std::uint16_t> tunnel_port;
    {
        // The inner block releases the tunnel registry as soon as the port is read, so other users
        // of the registry do not wait for the rest.
        auto tunnels = state.ssh_tunnels.lock();
        tunnel_port = tunnels->ssh_tunnel_port(c.id);
    }
    backup::MySqlEndpoint e = backup::mysql_endpoint(c.host, c.port, tunnel_port);
    t.host = e.host;
    t.port = e.port;
    // The flag is only ever raised, never reset, so one variable can collect the answer for two
    // connections: a tunnelled source followed by a direct target leaves it true. The caller has
    // to start it at false.
    tunnelled = tunnelled || e.tunnelled;
    t.username = c.username.value_or("root");
    t.database = std::move(database);
    return t;
}

// Hands the body to the pool and answers at once; the body's end sends the one event.
std::string start_job(App &app, std::function<JobResult()> body) {
    // The id is made before the work is queued, because the closure and the caller both need it.
    std::string job_id = new_uuid();
    // The closure owns the id and the body but refers to the application, which must therefore
    // outlive the job.
    app.executor().run_on_pool([&app, job_id, body = std::move(body)] {
        JobResult result;
        try {
            result = body();
        } catch (const std::exception &e) {
            // A thrown error becomes the text form of JobResult and takes the same way out as a
            // normal result, so the event is built in one place.
            result = std::string(e.what());
        } catch (...) {
            result = std::string("job ended abnormally");
        }
        // A second try block keeps a failure to send apart from the job's own result, and keeps it
        // from leaving the pool's task.
        try {
            Json payload;
            to_json(payload, backup::make_backup_progress(job_id, result));
            app.emit(backup::kBackupProgressEvent, payload);
        } catch (...) {
            // An event that cannot be sent is dropped; the job is over either way.
        }
    });
    // The body may still be waiting, running or already finished when the id is returned.
    return job_id;
}

std::string pg_dump_cmd(AppState &state, App &app, const std::string &connection_id, backup::BackupOptions options) {
    auto conn = pg_tool_connection(app, find_saved(state, connection_id));
    auto tools = programs::resolve_pg_tool_paths(app.resource_dir());
    // Everything is captured by value: the parameters of this function are gone by the time the
    // pool runs the body.
    return start_job(app,
                     [conn, options = std::move(options), tools] { return backup::run_pg_dump(conn, options, tools); });
}

std::string pg_restore_cmd(AppState &state, App &app, const std::string &connection_id,
                           backup::RestoreOptions options) {
    auto conn = pg_tool_connection(app, find_saved(state, connection_id));
    auto tools = programs::resolve_pg_tool_paths(app.resource_dir());
    return start_job(
        app, [conn, options = std::move(options), tools] { return backup::run_pg_restore(conn, options, tools); });
}

std::string db_sync_cmd(AppState &state, App &app, backup::SyncOptions options) {
    auto [source, target] = find_sync_pair(state, options);
    auto from = pg_tool_connection(app, source);
    auto to = pg_tool_connection(app, target);
    auto tools = programs::resolve_pg_tool_paths(app.resource_dir());
    // The two ids in the options have done their work, so only the schema and the table list go
    // along.
    return start_job(app, [from, to, schema = options.schema, tables = options.tables, tools] {
        return backup::run_pg_sync(from, to, schema, tables, tools);
    });
}

std::string mysql_dump_cmd(AppState &state, App &app, const std::string &connection_id,
                           backup::MySqlBackupOptions options) {
    auto saved = find_saved(state, connection_id);
    bool tunnelled = false;
    // The database comes from the options and not from the saved record. It is copied here, before
    // the options are moved into the closure below.
    auto conn = mysql_tool_connection(app, state, saved, options.database, tunnelled);
    auto tools = programs::resolve_mysql_tool_paths(app.resource_dir());
    // A dump needs just the one program path, while the restore below is given the whole set.
    return start_job(app, [conn, options = std::move(options), dump = tools.dump, tunnelled] {
        return backup::run_mysql_dump(conn, options, dump, tunnelled);
    });
}

std::string mysql_restore_cmd(AppState &state, App &app, const std::string &connection_id,
                              backup::MySqlRestoreOptions options) {
    auto saved = find_saved(state, connection_id);
    bool tunnelled = false;
    auto conn = mysql_tool_connection(app, state, saved, options.database, tunnelled);
    auto tools = programs::resolve_mysql_tool_paths(app.resource_dir());
    return start_job(app, [conn, options = std::move(options), tools, tunnelled] {
        return backup::run_mysql_restore(conn, options, tools, tunnelled);
    });
}

std::string mysql_sync_cmd(AppState &state, App &app, backup::SyncOptions options) {
    auto [source, target] = find_sync_pair(state, options);
    bool tunnelled = false;
    // Without a saved database the name "mysql" is used. Both calls share one flag, so
    // run_mysql_sync learns that at least one side is tunnelled, not which.
    auto from = mysql_tool_connection(app, state, source, source.database.value_or("mysql"), tunnelled);
    auto to = mysql_tool_connection(app, state, target, target.database.value_or("mysql"), tunnelled);
    auto tools = programs::resolve_mysql_tool_paths(app.resource_dir());
    return start_job(app, [from, to, tools, tunnelled] { return backup::run_mysql_sync(from, to, tools, tunnelled); });
}

// The SQLite jobs take the saved host text as the database file, whatever the engine.
std::string sqlite_dump_cmd(AppState &state, App &app, const std::string &connection_id,
                            backup::SqliteBackupOptions options) {
    // No password or program path is looked up: the job works on two file names, and only the host
    // text is kept from the record.
    auto source = find_saved(state, connection_id).host;
    return start_job(app,
                     [source, path = std::move(options.file_path)] { return backup::dump_sqlite_file(source, path); });
}

std::string sqlite_restore_cmd(AppState &state, App &app, const std::string &connection_id,
                               backup::SqliteRestoreOptions options) {
    auto target = find_saved(state, connection_id).host;
    // The saved file is the target here, whereas the dump passes it as the source; the clean
    // option is handed on as it came.
    return start_job(app, [target, path = std::move(options.file_path), clean = options.clean] {
        return backup::restore_sqlite_file(target, path, clean);
    });
}

std::string sqlite_sync_cmd(AppState &state, App &app, backup::SyncOptions options) {
    auto [source, target] = find_sync_pair(state, options);
    // Only the two host texts are copied into the closure, under names of their own; the rest of
    // both records is dropped.
    return start_job(app, [from = source.host, to = target.host] { return backup::sync_sqlite_files(from, to); });
}

} // namespace

// The job commands are async although start_job returns at once, because the lookups before it
// wait for the store's lock and, for PostgreSQL and MySQL, the credential store.
void add_backup_commands(CommandTable &t) {
    t.push_back(sync("detect_pg_tools", detect_pg_tools, app_handle()));
    t.push_back(sync("detect_mysql_tools", detect_mysql_tools, app_handle()));
    t.push_back(async("pg_dump", pg_dump_cmd, state(), app_handle(), arg<std::string>("connectionId"),
                      arg<backup::BackupOptions>("options")));
    t.push_back(async("pg_restore", pg_restore_cmd, state(), app_handle(), arg<std::string>("connectionId"),
                      arg<backup::RestoreOptions>("options")));
    // This is the PostgreSQL sync, despite the general name; the other two engines carry theirs in
    // the command.
    t.push_back(async("db_sync", db_sync_cmd, state(), app_handle(), arg<backup::SyncOptions>("options")));
    t.push_back(async("mysql_dump", mysql_dump_cmd, state(), app_handle(), arg<std::string>("connectionId"),
                      arg<backup::MySqlBackupOptions>("options")));
    t.push_back(async("mysql_restore", mysql_restore_cmd, state(), app_handle(), arg<std::string>("connectionId"),
                      arg<backup::MySqlRestoreOptions>("options")));
    t.push_back(async("mysql_sync", mysql_sync_cmd, state(), app_handle(), arg<backup::SyncOptions>("options")));
    t.push_back(async("sqlite_dump", sqlite_dump_cmd, state(), app_handle(), arg<std::string>("connectionId"),
                      arg<backup::SqliteBackupOptions>("options")));
    t.push_back(async("sqlite_restore", sqlite_restore_cmd, state(), app_handle(), arg<std::string>("connectionId"),
                      arg<backup::SqliteRestoreOptions>("options")));
    t.push_back(async("sqlite_sync", sqlite_sync_cmd, state(), app_handle(), arg<backup::SyncOptions>("options")));
}

} // namespace korvanta::app
