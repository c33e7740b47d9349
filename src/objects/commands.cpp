// The designer's commands: statements, rebuild scripts, readiness, copy-as-DDL and the schema
// statements that run at once.
#include "objects/commands.hpp"

#include "catalog/object_lists.hpp"
#include "objects/commands_pg.hpp"
#include "objects/ddl/ddl_text.hpp"
#include "objects/ddl/schema_sql.hpp"
#include "objects/role_statements.hpp"
#include "sql/quote.hpp"
#include "util/strings.hpp"

#include <fmt/format.h>

namespace korvanta::objects {

using namespace detail;

namespace {

// Seen on MySQL connections only: both functions that use it have a branch of their own for
// SQLite.
constexpr const char *kRebuildRefusal = "Rebuild is PostgreSQL-only";

// Runs one schema statement on its own, outside any explicit transaction, so it takes effect at once.
void schema_crud(OpenConnections &open, const std::string &connection_id, const std::string &statement) {
    // Declared before conn and alive until the statement has run, because conn refers to a
    // connection reached through it.
    session::ConnectionTurns turns(open);
    pg::Conn &conn = pg_only(turns.require(connection_id), "Schema CRUD is PostgreSQL-only");
    run(conn, statement);
}

// One entry of the copy-as-DDL table. object_type is compared exactly, case included, with the
// type asked for. The sql text is constant: names reach it as bound parameters and are never
// pasted in.
struct DdlQuery {
    const char *object_type;
    const char *sql;
};

// Copy-as-DDL: one catalogue read per type, $1 the name and $2 the schema; triggers, routines and
// constraints also take $3, null or the identity that picks one of the name (the trigger's or
// constraint's table, the routine's input argument types as regprocedure writes them).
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
                "AND ($3::text IS NULL OR c.relname=$3) LIMIT 1"},
    {"function", "SELECT CASE WHEN p.prokind <> 'a' THEN pg_get_functiondef(p.oid) END, p.prokind::text FROM pg_proc p "
                 "JOIN pg_namespace n ON p.pronamespace=n.oid WHERE "
                 "p.proname=$1 AND n.nspname=$2 AND ($3::text IS NULL OR "
                 "p.oid=to_regprocedure(format('%I.%I(%s)', n.nspname, p.proname, $3))) LIMIT 1"},
    {"procedure", "SELECT CASE WHEN p.prokind <> 'a' THEN pg_get_functiondef(p.oid) END, p.prokind::text FROM pg_proc "
                  "p JOIN pg_namespace n ON p.pronamespace=n.oid WHERE "
                  "p.proname=$1 AND n.nspname=$2 AND ($3::text IS NULL OR "
                  "p.oid=to_regprocedure(format('%I.%I(%s)', n.nspname, p.proname, $3))) LIMIT 1"},
    {"sequence", "SELECT c.relname::text, n.nspname::text, s.seqstart::text, s.seqmin::text, s.seqmax::text, "
                 "s.seqincrement::text, CASE WHEN s.seqcycle THEN 'YES' ELSE 'NO' END, format_type(s.seqtypid, NULL), "
                 "s.seqcache::text FROM pg_sequence s JOIN pg_class c ON c.oid = s.seqrelid JOIN pg_namespace n ON "
                 "n.oid = c.relnamespace WHERE c.relname=$1 AND n.nspname=$2 LIMIT 1"},
    {"extension", "SELECT e.extname, n.nspname, e.extversion::text FROM pg_extension e JOIN pg_namespace n ON "
                  "e.extnamespace=n.oid WHERE e.extname=$1 AND n.nspname=$2 LIMIT 1"},
    // A table's constraint, or a domain's: the text names what it is on.
    {"constraint", "SELECT c.conname, ns.nspname, COALESCE(cl.relname, ty.typname), pg_get_constraintdef(c.oid), "
                   "cl.oid IS NULL FROM pg_constraint c LEFT JOIN pg_class cl ON c.conrelid=cl.oid LEFT JOIN pg_type "
                   "ty ON c.contypid=ty.oid JOIN pg_namespace ns ON ns.oid = COALESCE(cl.relnamespace, "
                   "ty.typnamespace) WHERE c.conname=$1 AND ns.nspname=$2 AND ($3::text IS NULL OR "
                   "COALESCE(cl.relname, ty.typname)=$3) LIMIT 1"},
};

