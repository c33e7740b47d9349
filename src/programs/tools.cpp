/*
 * Finds the external database programs and reports where each comes from and which version it is.
 * A program is tested by running it with --version: if the bare name starts, the system's copy is
 * used, otherwise a file bundled under the resource directory, otherwise the bare name with no
 * source. Detection probes a pair of programs through one shared Prober, while each resolve call
 * makes its own. A missing program is an ordinary result here, shown by a false flag or an empty
 * source.
 */
#include "programs/tools.hpp"

#include "util/utf8.hpp"

#include "util/process.hpp"
#include "util/strings.hpp"

#include <map>
#include <system_error>

namespace korvanta::programs {

namespace fs = std::filesystem;

namespace {

// A version text far beyond this is no version output; the cap keeps a runaway program from
// filling memory before its time limit.
constexpr std::size_t kMaxVersionBytes = 1 << 20;

// The two fields answer different questions: a program can have started and still have no usable
// version text.
struct Probe {
    bool started = false;
    std::optional<std::string> version;
};

Probe probe(const std::string &path, std::chrono::milliseconds timeout) {
    SpawnOptions o;
    o.argv = {path, "--version"};
    o.in = Stdio::null();
    CollectLimits lim;
    lim.timeout = timeout;
    lim.max_stdout = kMaxVersionBytes;
    // Nothing from the error stream is used, so none of it is kept.
    lim.max_stderr = 0;
    RunResult r = run_process(std::move(o), lim);
    Probe p;
    // A program that starts but does not finish in time counts as not started, so a hanging system
    // copy gives way to a bundled one.
    p.started = r.started && !r.timed_out;
    // Output that is not valid UTF-8, or a run that reports an error, leaves the version empty
    // while started stays true.
    if (p.started && !r.error && is_valid_utf8(r.out)) p.version = std::string(trim_unicode_whitespace(r.out));
    return p;
}

// Within one detection the same path answers the same: the resolution, found and version
// probes of a program share one run, so a hanging program costs one time limit, not three.
class Prober {
public:
    explicit Prober(std::chrono::milliseconds timeout) : timeout_(timeout) {}
    // The reference stays valid while the Prober lives, because inserting into a std::map does not
    // move its elements; detect_pair holds one result while it asks for the next. Failures are
    // remembered like successes.
    const Probe &run(const std::string &path) {
        auto it = seen_.find(path);
        if (it == seen_.end()) it = seen_.emplace(path, probe(path, timeout_)).first;
        return it->second;
    }

private:
    std::chrono::milliseconds timeout_;
    std::map<std::string, Probe> seen_;
};

// Tests that the file exists, not that it runs. An empty resource directory means there are no
// bundled programs, and a path that cannot be examined counts as absent.
std::optional<std::string> bundled_candidate(const fs::path &resource_dir, const std::string &folder,
                                             const std::string &name) {
    if (resource_dir.empty()) return std::nullopt;
    fs::path candidate = resource_dir / folder / (name + kBundledToolSuffix);
    std::error_code ec;
    auto st = fs::status(candidate, ec);
    if (ec || !fs::exists(st)) return std::nullopt;
    return utf8_lossy(candidate.native()); // path bytes as text, ill-formed parts as U+FFFD
}

// The system copy is probed by its bare name. The bundled file is looked up in either case, but
// pick_tool_source uses it only when the system copy did not start.
ResolvedTool resolve_with(Prober &prober, const fs::path &resource_dir, const std::string &folder,
                          const std::string &name) {
    bool system_started = prober.run(name).started;
    return pick_tool_source(name, system_started, bundled_candidate(resource_dir, folder, name));
}

struct PairStatus {
    bool first_found, second_found;
    std::optional<std::string> first_version, second_version, first_source, second_source;
};

PairStatus detect_pair(const fs::path &resource_dir, const std::string &folder, const std::string &first,
                       const std::string &second, std::chrono::milliseconds timeout) {
    Prober prober(timeout);
    ResolvedTool a = resolve_with(prober, resource_dir, folder, first);
    ResolvedTool b = resolve_with(prober, resource_dir, folder, second);
    // For a system or unresolved program the path is the bare name, so this answer comes from the
    // Prober's map. A bundled path is new and is run here for the first time, so one program costs
    // at most two runs.
    const Probe &pa = prober.run(a.path);
    const Probe &pb = prober.run(b.path);
    return {pa.started, pb.started, pa.version, pb.version, a.source, b.source};
}

// A pair's keys are each program's name followed by the field's suffix.
struct PairKeys {
    std::string first, second;
    const char *found, *version, *source;
};

// Both found flags, then both versions, then both sources: the order the frontend reads.
void pair_to_json(Json &j, const PairStatus &p, const PairKeys &k) {
    // Replaces whatever j held, then inserts the keys pairwise; keep this sequence when adding a
    // field.
    j = Json::object();
    j[k.first + k.found] = p.first_found;
    j[k.second + k.found] = p.second_found;
    j[k.first + k.version] = nullable(p.first_version);
    j[k.second + k.version] = nullable(p.second_version);
    j[k.first + k.source] = nullable(p.first_source);
    j[k.second + k.source] = nullable(p.second_source);
}

} // namespace

// The suffixes start with an underscore, giving keys such as pg_dump_found and pg_restore_version.
void to_json(Json &j, const PgToolsStatus &s) {
    pair_to_json(j,
                 {s.pg_dump_found, s.pg_restore_found, s.pg_dump_version, s.pg_restore_version, s.pg_dump_source,
                  s.pg_restore_source},
                 {"pg_dump", "pg_restore", "_found", "_version", "_source"});
}

// The suffixes are capitalised here, giving mysqldumpFound and mysqlVersion. The keys keep the
// MySQL names although detection runs mariadb-dump and mariadb.
void to_json(Json &j, const MySqlToolsStatus &s) {
    pair_to_json(
        j, {s.mysqldump_found, s.mysql_found, s.mysqldump_version, s.mysql_version, s.mysqldump_source, s.mysql_source},
        {"mysqldump", "mysql", "Found", "Version", "Source"});
}

// With neither copy available the path is still the bare name, so an empty source, not an empty
// path, is the sign that nothing was found.
ResolvedTool pick_tool_source(const std::string &name, bool system_started, const std::optional<std::string> &bundled) {
    if (system_started) return {name, "system"};
    if (bundled) return {*bundled, "bundled"};
    return {name, std::nullopt};
}

ResolvedTool resolve_tool(const fs::path &resource_dir, const std::string &folder, const std::string &name,
                          std::chrono::milliseconds timeout) {
    Prober prober(timeout);
    return resolve_with(prober, resource_dir, folder, name);
}

ResolvedTool resolve_pg_tool(const fs::path &resource_dir, const std::string &name, std::chrono::milliseconds timeout) {
    return resolve_tool(resource_dir, kPgToolsFolder, name, timeout);
}

ResolvedTool resolve_mysql_tool(const fs::path &resource_dir, const std::string &name,
                                std::chrono::milliseconds timeout) {
    return resolve_tool(resource_dir, kMySqlToolsFolder, name, timeout);
}

// Each program is resolved with a Prober of its own, one after the other, so the time limits add
// up: with a timeout of 2 seconds, three hanging programs take about 6. The source is dropped, so
// a path returned here does not prove that the program exists.
PgToolPaths resolve_pg_tool_paths(const fs::path &resource_dir, std::chrono::milliseconds timeout) {
    PgToolPaths p;
    p.pg_dump = resolve_pg_tool(resource_dir, "pg_dump", timeout).path;
    p.pg_restore = resolve_pg_tool(resource_dir, "pg_restore", timeout).path;
    p.psql = resolve_pg_tool(resource_dir, "psql", timeout).path;
    return p;
}

MySqlToolPaths resolve_mysql_tool_paths(const fs::path &resource_dir, std::chrono::milliseconds timeout) {
    MySqlToolPaths p;
    p.dump = resolve_mysql_tool(resource_dir, "mariadb-dump", timeout).path;
    p.client = resolve_mysql_tool(resource_dir, "mariadb", timeout).path;
    return p;
}

// An empty result does not tell a program that failed to start from one whose output was unusable.
std::optional<std::string> tool_version(const std::string &path, std::chrono::milliseconds timeout) {
    return probe(path, timeout).version;
}

PgToolsStatus detect_pg_tools(const fs::path &resource_dir, std::chrono::milliseconds timeout) {
    PairStatus p = detect_pair(resource_dir, kPgToolsFolder, "pg_dump", "pg_restore", timeout);
    return {p.first_found, p.second_found, p.first_version, p.second_version, p.first_source, p.second_source};
}

// The first program is the dump tool and the second the client; the status is filled by position,
// so this order must match its fields.
MySqlToolsStatus detect_mysql_tools(const fs::path &resource_dir, std::chrono::milliseconds timeout) {
    PairStatus p = detect_pair(resource_dir, kMySqlToolsFolder, "mariadb-dump", "mariadb", timeout);
    return {p.first_found, p.second_found, p.first_version, p.second_version, p.first_source, p.second_source};
}

} // namespace korvanta::programs
