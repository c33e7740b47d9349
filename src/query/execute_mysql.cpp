// Running the user's SQL on MySQL/MariaDB: count, then the page, on the editor's session.
#include "drivers/mysql/json_columns.hpp"
#include "drivers/pg/describe.hpp"
#include "drivers/sqlite/stmt_info.hpp"
#include "query/execute_engines.hpp"
#include "results/cells.hpp"
#include "session/db_error.hpp"
#include "util/error.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace korvanta::query::detail {

namespace {

bool is_query_cancelled(const mysql::Error &e) {
    if (e.code() == mysql::kErQueryInterrupted) return true;
    std::string m = e.what();
    std::transform(m.begin(), m.end(), m.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return m.find("interrupted") != std::string::npos;
}

bool connection_lost(const mysql::Error &e) {
    return e.code() == 2006 || e.code() == 2013;
}

QueryResult mysql_result(const mysql::Rows &rows, const std::vector<bool> &json_cols, const Paging &p) {
    QueryResult r = empty_result(p);
    r.columns = mysql_column_info(rows.fields);
    r.rows.reserve(rows.rows.size());
    for (const auto &row : rows.rows)
        r.rows.push_back(mysql_row_to_json(rows.fields, json_cols, row));
    return r;
}

// The statement as written on the run's session, all rows read, one page kept.
Outcome collect_mysql_rows(mysql::Conn &c, const std::string &s, const Paging &p, Mode mode, bool &lost) {
    std::vector<bool> json_cols;
    mysql::Rows rows;
    try {
        rows = mysql::query_marking_json(c, s, json_cols);
    } catch (const mysql::Error &e) {
        lost = lost || connection_lost(e);
        if (mode == Mode::Script && is_query_cancelled(e)) return Failed{kQueryCancelled};
        return Failed{session::sanitize_db_error(e.what())};
    }
    if (!rows.has_result_set() && mode == Mode::Script) return Done{"OK", std::nullopt};
    QueryResult r = mysql_result(rows, json_cols, p);
    cut_page(r, p);
    return r;
}

} // namespace

Outcome mysql_run(mysql::Conn &c, const std::string &s, const Paging &p, Mode mode, bool &lost) {
    if (classify_statement(s) != "select") return collect_mysql_rows(c, s, p, mode, lost);
    std::int64_t total = 0;
    try {
        mysql::Rows cnt = c.query(count_sql(s));
        if (cnt.rows.size() != 1 || cnt.rows[0].empty()) throw mysql::Error("count");
        total = parse_count(cnt.rows[0][0]);
    } catch (const mysql::Error &e) {
        lost = lost || connection_lost(e);
        if (is_query_cancelled(e)) return Failed{kQueryCancelled};
        return collect_mysql_rows(c, s, p, mode, lost);
    } catch (const std::exception &) {
        return collect_mysql_rows(c, s, p, mode, lost);
    }
    // The page bounds are our own integers, written into the text: the text protocol gives every
    // value in the server's own text form.
    const std::string page_sql =
        fmt::format("SELECT * FROM ({}\n) AS _korvanta_data LIMIT {} OFFSET {}", s, p.page_size, p.offset);
    std::vector<bool> json_cols;
    try {
        mysql::Rows rows = mysql::query_marking_json(c, page_sql, json_cols);
        QueryResult r = mysql_result(rows, json_cols, p);
        r.total_rows = total;
        return r;
    } catch (const mysql::Error &e) {
        lost = lost || connection_lost(e);
        if (is_query_cancelled(e)) return Failed{kQueryCancelled};
        return Failed{session::sanitize_db_error(e.what())};
    }
}

// The editor's session of a MySQL connection: kept across runs, replaced when it died.
mysql::Conn &editor_session(session::MySqlConnection &mc) {
    if (mc.editor_session) {
        if ((*mc.editor_session)->ping()) return **mc.editor_session;
        mc.editor_session->discard();
        mc.editor_session.reset();
    }
    mc.editor_session.emplace(mc.pool->acquire());
    return **mc.editor_session;
}

} // namespace korvanta::query::detail
