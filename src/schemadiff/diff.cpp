/*
 * Compares two schema snapshots and lists the differences as items, which carry the SQL that
 * brings the target in line with the source where such SQL can be given. diff_snapshots runs
 * enums, sequences, tables and views in that order over one shared item list, so later statements
 * can rely on objects made earlier. Objects are paired by exact name: found only in the source
 * means added, only in the target means removed, in both means compared. Details give the target's
 * value as the old one and the source's as the new one. An item without SQL leaves the change to
 * the user.
 */
#include "schemadiff/diff.hpp"
#include "schemadiff/diff_view_sql.hpp"
#include "sql/quote.hpp"

#include "util/strings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace korvanta::schemadiff {

namespace {

const char *flag(bool b) {
    return b ? "true" : "false";
}

/// Objects of both sides by exact name, visited in byte order (std::string compares bytes as
/// unsigned). A name held twice on one side keeps the later object.
template <class T, class Name>
std::map<std::string, std::pair<const T *, const T *>> pair_by_name(const std::vector<T> &source,
                                                                    const std::vector<T> &target, Name name) {
    // The map holds pointers into the two vectors, so both must outlive it and must not grow while
    // it is in use. Indexing a new name creates a pair of null pointers, and a side that lacks the
    // name stays null. Source a, b and target b, c give a (set, null), b (set, set) and c (null,
    // set).
    std::map<std::string, std::pair<const T *, const T *>> pairs;
    for (const T &s : source)
        pairs[name(s)].first = &s;
    for (const T &t : target)
        pairs[name(t)].second = &t;
    return pairs;
}

template <class T>
std::map<std::string, std::pair<const T *, const T *>> pair_by_name(const std::vector<T> &source,
                                                                    const std::vector<T> &target) {
    // The return type is spelled out because a lambda would otherwise return the name by value and
    // copy it on each call.
    return pair_by_name(source, target, [](const T &x) -> const std::string & { return x.name; });
}

// Names are quoted one by one before they are joined, so a comma inside a name stays within its
// quotes. An empty list gives an empty text.
std::string quoted_list(std::string_view dialect, const std::vector<std::string> &names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += sql::quote_ident(sql::dialect_of(dialect), names[i]);
    }
    return out;
}

/// PostgreSQL statements that carry the catalogue's texts (types, defaults, expressions, index
/// and view definitions) run with the target schema as the only search path entry, as the
/// snapshot read them with the compared schema's: the names those texts leave bare then resolve
/// to the target's own objects, and those of any other schema stay as qualified as they came.
std::vector<std::string> in_target_schema(std::string_view dialect, std::string_view schema,
                                          std::vector<std::string> sql) {
    // An empty list comes back unwrapped, so an item that has no SQL does not gain two search path
    // statements around nothing. For PostgreSQL, one statement becomes three: SET, the statement,
    // RESET.
    if (dialect != "postgresql" || sql.empty()) return sql;
    std::vector<std::string> out;
    out.reserve(sql.size() + 2);
    out.push_back(fmt::format("SET search_path TO {};", sql::quote_ident(schema)));
    for (auto &one : sql)
        out.push_back(std::move(one));
    // RESET goes back to the session's default search path, not to a value that an earlier SET put
    // there.
    out.emplace_back("RESET search_path;");
    return out;
}

/// A UNIQUE definition ("a, b") as a quoted column list; no part is dropped.
std::string unique_column_list(std::string_view dialect, std::string_view definition) {
    std::string out;
    std::string_view rest = definition;
    bool first = true;
    // For "a, b" the first pass finds the separator at 1, quotes a and removes three characters.
    // The second pass finds none, so substr takes all that is left, b, and the loop ends. The test
    // stands after the append so that the last part is not lost.
    while (true) {
        std::size_t at = rest.find(", ");
        if (!first) out += ", ";
        first = false;
        out += sql::quote_ident(sql::dialect_of(dialect), trim(rest.substr(0, at)));
        if (at == std::string_view::npos) break;
        rest.remove_prefix(at + 2);
    }
    return out;
}

// --- Table-level pieces.

struct TableContext {
    // The references and string views here borrow from the caller, so a context must not outlive
    // the call that builds it.
    std::vector<DiffItem> &items;
    std::string_view dialect;
    std::string_view target_schema;
    // The target table's name, qualified and quoted, ready to go into a statement; the bare name
    // in table is for item names and comparisons.
    std::string q;
    const std::string &table;
    // New foreign keys wait here when the caller orders them after every table.
    std::vector<DiffItem> *fk_adds;
    // The source snapshot's schema: a key that references a table of the compared schema
    // references the target's table of that name.
    std::string_view source_schema;
    // The source's sequences: one that a new column owns is given to it with the column.
    const std::vector<SnapshotSequence> *sequences = nullptr;
};

SnapshotForeignKey retarget(const SnapshotForeignKey &k, std::string_view source_schema,
                            std::string_view target_schema) {
    // Works on a copy, so the snapshot keeps the key as it was read. With source schema app and
    // target schema app2, a key to app.users becomes one to app2.users, while a key to audit.users
    // stays as it is. An empty source schema turns the rewriting off.
    SnapshotForeignKey out = k;
    if (!source_schema.empty() && k.ref_schema == source_schema) out.ref_schema = std::string(target_schema);
    return out;
}

/// "OWNED BY" of a sequence: the owning column of the target schema, or NONE.
std::string owned_by_clause(std::string_view d, std::string_view schema, const SnapshotSequence &s) {
    // NONE is written out instead of leaving the clause away, because ALTER SEQUENCE then releases
    // an owner the target's sequence may already have.
    if (s.owned_by_table.empty()) return "OWNED BY NONE";
    return fmt::format("OWNED BY {}.{}", sql::quote_qualified(sql::dialect_of(d), schema, s.owned_by_table),
                       sql::quote_ident(sql::dialect_of(d), s.owned_by_column));
}

// The parts are joined unquoted, as in orders.total: the result names an item for the reader and
// is not put into SQL.
std::string child_name(std::string_view table, std::string_view name) {
    return fmt::format("{}.{}", table, name);
}

