/*
 * Lists databases, schemas and tables for three engines behind one set of functions. Each command
 * takes its turn on the registry, finds the connection and lets std::visit pick the engine's
 * helper, which runs one catalogue statement and copies its cells out by position. Driver errors
 * from PostgreSQL and MySQL are turned into Error on the way, in pg_run and my_run. Table listings
 * on PostgreSQL take a shorter path in get_tables: the server's rows become JSON text directly,
 * with no TableInfo in between, so both JSON writers must keep the same shape.
 */
#include "catalog/lists.hpp"

#include "results/cells.hpp"
#include "session/db_error.hpp"
#include "util/error.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace korvanta::catalog {

namespace {

using session::MySqlConnection;
using session::overloaded;
using session::PostgresConnection;
using session::SqliteConnection;

// Template databases, such as template1, are left out by the datistemplate test.
constexpr const char *kPgDatabases = "SELECT datname FROM pg_database WHERE datistemplate = false ORDER BY datname";
constexpr const char *kPgSchemas =
    "SELECT nspname FROM pg_namespace WHERE nspname NOT IN ('information_schema', 'pg_catalog') "
    "AND nspname NOT LIKE 'pg_toast%' AND nspname NOT LIKE 'pg_temp%' ORDER BY nspname";
// The rows information_schema.tables gives for base tables and views (the same visibility rule:
// owner role, a table privilege or a column privilege), read from the catalogue itself, which
// skips the view's other columns and is faster on schemas with many tables. Sorted by the server:
// relname is of type name, whose collation is "C" (byte order).
constexpr const char *kPgTables =
    "SELECT c.relname, n.nspname, c.relkind "
    "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname = $1 AND c.relkind IN ('r', 'p', 'v') AND n.oid <> pg_catalog.pg_my_temp_schema() "
    "AND NOT pg_catalog.pg_is_other_temp_schema(n.oid) "
    "AND (pg_catalog.pg_has_role(c.relowner, 'USAGE') "
    "OR pg_catalog.has_table_privilege(c.oid, 'SELECT, INSERT, UPDATE, DELETE, TRUNCATE, REFERENCES, TRIGGER') "
    "OR pg_catalog.has_any_column_privilege(c.oid, 'SELECT, INSERT, UPDATE, REFERENCES')) "
    "ORDER BY c.relname";

constexpr const char *kMySqlDatabases = "SHOW DATABASES";
constexpr const char *kMySqlTablesOfSchema =
    "SELECT table_name, table_type FROM information_schema.tables WHERE table_schema = ? ORDER BY table_name";
// Covers many schemas at once, so it carries the schema as a third cell, which my_tables reads at
// index 2. The statement above needs none, since its caller already knows the schema.
constexpr const char *kMySqlTablesAll =
    "SELECT table_name, table_type, table_schema FROM information_schema.tables WHERE table_schema NOT IN "
    "('information_schema', 'performance_schema', 'mysql', 'sys') ORDER BY table_schema, table_name";

constexpr const char *kSqliteSchemas = "SELECT DISTINCT 'main' AS schema";
// The escaped underscore keeps user tables such as "sqlitefoo" in the list; only SQLite's own
// "sqlite_" objects are hidden.
constexpr const char *kSqliteTables = "SELECT name, 'main', type FROM sqlite_master WHERE type IN ('table', 'view') "
                                      "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name";

// Changes a to z only and leaves other bytes alone, whatever the locale. It turns SQLite's "table"
// and "view" into the spelling that the MySQL lists use.
std::string ascii_upper(std::string s) {
    for (char &c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// --- PostgreSQL: one statement through the extended protocol, cells read as text.

std::string pg_text(const pg::Result &r, int row, int col) {
    return r.text(row, col).value_or(std::string());
}

// Runs one statement and turns the driver's exception into an Error with the same text, so callers
// above meet a single error type. Unlike my_run, it does not sanitise.
pg::Result pg_run(PostgresConnection &c, const char *sql, const std::vector<std::optional<std::string>> &params = {}) {
    try {
        return c.client->exec_params(sql, params);
    } catch (const pg::Error &e) {
        throw Error(e.what());
    }
}

// The query lets only r, p and v through, so ordinary and partitioned tables both come out as
// "BASE TABLE".
const char *pg_table_type(std::string_view relkind) {
    return relkind == "v" ? "VIEW" : "BASE TABLE";
}

std::vector<TableInfo> pg_tables(PostgresConnection &c, const std::string &schema) {
    pg::Result r = pg_run(c, kPgTables, {schema});
    std::vector<TableInfo> out;
    out.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i)
        out.push_back({pg_text(r, i, 0), pg_text(r, i, 1), pg_table_type(r.raw(i, 2))});
    return out;
}

// The listing's JSON written straight from the server's rows: a schema can hold tens of thousands
// of tables, and this is what the explorer waits for.
JsonText pg_tables_json(const pg::Result &r) {
    std::string schema;
    // The query filters on one schema name, so the first row's name serves for them all and is
    // escaped just once. With no rows there is no row 0 to read, and the text stays unused.
    if (r.rows() > 0) append_json_string(schema, r.raw(0, 1));
    JsonText out;
    std::string &s = out.text;
    std::size_t size = 2;
    // Estimates the final length to avoid regrowing the string. The 2 is for the brackets. The
    // fixed text of a row with its comma, the name's quotes and "BASE TABLE" comes to 48 bytes, so
    // 56 leaves 8 spare; the encoded schema already counts its own quotes. Names that need escapes
    // may exceed this, and the string then simply grows.
    for (int i = 0; i < r.rows(); ++i)
        size += r.raw(i, 0).size() + schema.size() + 56;
    s.reserve(size);
    s.push_back('[');
    for (int i = 0; i < r.rows(); ++i) {
        if (i) s.push_back(',');
        s += "{\"name\":";
        append_json_string(s, r.raw(i, 0));
        s += ",\"schema\":";
        s += schema; // one schema per listing
        s += ",\"table_type\":\"";
        // Written without escaping, which holds because pg_table_type returns one of two fixed
        // words; a type with quotes or backslashes would break the JSON.
        s += pg_table_type(r.raw(i, 2));
        s += "\"}";
    }
    s.push_back(']');
    return out;
}

std::vector<std::string> pg_names(PostgresConnection &c, const char *sql) {
    pg::Result r = pg_run(c, sql);
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i)
        out.push_back(pg_text(r, i, 0));
    return out;
}

// --- MySQL/MariaDB: one pooled handle per statement; errors sanitised.

// Catalogue columns may come with a binary collation: read through the shared catalogue-text reader.
std::string my_text(const mysql::Rows &rows, std::size_t row, std::size_t col) {
    const auto &cells = rows.rows[row];
    // Guards both vectors, as the cell and its field description are each indexed below; a missing
    // column reads as empty text. The row is not checked, so callers must stay below
    // rows.rows.size().
    if (col >= cells.size() || col >= rows.fields.size()) return {};
    return query::mysql_text(rows.fields[col], cells[col]);
}

// Runs the callback on one leased handle. The lease is taken inside the try, so a mysql::Error
// from acquiring it is sanitised in the same way as one from the statement.
template <class F> mysql::Rows my_run(MySqlConnection &c, F &&run) {
    try {
        mysql::Lease lease = c.pool->acquire();
        return run(*lease);
    } catch (const mysql::Error &e) {
        throw Error(session::sanitize_db_error(e.what()));
    }
}

std::vector<std::string> my_databases(MySqlConnection &c) {
    mysql::Rows rows = my_run(c, [](mysql::Conn &h) { return h.query(kMySqlDatabases); });
    std::vector<std::string> out;
    out.reserve(rows.rows.size());
    for (std::size_t i = 0; i < rows.rows.size(); ++i)
        out.push_back(my_text(rows, i, 0));
    // SHOW DATABASES is sent without a filter, so the system schemas are dropped here, after the
    // read. list_schemas uses this function too and gets the same names.
    hide_mysql_system_schemas(out);
    return out;
}

std::vector<TableInfo> my_tables(MySqlConnection &c, const std::optional<std::string> &schema) {
    std::vector<TableInfo> out;
    // A named schema is listed as asked, even a system one such as mysql; only the statement for
    // all schemas leaves those out. The answer repeats the caller's spelling of the name rather
    // than the server's.
    if (schema) {
        mysql::Rows rows =
            my_run(c, [&](mysql::Conn &h) { return h.execute(kMySqlTablesOfSchema, {mysql::Param(*schema)}); });
        out.reserve(rows.rows.size());
        for (std::size_t i = 0; i < rows.rows.size(); ++i)
            out.push_back({my_text(rows, i, 0), *schema, mysql_table_type(my_text(rows, i, 1))});
    } else {
        mysql::Rows rows = my_run(c, [](mysql::Conn &h) { return h.query(kMySqlTablesAll); });
        out.reserve(rows.rows.size());
        for (std::size_t i = 0; i < rows.rows.size(); ++i)
            out.push_back({my_text(rows, i, 0), my_text(rows, i, 2), mysql_table_type(my_text(rows, i, 1))});
    }
    return out;
}

// --- SQLite: prepared and stepped in place; the library's errors pass unchanged.

std::vector<std::string> sqlite_schemas(SqliteConnection &c) {
    auto st = c.db.db().prepare(kSqliteSchemas);
    std::vector<std::string> out;
    while (st.step())
        out.push_back(st.get_text(0));
    return out;
}

std::vector<TableInfo> sqlite_tables(SqliteConnection &c) {
    auto st = c.db.db().prepare(kSqliteTables);
    std::vector<TableInfo> out;
    // Cell 1 is the constant 'main' from the statement, so it needs no lookup.
    while (st.step())
        out.push_back({st.get_text(0), st.get_text(1), ascii_upper(st.get_text(2))});
    return out;
}

} // namespace

