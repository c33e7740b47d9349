#include "query/execute.hpp"

#include "drivers/mysql/json_columns.hpp"
#include "drivers/pg/describe.hpp"
#include "drivers/sqlite/stmt_info.hpp"
#include "query/mysql_split.hpp"
#include "query/sql_split.hpp"
#include "results/cells.hpp"
#include "session/db_error.hpp"
#include "session/open_connection.hpp"
#include "store/history.hpp"
#include "util/error.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <variant>

namespace korvanta::query {

void to_json(Json &j, const StatementNotice &n) {
    j = Json::object();
    j["statement_index"] = n.statement_index;
    j["kind"] = n.kind;
    j["text"] = n.text;
    j["affected"] = nullable(n.affected);
}

void to_json(Json &j, const MultiQueryResult &r) {
    j = Json::object();
    Json sets = Json::array();
    for (const auto &s : r.result_sets)
        sets.push_back(s);
    j["result_sets"] = std::move(sets);
    Json notices = Json::array();
    for (const auto &n : r.notices)
        notices.push_back(n);
    j["notices"] = std::move(notices);
    j["execution_time_ms"] = r.execution_time_ms;
}

namespace {

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

std::string classify_statement(std::string_view s) {
    s = trim_unicode_whitespace(s);
    std::string word;
    for (char c : s) {
        if (!is_ascii_alpha(c)) break;
        word.push_back(static_cast<char>(c | 0x20));
    }
    if (word == "with" || word == "table" || word == "select" || word == "values") return "select";
    if (word == "insert" || word == "update" || word == "delete") return "dml";
    return "ddl";
}

std::optional<std::int64_t> parse_affected_count(std::string_view text) {
    // The last word: runs of ASCII and Unicode whitespace separate words.
    std::size_t end = text.size();
    std::string_view last;
    std::size_t i = 0, word_start = std::string_view::npos;
    while (i < end) {
        std::size_t len = 1;
        if (session::is_unicode_space_at(text, i, len)) {
            if (word_start != std::string_view::npos) last = text.substr(word_start, i - word_start);
            word_start = std::string_view::npos;
        } else if (word_start == std::string_view::npos) {
            word_start = i;
            len = utf8_char_len(text, i);
        } else {
            len = utf8_char_len(text, i);
        }
        i += len;
    }
    if (word_start != std::string_view::npos) last = text.substr(word_start);
    if (last.empty()) return std::nullopt;
    bool neg = false;
    std::size_t p = 0;
    if (last[0] == '+' || last[0] == '-') {
        neg = last[0] == '-';
        p = 1;
    }
    if (p >= last.size()) return std::nullopt;
    // Accumulate negatively so that the minimum value fits.
    std::int64_t v = 0;
    for (; p < last.size(); ++p) {
        const char c = last[p];
        if (c < '0' || c > '9') return std::nullopt;
        const int d = c - '0';
        if (v < (std::numeric_limits<std::int64_t>::min() + d) / 10) return std::nullopt;
        v = v * 10 - d;
    }
    if (!neg) {
        if (v == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
        v = -v;
    }
    return v;
}

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t elapsed_ms(Clock::time_point start) {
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
std::string count_sql(const std::string &s) {
    return "SELECT COUNT(*) FROM (" + s + "\n) AS _korvanta_cnt";
}

std::int64_t parse_count(const std::optional<std::string> &cell) {
    if (!cell) throw std::invalid_argument("NULL count");
    std::size_t used = 0;
    const long long v = std::stoll(*cell, &used);
    if (used != cell->size()) throw std::invalid_argument("count");
    return v;
}

QueryResult empty_result(const Paging &p) {
    QueryResult r;
    r.page = p.page;
    r.page_size = p.page_size;
    return r;
}

// ---- PostgreSQL ----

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

Outcome pg_run(session::PostgresConnection &pc, const std::string &s, const Paging &p, Mode mode) {
    std::optional<Outcome> o;
    if (classify_statement(s) == "select") o = pg_paged(pc, s, p);
    if (!o) o = pg_as_written(*pc.client, s, p, mode);
    pc.client->take_notices(); // server notices are not part of the answer
    return std::move(*o);
}

// ---- MySQL / MariaDB ----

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

// ---- SQLite ----

struct SqliteRows {
    std::vector<ColumnInfo> columns;
    std::vector<Json> rows;
};
struct SqliteFailure {
    std::string text;
    bool interrupted = false;
};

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
std::optional<SqliteFailure> sqlite_read_rows(sqlite::Db &db, sqlite::Stmt &st, bool have_row,
                                              std::vector<Json> &rows) {
    const int n = st.column_count();
    try {
        while (have_row) {
            rows.push_back(sqlite_row_to_json(st, n));
            have_row = st.step();
        }
    } catch (const Error &e) {
        return SqliteFailure{e.what(), sqlite::last_error_is_interrupt(db)};
    }
    return std::nullopt;
}

// The first statement of the text: its columns and all its rows.
std::variant<SqliteRows, SqliteFailure> collect_sqlite_rows(sqlite::Db &db, const std::string &sql) {
    SqliteRows out;
    try {
        sqlite::Stmt st = db.prepare(sql);
        if (!st.raw()) return out;
        out.columns = sqlite_columns(st);
        if (int k = st.bind_parameter_count(); k > 0) return SqliteFailure{wrong_parameter_count(k)};
        bool have_row = st.step();
        if (auto f = sqlite_read_rows(db, st, have_row, out.rows)) return *f;
    } catch (const Error &e) {
        return SqliteFailure{e.what(), sqlite::last_error_is_interrupt(db)};
    }
    return out;
}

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
    } catch (const Error &e) {
        if (sqlite::last_error_is_interrupt(db)) return Failed{kQueryCancelled};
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
        } catch (const Error &e) {
            if (sqlite::last_error_is_interrupt(db)) return Failed{kQueryCancelled};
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
        if (auto f = sqlite_read_rows(db, st, true, r.rows)) return Failed{f->interrupted ? kQueryCancelled : f->text};
        cut_page(r, p);
        return r;
    } catch (const Error &e) {
        if (sqlite::last_error_is_interrupt(db)) return Failed{kQueryCancelled};
        return Failed{e.what()};
    }
}

// ---- runs ----

// Marks the run cancellable for its whole length; ends it on every path.
class RunScope {
public:
    RunScope(session::CancelRegistry &reg, const std::string &id) : reg_(reg), id_(id), run_(reg.begin_run(id)) {}
    ~RunScope() { reg_.end_run(id_, run_); }
    RunScope(const RunScope &) = delete;
    RunScope &operator=(const RunScope &) = delete;

private:
    session::CancelRegistry &reg_;
    const std::string &id_;
    std::uint64_t run_;
};

// The MySQL session of one run with its server id recorded for cancel_query; cleared after.
class MySqlRun {
public:
    MySqlRun(session::MySqlConnection &mc, session::CancelRegistry &reg, const std::string &id)
        : mc_(mc), reg_(reg), id_(id) {
        try {
            conn_ = &editor_session(mc);
        } catch (const mysql::Error &e) {
            throw Error(session::sanitize_db_error(e.what()));
        }
        scope_.emplace(reg, id);
        std::int64_t tid = -1;
        try {
            mysql::Rows r = conn_->query("SELECT CAST(CONNECTION_ID() AS SIGNED)");
            if (!r.rows.empty() && !r.rows[0].empty()) tid = parse_count(r.rows[0][0]);
        } catch (const std::exception &) {
            tid = -1;
        }
        reg_.set_active_mysql_thread(id_, tid);
    }
    ~MySqlRun() {
        reg_.set_active_mysql_thread(id_, std::nullopt);
        scope_.reset();
        // A session the server dropped is not kept for the next run.
        if (lost && mc_.editor_session) {
            mc_.editor_session->discard();
            mc_.editor_session.reset();
        }
    }
    mysql::Conn &conn() { return *conn_; }
    bool lost = false;

private:
    session::MySqlConnection &mc_;
    session::CancelRegistry &reg_;
    const std::string &id_;
    mysql::Conn *conn_ = nullptr;
    std::optional<RunScope> scope_;
};

void record_run(QueryState &s, const std::string &entry_id, const std::string &connection_id, const std::string &query,
                std::int64_t ms, std::optional<std::int64_t> rows, const std::optional<std::string> &error) {
    try {
        auto st = s.store.lock();
        store::record_query_history(*st, entry_id, connection_id, query, ms, rows, error ? "error" : "success", error);
    } catch (const std::exception &) {
        // The history is a convenience: a failed write never changes the answer.
    }
}

} // namespace

QueryResult execute_query(QueryState s, const std::string &connection_id, const std::string &query,
                          std::optional<std::int64_t> page, std::optional<std::int64_t> page_size) {
    const Paging p = make_paging(page.value_or(1), page_size.value_or(50));
    session::ConnectionTurns turns(s.open_connections);
    const auto start = Clock::now();
    const std::string entry_id = new_uuid();
    const std::string trimmed(trim_unicode_whitespace(query));

    Outcome o = Failed{"Connection not found"};
    if (session::OpenConnection *conn = turns.find(connection_id)) {
        o = std::visit(session::overloaded{[&](session::SqliteConnection &c) -> Outcome {
                                               if (trimmed.empty()) return Failed{"Query cannot be empty"};
                                               RunScope scope(s.cancel_registry, connection_id);
                                               return sqlite_query_page(c.db.db(), trimmed, p);
                                           },
                                           [&](session::PostgresConnection &c) -> Outcome {
                                               if (trimmed.empty()) return Failed{"Query cannot be empty"};
                                               RunScope scope(s.cancel_registry, connection_id);
                                               return pg_run(c, trimmed, p, Mode::Single);
                                           },
                                           [&](session::MySqlConnection &c) -> Outcome {
                                               MySqlRun run(c, s.cancel_registry, connection_id);
                                               if (trimmed.empty()) return Failed{"Query cannot be empty"};
                                               return mysql_run(run.conn(), trimmed, p, Mode::Single, run.lost);
                                           }},
                       *conn);
    }
    const std::int64_t ms = elapsed_ms(start);
    if (auto *f = std::get_if<Failed>(&o)) {
        record_run(s, entry_id, connection_id, query, ms, std::nullopt, f->text);
        throw Error(f->text);
    }
    QueryResult r = std::holds_alternative<QueryResult>(o) ? std::move(std::get<QueryResult>(o)) : empty_result(p);
    r.page = p.page;
    r.page_size = p.page_size;
    r.execution_time_ms = ms;
    record_run(s, entry_id, connection_id, query, ms, static_cast<std::int64_t>(r.rows.size()), std::nullopt);
    return r;
}

MultiQueryResult execute_query_multi(QueryState s, const std::string &connection_id, const std::string &query,
                                     std::optional<std::int64_t> page, std::optional<std::int64_t> page_size) {
    const auto start = Clock::now();
    const Paging p = make_paging(page.value_or(1), page_size.value_or(50));
    // Slices of the query: a script of a million statements is counted without copying them.
    std::vector<std::string_view> statements = split_sql_statement_views(query);
    auto count_error = [&]() -> std::optional<std::string> {
        if (statements.empty()) return std::string("Query cannot be empty");
        if (statements.size() > kMaxStatements)
            return fmt::format("Too many statements: {} (max {})", statements.size(), kMaxStatements);
        return std::nullopt;
    };
    const std::optional<std::string> standard_error = count_error();

    session::ConnectionTurns turns(s.open_connections);
    session::OpenConnection *conn = turns.find(connection_id);
    // MySQL's quoting and comments differ (backslash escapes, "#"): its scripts are cut and counted
    // by its own rules, so semicolons inside 'it\'s; here' do not count.
    const bool mysql = conn && std::holds_alternative<session::MySqlConnection>(*conn);
    if (standard_error && !mysql) throw Error(*standard_error);
    if (!conn) throw Error("Connection not found");
    if (mysql) {
        statements = split_mysql_statement_views(query);
        if (auto e = count_error()) throw Error(*e);
    }

    MultiQueryResult out;
    std::optional<std::string> failure;
    // Runs the statements through `run_one`, stopping at the first failure.
    auto run_all = [&](auto &&run_one) {
        for (std::size_t i = 0; i < statements.size(); ++i) {
            const std::string st(statements[i]);
            Outcome o = run_one(st);
            if (auto *r = std::get_if<QueryResult>(&o)) {
                r->page = p.page;
                r->page_size = p.page_size;
                r->execution_time_ms.reset();
                out.result_sets.push_back(std::move(*r));
            } else if (auto *d = std::get_if<Done>(&o)) {
                out.notices.push_back(StatementNotice{i, classify_statement(st) == "ddl" ? "ddl" : "dml",
                                                      std::move(d->text), d->affected});
            } else {
                auto &f = std::get<Failed>(o);
                if (f.text == kQueryCancelled) {
                    failure = kQueryCancelled;
                } else {
                    failure = fmt::format("Statement {} failed: {}", i + 1, f.text);
                    out.notices.push_back(StatementNotice{i, "error", std::move(f.text), std::nullopt});
                }
                return;
            }
        }
    };
    std::visit(session::overloaded{[&](session::SqliteConnection &c) {
                                       RunScope scope(s.cancel_registry, connection_id);
                                       run_all(
                                           [&](const std::string &st) { return sqlite_statement(c.db.db(), st, p); });
                                   },
                                   [&](session::PostgresConnection &c) {
                                       RunScope scope(s.cancel_registry, connection_id);
                                       run_all([&](const std::string &st) { return pg_run(c, st, p, Mode::Script); });
                                   },
                                   [&](session::MySqlConnection &c) {
                                       MySqlRun run(c, s.cancel_registry, connection_id);
                                       run_all([&](const std::string &st) {
                                           return mysql_run(run.conn(), st, p, Mode::Script, run.lost);
                                       });
                                   }},
               *conn);
    out.execution_time_ms = elapsed_ms(start);
    const std::int64_t rows = out.result_sets.empty() ? 0 : static_cast<std::int64_t>(out.result_sets[0].rows.size());
    record_run(s, new_uuid(), connection_id, query, out.execution_time_ms, rows, failure);
    return out;
}

void cancel_query(session::CancelRegistry &cancel_registry, const std::string &connection_id) {
    auto handle = cancel_registry.take_cancel_handle(connection_id);
    if (!handle) throw Error("No active cancel handle for this connection");
    if (auto *m = std::get_if<session::MySqlCancel>(&*handle); m && !m->thread_id)
        throw Error("No active query on this connection");
    // A ticket of the run going on now: the run cannot end (and the next one cannot start on the
    // connection) before the cancel is through, so it never reaches a later statement.
    auto ticket = cancel_registry.begin_cancel(connection_id);
    if (!ticket) {
        if (std::holds_alternative<session::MySqlCancel>(*handle)) throw Error("No active query on this connection");
        return; // nothing runs: nothing to stop
    }
    std::visit(session::overloaded{[](const session::PostgresCancel &c) {
                                       if (!c.cancel_token) throw Error("No active cancel handle for this connection");
                                       if (auto err = c.cancel_token->cancel())
                                           throw Error(session::sanitize_db_error(*err));
                                   },
                                   [](const session::MySqlCancel &c) {
                                       if (!c.thread_id) throw Error("No active query on this connection");
                                       try {
                                           mysql::kill_query(c.connect_options, *c.thread_id);
                                       } catch (const std::exception &e) {
                                           throw Error(session::sanitize_db_error(e.what()));
                                       }
                                   },
                                   [](const session::SqliteCancel &c) {
                                       if (c.interrupt_handle) c.interrupt_handle->interrupt();
                                   }},
               ticket->handle());
}

} // namespace korvanta::query
