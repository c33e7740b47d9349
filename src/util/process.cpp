/*
 * Runs external programs through fork and execve and gathers what they print. Process::spawn
 * settles the program, environment and descriptors in the parent, so the forked child has little
 * left but system calls, and it learns of a failed start through a pipe that a successful exec
 * closes by itself. The Process it returns owns the child's pid and the parent's pipe ends.
 * Waiting, killing and destruction all depend on reap, which records the status once and marks the
 * pid as finished. Output is drained to the end before the child is waited for, both against one
 * deadline.
 */
#include "util/process.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace korvanta {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void throw_spawn(int e) {
    throw SpawnError(os_error_text(e), e);
}

std::string_view env_name(std::string_view entry) {
    auto eq = entry.find('=');
    return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

// The program file for argv[0], searched in PATH the way execvp does: the first executable regular
// file wins; EACCES is reported when only unusable candidates were seen. Only absolute entries
// count: an empty or relative one would run whatever lies in the working directory.
std::string find_program(const std::string &name, const std::string &search_path) {
    // A name with a slash is returned unchecked, so a bad path shows up later as the errno of
    // execve in the child.
    if (name.empty()) throw_spawn(ENOENT);
    if (name.find('/') != std::string::npos) return name;
    bool denied = false;
    std::size_t start = 0;
    // The bound is inclusive so that an empty search path or a trailing colon still yields its
    // last, empty entry. "/usr/bin::bin:/bin" gives "/usr/bin", "", "bin" and "/bin", of which the
    // middle two are skipped.
    while (start <= search_path.size()) {
        auto colon = search_path.find(':', start);
        if (colon == std::string::npos) colon = search_path.size();
        std::string dir = search_path.substr(start, colon - start);
        start = colon + 1;
        if (dir.empty() || dir.front() != '/') continue;
        std::string candidate = dir;
        candidate += '/';
        candidate += name;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0) {
            if (S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
            // Something by that name exists but is a directory or not executable. The search goes
            // on, and this matters only if no later entry fits.
            denied = true;
        }
    }
    throw_spawn(denied ? EACCES : ENOENT);
}

// The search reads `env` from the back, so with PATH given twice the last one counts, the same
// choice build_env makes. This process's own PATH is consulted only when `env` has none and
// `env_remove` does not name it.
std::string lookup_path(const SpawnOptions &o) {
    for (auto it = o.env.rbegin(); it != o.env.rend(); ++it)
        if (it->first == "PATH") return it->second;
    bool removed = false;
    for (const auto &n : o.env_remove)
        removed = removed || n == "PATH";
    if (!removed)
        if (const char *p = std::getenv("PATH")) return p;
    return "/bin:/usr/bin";
}

// Builds the "NAME=value" entries for execve: first the inherited ones that neither list names,
// then those from `env`. A name in `env_remove` is dropped even if `env` sets it too.
std::vector<std::string> build_env(const SpawnOptions &o) {
    auto overridden = [&](std::string_view name) {
        for (const auto &[k, v] : o.env)
            if (k == name) return true;
        for (const auto &k : o.env_remove)
            if (k == name) return true;
        return false;
    };
    std::vector<std::string> env;
    for (char **e = environ; e && *e; ++e)
        if (!overridden(env_name(*e))) env.emplace_back(*e);
    for (std::size_t i = 0; i < o.env.size(); ++i) {
        // For A=1, B=2, A=3 the first A sees a later one and is skipped, leaving B=2 and A=3, so
        // the child gets no duplicate names.
        bool later = false; // the last setting of a name wins
        for (std::size_t j = i + 1; j < o.env.size(); ++j)
            later = later || o.env[j].first == o.env[i].first;
        bool removed = false;
        for (const auto &k : o.env_remove)
            removed = removed || k == o.env[i].first;
        if (!later && !removed) env.push_back(o.env[i].first + "=" + o.env[i].second);
    }
    return env;
}

// Keeps descriptors handed to the child away from 0-2, so the dup2 steps cannot clobber each other.
UniqueFd above_stdio(UniqueFd fd) {
    // A low number turns up when this process itself runs with a standard stream closed. The
    // duplicate is at least 3, and the original closes as `fd` goes out of scope. Since source and
    // target then always differ, dup2 really copies and clears close-on-exec on the target.
    if (fd.get() >= 3) return fd;
    int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) throw_spawn(errno);
    return UniqueFd(moved);
}

// At most one field is set: exit code 3 gives code 3 and no signal, while a SIGKILL gives signal 9
// and no code, so success() is false.
ExitStatus decode_status(int st) {
    ExitStatus s;
    if (WIFEXITED(st)) s.code = WEXITSTATUS(st);
    if (WIFSIGNALED(st)) s.signal = WTERMSIG(st);
    return s;
}

