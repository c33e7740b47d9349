/*
 * Backs up, restores and copies MySQL databases by running the dump and client programs. Small
 * builders turn a connection and its options into argument lists, and the password travels apart
 * from them in the environment. The job functions start a program with such a list, wait for it
 * and reduce the outcome to a JobResult. A backup reaches its target path only on success, whereas
 * a restore or the second half of a sync changes the target statement by statement, so their
 * failures get a text that says how far the script came.
 */
#include "backup/mysql_jobs.hpp"

#include <fmt/format.h>

#include <fcntl.h>

#include <cerrno>

namespace korvanta::backup {

namespace {

// The environment keeps the password out of the argument list, which other users of the machine
// can often read from the process table.
SpawnOptions mysql_spawn(const std::string &program, std::vector<std::string> args, const std::string &password) {
    return program_spawn(program, std::move(args), {{"MYSQL_PWD", password}});
}

// The client stops at the first failing statement and names its line. What ran before it cannot be
// taken back (MariaDB commits every DDL statement at once), so the job says where the target now stands.
std::string restore_error_text(const std::string &err) {
    std::string text = program_error_text(err);
    constexpr std::string_view kAt = ") at line ";
    auto at = err.find(kAt);
    if (at == std::string::npos || err.rfind("ERROR ", at) == std::string::npos) return text;
    std::size_t start = at + kAt.size(), end = start;
    while (end < err.size() && err[end] >= '0' && err[end] <= '9')
        ++end;
    if (end == start) return text;
    return fmt::format("{}\nNothing was undone: the statements before line {} of the script stay applied, and "
                       "none after it ran.",
                       text, err.substr(start, end - start));
}

// Works as run_to_end does, except that a failing exit status gets the restore text with its line
// number.
JobResult run_restore_client(SpawnOptions s) {
    RunResult r = run_process(std::move(s));
    if (!r.started || r.error) return r.error.value_or("");
    if (!r.status.success()) return restore_error_text(r.err);
    return std::nullopt;
}

} // namespace

MySqlEndpoint mysql_endpoint(const std::string &saved_host, std::optional<std::int64_t> saved_port,
                             std::optional<std::uint16_t> tunnel_port) {
    if (tunnel_port) return {"127.0.0.1", *tunnel_port, true};
    return {saved_host, saved_port.value_or(3306), false};
}

// Any mode other than the three tested here counts as not asking for TLS, and the saved
// certificate paths are then ignored. The result is empty in that case unless require_tls is set,
// which adds the one requiring flag.
std::vector<std::string> mysql_tls_args(const ToolTls &tls, bool require_tls) {
    std::vector<std::string> args;
    const std::string &m = tls.mode;
    bool verify = m == "verify-ca" || m == "verify-full";
    if (m != "require" && !verify) {
        if (require_tls) args.emplace_back(kMySqlRequireTls);
        return args;
    }
    args.emplace_back(kMySqlRequireTls);
    // A CA given under "require" too: the client then checks the chain against it.
    if (tls.ca_path) args.push_back(fmt::format("--ssl-ca={}", *tls.ca_path));
    if (tls.cert_path) args.push_back(fmt::format("--ssl-cert={}", *tls.cert_path));
    if (tls.key_path) args.push_back(fmt::format("--ssl-key={}", *tls.key_path));
    if (m == "verify-full") args.emplace_back("--ssl-verify-server-cert");
    return args;
}

std::vector<std::string> mysql_connection_args(const ToolConnection &c) {
    return {fmt::format("--host={}", c.host), fmt::format("--port={}", c.port), fmt::format("--user={}", c.username)};
}

std::vector<std::string> mysql_dump_args(const ToolConnection &c, const MySqlBackupOptions &o, bool require_tls,
                                         const std::string &out_path) {
    auto args = mysql_connection_args(c);
    if (o.single_transaction) args.emplace_back("--single-transaction");
    if (o.no_data) args.emplace_back("--no-data");
    if (o.routines) args.emplace_back("--routines");
    if (o.triggers) args.emplace_back("--triggers");
    if (o.events) args.emplace_back("--events");
    // The program writes the dump to this path itself, so its standard output carries no part of
    // the script.
    args.push_back(fmt::format("--result-file={}", out_path));
    for (auto &a : mysql_tls_args(c.tls, require_tls))
        args.push_back(std::move(a));
    // The name alone, not under --databases: the script then carries no USE statement and runs in
    // whichever database a restore names.
    args.emplace_back("--");
    args.push_back(o.database);
    return args;
}

// The script is not among the arguments: it arrives on standard input, which the caller must set.
// Joining the name to --database= keeps one that starts with a dash from being read as an option.
std::vector<std::string> mysql_restore_args(const ToolConnection &c, const MySqlRestoreOptions &o, bool require_tls) {
    auto args = mysql_connection_args(c);
    args.push_back(fmt::format("--database={}", o.database));
    // A script file may hold client commands; none of them may reach the file system or a shell.
    args.emplace_back("--sandbox");
    for (auto &a : mysql_tls_args(c.tls, require_tls))
        args.push_back(std::move(a));
    return args;
}

std::vector<std::string> mysql_sync_dump_args(const ToolConnection &source, bool require_tls,
                                              const std::string &out_path) {
    auto args = mysql_connection_args(source);
    args.emplace_back("--single-transaction");
    // Each table in the script is dropped before it is created, so a table of the same name in the
    // target is replaced. Tables that exist only in the target are not named in the script and
    // stay.
    args.emplace_back("--add-drop-table");
    args.push_back(fmt::format("--result-file={}", out_path));
    for (auto &a : mysql_tls_args(source.tls, require_tls))
        args.push_back(std::move(a));
    args.emplace_back("--");
    args.push_back(source.database);
    return args;
}

std::vector<std::string> mysql_sync_client_args(const ToolConnection &target, bool require_tls) {
    auto args = mysql_connection_args(target);
    // The script names no database of its own, so this option decides where its tables land.
    args.push_back(fmt::format("--database={}", target.database));
    args.emplace_back("--sandbox");
    for (auto &a : mysql_tls_args(target.tls, require_tls))
        args.push_back(std::move(a));
    return args;
}

JobResult run_mysql_dump(const ToolConnection &c, const MySqlBackupOptions &o, const std::string &dump_program,
                         bool require_tls) {
    std::optional<AtomicFile> out;
    try {
        out.emplace(o.file_path, AtomicFile::Kind::File, AtomicFile::Mode::Private);
    } catch (const Error &e) {
        return create_dump_error(e.what());
    }
    // On failure the AtomicFile goes out of scope without commit, which removes the temporary file
    // and leaves an earlier dump at the target path as it was.
    if (auto failed = run_to_end(
            mysql_spawn(dump_program, mysql_dump_args(c, o, require_tls, out->temp_path().string()), c.password)))
        return failed;
    try {
        out->commit();
    } catch (const Error &e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

JobResult run_mysql_restore(const ToolConnection &c, const MySqlRestoreOptions &o, const MySqlToolPaths &tools,
                            bool require_tls) {
    // Opened before the client starts, so a missing or unreadable script fails without a
    // connection to the server.
    UniqueFd file(::open(o.file_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return fmt::format("open dump: {}", os_error_text(errno));
    SpawnOptions s = mysql_spawn(tools.client, mysql_restore_args(c, o, require_tls), c.password);
    s.in = Stdio::from_fd(std::move(file));
    return run_restore_client(std::move(s));
}

// The prefix "dump: " or "restore: " tells which half failed; after a "dump: " error the target
// has not been touched.
JobResult run_mysql_sync(const ToolConnection &source, const ToolConnection &target, const MySqlToolPaths &tools,
                         bool require_tls) {
    // The whole dump lands in a private file first; the target is touched only once it is complete.
    std::optional<ScratchFile> file;
    try {
        file.emplace();
    } catch (const Error &e) {
        return fmt::format("dump: {}", e.what());
    }
    // Each side settles TLS for itself. With require_tls false, a direct source and a tunnelled
    // target, only the target's client is made to use TLS, unless the source's saved mode asks for
    // it too.
    RunResult dumped = run_process(
        mysql_spawn(tools.dump, mysql_sync_dump_args(source, require_tls || source.tunnelled, file->path().string()),
                    source.password));
    if (!dumped.started || dumped.error) return fmt::format("dump: {}", dumped.error.value_or(""));
    if (!dumped.status.success()) return fmt::format("dump: {}", program_error_text(dumped.err));

    // Opened only after the dump program has ended, so the client reads the finished script from
    // its first byte. The scratch file lives until this function returns, after the client has
    // ended.
    UniqueFd in(::open(file->path().c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return fmt::format("restore: {}", os_error_text(errno));
    SpawnOptions c =
        mysql_spawn(tools.client, mysql_sync_client_args(target, require_tls || target.tunnelled), target.password);
    c.in = Stdio::from_fd(std::move(in));
    if (auto failed = run_restore_client(std::move(c))) return fmt::format("restore: {}", *failed);
    return std::nullopt;
}

} // namespace korvanta::backup
