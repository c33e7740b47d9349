// The object designer: statements, rebuild scripts, copy-as-DDL, schema statements and its
// catalogue reads.
#include "app/command_groups.hpp"
#include "objects/commands.hpp"

#include <string>

namespace korvanta::app {

namespace {

using std::string;

// The params node is passed on unparsed, together with the kind; this layer checks neither, so a
// bad combination has to be dealt with in the objects call.
objects::Statements build_object_ddl(AppState &s, const string &id, const string &kind, const json::Node &params) {
    return objects::build_object_ddl(s.open_connections, id, kind, params);
}
// The result is script text handed back to the caller; nothing in this wrapper runs it. The new
// columns travel as a raw JSON node, so their shape is not checked here.
string build_rebuild_script(AppState &s, const string &id, const string &schema, const string &table,
                            const json::Node &new_columns) {
    return objects::build_rebuild_script(s.open_connections, id, schema, table, new_columns);
}
// Takes the same connection, schema and table as build_rebuild_script but no column list, so its
// answer cannot depend on the columns the caller plans. The two commands are independent: neither
// wrapper calls the other or enforces an order.
objects::RebuildReadiness get_table_rebuild_readiness(AppState &s, const string &id, const string &schema,
                                                      const string &table) {
    return objects::get_table_rebuild_readiness(s.open_connections, id, schema, table);
}
// Needs more than the open connections: the SSH tunnels and the application's resource directory
// go along too, which is why this handler takes the App as well as the state.
string get_object_ddl(AppState &s, App &app, const string &id, const string &schema, const string &object_type,
                      const string &name) {
    // The braces build the context argument in place, so the order of the three values must match
    // the members of the type that objects::get_object_ddl expects.
    return objects::get_object_ddl({s.open_connections, s.ssh_tunnels, app.resource_dir()}, id, schema, object_type,
                                   name);
}
// No lock on the connection registry is taken in this layer; the registry itself is passed down,
// so a wrapper must not lock it around the call without checking what the callee locks.
void create_schema(AppState &s, const string &id, const string &name) {
    objects::create_schema(s.open_connections, id, name);
}
// Old name first, new name second: both are plain strings, so the compiler does not catch a swap
// here or in the registration.
void rename_schema(AppState &s, const string &id, const string &old_name, const string &new_name) {
    objects::rename_schema(s.open_connections, id, old_name, new_name);
}
// The cascade flag has no default at this level; it is a required argument of the command, so the
// caller has to choose explicitly.
void drop_schema(AppState &s, const string &id, const string &name, bool cascade) {
    objects::drop_schema(s.open_connections, id, name, cascade);
}
std::vector<objects::ObjectSearchHit> search_objects(AppState &s, const string &id, const string &schema,
                                                     const string &query) {
    return objects::search_objects(s.open_connections, id, schema, query);
}
// The object is addressed by schema, type and name together, in the same order as get_object_ddl.
std::vector<objects::ObjectDependency> get_object_dependencies(AppState &s, const string &id, const string &schema,
                                                               const string &object_type, const string &name) {
    return objects::get_object_dependencies(s.open_connections, id, schema, object_type, name);
}
// This and the role and tablespace reads take no schema, since they ask about the connection as a
// whole.
std::vector<catalog::ExtensionInfo> get_available_extensions(AppState &s, const string &id) {
    return objects::get_available_extensions(s.open_connections, id);
}
std::vector<objects::RoleInfo> get_roles(AppState &s, const string &id) {
    return objects::get_roles(s.open_connections, id);
}
std::vector<objects::RolePrivilege> get_role_privileges(AppState &s, const string &id, const string &role) {
    return objects::get_role_privileges(s.open_connections, id, role);
}
std::vector<objects::TablespaceInfo> get_tablespaces(AppState &s, const string &id) {
    return objects::get_tablespaces(s.open_connections, id);
}

} // namespace

// Handlers here go through async, as they work over a database connection that may be slow to
// answer. A new command needs its descriptors in the handler's parameter order, with argument
// names spelled as the caller sends them.
void add_objects_commands(CommandTable &t) {
    t.push_back(async("build_object_ddl", build_object_ddl, state(), arg<string>("connectionId"), arg<string>("kind"),
                      arg<json::Node>("params")));
    t.push_back(async("build_rebuild_script", build_rebuild_script, state(), arg<string>("connectionId"),
                      arg<string>("schema"), arg<string>("table"), arg<json::Node>("newColumns")));
    t.push_back(async("get_table_rebuild_readiness", get_table_rebuild_readiness, state(), arg<string>("connectionId"),
                      arg<string>("schema"), arg<string>("table")));
    // app_handle() fills the App parameter and takes no argument from the caller, so it must stay
    // second, right after state().
    t.push_back(async("get_object_ddl", get_object_ddl, state(), app_handle(), arg<string>("connectionId"),
                      arg<string>("schema"), arg<string>("objectType"), arg<string>("name")));
    t.push_back(async("create_schema", create_schema, state(), arg<string>("connectionId"), arg<string>("name")));
    t.push_back(async("rename_schema", rename_schema, state(), arg<string>("connectionId"), arg<string>("oldName"),
                      arg<string>("newName")));
    t.push_back(async("drop_schema", drop_schema, state(), arg<string>("connectionId"), arg<string>("name"),
                      arg<bool>("cascade")));
    t.push_back(async("search_objects", search_objects, state(), arg<string>("connectionId"), arg<string>("schema"),
                      arg<string>("query")));
    t.push_back(async("get_object_dependencies", get_object_dependencies, state(), arg<string>("connectionId"),
                      arg<string>("schema"), arg<string>("objectType"), arg<string>("name")));
    t.push_back(async("get_available_extensions", get_available_extensions, state(), arg<string>("connectionId")));
    t.push_back(async("get_roles", get_roles, state(), arg<string>("connectionId")));
    t.push_back(
        async("get_role_privileges", get_role_privileges, state(), arg<string>("connectionId"), arg<string>("role")));
    t.push_back(async("get_tablespaces", get_tablespaces, state(), arg<string>("connectionId")));
}

} // namespace korvanta::app
