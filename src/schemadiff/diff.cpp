#include "schemadiff/diff.hpp"
#include "sql/quote.hpp"

#include "util/strings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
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
    return pair_by_name(source, target, [](const T &x) -> const std::string & { return x.name; });
}

std::string quoted_list(std::string_view dialect, const std::vector<std::string> &names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += sql::quote_ident(sql::dialect_of(dialect), names[i]);
    }
    return out;
}

/// A UNIQUE definition ("a, b") as a quoted column list; no part is dropped.
std::string unique_column_list(std::string_view dialect, std::string_view definition) {
    std::string out;
    std::string_view rest = definition;
    bool first = true;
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

std::string strip_trailing_semicolons(std::string_view s) {
    while (!s.empty() && s.back() == ';')
        s.remove_suffix(1);
    return std::string(s);
}

// --- SQLite view statements: the stored text is a whole CREATE VIEW statement.

bool is_ident_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80 || c == '$';
}

void skip_space(std::string_view s, std::size_t &i) {
    while (i < s.size()) {
        char c = s[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
        } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
            while (i < s.size() && s[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            std::size_t end = s.find("*/", i + 2);
            i = end == std::string_view::npos ? s.size() : end + 2;
        } else {
            break;
        }
    }
}

bool keyword(std::string_view s, std::size_t &i, std::string_view word) {
    skip_space(s, i);
    if (s.size() - i < word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k) {
        char c = s[i + k];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != word[k]) return false;
    }
    if (i + word.size() < s.size() && is_ident_char(s[i + word.size()])) return false;
    i += word.size();
    return true;
}

/// Reads one name token (quoted in any of SQLite's styles, or bare) into `name`, unquoted.
bool read_name(std::string_view s, std::size_t &i, std::string &name) {
    skip_space(s, i);
    name.clear();
    if (i >= s.size()) return false;
    char open = s[i];
    char close = open == '[' ? ']' : open;
    if (open == '"' || open == '`' || open == '\'' || open == '[') {
        std::size_t j = i + 1;
        while (j < s.size()) {
            if (s[j] == close) {
                if (close != ']' && j + 1 < s.size() && s[j + 1] == close) {
                    name += close;
                    j += 2;
                    continue;
                }
                i = j + 1;
                return true;
            }
            name += s[j++];
        }
        return false;
    }
    std::size_t j = i;
    while (j < s.size() && is_ident_char(s[j]))
        ++j;
    if (j == i) return false;
    name.assign(s.substr(i, j - i));
    i = j;
    return true;
}

/// The source's view created on the target. SQLite keeps a view's text as a whole CREATE VIEW
/// statement that names the view itself, so that text is the statement, and the target then
/// stores the same text (a later comparison finds nothing). A text that names another view, or
/// carries TEMP, IF NOT EXISTS or a schema, gets its header rewritten to name q; one that does
/// not parse as CREATE VIEW is written behind AS.
std::string sqlite_create_view_sql(std::string_view q, std::string_view view_name, std::string_view stored) {
    std::size_t i = 0;
    bool plain = true;
    bool ok = keyword(stored, i, "CREATE");
    if (ok && (keyword(stored, i, "TEMP") || keyword(stored, i, "TEMPORARY"))) plain = false;
    ok = ok && keyword(stored, i, "VIEW");
    if (ok) {
        std::size_t before_if = i;
        if (keyword(stored, i, "IF") && keyword(stored, i, "NOT") && keyword(stored, i, "EXISTS"))
            plain = false;
        else
            i = before_if;
    }
    std::string name;
    ok = ok && read_name(stored, i, name);
    if (ok) {
        std::size_t at = i;
        skip_space(stored, at);
        if (at < stored.size() && stored[at] == '.') {
            i = at + 1;
            ok = read_name(stored, i, name);
            plain = false;
        }
    }
    if (!ok) return fmt::format("CREATE VIEW {} AS {};", q, strip_trailing_semicolons(stored));
    if (plain && name == view_name) return strip_trailing_semicolons(trim(stored)) + ";";
    std::string rest = strip_trailing_semicolons(trim(stored.substr(i)));
    return fmt::format("CREATE VIEW {} {};", q, rest);
}

