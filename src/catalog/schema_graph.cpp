#include "catalog/schema_graph.hpp"

#include "drivers/sqlite/sqlite.hpp"
#include "results/cells.hpp"
#include "session/db_error.hpp"
#include "session/open_connection.hpp"
#include "sql/quote.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>
#include <variant>

namespace korvanta::catalog {

namespace {

using session::overloaded;

// A composite foreign key pairs each member with the referenced column of the same position
// (unnest of conkey and confkey side by side). The last cell says whether the column's foreign key
// is one column that alone is the primary key or a UNIQUE constraint: only then is it one-to-one.
constexpr const char *kPgGraph = R"(SELECT
    c.relname AS table_name,
    n.nspname AS table_schema,
    CASE WHEN c.relkind = 'v' THEN 'VIEW' ELSE 'BASE TABLE' END AS table_type,
    a.attname AS column_name,
    pg_catalog.format_type(a.atttypid, a.atttypmod) AS data_type,
    NOT a.attnotnull AS is_nullable,
    a.attnum AS ordinal_position,
    COALESCE(pk.is_pk, false) AS is_pk,
    COALESCE(fk.is_fk, false) AS is_fk,
    fk.foreign_table_schema,
    fk.foreign_table_name,
    fk.foreign_column_name,
    COALESCE(uq.is_unique, false) AS is_unique,
    COALESCE(fk.fk_is_single_key, false) AS fk_is_single_key
FROM pg_catalog.pg_class c
JOIN pg_catalog.pg_namespace n ON c.relnamespace = n.oid
JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid
LEFT JOIN LATERAL (
    SELECT true AS is_pk
    FROM pg_catalog.pg_constraint pk2
    WHERE pk2.conrelid = c.oid AND pk2.contype = 'p' AND a.attnum = ANY(pk2.conkey)
    LIMIT 1
) pk ON true
LEFT JOIN LATERAL (
    SELECT true AS is_fk,
           ref_n.nspname AS foreign_table_schema,
           ref_c.relname AS foreign_table_name,
           ref_a.attname AS foreign_column_name,
           cardinality(fk2.conkey) = 1 AND EXISTS (
               SELECT 1
               FROM pg_catalog.pg_constraint key2
               WHERE key2.conrelid = c.oid AND key2.contype IN ('p', 'u') AND key2.conkey = fk2.conkey
           ) AS fk_is_single_key
    FROM pg_catalog.pg_constraint fk2
    CROSS JOIN LATERAL unnest(fk2.conkey, fk2.confkey) AS pair(attnum, ref_attnum)
    JOIN pg_catalog.pg_class ref_c ON fk2.confrelid = ref_c.oid
    JOIN pg_catalog.pg_namespace ref_n ON ref_c.relnamespace = ref_n.oid
    JOIN pg_catalog.pg_attribute ref_a
        ON ref_a.attrelid = ref_c.oid AND ref_a.attnum = pair.ref_attnum
    WHERE fk2.conrelid = c.oid AND fk2.contype = 'f'
      AND pair.attnum = a.attnum
    ORDER BY fk2.oid
    LIMIT 1
) fk ON true
LEFT JOIN LATERAL (
    SELECT true AS is_unique
    FROM pg_catalog.pg_constraint uq2
    WHERE uq2.conrelid = c.oid AND uq2.contype = 'u' AND a.attnum = ANY(uq2.conkey)
    LIMIT 1
) uq ON true
WHERE n.nspname = $1
    AND c.relkind IN ('r', 'v', 'p')
    AND a.attnum > 0
    AND NOT a.attisdropped
ORDER BY c.relname, a.attnum)";

// As in the explorer's table list: the escaped underscore keeps user tables such as "sqlitefoo",
// hiding only SQLite's own "sqlite_" objects.
constexpr const char *kSqliteTables = "SELECT name, type FROM sqlite_master WHERE type IN ('table', 'view') "
                                      "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name";

// The cell helpers do not throw on odd rows: a missing cell, a null or a cell of another JSON type
// reads as empty text, false or nullopt. A boolean must arrive as a JSON boolean; the text "t"
// would read as false.
std::string cell_text(const Json &row, std::size_t i) {
    if (i < row.size() && row[i].is_string()) return row[i].get<std::string>();
    return {};
}
bool cell_bool(const Json &row, std::size_t i) {
    return i < row.size() && row[i].is_boolean() && row[i].get<bool>();
}
std::optional<std::string> cell_opt_text(const Json &row, std::size_t i) {
    if (i < row.size() && row[i].is_string()) return row[i].get<std::string>();
    return std::nullopt;
}

// Changes a to z and leaves other bytes alone, so the result does not depend on the locale and
// UTF-8 sequences stay intact.
std::string ascii_upper(std::string s) {
    for (char &c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// These tests come before std::get, which throws when the variant holds another type.
bool is_text(const sqlite::Value &v) {
    return std::holds_alternative<std::string>(v);
}
bool is_int(const sqlite::Value &v) {
    return std::holds_alternative<std::int64_t>(v);
}

// A schema that does not exist, or has no tables, produces no rows and therefore an empty graph,
// not an error.
SchemaGraph pg_schema_graph(session::PostgresConnection &c, const std::string &schema) {
    pg::Result r;
    try {
        r = c.client->exec_params(kPgGraph, {schema}, 1);
    } catch (const pg::Error &e) {
        throw Error(session::format_db_error(e));
    }
    // The rows are turned into JSON first so that the folding works on plain data and needs no
    // connection.
    std::vector<Json> rows;
    rows.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i)
        rows.push_back(query::pg_row_to_json(r, i));
    return fold_pg_schema_graph(rows);
}

} // namespace

void to_json(Json &j, const GraphColumn &c) {
    j = Json::object();
    j["name"] = c.name;
    j["data_type"] = c.data_type;
    j["is_pk"] = c.is_pk;
    j["is_fk"] = c.is_fk;
    j["is_unique"] = c.is_unique;
    j["is_nullable"] = c.is_nullable;
    // fk_ref is written as [schema, table, column], or as null when there is no reference; the key
    // is present either way.
    if (c.fk_ref)
        j["fk_ref"] = Json::array({(*c.fk_ref)[0], (*c.fk_ref)[1], (*c.fk_ref)[2]});
    else
        j["fk_ref"] = nullptr;
}

void to_json(Json &j, const GraphTable &t) {
    j = Json::object();
    j["name"] = t.name;
    j["schema"] = t.schema;
    j["table_type"] = t.table_type;
    // An explicit array keeps a table without columns at [] instead of null.
    Json cols = Json::array();
    for (const auto &c : t.columns)
        cols.push_back(c);
    j["columns"] = std::move(cols);
}

void to_json(Json &j, const GraphRelationship &r) {
    j = Json::object();
    j["source_schema"] = r.source_schema;
    j["source_table"] = r.source_table;
    j["source_column"] = r.source_column;
    j["target_schema"] = r.target_schema;
    j["target_table"] = r.target_table;
    j["target_column"] = r.target_column;
    j["cardinality"] = r.cardinality;
}

void to_json(Json &j, const SchemaGraph &g) {
    j = Json::object();
    Json tables = Json::array();
    for (const auto &t : g.tables)
        tables.push_back(t);
    Json rels = Json::array();
    for (const auto &r : g.relationships)
        rels.push_back(r);
    j["tables"] = std::move(tables);
    j["relationships"] = std::move(rels);
}

// The fragments are looked for anywhere in the name, and a single hyphen is allowed: "my-schema"
// passes, "my--schema" is refused. Names that PostgreSQL would accept in quotes, such as one with
// an apostrophe, are refused too.
void validate_graph_schema(std::string_view schema) {
    if (schema.empty()) throw Error("Schema name cannot be empty");
    for (std::string_view bad : {";", "--", "/*", "'", "\"", "\\"})
        if (schema.find(bad) != std::string_view::npos) throw Error(fmt::format("Invalid schema name: {}", schema));
}

// The order of the tests decides: a link table is "N:M" whatever its keys say, then one unique
// side is enough for a one-to-one label, and nullability picks the optional form. A required,
// non-unique foreign key gives "1:N"; the same column nullable gives "0..N".
std::string cardinality_label(bool unique_a, bool unique_b, bool nullable, bool many_to_many) {
    if (many_to_many) return "N:M";
    if (unique_a || unique_b) return nullable ? "0..1:0..1" : "1:1";
    return nullable ? "0..N" : "1:N";
}

// Works in three passes: group the rows into tables while collecting relationships, find the link
// tables, then label the relationships. The labels have to wait because a table's full primary key
// is known only after its last row.
SchemaGraph fold_pg_schema_graph(const std::vector<Json> &rows) {
    struct Entry {
        std::string schema, name, table_type;
        std::vector<GraphColumn> columns;
    };
    std::vector<Entry> entries;
    std::unordered_map<std::string, std::size_t> index; // schema NUL name -> entry
    // Keeps the source as an index and not as a pointer, because entries may reallocate while rows
    // are still being added.
    struct PendingRel {
        GraphRelationship rel;
        std::size_t source; // entry index
        bool single_key;    // the foreign key is one column that alone is a key
    };
    std::vector<PendingRel> rels;

    for (const Json &row : rows) {
        GraphColumn col;
        col.name = cell_text(row, 3);
        col.data_type = cell_text(row, 4);
        col.is_nullable = cell_bool(row, 5);
        col.is_pk = cell_bool(row, 7);
        col.is_fk = cell_bool(row, 8);
        // This flag also covers a column that is just one member of a wider key, so it is for
        // display; the cardinality uses cell 13 instead.
        col.is_unique = col.is_pk || cell_bool(row, 12);
        auto ref_schema = cell_opt_text(row, 9), ref_table = cell_opt_text(row, 10), ref_col = cell_opt_text(row, 11);
        // All three parts must be present. A partial reference leaves fk_ref empty, and is_fk is
        // then cleared below.
        if (col.is_fk && ref_schema && ref_table && ref_col)
            col.fk_ref = std::array<std::string, 3>{*ref_schema, *ref_table, *ref_col};

        std::string schema = cell_text(row, 1), name = cell_text(row, 0);
        // The NUL separator keeps pairs apart that would otherwise join to the same text, such as
        // "a" + "bc" and "ab" + "c"; PostgreSQL names cannot contain it.
        std::string key = schema;
        key.push_back('\0');
        key += name;
        // entries.size() is the index the new entry is about to get. If the key is already known,
        // try_emplace keeps the old index and fresh is false, so later rows of the table join the
        // same entry.
        auto [it, fresh] = index.try_emplace(std::move(key), entries.size());
        if (fresh) entries.push_back(Entry{schema, name, cell_text(row, 2), {}});
        Entry &e = entries[it->second];
        // This must run before col is moved into the entry. The query returns at most one foreign
        // key per column, the one with the lowest oid, so a column adds at most one relationship.
        // The empty last field is the cardinality, filled in later.
        if (col.fk_ref)
            rels.push_back({GraphRelationship{e.schema, e.name, col.name, (*col.fk_ref)[0], (*col.fk_ref)[1],
                                              (*col.fk_ref)[2], ""},
                            it->second, cell_bool(row, 13)});
        // A column is a foreign key exactly when it has a complete reference.
        if (!col.fk_ref) col.is_fk = false;
        e.columns.push_back(std::move(col));
    }

    // A link table (junction of a many-to-many association): a primary key of two or more
    // columns, every one a foreign key. A single foreign-key column that is the whole key is a
    // one-to-one extension, not a junction.
    std::vector<bool> link(entries.size(), false);
    // A primary key (order_id, product_id) with both columns referencing other tables counts 2 and
    // qualifies. With (order_id, line_no), where line_no references nothing, all_fk turns false.
    // Without a primary key all_fk stays true, but the count of 0 rules the table out.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::size_t pk_cols = 0;
        bool all_fk = true;
        for (const auto &c : entries[i].columns)
            if (c.is_pk) {
                ++pk_cols;
                all_fk = all_fk && c.is_fk;
            }
        link[i] = pk_cols >= 2 && all_fk;
    }