// Rounds up, so 0.4 ms left becomes 1 and not 0, which callers take to mean the deadline has
// passed. The upper bound keeps the value within poll's int.
int poll_ms(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

} // namespace

UniqueFd &UniqueFd::operator=(UniqueFd &&o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
}

// Closes the old descriptor before storing the new one, so `fd` must not be the number already
// held.
void UniqueFd::reset(int fd) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

namespace {

// Everything the child needs, prepared before the fork: after it only async-signal-safe calls run.
struct ChildPlan {
    const char *program = nullptr;
    char *const *argv = nullptr;
    char *const *envp = nullptr;
    const char *cwd = nullptr;
    int dup_from[3] = {-1, -1, -1}; // the descriptor that becomes 0, 1, 2 (-1: inherited)
    int report_fd = -1;             // the errno of a failed step goes here
    pid_t parent = -1;
};

[[noreturn]] void child_fail(int fd) {
    // Saved first, because write may change errno. The parent expects exactly these bytes, and
    // _exit skips the exit handlers and stream buffers copied from the parent.
    int e = errno;
    ssize_t ignored = ::write(fd, &e, sizeof e);
    (void)ignored;
    ::_exit(127);
}

void close_from(int lo, int hi) {
    if (lo > hi) return;
    // One call closes the range where the kernel supports it; otherwise the loop closes
    // descriptors one by one, up to 65535 at most. An empty range, as when the report pipe is
    // descriptor 3, has already returned.
    if (::syscall(SYS_close_range, static_cast<unsigned>(lo), static_cast<unsigned>(hi), 0U) == 0) return;
    for (int fd = lo; fd <= std::min(hi, 65535); ++fd)
        ::close(fd);
}

[[noreturn]] void run_child(const ChildPlan &c) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    // Default dispositions: an ignored SIGPIPE or a handler of ours must not carry over into pg_dump.
    for (int sig = 1; sig < NSIG; ++sig)
        ::sigaction(sig, &dfl, nullptr);
    // A group of its own, so a kill reaches what the program starts too.
    if (::setpgid(0, 0) != 0) child_fail(c.report_fd);
    // The program ends with us, even when we are killed and nothing of ours runs.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) child_fail(c.report_fd);
    if (::getppid() != c.parent) ::_exit(127); // we died before the line above took hold
    for (int target = 0; target < 3; ++target)
        if (c.dup_from[target] >= 0 && ::dup2(c.dup_from[target], target) < 0) child_fail(c.report_fd);
    // Nothing else of ours leaks into the child, whoever forgot O_CLOEXEC; the report pipe closes on exec.
    close_from(3, c.report_fd - 1);
    close_from(c.report_fd + 1, INT32_MAX);
    // The directory changes before execve, so a relative program path with a slash, such as
    // "./tool", is resolved against `cwd` and not the parent's directory.
    if (c.cwd && ::chdir(c.cwd) != 0) child_fail(c.report_fd);
    // The signal mask survives exec. Without this the program would start with everything blocked,
    // as spawn left it around the fork. It must follow the reset of the dispositions.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(c.program, c.argv, c.envp);
    // execve returns only on failure, so reaching this line means errno holds its reason.
    child_fail(c.report_fd);
}

} // namespace

