#include "backup/pg_jobs.hpp"

#include "util/strings.hpp"

#include <fmt/format.h>

#include <csignal>
#include <functional>

namespace korvanta::backup {

namespace {

bool read_as_conninfo(const std::string &db) {
    return db.find('=') != std::string::npos || db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

// A conninfo value: single quotes, with backslash and single quote escaped by a backslash.
std::string conninfo_value(const std::string &v) {
    std::string out = "'";
    for (char ch : v) {
        if (ch == '\\' || ch == '\'') out += '\\';
        out += ch;
    }
    out += '\'';
    return out;
}

SpawnOptions pg_spawn(const std::string &program, std::vector<std::string> args, const ToolConnection &c) {
    SpawnOptions o = program_spawn(program, std::move(args), pg_tool_env(c));
    if (!c.tunnelled) o.env_remove = {"PGHOSTADDR"};
    return o;
}

} // namespace

std::vector<std::pair<std::string, std::string>> pg_tool_env(const ToolConnection &c) {
    // Every TLS variable is set, so none leaks in from the environment, and the files libpq would
    // otherwise pick up from ~/.postgresql are never read.
    // As the viewer: both verify modes check the name too, and "require" with a CA file checks the
    // chain against it.
    std::string mode = "disable";
    if (c.tls.mode == "require") mode = c.tls.ca_path ? "verify-ca" : "require";
    if (c.tls.mode == "verify-ca" || c.tls.mode == "verify-full") mode = "verify-full";
    std::string root = mode != "disable" && mode != "require" && c.tls.ca_path ? *c.tls.ca_path : kPgNoFile;
    // Set also when empty, so no password of ours leaks in from elsewhere.
    std::vector<std::pair<std::string, std::string>> env = {
        {"PGPASSWORD", c.password},
        {"PGSSLMODE", mode},
        {"PGSSLROOTCERT", root},
        {"PGSSLCERT", c.tls.cert_path.value_or(kPgNoFile)},
        {"PGSSLKEY", c.tls.key_path.value_or(kPgNoFile)},
    };
    // Through a tunnel libpq dials loopback but checks the certificate against the configured host.
    if (c.tunnelled) env.emplace_back("PGHOSTADDR", "127.0.0.1");
    return env;
}

std::vector<std::string> pg_connection_args(const ToolConnection &c) {
    std::string db = read_as_conninfo(c.database) ? "dbname=" + conninfo_value(c.database) : c.database;
    // --no-password: a program started from a terminal would otherwise stop at a password prompt
    // that nobody answers.
    return {fmt::format("--host={}", c.host), fmt::format("--port={}", c.port),
            fmt::format("--username={}", c.username), fmt::format("--dbname={}", db), "--no-password"};
}

std::optional<std::string> pg_format_arg(const std::string &format) {
    if (format == "custom") return "--format=c";
    if (format == "tar") return "--format=t";
    if (format == "directory") return "--format=d";
    return std::nullopt;
}

std::vector<std::string> pg_dump_args(const ToolConnection &c, const BackupOptions &o, const std::string &out_path) {
    auto args = pg_connection_args(c);
    if (auto f = pg_format_arg(o.format)) args.push_back(*f);
    if (o.no_owner) args.emplace_back("--no-owner");
    if (o.schema) args.push_back(fmt::format("--schema={}", *o.schema));
    if (o.tables)
        for (const auto &t : *o.tables)
            args.push_back(fmt::format("--table={}", t));
    args.push_back(fmt::format("--file={}", out_path));
    return args;
}

std::vector<std::string> psql_restore_args(const ToolConnection &c, const RestoreOptions &o) {
    auto args = pg_connection_args(c);
    // Without it psql carries on past failing statements and still exits 0.
    args.emplace_back("--set=ON_ERROR_STOP=1");
    // All or nothing: the whole file in one transaction.
    args.emplace_back("--single-transaction");
    args.push_back(fmt::format("--file={}", o.file_path));
    return args;
}

std::vector<std::string> pg_restore_args(const RestoreOptions &o) {
    std::vector<std::string> args;
    if (auto f = pg_format_arg(o.format)) args.push_back(*f);
    if (o.clean) {
        args.emplace_back("--clean");
        args.emplace_back("--if-exists");
    }
    if (o.schema) args.push_back(fmt::format("--schema={}", *o.schema));
    // The script opens one transaction and commits it last, and goes to standard output.
    args.emplace_back("--single-transaction");
    args.emplace_back("--file=-");
    // A path that begins with "-" must not be read as an option.
    args.emplace_back("--");
    args.push_back(o.file_path);
    return args;
}

std::vector<std::string> psql_script_args(const ToolConnection &c) {
    auto args = pg_connection_args(c);
    args.emplace_back("--no-psqlrc");
    args.emplace_back("--quiet");
    // The first failing statement ends the session, and with it the script's open transaction.
    args.emplace_back("--set=ON_ERROR_STOP=1");
    return args;
}

void PgScriptEditor::operator()(std::string_view line, std::string &out) {
    constexpr std::string_view kOpen = "DO $kv_drop$BEGIN EXECUTE $kv_stmt$";
    constexpr std::string_view kClose = "$kv_stmt$; EXCEPTION WHEN invalid_table_definition THEN NULL; END$kv_drop$;";
    // The drops come between the script's BEGIN and its first object header ("--").
    if (state_ == State::Header) {
        if (line == "BEGIN;") state_ = State::Drops;
    } else if (state_ == State::Drops) {
        if (line == "--") state_ = State::Body;
        // A partition's constraint that its parent's constraint owns cannot be dropped on its own
        // ("cannot drop inherited constraint"); it goes with the parent's, dropped a few lines on.
        else if (line.starts_with("ALTER TABLE ") && line.find(" DROP CONSTRAINT ") != std::string_view::npos &&
                 line.ends_with(";") && line.find("$kv_") == std::string_view::npos) {
            out += kOpen;
            out += line.substr(0, line.size() - 1);
            out += kClose;
            return;
        }
    }
    out += line;
}

std::vector<std::string> pg_sync_dump_args(const ToolConnection &source, const std::optional<std::string> &schema,
                                           const std::optional<std::vector<std::string>> &tables) {
    auto args = pg_connection_args(source);
    args.emplace_back("--format=c");
    args.emplace_back("--no-owner");
    if (schema) args.push_back(fmt::format("--schema={}", *schema));
    if (tables)
        for (const auto &t : *tables)
            args.push_back(fmt::format("--table={}", t));
    return args;
}

std::vector<std::string> pg_sync_restore_args() {
    return {"--no-owner", "--clean", "--if-exists", "--single-transaction", "--file=-"};
}

JobResult run_pg_dump(const ToolConnection &c, const BackupOptions &o, const PgToolPaths &tools) {
    auto kind = o.format == "directory" ? AtomicFile::Kind::Directory : AtomicFile::Kind::File;
    std::optional<AtomicFile> out;
    try {
        out.emplace(o.file_path, kind, AtomicFile::Mode::Private);
    } catch (const Error &e) {
        return create_dump_error(e.what());
    }
    if (auto failed = run_to_end(pg_spawn(tools.pg_dump, pg_dump_args(c, o, out->temp_path().string()), c)))
        return failed;
    try {
        out->commit();
    } catch (const Error &e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

namespace {

// The job's text of a failed script run: the applier's error, unless the writer failed first (then
// the applier only lost the rest of the script, or was stopped for it).
std::optional<std::string> script_error(const ScriptRun &r) {
    if (r.writer_start_error) return *r.writer_start_error;
    if (r.applier_start_error) return *r.applier_start_error;
    bool applied = r.applied.status.success() && !r.applier_stopped;
    bool written = r.written && r.written->success();
    bool writer_lost_reader = r.written && r.written->signal == SIGPIPE && !applied;
    if (!written && !writer_lost_reader) return program_error_text(r.write_err);
    if (!applied) return program_error_text(r.applied.err);
    return std::nullopt;
}

} // namespace

JobResult run_pg_restore(const ToolConnection &c, const RestoreOptions &o, const PgToolPaths &tools) {
    if (o.format == "plain") return run_to_end(pg_spawn(tools.psql, psql_restore_args(c, o), c));
    // pg_restore writes the restore as one transaction; psql applies it and, at the first error,
    // ends the session, so the target is either the archive's or as it was.
    PgScriptEditor edit;
    ScriptRun r = run_script(std::nullopt, pg_spawn(tools.pg_restore, pg_restore_args(o), c),
                             pg_spawn(tools.psql, psql_script_args(c), c), std::ref(edit));
    return script_error(r);
}

JobResult run_pg_sync(const ToolConnection &source, const ToolConnection &target,
                      const std::optional<std::string> &schema, const std::optional<std::vector<std::string>> &tables,
                      const PgToolPaths &tools) {
    PgScriptEditor edit;
    ScriptRun r = run_script(pg_spawn(tools.pg_dump, pg_sync_dump_args(source, schema, tables), source),
                             pg_spawn(tools.pg_restore, pg_sync_restore_args(), target),
                             pg_spawn(tools.psql, psql_script_args(target), target), std::ref(edit));
    if (r.feeder_start_error) return fmt::format("Failed to start pg_dump: {}", *r.feeder_start_error);
    // pg_dump killed by SIGPIPE only lost its reader: the restore's own failure is the cause to report.
    auto restored = script_error(r);
    bool lost_reader = r.fed && r.fed->signal == SIGPIPE && restored;
    if (!lost_reader && (!r.fed || !r.fed->success()))
        return fmt::format("pg_dump failed: {}", program_error_text(r.feed_err));
    if (restored) return fmt::format("pg_restore failed: {}", *restored);
    return std::nullopt;
}

} // namespace korvanta::backup