// MODIFY COLUMN replaces the whole column definition: whatever it leaves out (default,
// auto-increment, comment, ON UPDATE, generation, collation, CHECK) is lost, so all of the
// source's is restated.
std::string modify_column_sql(const TableContext &t, const SnapshotColumn &src) {
    return fmt::format("ALTER TABLE {} MODIFY COLUMN {};", t.q, column_definition_sql(t.dialect, src));
}

// One column can yield several items, since type, nullability, default and the remaining
// attributes are tested separately. The branches for a column found on one side only end in
// continue, so both pointers are set in the code after them. For partitions on both sides,
// nullability and default are still compared, while additions, removals, type and the other
// attributes are passed over.
void diff_columns(TableContext &t, const SnapshotTable &source, const SnapshotTable &target) {
    const auto d = t.dialect;
    // A partition's columns are its parent's: they change with the parent's.
    const bool partition = !source.partition_of.empty() && !target.partition_of.empty();
    for (const auto &[name, pair] : pair_by_name(source.columns, target.columns)) {
        const auto *src = pair.first;
        const auto *tgt = pair.second;
        const std::string item_name = child_name(t.table, name);
        const std::string qc = sql::quote_ident(sql::dialect_of(d), name);
        if (src && !tgt) {
            if (partition) continue;
            // SQLite refuses to add a NOT NULL column without a default, as existing rows would
            // have no value for it. The column is therefore added with its name and type only, and
            // the detail says that it will accept NULL.
            if (d == "sqlite" && !src->nullable && !src->default_value) {
                t.items.push_back(make_diff_item(
                    "column", item_name, "added",
                    {make_diff_detail("nullable", "false", "true (SQLite cannot ADD COLUMN NOT NULL without DEFAULT)")},
                    {fmt::format("ALTER TABLE {} ADD COLUMN {} {};", t.q, qc, src->data_type)}, false));
                continue;
            }
            // An expression default gives an item with a note and no SQL. sqlite_literal_default
            // decides which defaults can be used; those go on to the ordinary ADD COLUMN below.
            if (d == "sqlite" && src->default_value && !sqlite_literal_default(*src->default_value)) {
                t.items.push_back(make_diff_item(
                    "column", item_name, "added",
                    {make_diff_detail("note", "",
                                      "SQLite cannot ADD COLUMN with an expression default — table rebuild required")},
                    {}, false));
                continue;
            }
            std::vector<std::string> sql{
                fmt::format("ALTER TABLE {} ADD COLUMN {};", t.q, column_definition_sql(d, *src))};
            // The owner can only be set once the column exists, so these statements follow ADD
            // COLUMN within the same item. diff_sequences leaves the ownership out in this case,
            // because it does not find the column on the target. Sequences is null when the call
            // came through diff_table, and then no owner is set.
            if (t.sequences)
                for (const auto &seq : *t.sequences)
                    if (seq.owned_by_table == t.table && seq.owned_by_column == name)
                        sql.push_back(fmt::format("ALTER SEQUENCE {} {};",
                                                  sql::quote_qualified(sql::dialect_of(d), t.target_schema, seq.name),
                                                  owned_by_clause(d, t.target_schema, seq)));
            t.items.push_back(make_diff_item("column", item_name, "added", {},
                                             in_target_schema(d, t.target_schema, std::move(sql)), false));
            continue;
        }
        if (!src && tgt) {
            if (partition) continue;
            t.items.push_back(make_diff_item("column", item_name, "removed", {},
                                             {fmt::format("ALTER TABLE {} DROP COLUMN {};", t.q, qc)}, true));
            continue;
        }
        // PostgreSQL gets a USING cast because it refuses some changes without one, for example
        // text to integer. MySQL restates the whole column. For SQLite the SQL stays empty and the
        // item only reports the difference. The change is marked destructive because converting
        // stored values can lose data.
        if (src->data_type != tgt->data_type && !partition) {
            std::vector<std::string> sql;
            if (d == "mysql")
                sql.push_back(modify_column_sql(t, *src));
            else if (d == "postgresql")
                sql = in_target_schema(d, t.target_schema,
                                       {fmt::format("ALTER TABLE {} ALTER COLUMN {} TYPE {} USING {}::{};", t.q, qc,
                                                    src->data_type, qc, src->data_type)});
            t.items.push_back(make_diff_item("column", item_name, "changed",
                                             {make_diff_detail("type", tgt->data_type, src->data_type)}, std::move(sql),
                                             true));
        }
        // For MySQL this is the same full MODIFY as for a type change, so a column that differs in
        // both carries the statement in both items. On SQLite a difference in nullability gives no
        // item.
        if (src->nullable != tgt->nullable && d != "sqlite") {
            std::string sql = d == "mysql" ? modify_column_sql(t, *src)
                                           : fmt::format("ALTER TABLE {} ALTER COLUMN {} {};", t.q, qc,
                                                         src->nullable ? "DROP NOT NULL" : "SET NOT NULL");
            // Outside strict mode MySQL turns the NULLs of the rows into the type's zero value
            // instead of refusing: the tightening can rewrite data.
            const bool rewrites = d == "mysql" && !src->nullable;
            t.items.push_back(make_diff_item("column", item_name, "changed",
                                             {make_diff_detail("nullable", flag(tgt->nullable), flag(src->nullable))},
                                             {std::move(sql)}, rewrites));
        }
        // Comparing the optionals keeps "no default" apart from a default with an empty text,
        // although the detail shows both as empty. A default applies to later inserts and leaves
        // stored rows alone, so the change is not marked destructive.
        if (src->default_value != tgt->default_value && d != "sqlite") {
            std::string sql = src->default_value ? fmt::format("ALTER TABLE {} ALTER COLUMN {} SET DEFAULT {};", t.q,
                                                               qc, *src->default_value)
                                                 : fmt::format("ALTER TABLE {} ALTER COLUMN {} DROP DEFAULT;", t.q, qc);
            t.items.push_back(make_diff_item(
                "column", item_name, "changed",
                {make_diff_detail("default", tgt->default_value.value_or(""), src->default_value.value_or(""))},
                in_target_schema(d, t.target_schema, {std::move(sql)}), false));
        }
        // Generation, identity, collation and a column's own CHECK: MySQL restates the column;
        // elsewhere the change is left to the user (it rewrites or rechecks every row).
        std::vector<DiffDetail> rows;
        // Collects a detail row for each attribute that differs, so that they end up in one item.
        auto attribute = [&](const char *label, const std::string &old_value, const std::string &new_value) {
            if (old_value != new_value) rows.push_back(make_diff_detail(label, old_value, new_value));
        };
        attribute("generated", tgt->generation_expression, src->generation_expression);
        attribute("identity", tgt->identity, src->identity);
        attribute("collation", tgt->collation, src->collation);
        attribute("check", tgt->check, src->check);
        // However many of the attributes differ, MySQL needs a single MODIFY, as it restates them
        // together. Other dialects get the detail rows with no statement.
        if (!rows.empty() && !partition) {
            std::vector<std::string> sql;
            if (d == "mysql") sql.push_back(modify_column_sql(t, *src));
            t.items.push_back(make_diff_item("column", item_name, "changed", std::move(rows), std::move(sql), true));
        }
    }
}