Process Process::spawn(SpawnOptions opts) {
    if (opts.argv.empty()) throw_spawn(EINVAL);
    std::string program = find_program(opts.argv[0], lookup_path(opts));
    std::vector<std::string> env = build_env(opts);

    // Its pid stays -1 until the start is confirmed, so an exception before then closes the
    // descriptors but makes the destructor kill nothing.
    Process p;
    UniqueFd child_ends[3];
    Stdio *streams[3] = {&opts.in, &opts.out, &opts.err};
    UniqueFd *parent_ends[3] = {&p.in_, &p.out_, &p.err_};
    for (int target = 0; target < 3; ++target) {
        Stdio &s = *streams[target];
        switch (s.kind()) {
        case Stdio::Kind::Inherit:
            break;
        case Stdio::Kind::Null: {
            UniqueFd null(::open("/dev/null", (target == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC));
            if (!null) throw_spawn(errno);
            child_ends[target] = above_stdio(std::move(null));
            break;
        }
        case Stdio::Kind::Pipe: {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) != 0) throw_spawn(errno);
            // Both ends are owned at once, so neither leaks if above_stdio throws.
            UniqueFd r(fds[0]), w(fds[1]);
            // stdin: the child reads; stdout/stderr: the child writes.
            if (target == 0) {
                child_ends[target] = above_stdio(std::move(r));
                *parent_ends[target] = std::move(w);
            } else {
                child_ends[target] = above_stdio(std::move(w));
                *parent_ends[target] = std::move(r);
            }
            break;
        }
        case Stdio::Kind::Fd:
            if (!s.fd()) throw_spawn(EBADF);
            child_ends[target] = above_stdio(std::move(s.fd()));
            break;
        }
    }
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) throw_spawn(errno);
    UniqueFd report_r(report[0]);
    UniqueFd report_w = above_stdio(UniqueFd(report[1]));

    std::vector<char *> argv;
    for (auto &a : opts.argv)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    ChildPlan plan;
    plan.program = program.c_str();
    plan.argv = argv.data();
    plan.envp = envp.data();
    plan.cwd = opts.cwd ? opts.cwd->c_str() : nullptr;
    for (int target = 0; target < 3; ++target)
        plan.dup_from[target] = child_ends[target] ? child_ends[target].get() : -1;
    plan.report_fd = report_w.get();
    plan.parent = ::getpid();

    // No signal handler of ours may run in the child before its dispositions are reset.
    sigset_t all, old;
    // The child inherits this full mask and lifts it in run_child; the parent restores its own
    // right after the fork.
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t pid = ::fork();
    if (pid == 0) run_child(plan);
    // Kept before the mask is restored, since that call could overwrite the reason fork failed.
    int fork_errno = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0) throw_spawn(fork_errno);

    // The parent's copy of the write end must go before the read below, or the read would not see
    // the end of the pipe after a successful exec.
    report_w.reset();
    // Likewise, a write end of stdout or stderr left open here would keep collect from ever seeing
    // the end of that stream.
    for (auto &end : child_ends)
        end.reset();
    int child_errno = 0;
    ssize_t got;
    do {
        got = ::read(report_r.get(), &child_errno, sizeof child_errno);
    } while (got < 0 && errno == EINTR);
    // A full int is the errno of a failed step, and the child is already exiting, so it is reaped
    // here to leave no zombie. End of file means that exec went through.
    if (got == static_cast<ssize_t>(sizeof child_errno)) {
        int st = 0;
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        throw_spawn(child_errno);
    }
    p.pid_ = pid;
    // A pidfd lets a timed wait sleep in poll; without one (old kernels) wait() polls waitpid.
    long pidfd = ::syscall(SYS_pidfd_open, pid, 0);
    if (pidfd >= 0) p.pidfd_.reset(static_cast<int>(pidfd));
    return p;
}

Process::Process(Process &&o) noexcept
    : pid_(std::exchange(o.pid_, -1)), reaped_(o.reaped_), status_(o.status_), pidfd_(std::move(o.pidfd_)),
      in_(std::move(o.in_)), out_(std::move(o.out_)), err_(std::move(o.err_)) {}

Process &Process::operator=(Process &&o) noexcept {
    if (this != &o) {
        // The child held so far is killed and reaped before its pid is overwritten, as afterwards
        // nothing could reach it.
        if (pid_ > 0 && !reaped_) {
            kill();
            reap(true);
        }
        pid_ = std::exchange(o.pid_, -1);
        reaped_ = o.reaped_;
        status_ = o.status_;
        pidfd_ = std::move(o.pidfd_);
        in_ = std::move(o.in_);
        out_ = std::move(o.out_);
        err_ = std::move(o.err_);
    }
    return *this;
}

Process::~Process() {
    if (pid_ > 0 && !reaped_) {
        kill();
        reap(true);
    }
}

std::optional<ExitStatus> Process::reap(bool block) {
    // Once reaped, the pid may belong to another process, so waitpid must not be called on it
    // again; later calls get the stored status.
    if (reaped_) return status_;
    if (pid_ <= 0) return std::nullopt;
    int st = 0;
    pid_t rc;
    do {
        rc = ::waitpid(pid_, &st, block ? 0 : WNOHANG);
    } while (rc < 0 && errno == EINTR);
    // Happens only with WNOHANG: the child is still running.
    if (rc == 0) return std::nullopt;
    reaped_ = true;
    pidfd_.reset();
    // rc < 0: someone else reaped it (ECHILD); the status is unknown.
    if (rc == pid_) status_ = decode_status(st);
    return status_;
}

void Process::reap_blocking() {
    reap(true);
}

std::optional<ExitStatus> Process::try_wait() {
    return reap(false);
}

std::optional<ExitStatus> Process::wait(std::optional<std::chrono::milliseconds> limit) {
    if (!limit) return reap(true);
    auto deadline = Clock::now() + *limit;
    auto nap = std::chrono::milliseconds(1);
    while (true) {
        // Checked before the deadline, so even a limit of zero reports a child that has already
        // ended.
        if (auto s = reap(false)) return s;
        int ms = poll_ms(deadline);
        if (ms == 0) return std::nullopt;
        if (pidfd_) {
            // The pidfd becomes readable when the child ends. The result of poll is not needed,
            // because the loop asks reap again either way.
            pollfd pfd{pidfd_.get(), POLLIN, 0};
            ::poll(&pfd, 1, ms);
        } else {
            std::this_thread::sleep_for(std::min(nap, std::chrono::milliseconds(ms)));
            // Naps run 1, 2, 4, 8, 16, 32 and then 50 ms: short programs are noticed quickly and
            // long ones cost few wakeups.
            nap = std::min(nap * 2, std::chrono::milliseconds(50));
        }
    }
}

