#include "objects/table_designer.hpp"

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
        auto list = db.prepare(fmt::format("PRAGMA index_list({})", sql::quote_literal(table)));
        while (list.step()) {
            // seq, name, unique, origin, partial
            if (list.column_count() < 4 || list.is_null(1)) continue;
            if (list.get_int(2) != 0 && list.get_text(3) != "pk") indexes.push_back(list.get_text(1));
        }
        for (const auto &index : indexes) {
            try {
                std::vector<std::string> cols;
                auto info = db.prepare(fmt::format("PRAGMA index_info({})", sql::quote_literal(index)));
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
        c.auto_increment = c.is_pk && autoincrement && ascii_iequals(trim_unicode_whitespace(c.type), "integer");
        c.unique = unique_columns.count(c.name) > 0;
        out.push_back(std::move(c));
    }
    return out;
}

namespace {

template <class T> std::vector<T> read_list(const json::Node &n) {
    try {
        return json::read<std::vector<T>>(plain_value(n));
    } catch (const json::ReadError &e) {
        throw Error(e.message());
    }
}

std::vector<SqliteColumn> read_table(sqlite::Db &db, std::string_view table) {
    try {
        return read_sqlite_table(db, table);
    } catch (const Error &e) {
        throw Error(session::sanitize_db_error(e.what()));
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

std::string cell(const pg::Result &r, int row, int col) {
    return r.text(row, col).value_or("");
}

} // namespace

void to_json(Json &j, const RebuildReadiness &r) {
    j = Json{{"ok", r.ok}, {"reasons", r.reasons}};
}

Statements build_sqlite_table_ddl(sqlite::Db &db, const json::Node &params) {
    SqliteTableRequest req = read_sqlite_table_request(params);
    if (req.op == "create") return {sqlite_create_table_sql(req.name, req.columns)};
    auto current = read_table(db, req.name);
    if (req.op == "edit") return sqlite_edit_table_sql(req.name, current, req.columns);
    return sqlite_rebuild_table_sql(req.name, req.columns);
}

std::string build_sqlite_rebuild_script(sqlite::Db &db, std::string_view table, const json::Node &new_columns) {
    auto columns = read_list<SqliteColumn>(new_columns);
    auto current = read_table(db, table);
    check_sqlite_rebuildable(current);
    return join(sqlite_rebuild_table_sql(table, columns), ";\n");
}

RebuildReadiness sqlite_table_rebuild_readiness(sqlite::Db &db, std::string_view table) {
    RebuildReadiness out;
    try {
        check_sqlite_rebuildable(read_table(db, table));
    } catch (const Error &e) {
        if (std::string(e.what()).rfind("rebuild is not supported", 0) != 0) throw;
        out.reasons.emplace_back(e.what());
    }
    out.ok = out.reasons.empty();
    return out;
}

RebuildReadiness pg_table_rebuild_readiness(pg::Conn &conn, const std::string &schema, const std::string &table) {
    auto r = query(conn, pg_rebuild_readiness_sql(), {schema, table});
    RebuildFlags f;
    if (r.rows() > 0) {
        auto flag = [&](int c) { return cell(r, 0, c) == "t"; };
        f = {flag(0), flag(1), flag(2), flag(3), flag(4)};
    }
    RebuildReadiness out;
    out.reasons = rebuild_reasons(f);
    out.ok = out.reasons.empty();
    return out;
}

std::string build_pg_rebuild_script(pg::Conn &conn, const std::string &schema, const std::string &table,
                                    const json::Node &new_columns) {
    auto columns = read_list<TableColumn>(new_columns);
    const std::vector<std::optional<std::string>> st = {schema, table};

    auto cols = query(conn, pg_table_columns_sql(), st);
    std::vector<std::pair<std::string, std::string>> current;
    for (int i = 0; i < cols.rows(); ++i)
        current.emplace_back(cell(cols, i, 0), cell(cols, i, 1));
    check_reorder_preserves_columns(current, columns);

    RebuildInputs in;
    in.schema = schema;
    in.table = table;
    auto fks = query(conn, pg_table_foreign_keys_sql(), st);
    for (int i = 0; i < fks.rows(); ++i)
        in.table_foreign_keys.push_back({cell(fks, i, 0), cell(fks, i, 1)});
    auto refs = query(conn, pg_referencing_foreign_keys_sql(), st);
    for (int i = 0; i < refs.rows(); ++i)
        in.referencing_foreign_keys.push_back({cell(refs, i, 0), cell(refs, i, 1), cell(refs, i, 2), cell(refs, i, 3)});
    auto grants = query(conn, pg_table_grants_sql(), st);
    for (int i = 0; i < grants.rows(); ++i)
        in.grants.push_back({cell(grants, i, 0), split(cell(grants, i, 1), ','), cell(grants, i, 2) == "t"});
    auto seqs = query(conn, pg_owned_sequences_sql(), st);
    for (int i = 0; i < seqs.rows(); ++i)
        in.owned_sequences.push_back({cell(seqs, i, 0), cell(seqs, i, 1), cell(seqs, i, 2)});
    auto indexes = query(conn, pg_schema_indexes_sql(), {schema});
    for (int i = 0; i < indexes.rows(); ++i)
        if (cell(indexes, i, 2) == table) in.indexes.push_back({cell(indexes, i, 0), cell(indexes, i, 3)});
    auto cons = query(conn, pg_table_constraints_sql(), st);
    for (int i = 0; i < cons.rows(); ++i)
        in.constraints.push_back({cell(cons, i, 0), cell(cons, i, 4)});
    return write_pg_rebuild_script(in, columns);
}

} // namespace korvanta::objects
