// Running the user's SQL on PostgreSQL: one execution for count and page.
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

bool pg_cancelled(const pg::Error &e) {
    return e.sqlstate() == std::string("57014");
}

constexpr const char *kSavepoint = "_korvanta_probe";
constexpr const char *kCursor = "_korvanta_rows";

// Count and page of a statement classified as a query, from one execution: a scroll cursor is
// moved to its end for the count, then back to the page's first row, and the page fetched.
// nullopt when the statement cannot be a cursor (the caller then runs it as written, once).
// Everything of ours runs in a transaction of our own, or under a savepoint inside the user's,
// so a wrapper that fails never aborts the user's transaction.
std::optional<Outcome> pg_paged(session::PostgresConnection &pc, const std::string &s, const Paging &p) {
    pg::Conn &c = *pc.client;
    pg::TypeCache &types = *pc.types;
    const bool own = !c.in_transaction();
    try {
        c.exec_params(own ? std::string("BEGIN") : fmt::format("SAVEPOINT {}", kSavepoint));
    } catch (const pg::Error &e) {
        if (pg_cancelled(e)) return Failed{kQueryCancelled};
        return std::nullopt; // an aborted transaction: the statement as written tells the user
    }
    auto undo = [&] {
        try {
            if (own) {
                c.exec_params("ROLLBACK");
            } else {
                c.exec_params(fmt::format("ROLLBACK TO SAVEPOINT {}", kSavepoint));
                c.exec_params(fmt::format("RELEASE SAVEPOINT {}", kSavepoint));
            }
        } catch (const pg::Error &) {
        }
    };

    const std::string inner = s + "\n";
    pg::Result desc;
    try {
        desc = pg::describe_statement(c, "SELECT * FROM (" + inner + ") AS _korvanta_data");
        std::vector<unsigned> unknown;
        for (int i = 0; i < desc.cols(); ++i)
            if (!pg_is_builtin_type(desc.column_type(i))) unknown.push_back(desc.column_type(i));
        types.load(c, unknown);
    } catch (const pg::Error &e) {
        undo();
        if (pg_cancelled(e)) return Failed{kQueryCancelled};
        return std::nullopt;
    } catch (const std::exception &) {
        undo();
        return std::nullopt;
    }

    // Columns of types without a binary reading come back in the server's text form.
    bool casts = false;
    for (int i = 0; i < desc.cols(); ++i)
        if (!pg_binary_readable(desc.column_type(i))) casts = true;
    // The statement is a materialized CTE: moving the cursor back over its rows reads them from
    // the CTE's store instead of evaluating them again (a volatile nextval() would otherwise run
    // once more for every row moved over).
    const std::string cte = "WITH _korvanta_rows_of AS MATERIALIZED (" + inner + ") ";
    std::string select_sql;
    if (!casts) {
        select_sql = cte + "SELECT * FROM _korvanta_rows_of AS _korvanta_data";
    } else {
        std::string select, aliases;
        for (int i = 0; i < desc.cols(); ++i) {
            const std::string a = fmt::format("_k{}", i + 1);
            if (i) {
                select += ", ";
                aliases += ", ";
            }
            select += pg_binary_readable(desc.column_type(i)) ? a : a + "::text";
            aliases += a;
        }
        select_sql = cte + "SELECT " + select + " FROM _korvanta_rows_of AS _korvanta_data(" + aliases + ")";
    }
    // One message for both, so the server's activity view shows the user's statement while it
    // runs; the first result is the DECLARE's, the second the MOVE's.
    try {
        c.send_query(fmt::format("DECLARE {0} SCROLL CURSOR FOR {1};\nMOVE FORWARD ALL IN {0}", kCursor, select_sql));
        c.next_result();
    } catch (const pg::Error &e) {
        undo();
        if (pg_cancelled(e)) return Failed{kQueryCancelled};
        return std::nullopt; // not a plain query (a data-changing WITH, say): it runs as written
    }
    try {
        // The statement runs here, once; the cursor keeps its rows for the moves back.
        std::optional<pg::Result> moved = c.next_result();
        while (c.next_result()) {
        }
        const std::int64_t total = moved ? parse_count(moved->cmd_tuples()) : 0;
        c.exec_params(fmt::format("MOVE ABSOLUTE {} IN {}", p.offset, kCursor));
        pg::Result page = c.exec_params(fmt::format("FETCH FORWARD {} FROM {}", p.page_size, kCursor), {}, 1);
        c.exec_params(fmt::format("CLOSE {}", kCursor));
        c.exec_params(own ? std::string("COMMIT") : fmt::format("RELEASE SAVEPOINT {}", kSavepoint));
        QueryResult r = empty_result(p);
        r.columns = pg_column_info(desc, &types);
        r.rows.reserve(static_cast<std::size_t>(page.rows()));
        for (int i = 0; i < page.rows(); ++i)
            r.rows.push_back(pg_row_to_json(page, i, PgOther::Text, &types));
        r.total_rows = total;
        return r;
    } catch (const pg::Error &e) {
        undo();
        if (pg_cancelled(e)) return Failed{kQueryCancelled};
        return Failed{session::format_db_error(e)};
    }
}

// The statement as written, through the simple protocol; every cell as text.
Outcome pg_as_written(pg::Conn &c, const std::string &s, const Paging &p, Mode mode) {
    std::vector<pg::Result> results;
    try {
        results = c.exec_script(s);
    } catch (const pg::Error &e) {
        if (mode == Mode::Script && pg_cancelled(e)) return Failed{kQueryCancelled};
        return Failed{session::format_db_error(e)};
    }
    QueryResult r = empty_result(p);
    bool rows_result = false;
    std::optional<std::string> count;
    for (const auto &res : results) {
        const auto st = res.status();
        if (st == pg::Result::Status::Tuples) {
            if (!rows_result) r.columns = pg_text_column_info(res);
            rows_result = true;
            for (int i = 0; i < res.rows(); ++i)
                r.rows.push_back(pg_text_row_to_json(res, i));
        }
        if (st == pg::Result::Status::Tuples || st == pg::Result::Status::Command) {
            std::string t = res.cmd_tuples();
            count = t.empty() ? "0" : t;
        }
    }
    if (rows_result || mode == Mode::Single) {
        cut_page(r, p);
        return r;
    }
    std::string text = count.value_or("OK");
    auto affected = count ? parse_affected_count(text) : std::nullopt;
    return Done{std::move(text), affected};
}

} // namespace

Outcome pg_run(session::PostgresConnection &pc, const std::string &s, const Paging &p, Mode mode) {
    std::optional<Outcome> o;
    if (classify_statement(s) == "select") o = pg_paged(pc, s, p);
    if (!o) o = pg_as_written(*pc.client, s, p, mode);
    pc.client->take_notices(); // server notices are not part of the answer
    return std::move(*o);
}

} // namespace korvanta::query::detail
