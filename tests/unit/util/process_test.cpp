/*
 * Runs real programs as child processes through run_process and Process::spawn, and compares
 * output, exit status, signals and start errors with what the programs are known to do. Most tests
 * fill a SpawnOptions with opts, move it into a call and check the RunResult; others hold a
 * Process and drive take_stdout, kill, wait and collect by hand. Tests that change signal state,
 * or have to show that a process has ended, depend on the order of their steps. The children are
 * ordinary system tools and small scripts written to a temporary directory.
 */
#include "util/process.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <sys/stat.h>

namespace korvanta {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The temporary stream is closed at the end of its statement, before the mode is set and the
// script is run. A file still open for writing could not be executed (ETXTBSY). Only the owner
// gets the execute bit.
void write_script(const fs::path &p, const std::string &body) {
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

SpawnOptions opts(std::vector<std::string> argv) {
    SpawnOptions o;
    o.argv = std::move(argv);
    return o;
}

// Each row sets either code or signal and leaves the other empty, as a child ends in just one of
// these ways.
struct OutputCase {
    const char *name;
    std::vector<std::string> argv;
    std::string out;
    std::string err;
    std::optional<int> code;
    std::optional<int> signal;
};

// printf reuses "%s|" until its arguments run out, so four arguments give four fields. The binary
// row passes the length 3 because a string built from the bare literal would stop at the NUL.
const OutputCase kOutputCases[] = {
    {"stdout", {"/bin/sh", "-c", "printf 'hello\\n'"}, "hello\n", "", 0, {}},
    {"stderr and exit code", {"/bin/sh", "-c", "printf out; printf oops >&2; exit 3"}, "out", "oops", 3, {}},
    {"arguments reach the program verbatim, no shell",
     {"printf", "%s|", "a b", "$HOME", "; rm -rf x", "'q'"},
     "a b|$HOME|; rm -rf x|'q'|",
     "",
     0,
     {}},
    {"stdin is empty by default", {"cat"}, "", "", 0, {}},
    {"killed by a signal", {"/bin/sh", "-c", "kill -TERM $$"}, "", "", {}, SIGTERM},
    {"binary output kept byte for byte", {"printf", "\\377\\000\\n"}, std::string("\xFF\0\n", 3), "", 0, {}},
};

TEST(Process, OutputAndStatus) {
    for (const auto &c : kOutputCases) {
        SCOPED_TRACE(c.name);
        RunResult r = run_process(opts(c.argv));
        // The assertion leaves the whole test, not just this row, since the fields below describe
        // a child that ran.
        ASSERT_TRUE(r.started) << r.error.value_or("");
        EXPECT_FALSE(r.error);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status.code, c.code);
        EXPECT_EQ(r.status.signal, c.signal);
        // An empty code compares unequal to 0, so the signal row expects success() to be false, as
        // does exit code 3.
        EXPECT_EQ(r.status.success(), c.code == 0);
    }
}

// Each script must write 3000000 bytes to stdout and 2000000 to stderr, as the loop checks those
// totals for every row. The interleaved one gets there with 5 x 600000 and 5 x 400000.
struct BulkCase {
    const char *name;
    std::string script;
};

// A reader that drains one pipe before the other deadlocks on each of these.
const BulkCase kBulkCases[] = {
    {"stdout first", "head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2"},
    {"stderr first", "head -c 2000000 /dev/zero >&2; head -c 3000000 /dev/zero"},
    {"interleaved", "for i in 1 2 3 4 5; do head -c 600000 /dev/zero; head -c 400000 /dev/zero >&2; done"},
};

TEST(Process, LargeOutputOnBothPipes) {
    for (const auto &c : kBulkCases) {
        SCOPED_TRACE(c.name);
        RunResult r = run_process(opts({"/bin/sh", "-c", c.script}));
        ASSERT_TRUE(r.started);
        EXPECT_TRUE(r.status.success());
        EXPECT_EQ(r.out.size(), 3000000u);
        EXPECT_EQ(r.err.size(), 2000000u);
    }
}

TEST(Process, CapsKeepTheStartAndStillDrain) {
    CollectLimits lim;
    lim.max_stderr = 1000;
    // tr turns the NULs into x so the kept text is easy to compare. The pipeline's exit status is
    // that of tr, so closing the pipe at the cap instead of draining it would show up as a failed
    // status.
    RunResult r = run_process(opts({"/bin/sh", "-c", "printf abc; head -c 2000000 /dev/zero | tr '\\0' x >&2"}), lim);
    EXPECT_TRUE(r.status.success()); // the child was never left blocked on a full pipe
    EXPECT_EQ(r.out, "abc");
    EXPECT_FALSE(r.out_truncated);
    EXPECT_EQ(r.err, std::string(1000, 'x'));
    EXPECT_TRUE(r.err_truncated);
}

TEST(Process, TimeoutKillsTheProcessGroup) {
    // The grandchild keeps the output pipe open; only a kill of the whole group ends it.
    CollectLimits lim;
    lim.timeout = 300ms;
    RunResult r = run_process(opts({"/bin/sh", "-c", "printf started; sleep 30 & wait"}), lim);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timed_out);
    // This is the status of the shell, the direct child. Running out of time is reported through
    // timed_out and leaves error empty.
    EXPECT_EQ(r.status.signal, SIGKILL);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.out, "started");
}