// Builds the text shown in a detail row, with names unquoted, so it must not be used as SQL. A key
// on user_id reads like (user_id) REFERENCES app.users (id) ON DELETE CASCADE ON UPDATE NO ACTION.
std::string fk_definition_text(const SnapshotForeignKey &k) {
    std::string ref = k.ref_schema.empty() ? k.ref_table : fmt::format("{}.{}", k.ref_schema, k.ref_table);
    return fmt::format("({}) REFERENCES {} ({}) ON DELETE {} ON UPDATE {}", join_list(k.columns), ref,
                       join_list(k.ref_columns), k.on_delete, k.on_update);
}

// Keys are matched by constraint name alone, so a key that was only renamed shows up as one
// removed and one added.
void diff_foreign_keys(TableContext &t, const SnapshotTable &source, const SnapshotTable &target) {
    const auto d = t.dialect;
    for (const auto &[name, pair] : pair_by_name(source.foreign_keys, target.foreign_keys)) {
        const auto *src = pair.first;
        const auto *tgt = pair.second;
        const std::string item_name = child_name(t.table, name);
        if (!src && tgt) {
            t.items.push_back(make_diff_item("constraint", item_name, "removed", {},
                                             {fmt::format("ALTER TABLE {} DROP CONSTRAINT {};", t.q,
                                                          sql::quote_ident(sql::dialect_of(d), tgt->name))},
                                             true));
            continue;
        }
        if (src && !tgt) {
            if (d == "sqlite") {
                t.items.push_back(make_diff_item(
                    "constraint", item_name, "added",
                    {make_diff_detail("note", "",
                                      "SQLite cannot add foreign keys to existing tables — table rebuild required")},
                    {}, false));
                continue;
            }
            // The key is retargeted before its SQL is written, since the text is fixed from here
            // on. The item then waits in fk_adds if the caller gave a list, otherwise it takes its
            // place among the table's other items.
            DiffItem item =
                make_diff_item("constraint", item_name, "added", {},
                               {foreign_key_sql(d, t.q, retarget(*src, t.source_schema, t.target_schema))}, false);
            (t.fk_adds ? *t.fk_adds : t.items).push_back(std::move(item));
            continue;
        }
        if (!foreign_key_changed(*src, *tgt)) continue;
        const std::string qn = sql::quote_ident(sql::dialect_of(d), src->name);
        // Only the SQL uses the retargeted key; the detail texts show both keys as their snapshots
        // hold them.
        const SnapshotForeignKey key = retarget(*src, t.source_schema, t.target_schema);
        // MySQL drops a foreign key by its own words.
        std::string drop = d == "mysql" ? fmt::format("ALTER TABLE {} DROP FOREIGN KEY {};", t.q, qn)
                                        : fmt::format("ALTER TABLE {} DROP CONSTRAINT {};", t.q, qn);
        // Drop and add travel in one item and in this order, because the new key takes the old
        // one's name and would collide with it if added first.
        std::string add = fmt::format(
            "ALTER TABLE {} ADD CONSTRAINT {} FOREIGN KEY ({}) REFERENCES {} ({}) ON DELETE {} ON UPDATE {};", t.q, qn,
            quoted_list(d, key.columns), sql::quote_qualified(sql::dialect_of(d), key.ref_schema, key.ref_table),
            quoted_list(d, key.ref_columns), key.on_delete, key.on_update);
        t.items.push_back(
            make_diff_item("constraint", item_name, "changed",
                           {make_diff_detail("definition", fk_definition_text(*tgt), fk_definition_text(*src))},
                           {std::move(drop), std::move(add)}, true));
    }
}

/// MySQL names the table an index belongs to; elsewhere an index is a schema object.
std::string drop_index_sql(const TableContext &t, std::string_view index) {
    if (t.dialect == "mysql")
        return fmt::format("DROP INDEX {} ON {};", sql::quote_ident(sql::dialect_of(t.dialect), index), t.q);
    return fmt::format("DROP INDEX {};", sql::quote_qualified(sql::dialect_of(t.dialect), t.target_schema, index));
}

/// The source's index on the target: the server's own definition where the snapshot has one
/// (a partitioned table's index is created for its partitions too), else the key columns.
std::string create_index_sql(std::string_view dialect, std::string_view q, const SnapshotIndex &ix) {
    // What a definition holds depends on the dialect. For SQLite and PostgreSQL it is a whole
    // statement, so name and q are not used with it. For MySQL it is only the part that follows
    // the table name, and the head is written here.
    const std::string name = sql::quote_ident(sql::dialect_of(dialect), ix.name);
    if (!ix.definition.empty()) {
        if (dialect == "sqlite") return strip_trailing_semicolons(trim(ix.definition)) + ";";
        if (dialect == "postgresql") return pg_index_for_partitions(ix.definition) + ";";
        if (dialect == "mysql") {
            // rfind from position 0 is a test for a prefix. A definition of FULLTEXT (body)
            // becomes CREATE FULLTEXT INDEX name ON q (body): the kind moves in front of INDEX and
            // is cut from the definition. The trailing space in each kind belongs to the match and
            // separates the words in the result.
            for (const char *kind : {"FULLTEXT ", "SPATIAL "})
                if (ix.definition.rfind(kind, 0) == 0)
                    return fmt::format("CREATE {}INDEX {} ON {} {};", kind, name, q,
                                       ix.definition.substr(std::string_view(kind).size()));
            return fmt::format("CREATE {}INDEX {} ON {} {};", ix.unique ? "UNIQUE " : "", name, q, ix.definition);
        }
    }
    // Without a definition only the key columns and uniqueness are known, so this index is a plain
    // one over those columns.
    return fmt::format("CREATE {}INDEX {} ON {} ({});", ix.unique ? "UNIQUE " : "", name, q,
                       quoted_list(dialect, ix.columns));
}

