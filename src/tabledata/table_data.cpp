// The data page and the foreign-key preview on each engine.
#include "results/cells.hpp"
#include "session/db_error.hpp"
#include "sql/quote.hpp"
#include "tabledata/commands.hpp"
#include "tabledata/engine_io.hpp"
#include "tabledata/page_sql.hpp"
#include "util/error.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

namespace korvanta::tabledata {

namespace {

using namespace detail;
using query::QueryResult;
using session::MySqlConnection;
using session::overloaded;
using session::PostgresConnection;
using session::SqliteConnection;

// ---- PostgreSQL ----

std::vector<PgColumnRow> pg_column_rows(pg::Conn &c, const std::string &schema, const std::string &table,
                                        bool with_attributes) {
    // The flag shapes the query as well as the loop: cells 8 and 9 are read only when the query
    // was built to return them, so both uses must change together.
    pg::Result r = c.exec_params(pg_columns_query(with_attributes), {schema, table});
    std::vector<PgColumnRow> rows;
    rows.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i) {
        PgColumnRow row;
        row.name = pg_cell(r, i, 0);
        row.data_type = pg_cell(r, i, 1);
        row.is_nullable = pg_cell(r, i, 2);
        // PostgreSQL writes a boolean as "t" or "f" in its text form, so anything but "t", an
        // empty cell included, leaves the flag false.
        row.is_pk = pg_cell(r, i, 3) == "t";
        row.is_fk = pg_cell(r, i, 4) == "t";
        row.fk_table = pg_opt(r, i, 5);
        row.fk_column = pg_opt(r, i, 6);
        row.default_value = pg_opt(r, i, 7);
        if (with_attributes) {
            row.attgenerated = pg_cell(r, i, 8);
            row.attidentity = pg_cell(r, i, 9);
        }
        rows.push_back(std::move(row));
    }
    return first_per_column(std::move(rows));
}

// Builds one filter clause and uses it, with the same values, for the count and for the page. The
// columns are read in between because the select list, the locator and the final order all come
// from them.
QueryResult pg_page(PostgresConnection &pc, const std::string &schema, const std::string &table, const PageRequest &p,
                    const std::vector<FilterRule> &filters, const std::vector<SortRule> &sorts) {
    pg::Conn &c = *pc.client;
    QueryResult out;
    out.page = p.page;
    out.page_size = p.page_size;
    try {
        int counter = 0;
        FilterClause f = build_pg_filters(filters, counter);
        std::string order = build_order_by(sorts, sql::quote_qualified(schema, table));
        // The page statement reuses these values unchanged: page size and offset reach it through
        // build_page_statement, not as further parameters, so the clause's placeholders mean the
        // same in both statements.
        PgParams values = pg_texts(f.values);

        pg::Result count = c.exec_params(build_pg_count(schema, table, f.clause), values);
        // The first cell is read without asking whether a row came back, so the count statement
        // must keep returning exactly one row.
        out.total_rows = parse_count(count.text(0, 0));

        bool is_view = false;
        // This lookup has its own try so that its failure does not end the page. is_view then
        // stays false, which also lets a relation without keys ask for a locator further down.
        try {
            is_view = pg_cell(c.exec_params(kPgIsView, {schema, table}), 0, 0) == "t";
        } catch (const pg::Error &) {
            // The table then counts as no view.
        }

        // items grows in step with out.columns, so the nth select expression belongs to the nth
        // column; skipping a column in one and not the other would shift the cells under the wrong
        // headings.
        std::vector<std::string> items, keys;
        for (const auto &row : pg_column_rows(c, schema, table, true)) {
            out.columns.push_back(read_pg_columns(row, is_view));
            // The expression is made from the ColumnInfo just pushed, so the push has to come
            // first.
            items.push_back(pg_column_expr(out.columns.back()));
            if (row.is_pk) keys.push_back(row.name);
        }
        // A row is addressed by its primary key where there is one. A table with key (id) needs no
        // locator, a table without a key gets one, and a view gets none even though its keys are
        // empty.
        const bool locator = keys.empty() && !is_view;
        std::string head = build_pg_select(schema, table, items, locator);
        // The key (else the row's place) ends every order, so rows that tie on the sort columns
        // keep one place across pages; a partition's or child table's ctids repeat those of its
        // siblings, so the place is the table's oid with the ctid. A view has neither: a sort of
        // the user's ends with the whole row.
        const std::string from = sql::quote_qualified(schema, table);
        // With keys {id} the tie is built on id; without keys it is built on tableoid and ctid. A
        // view the user did not sort falls to default_order_by with both lists empty, so the
        // whole-row order is not imposed on it.
        const std::string tie = is_view && !order.empty()
                                    ? pg_row_order_by(from)
                                    : default_order_by(from, keys,
                                                       locator ? std::vector<std::string_view>{"tableoid", "ctid"}
                                                               : std::vector<std::string_view>{});
        order = with_tie_breaker(order, tie);
        pg::Result page = c.exec_params(build_page_statement(head, f.clause, order, p), values, 1);
        out.rows.reserve(static_cast<std::size_t>(page.rows()));
        for (int i = 0; i < page.rows(); ++i)
            out.rows.push_back(query::pg_row_to_json(page, i, query::PgOther::Null, pc.types.get()));
    } catch (const pg::Error &e) {
        // The driver's message is passed on as it stands, while pg_preview formats the whole
        // exception, so the same failure can read differently in the two calls.
        throw Error(e.what());
    }
    return out;
}

// Finds at most one row whose column, written as text, equals the value. No count is run:
// total_rows is the number of rows fetched, 0 or 1.
QueryResult pg_preview(PostgresConnection &pc, const std::string &schema, const std::string &table,
                       const std::string &column, const std::string &value) {
    pg::Conn &c = *pc.client;
    QueryResult out;
    out.page = 1;
    out.page_size = 1;
    try {
        std::vector<std::string> items;
        for (const auto &row : pg_column_rows(c, schema, table, false)) {
            ColumnInfo col = read_pg_columns(row, false);
            // The generated and identity attributes were not fetched for the preview, so the flags
            // that could depend on them are set to fixed values.
            col.editable = true;
            col.is_generated = false;
            // Must run before the move on the next line, which empties col.
            items.push_back(pg_column_expr(col));
            out.columns.push_back(std::move(col));
        }
        // The cast lets one text parameter serve columns of different types, but the value must be
        // spelled as PostgreSQL prints it: "42" finds the integer 42, "042" does not. A NULL in
        // the column matches nothing. The cast also keeps a plain index on the column from being
        // used.
        std::string sql = fmt::format("{} WHERE {}::text = $1 LIMIT 1", build_pg_select(schema, table, items, false),
                                      sql::quote_ident(column));
        pg::Result r = c.exec_params(sql, {value}, 1);
        for (int i = 0; i < r.rows(); ++i)
            out.rows.push_back(query::pg_row_to_json(r, i, query::PgOther::Null, pc.types.get()));
    } catch (const pg::Error &e) {
        throw Error(session::format_db_error(e));
    }
    out.total_rows = static_cast<std::int64_t>(out.rows.size());
    return out;
}

// ---- SQLite ----

bool sqlite_is_view(sqlite::Db &db, const std::string &table) {
    try {
        auto st = db.prepare(kSqliteIsView);
        st.bind(1, table);
        // The cell is read only after step() has delivered a row; no row means no view, as does a
        // failed statement.
        return st.step() && st.get_int(0) != 0;
    } catch (const sqlite::Error &) {
        return false;
    }
}

std::vector<SqliteColumnRow> sqlite_column_rows(sqlite::Db &db, const std::string &table) {
    auto st = db.prepare(sqlite_table_info(table));
    std::vector<SqliteColumnRow> rows;
    while (st.step()) {
        SqliteColumnRow r;
        r.name = st.get_text(1);
        r.type = st.get_text(2);
        r.notnull = st.get_int(3) != 0;
        r.default_value = st.get_opt_text(4);
        // SQLite reports a key column's place within the key, counted from 1, and 0 for other
        // columns. A key (a, b) gives 1 and 2, both true here; the place itself is dropped, so
        // callers collect keys in the order of the table's columns.
        r.pk = st.get_int(5) != 0;
        rows.push_back(std::move(r));
    }
    return rows;
}

// Maps a child column to its parent table and column: customer_id referencing customers(id)
// becomes an entry "customer_id" with {"customers", "id"}.
SqliteForeignKeys sqlite_foreign_keys(sqlite::Db &db, const std::string &table) {
    SqliteForeignKeys fks;
    // Held in an optional so that the statement outlives the try block. Only preparing it is
    // forgiven, giving an empty map; an error while stepping reaches the caller.
    std::optional<sqlite::Stmt> st;
    try {
        st.emplace(db.prepare(sqlite_foreign_key_list(table)));
    } catch (const sqlite::Error &) {
        return fks;
    }
    // Columns: id, seq, table, from, to. A reference without parent columns names no column.
    while (st->step()) {
        if (st->is_null(4)) continue;
        // Assignment overwrites, so a column that takes part in two foreign keys keeps the one
        // read last.
        fks[st->get_text(3)] = {st->get_text(2), st->get_text(4)};
    }
    return fks;
}

template <class V> void bind_texts(sqlite::Stmt &st, const V &values) {
    // SQLite numbers parameters from 1, hence the increment before each use. The values must be in
    // the order of the clause's placeholders.
    int i = 0;
    for (const auto &v : values)
        st.bind(++i, v);
}

// Follows the same path as pg_page: count, columns, then page. sqlite::Error is not translated
// here and leaves the function as it is.
QueryResult sqlite_page(SqliteConnection &sc, const std::string &schema, const std::string &table, const PageRequest &p,
                        const std::vector<FilterRule> &filters, const std::vector<SortRule> &sorts) {
    sqlite::Db &db = sc.db.db();
    QueryResult out;
    out.page = p.page;
    out.page_size = p.page_size;
    bool is_view = sqlite_is_view(db, table);
    FilterClause f = build_sqlite_filters(filters);
    std::string order = build_order_by(sorts);
    {
        // The inner block ends this statement's life before the page is prepared. It is stepped
        // once and not run to its end, so left alive it could keep its read open.
        auto st = db.prepare(build_sqlite_count(schema, table, f.clause));
        bind_texts(st, f.values);
        if (st.step()) out.total_rows = st.get_int(0);
    }
    std::vector<SqliteColumnRow> rows = sqlite_column_rows(db, table);
    SqliteForeignKeys fks = sqlite_foreign_keys(db, table);
    std::vector<std::string> names, keys;
    for (const auto &r : rows) {
        out.columns.push_back(build_sqlite_columns(r, fks, is_view));
        names.push_back(r.name);
        if (r.pk) keys.push_back(r.name);
    }
    // An ordinary WITHOUT ROWID table must declare a primary key, so it has keys and does not come
    // to the rowid case.
    const bool locator = keys.empty() && !is_view;
    std::string head = build_sqlite_select(table, names, locator);
    // A view is given an order over its column names even when the user chose no sort, whereas
    // pg_page adds one only to a sorted view.
    order = with_tie_breaker(order, is_view ? sqlite_view_order_by(names)
                                            : default_order_by(sql::quote_ident(table), keys,
                                                               locator ? std::vector<std::string_view>{"rowid"}
                                                                       : std::vector<std::string_view>{}));
    auto st = db.prepare(build_page_statement(head, f.clause, order, p));
    // Bindings belong to a statement, so the values bound for the count have to be bound again.
    bind_texts(st, f.values);
    // Taken from the statement rather than from names, so that a rowid selected beside the columns
    // is counted too.
    const int n = st.column_count();
    while (st.step())
        out.rows.push_back(query::sqlite_row_to_json(st, n));
    return out;
}

QueryResult sqlite_preview(SqliteConnection &sc, const std::string &schema, const std::string &table,
                           const std::string &column, const std::string &value) {
    sqlite::Db &db = sc.db.db();
    QueryResult out;
    out.page = 1;
    out.page_size = 1;
    std::vector<SqliteColumnRow> rows = sqlite_column_rows(db, table);
    SqliteForeignKeys fks = sqlite_foreign_keys(db, table);
    for (const auto &r : rows) {
        ColumnInfo c = build_sqlite_columns(r, fks, false);
        c.editable = true;
        out.columns.push_back(std::move(c));
    }
    // The value is bound as text and the column's affinity decides the comparison: in an INTEGER
    // column both "42" and "042" find 42, unlike the text comparison in pg_preview. A column
    // without a declared type converts nothing, so there the text "42" does not equal the number
    // 42.
    auto st = db.prepare(fmt::format("SELECT * FROM {} WHERE {} = ?1 LIMIT 1", sql::quote_qualified(schema, table),
                                     sql::quote_ident(column)));
    st.bind(1, value);
    const int n = st.column_count();
    while (st.step())
        out.rows.push_back(query::sqlite_row_to_json(st, n));
    out.total_rows = static_cast<std::int64_t>(out.rows.size());
    return out;
}

// ---- MySQL / MariaDB ----

template <class F> auto my_run(MySqlConnection &c, F &&run) {
    try {
        // Acquired inside the try so that a failure to get a connection is reported like a failed
        // statement. The lease ends with this function, so run must not keep the connection or
        // hand back a reference to it.
        mysql::Lease lease = c.pool->acquire();
        return run(*lease);
    } catch (const mysql::Error &e) {
        throw Error(session::sanitize_db_error(e.what()));
    }
}

QueryResult mysql_page(MySqlConnection &mc, const std::string &schema, const std::string &table, const PageRequest &p,
                       const std::vector<FilterRule> &filters, const std::vector<SortRule> &sorts) {
    QueryResult out;
    out.page = p.page;
    out.page_size = p.page_size;
    // Comes first because the default order and the tie breaker are both derived from these
    // columns. It takes and gives back its own lease before my_run takes one; nesting the two
    // would need two pooled connections for one page.
    out.columns = fetch_mysql_table_meta(*mc.pool, schema, table);
    std::string order_column = default_order_column(out.columns);
    std::vector<mysql::Param> values = my_texts(mysql_filter_values(filters));
    my_run(mc, [&](mysql::Conn &h) {
        mysql::Rows count = h.execute(build_mysql_count(schema, table, filters), values);
        // Without a row the total keeps its initial value instead of reading a cell that is not
        // there.
        if (!count.rows.empty() && !count.rows[0].empty()) out.total_rows = parse_count(count.rows[0][0]);
        // A copy, because the count has no placeholders for the page. MySQL binds by position, so
        // the size and then the offset must follow the filter values: two filter values with size
        // 50 and offset 100 give four parameters ending in 50, 100.
        std::vector<mysql::Param> page_values = values;
        page_values.emplace_back(p.page_size);
        page_values.emplace_back(p.offset);
        mysql::Rows rows = h.execute(
            build_mysql_page_query(schema, table, filters, sorts, order_column, mysql_tie_breaker(out.columns)),
            page_values);
        out.rows.reserve(rows.rows.size());
        for (const auto &row : rows.rows)
            out.rows.push_back(query::mysql_row_to_json(rows.fields, {}, row));
        return 0;
    });
    return out;
}

QueryResult mysql_preview(MySqlConnection &mc, const std::string &schema, const std::string &table,
                          const std::string &column, const std::string &value) {
    QueryResult out;
    out.page = 1;
    out.page_size = 1;
    out.columns = fetch_mysql_table_meta(*mc.pool, schema, table);
    my_run(mc, [&](mysql::Conn &h) {
        // MySQL compares by its own rules: a numeric column is compared as a number, a text column
        // under its collation, so with a case-insensitive one "abc" can find "ABC". LIMIT 1 then
        // keeps a single row.
        mysql::Rows rows =
            h.execute(fmt::format("SELECT * FROM {} WHERE {} = ? LIMIT 1", sql::quote_mysql_qualified(schema, table),
                                  sql::quote_backtick(column)),
                      {mysql::Param(value)});
        for (const auto &row : rows.rows)
            out.rows.push_back(query::mysql_row_to_json(rows.fields, {}, row));
        return 0;
    });
    out.total_rows = static_cast<std::int64_t>(out.rows.size());
    return out;
}

} // namespace