// The named catalogue function of a column holding a routine's oid, schema-qualified; null for none.
std::string routine_ref(const char *column) {
    // The column text is pasted into the SQL twice, so it must be a fixed expression from this
    // code and never user input. An unset routine is stored as oid 0; the subquery then finds no
    // row and yields null, which aggregate_sql relies on to leave the option out.
    return fmt::format("(SELECT format('%I.%I', pn.nspname, pp.proname) FROM pg_proc pp JOIN pg_namespace pn ON "
                       "pn.oid = pp.pronamespace WHERE pp.oid = {} AND {} <> 0)",
                       column, column);
}

// CREATE AGGREGATE as pg_dump writes it, with every option that differs from its default.
std::string aggregate_sql() {
    // Each option is a label joined to its value with ||, which gives null when the value is null,
    // and concat_ws skips nulls, so an unset option leaves neither a line nor a stray comma.
    // NULLIF does the same for a space of 0. An aggregate with only a transition function and a
    // state type thus gets two lines, SFUNC and STYPE. FINALFUNC_MODIFY is compared with a default
    // that depends on the kind: 'r' for ordinary aggregates, 'w' for the others. The placeholders
    // {0} to {7} follow the order of the routine_ref calls, so a new one must keep both in step.
    return fmt::format(
        "SELECT format(E'CREATE AGGREGATE %I.%I(%s) (\n    %s\n);', n.nspname, p.proname, "
        "pg_get_function_arguments(p.oid), concat_ws(E',\n    ', 'SFUNC = ' || {0}, 'STYPE = ' || "
        "format_type(a.aggtranstype, NULL), 'SSPACE = ' || NULLIF(a.aggtransspace, 0), 'FINALFUNC = ' || {1}, CASE "
        "WHEN a.aggfinalextra THEN 'FINALFUNC_EXTRA' END, CASE WHEN a.aggfinalfn <> 0 AND a.aggfinalmodify <> CASE "
        "WHEN a.aggkind = 'n' THEN 'r' ELSE 'w' END THEN 'FINALFUNC_MODIFY = ' || CASE a.aggfinalmodify WHEN 'r' "
        "THEN 'READ_ONLY' WHEN 's' THEN 'SHAREABLE' ELSE 'READ_WRITE' END END, 'COMBINEFUNC = ' || {2}, "
        "'SERIALFUNC = ' || {3}, 'DESERIALFUNC = ' || {4}, 'INITCOND = ' || quote_literal(a.agginitval), "
        "'MSFUNC = ' || {5}, 'MINVFUNC = ' || {6}, 'MSTYPE = ' || CASE WHEN a.aggmtranstype <> 0 THEN "
        "format_type(a.aggmtranstype, NULL) END, 'MSSPACE = ' || NULLIF(a.aggmtransspace, 0), 'MFINALFUNC = ' || "
        "{7}, CASE WHEN a.aggmfinalextra THEN 'MFINALFUNC_EXTRA' END, 'MINITCOND = ' || "
        "quote_literal(a.aggminitval), 'SORTOP = ' || CASE WHEN a.aggsortop <> 0 THEN (SELECT "
        "format('OPERATOR(%I.%s)', ons.nspname, o.oprname) FROM pg_operator o JOIN pg_namespace ons ON ons.oid = "
        "o.oprnamespace WHERE o.oid = a.aggsortop) END, CASE p.proparallel WHEN 's' THEN 'PARALLEL = safe' WHEN 'r' "
        "THEN 'PARALLEL = restricted' END, CASE WHEN a.aggkind = 'h' THEN 'HYPOTHETICAL' END)) FROM pg_proc p JOIN "
        "pg_namespace n ON n.oid = p.pronamespace JOIN pg_aggregate a ON a.aggfnoid = p.oid WHERE p.proname=$1 AND "
        "n.nspname=$2 AND ($3::text IS NULL OR p.oid=to_regprocedure(format('%I.%I(%s)', n.nspname, p.proname, "
        "$3))) LIMIT 1",
        routine_ref("a.aggtransfn"), routine_ref("a.aggfinalfn"), routine_ref("a.aggcombinefn"),
        routine_ref("a.aggserialfn"), routine_ref("a.aggdeserialfn"), routine_ref("a.aggmtransfn"),
        routine_ref("a.aggminvtransfn"), routine_ref("a.aggmfinalfn"));
}

