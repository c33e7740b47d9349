#include "catalog/table_ddl.hpp"

#include "drivers/sqlite/sqlite.hpp"
#include "programs/tools.hpp"
#include "results/cells.hpp"
#include "session/db_error.hpp"
#include "session/open_connection.hpp"
#include "sql/quote.hpp"
#include "store/connections.hpp"
#include "store/credentials.hpp"
#include "util/process.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <exception>
#include <variant>

namespace korvanta::catalog {

namespace {

constexpr const char *kPgDumpMissing =
    "pg_dump not found. Install PostgreSQL client tools or use the bundled tools to copy table schema.";

std::string mysql_table_ddl(session::MySqlConnection &c, const std::string &schema, const std::string &table) {
    try {
        mysql::Lease lease = c.pool->acquire();
        mysql::Rows rows = lease->query(fmt::format("SHOW CREATE TABLE {}", sql::quote_mysql_qualified(schema, table)));
        if (rows.rows.empty()) throw mysql::Error("Query returned no rows");
        const auto &row = rows.rows.front();
        if (row.size() < 2 || rows.fields.size() < 2) throw mysql::Error("Query returned no rows");
        return query::mysql_text(rows.fields[1], row[1]);
    } catch (const mysql::Error &e) {
        throw Error(session::sanitize_db_error(e.what()));
    }
}

std::string pg_table_ddl(const DdlContext &ctx, const std::string &id, const std::string &schema,
                         const std::string &table) {
    std::string host, username, database;
    std::int64_t port = 5432;
    {
        auto s = ctx.store.lock();
        bool found = false;
        for (auto &c : store::list_connections(s->db())) {
            if (c.id != id) continue;
            host = c.host;
            port = c.port.value_or(5432);
            username = c.username.value_or("postgres");
            database = c.database.value_or("postgres");
            found = true;
            break;
        }
        if (!found) throw Error(fmt::format("connection {} not found", id));
    }
    const std::string password = store::load_connection_password(ctx.credentials, id).value_or("");
    {
        auto tunnels = ctx.ssh_tunnels.lock();
        if (auto local = tunnels->ssh_tunnel_port(id)) {
            host = "127.0.0.1";
            port = *local;
        }
    }
    const std::string program = programs::resolve_pg_tool(ctx.resource_dir, "pg_dump").path;
    try {
        return copy_table_schema_pg_dump(schema, table, host, port, username, database, password, program);
    } catch (const Error &e) {
        throw Error(session::sanitize_db_error(e.what()));
    } catch (const std::exception &e) {
        throw Error(fmt::format("pg_dump task failed: {}", e.what()));
    }
}

} // namespace

std::string sqlite_table_ddl(sqlite::Db &db, const std::string &table) {
    try {
        auto st = db.prepare("SELECT sql FROM sqlite_master WHERE type='table' AND name=?1");
        st.bind(1, table);
        if (!st.step()) throw Error("Query returned no rows");
        return st.get_text(0);
    } catch (const Error &e) {
        throw Error(fmt::format("table DDL not found for {}: {}", table, e.what()));
    }
}

std::string pg_dump_dbname(std::string_view db) {
    const bool conninfo = db.find('=') != std::string_view::npos || db.substr(0, 13) == "postgresql://" ||
                          db.substr(0, 11) == "postgres://";
    if (!conninfo) return std::string(db);
    std::string out = "dbname='";
    for (char c : db) {
        if (c == '\\' || c == '\'') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

std::vector<std::string> pg_dump_table_args(const std::string &schema, const std::string &table,
                                            const std::string &host, std::int64_t port, const std::string &username,
                                            const std::string &database) {
    return {fmt::format("--host={}", host), fmt::format("--port={}", port), fmt::format("--username={}", username),
            fmt::format("--dbname={}", pg_dump_dbname(database)), "--schema-only", "--no-owner",
            fmt::format("--schema={}", schema), fmt::format("--table={}", table),
            // Never prompt for a password: with none stored, pg_dump would wait on a terminal forever.
            "--no-password"};
}

std::string copy_table_schema_pg_dump(const std::string &schema, const std::string &table, const std::string &host,
                                      std::int64_t port, const std::string &username, const std::string &database,
                                      const std::string &password, const std::string &program) {
    {
        SpawnOptions probe;
        probe.argv = {program, "--version"};
        if (!run_process(std::move(probe)).started) throw Error(kPgDumpMissing);
    }
    SpawnOptions opts;
    opts.argv.push_back(program);
    for (auto &a : pg_dump_table_args(schema, table, host, port, username, database))
        opts.argv.push_back(std::move(a));
    opts.env = {{"PGPASSWORD", password}};
    opts.in = Stdio::null();
    RunResult r = run_process(std::move(opts));
    if (!r.started) throw Error(fmt::format("pg_dump spawn failed: {}", r.error.value_or("")));
    if (r.status.success()) return utf8_lossy(r.out);
    throw Error(utf8_lossy(r.err));
}

std::string build_table_ddl(DdlContext ctx, const std::string &connection_id, const std::string &schema,
                            const std::string &table) {
    auto reg = ctx.open_connections.lock();
    return std::visit(
        session::overloaded{
            [&](session::SqliteConnection &c) { return sqlite_table_ddl(c.db.db(), table); },
            [&](session::MySqlConnection &c) { return mysql_table_ddl(c, schema, table); },
            [&](session::PostgresConnection &) { return pg_table_ddl(ctx, connection_id, schema, table); },
        },
        reg->require(connection_id));
}

} // namespace korvanta::catalog
