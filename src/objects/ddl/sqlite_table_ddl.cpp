#include "objects/ddl/sqlite_table_ddl.hpp"

#include "drivers/sqlite/sqlite.hpp"
#include "sql/identifiers.hpp"
#include "util/error.hpp"
#include "util/strings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace korvanta::objects {

namespace {

bool iequals_ascii(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lx = (x >= 'A' && x <= 'Z') ? static_cast<char>(x - 'A' + 'a') : x;
               auto ly = (y >= 'A' && y <= 'Z') ? static_cast<char>(y - 'A' + 'a') : y;
               return lx == ly;
           });
}

bool is_autoincrement_column(const SqliteColumn &c) {
    return c.auto_increment && c.is_pk && iequals_ascii(trim_white_space(c.type), "integer");
}

std::string text_literal(std::string_view s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

bool has_name(const std::vector<SqliteColumn> &cols, const std::string &name) {
    return std::any_of(cols.begin(), cols.end(), [&](const SqliteColumn &c) { return c.name == name; });
}

std::string add_column_sql(std::string_view table, const SqliteColumn &c) {
    validate_identifier(c.name);
    validate_sqlite_type(c.type);
    std::string s = fmt::format("ALTER TABLE \"main\".{} ADD COLUMN {} {}", quote_ident(table), quote_ident(c.name),
                                trim_white_space(c.type));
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
                              join(quote_double_quoted(targets), ", "), join(quote_double_quoted(sources), ", "),
                              quote_ident(table)));
    out.push_back(fmt::format("DROP TABLE \"main\".{}", quote_ident(table)));
    out.push_back(fmt::format("ALTER TABLE \"main\".{} RENAME TO {}", quote_ident(scratch), quote_ident(table)));
    return out;
}

} // namespace

void validate_sqlite_type(std::string_view type) {
    std::string t = to_lower(trim_white_space(type));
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
        std::string d = quote_ident(c.name) + " " + trim_white_space(c.type);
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

std::vector<SqliteColumn> read_sqlite_table(sqlite::Db &db, std::string_view table) {
    struct Info {
        std::int64_t cid;
        SqliteColumn column;
    };
    std::vector<Info> infos;
    {
        auto st = db.prepare(fmt::format("PRAGMA table_info({})", text_literal(table)));
        while (st.step()) {
            if (st.column_count() < 6) continue;
            Info info;
            info.cid = st.get_int(0);
            info.column.name = st.get_text(1);
            info.column.type = st.is_null(2) ? "" : st.get_text(2);
            info.column.nullable = st.get_int(3) == 0;
            info.column.default_value = st.get_opt_text(4);
            info.column.is_pk = st.get_int(5) != 0;
            infos.push_back(std::move(info));
        }
    }

    bool autoincrement = false;
    try {
        auto st = db.prepare("SELECT sql FROM sqlite_master WHERE type='table' AND name=?1");
        st.bind(1, table);
        if (st.step() && !st.is_null(0)) {
            std::string sql = st.get_text(0);
            std::transform(sql.begin(), sql.end(), sql.begin(),
                           [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
            autoincrement = sql.find("AUTOINCREMENT") != std::string::npos;
        }
    } catch (const Error &) {
        autoincrement = false;
    }

    std::set<std::string> unique_columns;
    try {
        std::vector<std::string> indexes;
        auto list = db.prepare(fmt::format("PRAGMA index_list({})", text_literal(table)));
        while (list.step()) {
            // seq, name, unique, origin, partial
            if (list.column_count() < 4 || list.is_null(1)) continue;
            if (list.get_int(2) != 0 && list.get_text(3) != "pk") indexes.push_back(list.get_text(1));
        }
        for (const auto &index : indexes) {
            try {
                std::vector<std::string> cols;
                auto info = db.prepare(fmt::format("PRAGMA index_info({})", text_literal(index)));
                while (info.step()) {
                    if (info.column_count() < 3 || info.is_null(2)) continue;
                    cols.push_back(info.get_text(2));
                }
                if (cols.size() == 1) unique_columns.insert(cols[0]);
            } catch (const Error &) {
            }
        }
    } catch (const Error &) {
    }

    std::stable_sort(infos.begin(), infos.end(), [](const Info &a, const Info &b) { return a.cid < b.cid; });
    std::vector<SqliteColumn> out;
    out.reserve(infos.size());
    for (auto &info : infos) {
        SqliteColumn &c = info.column;
        c.auto_increment = c.is_pk && autoincrement && iequals_ascii(trim_white_space(c.type), "integer");
        c.unique = unique_columns.count(c.name) > 0;
        out.push_back(std::move(c));
    }
    return out;
}

} // namespace korvanta::objects
