#include "query/execute.hpp"
#include "query/execute_engines.hpp"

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
#include "util/strings.hpp"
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
        if (is_unicode_space_at(text, i, len)) {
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

using namespace detail;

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
