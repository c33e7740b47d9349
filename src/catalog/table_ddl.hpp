#pragma once
// The DDL text of one table: pg_dump's schema-only output on PostgreSQL, the stored CREATE text on
// SQLite, SHOW CREATE TABLE on MySQL/MariaDB.
#include "catalog/frame.hpp"
#include "session/ssh.hpp"
#include "store/store.hpp"
#include "util/credentials.hpp"
#include "util/guarded.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::sqlite {
class Db;
}

namespace korvanta::catalog {

/// What table DDL reaches besides the open connection: the saved connection (store), its tunnel,
/// its password and the bundled client programs. Lock order: open_connections, then store, then
/// ssh_tunnels, the last two never together.
struct DdlContext {
    OpenConnections &open_connections;
    Guarded<store::Store> &store;
    Guarded<session::SshTunnelRegistry> &ssh_tunnels;
    CredentialStore &credentials;
    std::filesystem::path resource_dir;
};

/// The command body, also used by the object designer's Copy-as-DDL of a table.
std::string build_table_ddl(DdlContext ctx, const std::string &connection_id, const std::string &schema,
                            const std::string &table);

/// The stored CREATE TABLE text, or Error("table DDL not found for {}: {}").
std::string sqlite_table_ddl(sqlite::Db &db, const std::string &table);

/// The value of pg_dump's --dbname: the name itself, unless libpq would read it as a connection
/// string (it holds "=" or starts with a postgres URI scheme); then a conninfo naming only the
/// database, so a saved name can never redirect the dump (and its password) elsewhere.
std::string pg_dump_dbname(std::string_view database);

/// pg_dump's argument list after the program: host, port, user, database, --schema-only,
/// --no-owner, schema and table, each as one --opt=value entry.
std::vector<std::string> pg_dump_table_args(const std::string &schema, const std::string &table,
                                            const std::string &host, std::int64_t port, const std::string &username,
                                            const std::string &database);

/// Probes the program with "--version", then dumps the table; the output on exit code 0, else
/// Error with its standard error (texts unsanitised). Blocks until the program ends.
std::string copy_table_schema_pg_dump(const std::string &schema, const std::string &table, const std::string &host,
                                      std::int64_t port, const std::string &username, const std::string &database,
                                      const std::string &password, const std::string &program);

} // namespace korvanta::catalog