// The keys must match those written by hand in tables_json and pg_tables_json, or the same record
// would differ between the ways of encoding it.
void to_json(Json &j, const TableInfo &t) {
    // Built in one go: a listing can hold tens of thousands of these.
    Json::object_t o;
    o.reserve(3);
    o.emplace_back("name", t.name);
    o.emplace_back("schema", t.schema);
    o.emplace_back("table_type", t.table_type);
    j = std::move(o);
}

JsonText tables_json(const std::vector<TableInfo> &tables) {
    // Same estimate as for the PostgreSQL rows, but the type's length is counted per row: keys,
    // quotes, brace and comma take 40 bytes, and 44 leaves 4 spare.
    std::size_t size = 2;
    for (const auto &t : tables)
        size += t.name.size() + t.schema.size() + t.table_type.size() + 44;
    JsonText out;
    std::string &s = out.text;
    s.reserve(size);
    s.push_back('[');
    for (const auto &t : tables) {
        // Only the opening bracket has been written before the first record, so a length of 1
        // means no comma yet.
        if (s.size() > 1) s.push_back(',');
        s += "{\"name\":";
        append_json_string(s, t.name);
        s += ",\"schema\":";
        append_json_string(s, t.schema);
        s += ",\"table_type\":";
        append_json_string(s, t.table_type);
        s.push_back('}');
    }
    s.push_back(']');
    return out;
}

