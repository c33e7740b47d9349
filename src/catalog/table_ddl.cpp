/*
 * Fetches the CREATE text of one table from the engine that holds it. build_table_ddl takes its
 * turn on the open connections and branches on the connection's type: SQLite reads its own
 * catalogue, MySQL asks the server over a pooled handle, and PostgreSQL runs pg_dump as a child
 * process. For pg_dump, the live connection's parameters are turned into a connection string, an
 * environment and a table pattern, and the output is then stripped of psql-only lines. The MySQL
 * and PostgreSQL branches pass driver or program messages through sanitize_db_error before
 * rethrowing them.
 */
#include "catalog/table_ddl.hpp"

#include "drivers/sqlite/sqlite.hpp"
#include "programs/tools.hpp"
#include "results/cells.hpp"
#include "session/db_error.hpp"
#include "session/open_connection.hpp"
#include "sql/quote.hpp"
#include "util/process.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <exception>
#include <optional>
#include <variant>

namespace korvanta::catalog {

namespace {

constexpr const char *kPgDumpMissing =
    "pg_dump not found. Install PostgreSQL client tools or use the bundled tools to copy table schema.";

// SHOW CREATE TABLE answers with the name in the first column and the statement in the second,
// hence index 1 and the check for two columns. Errors thrown inside the try take the same
// sanitising catch as those of the driver.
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

// pg_dump reaches the server exactly as the live connection does: its database (after a switch),
// its password (also one typed for this session only), its TLS settings and its tunnel.
std::string pg_table_ddl(const DdlContext &ctx, session::PostgresConnection &pc, const std::string &id,
                         const std::string &schema, const std::string &table) {
    // A copy, so the port set below for the tunnel does not alter the live connection's
    // parameters.
    pg::ConnectParams params = pc.client->params();
    if (params.hostaddr) {
        // Never dial a local port whose tunnel is gone: another program may listen there now.
        auto tunnels = ctx.ssh_tunnels.lock();
        // The registry stays locked just for this block, so the dump itself, which may take a
        // minute, does not hold it.
        auto local = tunnels->ssh_tunnel_port(id);
        if (!local) throw Error("pg_dump needs the connection's SSH tunnel, which is closed: reconnect and try again");
        params.port = *local;
    }
    const std::string program = programs::resolve_pg_tool(ctx.resource_dir, "pg_dump").path;
    try {
        // copy_table_schema_pg_dump puts pg_dump's raw standard error into its Error, so the text
        // is sanitised here before it goes further.
        return copy_table_schema_pg_dump(schema, table, params, program);
    } catch (const Error &e) {
        throw Error(session::sanitize_db_error(e.what()));
    } catch (const std::exception &e) {
        throw Error(fmt::format("pg_dump task failed: {}", e.what()));
    }
}

} // namespace

// The name is bound, not spliced in, and compared byte for byte: "orders" does not find a table
// stored as "Orders". A view gives no row either, because of the type filter, and ends in the same
// "no rows" error.
std::string sqlite_table_ddl(sqlite::Db &db, const std::string &table) {
    std::optional<std::string> ddl;
    try {
        auto st = db.prepare("SELECT sql FROM sqlite_master WHERE type='table' AND name=?1");
        st.bind(1, table);
        if (st.step()) ddl = st.get_text(0);
    } catch (const sqlite::Error &e) {
        throw Error(fmt::format("table DDL not found for {}: {}", table, session::format_db_error(e)));
    }
    if (!ddl) throw Error(fmt::format("table DDL not found for {}: Query returned no rows", table));
    return *ddl;
}

// Backslash and single quote get a backslash in front, as libpq's key='value' syntax asks: it's
// becomes 'it\'s'. An empty value still yields '', so the next pair is not taken for it.
std::string conninfo_value(std::string_view v) {
    std::string out = "'";
    for (char c : v) {
        if (c == '\\' || c == '\'') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

// The password is absent because other processes can read an argument list; pg_dump_env carries
// it. With both host and hostaddr present, libpq dials hostaddr and keeps host as the name to
// check the certificate against.
std::string pg_dump_conninfo(const pg::ConnectParams &p) {
    std::vector<std::pair<const char *, std::string>> kv = {{"host", p.host}};
    if (p.hostaddr) kv.emplace_back("hostaddr", *p.hostaddr);
    kv.emplace_back("port", std::to_string(p.port));
    kv.emplace_back("user", p.user);
    kv.emplace_back("dbname", p.dbname);
    kv.emplace_back("connect_timeout", std::to_string(p.connect_timeout_s));
    kv.emplace_back("passfile", pg::kNoFile);
    kv.emplace_back("gssencmode", "disable");
    std::string out;
    for (const auto &[k, v] : kv) {
        if (!out.empty()) out.push_back(' ');
        out += k;
        out.push_back('=');
        out += conninfo_value(v);
    }
    return out;
}

// The quotes also keep upper case, which pg_dump would otherwise fold to lower. Schema public with
// table a"B gives "public"."a""B".
std::string pg_dump_table_pattern(std::string_view schema, std::string_view table) {
    // Inside double quotes pg_dump matches every character literally ("*", "?", ".", "$", regular
    // expression characters); a double quote is written twice.
    auto quoted = [](std::string_view n) {
        std::string out = "\"";
        for (char c : n) {
            if (c == '"') out.push_back('"');
            out.push_back(c);
        }
        out.push_back('"');
        return out;
    };
    return quoted(schema) + "." + quoted(table);
}

std::vector<std::pair<std::string, std::string>> pg_dump_env(const pg::ConnectParams &p) {
    using Tls = pg::ConnectParams::Tls;
    // A root certificate is passed on just for verify-full; under "require" the path is replaced
    // even if one is configured, as libpq would otherwise start verifying against it.
    const char *mode = p.tls == Tls::VerifyFull ? "verify-full" : p.tls == Tls::Require ? "require" : "disable";
    // Paths that do not exist stand in for files not configured, so libpq never picks up
    // ~/.postgresql/root.crt (silent verification) or a client certificate of its own choosing.
    std::string root = p.tls == Tls::VerifyFull && p.root_cert ? *p.root_cert : pg::kNoFile;
    return {{"PGPASSWORD", p.password},
            {"PGSSLMODE", mode},
            {"PGSSLROOTCERT", root},
            {"PGSSLCERT", p.client_cert.value_or(pg::kNoFile)},
            {"PGSSLKEY", p.client_key.value_or(pg::kNoFile)}};
}

// Each value is joined to its option by "=", so a name that begins with a dash cannot be read as
// an option of its own.
std::vector<std::string> pg_dump_table_args(const std::string &schema, const std::string &table,
                                            const pg::ConnectParams &params) {
    return {fmt::format("--dbname={}", pg_dump_conninfo(params)), "--schema-only", "--no-owner",
            fmt::format("--table={}", pg_dump_table_pattern(schema, table)),
            // Never prompt for a password: with none stored, pg_dump would wait on a terminal forever.
            "--no-password"};
}

std::string drop_psql_restrict_lines(std::string_view dump) {
    // pg_dump writes "\restrict KEY" before any object and "\unrestrict KEY" after the last, with a
    // random KEY; only lines carrying that key go, so text inside a dumped literal stays.
    std::string out;
    out.reserve(dump.size());
    std::string key;
    while (!dump.empty()) {
        const std::size_t end = dump.find('\n');
        const std::size_t take = end == std::string_view::npos ? dump.size() : end + 1;
        const std::string_view line = dump.substr(0, take);
        std::string_view body = line.substr(0, end == std::string_view::npos ? take : end);
        if (body.ends_with('\r')) body.remove_suffix(1);
        constexpr std::string_view kRestrict = "\\restrict ", kUnrestrict = "\\unrestrict ";
        bool drop = false;
        if (key.empty() && body.starts_with(kRestrict) && body.size() > kRestrict.size()) {
            key = body.substr(kRestrict.size());
            drop = true;
        } else if (!key.empty() && body.starts_with(kUnrestrict) && body.substr(kUnrestrict.size()) == key) {
            drop = true;
        }
        if (!drop) out.append(line);
        dump.remove_prefix(take);
    }
    return out;
}

// The limit applies to each of the two runs, so with the default 60 s a call can block for about
// 120 s.
std::string copy_table_schema_pg_dump(const std::string &schema, const std::string &table,
                                      const pg::ConnectParams &params, const std::string &program,
                                      std::chrono::milliseconds time_limit) {
    CollectLimits limits;
    limits.timeout = time_limit;
    auto timed_out = [&] {
        return Error(fmt::format("pg_dump did not finish within {} s and was stopped",
                                 std::chrono::duration_cast<std::chrono::seconds>(time_limit).count()));
    };
    {
        // This run separates a program that cannot be started, reported as missing tools, from a
        // dump that fails later.
        SpawnOptions probe;
        probe.argv = {program, "--version"};
        RunResult r = run_process(std::move(probe), limits);
        if (!r.started) throw Error(kPgDumpMissing);
        if (r.timed_out) throw timed_out();
    }
    SpawnOptions opts;
    opts.argv.push_back(program);
    for (auto &a : pg_dump_table_args(schema, table, params))
        opts.argv.push_back(std::move(a));
    opts.env = pg_dump_env(params);
    // With no input attached, the child cannot wait for something to be typed.
    opts.in = Stdio::null();
    RunResult r = run_process(std::move(opts), limits);
    if (!r.started) throw Error(fmt::format("pg_dump spawn failed: {}", r.error.value_or("")));
    if (r.timed_out) throw timed_out();
    if (r.status.success()) return drop_psql_restrict_lines(utf8_lossy(r.out));
    throw Error(utf8_lossy(r.err));
}

// The turn is held until the visit returns, since the lambdas work on references into the open
// connection. SQLite ignores the schema. A new connection type in the variant fails to compile
// until it gets a lambda here.
std::string build_table_ddl(DdlContext ctx, const std::string &connection_id, const std::string &schema,
                            const std::string &table) {
    session::ConnectionTurns turns(ctx.open_connections);
    return std::visit(
        session::overloaded{
            [&](session::SqliteConnection &c) { return sqlite_table_ddl(c.db.db(), table); },
            [&](session::MySqlConnection &c) { return mysql_table_ddl(c, schema, table); },
            [&](session::PostgresConnection &c) { return pg_table_ddl(ctx, c, connection_id, schema, table); },
        },
        turns.require(connection_id));
}

} // namespace korvanta::catalog