std::vector<std::string> create_index_items_sql(const TableContext &t, const SnapshotIndex &ix) {
    return in_target_schema(t.dialect, t.target_schema, {create_index_sql(t.dialect, t.q, ix)});
}

// Indexes pair up by name within one table. Because the name is the key, an index renamed on one
// side appears as a removal and an addition even if its columns are the same.
void diff_indexes(TableContext &t, const SnapshotTable &source, const SnapshotTable &target) {
    for (const auto &[name, pair] : pair_by_name(source.indexes, target.indexes)) {
        const auto *src = pair.first;
        const auto *tgt = pair.second;
        const std::string item_name = child_name(t.table, name);
        if (!src && tgt) {
            t.items.push_back(make_diff_item("index", item_name, "removed", {}, {drop_index_sql(t, tgt->name)}, true));
            continue;
        }
        if (src && !tgt) {
            t.items.push_back(make_diff_item("index", item_name, "added", {}, create_index_items_sql(t, *src), false));
            continue;
        }
        // The definition holds the expressions, predicate, order and method the column list lacks.
        const bool same_definition =
            src->definition.empty() || tgt->definition.empty() || src->definition == tgt->definition;
        // A definition that is empty on either side counts as equal, and the columns and
        // uniqueness then decide alone. With both present, two indexes over the same column still
        // differ if just one has a predicate.
        if (src->columns == tgt->columns && src->unique == tgt->unique && same_definition) continue;
        // The columns row is given even when they match, so that a change in uniqueness alone
        // still has a row to show.
        std::vector<DiffDetail> rows{make_diff_detail("columns", join_list(tgt->columns), join_list(src->columns))};
        if (!same_definition) rows.push_back(make_diff_detail("definition", tgt->definition, src->definition));
        // The drop must come before the create, as both use the same index name. One search path
        // pair encloses the two statements.
        std::vector<std::string> sql = in_target_schema(
            t.dialect, t.target_schema, {drop_index_sql(t, src->name), create_index_sql(t.dialect, t.q, *src)});
        t.items.push_back(make_diff_item("index", item_name, "changed", std::move(rows), std::move(sql), true));
    }
}

// Runs the comparisons for one pair of tables that exist on both sides. Columns come before
// constraints, foreign keys and indexes, so that a new column is there when a later statement
// names it. Both fk_adds and source_snapshot may be null; the source schema is then empty and no
// sequences are known.
void diff_table_into(std::vector<DiffItem> &items, std::vector<DiffItem> *fk_adds,
                     const SchemaSnapshot *source_snapshot, std::string_view dialect, std::string_view target_schema,
                     const SnapshotTable &source, const SnapshotTable &target) {
    // The values must follow the order of the fields in TableContext. Several of them are texts,
    // so two that were swapped could still compile.
    TableContext t{items,
                   dialect,
                   target_schema,
                   sql::quote_qualified(sql::dialect_of(dialect), target_schema, source.name),
                   source.name,
                   fk_adds,
                   source_snapshot ? std::string_view(source_snapshot->schema) : std::string_view(),
                   source_snapshot ? &source_snapshot->sequences : nullptr};
    std::vector<DiffDetail> partitioning;
    if (source.partition_by != target.partition_by)
        partitioning.push_back(make_diff_detail("partition by", target.partition_by, source.partition_by));
    if (source.partition_of != target.partition_of)
        partitioning.push_back(make_diff_detail("partition of", target.partition_of, source.partition_of));
    if (source.partition_bound != target.partition_bound)
        partitioning.push_back(make_diff_detail("partition bound", target.partition_bound, source.partition_bound));
    // Partitioning is fixed when a table is made: changing it means making the table anew.
    if (!partitioning.empty())
        items.push_back(make_diff_item("table", source.name, "changed", std::move(partitioning), {}, true));
    diff_columns(t, source, target);
    // The order of the key columns counts: (a, b) and (b, a) are different keys. The difference is
    // reported without SQL.
    if (source.primary_key != target.primary_key)
        items.push_back(make_diff_item(
            "table", source.name, "changed",
            {make_diff_detail("primary key", join_list(target.primary_key), join_list(source.primary_key))}, {}, true));
    for (const auto &[name, pair] : pair_by_name(source.uniques, target.uniques))
        diff_table_constraints(items, dialect, target_schema, t.q, source.name, "UNIQUE", pair.first, pair.second);
    for (const auto &[name, pair] : pair_by_name(source.checks, target.checks))
        diff_table_constraints(items, dialect, target_schema, t.q, source.name, "CHECK", pair.first, pair.second);
    diff_foreign_keys(t, source, target);
    diff_indexes(t, source, target);
}

// --- Object-level sections.