// Reads the columns and then the foreign keys over one lease. When the first query returns no rows
// the list is simply empty; that is not an error here.
std::vector<query::ColumnInfo> fetch_mysql_table_meta(mysql::Pool &pool, const std::string &schema,
                                                      const std::string &table) {
    std::vector<query::ColumnInfo> cols;
    try {
        mysql::Lease lease = pool.acquire();
        mysql::Rows meta = lease->execute(kMySqlColumns, {mysql::Param(schema), mysql::Param(table)});
        for (std::size_t i = 0; i < meta.rows.size(); ++i) {
            MySqlColumnRow r;
            r.name = my_cell(meta, i, 0);
            r.data_type = my_cell(meta, i, 1);
            r.is_nullable = my_cell(meta, i, 2);
            r.column_key = my_cell(meta, i, 3);
            // A NULL default leaves default_value unset, which keeps "no default" apart from an
            // empty text. The bytes go through utf8_lossy because a default need not be valid
            // UTF-8.
            if (meta.rows[i].size() > 4 && meta.rows[i][4]) r.default_value = utf8_lossy(*meta.rows[i][4]);
            r.extra = my_cell(meta, i, 5);
            cols.push_back(read_mysql_columns(r));
        }
        // Runs after the loop above because the keys are applied to columns already in cols.
        mysql::Rows fks = lease->execute(kMySqlForeignKeys, {mysql::Param(schema), mysql::Param(table)});
        for (std::size_t i = 0; i < fks.rows.size(); ++i)
            apply_mysql_foreign_key(cols, my_cell(fks, i, 0), my_cell(fks, i, 2), my_cell(fks, i, 3));
    } catch (const mysql::Error &e) {
        // Repeats my_run's translation, since my_run needs a MySqlConnection and only the pool is
        // at hand here.
        throw Error(session::sanitize_db_error(e.what()));
    }
    return cols;
}