// --- Table-level pieces.

struct TableContext {
    std::vector<DiffItem> &items;
    std::string_view dialect;
    std::string_view target_schema;
    std::string q;
    const std::string &table;
    // New foreign keys wait here when the caller orders them after every table.
    std::vector<DiffItem> *fk_adds;
    // The source snapshot's schema: a key that references a table of the compared schema
    // references the target's table of that name.
    std::string_view source_schema;
};

SnapshotForeignKey retarget(const SnapshotForeignKey &k, std::string_view source_schema,
                            std::string_view target_schema) {
    SnapshotForeignKey out = k;
    if (!source_schema.empty() && k.ref_schema == source_schema) out.ref_schema = std::string(target_schema);
    return out;
}

std::string child_name(std::string_view table, std::string_view name) {
    return fmt::format("{}.{}", table, name);
}

// MODIFY COLUMN replaces the whole column definition: whatever it leaves out (default,
// auto-increment, comment, ON UPDATE, generation) is lost, so all of the source's is restated.
std::string modify_column_sql(const TableContext &t, const SnapshotColumn &src) {
    std::string def = src.data_type;
    std::string extra = to_lower(src.extra);
    if (!src.generation_expression.empty()) {
        bool stored = extra.find("stored") != std::string::npos || extra.find("persistent") != std::string::npos;
        def += fmt::format(" AS ({}) {}", src.generation_expression, stored ? "STORED" : "VIRTUAL");
    } else {
        def += src.nullable ? " NULL" : " NOT NULL";
        if (src.default_value) def += fmt::format(" DEFAULT {}", *src.default_value);
        if (extra.find("auto_increment") != std::string::npos) def += " AUTO_INCREMENT";
        if (auto at = extra.find("on update "); at != std::string::npos)
            def += fmt::format(" ON UPDATE {}", src.extra.substr(at + 10));
    }
    if (!src.comment.empty()) {
        std::string lit = "'";
        for (char c : src.comment) {
            if (c == '\\' || c == '\'') lit += c;
            lit += c;
        }
        def += " COMMENT " + lit + "'";
    }
    return fmt::format("ALTER TABLE {} MODIFY COLUMN {} {};", t.q,
                       sql::quote_ident(sql::dialect_of(t.dialect), src.name), def);
}

