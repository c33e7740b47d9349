#pragma once
// Child processes started without a shell: an argv array, extra environment variables (passwords
// travel only this way), standard streams from /dev/null, pipes or files, and an optional time
// limit after which the whole process group is killed.
#include "util/error.hpp"
#include "util/os_error.hpp"

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvanta {

/// An owned file descriptor, closed when it goes out of scope.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd &&o) noexcept : fd_(o.release()) {}
    UniqueFd &operator=(UniqueFd &&o) noexcept;
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) noexcept;
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

/// Where one standard stream of the child goes.
class Stdio {
public:
    enum class Kind { Null, Inherit, Pipe, Fd };
    /// /dev/null: an empty input, or output thrown away.
    static Stdio null() { return Stdio(Kind::Null); }
    /// The parent's own stream.
    static Stdio inherit() { return Stdio(Kind::Inherit); }
    /// A new pipe whose other end the Process keeps (take_stdin/take_stdout/take_stderr).
    static Stdio pipe() { return Stdio(Kind::Pipe); }
    /// An open file or another child's pipe end, handed over to the child.
    static Stdio from_fd(UniqueFd fd) {
        Stdio s(Kind::Fd);
        s.fd_ = std::move(fd);
        return s;
    }

    Kind kind() const { return kind_; }
    UniqueFd &fd() { return fd_; }

private:
    explicit Stdio(Kind k) : kind_(k) {}
    Kind kind_;
    UniqueFd fd_;
};

struct SpawnOptions {
    /// argv[0] is the program: a path when it holds a slash, else looked up in PATH (the PATH given
    /// in `env` when there is one, else this process's).
    std::vector<std::string> argv;
    /// Set in the child on top of this process's environment, replacing variables of the same name.
    std::vector<std::pair<std::string, std::string>> env;
    /// Left out of the child's environment.
    std::vector<std::string> env_remove;
    Stdio in = Stdio::null();
    Stdio out = Stdio::pipe();
    Stdio err = Stdio::pipe();
    std::optional<std::filesystem::path> cwd;
};

/// How a child ended: an exit code, or the signal that killed it.
struct ExitStatus {
    std::optional<int> code;
    std::optional<int> signal;
    bool success() const { return code && *code == 0; }
};

/// A failure to start a program; the text is the operating system's ("No such file or directory
/// (os error 2)").
class SpawnError : public Error {
public:
    SpawnError(const std::string &text, int os_error) : Error(text), os_error_(os_error) {}
    int os_error() const { return os_error_; }

private:
    int os_error_;
};

struct CollectLimits {
    /// Kill the process group and stop when the child has not ended (and closed its pipes) in time.
    std::optional<std::chrono::milliseconds> timeout;
    /// Bytes kept of each captured stream; the rest is read and dropped so the child never blocks.
    std::size_t max_stdout = std::numeric_limits<std::size_t>::max();
    std::size_t max_stderr = std::numeric_limits<std::size_t>::max();
};

struct RunResult {
    /// False when the program could not be started (`error` says why).
    bool started = false;
    /// Why it could not be started or its output not collected; the OS text.
    std::optional<std::string> error;
    /// The time limit ran out and the process group was killed.
    bool timed_out = false;
    ExitStatus status;
    std::string out;
    std::string err;
    bool out_truncated = false;
    bool err_truncated = false;
};

/// One started child. It runs in its own process group so a kill reaches what it started too, and
/// it gets SIGKILL when the thread that started it ends, so no program outlives a killed app: keep
/// the Process on the thread that spawned it until the child has ended.
/// A child still running when its Process is destroyed is killed and reaped.
class Process {
public:
    /// Starts the program; throws SpawnError with the OS text when it cannot be started.
    static Process spawn(SpawnOptions opts);

    Process(Process &&o) noexcept;
    Process &operator=(Process &&o) noexcept;
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;
    ~Process();

    pid_t pid() const { return pid_; }
    /// The parent ends of the pipes asked for with Stdio::pipe() (empty when taken or not piped).
    UniqueFd take_stdin() { return std::move(in_); }
    UniqueFd take_stdout() { return std::move(out_); }
    UniqueFd take_stderr() { return std::move(err_); }

    /// Waits for the child to end; with a limit, nullopt when it is still running then.
    std::optional<ExitStatus> wait(std::optional<std::chrono::milliseconds> limit = std::nullopt);
    /// The status when the child has ended, without waiting.
    std::optional<ExitStatus> try_wait();
    /// SIGKILL to the child's process group (nothing once the child has been reaped).
    void kill();

    /// Reads the stdout and stderr pipes the Process still holds, both at once (so a child filling
    /// either pipe never blocks), until they close and the child ends. On timeout the group is
    /// killed and reaped. `started` is true in the result.
    RunResult collect(const CollectLimits &limits = {});

private:
    Process() = default;
    void reap_blocking();
    std::optional<ExitStatus> reap(bool block);

    pid_t pid_ = -1;
    bool reaped_ = false;
    ExitStatus status_;
    UniqueFd pidfd_;
    UniqueFd in_, out_, err_;
};

/// Starts a program and collects its output: a start failure comes back in the result
/// (`started` false, `error` the OS text), never as an exception.
RunResult run_process(SpawnOptions opts, const CollectLimits &limits = {});

/// Reads a pipe to its end (for a stream drained on a thread of its own), keeping at most `max_keep`
/// bytes; `truncated` tells whether bytes were dropped. Throws Error with the OS text on a read error.
std::string read_to_end(int fd, std::size_t max_keep = std::numeric_limits<std::size_t>::max(),
                        bool *truncated = nullptr);

} // namespace korvanta
