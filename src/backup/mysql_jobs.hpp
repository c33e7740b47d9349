#pragma once
// MySQL/MariaDB dump, restore and sync through mariadb-dump and mariadb. The password travels
// only in MYSQL_PWD; every argument is one argv entry, values as --opt=value, and the database
// name of a dump comes after "--".
#include "backup/jobs.hpp"
#include "backup/options.hpp"
#include "programs/tools.hpp"

#include <optional>
#include <string>
#include <vector>

namespace korvanta::backup {

using programs::MySqlToolPaths;

/// Where a MySQL job dials: the saved host and port, or 127.0.0.1 and a tunnel's local port.
struct MySqlEndpoint {
    std::string host;
    std::int64_t port = 3306;
    bool tunnelled = false;
};

/// The endpoint given a tunnel port found for the connection (if any).
MySqlEndpoint mysql_endpoint(const std::string &saved_host, std::optional<std::int64_t> saved_port,
                             std::optional<std::uint16_t> tunnel_port);

/// --host, --port, --user.
std::vector<std::string> mysql_connection_args(const ToolConnection &c);

/// The TLS argument that goes with a tunnelled endpoint: MariaDB's programs take "--ssl" (they
/// know no "--ssl-mode").
inline constexpr const char *kMySqlRequireTls = "--ssl";

/// The TLS arguments of the saved mode: require → --ssl; verify-ca adds --ssl-ca; verify-full also
/// --ssl-verify-server-cert; a client certificate and key go with any mode but disable.
/// `require_tls` (a tunnel) asks for --ssl at least.
std::vector<std::string> mysql_tls_args(const ToolTls &tls, bool require_tls);

std::vector<std::string> mysql_dump_args(const ToolConnection &c, const MySqlBackupOptions &o, bool require_tls,
                                         const std::string &out_path);
std::vector<std::string> mysql_restore_args(const ToolConnection &c, const MySqlRestoreOptions &o, bool require_tls);
/// The sync's dump, into a private file, and its restoring client, sandboxed like a restore.
std::vector<std::string> mysql_sync_dump_args(const ToolConnection &source, bool require_tls,
                                              const std::string &out_path);
std::vector<std::string> mysql_sync_client_args(const ToolConnection &target, bool require_tls);

JobResult run_mysql_dump(const ToolConnection &c, const MySqlBackupOptions &o, const std::string &dump_program,
                         bool require_tls);
JobResult run_mysql_restore(const ToolConnection &c, const MySqlRestoreOptions &o, const MySqlToolPaths &tools,
                            bool require_tls);
JobResult run_mysql_sync(const ToolConnection &source, const ToolConnection &target, const MySqlToolPaths &tools,
                         bool require_tls);

} // namespace korvanta::backup