    SchemaGraph g;
    g.relationships.reserve(rels.size());
    // This pass still reads the columns in entries, so it has to finish before the loop below
    // moves them out.
    for (auto &[rel, src, single_key] : rels) {
        bool nullable = false;
        for (const auto &c : entries[src].columns)
            if (c.name == rel.source_column) {
                nullable = c.is_nullable;
                break;
            }
        // A column of a wider UNIQUE or primary key is not one-to-one on its own.
        rel.cardinality = cardinality_label(single_key, single_key, nullable, link[src]);
        g.relationships.push_back(std::move(rel));
    }

    // Entry holds schema before name and GraphTable takes name first, so the order of the moves
    // matters: both are strings and the compiler would not notice a swap.
    g.tables.reserve(entries.size());
    for (auto &e : entries)
        g.tables.push_back(
            GraphTable{std::move(e.name), std::move(e.schema), std::move(e.table_type), std::move(e.columns)});
    // std::string compares as unsigned bytes: "Apple" < "Zebra" < "apple".
    std::stable_sort(g.tables.begin(), g.tables.end(),
                     [](const GraphTable &a, const GraphTable &b) { return a.name < b.name; });
    return g;
}

// Tables come out in the order of the name query, and relationships follow that table order. A
// null schema argument becomes "public" in get_schema_graph and fails here, so callers must pass
// "main" for SQLite.
SchemaGraph sqlite_schema_graph(sqlite::Db &db, const std::string &schema) {
    if (schema != "main") throw Error(fmt::format("SQLite only supports schema 'main', got: {}", schema));

    std::vector<std::pair<std::string, std::string>> entries;
    {
        auto st = db.prepare(kSqliteTables);
        while (st.step()) {
            auto name = st.get_value(0), type = st.get_value(1);
            if (!is_text(name) || !is_text(type)) continue;
            entries.emplace_back(std::get<std::string>(name), std::get<std::string>(type));
        }
    }

    SchemaGraph g;
    g.tables.reserve(entries.size());
    for (auto &[name, type] : entries) {
        const std::string literal = sql::quote_literal(name);
        struct Col {
            std::string name, type;
            bool notnull, pk;
        };
        std::vector<Col> cols;
        {
            auto st = db.prepare(fmt::format("PRAGMA table_info({})", literal));
            while (st.step()) {
                // table_info returns cid, name, type, notnull, dflt_value and pk. The last is 0
                // outside the primary key and otherwise the position in it, so (a, b) reports 1
                // and 2; any nonzero value counts as a member.
                auto n = st.get_value(1), t = st.get_value(2), nn = st.get_value(3), pk = st.get_value(5);
                if (!is_text(n) || !is_text(t) || !is_int(nn) || !is_int(pk)) continue;
                cols.push_back({std::get<std::string>(n), std::get<std::string>(t), std::get<std::int64_t>(nn) != 0,
                                std::get<std::int64_t>(pk) != 0});
            }
        }
        struct Ref {
            std::string table, to;
            std::int64_t fk_id;
        };
        std::map<std::string, Ref> fks;                // from -> reference
        std::map<std::int64_t, std::size_t> fk_widths; // foreign key id -> its column count
        try {
            // Each row is one column pair of a foreign key, already paired by position.
            auto st = db.prepare(fmt::format("PRAGMA foreign_key_list({})", literal));
            while (st.step()) {
                auto id = st.get_value(0), table = st.get_value(2), from = st.get_value(3), to = st.get_value(4);
                const std::int64_t fk_id = is_int(id) ? std::get<std::int64_t>(id) : -1;
                // Counted before incomplete rows are skipped, so the width covers each column pair
                // of the key. A two-column foreign key adds two rows with the same id and gets
                // width 2, which rules out one-to-one.
                ++fk_widths[fk_id];
                // An implicit reference to the parent's primary key has no "to": nothing to draw.
                if (!is_text(table) || !is_text(from) || !is_text(to)) continue;
                // Keyed by the local column: if a column occurs in several foreign keys, the row
                // read last replaces the earlier ones.
                fks[std::get<std::string>(from)] = {std::get<std::string>(table), std::get<std::string>(to), fk_id};
            }
        } catch (const sqlite::Error &) {
            // A table whose foreign keys cannot be read is still drawn, without relationships.
        }
        // The width tells a column that is the whole primary key from one that is only part of it.
        const auto pk_width = std::count_if(cols.begin(), cols.end(), [](const Col &c) { return c.pk; });

        GraphTable table{name, "main", ascii_upper(type), {}};
        table.columns.reserve(cols.size());
        for (auto &c : cols) {
            GraphColumn col;
            col.name = c.name;
            // SQLite allows columns without a declared type, and expression columns of views often
            // have none; they are shown as TEXT.
            col.data_type = c.type.empty() ? "TEXT" : c.type;
            col.is_pk = c.pk;
            col.is_unique = c.pk;
            col.is_nullable = !c.notnull;
            // The target is taken as declared. SQLite accepts a foreign key to a table that does
            // not exist, so a reader of the graph must not assume that each target is among the
            // tables.
            if (auto it = fks.find(c.name); it != fks.end()) {
                const Ref &ref = it->second;
                col.is_fk = true;
                col.fk_ref = std::array<std::string, 3>{"main", ref.table, ref.to};
                // One-to-one only for a one-column foreign key on the whole (one-column) primary key.
                const bool single_key = c.pk && pk_width == 1 && fk_widths[ref.fk_id] == 1;
                g.relationships.push_back(GraphRelationship{"main", name, c.name, "main", ref.table, ref.to,
                                                            cardinality_label(single_key, false, !c.notnull, false)});
            }
            table.columns.push_back(std::move(col));
        }
        g.tables.push_back(std::move(table));
    }
    return g;
}

// The name is checked before the connection is looked up, so a bad name is reported even when the
// connection id is unknown as well.
SchemaGraph get_schema_graph(OpenConnections &open, const std::string &connection_id,
                             const std::optional<std::string> &schema_arg) {
    const std::string schema = schema_arg.value_or("public");
    validate_graph_schema(schema);
    session::ConnectionTurns turns(open);
    // std::visit needs one return type from all handlers. The MySQL handler just throws and would
    // be deduced as void, so it states SchemaGraph explicitly.
    return std::visit(
        overloaded{
            [&](session::SqliteConnection &c) { return sqlite_schema_graph(c.db.db(), schema); },
            [&](session::PostgresConnection &c) { return pg_schema_graph(c, schema); },
            [](session::MySqlConnection &) -> SchemaGraph { throw Error("Schema visualizer not supported for MySQL"); },
        },
        turns.require(connection_id));
}

} // namespace korvanta::catalog