// The types whose queries mention $3. PostgreSQL rejects a statement when the number of bound
// values differs from the number it uses, so this list has to agree with kDdlQueries,
// aggregate_sql and the constraint text in ddl_extras_sql.
bool takes_identity(const std::string &type) {
    return type == "trigger" || type == "function" || type == "procedure" || type == "aggregate" ||
           type == "constraint";
}

// Turns the first row of a kDdlQueries read into the object's main statement. The column numbers
// here follow the select lists there, so a change to one needs the same change in the other. The
// schema and name arguments serve the two kinds of view, whose queries return only the definition;
// the other types take their names from the row.
std::string ddl_from_row(const std::string &type, const pg::Result &r, const std::string &schema,
                         const std::string &name) {
    auto col = [&](int c) { return text(r, 0, c); };
    if (type == "view") return view_ddl_text(schema, name, col(0));
    if (type == "materialized view") return materialized_view_ddl_text(schema, name, col(0));
    // The query returns the type name first and the schema second, hence the swapped order. The
    // labels come as one array in text form, such as {new,done}, sorted by enumsortorder, because
    // that order decides how the values compare.
    if (type == "enum") return enum_ddl_text(col(1), col(0), catalog::parse_pg_text_array(col(2)));
    if (type == "sequence") {
        SequenceDdlInput s;
        s.name = col(0);
        s.schema = col(1);
        s.start_value = col(2);
        s.min_value = col(3);
        s.max_value = col(4);
        s.increment = col(5);
        // The query itself spells the flag YES or NO, so anything else counts as not cycling.
        s.cycle = to_lower(col(6)) == "yes";
        s.data_type = col(7);
        s.cache = col(8);
        return sequence_ddl_text(s);
    }
    if (type == "extension") return extension_ddl_text(col(1), col(0), col(2));
    if (type == "constraint") {
        // The fifth column is "cl.oid IS NULL": t means the left join found no table, so the
        // constraint belongs to a domain and needs ALTER DOMAIN. The first three columns are names
        // and get quoted; the fourth is finished SQL from pg_get_constraintdef, such as CHECK
        // (...), and must go in unquoted.
        if (col(4) == "t")
            return fmt::format("ALTER DOMAIN {}.{} ADD CONSTRAINT {} {}", sql::quote_ident(col(1)),
                               sql::quote_ident(col(2)), sql::quote_ident(col(0)), col(3));
        return constraint_ddl_text(col(1), col(2), col(0), col(3));
    }
    // Indexes, triggers, functions and procedures end here, as their queries put the whole
    // statement in the first column. Aggregates were sent to aggregate_sql before this call.
    return col(0); // the server's own CREATE text
}