void diff_columns(TableContext &t, const SnapshotTable &source, const SnapshotTable &target) {
    const auto d = t.dialect;
    for (const auto &[name, pair] : pair_by_name(source.columns, target.columns)) {
        const auto *src = pair.first;
        const auto *tgt = pair.second;
        const std::string item_name = child_name(t.table, name);
        const std::string qc = sql::quote_ident(sql::dialect_of(d), name);
        if (src && !tgt) {
            std::string base = fmt::format("ALTER TABLE {} ADD COLUMN {} {}", t.q, qc, src->data_type);
            if (d == "sqlite" && !src->nullable && !src->default_value) {
                t.items.push_back(make_diff_item(
                    "column", item_name, "added",
                    {make_diff_detail("nullable", "false", "true (SQLite cannot ADD COLUMN NOT NULL without DEFAULT)")},
                    {base + ";"}, false));
                continue;
            }
            if (!src->nullable) base += " NOT NULL";
            if (src->default_value) base += " DEFAULT " + *src->default_value;
            t.items.push_back(make_diff_item("column", item_name, "added", {}, {base + ";"}, false));
            continue;
        }
        if (!src && tgt) {
            t.items.push_back(make_diff_item("column", item_name, "removed", {},
                                             {fmt::format("ALTER TABLE {} DROP COLUMN {};", t.q, qc)}, true));
            continue;
        }
        if (src->data_type != tgt->data_type) {
            std::vector<std::string> sql;
            if (d == "mysql")
                sql.push_back(modify_column_sql(t, *src));
            else if (d == "postgresql")
                sql.push_back(fmt::format("ALTER TABLE {} ALTER COLUMN {} TYPE {} USING {}::{};", t.q, qc,
                                          src->data_type, qc, src->data_type));
            t.items.push_back(make_diff_item("column", item_name, "changed",
                                             {make_diff_detail("type", tgt->data_type, src->data_type)}, std::move(sql),
                                             true));
        }
        if (src->nullable != tgt->nullable && d != "sqlite") {
            std::string sql = d == "mysql" ? modify_column_sql(t, *src)
                                           : fmt::format("ALTER TABLE {} ALTER COLUMN {} {};", t.q, qc,
                                                         src->nullable ? "DROP NOT NULL" : "SET NOT NULL");
            t.items.push_back(make_diff_item("column", item_name, "changed",
                                             {make_diff_detail("nullable", flag(tgt->nullable), flag(src->nullable))},
                                             {std::move(sql)}, false));
        }
        if (src->default_value != tgt->default_value && d != "sqlite") {
            std::string sql = src->default_value ? fmt::format("ALTER TABLE {} ALTER COLUMN {} SET DEFAULT {};", t.q,
                                                               qc, *src->default_value)
                                                 : fmt::format("ALTER TABLE {} ALTER COLUMN {} DROP DEFAULT;", t.q, qc);
            t.items.push_back(make_diff_item(
                "column", item_name, "changed",
                {make_diff_detail("default", tgt->default_value.value_or(""), src->default_value.value_or(""))},
                {std::move(sql)}, false));
        }
    }
}

std::string fk_definition_text(const SnapshotForeignKey &k) {
    std::string ref = k.ref_schema.empty() ? k.ref_table : fmt::format("{}.{}", k.ref_schema, k.ref_table);
    return fmt::format("({}) REFERENCES {} ({}) ON DELETE {} ON UPDATE {}", join_list(k.columns), ref,
                       join_list(k.ref_columns), k.on_delete, k.on_update);
}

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
            DiffItem item =
                make_diff_item("constraint", item_name, "added", {},
                               {foreign_key_sql(d, t.q, retarget(*src, t.source_schema, t.target_schema))}, false);
            (t.fk_adds ? *t.fk_adds : t.items).push_back(std::move(item));
            continue;
        }
        if (!foreign_key_changed(*src, *tgt)) continue;
        const std::string qn = sql::quote_ident(sql::dialect_of(d), src->name);
        const SnapshotForeignKey key = retarget(*src, t.source_schema, t.target_schema);
        std::string sql = fmt::format(
            "ALTER TABLE {} DROP CONSTRAINT {}; ALTER TABLE {} ADD CONSTRAINT {} FOREIGN KEY ({}) REFERENCES {} ({}) "
            "ON DELETE {} ON UPDATE {};",
            t.q, qn, t.q, qn, quoted_list(d, key.columns),
            sql::quote_qualified(sql::dialect_of(d), key.ref_schema, key.ref_table), quoted_list(d, key.ref_columns),
            key.on_delete, key.on_update);
        t.items.push_back(
            make_diff_item("constraint", item_name, "changed",
                           {make_diff_detail("definition", fk_definition_text(*tgt), fk_definition_text(*src))},
                           {std::move(sql)}, true));
    }
}

/// MySQL names the table an index belongs to; elsewhere an index is a schema object.
std::string drop_index_sql(const TableContext &t, std::string_view index) {
    if (t.dialect == "mysql")
        return fmt::format("DROP INDEX {} ON {};", sql::quote_ident(sql::dialect_of(t.dialect), index), t.q);
    return fmt::format("DROP INDEX {};", sql::quote_qualified(sql::dialect_of(t.dialect), t.target_schema, index));
}

