// Every command, one line each, in the order of the product's command list: the connection
// library (store), sessions, queries, the catalogue, table data, the object designer, schema
// comparison, backups, then the shell's own greeting. A handler is the feature's own function;
// the readers after it supply the parts of the state it works on and its arguments, in order.
#include "app/backup_jobs.hpp"
#include "app/command.hpp"
#include "app/demo.hpp"
#include "app/dispatcher.hpp"
#include "catalog/columns.hpp"
#include "catalog/hypertables.hpp"
#include "catalog/lists.hpp"
#include "catalog/maintenance.hpp"
#include "catalog/object_lists.hpp"
#include "catalog/schema_graph.hpp"
#include "catalog/table_ddl.hpp"
#include "objects/commands.hpp"
#include "programs/tools.hpp"
#include "query/execute.hpp"
#include "query/export.hpp"
#include "schemadiff/compare.hpp"
#include "session/connect.hpp"
#include "session/saved.hpp"
#include "session/test_connection.hpp"
#include "store/commands.hpp"
#include "store/connections.hpp"
#include "store/folders.hpp"
#include "store/import_export.hpp"
#include "store/recent.hpp"
#include "store/settings.hpp"
#include "store/tags.hpp"
#include "tabledata/commands.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvanta::app {

namespace {

// A staged table rebuild is checked again by the object designer's own readiness when it runs.
void execute_change(session::OpenConnections &open, const std::string &connection_id, const tabledata::Change &change) {
    // Handing the readiness check over as a function joins the two features here, so the table
    // data code does not have to name the object designer. It also leaves a handler of three
    // parameters, which the row below fills with three readers.
    tabledata::execute_change(open, connection_id, change, objects::require_pg_rebuild_ready);
}

// The bundles of state a feature takes as one value.
struct QueryStateArg {
    // The braces fill query::QueryState by position, so the order here has to follow the order
    // that type expects. The state is looked up on each call, through the context of that call.
    query::QueryState read(const CallContext &c) const {
        auto &s = c.app.state();
        return {s.open_connections, s.cancel_registry, s.store};
    }
};
struct ExportStateArg {
    // Unlike the query bundle this one carries no store, so an export handler gets no way through
    // it to the saved data.
    query::ExportState read(const CallContext &c) const {
        auto &s = c.app.state();
        return {s.open_connections, s.cancel_registry};
    }
};
struct DdlContextArg {
    // Building DDL takes more than the open connection: the SSH tunnels and the resource directory
    // travel along in the same value.
    catalog::DdlContext read(const CallContext &c) const {
        auto &s = c.app.state();
        return {s.open_connections, s.ssh_tunnels, c.app.resource_dir()};
    }
};
// An export's progress goes to the frontend as "export-progress".
struct ExportEmitArg {
    query::ExportEmit read(const CallContext &c) const {
        // The callback is handed on and may run after read has returned. It therefore captures the
        // application itself and not the call context c, and the application has to outlive every
        // copy of the callback.
        App &app = c.app;
        return [&app](const query::ExportProgress &p) {
            Json j;
            to_json(j, p);
            app.emit(query::kExportProgressEvent, j);
        };
    }
};

// The name is inserted as it comes: "Ada" gives "Hello, Ada!" and an empty name gives "Hello, !",
// each followed by the fixed sentence.
std::string greet(const std::string &name) {
    return fmt::format("Hello, {}! You've been greeted from Korvanta!", name);
}

// Discovery takes only the resource directory; the other parameters keep their defaults.
programs::PgToolsStatus detect_pg_tools(const std::filesystem::path &resource_dir) {
    // Default arguments are not part of a function's type, so a handler bound straight to the
    // discovery function would need a reader for every parameter. The programs:: prefix is
    // required, because the bare name would find this wrapper again.
    return programs::detect_pg_tools(resource_dir);
}
// Same arrangement as for PostgreSQL: one parameter, so the resource_dir() reader alone is enough
// for the row.
programs::MySqlToolsStatus detect_mysql_tools(const std::filesystem::path &resource_dir) {
    return programs::detect_mysql_tools(resource_dir);
}

} // namespace

