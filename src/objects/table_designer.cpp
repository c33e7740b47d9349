/*
 * Reads what an open SQLite or PostgreSQL connection holds about a table and turns it, with the
 * columns the caller asks for, into DDL that is returned as text and not run on that connection.
 * The rebuild scripts parse the request, read the live table and check readiness, then hand plain
 * structs to writers such as sqlite_rebuild_table_sql and write_pg_rebuild_script. No state is
 * kept between calls, so the text fits the table as it stood when it was read. The two
 * read_sqlite_table functions can throw sqlite::Error; the local wrappers read_shape and query
 * turn driver errors into Error for the builders.
 */
#include "objects/table_designer.hpp"

#include "catalog/object_lists.hpp"
#include "drivers/pg/pg.hpp"
#include "drivers/sqlite/sqlite.hpp"
#include "objects/ddl/pg_rebuild.hpp"
#include "objects/ddl/sqlite_table_ddl.hpp"
#include "objects/request/params.hpp"
#include "session/db_error.hpp"
#include "sql/quote.hpp"
#include "util/error.hpp"
#include "util/strings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>

namespace korvanta::objects {

std::vector<SqliteColumn> read_sqlite_table(sqlite::Db &db, std::string_view table) {
    struct Info {
        std::int64_t cid;
        SqliteColumn column;
    };
    std::vector<Info> infos;
    {
        auto st = db.prepare(fmt::format("PRAGMA table_info({})", sql::quote_literal(table)));
        while (st.step()) {
            // The cells are cid, name, type, notnull, default and pk, so index 5 must exist before
            // it is read.
            if (st.column_count() < 6) continue;
            Info info;
            info.cid = st.get_int(0);
            info.column.name = st.get_text(1);
            info.column.type = st.is_null(2) ? "" : st.get_text(2);
            // The flag reports a declared NOT NULL, so a column written as INTEGER PRIMARY KEY
            // alone comes out as nullable here.
            info.column.nullable = st.get_int(3) == 0;
            // The default is SQL expression text, not a value: a string default keeps its quotes
            // and can go back into a statement as it is. No default leaves the field empty.
            info.column.default_value = st.get_opt_text(4);
            // pk is the column's 1-based place in the key and 0 outside it. PRIMARY KEY (b, a)
            // gives b 1 and a 2; both become true and the order is lost here, which is why the
            // shape also keeps primary_key.
            info.column.is_pk = st.get_int(5) != 0;
            infos.push_back(std::move(info));
        }
    }

    // table_info does not report AUTOINCREMENT, so it has to be looked for in the stored
    // statement. The answer is for the whole table and is narrowed to one column in the last loop.
    bool autoincrement = false;
    try {
        auto st = db.prepare("SELECT sql FROM sqlite_master WHERE type='table' AND name=?1");
        st.bind(1, table);
        if (st.step() && !st.is_null(0)) {
            std::string sql = st.get_text(0);
            // Folds ASCII letters only, so any spelling of the keyword matches and the bytes of
            // multi-byte characters stay as they are.
            std::transform(sql.begin(), sql.end(), sql.begin(),
                           [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
            autoincrement = sql.find("AUTOINCREMENT") != std::string::npos;
        }
    } catch (const sqlite::Error &) {
        autoincrement = false;
    }

    std::set<std::string> unique_columns;
    try {
        std::vector<std::string> indexes;
        auto list = db.prepare(fmt::format("PRAGMA index_list({})", sql::quote_literal(table)));
        while (list.step()) {
            // seq, name, unique, origin, partial
            if (list.column_count() < 4 || list.is_null(1)) continue;
            // The index behind a primary key is left out, because is_pk already tells that. Unique
            // indexes from a UNIQUE clause and from CREATE UNIQUE INDEX both count.
            if (list.get_int(2) != 0 && list.get_text(3) != "pk") indexes.push_back(list.get_text(1));
        }
        for (const auto &index : indexes) {
            // The inner try keeps the damage of one unreadable index to that index; the names
            // after it are still examined.
            try {
                std::vector<std::string> cols;
                auto info = db.prepare(fmt::format("PRAGMA index_info({})", sql::quote_literal(index)));
                while (info.step()) {
                    if (info.column_count() < 3 || info.is_null(2)) continue;
                    cols.push_back(info.get_text(2));
                }
                // An index over several columns makes none of them unique by itself: UNIQUE (a, b)
                // yields two names and marks neither column.
                if (cols.size() == 1) unique_columns.insert(cols[0]);
            } catch (const sqlite::Error &) {
            }
        }
    } catch (const sqlite::Error &) {
    }

    std::stable_sort(infos.begin(), infos.end(), [](const Info &a, const Info &b) { return a.cid < b.cid; });
    std::vector<SqliteColumn> out;
    out.reserve(infos.size());
    for (auto &info : infos) {
        SqliteColumn &c = info.column;
        // SQLite allows AUTOINCREMENT on an INTEGER PRIMARY KEY only, so the table-wide flag is
        // tied to the key column of exactly that type. "integer" and " INTEGER " match, "INT" and
        // "BIGINT" do not.
        c.auto_increment = c.is_pk && autoincrement && ascii_iequals(trim_unicode_whitespace(c.type), "integer");
        c.unique = unique_columns.count(c.name) > 0;
        // Moves the column out, so the lookup by c.name has to come before it.
        out.push_back(std::move(c));
    }
    return out;
}

// Adds to the editable columns what a rebuild has to recreate. An unknown table does not throw:
// each query returns no rows and the lists stay empty, so callers that must refuse it have to
// check for themselves.
SqliteTableShape read_sqlite_table_shape(sqlite::Db &db, std::string_view table) {
    SqliteTableShape shape;
    shape.columns = read_sqlite_table(db, table);
    {
        auto st = db.prepare("SELECT sql FROM sqlite_master WHERE type='table' AND name=?1");
        st.bind(1, table);
        if (st.step() && !st.is_null(0)) shape.create_sql = st.get_text(0);
    }
    {
        // table_xinfo lists generated columns too (hidden 2 and 3); pk gives each key column's place.
        auto st = db.prepare("SELECT name, hidden, pk FROM pragma_table_xinfo(?1) ORDER BY cid");
        st.bind(1, table);
        // Name of the last ordinary column passed, which gives each generated column an anchor.
        // For a, g1, g2, b with g1 and g2 generated, both are stored with "a"; a generated column
        // at the very start gets an empty anchor.
        std::string after;
        std::vector<std::pair<std::int64_t, std::string>> key;
        while (st.step()) {
            const std::string name = st.get_text(0);
            const std::int64_t hidden = st.get_int(1);
            if (hidden == 2 || hidden == 3) {
                shape.generated.push_back({name, after});
                continue;
            }
            after = name;
            if (st.get_int(2) > 0) key.emplace_back(st.get_int(2), name);
        }
        // The pairs start with the place in the key, so sorting restores key order where the query
        // gave table order. With columns a, b and PRIMARY KEY (b, a), the pairs (2, a) and (1, b)
        // become b, a.
        std::sort(key.begin(), key.end());
        for (auto &k : key)
            shape.primary_key.push_back(std::move(k.second));
    }
    // Indexes SQLite made for UNIQUE and PRIMARY KEY clauses have no text and come back with the table.
    auto st = db.prepare("SELECT type, name, sql FROM sqlite_master WHERE tbl_name=?1 AND type IN ('index', "
                         "'trigger') AND sql IS NOT NULL ORDER BY type, name");
    st.bind(1, table);
    while (st.step()) {
        if (st.get_text(0) == "trigger") {
            shape.triggers.push_back(st.get_text(2));
            continue;
        }
        // The full CREATE INDEX text is kept next to the plain column names. An indexed expression
        // has a null name in index_info, so it is in the text but not in the list.
        SqliteTableShape::Index ix{st.get_text(2), {}};
        auto info = db.prepare(fmt::format("PRAGMA index_info({})", sql::quote_literal(st.get_text(1))));
        while (info.step())
            if (!info.is_null(2)) ix.columns.push_back(info.get_text(2));
        shape.indexes.push_back(std::move(ix));
    }
    return shape;
}

namespace {

// Why the table cannot be rebuilt: it is not a table, or it has what a copy would lose.
std::vector<std::string> sqlite_rebuild_reasons(sqlite::Db &db, std::string_view table) {
    // Tables and views share one namespace in SQLite, so at most one row can match, and the type
    // filter keeps indexes and triggers of that name out. An empty result list means the rebuild
    // may go ahead.
    auto kind = db.prepare("SELECT type FROM sqlite_master WHERE name=?1 AND type IN ('table', 'view')");
    kind.bind(1, table);
    if (!kind.step()) return {"table does not exist"};
    if (kind.get_text(0) == "view") return {"relation is a view"};
    // Generated columns travel with the rebuild (their stored definitions).
    return {};
}

// Reads a JSON array into column structs for either engine. An entry that does not fit T ends the
// call with the reader's own message, before the builders touch the database.
template <class T> std::vector<T> read_list(const json::Node &n) {
    try {
        return json::read<std::vector<T>>(plain_value(n));
    } catch (const json::ReadError &e) {
        throw Error(e.message());
    }
}

// Gives the builders the shape with driver failures already turned into Error.
SqliteTableShape read_shape(sqlite::Db &db, std::string_view table) {
    try {
        return read_sqlite_table_shape(db, table);
    } catch (const sqlite::Error &e) {
        throw Error(session::format_db_error(e));
    }
}

// One catalogue read; a failure becomes the sanitised client error.
pg::Result query(pg::Conn &conn, const std::string &sql, const std::vector<std::optional<std::string>> &params) {
    try {
        return conn.exec_params(sql, params);
    } catch (const pg::Error &e) {
        throw Error(session::format_db_error(e));
    }
}

// Folds NULL and an empty string into one value. Where the two must stay apart, as with a column
// default or a generation expression, the code calls text() directly.
std::string cell(const pg::Result &r, int row, int col) {
    return r.text(row, col).value_or("");
}

} // namespace

void to_json(Json &j, const RebuildReadiness &r) {
    j = Json{{"ok", r.ok}, {"reasons", r.reasons}};
}

void to_json(Json &j, const ExistingForeignKey &k) {
    j = Json{{"name", k.name},           {"columns", k.columns},         {"ref_schema", k.ref_schema},
             {"ref_table", k.ref_table}, {"ref_columns", k.ref_columns}, {"on_update", k.on_update},
             {"on_delete", k.on_delete}, {"definition", k.definition}};
}

// Lists the keys declared on this table, sorted by constraint name; keys of other tables that
// point at it are not included. An unknown table gives an empty list.
std::vector<ExistingForeignKey> read_pg_table_foreign_keys(pg::Conn &conn, const std::string &schema,
                                                           const std::string &table) {
    // conkey and confkey are arrays of column numbers whose order pairs the two sides. WITH
    // ORDINALITY keeps that order: conkey {3,1} gives the name of column 3 first, so columns[i]
    // still belongs to ref_columns[i]. Of the one-letter action codes, the one for NO ACTION falls
    // into ELSE.
    static const char *const kSql =
        "SELECT c.conname::text, pg_get_constraintdef(c.oid), rn.nspname::text, r.relname::text, "
        "ARRAY(SELECT a.attname::text FROM unnest(c.conkey) WITH ORDINALITY k(n, o) JOIN pg_attribute a ON "
        "a.attrelid = c.conrelid AND a.attnum = k.n ORDER BY k.o), "
        "ARRAY(SELECT a.attname::text FROM unnest(c.confkey) WITH ORDINALITY k(n, o) JOIN pg_attribute a ON "
        "a.attrelid = c.confrelid AND a.attnum = k.n ORDER BY k.o), "
        "CASE c.confupdtype WHEN 'r' THEN 'RESTRICT' WHEN 'c' THEN 'CASCADE' WHEN 'n' THEN 'SET NULL' WHEN 'd' THEN "
        "'SET DEFAULT' ELSE 'NO ACTION' END, "
        "CASE c.confdeltype WHEN 'r' THEN 'RESTRICT' WHEN 'c' THEN 'CASCADE' WHEN 'n' THEN 'SET NULL' WHEN 'd' THEN "
        "'SET DEFAULT' ELSE 'NO ACTION' END "
        "FROM pg_constraint c JOIN pg_class cl ON c.conrelid = cl.oid JOIN pg_namespace n ON cl.relnamespace = n.oid "
        "JOIN pg_class r ON r.oid = c.confrelid JOIN pg_namespace rn ON rn.oid = r.relnamespace "
        "WHERE n.nspname = $1 AND cl.relname = $2 AND c.contype = 'f' ORDER BY c.conname";
    auto r = query(conn, kSql, {schema, table});
    std::vector<ExistingForeignKey> out;
    for (int i = 0; i < r.rows(); ++i) {
        ExistingForeignKey k;
        k.name = cell(r, i, 0);
        k.definition = cell(r, i, 1);
        k.ref_schema = cell(r, i, 2);
        k.ref_table = cell(r, i, 3);
        // The array cells arrive as PostgreSQL array text such as {a,b} and are split into names
        // here.
        k.columns = catalog::parse_pg_text_array(cell(r, i, 4));
        k.ref_columns = catalog::parse_pg_text_array(cell(r, i, 5));
        k.on_update = cell(r, i, 6);
        k.on_delete = cell(r, i, 7);
        out.push_back(std::move(k));
    }
    return out;
}

std::vector<ExistingForeignKey> read_sqlite_table_foreign_keys(sqlite::Db &db, std::string_view table) {
    std::vector<ExistingForeignKey> out;
    try {
        auto st = db.prepare("SELECT id, \"table\", \"from\", \"to\", on_update, on_delete FROM "
                             "pragma_foreign_key_list(?1) ORDER BY id DESC, seq");
        st.bind(1, table);
        // SQLite numbers the keys from the last one declared; the list keeps the table's order.
        std::int64_t current = -1;
        std::vector<bool> implicit; // a key naming no parent column references the parent's primary key
        while (st.step()) {
            // There is one row per column pair, and the rows of a key share an id. FOREIGN KEY (a,
            // b) gives two rows but one entry with two columns. Ids start at 0, so the initial -1
            // makes the first row open a key, and out.back() is valid below.
            if (st.get_int(0) != current) {
                current = st.get_int(0);
                ExistingForeignKey k;
                // A SQLite foreign key cannot name another schema, so this is a constant and not
                // something read.
                k.ref_schema = "main";
                k.ref_table = st.get_text(1);
                k.on_update = st.get_text(4);
                k.on_delete = st.get_text(5);
                out.push_back(std::move(k));
                implicit.push_back(false);
            }
            out.back().columns.push_back(st.get_text(2));
            if (st.is_null(3))
                implicit.back() = true;
            else
                out.back().ref_columns.push_back(st.get_text(3));
        }
        // implicit runs parallel to out: both grow in the same branch above, so index i means the
        // same key in each.
        for (std::size_t i = 0; i < out.size(); ++i) {
            auto &k = out[i];
            if (implicit[i]) {
                // The parent's key columns are read in key order, because they pair with the child
                // columns by position. If the parent table does not exist there are no rows, and
                // ref_columns stays empty.
                k.ref_columns.clear();
                auto pk = db.prepare("SELECT name FROM pragma_table_info(?1) WHERE pk > 0 ORDER BY pk");
                pk.bind(1, k.ref_table);
                while (pk.step())
                    k.ref_columns.push_back(pk.get_text(0));
            }
            k.definition = fmt::format("FOREIGN KEY ({}) REFERENCES {} ({}) ON UPDATE {} ON DELETE {}",
                                       join(sql::quote_idents(k.columns), ", "), sql::quote_ident(k.ref_table),
                                       join(sql::quote_idents(k.ref_columns), ", "), k.on_update, k.on_delete);
        }
    } catch (const sqlite::Error &e) {
        throw Error(session::format_db_error(e));
    }
    return out;
}

namespace {

// SQLite itself reads each default the way the table statement will, in a database of its own:
// the statement must prepare and leave nothing behind it. (Its lexer knows no dollar quotes.)
void check_sqlite_defaults(const std::vector<SqliteColumn> &columns) {
    // Opened at the first column that has a default, so a request without defaults opens no extra
    // database. One probe serves all columns: the statements are prepared but never run, so the
    // table "probe" does not come to exist and its name can be used again.
    std::optional<sqlite::Db> probe;
    for (const auto &c : columns) {
        if (!c.default_value) continue;
        if (!probe) probe.emplace(sqlite::Db::open(":memory:"));
        const std::string field = fmt::format("default of column {}", c.name);
        try {
            // The default is placed where the real statement would have it. "1 +" fails to parse
            // and ends in the first handler; "1); SELECT (2" closes the statement early, leaves a
            // second one and ends in the other.
            probe->prepare_single("CREATE TABLE \"probe\" (\"x\" DEFAULT " + *c.default_value + ")");
        } catch (const sqlite::Error &e) {
            throw Error(fmt::format("{} is not one expression: {}", field, session::format_db_error(e)));
        } catch (const Error &) {
            throw Error(fmt::format("{} is not one expression: SQLite reads more than one statement", field));
        }
    }
}

} // namespace

// A create needs nothing from the live database, while an edit or rebuild is worked out against
// the current shape. Every op other than "create" and "edit" takes the rebuild branch.
Statements build_sqlite_table_ddl(sqlite::Db &db, const json::Node &params) {
    SqliteTableRequest req = read_sqlite_table_request(params);
    Statements out;
    if (req.op == "create") {
        out = {sqlite_create_table_sql(req.name, req.columns, req.foreign_keys)};
    } else {
        auto current = read_shape(db, req.name);
        out = req.op == "edit" ? sqlite_edit_table_sql(req.name, current, req.columns)
                               : sqlite_rebuild_table_sql(req.name, current, req.columns);
    }
    // Runs after the text is built but before it is returned, so a default that is not one
    // expression gives the caller an error and no statements.
    check_sqlite_defaults(req.columns);
    return out;
}

// Malformed columns fail first, then a missing table or a view is refused. The reasons check is
// needed because read_shape accepts an unknown name and returns an empty shape. The last statement
// carries no trailing separator.
std::string build_sqlite_rebuild_script(sqlite::Db &db, std::string_view table, const json::Node &new_columns) {
    auto columns = read_list<SqliteColumn>(new_columns);
    auto current = read_shape(db, table);
    if (auto reasons = sqlite_rebuild_reasons(db, table); !reasons.empty())
        throw Error("Cannot rebuild: " + join(reasons, "; "));
    return join(sqlite_rebuild_table_sql(table, current, columns), ";\n");
}

RebuildReadiness sqlite_table_rebuild_readiness(sqlite::Db &db, std::string_view table) {
    RebuildReadiness out;
    try {
        out.reasons = sqlite_rebuild_reasons(db, table);
    } catch (const sqlite::Error &e) {
        throw Error(session::format_db_error(e));
    }
    // ok follows from the reasons alone, so the two cannot disagree.
    out.ok = out.reasons.empty();
    return out;
}

RebuildReadiness pg_table_rebuild_readiness(pg::Conn &conn, const std::string &schema, const std::string &table) {
    auto r = query(conn, pg_rebuild_readiness_sql(), {schema, table});
    RebuildReadiness out;
    // Cells 0 to 12 are read below, hence thirteen columns, and one table must answer with exactly
    // one row.
    if (r.rows() != 1 || r.cols() < 13) {
        // An answer we cannot read refuses, as a table we know nothing about must.
        out.ok = false;
        out.reasons = {"the table's rebuild readiness could not be read"};
        return out;
    }
    // Booleans come as the text "t" or "f". A NULL cell reads as empty and so counts as false.
    auto flag = [&](int c) { return cell(r, 0, c) == "t"; };
    // Filled by position: the order of the query's columns and of the RebuildFlags fields must
    // change together. The empty braces stand for dependent_views, which comes from cell 8 as a
    // comma-separated text.
    RebuildFlags f{flag(0), flag(1), flag(2), flag(3), flag(4), flag(5), cell(r, 0, 6), flag(7), {}};
    if (auto views = r.text(0, 8)) f.dependent_views = split(*views, ',');
    // Splitting "v1, v2" leaves a blank before the second name; trimming keeps it out of the
    // message.
    for (auto &v : f.dependent_views)
        v = std::string(trim_unicode_whitespace(v));
    f.has_rules = flag(9);
    f.in_publication = flag(10);
    f.is_typed = flag(11);
    f.row_type_used = flag(12);
    out.reasons = rebuild_reasons(f);
    out.ok = out.reasons.empty();
    return out;
}

// Returning normally is the go-ahead; nothing is remembered, so each script has to ask again.
void require_pg_rebuild_ready(pg::Conn &conn, const std::string &schema, const std::string &table) {
    RebuildReadiness r = pg_table_rebuild_readiness(conn, schema, table);
    if (!r.ok) throw Error("Cannot rebuild: " + join(r.reasons, "; "));
}

// Gathers everything the script needs into RebuildInputs, one catalogue query per subject, and
// leaves the writing to write_pg_rebuild_script, which gets no connection. Cells are picked by
// number, so changing the column order of a query means changing the reads here too.
std::string build_pg_rebuild_script(pg::Conn &conn, const std::string &schema, const std::string &table,
                                    const json::Node &new_columns) {
    auto columns = read_list<TableColumn>(new_columns);
    const std::vector<std::optional<std::string>> st = {schema, table};
    // Comes before the other reads, so a table that cannot be rebuilt is refused with its reasons
    // before any script input is collected.
    require_pg_rebuild_ready(conn, schema, table);

    auto cols = query(conn, pg_table_columns_sql(), st);
    // The live columns in the form the reorder check compares. Nullable comes from the text "YES",
    // and the default is taken with text() so that having none differs from an empty one.
    std::vector<LiveColumn> live;
    for (int i = 0; i < cols.rows(); ++i)
        live.push_back(
            {cell(cols, i, 0), cell(cols, i, 1), cell(cols, i, 10), cell(cols, i, 2) == "YES", cols.text(i, 6), true});
    // From here on the checked list replaces the requested one; both the search for added columns
    // and the script use it.
    columns = check_reorder_against_live(live, columns);

    RebuildInputs in;
    in.schema = schema;
    in.table = table;
    auto defs = query(conn, pg_rebuild_columns_sql(), st);
    for (int i = 0; i < defs.rows(); ++i) {
        RebuildColumn c;
        c.name = cell(defs, i, 0);
        c.type = cell(defs, i, 1);
        c.collation = cell(defs, i, 2);
        c.not_null = cell(defs, i, 3) == "t";
        c.identity = cell(defs, i, 4);
        c.generated = cell(defs, i, 5);
        c.expression = defs.text(i, 6);
        c.identity_seq_schema = cell(defs, i, 7);
        c.identity_seq_name = cell(defs, i, 8);
        c.identity_options = cell(defs, i, 9);
        // identity is empty for an ordinary column, which skips this test. An identity column
        // without a known sequence stops the build, because its name is part of the script's
        // input.
        if (!c.identity.empty() && c.identity_seq_name.empty())
            throw Error("Cannot rebuild: the sequence of identity column " + c.name + " was not found");
        in.columns.push_back(std::move(c));
    }
    // A column the live table does not have is a new one. With live a, b and requested b, c, a,
    // added becomes c. Names are compared exactly, including case.
    for (const auto &c : columns)
        if (std::none_of(live.begin(), live.end(), [&](const LiveColumn &l) { return l.name == c.name; }))
            in.added.push_back(c.name);
    auto facts = query(conn, pg_rebuild_table_sql(), st);
    // A table dropped since the readiness check has no row here and ends the build.
    if (facts.rows() != 1) throw Error("Cannot rebuild: table does not exist");
    in.unlogged = cell(facts, 0, 0) == "t";
    in.table_options = cell(facts, 0, 1);
    in.tablespace = cell(facts, 0, 2);
    in.access_method = cell(facts, 0, 3);
    in.force_rls = cell(facts, 0, 4) == "t";
    auto fks = query(conn, pg_table_foreign_keys_sql(), st);
    for (int i = 0; i < fks.rows(); ++i)
        in.table_foreign_keys.push_back({cell(fks, i, 0), cell(fks, i, 1)});
    auto refs = query(conn, pg_referencing_foreign_keys_sql(), st);
    for (int i = 0; i < refs.rows(); ++i)
        in.referencing_foreign_keys.push_back({cell(refs, i, 0), cell(refs, i, 1), cell(refs, i, 2), cell(refs, i, 3)});
    // The second cell is a comma-separated list, so a text like SELECT,INSERT becomes two entries
    // of one grant.
    auto grants = query(conn, pg_table_grants_sql(), st);
    for (int i = 0; i < grants.rows(); ++i)
        in.grants.push_back({cell(grants, i, 0), split(cell(grants, i, 1), ','), cell(grants, i, 2) == "t"});
    auto seqs = query(conn, pg_owned_sequences_sql(), st);
    for (int i = 0; i < seqs.rows(); ++i)
        in.owned_sequences.push_back({cell(seqs, i, 0), cell(seqs, i, 1), cell(seqs, i, 2)});
    // This query takes the schema alone and returns indexes of its other tables as well, so the
    // loop keeps just the rows whose third cell is this table.
    auto indexes = query(conn, pg_schema_indexes_sql(), {schema});
    for (int i = 0; i < indexes.rows(); ++i)
        if (cell(indexes, i, 2) == table) in.indexes.push_back({cell(indexes, i, 0), cell(indexes, i, 3)});
    auto cons = query(conn, pg_table_constraints_sql(), st);
    for (int i = 0; i < cons.rows(); ++i)
        in.constraints.push_back({cell(cons, i, 0), cell(cons, i, 4)});
    // The rows are passed on in the order the query gives them, with no sorting here.
    auto restore = query(conn, pg_rebuild_restore_sql(), st);
    for (int i = 0; i < restore.rows(); ++i)
        in.restore.push_back(cell(restore, i, 0));
    auto owner = query(conn, pg_table_owner_sql(), st);
    // Without a row the owner keeps its initial value, and the build goes on.
    if (owner.rows() > 0) in.owner = cell(owner, 0, 0);
    auto revoked = query(conn, pg_owner_revoked_sql(), st);
    for (int i = 0; i < revoked.rows(); ++i)
        in.owner_revoked.push_back(cell(revoked, i, 0));
    return write_pg_rebuild_script(in, columns);
}

} // namespace korvanta::objects