TEST(Process, KillReachesGrandchildren) {
    SpawnOptions o = opts({"/bin/sh", "-c", "sleep 30 & printf x; wait"});
    o.err = Stdio::null();
    Process p = Process::spawn(std::move(o));
    // The read end is taken out of the Process so that the test can still read it after wait has
    // reaped the shell.
    UniqueFd out = p.take_stdout();
    char c = 0;
    ASSERT_EQ(::read(out.get(), &c, 1), 1); // the background sleep is running by now
    p.kill();
    auto st = p.wait();
    ASSERT_TRUE(st);
    EXPECT_EQ(st->signal, SIGKILL);
    // End of file only comes once the sleeping grandchild, which holds the write end, is gone.
    EXPECT_EQ(read_to_end(out.get()), "");
}

TEST(Process, TimeLimitNotReachedLeavesTheResultAlone) {
    CollectLimits lim;
    lim.timeout = 60s;
    RunResult r = run_process(opts({"/bin/sh", "-c", "printf done; exit 4"}), lim);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, "done");
    EXPECT_EQ(r.status.code, 4);
}

TEST(Process, WaitWithLimit) {
    SpawnOptions o = opts({"sleep", "30"});
    o.out = Stdio::null();
    o.err = Stdio::null();
    Process p = Process::spawn(std::move(o));
    // An empty result means the child is still running. It does not use up the Process: the kill
    // and the last wait below act on the same child.
    EXPECT_FALSE(p.try_wait());
    EXPECT_FALSE(p.wait(50ms));
    p.kill();
    auto st = p.wait(30s);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->signal, SIGKILL);
}

TEST(Process, Environment) {
    ::setenv("KORVANTA_PROC_KEEP", "kept", 1);
    ::setenv("KORVANTA_PROC_OVER", "old", 1);
    ::setenv("KORVANTA_PROC_DROP", "dropped", 1);
    SpawnOptions o = opts({"/bin/sh", "-c",
                           "printf '%s|%s|%s|%s' \"$KORVANTA_PROC_KEEP\" \"$KORVANTA_PROC_OVER\" "
                           "\"${KORVANTA_PROC_DROP-unset}\" \"$PGPASSWORD\""});
    // The later of two entries with the same name wins, so KORVANTA_PROC_OVER goes from "first" to
    // "new". The password holds a space, =, ; and $ to show that values arrive unparsed. In the
    // script, ${NAME-unset} prints "unset" only for a variable that is absent, not for an empty
    // one.
    o.env = {{"KORVANTA_PROC_OVER", "first"}, {"PGPASSWORD", "s3 cr=t;$x"}, {"KORVANTA_PROC_OVER", "new"}};
    o.env_remove = {"KORVANTA_PROC_DROP"};
    RunResult r = run_process(std::move(o));
    EXPECT_EQ(r.out, "kept|new|unset|s3 cr=t;$x");
    // The parent's own environment is untouched.
    EXPECT_STREQ(std::getenv("KORVANTA_PROC_OVER"), "old");
}

