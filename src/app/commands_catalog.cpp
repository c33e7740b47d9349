// Catalogue lists of an open connection.
#include "app/command_groups.hpp"
#include "catalog/columns.hpp"
#include "catalog/hypertables.hpp"
#include "catalog/lists.hpp"
#include "catalog/maintenance.hpp"
#include "catalog/object_lists.hpp"
#include "catalog/schema_graph.hpp"
#include "catalog/table_ddl.hpp"

#include <optional>
#include <string>
#include <vector>

namespace korvanta::app {

namespace {

// These wrappers receive the whole application state and pass on just the registry of open
// connections. They share their names with the catalogue functions, so the catalog:: prefix inside
// is needed to reach the real one.
std::vector<std::string> get_databases(AppState &s, const std::string &id) {
    return catalog::get_databases(s.open_connections, id);
}
std::vector<std::string> get_schemas(AppState &s, const std::string &id) {
    return catalog::get_schemas(s.open_connections, id);
}
std::vector<catalog::TableInfo> get_tables(AppState &s, const std::string &id,
                                           const std::optional<std::string> &schema) {
    // A missing schema is passed on as an empty optional; what it means is left to the catalogue
    // function.
    return catalog::get_tables(s.open_connections, id, schema);
}
catalog::SchemaGraph get_schema_graph(AppState &s, const std::string &id, const std::optional<std::string> &schema) {
    return catalog::get_schema_graph(s.open_connections, id, schema);
}
std::vector<query::ColumnInfo> get_table_columns(AppState &s, const std::string &id, const std::string &schema,
                                                 const std::string &table) {
    return catalog::get_table_columns(s.open_connections, id, schema, table);
}

// The object lists share one shape: (registry, id, optional schema).
template <auto List> auto schema_list(AppState &s, const std::string &id, const std::optional<std::string> &schema) {
    // List is a function given as a template argument, so each list gets a wrapper of its own with
    // the return type deduced from it. For example, schema_list<catalog::get_enums> calls
    // catalog::get_enums with the registry, id and schema. A function with other parameters does
    // not fit and needs a written wrapper.
    return List(s.open_connections, id, schema);
}
// Written out because extensions are listed without a schema, which the template above would pass.
std::vector<catalog::ExtensionInfo> get_extensions(AppState &s, const std::string &id) {
    return catalog::get_extensions(s.open_connections, id);
}

std::string get_table_ddl(AppState &s, App &app, const std::string &id, const std::string &schema,
                          const std::string &table) {
    // The braces build the DDL context in place, by position: connections, tunnels, resource
    // directory. The last one is the reason this wrapper also takes the application.
    return catalog::build_table_ddl({s.open_connections, s.ssh_tunnels, app.resource_dir()}, id, schema, table);
}
catalog::MaintenanceResult run_maintenance(AppState &s, const std::string &id, const std::string &schema,
                                           const std::string &table, const std::string &action) {
    // The action stays plain text here; catalog::run_maintenance decides what each word does.
    return catalog::run_maintenance(s.open_connections, id, schema, table, action);
}

} // namespace

// The readers in a row follow the wrapper's parameters in order, starting with state(). Each row
// is async, so no catalogue query runs on the event-loop thread.
void add_catalog_commands(CommandTable &t) {
    t.push_back(async("get_databases", get_databases, state(), arg<std::string>("connectionId")));
    t.push_back(async("get_schemas", get_schemas, state(), arg<std::string>("connectionId")));
    t.push_back(async("get_tables", get_tables, state(), arg<std::string>("connectionId"), opt<std::string>("schema")));
    t.push_back(async("get_schema_graph", get_schema_graph, state(), arg<std::string>("connectionId"),
                      opt<std::string>("schema")));
    t.push_back(async("get_table_columns", get_table_columns, state(), arg<std::string>("connectionId"),
                      arg<std::string>("schema"), arg<std::string>("table")));
    // The instantiated template is itself the handler, so another list of this shape needs only a
    // row and no new wrapper.
    t.push_back(async("get_indexes", schema_list<catalog::get_indexes>, state(), arg<std::string>("connectionId"),
                      opt<std::string>("schema")));
    t.push_back(async("get_constraints", schema_list<catalog::get_constraints>, state(),
                      arg<std::string>("connectionId"), opt<std::string>("schema")));
    t.push_back(async("get_functions", schema_list<catalog::get_functions>, state(), arg<std::string>("connectionId"),
                      opt<std::string>("schema")));
    t.push_back(async("get_triggers", schema_list<catalog::get_triggers>, state(), arg<std::string>("connectionId"),
                      opt<std::string>("schema")));
    t.push_back(async("get_sequences", schema_list<catalog::get_sequences>, state(), arg<std::string>("connectionId"),
                      opt<std::string>("schema")));
    t.push_back(async("get_enums", schema_list<catalog::get_enums>, state(), arg<std::string>("connectionId"),
                      opt<std::string>("schema")));
    t.push_back(async("get_extensions", get_extensions, state(), arg<std::string>("connectionId")));
    t.push_back(async("get_hypertables", schema_list<catalog::get_hypertables>, state(),
                      arg<std::string>("connectionId"), opt<std::string>("schema")));
    // app_handle() stands second because the wrapper takes the application right after the state.
    t.push_back(async("get_table_ddl", get_table_ddl, state(), app_handle(), arg<std::string>("connectionId"),
                      arg<std::string>("schema"), arg<std::string>("table")));
    // Schema and table are both required, so a request always names one table and cannot ask for a
    // whole schema by leaving the table out.
    t.push_back(async("run_maintenance", run_maintenance, state(), arg<std::string>("connectionId"),
                      arg<std::string>("schema"), arg<std::string>("table"), arg<std::string>("action")));
}

} // namespace korvanta::app
