// The designer's read-only catalogue commands: object search, dependencies, available
// extensions, roles, role privileges and tablespaces. Every request value is a bound parameter.
#include "objects/commands.hpp"

#include "objects/commands_pg.hpp"
#include "objects/ddl/schema_sql.hpp"
#include "sql/identifiers.hpp"
#include "util/strings.hpp"

#include <fmt/format.h>

#include <map>

namespace korvanta::objects {

using sql::validate_identifier;

using catalog::parse_pg_text_array;
using namespace detail;

namespace {

// Nine branches over one schema ($2) whose names contain $1 in any letter case. Routines other
// than plain functions and procedures (aggregates, window functions) have no hit type and are
// left out, so they can neither fail the read nor take places of the 100.
constexpr const char *kSearchSql =
    "SELECT name, schema, type FROM ("
    "SELECT table_name::text AS name, table_schema::text AS schema, CASE WHEN table_type = 'VIEW' THEN 'VIEW' ELSE "
    "'TABLE' END AS type FROM information_schema.tables WHERE table_schema = $2::text AND "
    "position(lower($1::text) in lower(table_name))>0 "
    "UNION ALL SELECT matviewname::text, schemaname::text, 'MATERIALIZED VIEW' FROM pg_matviews WHERE schemaname = "
    "$2::text AND position(lower($1::text) in lower(matviewname))>0 "
    "UNION ALL SELECT p.proname::text, n.nspname::text, CASE p.prokind WHEN 'f' THEN 'FUNCTION' WHEN 'p' THEN "
    "'PROCEDURE' END FROM pg_proc p JOIN pg_namespace n ON p.pronamespace = n.oid WHERE n.nspname = $2::text AND "
    "p.prokind IN ('f','p') AND position(lower($1::text) in lower(p.proname))>0 "
    "UNION ALL SELECT t.tgname::text, n.nspname::text, 'TRIGGER' FROM pg_trigger t JOIN pg_class c ON t.tgrelid = "
    "c.oid JOIN pg_namespace n ON c.relnamespace = n.oid WHERE n.nspname = $2::text AND NOT t.tgisinternal AND "
    "position(lower($1::text) in lower(t.tgname))>0 "
    "UNION ALL SELECT sequence_name::text, sequence_schema::text, 'SEQUENCE' FROM information_schema.sequences WHERE "
    "sequence_schema = $2::text AND position(lower($1::text) in lower(sequence_name))>0 "
    "UNION ALL SELECT t.typname::text, n.nspname::text, 'ENUM' FROM pg_type t JOIN pg_namespace n ON t.typnamespace "
    "= n.oid WHERE n.nspname = $2::text AND t.typtype = 'e' AND position(lower($1::text) in lower(t.typname))>0 "
    "UNION ALL SELECT e.extname::text, n.nspname::text, 'EXTENSION' FROM pg_extension e JOIN pg_namespace n ON "
    "e.extnamespace = n.oid WHERE n.nspname = $2::text AND position(lower($1::text) in lower(e.extname))>0 "
    "UNION ALL SELECT i.relname::text, n.nspname::text, 'INDEX' FROM pg_index x JOIN pg_class i ON i.oid = "
    "x.indexrelid JOIN pg_class t ON t.oid = x.indrelid JOIN pg_namespace n ON t.relnamespace = n.oid WHERE "
    "n.nspname = $2::text AND position(lower($1::text) in lower(i.relname))>0 "
    "UNION ALL SELECT c.conname::text, n.nspname::text, 'CONSTRAINT' FROM pg_constraint c JOIN pg_class cl ON "
    "c.conrelid = cl.oid JOIN pg_namespace n ON cl.relnamespace = n.oid WHERE n.nspname = $2::text AND c.contype IN "
    "('c','u','x') AND position(lower($1::text) in lower(c.conname))>0"
    ") hits ORDER BY type, name LIMIT 100";

// What depends on one object ($1, an oid): normal and automatic dependencies, each dependent once
// (a view that reads several columns has one row per column in pg_depend); a view shows through
// its rewrite rule as the view itself. Names are bare, with the schema beside them, so a quoted or
// schema-qualified rendering never stands in for the name; the label names the dependent the way
// the user knows it ("view public.v", "default of column public.t.id"), PostgreSQL's own
// description where no kind of ours fits.
constexpr const char *kDependenciesSql =
    "SELECT deptype, class, name, schema, label FROM (SELECT DISTINCT ON (d.classid, d.objid, d.deptype) "
    "d.deptype::text AS deptype, CASE WHEN d.classid = 'pg_rewrite'::regclass THEN 'pg_class' ELSE "
    "d.classid::regclass::text END AS class, COALESCE(o.name, '') AS name, o.schema, COALESCE(o.label, "
    "pg_describe_object(d.classid, d.objid, d.objsubid)) AS label FROM pg_depend d "
    "LEFT JOIN LATERAL (SELECT c.relname::text AS name, n.nspname::text AS schema, format('%s %I.%I', CASE "
    "c.relkind WHEN 'r' THEN 'table' WHEN 'p' THEN 'table' WHEN 'v' THEN 'view' WHEN 'm' THEN 'materialized view' "
    "WHEN 'i' THEN 'index' WHEN 'I' THEN 'index' WHEN 'S' THEN 'sequence' WHEN 'c' THEN 'type' WHEN 'f' THEN 'foreign "
    "table' ELSE 'relation' END, n.nspname, c.relname) AS label FROM pg_class c JOIN pg_namespace n "
    "ON n.oid = c.relnamespace WHERE d.classid = 'pg_class'::regclass AND c.oid = d.objid "
    "UNION ALL SELECT p.proname::text, n.nspname::text, format('%s %s', CASE p.prokind WHEN 'p' THEN 'procedure' "
    "WHEN 'a' THEN 'aggregate' ELSE 'function' END, p.oid::regprocedure) FROM pg_proc p JOIN pg_namespace n ON n.oid "
    "= p.pronamespace WHERE d.classid = 'pg_proc'::regclass AND p.oid = d.objid "
    "UNION ALL SELECT t.tgname::text, n.nspname::text, format('trigger %I on %I.%I', t.tgname, n.nspname, c.relname) "
    "FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid JOIN pg_namespace n ON n.oid = c.relnamespace WHERE "
    "d.classid = 'pg_trigger'::regclass AND t.oid = d.objid "
    "UNION ALL SELECT t.typname::text, n.nspname::text, format('type %I.%I', n.nspname, t.typname) FROM pg_type t "
    "JOIN pg_namespace n ON n.oid = t.typnamespace WHERE d.classid = 'pg_type'::regclass AND t.oid = d.objid "
    "UNION ALL SELECT c.conname::text, n.nspname::text, CASE WHEN c.conrelid <> 0 THEN format('constraint %I on "
    "%s', c.conname, c.conrelid::regclass) ELSE format('constraint %I on %s', c.conname, c.contypid::regtype) END "
    "FROM pg_constraint c JOIN pg_namespace n ON n.oid = c.connamespace WHERE d.classid = 'pg_constraint'::regclass "
    "AND c.oid = d.objid "
    "UNION ALL SELECT c.relname::text, n.nspname::text, format('%s %I.%I', CASE c.relkind WHEN 'm' THEN "
    "'materialized view' WHEN 'v' THEN 'view' ELSE 'rule ' || quote_ident(r.rulename) || ' on table' END, n.nspname, "
    "c.relname) FROM pg_rewrite r JOIN pg_class c ON c.oid = r.ev_class JOIN pg_namespace n ON n.oid = c.relnamespace "
    "WHERE d.classid = 'pg_rewrite'::regclass AND r.oid = d.objid "
    "UNION ALL SELECT a.attname::text, n.nspname::text, format('default of column %I.%I.%I', n.nspname, c.relname, "
    "a.attname) FROM pg_attrdef ad JOIN pg_class c ON c.oid = ad.adrelid JOIN pg_namespace n ON n.oid = "
    "c.relnamespace JOIN pg_attribute a ON a.attrelid = ad.adrelid AND a.attnum = ad.adnum WHERE d.classid = "
    "'pg_attrdef'::regclass AND ad.oid = d.objid "
    "UNION ALL SELECT p.polname::text, n.nspname::text, format('policy %I on %I.%I', p.polname, n.nspname, "
    "c.relname) FROM pg_policy p JOIN pg_class c ON c.oid = p.polrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
    "WHERE d.classid = 'pg_policy'::regclass AND p.oid = d.objid) o ON true "
    "WHERE d.refobjid = $1::oid AND d.refclassid = $2::regclass AND d.deptype IN ('n','a')) deps ORDER BY deptype, "
    "name";

// The reader takes these columns by position, so their order is fixed: 0 the name, 1 the default
// version, 2 the comment. The view lists what the server has on offer, whether installed in this
// database or not.
constexpr const char *kAvailableExtensionsSql =
    "SELECT name, default_version::text AS version, comment FROM pg_available_extensions ORDER BY name";

// The pattern leaves out the server's predefined roles, whose names start with pg_. A role without
// an expiry has a null rolvaliduntil, which arrives as an empty string and is turned back into
// "none" by get_roles.
constexpr const char *kRolesSql =
    "SELECT rolname, rolsuper, rolinherit, rolcreatedb, rolcreaterole, rolcanlogin, rolreplication, rolbypassrls, "
    "rolconnlimit::int8, COALESCE(rolvaliduntil::text, '') AS rolvaliduntil FROM pg_roles WHERE rolname !~ '^pg_' "
    "ORDER BY rolname";

// By plain names: a role reference puts names that need quoting between double quotes.
constexpr const char *kMembershipsSql =
    "SELECT g.rolname AS role, m.rolname AS member, COALESCE(gr.rolname, '') AS grantor, a.admin_option FROM "
    "pg_auth_members a JOIN pg_roles g ON g.oid = a.roleid JOIN pg_roles m ON m.oid = a.member LEFT JOIN pg_roles gr "
    "ON gr.oid = a.grantor ORDER BY g.rolname, m.rolname";

// The built-in pg_default and pg_global are filtered out here, while the options query below
// applies no such filter. A table's default_tablespace can therefore be pg_default, a name this
// list does not contain.
constexpr const char *kTablespacesSql = "SELECT spcname FROM pg_tablespace WHERE spcname !~ '^pg_' ORDER BY spcname";
// A table in the database's default tablespace has none of its own (reltablespace 0).
constexpr const char *kTableOptionsSql =
    "SELECT ts.spcname, (SELECT d.spcname FROM pg_database db JOIN pg_tablespace d ON d.oid = db.dattablespace "
    "WHERE db.datname = current_database()), CASE WHEN NOT c.relrowsecurity THEN 'disable' "
    "WHEN c.relforcerowsecurity THEN 'force' ELSE 'enable' END "
    "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace LEFT JOIN pg_tablespace ts ON "
    "ts.oid = c.reltablespace WHERE n.nspname = $1 AND c.relname = $2 AND c.relkind IN ('r', 'p') LIMIT 1";

// One entry of the privilege table below. Its query binds the role name as $1 and must return the
// columns name, privileges and grantable, which get_role_privileges looks up by name.
struct PrivilegeQuery {
    // Copied unchanged into RolePrivilege::object_class, so this is the word the client sees.
    const char *object_class;
    // Must agree with the query: true obliges it to return a column named schema, since the lookup
    // throws when that is absent. False leaves the answer's schema unset.
    bool has_schema;
    // Each query groups by object, so one row carries all of a role's privileges on it. bool_or
    // makes the row grantable as soon as one privilege is: SELECT with grant option beside INSERT
    // without it gives grantable = true for the pair.
    const char *sql;
};

// The privileges one role ($1) holds directly, one query per object class, in answer order.
constexpr PrivilegeQuery kPrivilegeQueries[] = {
    {"table", true,
     "SELECT table_schema::text AS schema, table_name::text AS name, array_agg(privilege_type::text) AS privileges, "
     "bool_or(is_grantable = 'YES') AS grantable FROM information_schema.table_privileges WHERE grantee::text = "
     "$1::text AND table_schema NOT IN ('pg_catalog', 'information_schema') GROUP BY table_schema, table_name ORDER "
     "BY table_schema, table_name"},
    {"sequence", true,
     "SELECT n.nspname::text AS schema, c.relname::text AS name, array_agg(a.privilege_type::text) AS privileges, "
     "bool_or(a.is_grantable) AS grantable FROM pg_class c JOIN pg_namespace n ON c.relnamespace = n.oid CROSS JOIN "
     "LATERAL aclexplode(c.relacl) a WHERE c.relkind = 'S' AND n.nspname NOT IN ('pg_catalog', 'information_schema') "
     "AND a.grantee = (SELECT oid FROM pg_roles WHERE rolname = $1::text) GROUP BY n.nspname, c.relname ORDER BY "
     "n.nspname, c.relname"},
    {"routine", true,
     "SELECT routine_schema::text AS schema, routine_name::text AS name, array_agg(privilege_type::text) AS "
     "privileges, bool_or(is_grantable = 'YES') AS grantable FROM information_schema.routine_privileges WHERE "
     "grantee::text = $1::text GROUP BY routine_schema, routine_name ORDER BY routine_schema, routine_name"},
    {"schema", false,
     "SELECT n.nspname::text AS name, array_agg(a.privilege_type::text) AS privileges, bool_or(a.is_grantable) AS "
     "grantable FROM pg_namespace n CROSS JOIN LATERAL aclexplode(n.nspacl) a WHERE n.nspname NOT IN ('pg_catalog', "
     "'information_schema') AND a.grantee = (SELECT oid FROM pg_roles WHERE rolname = $1::text) GROUP BY n.nspname "
     "ORDER BY n.nspname"},
    {"database", false,
     "SELECT d.datname::text AS name, array_agg(a.privilege_type::text) AS privileges, bool_or(a.is_grantable) AS "
     "grantable FROM pg_database d CROSS JOIN LATERAL aclexplode(d.datacl) a WHERE NOT d.datistemplate AND a.grantee "
     "= (SELECT oid FROM pg_roles WHERE rolname = $1::text) GROUP BY d.datname ORDER BY d.datname"},
};

// Finds a result column by its exact name, so the order of a SELECT list can change without
// touching its reader. A missing name means the query and its reader no longer agree, and it
// throws even when the result has no rows, because callers resolve columns before their row loop.
int column(const pg::Result &r, const char *name) {
    for (int c = 0; c < r.cols(); ++c)
        if (r.column_name(c) == name) return c;
    throw Error(fmt::format("column `{}` not found", name));
}

// Reads a connection limit. Text without a leading number, including the empty string a null
// becomes, and numbers beyond 64 bits make stoll throw, and both end as -1. That is RoleInfo's own
// default and PostgreSQL's value for "no limit".
std::int64_t to_int64(const std::string &s) {
    try {
        return std::stoll(s);
    } catch (const std::exception &) {
        return -1;
    }
}

} // namespace

// The JSON library finds these overloads by argument type, so they must stay in the namespace of
// the structs they convert. The key names are the wire format.
void to_json(Json &j, const ObjectSearchHit &v) {
    j = Json{{"name", v.name}, {"schema", v.schema}, {"object_type", v.object_type}};
}

// The schema key is present even without a value, as null, whereas label is left out when empty. A
// client must therefore test label for presence and schema for null.
void to_json(Json &j, const ObjectDependency &v) {
    j = Json{{"deptype", v.deptype}, {"class", v.class_name}, {"name", v.name}, {"schema", nullable(v.schema)}};
    if (!v.label.empty()) j["label"] = v.label;
}

void to_json(Json &j, const RoleMembership &v) {
    j = Json{{"role", v.role}, {"member", v.member}, {"grantor", v.grantor}, {"admin_option", v.admin_option}};
}

void to_json(Json &j, const RoleInfo &v) {
    // Starts as an array so that a role without memberships is sent as [] and not as null.
    Json members = Json::array();
    for (const auto &m : v.memberships)
        members.push_back(m);
    j = Json{{"name", v.name},
             {"superuser", v.superuser},
             {"inherit", v.inherit},
             {"create_db", v.create_db},
             {"create_role", v.create_role},
             {"can_login", v.can_login},
             {"replication", v.replication},
             {"bypass_rls", v.bypass_rls},
             {"connection_limit", v.connection_limit},
             {"valid_until", nullable(v.valid_until)},
             {"memberships", std::move(members)}};
}

// A null tablespace means the table follows the database's default, whose name travels beside it,
// so the client can show the effective tablespace without a second request.
void to_json(Json &j, const TableOptions &v) {
    j = Json{{"tablespace", nullable(v.tablespace)}, {"default_tablespace", v.default_tablespace}, {"rls", v.rls}};
}

void to_json(Json &j, const RolePrivilege &v) {
    j = Json{{"object_class", v.object_class},
             {"schema", nullable(v.schema)},
             {"name", v.name},
             {"privileges", v.privileges},
             {"grantable", v.grantable}};
}

void to_json(Json &j, const TablespaceInfo &v) {
    j = Json{{"name", v.name}};
}

// The strings and the list come by value and are moved into the row, so a caller that is done with
// them can hand them over without a copy.
void push_role_privilege(std::vector<RolePrivilege> &out, const std::string &object_class,
                         std::optional<std::string> schema, std::string name, std::vector<std::string> privileges,
                         bool grantable) {
    // Filled by position: the order here must follow the field order of RolePrivilege.
    // object_class and name are both strings, so swapping them would still compile.
    out.push_back({object_class, std::move(schema), std::move(name), std::move(privileges), grantable});
}

// Unlike the other commands here, search does not refuse other engines: they get an empty list, so
// a search box works on every connection.
std::vector<ObjectSearchHit> search_objects(OpenConnections &open, const std::string &connection_id,
                                            const std::string &schema, const std::string &query) {
    // Declared before anything that uses the connection, so it is destroyed last and the client
    // stays reserved until the rows have been copied out.
    session::ConnectionTurns turns(open);
    auto *pg = std::get_if<session::PostgresConnection>(&turns.require(connection_id));
    if (!pg) return {};
    // The query text is $1 and the schema $2, the reverse of this function's parameters. Matching
    // uses position() on lowered text and not LIKE, so % and _ are ordinary characters: "use"
    // finds "Users", and "a_b" does not find "axb". An empty query matches every name, because
    // position of an empty string is 1. Hits are sorted by type and then name before the cut at
    // 100, so types late in the alphabet are the first to drop out.
    pg::Result r = run(*pg->client, kSearchSql, {query, schema});
    std::vector<ObjectSearchHit> out;
    for (int i = 0; i < r.rows(); ++i)
        out.push_back({text(r, i, 0), text(r, i, 1), text(r, i, 2)});
    return out;
}

// Works in two steps for everything but a schema: the name is resolved to an oid, then pg_depend
// is asked what refers to that oid. A schema takes a shorter way and lists its relations without
// reading pg_depend through kDependenciesSql.
std::vector<ObjectDependency> get_object_dependencies(OpenConnections &open, const std::string &connection_id,
                                                      const std::string &schema, const std::string &object_type,
                                                      const std::string &name, const std::optional<std::string> &table,
                                                      const std::optional<std::string> &arguments) {
    session::ConnectionTurns turns(open);
    pg::Conn &conn = pg_only(turns.require(connection_id), "Dependencies are PostgreSQL-only");
    std::vector<ObjectDependency> out;
    // In this branch the schema argument is not used. Each relation is reported as a normal
    // dependency ("n") of the schema.
    if (to_lower(object_type) == "schema") {
        // The schema to inspect comes as the name.
        pg::Result r = run(conn, schema_relations_query(), {name});
        // The first result column is the bare name and the second is appended to the class text.
        // The label stays empty, so to_json omits it.
        for (int i = 0; i < r.rows(); ++i)
            out.push_back({"n", "pg_class: " + text(r, i, 1), text(r, i, 0), name, {}});
        return out;
    }
    // Lowered once for all the lookups below, so "TRIGGER" and "trigger" behave alike. The error
    // message keeps the caller's spelling.
    const std::string type = to_lower(object_type);
    std::string oid_sql = object_oid_query(type);
    // An empty query is how object_oid_query reports a type it does not know, so this test has to
    // come before the statement is run.
    if (oid_sql.empty()) throw Error(fmt::format("Unsupported object type: {}", object_type));
    // A trigger is one of its table, a routine one of its overloads, when the request says which.
    Params params = {name, schema};
    // The third value is added only for queries that have a third placeholder, because PostgreSQL
    // rejects a statement whose bound values do not match its parameters. For trigger "audit" on
    // table "orders" in schema "app" the list is audit, app, orders. When the request names no
    // table or arguments, the value is still added, as an empty optional.
    if (object_oid_query_takes_identity(type))
        params.push_back(type == "trigger" || type == "constraint" ? table : arguments);
    // An object that does not exist fails here, which keeps it apart from an existing object with
    // no dependents: that one gives an empty list.
    std::string oid = text(run_one(conn, oid_sql, params), 0, 0);
    // An oid is unique only within its own catalogue, so the catalogue name goes along with it.
    // With the oid alone, a dependent of some unrelated object with the same number could match.
    pg::Result r = run(conn, kDependenciesSql, {oid, object_catalog(type)});
    // The schema is read through r.text so that a null stays "none", while text() turns a null
    // into an empty string. The deptype belongs to the query's distinct key, so a dependent with
    // both a normal and an automatic dependency gives two entries.
    for (int i = 0; i < r.rows(); ++i)
        out.push_back({text(r, i, 0), text(r, i, 1), text(r, i, 2), r.text(i, 3), text(r, i, 4)});
    return out;
}

std::vector<catalog::ExtensionInfo> get_available_extensions(OpenConnections &open, const std::string &connection_id) {
    session::ConnectionTurns turns(open);
    pg::Conn &conn = pg_only(turns.require(connection_id), "Extensions are PostgreSQL-only");
    // The second field of each entry below is left empty because this query has nothing to fill it
    // with. The comment keeps its null as "none".
    pg::Result r = run(conn, kAvailableExtensionsSql);
    std::vector<catalog::ExtensionInfo> out;
    // An extension whose control file names no default version answers an empty version.
    for (int i = 0; i < r.rows(); ++i)
        out.push_back({text(r, i, 0), "", text(r, i, 1), r.text(i, 2)});
    return out;
}

// Reads roles and memberships in two statements and joins them here by name. A role without
// memberships keeps its entry with an empty list, and the answer stays in the order of the role
// query.
std::vector<RoleInfo> get_roles(OpenConnections &open, const std::string &connection_id) {
    session::ConnectionTurns turns(open);
    pg::Conn &conn = pg_only(turns.require(connection_id), "Roles are PostgreSQL-only");
    pg::Result roles = run(conn, kRolesSql);
    pg::Result members = run(conn, kMembershipsSql);

    std::vector<RoleInfo> out;
    // Maps a role name to its position in out. A position stays valid when the vector grows, which
    // a pointer or reference to an element would not.
    std::map<std::string, std::size_t> index; // byte-wise name comparison
    const int c_name = column(roles, "rolname"), c_super = column(roles, "rolsuper"),
              c_inherit = column(roles, "rolinherit"), c_createdb = column(roles, "rolcreatedb"),
              c_createrole = column(roles, "rolcreaterole"), c_login = column(roles, "rolcanlogin"),
              c_repl = column(roles, "rolreplication"), c_bypass = column(roles, "rolbypassrls"),
              c_limit = column(roles, "rolconnlimit"), c_valid = column(roles, "rolvaliduntil");
    // Only roles returned by kRolesSql get an entry, and this loop must finish before memberships
    // are handed out, since those look their member up in the index.
    for (int i = 0; i < roles.rows(); ++i) {
        RoleInfo role;
        role.name = text(roles, i, c_name);
        role.superuser = flag(roles, i, c_super);
        role.inherit = flag(roles, i, c_inherit);
        role.create_db = flag(roles, i, c_createdb);
        role.create_role = flag(roles, i, c_createrole);
        role.can_login = flag(roles, i, c_login);
        role.replication = flag(roles, i, c_repl);
        role.bypass_rls = flag(roles, i, c_bypass);
        role.connection_limit = to_int64(text(roles, i, c_limit));
        // Empty text stands for a role without an expiry. Leaving the optional unset sends null to
        // the client instead of an empty date.
        if (std::string v = text(roles, i, c_valid); !v.empty()) role.valid_until = std::move(v);
        // The index entry comes before the push: out.size() is then the position the role is about
        // to take, and role.name has not been moved away yet.
        index.emplace(role.name, out.size());
        out.push_back(std::move(role));
    }
    const int m_role = column(members, "role"), m_member = column(members, "member"),
              m_grantor = column(members, "grantor"), m_admin = column(members, "admin_option");
    for (int i = 0; i < members.rows(); ++i) {
        auto it = index.find(text(members, i, m_member));
        // Members that kRolesSql leaves out have no entry. For example, the predefined pg_monitor
        // is itself a member of pg_read_all_settings, and that row is skipped.
        if (it == index.end()) continue;
        // Stored under the member, so a role lists what it belongs to, not who belongs to it: with
        // app a member of readers, the row appears under app. Only the member is looked up, so the
        // granting role may well be a pg_ one.
        out[it->second].memberships.push_back(
            {text(members, i, m_role), it->first, text(members, i, m_grantor), flag(members, i, m_admin)});
    }
    return out;
}

// Reports direct grants only: rights that come through another role or through PUBLIC do not
// appear. Sequences, schemas and databases are read from their stored access lists, which are null
// until a first GRANT or REVOKE, so an owner's default rights there stay invisible until then.
std::vector<RolePrivilege> get_role_privileges(OpenConnections &open, const std::string &connection_id,
                                               const std::string &role) {
    session::ConnectionTurns turns(open);
    pg::Conn &conn = pg_only(turns.require(connection_id), "Privileges are PostgreSQL-only");
    // The name is also bound as a parameter below, so this check is not what keeps it out of the
    // SQL text. It runs after pg_only, so another engine is refused first.
    validate_identifier(role);
    std::vector<RolePrivilege> out;
    // The classes are appended in table order: tables, sequences, routines, schemas, databases. A
    // failure in one query throws, so no partial answer is returned.
    for (const auto &q : kPrivilegeQueries) {
        pg::Result r = run(conn, q.sql, {role});
        // The schema column is looked up only where the query has one, since column() throws
        // otherwise. The -1 then tells the row loop to leave the schema unset.
        const int c_schema = q.has_schema ? column(r, "schema") : -1, c_name = column(r, "name"),
                  c_privs = column(r, "privileges"), c_grant = column(r, "grantable");
        for (int i = 0; i < r.rows(); ++i) {
            std::optional<std::string> schema;
            if (c_schema >= 0) schema = text(r, i, c_schema);
            // The privileges arrive as PostgreSQL's array text, such as {SELECT,INSERT}, and are
            // split into a list. array_agg has no ORDER BY, so their order within a row is not
            // fixed.
            push_role_privilege(out, q.object_class, std::move(schema), text(r, i, c_name),
                                parse_pg_text_array(text(r, i, c_privs)), flag(r, i, c_grant));
        }
    }
    return out;
}

// Both names are compared exactly as stored in the catalogue, so letter case matters.
TableOptions get_table_options(OpenConnections &open, const std::string &connection_id, const std::string &schema,
                               const std::string &table) {
    session::ConnectionTurns turns(open);
    pg::Conn &conn = pg_only(turns.require(connection_id), "Tablespaces are PostgreSQL-only");
    pg::Result r = run(conn, kTableOptionsSql, {schema, table});
    // The query accepts ordinary and partitioned tables only, so a view of that name also ends
    // here as not found.
    if (r.rows() != 1) throw Error(fmt::format("Table not found: {}.{}", schema, table));
    TableOptions o;
    // Kept as an optional: for a table in the default tablespace the left join finds no row, and
    // the null becomes "none", while default_tablespace still gets its name from the database.
    o.tablespace = r.text(0, 0);
    o.default_tablespace = text(r, 0, 1);
    // "force" needs both flags. A table with the force flag set but row security switched off
    // reads "disable", because the query tests that case first.
    o.rls = text(r, 0, 2);
    return o;
}

// Returns names only, sorted by the query. The built-in tablespaces are already gone at this
// point.
std::vector<TablespaceInfo> get_tablespaces(OpenConnections &open, const std::string &connection_id) {
    session::ConnectionTurns turns(open);
    pg::Conn &conn = pg_only(turns.require(connection_id), "Tablespaces are PostgreSQL-only");
    pg::Result r = run(conn, kTablespacesSql);
    const int c_name = column(r, "spcname");
    std::vector<TablespaceInfo> out;
    for (int i = 0; i < r.rows(); ++i)
        out.push_back({text(r, i, c_name)});
    return out;
}

} // namespace korvanta::objects
