#pragma once
// What every backup, restore and sync job shares: the connection values handed to a client
// program, the one completion event, the program-error text, and dump output that only replaces
// the user's file once it is complete.
#include "util/atomic_file.hpp"
#include "util/json.hpp"
#include "util/process.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvanta::backup {

/// A job's outcome: nullopt on success, else the error text for the event.
using JobResult = std::optional<std::string>;

/// The saved TLS settings a client program is started with, so it is as protected as the viewer.
struct ToolTls {
    std::string mode = "disable"; // as saved: "disable", "require", "verify-ca", "verify-full"
    std::optional<std::string> ca_path;
    std::optional<std::string> cert_path;
    std::optional<std::string> key_path;
};

/// The connection values a client-program job connects with.
struct ToolConnection {
    std::string host;
    std::string username;
    std::string database;
    std::string password;
    std::int64_t port = 0;
    /// Dialled through the local end of an open SSH tunnel (`port` is then the tunnel's).
    bool tunnelled = false;
    ToolTls tls;
};

/// The payload of "backup-progress".
struct BackupProgress {
    std::string job_id;
    std::string status; // "completed" or "failed"
    std::optional<double> progress;
    std::optional<std::string> output_line;
    std::optional<std::string> error;
};
void to_json(Json &j, const BackupProgress &p);

inline constexpr const char *kBackupProgressEvent = "backup-progress";

/// The event of a finished job: completed with progress 1.0, or failed with the text.
BackupProgress make_backup_progress(const std::string &job_id, const JobResult &result);

/// A client program's standard error as the job's error text: lossy UTF-8, secrets redacted.
std::string program_error_text(const std::string &stderr_bytes);

/// Keeps at most this much of a piped dump program's standard error.
inline constexpr std::size_t kMaxPipedStderr = 10 * 1024 * 1024;

/// Edits a script on its way to the program that applies it: called once per line (without its
/// line break), it appends what is to be applied in its place to `out`.
using ScriptEditor = std::function<void(std::string_view line, std::string &out)>;

/// A script written by one program (fed, when given, by a third one's output) and applied by another.
struct ScriptRun {
    /// Why a program could not be started (the OS text); the later ones were not started then.
    std::optional<std::string> feeder_start_error, writer_start_error, applier_start_error;
    std::optional<ExitStatus> fed, written; // empty when not started or not waited for
    std::string feed_err, write_err;        // their standard error (at most kMaxPipedStderr bytes)
    RunResult applied;                      // the applier; its standard output is thrown away
    /// The applier was killed because the writer or the feeder failed: it never saw the script's end.
    bool applier_stopped = false;
};

/// Runs `writer` with its standard output passed through `edit` into `applier`'s standard input.
/// The script's last bytes are held back until the writer (and the feeder) have ended with status
/// 0; when either fails the applier is killed instead, so a script that ends its own transaction
/// never commits one that was cut short. Never throws.
ScriptRun run_script(std::optional<SpawnOptions> feeder, SpawnOptions writer, SpawnOptions applier,
                     const ScriptEditor &edit);

/// A dump is written through an AtomicFile (util/atomic_file.hpp) in Mode::Private: a new entry
/// beside the file the user picked, readable by the owner alone, renamed over it by commit() and
/// removed otherwise, so a failed dump never destroys what was there.

/// A client program with its arguments, its environment and standard input from /dev/null.
SpawnOptions program_spawn(const std::string &program, std::vector<std::string> args,
                           std::vector<std::pair<std::string, std::string>> env);

/// One program to its end: the OS text when it cannot start, its redacted standard error when it fails.
JobResult run_to_end(SpawnOptions o);

/// A private temporary file (0600) for a job's intermediate data, removed when dropped.
class ScratchFile {
public:
    /// Creates it in the system's temporary directory; throws Error with the OS text.
    ScratchFile();
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;
    ~ScratchFile();
    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
};

/// The job's text when a temporary dump file cannot be made beside the target.
std::string create_dump_error(const std::string &os_text);

} // namespace korvanta::backup