TEST(Process, PathFromTheChildEnvironmentFindsTheProgram) {
    test::TempDir dir;
    write_script(dir / "korvanta-fake-tool", "printf 'fake %s' \"$1\"");
    SpawnOptions o = opts({"korvanta-fake-tool", "--version"});
    // The script's folder is only on the PATH given to the child, so finding it proves that the
    // lookup uses that value. The script itself needs nothing from PATH: its interpreter has an
    // absolute path and printf is built into the shell.
    o.env = {{"PATH", dir.path().string()}};
    RunResult r = run_process(std::move(o));
    ASSERT_TRUE(r.started) << r.error.value_or("");
    EXPECT_EQ(r.out, "fake --version");
}

TEST(Process, RelativePathEntriesAreNeverSearched) {
    test::TempDir dir;
    write_script(dir / "korvanta-planted-tool", "echo planted");
    // The same folder named relative to the working directory.
    std::string relative = fs::relative(dir.path(), fs::current_path()).string();
    ASSERT_FALSE(relative.empty());
    // With an absolute path here the loop below would prove nothing about relative entries.
    ASSERT_NE(relative.front(), '/');
    for (const std::string &path : {relative, "/nonexistent:" + relative}) {
        SCOPED_TRACE(path);
        SpawnOptions o = opts({"korvanta-planted-tool"});
        o.env = {{"PATH", path}};
        RunResult r = run_process(std::move(o));
        EXPECT_FALSE(r.started);
        // A skipped entry counts as no match, so the error is the one for a program that does not
        // exist.
        EXPECT_EQ(r.error, os_error_text(ENOENT));
    }
    // The absolute entry of the same folder does find it.
    SpawnOptions o = opts({"korvanta-planted-tool"});
    // The skipped relative entry must not end the search, which goes on to the absolute one.
    o.env = {{"PATH", relative + ":" + dir.path().string()}};
    RunResult r = run_process(std::move(o));
    ASSERT_TRUE(r.started) << r.error.value_or("");
    EXPECT_EQ(r.out, "planted\n");
}

