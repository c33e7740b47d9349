#pragma once
// The object designer's commands on an open connection. Each one awaits the open-connections
// lock before its lookup and keeps it until its answer is built; only the three schema commands
// change the database. Failures are korvanta::Error with the user's text, database errors sanitised.
#include "catalog/frame.hpp"
#include "catalog/object_lists.hpp"
#include "catalog/table_ddl.hpp"
#include "objects/ddl/pg_object_ddl.hpp"
#include "objects/table_designer.hpp"
#include "util/json.hpp"
#include "util/json_read.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvanta::objects {

using OpenConnections = catalog::OpenConnections;

struct ObjectSearchHit {
    std::string name, schema, object_type;
};

struct ObjectDependency {
    std::string deptype, class_name, name; // class_name: wire name "class"
    /// The dependent object's schema, apart from its bare name; none for catalogues without one.
    std::optional<std::string> schema;
    /// The dependent as the user knows it, e.g. "view public.v"; empty for a schema's relations.
    std::string label;
};

struct RoleMembership {
    std::string role, member, grantor;
    bool admin_option = false;
};

struct RoleInfo {
    std::string name;
    bool superuser = false, inherit = false, create_db = false, create_role = false, can_login = false,
         replication = false, bypass_rls = false;
    std::int64_t connection_limit = -1;
    std::optional<std::string> valid_until;
    std::vector<RoleMembership> memberships;
};

struct RolePrivilege {
    std::string object_class;
    std::optional<std::string> schema;
    std::string name;
    std::vector<std::string> privileges;
    bool grantable = false;
};

struct TablespaceInfo {
    std::string name;
};

/// A table's storage choices as they stand: its tablespace (none: the database's default, which
/// `default_tablespace` names) and its row-level security ("disable", "enable" or "force").
struct TableOptions {
    std::optional<std::string> tablespace;
    std::string default_tablespace;
    std::string rls;
};

void to_json(Json &j, const ObjectSearchHit &v);
void to_json(Json &j, const ObjectDependency &v);
void to_json(Json &j, const RoleMembership &v);
void to_json(Json &j, const RoleInfo &v);
void to_json(Json &j, const RolePrivilege &v);
void to_json(Json &j, const TablespaceInfo &v);
void to_json(Json &j, const TableOptions &v);

/// Appends one privilege row to the answer of get_role_privileges.
void push_role_privilege(std::vector<RolePrivilege> &out, const std::string &object_class,
                         std::optional<std::string> schema, std::string name, std::vector<std::string> privileges,
                         bool grantable);

// Statements and scripts: built, never executed.
Statements build_object_ddl(OpenConnections &open, const std::string &connection_id, const std::string &kind,
                            const json::Node &params);
std::string build_rebuild_script(OpenConnections &open, const std::string &connection_id, const std::string &schema,
                                 const std::string &table, const json::Node &new_columns);
RebuildReadiness get_table_rebuild_readiness(OpenConnections &open, const std::string &connection_id,
                                             const std::string &schema, const std::string &table);
/// The table's foreign keys as the database holds them (PostgreSQL and SQLite).
std::vector<ExistingForeignKey> get_table_foreign_keys(OpenConnections &open, const std::string &connection_id,
                                                       const std::string &schema, const std::string &table);
/// "table"/"TABLE" go to the catalogue's table DDL (every engine it serves); the rest is PostgreSQL-only.
/// `table` names a trigger's table and `arguments` a routine's input argument types (as
/// regprocedure writes them, joined with ","); without them the first object of that name answers.
std::string get_object_ddl(catalog::DdlContext ctx, const std::string &connection_id, const std::string &schema,
                           const std::string &object_type, const std::string &name,
                           const std::optional<std::string> &table, const std::optional<std::string> &arguments);

// Schema statements: names checked before any lookup, then run at once (PostgreSQL only).
void create_schema(OpenConnections &open, const std::string &connection_id, const std::string &name);
void rename_schema(OpenConnections &open, const std::string &connection_id, const std::string &old_name,
                   const std::string &new_name);
void drop_schema(OpenConnections &open, const std::string &connection_id, const std::string &name, bool cascade);

// Catalogue reads.
std::vector<ObjectSearchHit> search_objects(OpenConnections &open, const std::string &connection_id,
                                            const std::string &schema, const std::string &query);
std::vector<ObjectDependency> get_object_dependencies(OpenConnections &open, const std::string &connection_id,
                                                      const std::string &schema, const std::string &object_type,
                                                      const std::string &name, const std::optional<std::string> &table,
                                                      const std::optional<std::string> &arguments);
std::vector<catalog::ExtensionInfo> get_available_extensions(OpenConnections &open, const std::string &connection_id);
std::vector<RoleInfo> get_roles(OpenConnections &open, const std::string &connection_id);
std::vector<RolePrivilege> get_role_privileges(OpenConnections &open, const std::string &connection_id,
                                               const std::string &role);
std::vector<TablespaceInfo> get_tablespaces(OpenConnections &open, const std::string &connection_id);
TableOptions get_table_options(OpenConnections &open, const std::string &connection_id, const std::string &schema,
                               const std::string &table);

} // namespace korvanta::objects