void diff_enums(std::vector<DiffItem> &items, std::string_view d, std::string_view schema, const SchemaSnapshot &source,
                const SchemaSnapshot &target) {
    // Type names are written as schema and name, quoted apart, so these statements do not depend
    // on the search path.
    const std::string s = sql::quote_ident(sql::dialect_of(d), schema);
    for (const auto &[name, pair] : pair_by_name(source.enums, target.enums)) {
        const auto *src = pair.first;
        const auto *tgt = pair.second;
        const std::string n = sql::quote_ident(sql::dialect_of(d), name);
        if (src && !tgt) {
            std::vector<std::string> labels;
            for (const auto &l : src->labels)
                labels.push_back(sql::quote_literal(l));
            items.push_back(make_diff_item("enum", name, "added", {},
                                           {fmt::format("CREATE TYPE {}.{} AS ENUM ({});", s, n, join_list(labels))},
                                           false));
            continue;
        }
        if (!src && tgt) {
            items.push_back(make_diff_item("enum", name, "removed", {}, {fmt::format("DROP TYPE {}.{};", s, n)}, true));
            continue;
        }
        // Source labels the target lacks, kept in the source's order, which is the order they are
        // added in.
        std::vector<std::string> added;
        for (const auto &l : src->labels)
            if (std::find(tgt->labels.begin(), tgt->labels.end(), l) == tgt->labels.end()) added.push_back(l);
        // True when the target's labels are the beginning of the source's. The size test must come
        // first, because std::equal reads as many source labels as the target has. Target a, b and
        // source a, b, c can be appended to, with c as the new label. Source a, c, b fails at the
        // second label and goes to the last item, which has no SQL.
        const bool append = tgt->labels.size() <= src->labels.size() &&
                            std::equal(tgt->labels.begin(), tgt->labels.end(), src->labels.begin());
        if (append) {
            if (added.empty()) continue;
            std::vector<std::string> sql;
            // ALTER TYPE takes one new value at a time, so each label gets its own statement.
            for (const auto &l : added)
                sql.push_back(enum_add_value_sql(d, schema, name, l));
            items.push_back(make_diff_item("enum", name, "changed",
                                           {make_diff_detail("added labels", "", join_list(added))}, std::move(sql),
                                           false));
            continue;
        }
        // Reached when labels were removed, reordered or inserted before the end. PostgreSQL has
        // no statement that drops a label from an enum, so only the two lists are shown.
        items.push_back(make_diff_item("enum", name, "changed",
                                       {make_diff_detail("labels", join_list(tgt->labels), join_list(src->labels))}, {},
                                       true));
    }
}

// Accepts a text only if the whole of it is a decimal number in the range of long long: "42" gives
// 42, while "", "42x" and a number that is too large give nothing. errno is cleared first because
// strtoll sets it on overflow but does not reset it on success.
std::optional<long long> as_integer(const std::string &text) {
    errno = 0;
    char *end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0') return std::nullopt;
    return v;
}

// Names must match exactly, including case. A table missing from the snapshot gives false just as
// a missing column does.
bool has_column(const SchemaSnapshot &snapshot, std::string_view table, std::string_view column) {
    return std::any_of(snapshot.tables.begin(), snapshot.tables.end(), [&](const SnapshotTable &t) {
        return t.name == table && std::any_of(t.columns.begin(), t.columns.end(),
                                              [&](const SnapshotColumn &c) { return c.name == column; });
    });
}

void diff_sequences(std::vector<DiffItem> &items, std::string_view d, std::string_view schema,
                    const SchemaSnapshot &source, const SchemaSnapshot &target) {
    for (const auto &[name, pair] : pair_by_name(source.sequences, target.sequences)) {
        const auto *src = pair.first;
        const auto *tgt = pair.second;
        const std::string q = sql::quote_qualified(sql::dialect_of(d), schema, name);
        // A column that owns the sequence and exists on the target already takes it here; a new
        // table takes its sequences when it is made.
        const bool owner_exists =
            !src || src->owned_by_table.empty() || has_column(target, src->owned_by_table, src->owned_by_column);
        if (src && !tgt) {
            // bigint is PostgreSQL's default sequence type, so AS is written only for the others.
            // An integer sequence starts with CREATE SEQUENCE q AS integer START WITH 1.
            std::vector<std::string> sql{
                fmt::format("CREATE SEQUENCE {} {}START WITH {} INCREMENT BY {} MINVALUE {} MAXVALUE {} {};", q,
                            src->data_type == "bigint" ? "" : fmt::format("AS {} ", src->data_type), src->start,
                            src->increment, src->minimum, src->maximum, src->cycle ? "CYCLE" : "NO CYCLE")};
            // If the owning column is not on the target yet, the sequence is made without an
            // owner, and the item that creates the column or its table sets it afterwards.
            if (!src->owned_by_table.empty() && owner_exists)
                sql.push_back(fmt::format("ALTER SEQUENCE {} {};", q, owned_by_clause(d, schema, *src)));
            items.push_back(make_diff_item("sequence", name, "added", {}, std::move(sql), false));
            continue;
        }
        if (!src && tgt) {
            items.push_back(
                make_diff_item("sequence", name, "removed", {}, {fmt::format("DROP SEQUENCE {};", q)}, true));
            continue;
        }
        // The rows are for the reader and the clauses for the statement. A field that differs adds
        // to both.
        std::vector<DiffDetail> rows;
        std::vector<std::string> clauses;
        // The values are compared and written as texts. With a target increment of 1 and a source
        // increment of 5, this adds a row from 1 to 5 and the clause INCREMENT BY 5.
        auto field = [&](const char *label, const std::string &t, const std::string &s, const char *clause) {
            if (t == s) return;
            rows.push_back(make_diff_detail(label, t, s));
            clauses.push_back(fmt::format("{} {}", clause, s));
        };
        field("type", tgt->data_type, src->data_type, "AS");
        field("start", tgt->start, src->start, "START WITH");
        field("increment", tgt->increment, src->increment, "INCREMENT BY");
        field("minimum", tgt->minimum, src->minimum, "MINVALUE");
        field("maximum", tgt->maximum, src->maximum, "MAXVALUE");
        if (tgt->cycle != src->cycle) {
            rows.push_back(make_diff_detail("cycle", flag(tgt->cycle), flag(src->cycle)));
            clauses.push_back(src->cycle ? "CYCLE" : "NO CYCLE");
        }
        // The server refuses bounds that leave the target's position outside them; the sequence
        // then starts again from its start.
        const auto position = as_integer(tgt->last_value.value_or(tgt->start));
        const auto low = as_integer(src->minimum);
        const auto high = as_integer(src->maximum);
        // The position is the target's last value, or its start if there is none. At position 500
        // with a new maximum of 100, RESTART is added, and no detail row goes with it. If one of
        // the texts is not a number that fits, the test is passed over.
        if (position && low && high && (*position < *low || *position > *high)) clauses.emplace_back("RESTART");
        const std::string old_owner =
            tgt->owned_by_table.empty() ? "" : fmt::format("{}.{}", tgt->owned_by_table, tgt->owned_by_column);
        const std::string new_owner =
            src->owned_by_table.empty() ? "" : fmt::format("{}.{}", src->owned_by_table, src->owned_by_column);
        // An owner that is not on the target yet is left for the item that adds its column. If the
        // source's sequence has no owner, owner_exists is true and the clause becomes OWNED BY
        // NONE.
        if (old_owner != new_owner && owner_exists) {
            rows.push_back(make_diff_detail("owned by", old_owner, new_owner));
            clauses.push_back(owned_by_clause(d, schema, *src));
        }
        // Also skips a sequence whose one difference is an owner still to be created.
        if (clauses.empty()) continue;
        // The clauses go into one ALTER SEQUENCE so that the server checks the new values
        // together. Changed one at a time, a new minimum above the old maximum would be refused.
        std::string joined;
        for (std::size_t i = 0; i < clauses.size(); ++i)
            joined += (i ? " " : "") + clauses[i];
        items.push_back(make_diff_item("sequence", name, "changed", std::move(rows),
                                       {fmt::format("ALTER SEQUENCE {} {};", q, joined)}, false));
    }
}

