// Running the user's SQL on SQLite: the statement stepped once for count and page.
#include "drivers/mysql/json_columns.hpp"
#include "drivers/pg/describe.hpp"
#include "drivers/sqlite/sqlite.hpp"
#include "query/execute_engines.hpp"
#include "results/cells.hpp"
#include "session/db_error.hpp"
#include "util/error.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace korvanta::query::detail {

namespace {

struct SqliteFailure {
    std::string text;
    bool interrupted = false;
};

// An interrupted statement reads as cancelled, never as SQLite's "interrupted".
Failed sqlite_failed(const sqlite::Error &e) {
    return Failed{e.interrupted() ? std::string(kQueryCancelled) : session::format_db_error(e)};
}

std::string wrong_parameter_count(int needed) {
    return fmt::format("Wrong number of parameters passed to query. Got 0, needed {}", needed);
}

std::vector<ColumnInfo> sqlite_columns(const sqlite::Stmt &st) {
    std::vector<ColumnInfo> cols;
    const int n = st.column_count();
    cols.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        std::string name = st.column_name(i);
        cols.push_back(result_column(name.empty() ? "?" : std::move(name), "TEXT"));
    }
    return cols;
}

// Reads the rows of a statement whose first step has already been taken (`have_row`). A step
// that fails fails the whole read, so an interrupted read is never a shorter success.
std::optional<SqliteFailure> sqlite_read_rows(sqlite::Stmt &st, bool have_row, std::vector<Json> &rows) {
    const int n = st.column_count();
    try {
        while (have_row) {
            rows.push_back(sqlite_row_to_json(st, n));
            have_row = st.step();
        }
    } catch (const sqlite::Error &e) {
        return SqliteFailure{session::format_db_error(e), e.interrupted()};
    } catch (const Error &e) {
        return SqliteFailure{e.what()};
    }
    return std::nullopt;
}

} // namespace

// One text, stepped once: every row is counted, only the page's rows are kept.
Outcome sqlite_query_page(sqlite::Db &db, const std::string &s, const Paging &p) {
    QueryResult r = empty_result(p);
    try {
        sqlite::Stmt st = db.prepare(s);
        if (!st.raw()) return r;
        r.columns = sqlite_columns(st);
        if (int k = st.bind_parameter_count(); k > 0) return Failed{wrong_parameter_count(k)};
        const int n = st.column_count();
        std::int64_t at = 0;
        while (st.step()) {
            if (at >= p.offset && (p.page_size < 0 || at - p.offset < p.page_size))
                r.rows.push_back(sqlite_row_to_json(st, n));
            ++at;
        }
        r.total_rows = at;
    } catch (const sqlite::Error &e) {
        return sqlite_failed(e);
    } catch (const Error &e) {
        return Failed{e.what()};
    }
    return r;
}

// One statement of a script: run once; rows are paged in memory.
Outcome sqlite_statement(sqlite::Db &db, const std::string &s, const Paging &p) {
    try {
        sqlite::Stmt st = db.prepare(s);
        if (!st.raw()) return Done{"OK — 0 rows affected", 0};
        if (int k = st.bind_parameter_count(); k > 0) return Failed{wrong_parameter_count(k)};
        const std::int64_t before = db.total_changes();
        bool have_row = false;
        try {
            have_row = st.step();
        } catch (const sqlite::Error &e) {
            return sqlite_failed(e);
        } catch (const Error &e) {
            return Failed{e.what()};
        }
        if (!have_row && st.column_count() > 0) {
            // A query without rows: still a result, with its columns.
            QueryResult r = empty_result(p);
            r.columns = sqlite_columns(st);
            return r;
        }
        if (!have_row) {
            // changes() keeps the count of the last INSERT/UPDATE/DELETE; a statement that changed
            // nothing reports 0 instead of an earlier statement's count.
            const std::int64_t n = db.total_changes() == before ? 0 : db.changes();
            return Done{fmt::format("OK — {} rows affected", n), n};
        }
        QueryResult r = empty_result(p);
        r.columns = sqlite_columns(st);
        if (auto f = sqlite_read_rows(st, true, r.rows)) return Failed{f->interrupted ? kQueryCancelled : f->text};
        cut_page(r, p);
        return r;
    } catch (const sqlite::Error &e) {
        return sqlite_failed(e);
    } catch (const Error &e) {
        return Failed{e.what()};
    }
}

} // namespace korvanta::query::detail