std::string create_index_sql(std::string_view dialect, std::string_view q, const SnapshotIndex &ix) {
    return fmt::format("CREATE {}INDEX {} ON {} ({});", ix.unique ? "UNIQUE " : "",
                       sql::quote_ident(sql::dialect_of(dialect), ix.name), q, quoted_list(dialect, ix.columns));
}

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
            t.items.push_back(
                make_diff_item("index", item_name, "added", {}, {create_index_sql(t.dialect, t.q, *src)}, false));
            continue;
        }
        if (src->columns == tgt->columns && src->unique == tgt->unique) continue;
        std::string sql = drop_index_sql(t, src->name) + " " + create_index_sql(t.dialect, t.q, *src);
        t.items.push_back(make_diff_item(
            "index", item_name, "changed",
            {make_diff_detail("columns", join_list(tgt->columns), join_list(src->columns))}, {std::move(sql)}, true));
    }
}

void diff_table_into(std::vector<DiffItem> &items, std::vector<DiffItem> *fk_adds, std::string_view source_schema,
                     std::string_view dialect, std::string_view target_schema, const SnapshotTable &source,
                     const SnapshotTable &target) {
    TableContext t{
        items,       dialect, target_schema, sql::quote_qualified(sql::dialect_of(dialect), target_schema, source.name),
        source.name, fk_adds, source_schema};
    diff_columns(t, source, target);
    if (source.primary_key != target.primary_key)
        items.push_back(make_diff_item(
            "table", source.name, "changed",
            {make_diff_detail("primary key", join_list(target.primary_key), join_list(source.primary_key))}, {}, true));
    for (const auto &[name, pair] : pair_by_name(source.uniques, target.uniques))
        diff_table_constraints(items, dialect, t.q, source.name, "UNIQUE", pair.first, pair.second);
    for (const auto &[name, pair] : pair_by_name(source.checks, target.checks))
        diff_table_constraints(items, dialect, t.q, source.name, "CHECK", pair.first, pair.second);
    diff_foreign_keys(t, source, target);
    diff_indexes(t, source, target);
}

// --- Object-level sections.

void diff_enums(std::vector<DiffItem> &items, std::string_view d, std::string_view schema, const SchemaSnapshot &source,
                const SchemaSnapshot &target) {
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
        std::vector<std::string> added;
        for (const auto &l : src->labels)
            if (std::find(tgt->labels.begin(), tgt->labels.end(), l) == tgt->labels.end()) added.push_back(l);
        const bool append = tgt->labels.size() <= src->labels.size() &&
                            std::equal(tgt->labels.begin(), tgt->labels.end(), src->labels.begin());
        if (append) {
            if (added.empty()) continue;
            std::vector<std::string> sql;
            for (const auto &l : added)
                sql.push_back(enum_add_value_sql(d, schema, name, l));
            items.push_back(make_diff_item("enum", name, "changed",
                                           {make_diff_detail("added labels", "", join_list(added))}, std::move(sql),
                                           false));
            continue;
        }
        items.push_back(make_diff_item("enum", name, "changed",
                                       {make_diff_detail("labels", join_list(tgt->labels), join_list(src->labels))}, {},
                                       true));
    }
}

