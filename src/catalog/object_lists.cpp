/*
 * Seven listings of database objects share one path: each get_ function hands pg_list a query, a
 * refusal text and a row mapper, and pg_list finds the connection, picks the behaviour by engine,
 * runs the query and maps the rows in the order the server sent them. The mappers read cells by
 * position, so the SELECT list of a query and the column numbers in its mapper must change
 * together. Column lists and text arrays arrive as single strings and are split by the two parsers
 * here. The to_json functions turn the finished structs into JSON objects with a fixed set of
 * keys.
 */
#include "catalog/object_lists.hpp"

#include "session/open_connection.hpp"
#include "util/strings.hpp"

#include <variant>

namespace korvanta::catalog {

namespace {

// WITH ORDINALITY keeps the columns in index order, so an index on (b, a) yields "b, a" whatever
// their order in the table. An expression has attnum 0 in indkey and matches no pg_attribute row,
// so it appears in the definition but not in the columns. The tablespace needs a LEFT JOIN because
// reltablespace is 0 for the database's default, and an inner join would drop those indexes.
constexpr const char *kPgIndexes =
    "SELECT i.relname AS index_name, ns.nspname AS schema, t.relname AS table_name, pg_get_indexdef(ix.indexrelid) "
    "AS definition, ix.indisunique AS is_unique, am.amname AS method, (SELECT string_agg(a.attname, ', ' ORDER BY "
    "ord.ord) FROM unnest(ix.indkey) WITH ORDINALITY AS ord(attnum, ord) JOIN pg_attribute a ON a.attrelid = t.oid "
    "AND a.attnum = ord.attnum) AS columns, pg_relation_size(i.oid) AS size_bytes, ts.spcname AS tablespace FROM "
    "pg_index ix JOIN pg_class i ON i.oid = ix.indexrelid JOIN pg_class t ON t.oid = ix.indrelid JOIN pg_namespace "
    "ns ON t.relnamespace = ns.oid JOIN pg_am am ON i.relam = am.oid LEFT JOIN pg_tablespace ts ON i.reltablespace = "
    "ts.oid WHERE ns.nspname = $1 ORDER BY i.relname";

// Primary and foreign keys do not pass the contype filter. Joining pg_class on conrelid also
// leaves out constraints on domains, whose conrelid is 0. A check that refers to no column gets a
// null column list, not a missing row.
constexpr const char *kPgConstraints =
    "SELECT c.conname AS name, ns.nspname AS schema, cl.relname AS table_name, c.contype::text, "
    "pg_get_constraintdef(c.oid) AS definition, c.condeferrable, c.convalidated, (SELECT string_agg(a.attname, ', ' "
    "ORDER BY ord.ord) FROM unnest(c.conkey) WITH ORDINALITY AS ord(attnum, ord) JOIN pg_attribute a ON a.attrelid = "
    "c.conrelid AND a.attnum = ord.attnum) AS columns FROM pg_constraint c JOIN pg_class cl ON c.conrelid = cl.oid "
    "JOIN pg_namespace ns ON cl.relnamespace = ns.oid WHERE ns.nspname = $1 AND c.contype IN ('c', 'u', 'x') ORDER "
    "BY c.conname";

// The prokind filter matters for more than the listing: pg_get_functiondef raises an error for an
// aggregate, and one such row would fail the whole query. proallargtypes is null when all
// arguments are inputs, hence the fallback to proargtypes. Each ARRAY(SELECT unnest(...)) turns a
// null array into an empty one and renumbers from 1, whereas proargtypes counts from 0.
constexpr const char *kPgFunctions =
    "SELECT p.proname, n.nspname, pg_catalog.format_type(p.prorettype, NULL) AS return_type, ARRAY(SELECT "
    "unnest(COALESCE(p.proallargtypes, p.proargtypes::oid[])::regtype[]::text[])) AS arg_types, ARRAY(SELECT "
    "unnest(p.proargnames::text[])) AS "
    "arg_names, ARRAY(SELECT unnest(p.proargmodes::text[])) AS arg_modes, l.lanname, pg_get_functiondef(p.oid) AS "
    "source, p.prokind::text FROM pg_proc p JOIN pg_namespace n ON p.pronamespace = n.oid JOIN pg_language l ON "
    "p.prolang = l.oid WHERE n.nspname = $1 AND p.prokind IN ('f', 'p') ORDER BY p.proname";

// Events, timing and orientation come from the trigger type bits: 1 row, 2 before, 4 insert,
// 8 delete, 16 update, 32 truncate, 64 instead of.
constexpr const char *kPgTriggers =
    "SELECT t.tgname, tn.nspname, cn.nspname, c.relname, "
    "COALESCE(NULLIF(array_to_string(ARRAY[CASE WHEN t.tgtype::int2 & 4 <> 0 THEN 'INSERT' END, "
    "CASE WHEN t.tgtype::int2 & 8 <> 0 THEN 'DELETE' END, CASE WHEN t.tgtype::int2 & 16 <> 0 THEN 'UPDATE' END, "
    "CASE WHEN t.tgtype::int2 & 32 <> 0 THEN 'TRUNCATE' END], ' OR '), ''), 'UNKNOWN'), "
    "CASE WHEN t.tgtype::int2 & 2 <> 0 THEN 'BEFORE' WHEN t.tgtype::int2 & 64 <> 0 THEN 'INSTEAD OF' "
    "ELSE 'AFTER' END, CASE WHEN t.tgtype::int2 & 1 <> 0 THEN 'ROW' ELSE 'STATEMENT' END, "
    "pg_get_triggerdef(t.oid), t.tgenabled::text "
    "FROM pg_trigger t JOIN pg_class c ON t.tgrelid = c.oid JOIN pg_namespace cn ON c.relnamespace = cn.oid CROSS "
    "JOIN LATERAL (SELECT nspname FROM pg_namespace WHERE oid = (SELECT pronamespace FROM pg_proc WHERE oid = "
    "t.tgfoid)) tn WHERE cn.nspname = $1 AND NOT t.tgisinternal ORDER BY t.tgname";

// Every sequence of the schema is listed; its current value is read only where the user may read
// the sequence (pg_sequence_last_value refuses otherwise), and is null there.
constexpr const char *kPgSequences =
    "SELECT c.relname::text, n.nspname::text, s.seqstart::text, s.seqmin::text, s.seqmax::text, "
    "s.seqincrement::text, CASE WHEN pg_catalog.has_sequence_privilege(c.oid, 'SELECT, USAGE') THEN "
    "COALESCE(pg_catalog.pg_sequence_last_value(c.oid)::text, '0') END, s.seqcycle FROM pg_class c JOIN pg_namespace "
    "n ON c.relnamespace = n.oid JOIN pg_sequence s ON s.seqrelid = c.oid WHERE c.relkind = 'S' AND n.nspname = $1 "
    "ORDER BY c.relname";

// Labels follow enumsortorder, the order in which the type compares them, which differs from
// creation order after ALTER TYPE ... ADD VALUE ... BEFORE.
constexpr const char *kPgEnums =
    "SELECT t.typname, n.nspname, ARRAY(SELECT e.enumlabel FROM pg_enum e WHERE e.enumtypid = t.oid ORDER BY "
    "e.enumsortorder) AS labels FROM pg_type t JOIN pg_namespace n ON t.typnamespace = n.oid WHERE t.typtype = 'e' "
    "AND n.nspname = $1 ORDER BY t.typname";

// Extensions are listed for the whole database, so there is no $1 here; the server would reject a
// bound parameter, which is why get_extensions passes a null schema pointer.
constexpr const char *kPgExtensions =
    "SELECT e.extname, n.nspname, e.extversion::text, pg_catalog.obj_description(e.oid, 'pg_extension') AS comment "
    "FROM pg_extension e JOIN pg_namespace n ON e.extnamespace = n.oid ORDER BY e.extname";

using Row = std::pair<const pg::Result *, int>;

// Cells are addressed from 0 in SELECT order. The result is a plain string, so use opt_text where
// a null must stay distinct from empty text.
std::string text(const Row &r, int col) {
    return pg_text_or_empty(*r.first, r.second, col);
}
std::optional<std::string> opt_text(const Row &r, int col) {
    return r.first->text(r.second, col);
}
bool flag(const Row &r, int col) {
    return pg_bool_text(*r.first, r.second, col);
}
// A null cell and the text {} both give an empty list.
std::vector<std::string> array(const Row &r, int col) {
    auto v = r.first->text(r.second, col);
    return v ? parse_pg_text_array(*v) : std::vector<std::string>{};
}

// The shared frame: lookup, engine dispatch, one query with the schema (or no) parameter, rows
// mapped in order. Query failures answer the client's one-line kind text as it is.
template <class T, class Map>
std::vector<T> pg_list(OpenConnections &open, const std::string &connection_id, const char *mysql_refusal,
                       const char *sql, const std::optional<std::string> *schema, Map map) {
    // The turns object lives until the function returns, and conn is a reference obtained through
    // it, so the query and the reading of its rows stay within that lifetime.
    session::ConnectionTurns turns(open);
    session::OpenConnection &conn = turns.require(connection_id);
    // An empty list, not an error: callers cannot tell this from a PostgreSQL schema that has no
    // such objects.
    if (std::holds_alternative<session::SqliteConnection>(conn)) return {};
    if (std::holds_alternative<session::MySqlConnection>(conn)) throw Error(mysql_refusal);
    auto &c = std::get<session::PostgresConnection>(conn);
    pg::Result r;
    try {
        // Two kinds of absence meet here. A null pointer means that the query has no parameter at
        // all; a pointer to an empty optional means that the caller named no schema, and "public"
        // is bound to $1.
        if (schema)
            r = c.client->exec_params(sql, {schema->value_or("public")});
        else
            r = c.client->exec_params(sql);
    } catch (const pg::Error &e) {
        throw Error(e.what());
    }
    std::vector<T> out;
    out.reserve(static_cast<std::size_t>(r.rows()));
    // Row only points at the local result r, so a mapper must copy what it needs into T and must
    // not keep the Row.
    for (int i = 0; i < r.rows(); ++i)
        out.push_back(map(Row{&r, i}));
    return out;
}

// Starting from Json::array() makes an empty vector come out as [] and not as null.
Json strings(const std::vector<std::string> &v) {
    Json a = Json::array();
    for (const auto &s : v)
        a.push_back(s);
    return a;
}

} // namespace

// An absent size or tablespace still gets its key, with a null value, so readers find the same
// keys in each index object.
void to_json(Json &j, const IndexInfo &v) {
    j = Json::object();
    j["name"] = v.name;
    j["schema"] = v.schema;
    j["table"] = v.table;
    j["definition"] = v.definition;
    j["is_unique"] = v.is_unique;
    j["method"] = v.method;
    j["columns"] = strings(v.columns);
    j["size_bytes"] = v.size_bytes ? Json(*v.size_bytes) : Json();
    j["tablespace"] = v.tablespace ? Json(*v.tablespace) : Json();
}

void to_json(Json &j, const ConstraintInfo &v) {
    j = Json::object();
    j["name"] = v.name;
    j["schema"] = v.schema;
    j["table"] = v.table;
    j["contype"] = v.contype;
    j["definition"] = v.definition;
    j["deferrable"] = v.deferrable;
    j["validated"] = v.validated;
    j["columns"] = strings(v.columns);
}

// Types, names and modes are three parallel lists. Names and modes may be empty while types is
// not, so a reader must check the length before pairing them by position. The kind stays the
// server's letter, unlike the modes, which are already words.
void to_json(Json &j, const FunctionInfo &v) {
    j = Json::object();
    j["name"] = v.name;
    j["schema"] = v.schema;
    j["return_type"] = v.return_type;
    j["argument_types"] = strings(v.argument_types);
    j["argument_names"] = strings(v.argument_names);
    j["argument_modes"] = strings(v.argument_modes);
    j["language"] = v.language;
    j["source"] = v.source ? Json(*v.source) : Json();
    j["kind"] = v.kind;
}

void to_json(Json &j, const TriggerInfo &v) {
    j = Json::object();
    j["name"] = v.name;
    j["schema"] = v.schema;
    j["table_schema"] = v.table_schema;
    j["table_name"] = v.table_name;
    j["event_manipulation"] = v.event_manipulation;
    j["action_timing"] = v.action_timing;
    j["action_orientation"] = v.action_orientation;
    j["action_statement"] = v.action_statement;
    j["enabled"] = v.enabled;
}

// The numbers stay text, as the query casts them. A bigint sequence reaches 9223372036854775807,
// which a JSON reader that stores numbers as doubles would round.
void to_json(Json &j, const SequenceInfo &v) {
    j = Json::object();
    j["name"] = v.name;
    j["schema"] = v.schema;
    j["start_value"] = v.start_value;
    j["min_value"] = v.min_value;
    j["max_value"] = v.max_value;
    j["increment"] = v.increment;
    j["current_value"] = v.current_value ? Json(*v.current_value) : Json();
    j["cycle"] = v.cycle;
}

void to_json(Json &j, const EnumInfo &v) {
    j = Json::object();
    j["name"] = v.name;
    j["schema"] = v.schema;
    j["labels"] = strings(v.labels);
}

void to_json(Json &j, const ExtensionInfo &v) {
    j = Json::object();
    j["name"] = v.name;
    j["schema"] = v.schema;
    j["version"] = v.version;
    j["comment"] = v.comment ? Json(*v.comment) : Json();
}

// One pass over the characters, collecting a piece until a comma at depth 0 ends it. For example
// "a,,b," gives "a", "" and "b": the middle piece is pushed at the second comma, while the empty
// rest is dropped after the loop.
std::vector<std::string> split_top_level_commas(std::string_view input) {
    std::string all = std::string(trim_unicode_whitespace(input));
    std::vector<std::string> out;
    if (all.empty()) return out;
    std::string piece;
    long depth = 0;
    for (char ch : all) {
        if (ch == '(') {
            ++depth;
            piece.push_back(ch);
        } else if (ch == ')') {
            // Depth can go below zero, and then commas no longer split: "a), b" comes back as one
            // piece because depth is -1 at the comma.
            --depth;
            piece.push_back(ch);
        } else if (ch == ',' && depth == 0) {
            out.push_back(std::string(trim_unicode_whitespace(piece)));
            piece.clear();
        } else {
            piece.push_back(ch);
        }
    }
    std::string last = std::string(trim_unicode_whitespace(piece));
    if (!last.empty()) out.push_back(std::move(last));
    return out;
}

// Walks the text between the outer braces, one element per round. {a,"b c",NULL,"NULL"} gives a, b
// c and NULL: the bare NULL is a null element and is dropped, the quoted one is a string of four
// letters. Text without the outer braces gives an empty list, not an error. Nested arrays are not
// interpreted.
std::vector<std::string> parse_pg_text_array(std::string_view s) {
    std::vector<std::string> out;
    // A dimension prefix ("[0:1]={...}") is possible for arrays with other bounds.
    if (auto eq = s.find('='); !s.empty() && s.front() == '[' && eq != std::string_view::npos) s.remove_prefix(eq + 1);
    if (s.size() < 2 || s.front() != '{' || s.back() != '}') return out;
    s = s.substr(1, s.size() - 2);
    std::size_t i = 0;
    while (i < s.size()) {
        std::string item;
        bool quoted = false;
        if (s[i] == '"') {
            quoted = true;
            ++i;
            while (i < s.size() && s[i] != '"') {
                if (s[i] == '\\' && i + 1 < s.size()) ++i;
                item.push_back(s[i++]);
            }
            ++i; // closing quote
        } else {
            while (i < s.size() && s[i] != ',')
                item.push_back(s[i++]);
        }
        // The quoted flag also keeps "" as an empty element. Argument names rely on this: an
        // unnamed argument among named ones arrives as "", and dropping it would shift the later
        // names against their types.
        if (quoted || item != "NULL") out.push_back(std::move(item));
        while (i < s.size() && s[i] != ',')
            ++i;
        ++i; // the comma
    }
    return out;
}

// An unlisted letter passes through, so widening the contype filter in the query without adding a
// word here would show the raw letter.
std::string constraint_type_word(std::string_view t) {
    if (t == "c") return "CHECK";
    if (t == "u") return "UNIQUE";
    if (t == "x") return "EXCLUSION";
    return std::string(t);
}

std::string argument_mode_word(std::string_view m) {
    if (m == "i") return "in";
    if (m == "o") return "out";
    if (m == "b") return "inout";
    if (m == "v") return "variadic";
    if (m == "t") return "table";
    return std::string(m);
}

std::vector<IndexInfo> get_indexes(OpenConnections &open, const std::string &id,
                                   const std::optional<std::string> &schema) {
    return pg_list<IndexInfo>(open, id, "MySQL indexes not yet supported", kPgIndexes, &schema, [](const Row &r) {
        IndexInfo v{text(r, 0),
                    text(r, 1),
                    text(r, 2),
                    text(r, 3),
                    flag(r, 4),
                    text(r, 5),
                    split_top_level_commas(text(r, 6)),
                    std::nullopt,
                    opt_text(r, 8)};
        // The size is filled in after the braces because it needs a conversion. pg_relation_size
        // returns null when the relation has vanished in the meantime, and then size_bytes stays
        // empty; std::stoll would throw on text that is not a number.
        if (auto size = opt_text(r, 7)) v.size_bytes = std::stoll(*size);
        return v;
    });
}

std::vector<ConstraintInfo> get_constraints(OpenConnections &open, const std::string &id,
                                            const std::optional<std::string> &schema) {
    return pg_list<ConstraintInfo>(
        open, id, "MySQL constraints not yet supported", kPgConstraints, &schema, [](const Row &r) {
            return ConstraintInfo{text(r, 0), text(r, 1), text(r, 2), constraint_type_word(text(r, 3)),
                                  text(r, 4), flag(r, 5), flag(r, 6), split_top_level_commas(text(r, 7))};
        });
}

std::vector<FunctionInfo> get_functions(OpenConnections &open, const std::string &id,
                                        const std::optional<std::string> &schema) {
    return pg_list<FunctionInfo>(
        open, id, "MySQL functions not yet supported", kPgFunctions, &schema, [](const Row &r) {
            // Modes are translated before the struct is built. For f(a integer, OUT b text) the
            // server sends {i,o}, which becomes "in" and "out" beside the types integer and text.
            // With inputs alone the array is empty and stays so.
            std::vector<std::string> modes = array(r, 5);
            for (auto &m : modes)
                m = argument_mode_word(m);
            return FunctionInfo{text(r, 0),       text(r, 1), text(r, 2),     array(r, 3), array(r, 4),
                                std::move(modes), text(r, 6), opt_text(r, 7), text(r, 8)};
        });
}

std::vector<TriggerInfo> get_triggers(OpenConnections &open, const std::string &id,
                                      const std::optional<std::string> &schema) {
    // The schema filter applies to the table's schema, cell 2, while cell 1 is the schema of the
    // trigger's function; the two may differ. As an example of the bits, type 23 is 16 + 4 + 2 + 1
    // and reads "INSERT OR UPDATE", "BEFORE", "ROW".
    return pg_list<TriggerInfo>(open, id, "MySQL triggers not yet supported", kPgTriggers, &schema, [](const Row &r) {
        return TriggerInfo{text(r, 0), text(r, 1), text(r, 2), text(r, 3), text(r, 4),
                           text(r, 5), text(r, 6), text(r, 7), text(r, 8)};
    });
}

std::vector<SequenceInfo> get_sequences(OpenConnections &open, const std::string &id,
                                        const std::optional<std::string> &schema) {
    return pg_list<SequenceInfo>(open, id, "MySQL sequences not yet supported", kPgSequences, &schema,
                                 [](const Row &r) {
                                     // Cell 6 has three outcomes: null without the privilege, "0"
                                     // for a readable sequence that has not been used yet, and
                                     // otherwise the last value. A "0" therefore does not mean
                                     // that the sequence starts at 0.
                                     return SequenceInfo{text(r, 0), text(r, 1), text(r, 2),     text(r, 3),
                                                         text(r, 4), text(r, 5), opt_text(r, 6), flag(r, 7)};
                                 });
}

std::vector<EnumInfo> get_enums(OpenConnections &open, const std::string &id,
                                const std::optional<std::string> &schema) {
    return pg_list<EnumInfo>(open, id, "MySQL enums not yet supported", kPgEnums, &schema, [](const Row &r) {
        return EnumInfo{text(r, 0), text(r, 1), array(r, 2)};
    });
}

std::vector<ExtensionInfo> get_extensions(OpenConnections &open, const std::string &id) {
    // The null pointer selects the query call without parameters in pg_list.
    return pg_list<ExtensionInfo>(open, id, "MySQL extensions not yet supported", kPgExtensions, nullptr,
                                  [](const Row &r) {
                                      return ExtensionInfo{text(r, 0), text(r, 1), text(r, 2), opt_text(r, 3)};
                                  });
}

} // namespace korvanta::catalog