/// The statement that makes a table of the source on the target: SQLite's own stored statement
/// (it keeps WITHOUT ROWID, generated columns, constraints and the defaults as written), a
/// partition as PARTITION OF its parent, otherwise the columns and key, with the partition key
/// of a partitioned table.
std::string create_table_sql(std::string_view d, std::string_view q, const SnapshotTable &t) {
    // The stored statement is used under its own table name, so q plays no part in it. Stripping
    // semicolons first leaves exactly one at the end.
    if (d == "sqlite" && !t.definition.empty()) return strip_trailing_semicolons(trim(t.definition)) + ";";
    // Worked out before the partition branch because a partition can itself be partitioned and
    // then needs both PARTITION OF and PARTITION BY.
    const std::string partitioned = t.partition_by.empty() ? "" : " PARTITION BY " + t.partition_by;
    if (!t.partition_of.empty())
        return fmt::format("CREATE TABLE {} PARTITION OF {} {}{};", q, t.partition_of, t.partition_bound, partitioned);
    std::vector<std::string> elements;
    for (const auto &c : t.columns)
        elements.push_back(column_definition_sql(d, c));
    // The key is written as an element of the table and not on a column, so a key over several
    // columns works the same way and keeps its own column order.
    if (!t.primary_key.empty()) elements.push_back(fmt::format("PRIMARY KEY ({})", quoted_list(d, t.primary_key)));
    return fmt::format("CREATE TABLE {} ({}){};", q, join_list(elements), partitioned);
}

// Appends the table's own item first, since the constraints and indexes after it need the table to
// exist. Foreign keys go to fk_adds instead, because the table they reference may not be made yet;
// the caller must append that list at the end.
void add_new_table(std::vector<DiffItem> &items, std::vector<DiffItem> &fk_adds, std::string_view d,
                   const SchemaSnapshot &source_snapshot, std::string_view schema, const SnapshotTable &t) {
    const std::string_view source_schema = source_snapshot.schema;
    const std::string q = sql::quote_qualified(sql::dialect_of(d), schema, t.name);
    std::vector<std::string> sql{create_table_sql(d, q, t)};
    // diff_sequences has run by now and could not set these owners, as the table did not exist.
    // The sequences themselves had to come first, because a column default may call nextval on
    // them.
    for (const auto &seq : source_snapshot.sequences)
        if (seq.owned_by_table == t.name)
            sql.push_back(fmt::format("ALTER SEQUENCE {} {};",
                                      sql::quote_qualified(sql::dialect_of(d), schema, seq.name),
                                      owned_by_clause(d, schema, seq)));
    items.push_back(make_diff_item("table", t.name, "added", {}, in_target_schema(d, schema, std::move(sql)), false));
    // SQLite's own statement made the table with its foreign keys.
    const bool keys_made = d == "sqlite" && !t.definition.empty();
    for (const auto &k : t.foreign_keys) {
        if (keys_made) break;
        if (d == "sqlite") {
            items.push_back(make_diff_item(
                "constraint", child_name(t.name, k.name), "added",
                {make_diff_detail("note", "",
                                  "SQLite cannot add foreign keys to existing tables — table rebuild required")},
                {}, false));
        } else {
            fk_adds.push_back(make_diff_item("constraint", child_name(t.name, k.name), "added", {},
                                             {foreign_key_sql(d, q, retarget(k, source_schema, schema))}, false));
        }
    }
    for (const auto &u : t.uniques)
        items.push_back(make_diff_item(
            "constraint", child_name(t.name, u.name), "added", {},
            {fmt::format("ALTER TABLE {} ADD CONSTRAINT {} UNIQUE ({});", q,
                         sql::quote_ident(sql::dialect_of(d), u.name), unique_column_list(d, u.definition))},
            false));
    // A CHECK expression can name functions and types, so it needs the target's search path. A
    // UNIQUE constraint names only columns of its own table and runs without it.
    for (const auto &c : t.checks)
        items.push_back(make_diff_item(
            "constraint", child_name(t.name, c.name), "added", {},
            in_target_schema(d, schema,
                             {fmt::format("ALTER TABLE {} ADD CONSTRAINT {} CHECK ({});", q,
                                          sql::quote_ident(sql::dialect_of(d), c.name), trim(c.definition))}),
            false));
    for (const auto &ix : t.indexes)
        items.push_back(make_diff_item("index", child_name(t.name, ix.name), "added", {},
                                       in_target_schema(d, schema, {create_index_sql(d, q, ix)}), false));
}

bool has_table_named(const SchemaSnapshot &snapshot, std::string_view name) {
    return std::any_of(snapshot.tables.begin(), snapshot.tables.end(),
                       [&](const SnapshotTable &t) { return t.name == name; });
}