bool operator==(const TableInfo &a, const TableInfo &b) {
    return a.name == b.name && a.schema == b.schema && a.table_type == b.table_type;
}

void hide_mysql_system_schemas(std::vector<std::string> &names) {
    std::erase_if(names, [](const std::string &n) {
        return n == "mysql" || n == "information_schema" || n == "performance_schema" || n == "sys";
    });
}

std::string mysql_table_type(std::string_view t) {
    // Only a text of exactly four bytes can match, and the loop stops at the first byte that
    // differs. "View" gives "VIEW", while "BASE TABLE" and also "SYSTEM VIEW" give "TABLE" on
    // length alone.
    bool view = t.size() == 4;
    for (std::size_t i = 0; view && i < 4; ++i) {
        char c = t[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        view = c == "view"[i];
    }
    return view ? "VIEW" : "TABLE";
}

std::vector<std::string> list_databases(session::OpenConnection &conn) {
    // std::visit needs a handler for every engine in the variant, so a new engine does not compile
    // until it is given one here and in the two functions below.
    return std::visit(overloaded{
                          // A SQLite file is its one database; nothing needs to be asked.
                          [](SqliteConnection &) { return std::vector<std::string>{"main"}; },
                          [](PostgresConnection &c) { return pg_names(c, kPgDatabases); },
                          [](MySqlConnection &c) { return my_databases(c); },
                      },
                      conn);
}

std::vector<std::string> list_schemas(session::OpenConnection &conn) {
    return std::visit(overloaded{
                          [](SqliteConnection &c) { return sqlite_schemas(c); },
                          [](PostgresConnection &c) { return pg_names(c, kPgSchemas); },
                          // Schemas and databases are the same names on these engines.
                          [](MySqlConnection &c) { return my_databases(c); },
                      },
                      conn);
}

// An absent schema is passed on to MySQL as it is, because there it selects a different statement;
// PostgreSQL needs a name at once and gets "public".
std::vector<TableInfo> list_tables(session::OpenConnection &conn, const std::optional<std::string> &schema) {
    return std::visit(overloaded{
                          [](SqliteConnection &c) { return sqlite_tables(c); },
                          [&](PostgresConnection &c) { return pg_tables(c, schema.value_or("public")); },
                          [&](MySqlConnection &c) { return my_tables(c, schema); },
                      },
                      conn);
}

std::vector<std::string> get_databases(OpenConnections &open, const std::string &connection_id) {
    session::ConnectionTurns turns(open);
    return list_databases(turns.require(connection_id));
}

std::vector<std::string> get_schemas(OpenConnections &open, const std::string &connection_id) {
    session::ConnectionTurns turns(open);
    return list_schemas(turns.require(connection_id));
}

JsonText get_tables(OpenConnections &open, const std::string &connection_id, const std::optional<std::string> &schema) {
    // Declared outside the block below so that the fetched rows outlive the turn on the
    // connection.
    std::vector<TableInfo> tables;
    std::optional<pg::Result> pg_rows;
    {
        // The inner block limits how long the turn is held: lookup and statement run inside it,
        // the encoding after it. conn is a reference obtained through turns, so it must not be
        // used past the closing brace.
        session::ConnectionTurns turns(open);
        session::OpenConnection &conn = turns.require(connection_id);
        if (auto *pc = std::get_if<PostgresConnection>(&conn))
            pg_rows = pg_run(*pc, kPgTables, {schema.value_or("public")});
        else
            tables = list_tables(conn, schema);
    }
    // pg_rows is set exactly when the connection was PostgreSQL, even for a schema with no tables,
    // so the test picks the writer by engine and not by row count. Either writer gives [] for an
    // empty list.
    return pg_rows ? pg_tables_json(*pg_rows) : tables_json(tables);
}

} // namespace korvanta::catalog