// Builds a fresh table on each call and returns it by value. In each row the first string is the
// command's name, then comes the handler, then one reader per handler parameter. The readers are
// matched by position, so a changed handler signature means changing its row too.
CommandTable make_command_table() {
    using S = std::string;
    using Ids = std::vector<std::string>;
    using I64 = std::int64_t;
    using store::Secret;
    // The four readers have no data members; they fetch the state only when a call is read. One
    // constant object can therefore serve several rows.
    const QueryStateArg query_state;
    const ExportStateArg export_state;
    const DdlContextArg ddl_context;
    const ExportEmitArg export_emit;
    // The shared id reader looks up "connectionId", not "id". Rows that address a folder, tag,
    // saved query or other record by its own key spell out arg<S>("id") instead, so the two must
    // not be swapped.
    const auto id = arg<S>("connectionId");
    const auto schema = arg<S>("schema");
    // Reads the same key as schema, but the request may leave it out; the handler then receives an
    // empty optional.
    const auto opt_schema = opt<S>("schema");
    const auto table = arg<S>("table");

    CommandTable t;
    // The connection library and the workspace (store, credential store).
    t.push_back(sync("add_connection_tags", store::add_connection_tag, store_db(), id, arg<Ids>("tagIds")));
    t.push_back(sync("add_folder_tags", store::add_folder_tag, store_db(), arg<S>("folderId"), arg<Ids>("tagIds")));
    t.push_back(sync("clear_recent_connections", store::clear_recent_connection_rows, store_db()));
    t.push_back(sync("create_connection", store::create_connection, store_db(), arg<store::ConnectionInput>("input")));
    t.push_back(sync("create_folder", store::create_folder, store_db(), arg<store::FolderInput>("input")));
    t.push_back(sync("create_tag", store::create_tag, store_db(), arg<store::TagInput>("input")));
    // On the pool: a keyring that does not answer must not hold up the event-loop thread.
    t.push_back(
        async("delete_connection", session::delete_saved_connection, store(), credentials(), tunnels(), arg<S>("id")));
    // One function template serves all three secrets and its template argument picks which one.
    // The rows differ only in that argument and in the command name, so a copied row needs both
    // changed.
    t.push_back(async("delete_connection_password", store::delete_secret<Secret::Password>, credentials(), id));
    t.push_back(
        async("delete_connection_ssh_passphrase", store::delete_secret<Secret::SshPassphrase>, credentials(), id));
    t.push_back(async("delete_connection_ssh_password", store::delete_secret<Secret::SshPassword>, credentials(), id));
    t.push_back(sync("delete_folder", store::delete_folder_record, store_db(), arg<S>("id")));
    t.push_back(sync("delete_tag", store::delete_tag_record, store_db(), arg<S>("id")));
    t.push_back(sync("export_connections", store::export_connections, store_db()));
    t.push_back(sync("export_settings", store::export_settings, store_db()));
    // Reading a secret goes to the pool for the same reason as deleting one: the keyring may be
    // slow to answer.
    t.push_back(async("get_connection_password", store::get_secret<Secret::Password>, credentials(), id));
    t.push_back(async("get_connection_ssh_passphrase", store::get_secret<Secret::SshPassphrase>, credentials(), id));
    t.push_back(async("get_connection_ssh_password", store::get_secret<Secret::SshPassword>, credentials(), id));
    t.push_back(sync("get_connections", store::list_connections, store_db()));
    t.push_back(sync("get_folders", store::list_folders, store_db()));
    // The limit is required here, whereas the query history further down lets the caller leave its
    // limit out.
    t.push_back(sync("get_recent_connections", store::list_recent_connections, store_db(), arg<I64>("limit")));
    t.push_back(sync("get_settings", store::load_settings, store_db()));
    t.push_back(sync("get_tags", store::list_tags, store_db()));
    // The document arrives as one string, not as a nested object, so parsing it is the handler's
    // work. Both imports receive the store itself, while both exports receive only its database.
    t.push_back(sync("import_connections", store::import_connections_text, store(), arg<S>("json")));
    t.push_back(sync("import_settings", store::import_settings, store(), arg<S>("json")));
    t.push_back(sync("record_recent_connection", store::touch_recent_connection, store_db(), id));
    // The two demo commands take the same readers but run in different places: this one on the
    // event-loop thread, the next on the pool. Both handlers want the application first and the
    // state second, the reverse of the backup handlers below.
    t.push_back(sync("recreate_demo_db", recreate_demo_db, app_handle(), state()));
    t.push_back(async("regenerate_demo_db", regenerate_demo_db, app_handle(), state()));
    t.push_back(
        async("save_connection_password", store::save_secret<Secret::Password>, credentials(), id, arg<S>("password")));
    // The secret's own key is "passphrase" here, while the two password rows read "password".
    t.push_back(async("save_connection_ssh_passphrase", store::save_secret<Secret::SshPassphrase>, credentials(), id,
                      arg<S>("passphrase")));
    t.push_back(async("save_connection_ssh_password", store::save_secret<Secret::SshPassword>, credentials(), id,
                      arg<S>("password")));
    t.push_back(
        sync("set_connection_favorite", store::set_connection_favorite_flag, store_db(), id, arg<bool>("favorite")));
    // The id of the record stands beside the input, which is the same ConnectionInput type that
    // creating a connection takes.
    t.push_back(sync("update_connection", store::update_connection, store_db(), arg<S>("id"),
                     arg<store::ConnectionInput>("input")));
    t.push_back(
        sync("update_folder", store::update_folder, store_db(), arg<S>("id"), arg<store::FolderInput>("input")));
    // Key and value are both read as strings, so a setting that is a number or a flag travels as
    // its text.
    t.push_back(sync("update_setting", store::set_setting, store_db(), arg<S>("key"), arg<S>("value")));
    t.push_back(sync("update_tag", store::update_tag, store_db(), arg<S>("id"), arg<store::TagInput>("input")));

    // Sessions.
    t.push_back(async("db_connect", session::db_connect, registries(), id, arg<session::DbConfig>("config")));
    // Disconnecting and refreshing need only the id; the config is part of the request just when
    // connecting.
    t.push_back(async("db_disconnect", session::db_disconnect, registries(), id));
    t.push_back(async("refresh_connection", session::refresh_connection, registries(), id));
    // A test takes no connection id and gets the tunnels but not the registry of open connections,
    // so its arguments give it nowhere to enter the connection it tries.
    t.push_back(async("test_connection", session::test_connection, tunnels(), arg<session::DbConfig>("config")));

    // Queries, their export, the history and the saved queries.
    t.push_back(cancel_lane("cancel_query", query::cancel_query, cancels(), id));
    // The shared id reader would insist on a connection, so the history and saved-query rows that
    // can do without one read the same key with opt.
    t.push_back(async("clear_query_history", store::clear_query_history_rows, store_db(), opt<S>("connectionId")));
    t.push_back(async("delete_saved_query", store::delete_saved_query_record, store_db(), arg<S>("id")));
    // Page and page size may each be left out on their own; the handler then sees an empty
    // optional and settles the value itself.
    t.push_back(async("execute_query", query::execute_query, query_state, id, arg<S>("query"), opt<I64>("page"),
                      opt<I64>("pageSize")));
    t.push_back(async("execute_query_multi", query::execute_query_multi, query_state, id, arg<S>("query"),
                      opt<I64>("page"), opt<I64>("pageSize")));
    // An export lasts as long as its result takes to write, so it is registered as long_running
    // and not async. The export_emit reader takes nothing from the request; it stands between path
    // and jobId because the handler has its callback parameter there.
    t.push_back(long_running("export_query_to_file", query::export_query_to_file, export_state, id, arg<S>("sql"),
                             arg<S>("format"), arg<S>("path"), export_emit, opt<S>("jobId")));
    // Limit and offset are separate optionals, so a caller may give a limit without an offset.
    t.push_back(async("get_query_history", store::read_query_history, store_db(), opt<S>("connectionId"),
                      opt<I64>("limit"), opt<I64>("offset")));
    t.push_back(async("get_saved_queries", store::list_saved_queries, store_db(), opt<S>("connectionId")));
    t.push_back(async("save_query", store::save_query, store_db(), opt<S>("connectionId"), arg<S>("name"),
                      arg<S>("queryText"), opt<S>("folder")));
    // The record's id comes first and the connection's second. Both are strings, so swapping the
    // two readers would still compile and address the wrong row.
    t.push_back(async("set_history_favorite", store::toggle_history_favorite, store_db(), arg<S>("id"), id));
    t.push_back(async("update_saved_query", store::update_saved_query, store_db(), arg<S>("id"),
                      arg<store::UpdateSavedQueryPatch>("patch")));

    // The catalogue.
    t.push_back(async("get_constraints", catalog::get_constraints, connections(), id, opt_schema));
    // Databases, schemas and extensions are listed for the connection as a whole, so these rows
    // carry no schema reader.
    t.push_back(async("get_databases", catalog::get_databases, connections(), id));
    t.push_back(async("get_enums", catalog::get_enums, connections(), id, opt_schema));
    t.push_back(async("get_extensions", catalog::get_extensions, connections(), id));
    t.push_back(async("get_functions", catalog::get_functions, connections(), id, opt_schema));
    t.push_back(async("get_hypertables", catalog::get_hypertables, connections(), id, opt_schema));
    t.push_back(async("get_indexes", catalog::get_indexes, connections(), id, opt_schema));
    t.push_back(async("get_schema_graph", catalog::get_schema_graph, connections(), id, opt_schema));
    t.push_back(async("get_schemas", catalog::get_schemas, connections(), id));
    t.push_back(async("get_sequences", catalog::get_sequences, connections(), id, opt_schema));
    // Here the schema is required, because a single table is addressed by schema and name
    // together; the lists around it accept a missing one.
    t.push_back(async("get_table_columns", catalog::get_table_columns, connections(), id, schema, table));
    // Takes the DDL bundle in place of connections(), since the builder also wants the tunnels and
    // the resource directory.
    t.push_back(async("get_table_ddl", catalog::build_table_ddl, ddl_context, id, schema, table));
    t.push_back(async("get_tables", catalog::get_tables, connections(), id, opt_schema));
    t.push_back(async("get_triggers", catalog::get_triggers, connections(), id, opt_schema));
    t.push_back(async("run_maintenance", catalog::run_maintenance, connections(), id, schema, table, arg<S>("action")));

    // Table data.
    // An import's rows come as one table of the request's text, read where they lie.
    t.push_back(async("execute_change", execute_change, connections(), id, arg<tabledata::Change>("change")));
    // back() is the row appended just above, so this line has to stay directly below the
    // execute_change row. A row inserted between them would receive the flag in its place.
    t.back().takes_tables = true;
    t.push_back(async("get_fk_preview", tabledata::get_fk_preview, connections(), id, schema, table, arg<S>("column"),
                      arg<S>("value")));
    // A missing filters or sorts key gives an empty optional, which the handler can tell apart
    // from a list that is present but has no rules.
    t.push_back(async("get_table_data", tabledata::get_table_data, connections(), id, schema, table, opt<I64>("page"),
                      opt<I64>("pageSize"), opt<std::vector<tabledata::FilterRule>>("filters"),
                      opt<std::vector<tabledata::SortRule>>("sorts")));

    // The object designer.
    t.push_back(async("build_object_ddl", objects::build_object_ddl, connections(), id, arg<S>("kind"),
                      arg<json::Node>("params")));
    // The new columns are passed on as a JSON node, like the params of build_object_ddl, so the
    // designer decodes them and not the reader.
    t.push_back(async("build_rebuild_script", objects::build_rebuild_script, connections(), id, schema, table,
                      arg<json::Node>("newColumns")));
    t.push_back(async("create_schema", objects::create_schema, connections(), id, arg<S>("name")));
    t.push_back(async("drop_schema", objects::drop_schema, connections(), id, arg<S>("name"), arg<bool>("cascade")));
    t.push_back(async("get_available_extensions", objects::get_available_extensions, connections(), id));
    // Schema and name do not always single out one object: in PostgreSQL overloaded functions
    // share a name, and triggers on different tables may too. The optional table and arguments
    // leave room to say which one is meant.
    t.push_back(async("get_object_ddl", objects::get_object_ddl, ddl_context, id, schema, arg<S>("objectType"),
                      arg<S>("name"), opt<S>("table"), opt<S>("arguments")));
    t.push_back(async("get_object_dependencies", objects::get_object_dependencies, connections(), id, schema,
                      arg<S>("objectType"), arg<S>("name"), opt<S>("table"), opt<S>("arguments")));
    t.push_back(async("get_role_privileges", objects::get_role_privileges, connections(), id, arg<S>("role")));
    t.push_back(async("get_roles", objects::get_roles, connections(), id));
    t.push_back(async("get_table_foreign_keys", objects::get_table_foreign_keys, connections(), id, schema, table));
    t.push_back(async("get_table_options", objects::get_table_options, connections(), id, schema, table));
    // This answer describes the table at the moment of asking. The table can change before the
    // rebuild runs, which is why execute_change passes the readiness check along again.
    t.push_back(
        async("get_table_rebuild_readiness", objects::get_table_rebuild_readiness, connections(), id, schema, table));
    t.push_back(async("get_tablespaces", objects::get_tablespaces, connections(), id));
    // Two strings in a row: the old name has to be read before the new one, and the compiler would
    // not notice an exchange.
    t.push_back(
        async("rename_schema", objects::rename_schema, connections(), id, arg<S>("oldName"), arg<S>("newName")));
    t.push_back(async("search_objects", objects::search_objects, connections(), id, schema, arg<S>("query")));

    // Schema comparison.
    t.push_back(async("compare_schemas", schemadiff::compare_schemas, store(), connections(),
                      arg<S>("sourceConnectionId"), arg<S>("sourceSchema"), arg<S>("targetConnectionId"),
                      arg<S>("targetSchema")));

    // Backup, restore and sync: each answers a job id at once, the job runs on a thread of its own.
    t.push_back(async("db_sync", start_pg_sync, state(), app_handle(), arg<backup::SyncOptions>("options")));
    t.push_back(sync("detect_mysql_tools", detect_mysql_tools, resource_dir()));
    t.push_back(sync("detect_pg_tools", detect_pg_tools, resource_dir()));
    t.push_back(
        async("mysql_dump", start_mysql_dump, state(), app_handle(), id, arg<backup::MySqlBackupOptions>("options")));
    t.push_back(async("mysql_restore", start_mysql_restore, state(), app_handle(), id,
                      arg<backup::MySqlRestoreOptions>("options")));
    // The sync rows have no id reader, because SyncOptions itself names the source and the target
    // connection. All three engines share that type, so only the command chosen decides which
    // programs or files are used.
    t.push_back(async("mysql_sync", start_mysql_sync, state(), app_handle(), arg<backup::SyncOptions>("options")));
    t.push_back(async("pg_dump", start_pg_dump, state(), app_handle(), id, arg<backup::BackupOptions>("options")));
    t.push_back(
        async("pg_restore", start_pg_restore, state(), app_handle(), id, arg<backup::RestoreOptions>("options")));
    t.push_back(async("sqlite_dump", start_sqlite_dump, state(), app_handle(), id,
                      arg<backup::SqliteBackupOptions>("options")));
    t.push_back(async("sqlite_restore", start_sqlite_restore, state(), app_handle(), id,
                      arg<backup::SqliteRestoreOptions>("options")));
    t.push_back(async("sqlite_sync", start_sqlite_sync, state(), app_handle(), arg<backup::SyncOptions>("options")));

    // The shell.
    t.push_back(sync("greet", greet, arg<S>("name")));
    return t;
}

} // namespace korvanta::app