void diff_sequences(std::vector<DiffItem> &items, std::string_view d, std::string_view schema,
                    const SchemaSnapshot &source, const SchemaSnapshot &target) {
    for (const auto &[name, pair] : pair_by_name(source.sequences, target.sequences)) {
        const auto *src = pair.first;
        const auto *tgt = pair.second;
        const std::string q = sql::quote_qualified(sql::dialect_of(d), schema, name);
        if (src && !tgt) {
            items.push_back(make_diff_item(
                "sequence", name, "added", {},
                {fmt::format("CREATE SEQUENCE {} START WITH {} INCREMENT BY {} MINVALUE {} MAXVALUE {} {};", q,
                             src->start, src->increment, src->minimum, src->maximum,
                             src->cycle ? "CYCLE" : "NO CYCLE")},
                false));
            continue;
        }
        if (!src && tgt) {
            items.push_back(
                make_diff_item("sequence", name, "removed", {}, {fmt::format("DROP SEQUENCE {};", q)}, true));
            continue;
        }
        std::vector<DiffDetail> rows;
        std::vector<std::string> clauses;
        auto field = [&](const char *label, const std::string &t, const std::string &s, const char *clause) {
            if (t == s) return;
            rows.push_back(make_diff_detail(label, t, s));
            clauses.push_back(fmt::format("{} {}", clause, s));
        };
        field("start", tgt->start, src->start, "START WITH");
        field("increment", tgt->increment, src->increment, "INCREMENT BY");
        field("minimum", tgt->minimum, src->minimum, "MINVALUE");
        field("maximum", tgt->maximum, src->maximum, "MAXVALUE");
        if (tgt->cycle != src->cycle) {
            rows.push_back(make_diff_detail("cycle", flag(tgt->cycle), flag(src->cycle)));
            clauses.push_back(src->cycle ? "CYCLE" : "NO CYCLE");
        }
        if (clauses.empty()) continue;
        std::string joined;
        for (std::size_t i = 0; i < clauses.size(); ++i)
            joined += (i ? " " : "") + clauses[i];
        items.push_back(make_diff_item("sequence", name, "changed", std::move(rows),
                                       {fmt::format("ALTER SEQUENCE {} {};", q, joined)}, false));
    }
}

void add_new_table(std::vector<DiffItem> &items, std::vector<DiffItem> &fk_adds, std::string_view d,
                   std::string_view source_schema, std::string_view schema, const SnapshotTable &t) {
    const std::string q = sql::quote_qualified(sql::dialect_of(d), schema, t.name);
    std::vector<std::string> elements;
    for (const auto &c : t.columns)
        elements.push_back(column_definition_sql(d, c));
    if (!t.primary_key.empty()) elements.push_back(fmt::format("PRIMARY KEY ({})", quoted_list(d, t.primary_key)));
    items.push_back(make_diff_item("table", t.name, "added", {},
                                   {fmt::format("CREATE TABLE {} ({});", q, join_list(elements))}, false));
    for (const auto &k : t.foreign_keys) {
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
    for (const auto &c : t.checks)
        items.push_back(make_diff_item("constraint", child_name(t.name, c.name), "added", {},
                                       {fmt::format("ALTER TABLE {} ADD CONSTRAINT {} CHECK ({});", q,
                                                    sql::quote_ident(sql::dialect_of(d), c.name), trim(c.definition))},
                                       false));
    for (const auto &ix : t.indexes)
        items.push_back(
            make_diff_item("index", child_name(t.name, ix.name), "added", {}, {create_index_sql(d, q, ix)}, false));
}

void diff_tables(std::vector<DiffItem> &items, std::string_view d, std::string_view schema,
                 const SchemaSnapshot &source, const SchemaSnapshot &target) {
    // A new foreign key may reference a table (or a key) that is created further down, so every
    // added key runs after all tables of the section exist.
    std::vector<DiffItem> fk_adds;
    for (const auto &[name, pair] : pair_by_name(source.tables, target.tables)) {
        const auto *src = pair.first;
        const auto *tgt = pair.second;
        if (src && !tgt) {
            add_new_table(items, fk_adds, d, source.schema, schema, *src);
        } else if (!src && tgt) {
            items.push_back(make_diff_item(
                "table", name, "removed", {},
                {fmt::format("DROP TABLE {};", sql::quote_qualified(sql::dialect_of(d), schema, name))}, true));
        } else {
            diff_table_into(items, &fk_adds, source.schema, d, schema, *src, *tgt);
        }
    }
    for (auto &item : fk_adds)
        items.push_back(std::move(item));
}

std::string create_view_sql(std::string_view d, std::string_view q, const SnapshotView &v) {
    if (d == "sqlite") return sqlite_create_view_sql(q, v.name, v.definition);
    return fmt::format("CREATE {}VIEW {} AS {};", v.materialized ? "MATERIALIZED " : "", q,
                       strip_trailing_semicolons(v.definition));
}

std::string drop_view_sql(std::string_view q, const SnapshotView &v) {
    return fmt::format("DROP {}VIEW {};", v.materialized ? "MATERIALIZED " : "", q);
}

void diff_views(std::vector<DiffItem> &items, std::string_view d, std::string_view schema, const SchemaSnapshot &source,
                const SchemaSnapshot &target) {
    for (const auto &[name, pair] : pair_by_name(source.views, target.views)) {
        const auto *src = pair.first;
        const auto *tgt = pair.second;
        const std::string q = sql::quote_qualified(sql::dialect_of(d), schema, name);
        if (src && !tgt) {
            items.push_back(make_diff_item("view", name, "added", {}, {create_view_sql(d, q, *src)}, false));
            continue;
        }
        if (!src && tgt) {
            items.push_back(make_diff_item("view", name, "removed", {}, {drop_view_sql(q, *tgt)}, true));
            continue;
        }
        if (trim(src->definition) == trim(tgt->definition)) continue;
        std::vector<DiffDetail> rows{make_diff_detail("definition", tgt->definition, src->definition)};
        std::vector<std::string> sql;
        bool destructive = true;
        if (d == "sqlite") {
            // SQLite cannot replace a view in place; left to the user.
        } else if (!src->materialized && !tgt->materialized) {
            sql.push_back(
                fmt::format("CREATE OR REPLACE VIEW {} AS {};", q, strip_trailing_semicolons(src->definition)));
            destructive = false;
        } else {
            sql.push_back(drop_view_sql(q, *tgt) + " " + create_view_sql(d, q, *src));
        }
        items.push_back(make_diff_item("view", name, "changed", std::move(rows), std::move(sql), destructive));
    }
}

} // namespace

