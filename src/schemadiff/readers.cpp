/*
 * Reads one schema of a live database into a SchemaSnapshot, with a separate reader for
 * PostgreSQL, MySQL or MariaDB, and SQLite. Each reader runs fixed catalogue queries and folds the
 * rows, by position in the select list, into tables first and then into the constraints, indexes
 * and foreign keys attached to them. Rows whose table was not collected are dropped, so the table
 * pass has to come before the others. The finished snapshot goes through cap_snapshot before it is
 * returned. fetch_schema_snapshot picks the reader from the kind of open connection, and failures
 * caught from the PostgreSQL and MySQL drivers are rethrown as Error.
 */
#include "schemadiff/readers.hpp"

#include "results/cells.hpp"
#include "sql/quote.hpp"
#include "util/error.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

namespace korvanta::schemadiff {

using session::MySqlConnection;
using session::overloaded;
using session::PostgresConnection;
using session::SqliteConnection;

// Prefers the server's own report, giving text of the form "what: ERROR: message". Without a
// report it falls back to the error's cause, and with neither to the plain what() text. A report
// that lacks a severity is shown as ERROR, and a missing message becomes empty.
std::string pg_error_text(const pg::Error &e) {
    if (const auto &r = e.report())
        return fmt::format("{}: {}: {}", e.what(), r->severity.value_or("ERROR"), r->message.value_or(""));
    if (!e.cause().empty()) return fmt::format("{}: {}", e.what(), e.cause());
    return e.what();
}

// ---------------------------------------------------------------------------------- PostgreSQL

namespace {

// Besides the column itself: generation, identity and a collation other than the type's; and per
// table its partition key, or as a partition its parent and bound.
constexpr const char *kPgColumns =
    "SELECT c.relname, a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod), NOT a.attnotnull, "
    "pg_catalog.pg_get_expr(d.adbin, d.adrelid), a.attgenerated::text, a.attidentity::text, CASE WHEN a.attcollation "
    "<> ty.typcollation AND a.attcollation <> 0 THEN a.attcollation::pg_catalog.regcollation::text END, CASE WHEN "
    "c.relkind = 'p' THEN pg_catalog.pg_get_partkeydef(c.oid) END, CASE WHEN c.relispartition THEN (SELECT "
    "i.inhparent::pg_catalog.regclass::text FROM pg_catalog.pg_inherits i WHERE i.inhrelid = c.oid LIMIT 1) END, "
    "CASE WHEN c.relispartition THEN pg_catalog.pg_get_expr(c.relpartbound, c.oid) END, CASE WHEN c.relispartition "
    "THEN (SELECT p.relname FROM pg_catalog.pg_inherits i JOIN pg_catalog.pg_class p ON p.oid = i.inhparent WHERE "
    "i.inhrelid = c.oid AND p.relnamespace = c.relnamespace LIMIT 1) END FROM pg_catalog.pg_class c "
    "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND "
    "a.attnum > 0 AND NOT a.attisdropped JOIN pg_catalog.pg_type ty ON ty.oid = a.atttypid LEFT JOIN "
    "pg_catalog.pg_attrdef d ON d.adrelid = c.oid AND d.adnum = a.attnum WHERE n.nspname = $1 AND c.relkind IN ('r', "
    "'p') ORDER BY c.relname, a.attnum";

// A partition's copies of its parent's constraints are the parent's, not its own.
constexpr const char *kPgConstraints =
    "SELECT cl.relname, con.conname, con.contype::text, (SELECT string_agg(a.attname, ', ' ORDER BY k.ord) FROM "
    "unnest(con.conkey) WITH ORDINALITY AS k(attnum, ord) JOIN pg_attribute a ON a.attrelid = con.conrelid AND "
    "a.attnum = k.attnum), (SELECT string_agg(a.attname, ', ' ORDER BY k.ord) FROM unnest(con.confkey) WITH "
    "ORDINALITY AS k(attnum, ord) JOIN pg_attribute a ON a.attrelid = con.confrelid AND a.attnum = k.attnum), (SELECT "
    "n2.nspname || '.' || cl2.relname FROM pg_class cl2 JOIN pg_namespace n2 ON n2.oid = cl2.relnamespace WHERE "
    "cl2.oid = con.confrelid), con.confdeltype::text, con.confupdtype::text, pg_get_constraintdef(con.oid, true) FROM "
    "pg_catalog.pg_constraint con JOIN pg_catalog.pg_class cl ON cl.oid = con.conrelid JOIN pg_catalog.pg_namespace n "
    "ON n.oid = cl.relnamespace WHERE n.nspname = $1 AND con.contype IN ('p', 'u', 'c', 'f') AND con.conparentid = 0 "
    "AND (con.conislocal OR NOT cl.relispartition) ORDER BY cl.relname, con.contype, con.conname";

// A partition's copy of its parent's index is the parent's index, not one of its own.
constexpr const char *kPgIndexes =
    "SELECT t.relname, i.relname, ix.indisunique, (SELECT string_agg(a.attname, ', ' ORDER BY k.ord) FROM "
    "unnest(ix.indkey) WITH ORDINALITY AS k(attnum, ord) JOIN pg_attribute a ON a.attrelid = ix.indrelid AND a.attnum "
    "= k.attnum WHERE k.attnum > 0), pg_catalog.pg_get_indexdef(i.oid, 0, true) FROM pg_index ix JOIN pg_class i ON "
    "i.oid = ix.indexrelid JOIN pg_class t ON t.oid = ix.indrelid JOIN pg_namespace n ON n.oid = t.relnamespace WHERE "
    "n.nspname = $1 AND NOT ix.indisprimary AND NOT i.relispartition AND NOT EXISTS (SELECT 1 FROM pg_constraint con "
    "WHERE con.conindid = i.oid) ORDER BY t.relname, i.relname";

// Plain and materialized views share one result, told apart by the constant in the fourth value.
// ORDER BY 2 sorts the combined rows by view name, whichever half they came from.
constexpr const char *kPgViews =
    "SELECT v.schemaname, v.viewname, v.definition, false FROM pg_views v WHERE v.schemaname = $1 UNION ALL SELECT "
    "v.schemaname, v.matviewname, v.definition, true FROM pg_matviews v WHERE v.schemaname = $1 ORDER BY 2";

// With the type, the position (so that new bounds can restart it) and the owning column of the
// same schema.
constexpr const char *kPgSequences =
    "SELECT s.sequence_schema, s.sequence_name, COALESCE(s.start_value::text, '1'), COALESCE(s.increment::text, '1'), "
    "COALESCE(s.minimum_value::text, '1'), COALESCE(s.maximum_value::text, '9223372036854775807'), s.cycle_option = "
    "'YES', s.data_type::text, ps.last_value::text, ot.relname, oa.attname FROM information_schema.sequences s LEFT "
    "JOIN pg_catalog.pg_sequences ps ON ps.schemaname = s.sequence_schema AND ps.sequencename = s.sequence_name LEFT "
    "JOIN pg_catalog.pg_namespace sn ON sn.nspname = s.sequence_schema LEFT JOIN pg_catalog.pg_class sc ON "
    "sc.relnamespace = sn.oid AND sc.relname = s.sequence_name LEFT JOIN pg_catalog.pg_depend dep ON dep.classid = "
    "'pg_catalog.pg_class'::pg_catalog.regclass AND dep.objid = sc.oid AND dep.refclassid = "
    "'pg_catalog.pg_class'::pg_catalog.regclass AND dep.deptype = 'a' LEFT JOIN pg_catalog.pg_class ot ON ot.oid = "
    "dep.refobjid AND ot.relnamespace = sn.oid LEFT JOIN pg_catalog.pg_attribute oa ON oa.attrelid = ot.oid AND "
    "oa.attnum = dep.refobjsubid WHERE s.sequence_schema = $1 ORDER BY s.sequence_name";

// Gives one row per label. Sorting by enumsortorder matters because the order of an enum's labels
// is part of its meaning in PostgreSQL, and the reader appends them as they arrive.
constexpr const char *kPgEnums =
    "SELECT n.nspname, t.typname, e.enumlabel FROM pg_type t JOIN pg_namespace n ON n.oid = t.typnamespace JOIN "
    "pg_enum e ON e.enumtypid = t.oid WHERE t.typtype = 'e' AND n.nspname = $1 ORDER BY t.typname, e.enumsortorder";

// Binds the schema name as $1 instead of pasting it into the SQL, and turns a driver error into
// Error with the name of the failed step, for example "indexes query failed: ...".
pg::Result pg_query(pg::Conn &c, const char *what, const char *sql, const std::string &schema) {
    try {
        return c.exec_params(sql, {schema}, 0);
    } catch (const pg::Error &e) {
        throw Error(fmt::format("{} query failed: {}", what, pg_error_text(e)));
    }
}

// Reads NULL as an empty string. Where NULL has to stay distinct from empty, as for a column
// default or a sequence's last value, the reader calls text() directly and keeps the optional.
std::string cell(const pg::Result &r, int row, int col) {
    return r.text(row, col).value_or(std::string());
}

// PostgreSQL writes a boolean as "t" or "f" in text form. A NULL becomes an empty cell and
// therefore counts as false.
bool cell_bool(const pg::Result &r, int row, int col) {
    return cell(r, row, col) == "t";
}

// The catalogue's texts (types, defaults, index and view definitions) name an object without
// its schema exactly when the search path finds it. With the compared schema as the only entry,
// that schema's objects come back bare and every other schema's qualified, so the two sides
// read alike and the target's statements can name the target's own objects.
class SchemaSearchPath {
public:
    // Saves the old path before replacing it. The final false in set_config makes the change last
    // for the session and not just the transaction, so the destructor has to undo it. quote_ident
    // is needed because search_path is parsed as a list of identifiers, where a mixed-case name or
    // one with a space must be quoted. If this constructor throws, the destructor does not run,
    // but then the path was not changed either.
    SchemaSearchPath(pg::Conn &c, const std::string &schema) : c_(c) {
        try {
            pg::Result r = c.exec_params("SELECT pg_catalog.current_setting('search_path')");
            saved_ = r.text(0, 0).value_or("");
            c.exec_params("SELECT pg_catalog.set_config('search_path', pg_catalog.quote_ident($1), false)", {schema});
        } catch (const pg::Error &e) {
            throw Error(fmt::format("columns query failed: {}", pg_error_text(e)));
        }
    }
    // A copy would restore the path a second time when it is destroyed, possibly over a value set
    // in between.
    SchemaSearchPath(const SchemaSearchPath &) = delete;
    SchemaSearchPath &operator=(const SchemaSearchPath &) = delete;
    // Puts the saved text back without quote_ident, because it is already a complete path list and
    // quoting it would turn it into a single name. Exceptions must not leave a destructor, least
    // of all while a failed query is already unwinding the stack.
    ~SchemaSearchPath() {
        try {
            c_.exec_params("SELECT pg_catalog.set_config('search_path', $1, false)", {saved_});
        } catch (...) { // NOLINT(bugprone-empty-catch): a lost connection has no path left to restore
        }
    }

private:
    // Held by reference, so the connection has to outlive this object.
    pg::Conn &c_;
    std::string saved_;
};

} // namespace

// Runs six queries under the narrowed search path, then builds the snapshot from their results
// alone without going back to the server. Throws Error if a query fails.
SchemaSnapshot pg_schema_snapshot(pg::Conn &client, const std::string &engine, const std::string &schema) {
    // Every query runs before anything is folded, so a failure leaves nothing half read.
    std::optional<SchemaSearchPath> path(std::in_place, client, schema);
    pg::Result cols = pg_query(client, "columns", kPgColumns, schema);
    pg::Result cons = pg_query(client, "constraints", kPgConstraints, schema);
    pg::Result idxs = pg_query(client, "indexes", kPgIndexes, schema);
    pg::Result views = pg_query(client, "views", kPgViews, schema);
    pg::Result seqs = pg_query(client, "sequences", kPgSequences, schema);
    pg::Result enums = pg_query(client, "enums", kPgEnums, schema);
    // The path is needed only while the server renders names, so it is restored as soon as the
    // last query is done. If a query throws, the optional is destroyed during unwinding and
    // restores it just the same.
    path.reset();

    // Keyed by table name so that the later passes can find a table, and ordered so that the
    // snapshot lists its tables by name.
    std::map<std::string, SnapshotTable> tables;
    for (int i = 0; i < cols.rows(); ++i) {
        std::string name = cell(cols, i, 0);
        auto it = tables.find(name);
        if (it == tables.end()) {
            SnapshotTable t;
            t.schema = schema;
            t.name = name;
            // These four values describe the table and repeat on each of its column rows, so the
            // first row is enough. partition_of is the parent's name as the search path renders
            // it, qualified if the parent lives in another schema. partition_parent is the bare
            // name and stays empty in that case.
            t.partition_by = cell(cols, i, 8);
            t.partition_of = cell(cols, i, 9);
            t.partition_bound = cell(cols, i, 10);
            t.partition_parent = cell(cols, i, 11);
            it = tables.emplace(name, std::move(t)).first;
        }
        SnapshotColumn col;
        col.name = cell(cols, i, 1);
        col.data_type = cell(cols, i, 2);
        // Kept as an optional so that a column with no default differs from one whose default
        // expression is present.
        col.default_value = cols.text(i, 4);
        col.nullable = cell_bool(cols, i, 3);
        // The catalogue stores the expression of a generated column in the same place as a
        // default, and only attgenerated tells them apart. An "s" marks a stored generated column.
        if (cell(cols, i, 5) == "s") {
            // The expression of a generated column is no default.
            col.generation_expression = col.default_value.value_or("");
            col.default_value.reset();
        }
        // attidentity is "a" for GENERATED ALWAYS and "d" for GENERATED BY DEFAULT. For an
        // ordinary column it is empty and identity keeps its initial value.
        const std::string identity = cell(cols, i, 6);
        if (identity == "a") col.identity = "ALWAYS";
        if (identity == "d") col.identity = "BY DEFAULT";
        // Empty when the column uses its type's own collation, because the query returns a value
        // only for a differing one.
        col.collation = cell(cols, i, 7);
        it->second.columns.push_back(std::move(col));
    }

    for (int i = 0; i < cons.rows(); ++i) {
        auto it = tables.find(cell(cons, i, 0));
        // The constraints query does not filter on the kind of relation, so it can return a CHECK
        // on a foreign table, which the columns query leaves out. Such rows have no table to go
        // to.
        if (it == tables.end()) continue;
        std::string type = cell(cons, i, 2);
        // contype is a single-letter code, and the switch below reads its first character, so an
        // empty value must not get that far.
        if (type.size() != 1) continue;
        SnapshotTable &t = it->second;
        switch (type[0]) {
        case 'p':
            // Assigned and not appended, since a table has at most one primary key and the query
            // delivers its columns already joined in key order.
            t.primary_key = split_column_list(cons.text(i, 3));
            break;
        case 'u':
            // For a UNIQUE constraint the definition is the column list in key order, such as "a,
            // b". The MySQL reader builds the same form, one row at a time.
            t.uniques.push_back(SnapshotConstraint{cell(cons, i, 1), "unique", cell(cons, i, 3)});
            break;
        case 'c': {
            std::string def = cell(cons, i, 8);
            // Drops the six characters of the leading "CHECK ", so "CHECK (price > 0)" is kept as
            // "(price > 0)". The kind is already recorded next to it, and the MySQL reader
            // likewise stores only the clause.
            if (def.rfind("CHECK ", 0) == 0) def.erase(0, 6);
            t.checks.push_back(SnapshotConstraint{cell(cons, i, 1), "check", std::move(def)});
            break;
        }
        case 'f': {
            SnapshotForeignKey k;
            k.name = cell(cons, i, 1);
            k.columns = split_column_list(cons.text(i, 3));
            std::string ref = cell(cons, i, 5);
            // The query joins schema and table with a dot, so "sales.orders" gives ref_schema
            // "sales" and ref_table "orders". The schema is always filled in this way, even when
            // the referenced table is in the compared schema.
            if (auto dot = ref.find('.'); dot != std::string::npos) {
                k.ref_schema = ref.substr(0, dot);
                k.ref_table = ref.substr(dot + 1);
            } else {
                k.ref_table = ref;
            }
            k.ref_columns = split_column_list(cons.text(i, 4));
            // The catalogue holds the actions as one-letter codes, hence the translation. MySQL
            // and SQLite return the words themselves.
            k.on_delete = referential_action_text(cons.text(i, 6));
            k.on_update = referential_action_text(cons.text(i, 7));
            t.foreign_keys.push_back(std::move(k));
            break;
        }
        default:
            break;
        }
    }

    for (int i = 0; i < idxs.rows(); ++i) {
        auto it = tables.find(cell(idxs, i, 0));
        // Materialized views can have indexes too, but tables holds only ordinary and partitioned
        // tables, so their rows end here.
        if (it == tables.end()) continue;
        // The column list leaves out expression keys, whose attnum is 0. For an index on (a,
        // lower(b)) it holds only "a", and the full key is found in the definition text from
        // pg_get_indexdef.
        it->second.indexes.push_back(SnapshotIndex{cell(idxs, i, 1), split_column_list(idxs.text(i, 3)),
                                                   cell_bool(idxs, i, 2), cell(idxs, i, 4)});
    }

    SchemaSnapshot s;
    s.engine = engine;
    s.schema = schema;
    s.tables.reserve(tables.size());
    // Each table is moved out, so the map must not be used for lookups after this loop.
    for (auto &[name, t] : tables)
        s.tables.push_back(std::move(t));
    for (int i = 0; i < views.rows(); ++i)
        s.views.push_back(
            SnapshotView{cell(views, i, 0), cell(views, i, 1), cell(views, i, 2), cell_bool(views, i, 3)});
    for (int i = 0; i < seqs.rows(); ++i) {
        SnapshotSequence q;
        q.schema = cell(seqs, i, 0);
        q.name = cell(seqs, i, 1);
        q.start = cell(seqs, i, 2);
        q.increment = cell(seqs, i, 3);
        q.minimum = cell(seqs, i, 4);
        q.maximum = cell(seqs, i, 5);
        q.cycle = cell_bool(seqs, i, 6);
        q.data_type = cell(seqs, i, 7);
        // NULL while the sequence has not yet been used. That is different from having a position,
        // so the optional is kept instead of being flattened to an empty string.
        q.last_value = seqs.text(i, 8);
        // Both owner values are empty for a free-standing sequence, and also when the owning table
        // is in another schema, because the query joins the owner only within the same one.
        q.owned_by_table = cell(seqs, i, 9);
        q.owned_by_column = cell(seqs, i, 10);
        s.sequences.push_back(std::move(q));
    }
    // Collects the label rows of each type into one entry. Rows arrive in sort order within a
    // type, so appending keeps the labels in the enum's declared order, while the map orders the
    // types by name.
    std::map<std::string, SnapshotEnum> enum_map;
    for (int i = 0; i < enums.rows(); ++i) {
        std::string name = cell(enums, i, 1);
        auto it = enum_map.find(name);
        if (it == enum_map.end()) it = enum_map.emplace(name, SnapshotEnum{cell(enums, i, 0), name, {}}).first;
        it->second.labels.push_back(cell(enums, i, 2));
    }
    for (auto &[name, e] : enum_map)
        s.enums.push_back(std::move(e));
    cap_snapshot(s);
    return s;
}

// ------------------------------------------------------------------------------ MySQL / MariaDB

namespace {

// The columns view lists the columns of views too; only tables become tables here, or a view
// would be compared (and created) as a table as well.
constexpr const char *kMyColumns =
    "SELECT c.table_name, c.column_name, c.column_type, c.is_nullable, c.column_default, c.extra, c.column_comment, "
    "c.generation_expression, c.collation_name, t.table_collation FROM information_schema.columns c JOIN "
    "information_schema.tables t ON t.table_schema = c.table_schema AND "
    "t.table_name = c.table_name WHERE c.table_schema = ? AND t.table_type NOT IN ('VIEW', 'SYSTEM VIEW') ORDER BY "
    "c.table_name, c.ordinal_position";

// The referenced schema and columns (the last two values) complete the foreign keys, so that
// the statement that adds one names what it references.
constexpr const char *kMyConstraints =
    "SELECT k.table_name, k.constraint_name, tc.constraint_type, k.column_name, k.referenced_table_name, "
    "rc.delete_rule, rc.update_rule, '', k.referenced_table_schema, k.referenced_column_name FROM "
    "information_schema.key_column_usage k LEFT JOIN information_schema.table_constraints tc ON tc.constraint_schema = "
    "k.constraint_schema AND tc.constraint_name = k.constraint_name AND tc.table_name = k.table_name LEFT JOIN "
    "information_schema.referential_constraints rc ON rc.constraint_schema = k.constraint_schema AND "
    "rc.constraint_name = k.constraint_name WHERE k.constraint_schema = ? AND "
    "tc.constraint_type IS NOT NULL ORDER BY k.table_name, k.constraint_name, k.ordinal_position";

// CHECK constraints have no key columns, so they are read on their own. MariaDB names them per
// table and tells a column's own CHECK (JSON's validity check among them) from a table's; MySQL
// names them per schema.
constexpr const char *kMariaChecks =
    "SELECT cc.table_name, cc.constraint_name, cc.check_clause, cc.level FROM information_schema.check_constraints cc "
    "WHERE cc.constraint_schema = ? ORDER BY cc.table_name, cc.constraint_name";
// MySQL's check_constraints view does not name the table, so it comes from table_constraints. The
// constant 'Table' fills the place of MariaDB's level, which gives both queries the same four
// values and lets one loop read either.
constexpr const char *kMyChecks =
    "SELECT tc.table_name, cc.constraint_name, cc.check_clause, 'Table' FROM information_schema.table_constraints tc "
    "JOIN information_schema.check_constraints cc ON cc.constraint_schema = tc.constraint_schema AND "
    "cc.constraint_name = tc.constraint_name WHERE tc.constraint_schema = ? AND tc.constraint_type = 'CHECK' ORDER BY "
    "tc.table_name, cc.constraint_name";

// With each key part's prefix length and order and the index's kind, which make its definition.
constexpr const char *kMyIndexes =
    "SELECT table_name, index_name, non_unique, column_name, sub_part, collation, index_type FROM "
    "information_schema.statistics WHERE table_schema = ? AND index_name <> 'PRIMARY' ORDER BY table_name, "
    "index_name, seq_in_index";

constexpr const char *kMyViews =
    "SELECT table_schema, table_name, view_definition FROM information_schema.views WHERE table_schema = ?";

// Runs the query with the schema bound to its single placeholder, and reports a driver error under
// the name of the step, as pg_query does.
mysql::Rows my_query(mysql::Conn &c, const char *what, const char *sql, const std::string &schema) {
    try {
        return c.execute(sql, {mysql::Param(schema)});
    } catch (const mysql::Error &e) {
        throw Error(fmt::format("{} query failed: {}", what, e.what()));
    }
}

// Takes the field's metadata along with the cell to produce the text. A column index beyond the
// row or the field list gives an empty string, but the row index is not checked and has to be
// valid.
std::string my_text(const mysql::Rows &r, std::size_t row, std::size_t col) {
    const auto &cells = r.rows[row];
    if (col >= cells.size() || col >= r.fields.size()) return {};
    return query::mysql_text(r.fields[col], cells[col]);
}

// Changes only a to z and leaves other bytes alone, so the result does not depend on the locale
// and UTF-8 sequences stay intact.
std::string ascii_upper(std::string s) {
    for (char &c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

} // namespace

// As in the PostgreSQL reader, the queries all run before any folding. Keys and indexes arrive as
// one row per column, so their columns are gathered here over several rows, relying on the ORDER
// BY of each query for the key order.
SchemaSnapshot mysql_schema_snapshot(mysql::Conn &conn, const std::string &engine, const std::string &schema) {
    mysql::Rows cols = my_query(conn, "columns", kMyColumns, schema);
    mysql::Rows cons = my_query(conn, "constraints", kMyConstraints, schema);
    // The two servers need different CHECK queries, so the server is asked for its version first.
    // MariaDB puts its name in the version string. The engine argument is not consulted for this
    // and is only copied into the snapshot.
    bool maria = false;
    try {
        mysql::Rows v = conn.query("SELECT VERSION()");
        maria = !v.rows.empty() && my_text(v, 0, 0).find("MariaDB") != std::string::npos;
    } catch (const mysql::Error &e) {
        throw Error(fmt::format("constraints query failed: {}", e.what()));
    }
    mysql::Rows checks = my_query(conn, "constraints", maria ? kMariaChecks : kMyChecks, schema);
    mysql::Rows idxs = my_query(conn, "indexes", kMyIndexes, schema);
    mysql::Rows views = my_query(conn, "views", kMyViews, schema);

    std::map<std::string, SnapshotTable> tables;
    for (std::size_t i = 0; i < cols.rows.size(); ++i) {
        std::string name = my_text(cols, i, 0);
        auto it = tables.find(name);
        if (it == tables.end()) {
            SnapshotTable t;
            t.schema = schema;
            t.name = name;
            it = tables.emplace(name, std::move(t)).first;
        }
        std::string def = my_text(cols, i, 4);
        SnapshotColumn col;
        col.name = my_text(cols, i, 1);
        col.data_type = my_text(cols, i, 2);
        col.default_value = def.empty() ? std::nullopt : std::optional<std::string>(def);
        // information_schema spells booleans as YES and NO, so this is a text comparison.
        col.nullable = my_text(cols, i, 3) == "YES";
        col.extra = my_text(cols, i, 5);
        col.comment = my_text(cols, i, 6);
        col.generation_expression = my_text(cols, i, 7);
        // Records a collation only when it differs from the table's default. In a table with
        // utf8mb4_general_ci, a utf8mb4_bin column keeps its collation and a utf8mb4_general_ci
        // column gets none. Columns without text, such as integers, have a NULL collation and are
        // passed over too.
        if (std::string coll = my_text(cols, i, 8); !coll.empty() && coll != my_text(cols, i, 9))
            col.collation = std::move(coll);
        it->second.columns.push_back(std::move(col));
    }

    for (std::size_t i = 0; i < cons.rows.size(); ++i) {
        auto it = tables.find(my_text(cons, i, 0));
        if (it == tables.end()) continue;
        SnapshotTable &t = it->second;
        const std::string name = my_text(cons, i, 1);
        const std::string type = my_text(cons, i, 2);
        const std::string column = my_text(cons, i, 3);
        if (type == "PRIMARY KEY") {
            // Guards against listing a key column twice should the joined query return it more
            // than once.
            if (std::find(t.primary_key.begin(), t.primary_key.end(), column) == t.primary_key.end())
                t.primary_key.push_back(column);
        } else if (type == "UNIQUE") {
            // The first row of a constraint creates the entry and later rows extend it. A UNIQUE
            // over a and b arrives as two rows, giving "a" and then "a, b".
            auto u = std::find_if(t.uniques.begin(), t.uniques.end(), [&](const auto &c) { return c.name == name; });
            if (u == t.uniques.end())
                t.uniques.push_back(SnapshotConstraint{name, "unique", column});
            else
                u->definition = u->definition.empty() ? column : fmt::format("{}, {}", u->definition, column);
        } else if (type == "FOREIGN KEY") {
            auto k = std::find_if(t.foreign_keys.begin(), t.foreign_keys.end(),
                                  [&](const auto &x) { return x.name == name; });
            // The name, referenced table and actions are the same on each row of a foreign key, so
            // they are taken from the first. Later rows add one pair of columns, which keeps
            // columns and ref_columns the same length and matched by position.
            if (k == t.foreign_keys.end()) {
                SnapshotForeignKey fk;
                fk.name = name;
                fk.columns = {column};
                fk.ref_schema = my_text(cons, i, 8);
                fk.ref_table = my_text(cons, i, 4);
                fk.ref_columns = {my_text(cons, i, 9)};
                fk.on_delete = ascii_upper(my_text(cons, i, 5));
                fk.on_update = ascii_upper(my_text(cons, i, 6));
                t.foreign_keys.push_back(std::move(fk));
            } else {
                k->columns.push_back(column);
                k->ref_columns.push_back(my_text(cons, i, 9));
            }
        }
    }

    for (std::size_t i = 0; i < checks.rows.size(); ++i) {
        auto it = tables.find(my_text(checks, i, 0));
        if (it == tables.end()) continue;
        SnapshotTable &t = it->second;
        const std::string name = my_text(checks, i, 1);
        const std::string clause = my_text(checks, i, 2);
        // MariaDB names a column-level CHECK after its column, which is how the column is found.
        // If no column has that name, the clause falls through and is kept as a table check.
        if (my_text(checks, i, 3) == "Column") {
            auto c = std::find_if(t.columns.begin(), t.columns.end(), [&](const auto &x) { return x.name == name; });
            if (c != t.columns.end()) {
                c->check = clause;
                continue;
            }
        }
        t.checks.push_back(SnapshotConstraint{name, "check", clause});
    }

    // Key parts as the index's definition: `column`(prefix) DESC, then the kind of index.
    std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>> index_text;
    for (std::size_t i = 0; i < idxs.rows.size(); ++i) {
        auto it = tables.find(my_text(idxs, i, 0));
        if (it == tables.end()) continue;
        auto &indexes = it->second.indexes;
        const std::string name = my_text(idxs, i, 1);
        const std::string column = my_text(idxs, i, 3); // empty for an expression key
        std::string part = sql::quote_ident(sql::Dialect::MySql, column);
        // The prefix length is a number, read as the server sent it.
        const auto &sub = idxs.rows[i].size() > 4 ? idxs.rows[i][4] : std::nullopt;
        if (sub && !sub->empty()) part += fmt::format("({})", *sub);
        // statistics.collation is "D" for a descending key part and "A" for an ascending one.
        // Ascending is the default and is left unwritten.
        if (my_text(idxs, i, 5) == "D") part += " DESC";
        // Keyed by table and index name together, because MySQL index names are unique only within
        // a table. The first access creates an empty pair, and each further row adds one part. An
        // index on the first 10 characters of name, descending, and then id grows from `name`(10)
        // DESC to `name`(10) DESC, `id`.
        auto &[parts, kind] = index_text[{it->first, name}];
        parts += (parts.empty() ? "" : ", ") + part;
        kind = my_text(idxs, i, 6);
        auto ix = std::find_if(indexes.begin(), indexes.end(), [&](const auto &x) { return x.name == name; });
        if (ix == indexes.end()) {
            const auto &nu = idxs.rows[i].size() > 2 ? idxs.rows[i][2] : std::nullopt;
            SnapshotIndex index;
            index.name = name;
            // The server reports the opposite sense, so non_unique 0 means unique. A missing or
            // NULL value leaves the index non-unique.
            index.unique = nu && *nu == "0";
            if (!column.empty()) index.columns.push_back(column);
            indexes.push_back(std::move(index));
        } else if (!column.empty()) {
            ix->columns.push_back(column);
        }
    }
    // Definitions are written only now because the parts of an index are complete only after its
    // last row. The [] lookup creates no new table, since each key was taken from an existing
    // entry.
    for (auto &[key, text] : index_text) {
        auto &indexes = tables[key.first].indexes;
        const std::string &iname = key.second;
        auto ix = std::find_if(indexes.begin(), indexes.end(), [&iname](const auto &x) { return x.name == iname; });
        if (ix == indexes.end()) continue;
        const auto &[parts, kind] = text;
        // FULLTEXT and SPATIAL are kinds of index written before the key list, while HASH is a
        // method written after it. Two text columns give FULLTEXT (`title`, `body`), and an
        // ordinary index is just the list in parentheses.
        if (kind == "FULLTEXT" || kind == "SPATIAL")
            ix->definition = fmt::format("{} ({})", kind, parts);
        else if (kind == "HASH")
            ix->definition = fmt::format("({}) USING HASH", parts);
        else
            ix->definition = fmt::format("({})", parts);
    }

    // The server lists the index behind each UNIQUE constraint and foreign key as an index too;
    // like the other engines' snapshots, the indexes are those that back no constraint, or the
    // sync would create each of them twice.
    for (auto &entry : tables) {
        // Matches by name, since the server gives the supporting index the name of its constraint.
        // This needs uniques and foreign_keys to be complete, so it has to stay after the
        // constraint loop.
        SnapshotTable &t = entry.second;
        auto backs_constraint = [&t](const SnapshotIndex &ix) {
            return std::any_of(t.uniques.begin(), t.uniques.end(), [&](const auto &u) { return u.name == ix.name; }) ||
                   std::any_of(t.foreign_keys.begin(), t.foreign_keys.end(),
                               [&](const auto &k) { return k.name == ix.name; });
        };
        t.indexes.erase(std::remove_if(t.indexes.begin(), t.indexes.end(), backs_constraint), t.indexes.end());
    }

    SchemaSnapshot s;
    s.engine = engine;
    s.schema = schema;
    for (auto &[name, t] : tables)
        s.tables.push_back(std::move(t));
    // The last value is the flag that marks a materialized view in the PostgreSQL reader. MySQL
    // has none, so it is constant here.
    for (std::size_t i = 0; i < views.rows.size(); ++i)
        s.views.push_back(SnapshotView{my_text(views, i, 0), my_text(views, i, 1), my_text(views, i, 2), false});
    cap_snapshot(s);
    return s;
}

// ---------------------------------------------------------------------------------------- SQLite

namespace {

// Objects of SQLite's own ("sqlite_" names) are left out; user tables such as "sqlitedata" stay.
#define KV_SQLITE_USER_OBJECT "m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"

// Reads only the main database, not temporary or attached ones. The stored sql text serves as the
// definition of both tables and views.
constexpr const char *kSqliteObjects =
    "SELECT m.type, m.name, m.sql FROM main.sqlite_master m WHERE " KV_SQLITE_USER_OBJECT
    " AND m.type IN ('table', 'view') ORDER BY m.name";

// The PRAGMA table functions, joined to the catalogue, read every table in one statement each.
constexpr const char *kSqliteColumns =
    "SELECT m.name, p.name, p.type, p.\"notnull\", p.dflt_value, p.pk FROM main.sqlite_master m JOIN "
    "pragma_table_info(m.name, 'main') p WHERE m.type = 'table' AND " KV_SQLITE_USER_OBJECT " ORDER BY m.name, p.cid";

// With the index's stored CREATE INDEX statement, its definition.
constexpr const char *kSqliteIndexes =
    "SELECT m.name, il.name, il.\"unique\", ii.name, mi.sql FROM main.sqlite_master m JOIN "
    "pragma_index_list(m.name, 'main') il LEFT JOIN pragma_index_info(il.name, 'main') ii LEFT JOIN "
    "main.sqlite_master mi ON mi.type = 'index' AND mi.name = il.name WHERE m.type = 'table' AND " KV_SQLITE_USER_OBJECT
    " ORDER BY m.name, il.seq, ii.seqno";

// Gives one row per column of a foreign key. Sorting by id and then seq keeps the columns of a
// composite key together and in order.
constexpr const char *kSqliteForeignKeys =
    "SELECT m.name, f.id, f.\"table\", f.\"from\", f.\"to\", f.on_update, f.on_delete FROM main.sqlite_master m JOIN "
    "pragma_foreign_key_list(m.name, 'main') f WHERE m.type = 'table' AND " KV_SQLITE_USER_OBJECT
    " ORDER BY m.name, f.id, f.seq";

#undef KV_SQLITE_USER_OBJECT

constexpr int kInteger = 1, kText = 3, kNull = 5; // SQLite storage classes

// SQLite types each value and not the column, so the reader tests the storage class before it
// takes a value. Rows that do not have the expected types are skipped.
bool is_text(const sqlite::Stmt &st, int c) {
    return st.column_type(c) == kText;
}
bool is_int(const sqlite::Stmt &st, int c) {
    return st.column_type(c) == kInteger;
}
bool is_text_or_null(const sqlite::Stmt &st, int c) {
    return st.column_type(c) == kText || st.column_type(c) == kNull;
}

} // namespace

// Works through four statements, each in its own block so that it is finished before the next is
// prepared. The engine is fixed as "sqlite" and the schema as "main".
SchemaSnapshot sqlite_schema_snapshot(sqlite::Db &db) {
    SchemaSnapshot s;
    s.engine = "sqlite";
    s.schema = "main";

    // Stores positions and not pointers, because s.tables reallocates as it grows and pointers to
    // its elements would dangle.
    std::unordered_map<std::string, std::size_t> table_at;
    {
        auto st = db.prepare(kSqliteObjects);
        while (st.step()) {
            if (!is_text(st, 0) || !is_text(st, 1) || !is_text_or_null(st, 2)) continue;
            std::string type = st.get_text(0);
            std::string name = st.get_text(1);
            if (type == "view") {
                s.views.push_back(SnapshotView{"main", std::move(name), st.get_opt_text(2).value_or(""), false});
            } else {
                // The position is the size before the push, so the first table gets 0. This has to
                // come before name is moved into the table below.
                table_at[name] = s.tables.size();
                SnapshotTable t;
                t.schema = "main";
                t.name = std::move(name);
                t.definition = st.get_opt_text(2).value_or("");
                s.tables.push_back(std::move(t));
            }
        }
    }
    // Returns null for an unknown table. The pointer stays valid only as long as s.tables does not
    // grow, which holds because tables are added in the first block alone.
    auto table = [&](const std::string &name) -> SnapshotTable * {
        auto it = table_at.find(name);
        return it == table_at.end() ? nullptr : &s.tables[it->second];
    };

    {
        auto st = db.prepare(kSqliteColumns);
        while (st.step()) {
            if (!is_text(st, 0) || !is_text(st, 1) || !is_text(st, 2) || !is_int(st, 3) || !is_text_or_null(st, 4) ||
                !is_int(st, 5))
                continue;
            SnapshotTable *t = table(st.get_text(0));
            if (!t) continue;
            SnapshotColumn c;
            c.name = st.get_text(1);
            c.data_type = st.get_text(2);
            // A NULL dflt_value means that no default was declared, and it stays an empty
            // optional.
            c.default_value = st.get_opt_text(4);
            c.nullable = st.get_int(3) == 0;
            // pk is 0 for a column outside the primary key. The name is copied here because the
            // next statement moves the whole column away.
            if (st.get_int(5) > 0) t->primary_key.push_back(c.name);
            t->columns.push_back(std::move(c));
        }
    }

    {
        auto st = db.prepare(kSqliteIndexes);
        // Rows come sorted by table and then index, so the rows of one index are adjacent and
        // remembering the last pair is enough to notice a new one. An index over a and b gives two
        // rows: the first creates the entry with "a", the second only adds "b".
        std::string last_table, last_index;
        while (st.step()) {
            if (!is_text(st, 0) || !is_text(st, 1) || !is_int(st, 2)) continue;
            std::string tname = st.get_text(0);
            std::string iname = st.get_text(1);
            // The automatic indexes behind PRIMARY KEY and UNIQUE constraints.
            if (iname.rfind("sqlite_autoindex", 0) == 0) continue;
            SnapshotTable *t = table(tname);
            if (!t) continue;
            // The empty() test makes sure that back() below has an element to refer to.
            if (tname != last_table || iname != last_index || t->indexes.empty()) {
                t->indexes.push_back(
                    SnapshotIndex{iname, {}, st.get_int(2) != 0, is_text(st, 4) ? st.get_text(4) : std::string()});
                last_table = tname;
                last_index = iname;
            }
            if (is_text(st, 3)) t->indexes.back().columns.push_back(st.get_text(3)); // none for expression keys
        }
    }

    {
        auto st = db.prepare(kSqliteForeignKeys);
        // Gathers the rows by table and then by key id. The ordered inner map later hands the keys
        // over by ascending id.
        std::map<std::string, std::map<std::int64_t, SnapshotForeignKey>> keys;
        while (st.step()) {
            bool readable = is_text(st, 0) && is_int(st, 1);
            for (int c = 2; c <= 6; ++c)
                readable = readable && is_text(st, c);
            if (!readable) continue;
            std::string tname = st.get_text(0);
            if (!table(tname)) continue;
            std::int64_t id = st.get_int(1);
            auto &by_id = keys[tname];
            auto it = by_id.find(id);
            if (it == by_id.end()) {
                SnapshotForeignKey k;
                k.name = fmt::format("fk_{}_{}", tname, id);
                k.ref_schema = "main";
                k.ref_table = st.get_text(2);
                it = by_id.emplace(id, std::move(k)).first;
            }
            SnapshotForeignKey &k = it->second;
            k.columns.push_back(st.get_text(3));
            if (std::string to = st.get_text(4); !to.empty()) k.ref_columns.push_back(std::move(to));
            // The actions repeat on each row of a key, so a composite key just assigns the same
            // value again.
            if (std::string u = st.get_text(5); !u.empty()) k.on_update = std::move(u);
            if (std::string d = st.get_text(6); !d.empty()) k.on_delete = std::move(d);
        }
        for (auto &[tname, by_id] : keys) {
            // Needs no null check, since only names that table() had already found were put into
            // keys.
            SnapshotTable *t = table(tname);
            for (auto &[id, k] : by_id)
                t->foreign_keys.push_back(std::move(k));
        }
    }

    cap_snapshot(s);
    return s;
}

// ----------------------------------------------------------------------------------- dispatch

SchemaSnapshot fetch_schema_snapshot(session::OpenConnection &conn, const std::string &engine,
                                     const std::string &schema) {
    // std::visit requires the same return type from each handler, here SchemaSnapshot. The SQLite
    // handler ignores both engine and schema, while the other two pass them on.
    return std::visit(overloaded{[&](SqliteConnection &c) { return sqlite_schema_snapshot(c.db.db()); },
                                 [&](MySqlConnection &c) {
                                     // The optional lets the try block cover the acquire alone, so
                                     // that only a failure to connect gets the connection message.
                                     // The lease has to live until the snapshot is complete,
                                     // because the reader works on the connection it holds.
                                     std::optional<mysql::Lease> lease;
                                     try {
                                         lease.emplace(c.pool->acquire());
                                     } catch (const mysql::Error &e) {
                                         throw Error(fmt::format("source/target connection failed: {}", e.what()));
                                     }
                                     return mysql_schema_snapshot(**lease, engine, schema);
                                 },
                                 [&](PostgresConnection &c) {
                                     // A closed connection leaves client null, so it is checked
                                     // before the dereference below.
                                     if (!c.client) throw Error("columns query failed: connection closed");
                                     return pg_schema_snapshot(*c.client, engine, schema);
                                 }},
                      conn);
}

} // namespace korvanta::schemadiff