// Appends in three stages: first the tables in name order, with new partitions held back, then
// those partitions, and last the foreign keys gathered on the way.
void diff_tables(std::vector<DiffItem> &items, std::string_view d, std::string_view schema,
                 const SchemaSnapshot &source, const SchemaSnapshot &target) {
    // A new foreign key may reference a table (or a key) that is created further down, so every
    // added key runs after all tables of the section exist.
    std::vector<DiffItem> fk_adds;
    // A new partition is made after its parent: new partitions wait until every other new table
    // of the section is made, and then come parent before child.
    std::vector<const SnapshotTable *> new_partitions;
    for (const auto &[name, pair] : pair_by_name(source.tables, target.tables)) {
        const auto *src = pair.first;
        const auto *tgt = pair.second;
        if (src && !tgt) {
            if (!src->partition_of.empty())
                new_partitions.push_back(src);
            else
                add_new_table(items, fk_adds, d, source, schema, *src);
        } else if (!src && tgt) {
            // Dropping a partitioned table drops its partitions: a partition whose parent goes too
            // has no statement of its own to fail on.
            const bool parent_goes =
                !tgt->partition_parent.empty() &&
                std::any_of(target.tables.begin(), target.tables.end(), [&](const SnapshotTable &p) {
                    // Both parts must hold: the parent is a table of the target, and the source
                    // has none of that name. If the target has events with partition events_1 and
                    // the source has neither, only DROP TABLE for events is listed. If the source
                    // still has events, the partition gets its own DROP.
                    return p.name == tgt->partition_parent && !has_table_named(source, p.name);
                });
            if (parent_goes) continue;
            items.push_back(make_diff_item(
                "table", name, "removed", {},
                {fmt::format("DROP TABLE {};", sql::quote_qualified(sql::dialect_of(d), schema, name))}, true));
        } else {
            // An existing table passes fk_adds on too, as a key added to it may reference a table
            // that is new in this section.
            diff_table_into(items, &fk_adds, &source, d, schema, *src, *tgt);
        }
    }
    // Entries already made are null, so the pointer must be tested before its name is read. A
    // parent that is not in the list counts as ready.
    auto is_waiting = [&](const std::string &parent) {
        return std::any_of(new_partitions.begin(), new_partitions.end(),
                           [&](const SnapshotTable *p) { return p && p->name == parent; });
    };
    // Passes repeat until one of them makes nothing. If partition a has parent b and both wait,
    // the first pass skips a and makes b, the second makes a, and the third finds nothing and ends
    // the loop.
    for (bool progress = true; progress;) {
        progress = false;
        for (auto &p : new_partitions) {
            if (!p || is_waiting(p->partition_parent)) continue;
            const SnapshotTable *made = p;
            // Cleared before the table is made so that is_waiting stops counting it; its children
            // later in the list can then follow in the same pass.
            p = nullptr;
            add_new_table(items, fk_adds, d, source, schema, *made);
            progress = true;
        }
    }
    for (const SnapshotTable *p : new_partitions)
        if (p) add_new_table(items, fk_adds, d, source, schema, *p); // a cycle cannot be; keep every table
    // Appended after the last new partition, so that a key may also reference a partition made
    // just above.
    for (auto &item : fk_adds)
        items.push_back(std::move(item));
}

std::string create_view_sql(std::string_view d, std::string_view q, const SnapshotView &v) {
    // SQLite views go through a helper of their own that also takes the bare name. For the other
    // dialects the definition is just the query, so the head of the statement is written here.
    if (d == "sqlite") return sqlite_create_view_sql(q, v.name, v.definition);
    return fmt::format("CREATE {}VIEW {} AS {};", v.materialized ? "MATERIALIZED " : "", q,
                       strip_trailing_semicolons(v.definition));
}

std::string drop_view_sql(std::string_view q, const SnapshotView &v) {
    // The kind must be that of the view being dropped, since PostgreSQL refuses DROP VIEW on a
    // materialized view. Callers therefore pass the target's view.
    return fmt::format("DROP {}VIEW {};", v.materialized ? "MATERIALIZED " : "", q);
}

void diff_views(std::vector<DiffItem> &items, std::string_view d, std::string_view schema, const SchemaSnapshot &source,
                const SchemaSnapshot &target) {
    for (const auto &[name, pair] : pair_by_name(source.views, target.views)) {
        const SnapshotView *tgt = pair.second;
        // Declared outside the branch because src may point into it for the rest of the pass. The
        // rewritten text is also the one that is compared: with source app and target app2, a view
        // that differs only in that schema name is not reported.
        std::optional<SnapshotView> requalified;
        if (pair.first && d == "mysql") {
            // MySQL writes the compared schema's name into the view; the target's view reads
            // the target's tables.
            requalified = *pair.first;
            requalified->definition = requalify_mysql_names(pair.first->definition, source.schema, schema);
        }
        const SnapshotView *src = requalified ? &*requalified : pair.first;
        const std::string q = sql::quote_qualified(sql::dialect_of(d), schema, name);
        if (src && !tgt) {
            items.push_back(make_diff_item("view", name, "added", {},
                                           in_target_schema(d, schema, {create_view_sql(d, q, *src)}), false));
            continue;
        }
        if (!src && tgt) {
            items.push_back(make_diff_item("view", name, "removed", {}, {drop_view_sql(q, *tgt)}, true));
            continue;
        }
        // Spaces around the whole text do not count, but a difference inside it does, since texts
        // are compared and not their meaning. A view that became materialized, or stopped being
        // so, is a change even with the same query.
        if (trim(src->definition) == trim(tgt->definition) && src->materialized == tgt->materialized) continue;
        std::vector<DiffDetail> rows{make_diff_detail("definition", tgt->definition, src->definition)};
        std::vector<std::string> sql;
        bool destructive = true;
        if (d == "sqlite") {
            // SQLite cannot replace a view in place; left to the user.
        } else if (!src->materialized && !tgt->materialized) {
            // Replacing in place keeps the view's privileges and the objects that depend on it, so
            // this case alone is not marked destructive.
            sql = in_target_schema(
                d, schema,
                {fmt::format("CREATE OR REPLACE VIEW {} AS {};", q, strip_trailing_semicolons(src->definition))});
            destructive = false;
        } else {
            // PostgreSQL cannot replace a materialized view in place, so it is dropped as the kind
            // the target has and created as the kind the source has.
            sql = in_target_schema(d, schema, {drop_view_sql(q, *tgt), create_view_sql(d, q, *src)});
        }
        items.push_back(make_diff_item("view", name, "changed", std::move(rows), std::move(sql), destructive));
    }
}

} // namespace