void diff_table(std::vector<DiffItem> &items, std::string_view dialect, std::string_view target_schema,
                const SnapshotTable &source, const SnapshotTable &target) {
    diff_table_into(items, nullptr, {}, dialect, target_schema, source, target);
}

void diff_table_constraints(std::vector<DiffItem> &items, std::string_view dialect, std::string_view q,
                            std::string_view table_name, std::string_view kind, const SnapshotConstraint *source,
                            const SnapshotConstraint *target) {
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
        items.push_back(make_diff_item("constraint", name, "added", {},
                                       {fmt::format("ALTER TABLE {} ADD CONSTRAINT {} {} ({});", q, qn, kind, body)},
                                       false));
        return;
    }
    if (trim(source->definition) == trim(target->definition)) return;
    items.push_back(make_diff_item(
        "constraint", name, "changed", {make_diff_detail("definition", target->definition, source->definition)},
        {fmt::format("ALTER TABLE {} DROP CONSTRAINT {}; ALTER TABLE {} ADD CONSTRAINT {} {} ({});", q, qn, q, qn, kind,
                     body)},
        true));
}

std::string foreign_key_sql(std::string_view dialect, std::string_view q, const SnapshotForeignKey &key) {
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
    return a.columns != b.columns || a.ref_table != b.ref_table || a.ref_columns != b.ref_columns ||
           a.on_delete != b.on_delete || a.on_update != b.on_update;
}

SchemaDiffResult diff_snapshots(const SchemaSnapshot &source, const SchemaSnapshot &target) {
    const std::string d = dialect_of(target.engine);
    const std::string &schema = target.schema;
    SchemaDiffResult r;
    diff_enums(r.items, d, schema, source, target);
    diff_sequences(r.items, d, schema, source, target);
    diff_tables(r.items, d, schema, source, target);
    diff_views(r.items, d, schema, source, target);
    r.source_label = fmt::format("{} ({})", source.schema, source.engine);
    r.target_label = fmt::format("{} ({})", target.schema, target.engine);
    r.truncated = source.truncated || target.truncated;
    return r;
}

} // namespace korvanta::schemadiff
