// The designer's commands: statements, rebuild scripts, readiness, copy-as-DDL and the schema
// statements that run at once.
#include "objects/commands.hpp"

#include "catalog/object_lists.hpp"
#include "objects/commands_pg.hpp"
#include "objects/ddl/ddl_text.hpp"
#include "objects/ddl/schema_sql.hpp"
#include "objects/role_statements.hpp"
#include "util/strings.hpp"

#include <fmt/format.h>

namespace korvanta::objects {

using namespace detail;

namespace {

constexpr const char *kRebuildRefusal = "Rebuild is PostgreSQL-only";

// Runs one schema statement on its own, outside any explicit transaction, so it takes effect at once.
void schema_crud(OpenConnections &open, const std::string &connection_id, const std::string &statement) {
    session::ConnectionTurns turns(open);
    pg::Conn &conn = pg_only(turns.require(connection_id), "Schema CRUD is PostgreSQL-only");
    run(conn, statement);
}

struct DdlQuery {
    const char *object_type;
    const char *sql;
};

// Copy-as-DDL: one catalogue read per type, $1 the name and $2 the schema.
constexpr DdlQuery kDdlQueries[] = {
    {"view", "SELECT pg_get_viewdef(c.oid, true) FROM pg_class c JOIN pg_namespace n ON c.relnamespace=n.oid WHERE "
             "c.relname=$1 AND n.nspname=$2 AND c.relkind='v' LIMIT 1"},
    {"materialized view", "SELECT definition FROM pg_matviews WHERE matviewname=$1 AND schemaname=$2 LIMIT 1"},
    {"enum", "SELECT t.typname, n.nspname, ARRAY(SELECT e.enumlabel FROM pg_enum e WHERE e.enumtypid=t.oid ORDER BY "
             "e.enumsortorder) FROM pg_type t JOIN pg_namespace n ON t.typnamespace=n.oid WHERE t.typname=$1 AND "
             "n.nspname=$2 AND t.typtype='e' LIMIT 1"},
    {"index", "SELECT pg_get_indexdef(ix.indexrelid) FROM pg_index ix JOIN pg_class i ON i.oid=ix.indexrelid JOIN "
              "pg_class t ON t.oid=ix.indrelid JOIN pg_namespace n ON t.relnamespace=n.oid WHERE i.relname=$1 AND "
              "n.nspname=$2 LIMIT 1"},
    {"trigger", "SELECT pg_get_triggerdef(t.oid) FROM pg_trigger t JOIN pg_class c ON t.tgrelid=c.oid JOIN "
                "pg_namespace n ON c.relnamespace=n.oid WHERE t.tgname=$1 AND n.nspname=$2 AND NOT t.tgisinternal "
                "LIMIT 1"},
    {"function", "SELECT pg_get_functiondef(p.oid) FROM pg_proc p JOIN pg_namespace n ON p.pronamespace=n.oid WHERE "
                 "p.proname=$1 AND n.nspname=$2 LIMIT 1"},
    {"procedure", "SELECT pg_get_functiondef(p.oid) FROM pg_proc p JOIN pg_namespace n ON p.pronamespace=n.oid WHERE "
                  "p.proname=$1 AND n.nspname=$2 LIMIT 1"},
    {"sequence", "SELECT sequence_name::text, sequence_schema::text, start_value::text, minimum_value::text, "
                 "maximum_value::text, increment::text, cycle_option::text FROM information_schema.sequences WHERE "
                 "sequence_name=$1 AND sequence_schema=$2 LIMIT 1"},
    {"extension", "SELECT e.extname, n.nspname, e.extversion::text FROM pg_extension e JOIN pg_namespace n ON "
                  "e.extnamespace=n.oid WHERE e.extname=$1 AND n.nspname=$2 LIMIT 1"},
    {"constraint", "SELECT c.conname, ns.nspname, cl.relname, pg_get_constraintdef(c.oid) FROM pg_constraint c JOIN "
                   "pg_class cl ON c.conrelid=cl.oid JOIN pg_namespace ns ON cl.relnamespace=ns.oid WHERE "
                   "c.conname=$1 AND ns.nspname=$2 LIMIT 1"},
};

std::string ddl_from_row(const std::string &type, const pg::Result &r, const std::string &schema,
                         const std::string &name) {
    auto col = [&](int c) { return text(r, 0, c); };
    if (type == "view") return view_ddl_text(schema, name, col(0));
    if (type == "materialized view") return materialized_view_ddl_text(schema, name, col(0));
    if (type == "enum") return enum_ddl_text(col(1), col(0), catalog::parse_pg_text_array(col(2)));
    if (type == "sequence") {
        SequenceDdlInput s;
        s.name = col(0);
        s.schema = col(1);
        s.start_value = col(2);
        s.min_value = col(3);
        s.max_value = col(4);
        s.increment = col(5);
        s.cycle = to_lower(col(6)) == "yes";
        return sequence_ddl_text(s);
    }
    if (type == "extension") return extension_ddl_text(col(1), col(0), col(2));
    if (type == "constraint") return constraint_ddl_text(col(1), col(2), col(0), col(3));
    return col(0); // the server's own CREATE text
}

} // namespace

Statements build_object_ddl(OpenConnections &open, const std::string &connection_id, const std::string &kind,
                            const json::Node &params) {
    session::ConnectionTurns turns(open);
    return std::visit(
        session::overloaded{
            [&](session::SqliteConnection &c) {
                // Tables are the only objects SQLite's designer makes.
                if (kind != "table") throw Error("Object management is PostgreSQL-only");
                return build_sqlite_table_ddl(c.db.db(), params);
            },
            [&](session::PostgresConnection &c) {
                return kind == "role" ? build_pg_role_ddl(*c.client, connection_id, params)
                                      : build_pg_object_ddl(kind, params);
            },
            [&](session::MySqlConnection &) -> Statements { throw Error("Object management is PostgreSQL-only"); },
        },
        turns.require(connection_id));
}

std::string build_rebuild_script(OpenConnections &open, const std::string &connection_id, const std::string &schema,
                                 const std::string &table, const json::Node &new_columns) {
    session::ConnectionTurns turns(open);
    return std::visit(
        session::overloaded{
            [&](session::SqliteConnection &c) { return build_sqlite_rebuild_script(c.db.db(), table, new_columns); },
            [&](session::PostgresConnection &c) {
                // Every statement ends in ";\n"; the script as a whole ends at the last ";".
                std::string script = build_pg_rebuild_script(*c.client, schema, table, new_columns);
                if (!script.empty() && script.back() == '\n') script.pop_back();
                return script;
            },
            [&](session::MySqlConnection &) -> std::string { throw Error(kRebuildRefusal); },
        },
        turns.require(connection_id));
}

RebuildReadiness get_table_rebuild_readiness(OpenConnections &open, const std::string &connection_id,
                                             const std::string &schema, const std::string &table) {
    session::ConnectionTurns turns(open);
    return std::visit(
        session::overloaded{
            [&](session::SqliteConnection &c) { return sqlite_table_rebuild_readiness(c.db.db(), table); },
            [&](session::PostgresConnection &c) { return pg_table_rebuild_readiness(*c.client, schema, table); },
            [&](session::MySqlConnection &) -> RebuildReadiness { throw Error(kRebuildRefusal); },
        },
        turns.require(connection_id));
}

std::vector<ExistingForeignKey> get_table_foreign_keys(OpenConnections &open, const std::string &connection_id,
                                                       const std::string &schema, const std::string &table) {
    session::ConnectionTurns turns(open);
    return std::visit(
        session::overloaded{
            [&](session::SqliteConnection &c) { return read_sqlite_table_foreign_keys(c.db.db(), table); },
            [&](session::PostgresConnection &c) { return read_pg_table_foreign_keys(*c.client, schema, table); },
            [&](session::MySqlConnection &) -> std::vector<ExistingForeignKey> {
                throw Error("Table management is not supported for this database type.");
            },
        },
        turns.require(connection_id));
}

std::string get_object_ddl(catalog::DdlContext ctx, const std::string &connection_id, const std::string &schema,
                           const std::string &object_type, const std::string &name) {
    // Tables take the catalogue's road, with its own locking and engines.
    if (object_type == "table" || object_type == "TABLE")
        return catalog::build_table_ddl(ctx, connection_id, schema, name);

    session::ConnectionTurns turns(ctx.open_connections);
    pg::Conn &conn = pg_only(turns.require(connection_id), "Copy-as-DDL is PostgreSQL-only");
    for (const auto &q : kDdlQueries) {
        if (object_type != q.object_type) continue;
        pg::Result r = run_one(conn, q.sql, {name, schema});
        return ddl_from_row(object_type, r, schema, name);
    }
    throw Error(fmt::format("Unsupported object type for DDL: {}", object_type));
}

void create_schema(OpenConnections &open, const std::string &connection_id, const std::string &name) {
    schema_crud(open, connection_id, create_schema_sql(name));
}

void rename_schema(OpenConnections &open, const std::string &connection_id, const std::string &old_name,
                   const std::string &new_name) {
    schema_crud(open, connection_id, rename_schema_sql(old_name, new_name));
}

void drop_schema(OpenConnections &open, const std::string &connection_id, const std::string &name, bool cascade) {
    schema_crud(open, connection_id, drop_schema_sql(name, cascade));
}

} // namespace korvanta::objects