void diff_table(std::vector<DiffItem> &items, std::string_view dialect, std::string_view target_schema,
                const SnapshotTable &source, const SnapshotTable &target) {
    // With no list to wait in, new foreign keys land directly in items. With no source snapshot,
    // they keep their referenced schema.
    diff_table_into(items, nullptr, nullptr, dialect, target_schema, source, target);
}

// Handles one UNIQUE or CHECK constraint that the caller has paired by name. A null source means
// removed, a null target means added, and two nulls add nothing.
void diff_table_constraints(std::vector<DiffItem> &items, std::string_view dialect, std::string_view schema,
                            std::string_view q, std::string_view table_name, std::string_view kind,
                            const SnapshotConstraint *source, const SnapshotConstraint *target) {
    if (!source && !target) return;
    const std::string name = child_name(table_name, source ? source->name : target->name);
    if (!source) {
        items.push_back(make_diff_item("constraint", name, "removed", {},
                                       {fmt::format("ALTER TABLE {} DROP CONSTRAINT {};", q,
                                                    sql::quote_ident(sql::dialect_of(dialect), target->name))},
                                       true));
        return;
    }
    const std::string qn = sql::quote_ident(sql::dialect_of(dialect), source->name);
    const bool unique = kind == "UNIQUE";
    // A UNIQUE definition is a list of bare names and has to be quoted one by one. A CHECK
    // definition is an expression and goes in as it stands, apart from outer spaces.
    const std::string body = unique ? unique_column_list(dialect, source->definition) : trim(source->definition);
    if (!target) {
        if (dialect == "sqlite") {
            items.push_back(make_diff_item(
                "constraint", name, "added",
                {make_diff_detail("note", "",
                                  "SQLite cannot add constraints to existing tables — table rebuild required")},
                {}, false));
            return;
        }
        std::vector<std::string> add{fmt::format("ALTER TABLE {} ADD CONSTRAINT {} {} ({});", q, qn, kind, body)};
        items.push_back(make_diff_item("constraint", name, "added", {},
                                       unique ? std::move(add) : in_target_schema(dialect, schema, std::move(add)),
                                       false));
        return;
    }
    // The order inside a UNIQUE counts here, so "a, b" and "b, a" are a change.
    if (trim(source->definition) == trim(target->definition)) return;
    // MySQL drops a UNIQUE constraint as the index it is.
    std::vector<std::string> sql{unique && dialect == "mysql"
                                     ? fmt::format("ALTER TABLE {} DROP INDEX {};", q, qn)
                                     : fmt::format("ALTER TABLE {} DROP CONSTRAINT {};", q, qn),
                                 fmt::format("ALTER TABLE {} ADD CONSTRAINT {} {} ({});", q, qn, kind, body)};
    items.push_back(make_diff_item("constraint", name, "changed",
                                   {make_diff_detail("definition", target->definition, source->definition)},
                                   unique ? std::move(sql) : in_target_schema(dialect, schema, std::move(sql)), true));
}

std::string foreign_key_sql(std::string_view dialect, std::string_view q, const SnapshotForeignKey &key) {
    // The name in q must already be quoted, and the key already retargeted, because its referenced
    // schema is used as given. PostgreSQL gets a qualified reference, so callers can run the
    // statement without setting the search path.
    std::string ref;
    if (dialect == "mysql" || dialect == "sqlite")
        ref = sql::quote_ident(sql::dialect_of(dialect), key.ref_table);
    else
        ref = sql::quote_qualified(sql::dialect_of(dialect), key.ref_schema, key.ref_table);
    return fmt::format(
        "ALTER TABLE {} ADD CONSTRAINT {} FOREIGN KEY ({}) REFERENCES {} ({}) ON DELETE {} ON UPDATE {};", q,
        sql::quote_ident(sql::dialect_of(dialect), key.name), quoted_list(dialect, key.columns), ref,
        quoted_list(dialect, key.ref_columns), key.on_delete, key.on_update);
}

bool foreign_key_changed(const SnapshotForeignKey &a, const SnapshotForeignKey &b) {
    // The referenced schema is not compared: a key inside the compared schema would otherwise
    // differ whenever the two schemas have different names. The constraint's own name is left out
    // too, as the pairs are already matched by it.
    return a.columns != b.columns || a.ref_table != b.ref_table || a.ref_columns != b.ref_columns ||
           a.on_delete != b.on_delete || a.on_update != b.on_update;
}

SchemaDiffResult diff_snapshots(const SchemaSnapshot &source, const SchemaSnapshot &target) {
    // The target's engine alone sets the dialect, since the statements are meant for the target.
    // The source must be of the same family, which compare_schemas checks before it calls this.
    const std::string d = dialect_of(target.engine);
    const std::string &schema = target.schema;
    SchemaDiffResult r;
    // The order of these calls is the order of the items. Columns can use enum types and call
    // sequences in their defaults, and views read tables, so each kind comes after what it can
    // depend on.
    diff_enums(r.items, d, schema, source, target);
    diff_sequences(r.items, d, schema, source, target);
    diff_tables(r.items, d, schema, source, target);
    diff_views(r.items, d, schema, source, target);
    r.source_label = fmt::format("{} ({})", source.schema, source.engine);
    r.target_label = fmt::format("{} ({})", target.schema, target.engine);
    // One cut snapshot is enough to mark the result, as an object missing from a shortened list
    // looks just like one that was added or removed.
    r.truncated = source.truncated || target.truncated;
    return r;
}

} // namespace korvanta::schemadiff
