#pragma once
// What execute.cpp and the per-engine runners share: a statement's outcome and the runners.
#include "drivers/mysql/mysql.hpp"
#include "drivers/sqlite/sqlite.hpp"
#include "query/execute.hpp"
#include "results/result.hpp"
#include "session/open_connection.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

namespace korvanta::query::detail {

using Clock = std::chrono::steady_clock;

inline std::int64_t elapsed_ms(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A statement that gave no rows.
struct Done {
    std::string text;
    std::optional<std::int64_t> affected;
};
// A statement that failed; kQueryCancelled when it was stopped from outside.
struct Failed {
    std::string text;
};
using Outcome = std::variant<QueryResult, Done, Failed>;

// How a caller wants failures and row-less statements told.
enum class Mode { Single, Script };

// The wrappers end the statement's text with a line break, so a trailing line comment cannot
// swallow the closing parenthesis.
inline std::string count_sql(const std::string &s) {
    return "SELECT COUNT(*) FROM (" + s + "\n) AS _korvanta_cnt";
}

inline std::int64_t parse_count(const std::optional<std::string> &cell) {
    if (!cell) throw std::invalid_argument("NULL count");
    std::size_t used = 0;
    const long long v = std::stoll(*cell, &used);
    if (used != cell->size()) throw std::invalid_argument("count");
    return v;
}

inline QueryResult empty_result(const Paging &p) {
    QueryResult r;
    r.page = p.page;
    r.page_size = p.page_size;
    return r;
}

/// One text on PostgreSQL: a row-returning statement paged from one execution, else as written.
Outcome pg_run(session::PostgresConnection &pc, const std::string &s, const Paging &p, Mode mode);
/// One text on MySQL/MariaDB; `lost` is set when the session died on the way.
Outcome mysql_run(mysql::Conn &c, const std::string &s, const Paging &p, Mode mode, bool &lost);
/// The editor's session of a MySQL connection: kept across runs, replaced when it died.
mysql::Conn &editor_session(session::MySqlConnection &mc);
/// One text on SQLite, stepped once: every row counted, the page's rows kept.
Outcome sqlite_query_page(sqlite::Db &db, const std::string &s, const Paging &p);
/// One statement of a SQLite script: run once; rows paged in memory.
Outcome sqlite_statement(sqlite::Db &db, const std::string &s, const Paging &p);

} // namespace korvanta::query::detail