TEST(Process, StartFailures) {
    test::TempDir dir;
    fs::create_directory(dir / "a-dir");
    std::ofstream(dir / "not-executable") << "#!/bin/sh\n";
    fs::permissions(dir / "not-executable", fs::perms::owner_read | fs::perms::owner_write);
    write_script(dir / "fine", "exit 0");
    // Without path_env the child's PATH is left as inherited.
    struct Case {
        const char *name;
        std::vector<std::string> argv;
        std::optional<std::string> path_env;
        int os_error;
    };
    // EACCES means something was found but cannot be run, ENOENT that nothing was found. A PATH
    // search that meets only unusable files therefore reports EACCES.
    const Case cases[] = {
        {"missing on PATH", {"korvanta-no-such-program"}, std::nullopt, ENOENT},
        {"missing path", {(dir / "nothing").string()}, std::nullopt, ENOENT},
        {"a directory", {(dir / "a-dir").string()}, std::nullopt, EACCES},
        {"not executable", {(dir / "not-executable").string()}, std::nullopt, EACCES},
        {"only unusable candidates on PATH", {"not-executable"}, dir.path().string(), EACCES},
        {"empty program name", {""}, std::nullopt, ENOENT},
        {"no argv", {}, std::nullopt, EINVAL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SpawnOptions o = opts(c.argv);
        if (c.path_env) o.env = {{"PATH", *c.path_env}};
        RunResult r = run_process(std::move(o));
        EXPECT_FALSE(r.started);
        EXPECT_EQ(r.error, os_error_text(c.os_error));
        try {
            // The first options were moved away, so they are built again. The same failure that
            // run_process returns as text is thrown by spawn as a SpawnError with the errno value.
            SpawnOptions again = opts(c.argv);
            if (c.path_env) again.env = {{"PATH", *c.path_env}};
            Process::spawn(std::move(again));
            ADD_FAILURE() << "spawn succeeded";
        } catch (const SpawnError &e) {
            EXPECT_EQ(e.os_error(), c.os_error);
        }
    }
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
}

TEST(Process, StdinFromFileAndPipeline) {
    test::TempDir dir;
    std::ofstream(dir / "in.txt") << "from a file\n";
    SpawnOptions o = opts({"cat"});
    o.in = Stdio::from_fd(UniqueFd(::open((dir / "in.txt").c_str(), O_RDONLY | O_CLOEXEC)));
    EXPECT_EQ(run_process(std::move(o)).out, "from a file\n");

    // One program's output feeding another's input, as a dump piped into a restore.
    SpawnOptions a = opts({"/bin/sh", "-c", "printf 'abc\\n'; printf 'dump noise' >&2"});
    Process dump = Process::spawn(std::move(a));
    SpawnOptions b = opts({"tr", "a-z", "A-Z"});
    b.in = Stdio::from_fd(dump.take_stdout());
    // This runs the second program to its end while the first one's stderr is still unread. That
    // works because "dump noise" fits in the pipe buffer; a first program with much more to say
    // there would block and stall both. Its stdout was taken above, which leaves stderr for
    // collect to read.
    RunResult restore = run_process(std::move(b));
    RunResult dumped = dump.collect();
    EXPECT_EQ(restore.out, "ABC\n");
    EXPECT_TRUE(restore.status.success());
    EXPECT_EQ(dumped.err, "dump noise");
    EXPECT_TRUE(dumped.status.success());
}

TEST(Process, WorkingDirectory) {
    test::TempDir dir;
    SpawnOptions o = opts({"pwd", "-P"});
    o.cwd = dir.path();
    // pwd -P prints the path with symbolic links resolved, so the expected path has to be made
    // canonical too.
    EXPECT_EQ(run_process(std::move(o)).out, fs::canonical(dir.path()).string() + "\n");
}

TEST(Process, ChildStartsWithDefaultSignalsAndNoStrayDescriptors) {
    // The parent ignores SIGPIPE and blocks SIGUSR1, as event loops do; the child must not inherit that.
    auto old_pipe = std::signal(SIGPIPE, SIG_IGN);
    sigset_t usr1, old_mask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);
    int devnull = ::open("/dev/null", O_RDONLY);
    // F_DUPFD returns the lowest free descriptor from 100 up. A low number could match one that ls
    // opens for itself and fail the check by accident.
    int leaked = ::fcntl(devnull, F_DUPFD, 100); // no close-on-exec, on purpose
    ::close(devnull);

    // No shell in between: dash clears the signal mask at start and would hide a leak.
    RunResult r = run_process(opts({"grep", "-E", "^Sig(Ign|Blk)", "/proc/self/status"}));
    RunResult fds = run_process(opts({"ls", "/proc/self/fd"}));

    ::close(leaked);
    // Both children have finished by now, so the parent's signal state can be put back before the
    // checks.
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    std::signal(SIGPIPE, old_pipe);
    auto mask = [&](const std::string &key) {
        auto at = r.out.find(key + ":\t");
        // A missing line yields all bits set, which fails the checks below instead of passing them
        // unnoticed.
        if (at == std::string::npos) return ~0ull;
        return std::stoull(r.out.substr(at + key.size() + 2, 16), nullptr, 16);
    };
    // Signal n is bit n-1 of the hexadecimal mask: SIGPIPE is 13, so an ignored one would show as
    // 0x1000.
    EXPECT_EQ(mask("SigIgn") & (1ull << (SIGPIPE - 1)), 0u) << r.out;
    EXPECT_EQ(mask("SigBlk") & (1ull << (SIGUSR1 - 1)), 0u) << r.out;
    // ls sees 0-2 and the directory it is reading, nothing of ours.
    EXPECT_EQ(fds.out.find("\n" + std::to_string(leaked) + "\n"), std::string::npos) << fds.out;
}

TEST(Process, DestructorKillsARunningChild) {
    pid_t pid;
    {
        SpawnOptions o = opts({"sleep", "30"});
        Process p = Process::spawn(std::move(o));
        pid = p.pid();
    }
    // Reaped: the pid is no longer our child.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    // waitpid would return 0 for a child still running and its pid for one that ended unreaped; -1
    // with ECHILD rules out both.
    EXPECT_EQ(errno, ECHILD);
}

} // namespace
} // namespace korvanta
