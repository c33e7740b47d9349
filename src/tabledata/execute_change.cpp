// Carrying out one staged change on the connection's engine.
#include "session/db_error.hpp"
#include "sql/quote.hpp"
#include "tabledata/commands.hpp"
#include "tabledata/engine_io.hpp"
#include "tabledata/page_sql.hpp"
#include "tabledata/statements.hpp"
#include "util/error.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <deque>
#include <map>
#include <optional>
#include <regex>

namespace korvanta::tabledata {

namespace {

using namespace detail;
using session::MySqlConnection;
using session::overloaded;
using session::PostgresConnection;
using session::SqliteConnection;

constexpr const char *kObjectsPgOnly = "Object management is PostgreSQL-only";
constexpr const char *kSavepoint = "korvanta_change";

void run_script(pg::Conn &c, const std::string &sql) {
    c.exec_script(sql);
}
void run_script(sqlite::Db &db, const std::string &sql) {
    db.exec(sql);
}

// Our own transaction around work that must take effect whole or not at all; inside a
// transaction the user opened (query editor), a savepoint, so that a failure of ours leaves the
// user's transaction as it was. A COMMIT that fails leaves the transaction open; it is rolled back
// (by the destructor), so later statements on the connection do not run inside it.
template <class Conn> class Atomic {
public:
    explicit Atomic(Conn &c, const char *begin = "BEGIN") : c_(c), nested_(c.in_transaction()) {
        run_script(c_, nested_ ? fmt::format("SAVEPOINT {}", kSavepoint) : std::string(begin));
    }
    void commit() {
        run_script(c_, nested_ ? fmt::format("RELEASE SAVEPOINT {}", kSavepoint) : std::string("COMMIT"));
        done_ = true;
    }
    ~Atomic() {
        if (done_) return;
        try {
            if (nested_)
                run_script(c_, fmt::format("ROLLBACK TO SAVEPOINT {0}; RELEASE SAVEPOINT {0}", kSavepoint));
            else if (c_.in_transaction())
                run_script(c_, "ROLLBACK");
        } catch (...) {
            // The failure that brought us here is the one reported.
        }
    }
    Atomic(const Atomic &) = delete;
    Atomic &operator=(const Atomic &) = delete;

private:
    Conn &c_;
    bool nested_;
    bool done_ = false;
};

using PgAtomic = Atomic<pg::Conn>;
using SqliteAtomic = Atomic<sqlite::Db>;

std::uint64_t parse_u64(const std::string &s) {
    std::uint64_t n = 0;
    std::from_chars(s.data(), s.data() + s.size(), n);
    return n;
}

PgParams pg_params(const std::vector<Json> &values) {
    PgParams out;
    out.reserve(values.size());
    for (const auto &v : values)
        out.push_back(json_to_param_text(v));
    return out;
}

// The statement and its count check run inside one transaction, so a statement that matched
// several rows is undone instead of reported after the fact.
void pg_row_edit(pg::Conn &c, const BuiltStatement &s) {
    PgParams params = pg_params(s.params);
    PgAtomic tx(c);
    pg::Result r = c.exec_params(s.sql, params);
    check_single_row(parse_u64(r.cmd_tuples()));
    tx.commit();
}

// How each column's seen value is compared: its type as the data page reads it.
std::map<std::string, std::string> pg_column_types(pg::Conn &c, const std::string &schema, const std::string &table) {
    // The data page's own reading of the columns: the catalogue of the one relation.
    pg::Result r = c.exec_params(pg_columns_query(false), {schema, table});
    std::map<std::string, std::string> out;
    for (int i = 0; i < r.rows(); ++i)
        out[pg_cell(r, i, 0)] = pg_cell(r, i, 1);
    return out;
}

RowMatch pg_row_match(pg::Conn &c, const std::string &schema, const std::string &table, ColumnValues locator,
                      const std::optional<std::string> &seen) {
    RowMatch m{std::move(locator), {}, {}, {}};
    if (seen) m.seen = parse_change_json(*seen);
    if (!m.seen.empty()) m.types = pg_column_types(c, schema, table);
    return m;
}

void pg_one_statement(pg::Conn &c, const std::string &sql) {
    c.exec_params(sql);
}

// A bulk insert's rows go in multi-row statements, several in flight at once (the server never
// waits for the program between them), all inside one transaction.
constexpr std::size_t kPgBatchRows = 1000;
constexpr std::size_t kPgInFlight = 4;

// The statement that failed: the rows it carried and the server's error.
struct PgBulkFailure {
    std::size_t first, count;
    pg::Error error;
};

// Sends the rows from first to last; those in [single_from, single_to) one row per statement.
// A row of another width than the column list goes alone too, so that its own error is the one
// answered. Ends at the first statement that failed.
std::optional<PgBulkFailure> pg_bulk_run(pg::Conn &c, const change::BulkInsert &b, std::size_t single_from,
                                         std::size_t single_to) {
    const std::size_t width = b.columns.size();
    const std::size_t per = width == 0 ? 1 : std::clamp<std::size_t>(kPgMaxParams / width, 1, kPgBatchRows);
    const std::string one = build_pg_bulk_insert(b.schema, b.table, b.columns);
    const std::string full = per > 1 ? build_pg_bulk_insert(b.schema, b.table, b.columns, per) : one;
    const std::size_t total = b.rows.size();
    pg::Pipeline p(c);
    std::deque<std::pair<std::size_t, std::size_t>> sent; // first row and row count per statement
    auto take_oldest = [&]() -> std::optional<PgBulkFailure> {
        const auto [first, count] = sent.front();
        sent.pop_front();
        try {
            (void)p.take();
        } catch (const pg::Error &e) {
            return PgBulkFailure{first, count, e};
        }
        return std::nullopt;
    };
    PgParams params;
    for (std::size_t i = 0; i < total;) {
        std::size_t count = 1;
        if (i < single_from || i >= single_to) {
            std::size_t end = std::min(total, i + per);
            if (i < single_from) end = std::min(end, single_from);
            if (b.rows.width(i) == width)
                while (i + count < end && b.rows.width(i + count) == width)
                    ++count;
        }
        params.clear();
        for (std::size_t r = i; r < i + count; ++r)
            for (std::size_t col = 0; col < b.rows.width(r); ++col) {
                const std::optional<std::string_view> text = bulk_param_text(b.rows.at(r, col));
                params.push_back(text ? std::optional<std::string>(*text) : std::nullopt);
            }
        p.send(count == 1     ? one
               : count == per ? full
                              : build_pg_bulk_insert(b.schema, b.table, b.columns, count),
               params);
        sent.emplace_back(i, count);
        i += count;
        if (sent.size() >= kPgInFlight)
            if (auto failed = take_oldest()) return failed;
    }
    while (!sent.empty())
        if (auto failed = take_oldest()) return failed;
    return std::nullopt;
}

// When a statement of several rows fails, the whole run is rolled back and made again with that
// statement's rows one by one: the error answered is then the first failing row's own, named by
// its position. A run that fails leaves nothing behind.
void pg_insert_rows(pg::Conn &c, const change::BulkInsert &b, std::size_t single_from, std::size_t single_to) {
    for (int attempt = 0;; ++attempt) {
        std::optional<PgBulkFailure> failed;
        {
            PgAtomic tx(c);
            failed = pg_bulk_run(c, b, single_from, single_to);
            if (!failed) {
                tx.commit();
                return;
            }
        }
        // A batch that fails again after its rows passed one by one (a trigger that answers
        // differently) is named by its first row rather than tried without end.
        if (failed->count == 1 || attempt == 2)
            throw Error(fmt::format("row {}: {}", failed->first + 1, session::format_db_error(failed->error)));
        single_from = failed->first;
        single_to = failed->first + failed->count;
    }
}

// COPY means what the INSERTs mean for a plain table: not for views and foreign tables, not where
// rules rewrite an INSERT, not under row security, which COPY refuses, and not where a column is an
// identity generated always, which COPY would fill with the given values where an INSERT refuses them.
bool pg_copy_fits(pg::Conn &c, const std::string &schema, const std::string &table) {
    pg::Result r = c.exec_params("SELECT c.relkind IN ('r', 'p') AND NOT c.relrowsecurity AND NOT c.relhasrules AND "
                                 "NOT EXISTS (SELECT 1 FROM pg_catalog.pg_attribute a WHERE a.attrelid = c.oid AND "
                                 "a.attnum > 0 AND NOT a.attisdropped AND a.attidentity = 'a') FROM "
                                 "pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                                 "WHERE n.nspname = $1 AND c.relname = $2",
                                 {schema, table});
    return r.rows() == 1 && pg_cell(r, 0, 0) == "t";
}

// The line of the COPY data that a failure names in its context, counted from 1.
std::optional<std::size_t> pg_copy_line(const pg::Error &e) {
    if (!e.report() || !e.report()->where) return std::nullopt;
    const std::string &where = *e.report()->where;
    const std::size_t copy = where.rfind("COPY ");
    if (copy == std::string::npos) return std::nullopt;
    const std::size_t at = where.find(", line ", copy);
    if (at == std::string::npos) return std::nullopt;
    std::size_t line = 0;
    const char *first = where.data() + at + 7;
    auto [end, ec] = std::from_chars(first, where.data() + where.size(), line);
    if (ec != std::errc() || end == first || line == 0) return std::nullopt;
    return line;
}

constexpr std::size_t kPgCopyChunk = std::size_t{256} << 10;

// The rows as COPY data in one transaction. A failure is rolled back and the rows are inserted
// again by statements, the failing line's row alone, so that the error answered is that row's
// own, as an INSERT of it reports it.
void pg_bulk_insert(pg::Conn &c, const change::BulkInsert &b) {
    if (b.columns.empty() || b.rows.empty() || !pg_copy_fits(c, b.schema, b.table)) {
        pg_insert_rows(c, b, 0, 0);
        return;
    }
    std::optional<std::size_t> line;
    {
        PgAtomic tx(c);
        try {
            std::size_t next = 0;
            c.copy_in(build_pg_copy(b.schema, b.table, b.columns), [&](std::string &buf) {
                while (next < b.rows.size() && buf.size() < kPgCopyChunk)
                    append_pg_copy_row(buf, b.rows, next++);
                return next < b.rows.size();
            });
            tx.commit();
            return;
        } catch (const pg::Error &e) {
            line = pg_copy_line(e);
        }
    }
    if (line && *line <= b.rows.size())
        pg_insert_rows(c, b, *line - 1, *line);
    else
        pg_insert_rows(c, b, 0, 0);
}

void pg_rebuild(pg::Conn &c, const change::RebuildTable &r, const PgRebuildCheck &check) {
    // Without its table the script cannot be checked, and an unchecked rebuild may lose what it cannot carry.
    if (!r.schema || !r.table || r.table->empty()) throw Error("Cannot rebuild: the change does not name its table");
    if (!check) throw Error("Cannot rebuild: the table's rebuild readiness could not be read");
    PgAtomic tx(c, "START TRANSACTION");
    try {
        // Held until the end, so the table stays as the check saw it.
        c.exec_script(fmt::format("LOCK TABLE {} IN ACCESS EXCLUSIVE MODE", sql::quote_qualified(*r.schema, *r.table)));
        check(c, *r.schema, *r.table);
        c.exec_script(r.sql);
        tx.commit();
    } catch (const pg::Error &e) {
        throw Error(session::format_db_error(e));
    }
}

// A script in one transaction with its own search path, set for the transaction only: whether it
// succeeds or fails, the session's path is what it was, and a failure leaves nothing of the script.
// Inside the user's transaction the path is put back before the savepoint is released, as a local
// setting would otherwise outlive it there.
void pg_script_in_schema(pg::Conn &c, const std::string &sql, const std::string &schema) {
    PgAtomic tx(c, "START TRANSACTION");
    const std::string before = pg_cell(c.exec_params("SELECT pg_catalog.current_setting('search_path')"), 0, 0);
    c.exec_params("SELECT pg_catalog.set_config('search_path', pg_catalog.quote_ident($1), true)", {schema});
    c.exec_script(sql);
    c.exec_params("SELECT pg_catalog.set_config('search_path', $1, true)", {before});
    tx.commit();
}

void pg_change(PostgresConnection &pc, const Change &ch, const PgRebuildCheck &check) {
    pg::Conn &c = *pc.client;
    try {
        std::visit(overloaded{
                       [&](const change::Update &u) {
                           ColumnValues locator = parse_change_json(u.primary_key);
                           ColumnValues values = parse_change_json(u.new_data);
                           RowMatch row = pg_row_match(c, u.schema, u.table, std::move(locator), u.old_data);
                           pg_row_edit(c, build_update(Engine::Postgres, u.schema, u.table, row, values));
                       },
                       [&](const change::Insert &i) {
                           ColumnValues values = parse_change_json(i.data);
                           pg_row_edit(c, build_insert(Engine::Postgres, i.schema, i.table, values));
                       },
                       [&](const change::Delete &d) {
                           RowMatch row =
                               pg_row_match(c, d.schema, d.table, parse_change_json(d.primary_key), d.old_data);
                           pg_row_edit(c, build_delete(Engine::Postgres, d.schema, d.table, row));
                       },
                       [&](const change::AlterTable &a) { pg_one_statement(c, a.sql); },
                       [&](const change::BulkInsert &b) { pg_bulk_insert(c, b); },
                       [&](const change::DropTable &d) {
                           pg_one_statement(c, build_drop_table(d.schema, d.table, d.cascade));
                       },
                       [&](const change::EmptyTable &e) { pg_one_statement(c, build_empty_table(e.schema, e.table)); },
                       [&](const change::Ddl &d) {
                           if (d.search_path)
                               pg_script_in_schema(c, d.sql, *d.search_path);
                           else
                               pg_one_statement(c, d.sql);
                       },
                       [&](const change::RebuildTable &r) { pg_rebuild(c, r, check); },
                   },
                   ch.v);
    } catch (const pg::Error &e) {
        // The server's own report, as the query editor shows it: "db error" alone says nothing.
        throw Error(session::format_db_error(e));
    }
}

// ---- SQLite ----

std::string wrong_parameter_count(std::size_t got, int needed) {
    return fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", got, needed);
}

// Binds by position from 1; a count that does not match fails before stepping, counted the way
// a binding loop that stops one past the placeholders counts.
void bind_values(sqlite::Stmt &st, const std::vector<Json> &values) {
    const int needed = st.bind_parameter_count();
    std::size_t got = 0;
    for (const auto &v : values) {
        ++got;
        if (got > static_cast<std::size_t>(needed)) break;
        st.bind(static_cast<int>(got), json_to_sqlite_param(v));
    }
    if (got != static_cast<std::size_t>(needed)) throw Error(wrong_parameter_count(got, needed));
}

void sqlite_row_edit(sqlite::Db &db, const BuiltStatement &s) {
    SqliteAtomic tx(db);
    auto st = db.prepare(s.sql);
    bind_values(st, s.params);
    st.run();
    check_single_row(static_cast<std::uint64_t>(db.changes()));
    tx.commit();
}

// One statement; an empty text does nothing, and a second statement is refused rather than dropped.
void sqlite_one_statement(sqlite::Db &db, const std::string &sql) {
    auto st = db.prepare_single(sql);
    if (st.raw()) st.run();
}

// A script of designer statements takes effect whole or not at all.
void sqlite_script(sqlite::Db &db, const std::string &sql) {
    SqliteAtomic tx(db);
    db.exec(sql);
    tx.commit();
}

std::int64_t sqlite_pragma(sqlite::Db &db, const char *sql) {
    auto st = db.prepare(sql);
    return st.step() ? st.get_int(0) : 0;
}

// Restores the connection's foreign-key and ALTER TABLE settings when the rebuild ends.
class SqliteRebuildSettings {
public:
    explicit SqliteRebuildSettings(sqlite::Db &db)
        : db_(db), foreign_keys_(sqlite_pragma(db, "PRAGMA foreign_keys") != 0),
          legacy_alter_(sqlite_pragma(db, "PRAGMA legacy_alter_table") != 0) {
        // Outside a transaction only: inside one SQLite ignores the switch, and dropping the old
        // table would then run its foreign keys' actions (a cascade deletes the children's rows).
        if (foreign_keys_ && db_.in_transaction())
            throw Error("A table rebuild cannot run inside an open transaction while foreign keys are on; commit or "
                        "roll back first");
        if (foreign_keys_) db_.exec("PRAGMA foreign_keys=OFF");
        // Views that name the table are kept as they are while the new table takes its name.
        db_.exec("PRAGMA legacy_alter_table=ON");
    }
    ~SqliteRebuildSettings() {
        try {
            if (!legacy_alter_) db_.exec("PRAGMA legacy_alter_table=OFF");
            if (foreign_keys_) db_.exec("PRAGMA foreign_keys=ON");
        } catch (...) {
        }
    }
    bool foreign_keys() const { return foreign_keys_; }
    SqliteRebuildSettings(const SqliteRebuildSettings &) = delete;
    SqliteRebuildSettings &operator=(const SqliteRebuildSettings &) = delete;

private:
    sqlite::Db &db_;
    bool foreign_keys_;
    bool legacy_alter_;
};

// The views that read without error now; after a rebuild each of them still must.
std::vector<std::string> sqlite_working_views(sqlite::Db &db) {
    std::vector<std::string> names, out;
    {
        auto st = db.prepare("SELECT name FROM \"main\".sqlite_master WHERE type = 'view' ORDER BY name");
        while (st.step())
            names.push_back(st.get_text(0));
    }
    for (auto &n : names) {
        try {
            db.prepare("SELECT * FROM " + sql::quote_qualified("main", n));
            out.push_back(std::move(n));
        } catch (const sqlite::Error &) {
        }
    }
    return out;
}

// A rebuild works on a scratch table that takes the table's name at the end: errors name the
// table the user knows. The pair comes from the script's own "RENAME TO".
std::string sqlite_rebuild_error(const std::string &script, std::string message) {
    static const std::regex kRename(R"(ALTER TABLE "main"\.("(?:[^"]|"")*") RENAME TO ("(?:[^"]|"")*"))");
    auto unquote = [](std::string q) {
        std::string out;
        for (std::size_t i = 1; i + 1 < q.size(); ++i) {
            out += q[i];
            if (q[i] == '"') ++i;
        }
        return out;
    };
    std::smatch m;
    if (!std::regex_search(script, m, kRename)) return message;
    const std::string scratch = unquote(m[1].str()), table = unquote(m[2].str());
    if (scratch.empty()) return message;
    for (std::size_t at = message.find(scratch); at != std::string::npos; at = message.find(scratch, at + table.size()))
        message.replace(at, scratch.size(), table);
    return message;
}

// SQLite's procedure for table changes it cannot ALTER: foreign keys off, one transaction, the
// script (create, copy, drop, rename, indexes and triggers), a foreign-key check, views still
// readable, commit.
void sqlite_rebuild(sqlite::Db &db, const std::string &script) {
    SqliteRebuildSettings settings(db);
    SqliteAtomic tx(db);
    const std::vector<std::string> views = sqlite_working_views(db);
    try {
        db.exec(script);
    } catch (const sqlite::Error &e) {
        throw Error(sqlite_rebuild_error(script, session::format_db_error(e)));
    }
    // As ALTER TABLE DROP COLUMN does, a view left without its column refuses the change.
    for (const auto &v : views) {
        try {
            db.prepare("SELECT * FROM " + sql::quote_qualified("main", v));
        } catch (const sqlite::Error &e) {
            throw Error(fmt::format("error in view {} after the rebuild: {}", v,
                                    sqlite_rebuild_error(script, session::format_db_error(e))));
        }
    }
    if (settings.foreign_keys()) {
        auto check = db.prepare("PRAGMA foreign_key_check");
        if (check.step())
            throw Error(fmt::format("FOREIGN KEY constraint failed: a row of {} references a missing row of {}",
                                    check.get_text(0), check.get_text(2)));
    }
    tx.commit();
}

void sqlite_bulk_insert(sqlite::Db &db, const change::BulkInsert &b) {
    std::string sql = build_sqlite_bulk_insert(b.table, b.columns);
    SqliteAtomic tx(db);
    for (std::size_t i = 0; i < b.rows.size(); ++i) {
        try {
            auto st = db.prepare(sql);
            std::vector<Json> values;
            values.reserve(b.rows.width(i));
            for (std::size_t col = 0; col < b.rows.width(i); ++col)
                values.push_back(bulk_value(b.rows.at(i, col)));
            bind_values(st, values);
            st.run();
        } catch (const sqlite::Error &e) {
            throw Error(fmt::format("row {}: {}", i + 1, session::format_db_error(e)));
        } catch (const Error &e) {
            throw Error(fmt::format("row {}: {}", i + 1, e.what()));
        }
    }
    tx.commit();
}

// The columns whose shown texts stand for something else than text, by their declared types.
ShownColumns sqlite_shown_columns(sqlite::Db &db, const std::string &schema, const std::string &table) {
    auto st = db.prepare("SELECT name, type FROM pragma_table_info(?1, ?2)");
    st.bind(1, table);
    st.bind(2, schema.empty() ? std::string("main") : schema);
    ShownColumns out;
    while (st.step())
        if (auto how = sqlite_shown_as(st.get_text(1))) out[st.get_text(0)] = *how;
    return out;
}

void sqlite_change(SqliteConnection &sc, const Change &ch) {
    sqlite::Db &db = sc.db.db();
    std::visit(overloaded{
                   [&](const change::Update &u) {
                       RowMatch row{parse_change_json(u.primary_key), {}, {}, {}};
                       ColumnValues values = parse_change_json(u.new_data);
                       row.seen = parse_change_json(u.old_data);
                       const auto shown = sqlite_shown_columns(db, u.schema, u.table);
                       read_shown_values(row.locator, shown);
                       read_shown_values(row.seen, shown);
                       read_shown_values(values, shown);
                       sqlite_row_edit(db, build_update(Engine::Sqlite, u.schema, u.table, row, values));
                   },
                   [&](const change::Insert &i) {
                       ColumnValues values = parse_change_json(i.data);
                       read_shown_values(values, sqlite_shown_columns(db, i.schema, i.table));
                       sqlite_row_edit(db, build_insert(Engine::Sqlite, i.schema, i.table, values));
                   },
                   [&](const change::Delete &d) {
                       RowMatch row{parse_change_json(d.primary_key), {}, {}, {}};
                       if (d.old_data) row.seen = parse_change_json(*d.old_data);
                       const auto shown = sqlite_shown_columns(db, d.schema, d.table);
                       read_shown_values(row.locator, shown);
                       read_shown_values(row.seen, shown);
                       sqlite_row_edit(db, build_delete(Engine::Sqlite, d.schema, d.table, row));
                   },
                   [&](const change::AlterTable &a) { sqlite_one_statement(db, a.sql); },
                   [&](const change::BulkInsert &b) { sqlite_bulk_insert(db, b); },
                   [&](const change::DropTable &d) { sqlite_one_statement(db, build_drop_table(d.schema, d.table)); },
                   [&](const change::EmptyTable &e) { sqlite_one_statement(db, build_empty_table(e.schema, e.table)); },
                   [&](const change::Ddl &d) { sqlite_script(db, d.sql); },
                   [&](const change::RebuildTable &r) { sqlite_rebuild(db, r.sql); },
               },
               ch.v);
}

// ---- MySQL / MariaDB ----

std::vector<mysql::Param> my_params(const std::vector<Json> &values) {
    std::vector<mysql::Param> out;
    out.reserve(values.size());
    for (const auto &v : values)
        out.push_back(json_to_mysql_param(v));
    return out;
}

struct MySqlColumnTypes {
    /// Per column, the CAST target its locator and seen values are compared through.
    std::map<std::string, std::string> casts;
    /// The binary, blob and BIT columns, whose shown texts stand for bytes and numbers.
    ShownColumns shown;
    /// The text columns' character sets.
    std::map<std::string, std::string> charsets;
};

bool plain_charset_name(const std::string &s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

MySqlColumnTypes mysql_column_types(mysql::Pool &pool, const std::string &schema, const std::string &table) {
    mysql::Lease h = pool.acquire();
    mysql::Rows r = h->execute("SELECT column_name, data_type, column_type, character_set_name FROM "
                               "information_schema.columns WHERE table_schema = ? AND table_name = ?",
                               {mysql::Param(schema), mysql::Param(table)});
    MySqlColumnTypes out;
    for (std::size_t i = 0; i < r.rows.size(); ++i) {
        out.casts[my_cell(r, i, 0)] = mysql_cast_target(my_cell(r, i, 1), my_cell(r, i, 2));
        if (const std::string cs = my_cell(r, i, 3); plain_charset_name(cs)) out.charsets[my_cell(r, i, 0)] = cs;
        if (auto how = mysql_shown_as(my_cell(r, i, 1))) out.shown[my_cell(r, i, 0)] = *how;
    }
    return out;
}

// Import statements run in strict mode, so a value the column cannot hold is an error rather than
// a silent 0 or a cut text; the pooled session gets its own mode back afterwards.
class StrictImportMode {
public:
    explicit StrictImportMode(mysql::Lease &h) : h_(h) {
        h_->query("SET @kv_import_mode = @@SESSION.sql_mode, SESSION sql_mode = CONCAT_WS(',', "
                  "NULLIF(@@SESSION.sql_mode, ''), 'STRICT_ALL_TABLES')");
    }
    StrictImportMode(const StrictImportMode &) = delete;
    StrictImportMode &operator=(const StrictImportMode &) = delete;
    ~StrictImportMode() {
        try {
            h_->query("SET SESSION sql_mode = @kv_import_mode");
        } catch (...) {
            h_.discard(); // a session left strict must not serve other commands
        }
    }

private:
    mysql::Lease &h_;
};

bool mysql_table_rolls_back(mysql::Lease &h, const std::string &schema, const std::string &table) {
    mysql::Rows r =
        h->execute("SELECT e.TRANSACTIONS FROM information_schema.TABLES t JOIN information_schema.ENGINES e "
                   "ON e.ENGINE = t.ENGINE WHERE t.TABLE_SCHEMA = COALESCE(NULLIF(?, ''), DATABASE()) "
                   "AND t.TABLE_NAME = ?",
                   {mysql::Param(schema), mysql::Param(table)});
    return r.rows.size() == 1 && my_cell(r, 0, 0) == "YES";
}

std::uint64_t mysql_row_count(mysql::Lease &h, const std::string &schema, const std::string &table) {
    mysql::Rows r = h->execute("SELECT CAST(COUNT(*) AS CHAR) FROM " + sql::quote_mysql_qualified(schema, table));
    return r.rows.size() == 1 ? std::stoull(my_cell(r, 0, 0)) : 0;
}

// The server's "at row N" counts within one statement; the answer names the file's row instead.
std::pair<std::string, std::optional<std::size_t>> without_statement_row(std::string message) {
    constexpr std::string_view kAt = " at row ";
    auto at = message.rfind(kAt);
    if (at == std::string::npos) return {std::move(message), std::nullopt};
    std::size_t n = 0;
    const char *begin = message.data() + at + kAt.size(), *end = message.data() + message.size();
    auto [stop, ec] = std::from_chars(begin, end, n);
    if (ec != std::errc() || stop != end || n == 0) return {std::move(message), std::nullopt};
    message.erase(at);
    return {std::move(message), n};
}

// Appends an imported value to a statement's text. A text in a BIT column is the number it names,
// as in a row edit, not its characters; other texts and numbers as written go as their text, for
// the server to convert to the column's type.
void append_import_value(const mysql::Conn &h, std::string &sql, const json::Table::Value &v, bool bit) {
    if (bit && v.kind == json::Kind::String) {
        const std::string_view t = v.text;
        std::uint64_t n = 0;
        auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
        if (ec == std::errc() && end == t.data() + t.size() && !t.empty())
            return h.append_literal(sql, json_to_mysql_param(Json(n)));
    }
    if (v.kind == json::Kind::String || v.kind == json::Kind::Float) return h.append_quoted(sql, v.text);
    h.append_literal(sql, json_to_mysql_param(bulk_value(v)));
}

// The rows go as INSERT statements with the values in their text (Conn::append_literal: quoted,
// escaped texts and plain numbers, which the server converts as it would the same values bound
// to placeholders), each of about kMySqlInsertStatementBytes. Prepared, a statement of 65,535
// placeholders cost the server twice what inserting its rows did: it is parsed, each placeholder
// described back to the client, then bound and executed. Each statement is built while the server
// runs the one before, and all of them run in one transaction, which keeps the import whole on a
// transactional table. A failure names the row of the file; where the table's engine cannot roll
// back, the answer also says how many rows landed.
void mysql_bulk_insert(mysql::Pool &pool, const change::BulkInsert &b) {
    if (b.columns.empty() || b.rows.empty()) throw Error("bulk insert requires non-empty columns and rows");
    const MySqlColumnTypes types = mysql_column_types(pool, b.schema, b.table);
    std::vector<bool> bit(b.columns.size());
    for (std::size_t c = 0; c < b.columns.size(); ++c) {
        auto how = types.shown.find(b.columns[c]);
        bit[c] = how != types.shown.end() && how->second == ShownAs::BitNumber;
    }
    const std::string head = build_mysql_insert_head(b.schema, b.table, b.columns);
    mysql::Lease h = pool.acquire();
    const bool rolls_back = mysql_table_rolls_back(h, b.schema, b.table);
    StrictImportMode strict(h);
    // The statement of the rows from `first` on, up to `most` of them and about the statement size;
    // answers how many it holds.
    auto build = [&](std::string &sql, std::size_t first, std::size_t most) {
        sql.assign(head);
        std::size_t r = first;
        const std::size_t end = first + most;
        for (; r < end && (r == first || sql.size() < kMySqlInsertStatementBytes); ++r) {
            if (r != first) sql += ", ";
            sql += '(';
            for (std::size_t c = 0; c < b.rows.width(r); ++c) {
                if (c) sql += ", ";
                append_import_value(*h, sql, b.rows.at(r, c), c < bit.size() && bit[c]);
            }
            sql += ')';
        }
        return r - first;
    };
    auto insert = [&](std::size_t first, std::size_t count) {
        std::string sql;
        while (count > 0) {
            const std::size_t n = build(sql, first, count);
            h->query(sql);
            first += n;
            count -= n;
        }
    };
    // Runs every row, statement by statement; `failed` answers the error of the statement of the
    // rows [first, first + count).
    auto run_all = [&](const auto &failed) {
        std::string sql, next;
        std::size_t first = 0;
        std::size_t count = build(sql, 0, b.rows.size());
        for (;;) {
            h->start_query(sql);
            const std::size_t after = first + count;
            std::size_t next_count = 0;
            try {
                if (after < b.rows.size()) next_count = build(next, after, b.rows.size() - after);
            } catch (...) {
                try {
                    h->finish_query();
                } catch (...) {
                }
                throw;
            }
            try {
                h->finish_query();
            } catch (const mysql::Error &e) {
                failed(e, first, count);
                throw;
            }
            if (after == b.rows.size()) return;
            first = after;
            count = next_count;
            std::swap(sql, next);
        }
    };

    if (!rolls_back) {
        const std::uint64_t before = mysql_row_count(h, b.schema, b.table);
        run_all([&](const mysql::Error &e, std::size_t first, std::size_t) {
            // The statement stopped at the failing row; the rows before it, in file order, stay.
            std::uint64_t landed = mysql_row_count(h, b.schema, b.table) - before;
            auto [text, at] = without_statement_row(e.what());
            std::size_t row = at ? first + *at : static_cast<std::size_t>(landed) + 1;
            throw Error(fmt::format("row {}: {} (the table's engine cannot roll back: {} of {} rows were "
                                    "inserted and stay in the table)",
                                    row, session::sanitize_db_error(text), landed, b.rows.size()));
        });
        return;
    }

    h->query("START TRANSACTION");
    try {
        run_all([&](const mysql::Error &e, std::size_t first, std::size_t count) {
            auto [text, at] = without_statement_row(e.what());
            std::size_t row = at ? first + *at : 0;
            // An error without a row (a duplicate key): the statement was undone on its own, so
            // halves of its rows are tried until the failing one shows itself; all of it is
            // rolled back below.
            std::size_t lo = first, n = count;
            while (row == 0 && n > 1) {
                try {
                    insert(lo, n / 2);
                    lo += n / 2;
                    n -= n / 2;
                } catch (const mysql::Error &) {
                    n /= 2;
                }
            }
            if (row == 0) {
                try {
                    insert(lo, 1);
                } catch (const mysql::Error &) {
                    row = lo + 1;
                }
            }
            if (row == 0) return; // the statement's own error, as it came
            throw Error(fmt::format("row {}: {}", row, session::sanitize_db_error(text)));
        });
        h->query("COMMIT");
    } catch (...) {
        try {
            h->query("ROLLBACK");
        } catch (...) {
            h.discard();
        }
        throw;
    }
}

RowMatch mysql_row_match(const MySqlColumnTypes &types, ColumnValues locator, const std::optional<std::string> &seen) {
    RowMatch m{std::move(locator), {}, {}, {}};
    if (seen) m.seen = parse_change_json(*seen);
    read_shown_values(m.locator, types.shown);
    read_shown_values(m.seen, types.shown);
    if (!m.locator.empty()) {
        m.types = types.casts;
        m.charsets = types.charsets;
    }
    return m;
}

// The statement runs in a transaction committed only when exactly one row was affected, so an
// ambiguous locator changes nothing (on a transactional table).
void mysql_row_edit(mysql::Pool &pool, const BuiltStatement &s) {
    std::vector<mysql::Param> params = my_params(s.params);
    mysql::Lease h = pool.acquire();
    h->query("START TRANSACTION");
    try {
        mysql::Rows r = h->execute(s.sql, params);
        check_single_row(r.affected_rows);
        h->query("COMMIT");
    } catch (...) {
        try {
            h->query("ROLLBACK");
        } catch (...) {
            h.discard();
        }
        throw;
    }
}

void mysql_one_statement(mysql::Pool &pool, const std::string &sql) {
    mysql::Lease h = pool.acquire();
    h->execute(sql);
}

void mysql_change(MySqlConnection &mc, const Change &ch) {
    mysql::Pool &pool = *mc.pool;
    try {
        std::visit(overloaded{
                       [&](const change::Update &u) {
                           ColumnValues locator = parse_change_json(u.primary_key);
                           ColumnValues values = parse_change_json(u.new_data);
                           const MySqlColumnTypes types = mysql_column_types(pool, u.schema, u.table);
                           RowMatch row = mysql_row_match(types, std::move(locator), u.old_data);
                           read_shown_values(values, types.shown);
                           mysql_row_edit(pool, build_update(Engine::MySql, u.schema, u.table, row, values));
                       },
                       [&](const change::Insert &i) {
                           ColumnValues values = parse_change_json(i.data);
                           read_shown_values(values, mysql_column_types(pool, i.schema, i.table).shown);
                           mysql_row_edit(pool, build_insert(Engine::MySql, i.schema, i.table, values));
                       },
                       [&](const change::Delete &d) {
                           RowMatch row = mysql_row_match(mysql_column_types(pool, d.schema, d.table),
                                                          parse_change_json(d.primary_key), d.old_data);
                           mysql_row_edit(pool, build_delete(Engine::MySql, d.schema, d.table, row));
                       },
                       [&](const change::AlterTable &a) { mysql_one_statement(pool, a.sql); },
                       [&](const change::BulkInsert &b) { mysql_bulk_insert(pool, b); },
                       [&](const change::DropTable &d) {
                           mysql_one_statement(pool, build_mysql_drop_table(d.schema, d.table));
                       },
                       [&](const change::EmptyTable &e) {
                           mysql_one_statement(pool, build_mysql_empty_table(e.schema, e.table));
                       },
                       [&](const change::Ddl &) { throw Error(kObjectsPgOnly); },
                       [&](const change::RebuildTable &) { throw Error(kObjectsPgOnly); },
                   },
                   ch.v);
    } catch (const mysql::Error &e) {
        throw Error(session::sanitize_db_error(e.what()));
    }
}

} // namespace

void execute_change(OpenConnections &open, const std::string &connection_id, const Change &change,
                    const PgRebuildCheck &check) {
    session::ConnectionTurns turns(open);
    session::OpenConnection &conn = turns.require(connection_id);
    std::visit(overloaded{[&](SqliteConnection &c) { sqlite_change(c, change); },
                          [&](PostgresConnection &c) { pg_change(c, change, check); },
                          [&](MySqlConnection &c) { mysql_change(c, change); }},
               conn);
}

} // namespace korvanta::tabledata