// What pg_dump writes beside the object's own statement (the same values as its query): comments
// on the view, index, sequence or constraint (and on a view's columns), a materialized view's
// indexes, a sequence's owning column. Each row is one finished statement.
const char *ddl_extras_sql(const std::string &type) {
    // The number k sets the order of the groups: the view's comment, column comments, indexes,
    // then index comments, which can run only once their index exists. Within a group, n puts
    // columns in table order and stmt breaks ties, so the output is the same each time. Groups 3
    // and 4 ask for relkind 'm' and give nothing for a plain view. Descriptions are matched on
    // classoid as well as objoid, because an oid is unique only within its own catalogue.
    if (type == "view" || type == "materialized view")
        return "SELECT stmt FROM (SELECT 1 AS k, 0 AS n, format('COMMENT ON %s %I.%I IS %L', CASE c.relkind WHEN 'm' "
               "THEN 'MATERIALIZED VIEW' ELSE 'VIEW' END, n.nspname, c.relname, d.description) AS stmt FROM pg_class "
               "c JOIN pg_namespace n ON n.oid = c.relnamespace JOIN pg_description d ON d.classoid = "
               "'pg_class'::regclass AND d.objoid = c.oid AND d.objsubid = 0 WHERE c.relname = $1 AND n.nspname = $2 "
               "UNION ALL SELECT 2, d.objsubid, format('COMMENT ON COLUMN %I.%I.%I IS %L', n.nspname, c.relname, "
               "a.attname, d.description) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace JOIN "
               "pg_description d ON d.classoid = 'pg_class'::regclass AND d.objoid = c.oid AND d.objsubid > 0 JOIN "
               "pg_attribute a ON a.attrelid = c.oid AND a.attnum = d.objsubid WHERE c.relname = $1 AND n.nspname = "
               "$2 UNION ALL SELECT 3, 0, pg_get_indexdef(x.indexrelid) FROM pg_class c JOIN pg_namespace n ON n.oid "
               "= c.relnamespace JOIN pg_index x ON x.indrelid = c.oid WHERE c.relkind = 'm' AND c.relname = $1 AND "
               "n.nspname = $2 UNION ALL SELECT 4, 0, format('COMMENT ON INDEX %I.%I IS %L', n.nspname, i.relname, "
               "d.description) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace JOIN pg_index x ON "
               "x.indrelid = c.oid JOIN pg_class i ON i.oid = x.indexrelid JOIN pg_description d ON d.classoid = "
               "'pg_class'::regclass AND d.objoid = i.oid AND d.objsubid = 0 WHERE c.relkind = 'm' AND c.relname = "
               "$1 AND n.nspname = $2) r ORDER BY k, n, stmt";
    // Uses the same joins and the same $3 filter as the main constraint query, so that the comment
    // is looked up by the same table or domain name. DOMAIN is added when no table was joined.
    if (type == "constraint")
        return "SELECT format('COMMENT ON CONSTRAINT %I ON %s%I.%I IS %L', c.conname, CASE WHEN cl.oid IS NULL THEN "
               "'DOMAIN ' ELSE '' END, ns.nspname, COALESCE(cl.relname, ty.typname), d.description) FROM pg_constraint "
               "c LEFT JOIN pg_class cl ON c.conrelid=cl.oid LEFT JOIN pg_type ty ON c.contypid=ty.oid JOIN "
               "pg_namespace ns ON ns.oid = COALESCE(cl.relnamespace, ty.typnamespace) JOIN pg_description d ON "
               "d.classoid = 'pg_constraint'::regclass AND d.objoid = c.oid WHERE c.conname=$1 AND ns.nspname=$2 AND "
               "($3::text IS NULL OR COALESCE(cl.relname, ty.typname)=$3) LIMIT 1";
    // The schema is read from the index's table, which is enough because PostgreSQL keeps an index
    // in the schema of its table. An index without a comment gives no row.
    if (type == "index")
        return "SELECT format('COMMENT ON INDEX %I.%I IS %L', n.nspname, i.relname, d.description) FROM pg_class i "
               "JOIN pg_index x ON x.indexrelid = i.oid JOIN pg_class t ON t.oid = x.indrelid JOIN pg_namespace n ON "
               "n.oid = t.relnamespace JOIN pg_description d ON d.classoid = 'pg_class'::regclass AND d.objoid = "
               "i.oid AND d.objsubid = 0 WHERE i.relname = $1 AND n.nspname = $2";
    // Dependency type 'a' is the link that OWNED BY and serial columns make. The sequence of an
    // identity column is tied with type 'i' and so gets no OWNED BY line. For a serial column id
    // of table t this yields ALTER SEQUENCE public.t_id_seq OWNED BY public.t.id, followed by the
    // comment if there is one.
    if (type == "sequence")
        return "SELECT stmt FROM (SELECT 1 AS k, format('ALTER SEQUENCE %I.%I OWNED BY %I.%I.%I', n.nspname, "
               "c.relname, tn.nspname, t.relname, a.attname) AS stmt FROM pg_class c JOIN pg_namespace n ON n.oid = "
               "c.relnamespace JOIN pg_depend d ON d.classid = 'pg_class'::regclass AND d.objid = c.oid AND "
               "d.refclassid = 'pg_class'::regclass AND d.deptype = 'a' JOIN pg_class t ON t.oid = d.refobjid JOIN "
               "pg_namespace tn ON tn.oid = t.relnamespace JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum = "
               "d.refobjsubid WHERE c.relkind = 'S' AND c.relname = $1 AND n.nspname = $2 UNION ALL SELECT 2, "
               "format('COMMENT ON SEQUENCE %I.%I IS %L', n.nspname, c.relname, d.description) FROM pg_class c JOIN "
               "pg_namespace n ON n.oid = c.relnamespace JOIN pg_description d ON d.classoid = 'pg_class'::regclass "
               "AND d.objoid = c.oid AND d.objsubid = 0 WHERE c.relkind = 'S' AND c.relname = $1 AND n.nspname = $2) "
               "r ORDER BY k";
    // Enums, extensions, triggers and routines have no further statements; null tells
    // get_object_ddl to skip the second query.
    return nullptr;
}

} // namespace

