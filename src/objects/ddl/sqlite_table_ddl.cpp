#include "objects/ddl/sqlite_table_ddl.hpp"

#include "sql/identifiers.hpp"
#include "sql/quote.hpp"
#include "util/error.hpp"
#include "util/strings.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace korvanta::objects {

using sql::quote_ident;
using sql::quote_idents;
using sql::quote_literal;
using sql::validate_identifier;

namespace {

bool is_autoincrement_column(const SqliteColumn &c) {
    return c.auto_increment && c.is_pk && ascii_iequals(trim_unicode_whitespace(c.type), "integer");
}

bool has_name(const std::vector<SqliteColumn> &cols, const std::string &name) {
    return std::any_of(cols.begin(), cols.end(), [&](const SqliteColumn &c) { return c.name == name; });
}

std::string add_column_sql(std::string_view table, const SqliteColumn &c) {
    validate_identifier(c.name);
    validate_sqlite_type(c.type);
    std::string s = fmt::format("ALTER TABLE \"main\".{} ADD COLUMN {} {}", quote_ident(table), quote_ident(c.name),
                                trim_unicode_whitespace(c.type));
    if (!c.nullable) s += " NOT NULL";
    if (c.default_value) s += " DEFAULT " + *c.default_value;
    return s;
}

// The rebuild with an explicit copy: `sources[i]` is the current column that fills columns[i].
std::vector<std::string> rebuild_with_copy(std::string_view table, const std::vector<SqliteColumn> &columns,
                                           const std::vector<std::string> &targets,
                                           const std::vector<std::string> &sources) {
    validate_identifier(table);
    const std::string scratch = fmt::format("_kv_{}_tmp", table);
    std::vector<std::string> out;
    out.push_back(sqlite_create_table_sql(scratch, columns));
    out.push_back(fmt::format("INSERT INTO \"main\".{} ({}) SELECT {} FROM \"main\".{}", quote_ident(scratch),
                              join(quote_idents(targets), ", "), join(quote_idents(sources), ", "),
                              quote_ident(table)));
    out.push_back(fmt::format("DROP TABLE \"main\".{}", quote_ident(table)));
    out.push_back(fmt::format("ALTER TABLE \"main\".{} RENAME TO {}", quote_ident(scratch), quote_ident(table)));
    return out;
}

} // namespace

void validate_sqlite_type(std::string_view type) {
    std::string t = to_lower(trim_unicode_whitespace(type));
    if (t.empty()) throw Error("column type is required");
    for (std::string_view bad : {";", "--", "/*"})
        if (t.find(bad) != std::string::npos) throw Error("invalid characters in type");
}

std::string sqlite_create_table_sql(std::string_view table, const std::vector<SqliteColumn> &columns) {
    validate_identifier(table);
    for (const auto &c : columns) {
        validate_identifier(c.name);
        validate_sqlite_type(c.type);
    }
    std::vector<std::string> defs;
    std::vector<std::string> pk;
    for (const auto &c : columns) {
        if (is_autoincrement_column(c)) {
            defs.push_back(quote_ident(c.name) + " INTEGER PRIMARY KEY AUTOINCREMENT");
            continue;
        }
        std::string d = quote_ident(c.name) + " " + std::string(trim_unicode_whitespace(c.type));
        if (!c.nullable) d += " NOT NULL";
        if (c.default_value) d += " DEFAULT " + *c.default_value;
        if (c.unique && !c.is_pk) d += " UNIQUE";
        if (c.is_pk) pk.push_back(quote_ident(c.name));
        defs.push_back(std::move(d));
    }
    if (!pk.empty()) defs.push_back("PRIMARY KEY (" + join(pk, ", ") + ")");
    return fmt::format("CREATE TABLE \"main\".{} ({})", quote_ident(table), join(defs, ", "));
}

std::vector<std::string> sqlite_rebuild_table_sql(std::string_view table, const std::vector<SqliteColumn> &columns) {
    std::vector<std::string> names;
    for (const auto &c : columns)
        names.push_back(c.name);
    return rebuild_with_copy(table, columns, names, names);
}

std::vector<std::string> sqlite_edit_table_sql(std::string_view table, const std::vector<SqliteColumn> &current,
                                               const std::vector<SqliteColumn> &wanted) {
    // A rename keeps its position, type, default and nullability, and neither name lives on in the
    // other list (two columns trading places is a reorder, not a rename).
    struct Rename {
        std::string from, to;
    };
    std::vector<Rename> renames;
    std::vector<SqliteColumn> renamed = current;
    for (std::size_t i = 0; i < std::min(current.size(), wanted.size()); ++i) {
        const auto &c = current[i];
        const auto &w = wanted[i];
        if (c.name == w.name) continue;
        if (c.type == w.type && c.default_value == w.default_value && c.nullable == w.nullable &&
            !has_name(current, w.name) && !has_name(wanted, c.name)) {
            renames.push_back({c.name, w.name});
            renamed[i].name = w.name;
        }
    }

    // In place when the renamed table is a prefix of the wanted one and every further column can
    // be added by ALTER TABLE (nullable or with a default, no key, no UNIQUE).
    auto same = [](const SqliteColumn &a, const SqliteColumn &b) {
        return a.name == b.name && a.type == b.type && a.nullable == b.nullable && a.default_value == b.default_value &&
               a.is_pk == b.is_pk;
    };
    bool in_place = wanted.size() >= renamed.size();
    for (std::size_t i = 0; in_place && i < renamed.size(); ++i)
        in_place = same(renamed[i], wanted[i]);
    for (std::size_t i = renamed.size(); in_place && i < wanted.size(); ++i) {
        const auto &w = wanted[i];
        in_place = (w.nullable || w.default_value) && !w.is_pk && !w.unique;
    }
    if (in_place && (!renames.empty() || wanted.size() > renamed.size())) {
        std::vector<std::string> out;
        for (const auto &r : renames)
            out.push_back(fmt::format("ALTER TABLE \"main\".{} RENAME COLUMN {} TO {}", quote_ident(table),
                                      quote_ident(r.from), quote_ident(r.to)));
        for (std::size_t i = renamed.size(); i < wanted.size(); ++i)
            out.push_back(add_column_sql(table, wanted[i]));
        return out;
    }

    // Rebuild. Renamed columns are copied from their current names. A wanted name the table lacks
    // is left to its default when nothing was dropped (it must be new); when a column was dropped
    // too it may be a rename with other changes, so it stays in the copy and the copy fails rather
    // than lose that column's values.
    bool dropped_any =
        std::any_of(renamed.begin(), renamed.end(), [&](const SqliteColumn &c) { return !has_name(wanted, c.name); });
    std::vector<std::string> targets, sources;
    for (const auto &w : wanted) {
        auto r = std::find_if(renames.begin(), renames.end(), [&](const Rename &x) { return x.to == w.name; });
        if (r != renames.end()) {
            targets.push_back(w.name);
            sources.push_back(r->from);
        } else if (has_name(current, w.name) || dropped_any) {
            targets.push_back(w.name);
            sources.push_back(w.name);
        }
    }
    return rebuild_with_copy(table, wanted, targets, sources);
}

void check_sqlite_rebuildable(const std::vector<SqliteColumn> &columns) {
    for (const auto &c : columns)
        if (c.auto_increment)
            throw Error("rebuild is not supported for AUTOINCREMENT tables in v0.7.8 (rowid counter would be lost)");
}

} // namespace korvanta::objects