// The negative pid addresses the whole group, whose id equals the child's pid because run_child
// called setpgid(0, 0). If that fails, the child alone is signalled.
void Process::kill() {
    if (pid_ <= 0 || reaped_) return;
    // Until it is reaped the child's pid (and so its group id) cannot be reused.
    if (::kill(-pid_, SIGKILL) != 0) ::kill(pid_, SIGKILL);
}

RunResult Process::collect(const CollectLimits &limits) {
    RunResult r;
    r.started = true;
    struct Stream {
        UniqueFd fd;
        std::string *buf;
        std::size_t max;
        bool *truncated;
    };
    // The pipe ends move out of the Process and close when collect returns. A stream that was not
    // piped or was taken earlier is empty here and is skipped.
    Stream streams[2] = {{take_stdout(), &r.out, limits.max_stdout, &r.out_truncated},
                         {take_stderr(), &r.err, limits.max_stderr, &r.err_truncated}};
    std::optional<Clock::time_point> deadline;
    if (limits.timeout) deadline = Clock::now() + *limits.timeout;

    // Kills before the blocking reap, which could otherwise wait forever. Output read so far stays
    // in the result.
    auto give_up = [&](bool timed_out) {
        kill();
        reap_blocking();
        r.timed_out = timed_out;
        r.status = status_;
        return r;
    };

    char chunk[65536];
    // A stream ends when every holder of its write end has closed it, so a process the child
    // started can keep this loop going after the child itself has exited.
    while (streams[0].fd || streams[1].fd) {
        pollfd pfds[2];
        Stream *owners[2];
        nfds_t n = 0;
        for (auto &s : streams) {
            if (!s.fd) continue;
            pfds[n] = {s.fd.get(), POLLIN, 0};
            // Open streams are packed to the front, so once stdout has closed, slot 0 belongs to
            // stderr; `owners` keeps that link.
            owners[n++] = &s;
        }
        int timeout_ms = deadline ? poll_ms(*deadline) : -1;
        if (deadline && timeout_ms == 0) return give_up(true);
        int rc = ::poll(pfds, n, timeout_ms);
        if (rc < 0) {
            if (errno == EINTR) continue;
            r.error = os_error_text(errno);
            return give_up(false);
        }
        for (nfds_t i = 0; i < n; ++i) {
            // Any event leads to a read, a hangup included: remaining data comes first, then the 0
            // that closes the stream.
            if (!pfds[i].revents) continue;
            Stream &s = *owners[i];
            ssize_t got = ::read(s.fd.get(), chunk, sizeof chunk);
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                r.error = os_error_text(errno);
                return give_up(false);
            }
            if (got == 0) {
                s.fd.reset();
                continue;
            }
            // The inner min keeps the unsigned subtraction from wrapping. With a maximum of 10, 8
            // bytes held and 5 read, room is 2, so 2 are kept and the stream is marked truncated.
            std::size_t room = s.max - std::min(s.max, s.buf->size());
            std::size_t keep = std::min(room, static_cast<std::size_t>(got));
            s.buf->append(chunk, keep);
            if (keep < static_cast<std::size_t>(got)) *s.truncated = true;
        }
    }

    // A child may close its output and run on, so its end is awaited separately, within whatever
    // time is left.
    std::optional<ExitStatus> st;
    if (deadline)
        st = wait(std::chrono::milliseconds(poll_ms(*deadline)));
    else
        st = wait();
    if (!st) return give_up(true);
    r.status = *st;
    return r;
}

// Only a failed start is turned into a result here, with `started` left false. Errors while
// reading are already put in the result by collect.
RunResult run_process(SpawnOptions opts, const CollectLimits &limits) {
    try {
        Process p = Process::spawn(std::move(opts));
        return p.collect(limits);
    } catch (const SpawnError &e) {
        RunResult r;
        r.error = e.what();
        return r;
    }
}

// The caller keeps ownership of `fd`. Bytes beyond `max_keep` are still read, so the writer is not
// stalled by a full pipe.
std::string read_to_end(int fd, std::size_t max_keep, bool *truncated) {
    std::string out;
    if (truncated) *truncated = false;
    char chunk[65536];
    while (true) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw Error(os_error_text(errno));
        }
        if (got == 0) return out;
        std::size_t room = max_keep - std::min(max_keep, out.size());
        std::size_t keep = std::min(room, static_cast<std::size_t>(got));
        out.append(chunk, keep);
        if (keep < static_cast<std::size_t>(got) && truncated) *truncated = true;
    }
}

} // namespace korvanta