// Chooses the builder by the engine of the open connection. SQLite refuses every kind but table
// and MySQL refuses them all, both by throwing. The MySQL branch has to spell out its return type:
// a lambda that only throws is deduced as void, and std::visit needs the same type from each
// branch.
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
                // A role is the one kind whose builder is given the connection; the others are
                // built from kind and params alone.
                return kind == "role" ? build_pg_role_ddl(*c.client, connection_id, params)
                                      : build_pg_object_ddl(kind, params);
            },
            [&](session::MySqlConnection &) -> Statements { throw Error("Object management is PostgreSQL-only"); },
        },
        turns.require(connection_id));
}

// Returns the script as text. The schema matters for PostgreSQL only, since the SQLite builder is
// given just the table name.
std::string build_rebuild_script(OpenConnections &open, const std::string &connection_id, const std::string &schema,
                                 const std::string &table, const json::Node &new_columns) {
    session::ConnectionTurns turns(open);
    return std::visit(
        session::overloaded{
            [&](session::SqliteConnection &c) { return build_sqlite_rebuild_script(c.db.db(), table, new_columns); },
            [&](session::PostgresConnection &c) {
                // Every statement ends in ";\n"; the script as a whole ends at the last ";".
                std::string script = build_pg_rebuild_script(*c.client, schema, table, new_columns);
                // A script ending in "COMMIT;\n" comes out ending in "COMMIT;". The test for empty
                // comes first because back() on an empty string is undefined, and only one newline
                // is taken off.
                if (!script.empty() && script.back() == '\n') script.pop_back();
                return script;
            },
            [&](session::MySqlConnection &) -> std::string { throw Error(kRebuildRefusal); },
        },
        turns.require(connection_id));
}

// Dispatches over the same engines as build_rebuild_script and refuses MySQL with the same text,
// so a caller that asks for readiness first meets the refusal there.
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

// Reads the keys through the engine's own catalogue reader; SQLite ignores the schema, and MySQL
// is refused with a text of its own.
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

