#include "backup/jobs.hpp"

#include "results/cells.hpp"
#include "session/redact.hpp"
#include "util/strings.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace korvanta::backup {

namespace fs = std::filesystem;

void to_json(Json &j, const BackupProgress &p) {
    j = Json::object();
    j["job_id"] = p.job_id;
    j["status"] = p.status;
    j["progress"] = nullable(p.progress);
    j["output_line"] = nullable(p.output_line);
    j["error"] = nullable(p.error);
}

BackupProgress make_backup_progress(const std::string &job_id, const JobResult &result) {
    BackupProgress p;
    p.job_id = job_id;
    if (result) {
        p.status = "failed";
        p.error = *result;
    } else {
        p.status = "completed";
        p.progress = 1.0;
    }
    return p;
}

std::string program_error_text(const std::string &stderr_bytes) {
    return session::redact_secrets(utf8_lossy(stderr_bytes));
}

namespace {

// A pipe read to its end on a thread of its own, keeping at most kMaxPipedStderr bytes.
class Drain {
public:
    explicit Drain(UniqueFd fd) {
        if (!fd) return;
        int raw = fd.release();
        try {
            thread_ = std::thread([this, raw] {
                UniqueFd f(raw);
                try {
                    text_ = read_to_end(f.get(), kMaxPipedStderr);
                } catch (...) {
                    // What came before a read error is kept: it is only the program's message.
                }
            });
        } catch (...) {
            // No thread: the pipe is closed instead, so the program can never block on it.
            UniqueFd{raw}.reset();
        }
    }
    Drain(const Drain &) = delete;
    Drain &operator=(const Drain &) = delete;
    ~Drain() {
        if (thread_.joinable()) thread_.join();
    }
    std::string take() {
        if (thread_.joinable()) thread_.join();
        return std::move(text_);
    }

private:
    std::thread thread_;
    std::string text_;
};

// To a socket, so a reader that went away gives EPIPE rather than a signal to the whole app.
bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// What run_script keeps back until the writer has ended well: far more than the script's closing
// COMMIT and the lines after it.
constexpr std::size_t kHeldBack = 64 * 1024;

} // namespace

ScriptRun run_script(std::optional<SpawnOptions> feeder, SpawnOptions writer, SpawnOptions applier,
                     const ScriptEditor &edit) {
    ScriptRun out;
    std::optional<Process> feed;
    std::optional<Drain> feed_drain;
    auto finish_feed = [&] {
        if (!feed) return;
        try {
            out.fed = feed->wait();
        } catch (...) {
        }
        out.feed_err = feed_drain->take();
    };
    if (feeder) {
        feeder->out = Stdio::pipe();
        feeder->err = Stdio::pipe();
        try {
            feed.emplace(Process::spawn(std::move(*feeder)));
        } catch (const SpawnError &e) {
            out.feeder_start_error = e.what();
            return out;
        }
        feed_drain.emplace(feed->take_stderr());
        writer.in = Stdio::from_fd(feed->take_stdout());
    }
    writer.out = Stdio::pipe();
    writer.err = Stdio::pipe();
    std::optional<Process> w;
    try {
        w.emplace(Process::spawn(std::move(writer)));
    } catch (const SpawnError &e) {
        out.writer_start_error = e.what();
        finish_feed(); // its reader is gone: it ends
        return out;
    }
    Drain write_drain(w->take_stderr());
    UniqueFd src = w->take_stdout();

    auto stop_writer = [&] {
        src.reset();
        w->kill();
        out.written = w->wait();
        out.write_err = write_drain.take();
        finish_feed();
    };
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        out.applier_start_error = os_error_text(errno);
        stop_writer();
        return out;
    }
    UniqueFd sink(sv[0]);
    applier.in = Stdio::from_fd(UniqueFd(sv[1]));
    applier.out = Stdio::null();
    applier.err = Stdio::pipe();
    std::optional<Process> a;
    try {
        a.emplace(Process::spawn(std::move(applier)));
    } catch (const SpawnError &e) {
        out.applier_start_error = e.what();
        stop_writer();
        return out;
    }
    Drain apply_drain(a->take_stderr());

    std::string line, pending;
    bool taking = true; // the applier still reads
    char chunk[65536];
    while (true) {
        ssize_t got = ::read(src.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break; // a read error ends it like the end: the writer's status decides
        line.append(chunk, static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (std::size_t nl; (nl = line.find('\n', start)) != std::string::npos; start = nl + 1) {
            edit(std::string_view(line).substr(start, nl - start), pending);
            pending += '\n';
        }
        line.erase(0, start);
        if (pending.size() > kHeldBack) {
            std::size_t n = pending.size() - kHeldBack;
            if (!send_all(sink.get(), std::string_view(pending).substr(0, n))) {
                taking = false;
                break;
            }
            pending.erase(0, n);
        }
    }
    src.reset(); // a writer still writing sees its reader gone
    try {
        out.written = w->wait();
    } catch (...) {
    }
    out.write_err = write_drain.take();
    finish_feed();
    bool upstream_ok = out.written && out.written->success() && (!feed || (out.fed && out.fed->success()));
    if (upstream_ok && taking) {
        if (!line.empty()) edit(line, pending);
        send_all(sink.get(), pending);
    } else if (!upstream_ok) {
        // Killed before it reads the end: the transaction the script opened dies with its session.
        a->kill();
        out.applier_stopped = true;
    }
    sink.reset();
    out.applied.started = true;
    try {
        if (auto st = a->wait()) out.applied.status = *st;
    } catch (...) {
    }
    out.applied.err = apply_drain.take();
    return out;
}

ScratchFile::ScratchFile() {
    std::error_code ec;
    fs::path dir = fs::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    std::string tmpl = (dir / "korvanta-job-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // mkstemp makes the file 0600: a dump in it is readable by its owner alone.
    int fd = ::mkstemp(buf.data());
    if (fd < 0) throw Error(os_error_text(errno));
    ::close(fd);
    path_ = fs::path(buf.data());
}

ScratchFile::~ScratchFile() {
    std::error_code ec;
    fs::remove(path_, ec);
}

std::string create_dump_error(const std::string &os_text) {
    return fmt::format("create dump file: {}", os_text);
}

SpawnOptions program_spawn(const std::string &program, std::vector<std::string> args,
                           std::vector<std::pair<std::string, std::string>> env) {
    SpawnOptions o;
    o.argv.reserve(args.size() + 1);
    o.argv.push_back(program);
    for (auto &a : args)
        o.argv.push_back(std::move(a));
    o.env = std::move(env);
    o.in = Stdio::null();
    return o;
}

JobResult run_to_end(SpawnOptions o) {
    RunResult r = run_process(std::move(o));
    if (!r.started || r.error) return r.error.value_or("");
    if (!r.status.success()) return program_error_text(r.err);
    return std::nullopt;
}

} // namespace korvanta::backup