query::QueryResult get_table_data(OpenConnections &open, const std::string &connection_id, const std::string &schema,
                                  const std::string &table, std::optional<std::int64_t> page,
                                  std::optional<std::int64_t> page_size,
                                  const std::optional<std::vector<FilterRule>> &filters,
                                  const std::optional<std::vector<SortRule>> &sorts) {
    // Resolved once, before the engine is known, so that the three page functions work from the
    // same size and offset.
    const PageRequest p = page_request(page, page_size);
    // Static empty lists give both arms of the conditionals below the same const type, so fs and
    // ss refer to existing vectors and no list is copied.
    static const std::vector<FilterRule> kNoFilters;
    static const std::vector<SortRule> kNoSorts;
    const auto &fs = filters ? *filters : kNoFilters;
    const auto &ss = sorts ? *sorts : kNoSorts;
    // Must be declared before conn and live until the visit has returned, as conn is a reference
    // obtained through it.
    session::ConnectionTurns turns(open);
    session::OpenConnection &conn = turns.require(connection_id);
    // The visit needs a handler for each connection type, so adding an engine to the variant fails
    // to compile here until it has one.
    return std::visit(overloaded{[&](SqliteConnection &c) { return sqlite_page(c, schema, table, p, fs, ss); },
                                 [&](PostgresConnection &c) { return pg_page(c, schema, table, p, fs, ss); },
                                 [&](MySqlConnection &c) { return mysql_page(c, schema, table, p, fs, ss); }},
                      conn);
}

// The value arrives as text whatever the column's type, and each engine's preview compares it in
// its own way, so the same text can find a row on one engine and none on another.
query::QueryResult get_fk_preview(OpenConnections &open, const std::string &connection_id, const std::string &schema,
                                  const std::string &table, const std::string &column, const std::string &value) {
    session::ConnectionTurns turns(open);
    session::OpenConnection &conn = turns.require(connection_id);
    return std::visit(overloaded{[&](SqliteConnection &c) { return sqlite_preview(c, schema, table, column, value); },
                                 [&](PostgresConnection &c) { return pg_preview(c, schema, table, column, value); },
                                 [&](MySqlConnection &c) { return mysql_preview(c, schema, table, column, value); }},
                      conn);
}

} // namespace korvanta::tabledata
