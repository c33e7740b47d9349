#include "app/backup_jobs.hpp"

#include "backup/jobs.hpp"
#include "backup/mysql_jobs.hpp"
#include "backup/options.hpp"
#include "backup/pg_jobs.hpp"
#include "backup/sqlite_jobs.hpp"
#include "programs/tools.hpp"
#include "store/connections.hpp"
#include "store/credentials.hpp"
#include "util/error.hpp"
#include "util/json.hpp"
#include "util/strings.hpp"
#include "util/uuid.hpp"

#include <fmt/format.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <utility>

namespace korvanta::app {

namespace {

using backup::JobResult;
using backup::ToolConnection;
using backup::ToolTls;
using store::SavedConnection;

SavedConnection find_saved(AppState &state, const std::string &id) {
    auto s = state.store.lock();
    auto c = store::find_connection(s->db(), id);
    if (!c) throw Error(fmt::format("Connection not found: {}", id));
    return std::move(*c);
}

std::pair<SavedConnection, SavedConnection> find_sync_pair(AppState &state, const backup::SyncOptions &o) {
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
        return store::load_connection_password(app.credentials(), id).value_or("");
    } catch (...) {
        return "";
    }
}

// The programs verify what the viewer verifies: the mode read as the viewer reads it, and under
// "require" a CA file that exists makes the chain checked, one that does not is ignored.
ToolTls tool_tls(const SavedConnection &c) {
    ToolTls t;
    t.mode = to_lower(c.ssl_mode.value_or("disable"));
    t.ca_path = c.ssl_ca_path;
    if (std::error_code ec; t.mode == "require" && t.ca_path && !std::filesystem::exists(*t.ca_path, ec))
        t.ca_path.reset();
    t.cert_path = c.ssl_cert_path;
    t.key_path = c.ssl_key_path;
    return t;
}

// The local port of the open tunnel of a connection saved with SSH settings. Such a connection is
// never dialled directly: without its tunnel the job is refused.
std::optional<std::uint16_t> tunnel_port_of(AppState &state, const SavedConnection &c) {
    std::optional<std::uint16_t> port;
    {
        auto tunnels = state.ssh_tunnels.lock();
        port = tunnels->ssh_tunnel_port(c.id);
    }
    bool uses_ssh = c.ssh_host && !c.ssh_host->empty();
    if (uses_ssh && !port)
        throw Error(fmt::format("{} goes through an SSH tunnel that is not open: connect to it first", c.name));
    return port;
}

// The database the viewer's open session is on, when it named one: a job acts on the database the
// viewer shows, which the user may have switched to, not on the one the connection was saved with.
std::optional<std::string> session_database(AppState &state, const std::string &id) {
    auto reg = state.open_connections.lock();
    return reg->session_database(id);
}

ToolConnection pg_tool_connection(App &app, AppState &state, const SavedConnection &c) {
    ToolConnection t;
    auto live = session_database(state, c.id);
    auto tunnel_port = tunnel_port_of(state, c);
    // Through a tunnel the configured host stays the name the certificate is checked against.
    t.host = c.host;
    t.port = tunnel_port ? *tunnel_port : c.port.value_or(5432);
    t.tunnelled = tunnel_port.has_value();
    t.username = c.username.value_or("postgres");
    t.database = live ? *live : c.database.value_or("postgres");
    t.password = password_of(app, c.id);
    t.tls = tool_tls(c);
    return t;
}

// MySQL programs go through the SSH tunnel of an open connection of this id when there is one.
ToolConnection mysql_tool_connection(App &app, AppState &state, const SavedConnection &c, std::string database) {
    ToolConnection t;
    auto tunnel_port = tunnel_port_of(state, c);
    t.password = password_of(app, c.id);
    backup::MySqlEndpoint e = backup::mysql_endpoint(c.host, c.port, tunnel_port);
    t.host = e.host;
    t.port = e.port;
    t.tunnelled = e.tunnelled;
    t.username = c.username.value_or("root");
    t.database = std::move(database);
    t.tls = tool_tls(c);
    return t;
}

// The database the side's open session is on, else its saved one. A side without either would copy
// the server's `mysql` system database, users and privileges included, over the target's.
std::string mysql_sync_database(AppState &state, const SavedConnection &c, const char *side) {
    if (auto live = session_database(state, c.id); live && !trim(*live).empty()) return *live;
    if (!c.database || trim(*c.database).empty())
        throw Error(fmt::format("{} connection {} names no database: choose one in its settings", side, c.name));
    return *c.database;
}

// A relative path would resolve against the program's working folder, which the user never sees.
void require_absolute(const std::string &path, const char *what) {
    if (path.empty() || !std::filesystem::path(path).is_absolute())
        throw Error(fmt::format("{} path must be absolute", what));
}

// Hands the body to a thread of its own and answers at once; the body's end sends the one event,
// also when it throws.
std::string start_job(App &app, std::function<JobResult()> body) {
    std::string job_id = new_uuid();
    app.executor().run_on_own_thread([&app, job_id, body = std::move(body)] {
        JobResult result;
        try {
            result = body();
        } catch (const std::exception &e) {
            result = std::string(e.what());
        } catch (...) {
            result = std::string("job ended abnormally");
        }
        try {
            Json payload;
            to_json(payload, backup::make_backup_progress(job_id, result));
            app.emit(backup::kBackupProgressEvent, payload);
        } catch (...) {
            // An event that cannot be sent is dropped; the job is over either way.
        }
    });
    return job_id;
}

} // namespace

