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
constexpr const char *kReadOnlyRefused = "25006";

// Our own transaction, or a savepoint inside the user's, so that a wrapper that fails never aborts
// the user's transaction. `read_only` makes the server refuse anything that writes.
class Probe {
public:
    Probe(pg::Conn &c, bool read_only) : c_(c), own_(!c.in_transaction()) {
        if (own_) {
            // One snapshot for the count and the page, so the two agree.
            c_.exec_params(read_only ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY" : "BEGIN");
            open_ = true;
            return;
        }
        c_.exec_params(fmt::format("SAVEPOINT {}", kSavepoint));
        open_ = true;
        // Rolling back to the savepoint gives the user's transaction its read-write mode back.
        try {
            if (read_only) c_.exec_params("SET LOCAL transaction_read_only = on");
        } catch (...) {
            undo(); // a constructor that throws gets no destructor
            throw;
        }
    }
    Probe(const Probe &) = delete;
    Probe &operator=(const Probe &) = delete;
    ~Probe() { undo(); }
    void undo() {
        if (!open_) return;
        open_ = false;
        try {
            if (own_) {
                c_.exec_params("ROLLBACK");
            } else {
                c_.exec_params(fmt::format("ROLLBACK TO SAVEPOINT {}", kSavepoint));
                c_.exec_params(fmt::format("RELEASE SAVEPOINT {}", kSavepoint));
            }
        } catch (const pg::Error &) {
        }
    }
    void commit() {
        open_ = false;
        c_.exec_params(own_ ? std::string("COMMIT") : fmt::format("RELEASE SAVEPOINT {}", kSavepoint));
    }

private:
    pg::Conn &c_;
    bool own_;
    bool open_ = false;
};

// What a paging attempt ends in besides an outcome: the statement cannot stand inside the
// wrappers (it then runs as written), or the read-only transaction refused it as a write.
enum class Unpaged { NotAQuery, Writes };
using Paged = std::variant<Outcome, Unpaged>;

// A statement described as a query, and the select of its columns in a form we can read: columns
// of types without a binary reading come back in the server's text form.
struct Described {
    pg::Result desc;
    std::string select;
};

Described describe_query(session::PostgresConnection &pc, const std::string &inner) {
    pg::Conn &c = *pc.client;
    Described d;
    d.desc = pg::describe_statement(c, "SELECT * FROM (" + inner + ") AS _korvanta_data");
    std::vector<unsigned> unknown;
    for (int i = 0; i < d.desc.cols(); ++i)
        if (!pg_is_builtin_type(d.desc.column_type(i))) unknown.push_back(d.desc.column_type(i));
    pc.types->load(c, unknown);
    bool casts = false;
    for (int i = 0; i < d.desc.cols(); ++i)
        if (!pg_binary_readable(d.desc.column_type(i))) casts = true;
    if (!casts) {
        d.select = "SELECT * FROM (" + inner + ") AS _korvanta_data";
        return d;
    }
    std::string select, aliases;
    for (int i = 0; i < d.desc.cols(); ++i) {
        const std::string a = fmt::format("_k{}", i + 1);
        if (i) {
            select += ", ";
            aliases += ", ";
        }
        select += pg_binary_readable(d.desc.column_type(i)) ? a : a + "::text";
        aliases += a;
    }
    d.select = "SELECT " + select + " FROM (" + inner + ") AS _korvanta_data(" + aliases + ")";
    return d;
}

QueryResult page_result(const Described &d, const pg::Result &page, std::int64_t total, const Paging &p,
                        pg::TypeCache &types) {
    QueryResult r = empty_result(p);
    r.columns = pg_column_info(d.desc, &types);
    r.rows.reserve(static_cast<std::size_t>(page.rows()));
    for (int i = 0; i < page.rows(); ++i)
        r.rows.push_back(pg_row_to_json(page, i, PgOther::Text, &types));
    r.total_rows = total;
    return r;
}

// A session's temporary relations can be written in a read-only transaction (a temporary
// sequence's nextval, say), so with any of them the read-only count proves nothing.
bool has_temp_relations(pg::Conn &c) {
    pg::Result r = c.exec_params("SELECT pg_my_temp_schema() <> 0 AND EXISTS (SELECT 1 FROM pg_catalog.pg_class "
                                 "WHERE relnamespace = pg_my_temp_schema())");
    return r.text(0, 0).value_or("f") == "t";
}

// Opens the transaction or savepoint and describes the statement in it; an answer when that
// already ends the attempt.
std::optional<Paged> begin_paging(session::PostgresConnection &pc, const std::string &inner, bool read_only,
                                  std::optional<Probe> &probe, std::optional<Described> &d) {
    try {
        probe.emplace(*pc.client, read_only);
        d = describe_query(pc, inner);
        return std::nullopt;
    } catch (const pg::Error &e) {
        if (pg_cancelled(e)) return Paged{Failed{kQueryCancelled}};
        return Paged{Unpaged::NotAQuery};
    } catch (const std::exception &) {
        return Paged{Unpaged::NotAQuery};
    }
}

// The page, and the count only when the page does not tell it, both in a read-only transaction:
// a statement that reads only costs what a count and a page cost, with nothing kept on the server.
// Unpaged::Writes when the server refused it as a write: it must then run once, through the cursor.
Paged pg_paged_read_only(session::PostgresConnection &pc, const std::string &inner, const Paging &p) {
    pg::Conn &c = *pc.client;
    std::optional<Probe> probe;
    std::optional<Described> d;
    if (auto ended = begin_paging(pc, inner, true, probe, d)) return std::move(*ended);
    try {
        pg::Result page = c.exec_params(fmt::format("{}\nLIMIT {} OFFSET {}", d->select, p.page_size, p.offset), {}, 1);
        std::int64_t total = 0;
        if (page.rows() < p.page_size && (page.rows() > 0 || p.offset == 0)) {
            total = p.offset + page.rows();
        } else {
            total = parse_count(c.exec_params(count_sql(inner)).text(0, 0));
        }
        probe->commit();
        return page_result(*d, page, total, p, *pc.types);
    } catch (const pg::Error &e) {
        probe->undo();
        if (pg_cancelled(e)) return Failed{kQueryCancelled};
        if (e.sqlstate() == std::string(kReadOnlyRefused)) return Unpaged::Writes;
        return Failed{session::format_db_error(e)};
    }
}

// Count and page from one execution: a forward-only cursor skips to the page, fetches it and
// moves over the rest for the count. Nothing of the result is stored on the server, and every row
// is computed once, so a nextval() in the select list advances once per row.
Paged pg_paged_once(session::PostgresConnection &pc, const std::string &inner, const Paging &p) {
    pg::Conn &c = *pc.client;
    std::optional<Probe> probe;
    std::optional<Described> d;
    if (auto ended = begin_paging(pc, inner, false, probe, d)) return std::move(*ended);
    // One message for the cursor and the skip, so the server's activity view shows the user's
    // statement while it runs.
    try {
        c.send_query(fmt::format("DECLARE {0} NO SCROLL CURSOR FOR {1};\nMOVE FORWARD {2} IN {0}", kCursor, d->select,
                                 p.offset));
        c.next_result();
    } catch (const pg::Error &e) {
        probe->undo();
        if (pg_cancelled(e)) return Failed{kQueryCancelled};
        return Unpaged::NotAQuery; // a data-changing WITH, say: it runs as written
    }
    try {
        std::optional<pg::Result> skipped = c.next_result();
        while (c.next_result()) {
        }
        const std::int64_t before = skipped ? parse_count(skipped->cmd_tuples()) : 0;
        pg::Result page = c.exec_params(fmt::format("FETCH FORWARD {} FROM {}", p.page_size, kCursor), {}, 1);
        std::int64_t rest = 0;
        if (page.rows() == p.page_size)
            rest = parse_count(c.exec_params(fmt::format("MOVE FORWARD ALL IN {}", kCursor)).cmd_tuples());
        c.exec_params(fmt::format("CLOSE {}", kCursor));
        probe->commit();
        return page_result(*d, page, before + page.rows() + rest, p, *pc.types);
    } catch (const pg::Error &e) {
        probe->undo();
        if (pg_cancelled(e)) return Failed{kQueryCancelled};
        return Failed{session::format_db_error(e)};
    }
}

// Count and page of a statement classified as a query. A statement that only reads is paged with
// a count and a LIMIT in a read-only transaction; one the server refuses there, or any statement
// while the session has temporary relations, runs once through a cursor. nullopt when the
// statement cannot stand inside the wrappers (the caller then runs it as written, once).
std::optional<Outcome> pg_paged(session::PostgresConnection &pc, const std::string &s, const Paging &p) {
    const std::string inner = s + "\n";
    pg::Conn &c = *pc.client;
    bool temp = true;
    try {
        temp = has_temp_relations(c);
    } catch (const pg::Error &e) {
        if (pg_cancelled(e)) return Failed{kQueryCancelled};
        return std::nullopt; // an aborted transaction: the statement as written tells the user
    }
    Paged o = temp ? Paged{Unpaged::Writes} : pg_paged_read_only(pc, inner, p);
    if (const auto *u = std::get_if<Unpaged>(&o); u && *u == Unpaged::Writes) o = pg_paged_once(pc, inner, p);
    if (auto *done = std::get_if<Outcome>(&o)) return std::move(*done);
    return std::nullopt;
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
