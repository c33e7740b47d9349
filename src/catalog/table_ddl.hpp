#pragma once
// The DDL text of one table: pg_dump's schema-only output on PostgreSQL, the stored CREATE text on
// SQLite, SHOW CREATE TABLE on MySQL/MariaDB.
#include "catalog/frame.hpp"
#include "drivers/pg/pg.hpp"
#include "session/ssh.hpp"
#include "util/guarded.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvanta::sqlite {
class Db;
}

namespace korvanta::catalog {

/// What table DDL reaches besides the open connection: its SSH tunnel and the bundled client
/// programs. Lock order: open_connections, then ssh_tunnels.
struct DdlContext {
    OpenConnections &open_connections;
    Guarded<session::SshTunnelRegistry> &ssh_tunnels;
    std::filesystem::path resource_dir;
};

/// The command body, also used by the object designer's Copy-as-DDL of a table.
std::string build_table_ddl(DdlContext ctx, const std::string &connection_id, const std::string &schema,
                            const std::string &table);

/// The stored CREATE TABLE text, or Error("table DDL not found for {}: {}").
std::string sqlite_table_ddl(sqlite::Db &db, const std::string &table);

/// How long pg_dump may run before it is killed.
inline constexpr std::chrono::milliseconds kPgDumpTimeLimit{60000};

/// One libpq connection string of quoted key='value' pairs (host, hostaddr through a tunnel,
/// port, user, dbname, time-out, no password file, no GSS encryption): never a URI, and no value
/// can add a key of its own.
std::string pg_dump_conninfo(const pg::ConnectParams &params);

/// The --table pattern that matches exactly schema.table: both names between double quotes.
std::string pg_dump_table_pattern(std::string_view schema, std::string_view table);

/// pg_dump's environment on top of ours: the password and the TLS settings of the connection.
std::vector<std::pair<std::string, std::string>> pg_dump_env(const pg::ConnectParams &params);

/// pg_dump's argument list after the program: the connection string, --schema-only, --no-owner,
/// the table pattern, --no-password; each as one --opt=value entry.
std::vector<std::string> pg_dump_table_args(const std::string &schema, const std::string &table,
                                            const pg::ConnectParams &params);

/// pg_dump's text without its `\restrict KEY` / `\unrestrict KEY` lines: they are psql commands, so
/// the copied DDL would not run as SQL. Every other byte stays as pg_dump wrote it.
std::string drop_psql_restrict_lines(std::string_view dump);

/// Probes the program with "--version", then dumps the table; the output on exit code 0, else
/// Error with its standard error (texts unsanitised). Blocks until the program ends or the time
/// limit kills it.
std::string copy_table_schema_pg_dump(const std::string &schema, const std::string &table,
                                      const pg::ConnectParams &params, const std::string &program,
                                      std::chrono::milliseconds time_limit = kPgDumpTimeLimit);

} // namespace korvanta::catalog