std::string start_pg_dump(AppState &state, App &app, const std::string &connection_id, backup::BackupOptions options) {
    auto conn = pg_tool_connection(app, state, find_saved(state, connection_id));
    require_absolute(options.file_path, "Backup");
    auto tools = programs::resolve_pg_tool_paths(app.resource_dir());
    return start_job(app,
                     [conn, options = std::move(options), tools] { return backup::run_pg_dump(conn, options, tools); });
}

std::string start_pg_restore(AppState &state, App &app, const std::string &connection_id,
                             backup::RestoreOptions options) {
    auto conn = pg_tool_connection(app, state, find_saved(state, connection_id));
    require_absolute(options.file_path, "Restore");
    auto tools = programs::resolve_pg_tool_paths(app.resource_dir());
    return start_job(
        app, [conn, options = std::move(options), tools] { return backup::run_pg_restore(conn, options, tools); });
}

std::string start_pg_sync(AppState &state, App &app, const backup::SyncOptions &options) {
    auto [source, target] = find_sync_pair(state, options);
    auto from = pg_tool_connection(app, state, source);
    auto to = pg_tool_connection(app, state, target);
    auto tools = programs::resolve_pg_tool_paths(app.resource_dir());
    return start_job(app, [from, to, schema = options.schema, tables = options.tables, tools] {
        return backup::run_pg_sync(from, to, schema, tables, tools);
    });
}

std::string start_mysql_dump(AppState &state, App &app, const std::string &connection_id,
                             backup::MySqlBackupOptions options) {
    auto saved = find_saved(state, connection_id);
    auto conn = mysql_tool_connection(app, state, saved, options.database);
    require_absolute(options.file_path, "Backup");
    auto tools = programs::resolve_mysql_tool_paths(app.resource_dir());
    return start_job(app, [conn, options = std::move(options), dump = tools.dump] {
        return backup::run_mysql_dump(conn, options, dump, conn.tunnelled);
    });
}

std::string start_mysql_restore(AppState &state, App &app, const std::string &connection_id,
                                backup::MySqlRestoreOptions options) {
    auto saved = find_saved(state, connection_id);
    auto conn = mysql_tool_connection(app, state, saved, options.database);
    require_absolute(options.file_path, "Restore");
    auto tools = programs::resolve_mysql_tool_paths(app.resource_dir());
    return start_job(app, [conn, options = std::move(options), tools] {
        return backup::run_mysql_restore(conn, options, tools, conn.tunnelled);
    });
}

std::string start_mysql_sync(AppState &state, App &app, const backup::SyncOptions &options) {
    auto [source, target] = find_sync_pair(state, options);
    auto from = mysql_tool_connection(app, state, source, mysql_sync_database(state, source, "Source"));
    auto to = mysql_tool_connection(app, state, target, mysql_sync_database(state, target, "Target"));
    auto tools = programs::resolve_mysql_tool_paths(app.resource_dir());
    // Each side is protected as its own connection is; a tunnelled side at least with TLS.
    return start_job(app, [from, to, tools] { return backup::run_mysql_sync(from, to, tools, false); });
}

// The SQLite jobs take the saved host text as the database file, whatever the engine.
std::string start_sqlite_dump(AppState &state, App &app, const std::string &connection_id,
                              backup::SqliteBackupOptions options) {
    auto source = find_saved(state, connection_id).host;
    require_absolute(options.file_path, "Backup");
    return start_job(app,
                     [source, path = std::move(options.file_path)] { return backup::dump_sqlite_file(source, path); });
}

std::string start_sqlite_restore(AppState &state, App &app, const std::string &connection_id,
                                 backup::SqliteRestoreOptions options) {
    auto target = find_saved(state, connection_id).host;
    require_absolute(options.file_path, "Restore");
    return start_job(app, [target, path = std::move(options.file_path), clean = options.clean] {
        return backup::restore_sqlite_file(target, path, clean);
    });
}

std::string start_sqlite_sync(AppState &state, App &app, const backup::SyncOptions &options) {
    auto [source, target] = find_sync_pair(state, options);
    return start_job(app, [from = source.host, to = target.host] { return backup::sync_sqlite_files(from, to); });
}

} // namespace korvanta::app
