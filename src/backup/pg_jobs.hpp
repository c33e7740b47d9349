#pragma once
// PostgreSQL dump, restore and sync through pg_dump, pg_restore and psql. Passwords travel only in
// PGPASSWORD; every argument is one argv entry, values written as --opt=value.
#include "backup/jobs.hpp"
#include "backup/options.hpp"
#include "programs/tools.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::backup {

using programs::PgToolPaths;

/// A path that never exists: libpq reads it as "no such file" instead of a default under ~/.postgresql.
inline constexpr const char *kPgNoFile = "/nonexistent/korvanta-no-file";

/// The environment of a PostgreSQL program: PGPASSWORD, the connection's TLS settings (PGSSLMODE,
/// PGSSLROOTCERT, PGSSLCERT, PGSSLKEY) and, through a tunnel, PGHOSTADDR=127.0.0.1.
std::vector<std::pair<std::string, std::string>> pg_tool_env(const ToolConnection &c);

/// --host, --port, --username, --dbname, --no-password. A database name that libpq would read as a connection
/// string (it holds "=" or starts with a postgres URI scheme) is wrapped as dbname='...' so that
/// it can only ever name a database.
std::vector<std::string> pg_connection_args(const ToolConnection &c);

/// The format argument of pg_dump and pg_restore ("--format=c", "t", "d"), or nullopt.
std::optional<std::string> pg_format_arg(const std::string &format);

/// pg_dump's arguments for a dump into `out_path`.
std::vector<std::string> pg_dump_args(const ToolConnection &c, const BackupOptions &o, const std::string &out_path);
/// psql's arguments for a plain-format restore: the file in one transaction, stopping at an error.
std::vector<std::string> psql_restore_args(const ToolConnection &c, const RestoreOptions &o);
/// pg_restore's arguments for any other format: the archive written out as one transaction's
/// script on standard output, for psql to apply; the file comes last, after "--".
std::vector<std::string> pg_restore_args(const RestoreOptions &o);
/// psql applying a script from standard input to `c`, stopping at the first error.
std::vector<std::string> psql_script_args(const ToolConnection &c);
/// The sync's pg_dump (archive to standard output) and pg_restore (archive from standard input,
/// the target's script to standard output).
std::vector<std::string> pg_sync_dump_args(const ToolConnection &source, const std::optional<std::string> &schema,
                                           const std::optional<std::vector<std::string>> &tables);
std::vector<std::string> pg_sync_restore_args();

/// Edits pg_restore's script on its way to psql: among the drops of a clean restore, a constraint
/// drop that PostgreSQL refuses because the constraint belongs to a partitioned parent's is
/// skipped (the parent's drop takes it), so a clean restore of partitioned tables can succeed in
/// one transaction. Every other line, and every other error, is left as it is.
class PgScriptEditor {
public:
    void operator()(std::string_view line, std::string &out);

private:
    enum class State { Header, Drops, Body };
    State state_ = State::Header;
};

JobResult run_pg_dump(const ToolConnection &c, const BackupOptions &o, const PgToolPaths &tools);
JobResult run_pg_restore(const ToolConnection &c, const RestoreOptions &o, const PgToolPaths &tools);
JobResult run_pg_sync(const ToolConnection &source, const ToolConnection &target,
                      const std::optional<std::string> &schema, const std::optional<std::vector<std::string>> &tables,
                      const PgToolPaths &tools);

} // namespace korvanta::backup
