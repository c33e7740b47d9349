// Carrying out one staged change on the connection's engine.
#include "session/db_error.hpp"
#include "sql/quote.hpp"
#include "tabledata/commands.hpp"
#include "tabledata/engine_io.hpp"
#include "tabledata/statements.hpp"
#include "util/error.hpp"

#include <fmt/format.h>

#include <charconv>
#include <map>
#include <optional>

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
    pg::Result r = c.exec_params("SELECT column_name, CASE WHEN data_type = 'USER-DEFINED' THEN udt_name ELSE "
                                 "data_type END FROM information_schema.columns WHERE table_schema = $1 AND "
                                 "table_name = $2",
                                 {schema, table});
    std::map<std::string, std::string> out;
    for (int i = 0; i < r.rows(); ++i)
        out[pg_cell(r, i, 0)] = pg_cell(r, i, 1);
    return out;
}

RowMatch pg_row_match(pg::Conn &c, const std::string &schema, const std::string &table, ColumnValues locator,
                      const std::optional<std::string> &seen) {
    RowMatch m{std::move(locator), {}, {}};
    if (seen) m.seen = parse_change_json(*seen);
    if (!m.seen.empty()) m.types = pg_column_types(c, schema, table);
    return m;
}

void pg_one_statement(pg::Conn &c, const std::string &sql) {
    c.exec_params(sql);
}

void pg_bulk_insert(pg::Conn &c, const change::BulkInsert &b) {
    std::string sql = build_pg_bulk_insert(b.schema, b.table, b.columns);
    PgAtomic tx(c);
    for (std::size_t i = 0; i < b.rows.size(); ++i) {
        try {
            c.exec_params(sql, pg_params(b.rows[i]));
        } catch (const pg::Error &e) {
            throw Error(fmt::format("row {}: {}", i + 1, session::format_db_error(e)));
        }
    }
    tx.commit();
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
                       [&](const change::Ddl &d) { pg_one_statement(c, d.sql); },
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

// SQLite's procedure for table changes it cannot ALTER: foreign keys off, one transaction, the
// script (create, copy, drop, rename, indexes and triggers), a foreign-key check, commit.
void sqlite_rebuild(sqlite::Db &db, const std::string &script) {
    SqliteRebuildSettings settings(db);
    SqliteAtomic tx(db);
    db.exec(script);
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
            bind_values(st, b.rows[i]);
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
                       RowMatch row{parse_change_json(u.primary_key), {}, {}};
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
                       RowMatch row{parse_change_json(d.primary_key), {}, {}};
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
};

MySqlColumnTypes mysql_column_types(mysql::Pool &pool, const std::string &schema, const std::string &table) {
    mysql::Lease h = pool.acquire();
    mysql::Rows r = h->execute("SELECT column_name, data_type, column_type FROM information_schema.columns WHERE "
                               "table_schema = ? AND table_name = ?",
                               {mysql::Param(schema), mysql::Param(table)});
    MySqlColumnTypes out;
    for (std::size_t i = 0; i < r.rows.size(); ++i) {
        out.casts[my_cell(r, i, 0)] = mysql_cast_target(my_cell(r, i, 1), my_cell(r, i, 2));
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

// An imported text in a BIT column is the number it names, as in a row edit, not its characters.
mysql::Param import_param(const Json &v, bool bit) {
    if (bit && v.is_string()) {
        const auto &t = v.get_ref<const std::string &>();
        std::uint64_t n = 0;
        auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
        if (ec == std::errc() && end == t.data() + t.size() && !t.empty()) return json_to_mysql_param(Json(n));
    }
    return json_to_mysql_param(v);
}

// The server refuses a statement of more than 65,535 placeholders: a larger import goes in
// several statements inside one transaction, which keeps it whole on a transactional table.
// A failure names the row of the file; where the table's engine cannot roll back, the answer also
// says how many rows landed.
void mysql_bulk_insert(mysql::Pool &pool, const change::BulkInsert &b) {
    if (b.columns.empty() || b.rows.empty()) throw Error("bulk insert requires non-empty columns and rows");
    const MySqlColumnTypes types = mysql_column_types(pool, b.schema, b.table);
    std::vector<bool> bit(b.columns.size());
    for (std::size_t c = 0; c < b.columns.size(); ++c) {
        auto how = types.shown.find(b.columns[c]);
        bit[c] = how != types.shown.end() && how->second == ShownAs::BitNumber;
    }
    const std::size_t per_statement = std::max<std::size_t>(1, kMySqlMaxPlaceholders / b.columns.size());
    mysql::Lease h = pool.acquire();
    const bool rolls_back = mysql_table_rolls_back(h, b.schema, b.table);
    StrictImportMode strict(h);
    auto insert = [&](std::size_t first, std::size_t count) {
        std::vector<mysql::Param> params;
        params.reserve(count * b.columns.size());
        for (std::size_t r = first; r < first + count; ++r)
            for (std::size_t c = 0; c < b.rows[r].size(); ++c)
                params.push_back(import_param(b.rows[r][c], c < bit.size() && bit[c]));
        h->execute(build_mysql_bulk_insert(b.schema, b.table, b.columns, count), params);
    };

    if (!rolls_back) {
        const std::uint64_t before = mysql_row_count(h, b.schema, b.table);
        for (std::size_t first = 0; first < b.rows.size(); first += per_statement) {
            try {
                insert(first, std::min(per_statement, b.rows.size() - first));
            } catch (const mysql::Error &e) {
                // The statement stopped at the failing row; the rows before it, in file order, stay.
                std::uint64_t landed = mysql_row_count(h, b.schema, b.table) - before;
                auto [text, at] = without_statement_row(e.what());
                std::size_t row = at ? first + *at : static_cast<std::size_t>(landed) + 1;
                throw Error(fmt::format("row {}: {} (the table's engine cannot roll back: {} of {} rows were "
                                        "inserted and stay in the table)",
                                        row, session::sanitize_db_error(text), landed, b.rows.size()));
            }
        }
        return;
    }

    h->query("START TRANSACTION");
    try {
        for (std::size_t first = 0; first < b.rows.size(); first += per_statement) {
            const std::size_t count = std::min(per_statement, b.rows.size() - first);
            try {
                insert(first, count);
            } catch (const mysql::Error &e) {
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
                if (row == 0) throw;
                throw Error(fmt::format("row {}: {}", row, session::sanitize_db_error(text)));
            }
        }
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
    RowMatch m{std::move(locator), {}, {}};
    if (seen) m.seen = parse_change_json(*seen);
    read_shown_values(m.locator, types.shown);
    read_shown_values(m.seen, types.shown);
    if (!m.locator.empty()) m.types = types.casts;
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