// Runs the main query for the type, turns its row into a statement and appends whatever
// ddl_extras_sql finds. Only "table" is also accepted in capitals; other types must match in lower
// case. An empty table or arguments value switches the identity filter off, and LIMIT 1 then takes
// one of the objects sharing the name.
std::string get_object_ddl(catalog::DdlContext ctx, const std::string &connection_id, const std::string &schema,
                           const std::string &object_type, const std::string &name,
                           const std::optional<std::string> &table, const std::optional<std::string> &arguments) {
    // Tables take the catalogue's road, with its own locking and engines.
    if (object_type == "table" || object_type == "TABLE")
        return catalog::build_table_ddl(ctx, connection_id, schema, name);

    // Made only after the table branch has returned, so it is never held while build_table_ddl
    // does its own locking.
    session::ConnectionTurns turns(ctx.open_connections);
    pg::Conn &conn = pg_only(turns.require(connection_id), "Copy-as-DDL is PostgreSQL-only");
    // The name is $1 and the schema $2, the reverse of this function's own argument order.
    Params params = {name, schema};
    // Triggers and constraints are told apart by their table, routines by their input types. With
    // "integer, integer" the query looks up public.add(integer, integer) through to_regprocedure,
    // which gives null for an unknown signature, so that case matches no row instead of raising an
    // error.
    if (takes_identity(object_type))
        params.push_back(object_type == "trigger" || object_type == "constraint" ? table : arguments);
    // Aggregates have no entry in kDdlQueries; without this line they would fall through to the
    // error at the end.
    if (object_type == "aggregate") return text(run_one(conn, aggregate_sql(), params), 0, 0);
    for (const auto &q : kDdlQueries) {
        if (object_type != q.object_type) continue;
        // For routines the second column is prokind. The CASE in the query keeps
        // pg_get_functiondef away from aggregates, on which it raises an error, and leaves the
        // first column null. The same three parameters then fit aggregate_sql.
        pg::Result r = run_one(conn, q.sql, params);
        // An aggregate has no function definition of its own: it is written as one.
        if ((object_type == "function" || object_type == "procedure") && text(r, 0, 1) == "a")
            return text(run_one(conn, aggregate_sql(), params), 0, 0);
        std::string out = ddl_from_row(object_type, r, schema, name);
        if (const char *extras = ddl_extras_sql(object_type)) {
            // The extras number their parameters as the main query does, so the same list is bound
            // again. No rows is an ordinary result here and leaves the main text as it was, with
            // no semicolon added.
            pg::Result more = run(conn, extras, params);
            // Each further statement stands on its own; the object's own text gets its end first.
            if (more.rows() > 0 && !out.empty() && out.back() != ';') out += ";";
            // The rows carry no semicolon of their own. An index with a comment becomes its CREATE
            // INDEX text, a semicolon, a blank line and then the COMMENT ON INDEX statement with
            // its semicolon.
            for (int i = 0; i < more.rows(); ++i)
                out += "\n\n" + text(more, i, 0) + ";";
        }
        return out;
    }
    // Reached for a type with no entry, for example "role" or "View". The connection has been
    // checked by then, so a wrong engine is reported before a wrong type.
    throw Error(fmt::format("Unsupported object type for DDL: {}", object_type));
}

// The three schema functions differ only in the statement they build; the engine check and the run
// are left to schema_crud, whose errors pass through to the caller.
void create_schema(OpenConnections &open, const std::string &connection_id, const std::string &name) {
    schema_crud(open, connection_id, create_schema_sql(name));
}

// Both names are plain strings, so a call with old and new swapped would still compile.
void rename_schema(OpenConnections &open, const std::string &connection_id, const std::string &old_name,
                   const std::string &new_name) {
    schema_crud(open, connection_id, rename_schema_sql(old_name, new_name));
}

// PostgreSQL by itself refuses to drop a schema that still holds objects, so the caller has to
// choose cascade on purpose.
void drop_schema(OpenConnections &open, const std::string &connection_id, const std::string &name, bool cascade) {
    schema_crud(open, connection_id, drop_schema_sql(name, cascade));
}

} // namespace korvanta::objects
