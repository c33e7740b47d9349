#include "backup/jobs.hpp"

#include "results/cells.hpp"
#include "session/redact.hpp"
#include "util/strings.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace korvanta::backup {

namespace fs = std::filesystem;

void to_json(Json &j, const BackupProgress &p) {
    j = Json::object();
    j["job_id"] = p.job_id;
    j["status"] = p.status;
    j["progress"] = p.progress ? Json(*p.progress) : Json(nullptr);
    j["output_line"] = p.output_line ? Json(*p.output_line) : Json(nullptr);
    j["error"] = p.error ? Json(*p.error) : Json(nullptr);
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

std::string read_pipe_to_string(UniqueFd fd) {
    std::string text;
    try {
        text = read_to_end(fd.get(), kMaxPipedStderr);
    } catch (...) {
        // What arrived before the error is not kept: the reader reports all or nothing.
        text.clear();
    }
    fd.reset();
    return is_valid_utf8(text) ? text : std::string();
}

PipedRun run_piped(SpawnOptions d, SpawnOptions consumer) {
    d.out = Stdio::pipe();
    d.err = Stdio::pipe();
    Process dump = Process::spawn(std::move(d));

    PipedRun out;
    std::thread reader;
    int err_fd = dump.take_stderr().release();
    try {
        reader = std::thread([&out, err_fd]() { out.dump_err = read_pipe_to_string(UniqueFd(err_fd)); });
    } catch (...) {
        // No thread: the pipe is closed instead, so the dump can never block on it.
        UniqueFd{err_fd}.reset();
    }

    consumer.in = Stdio::from_fd(dump.take_stdout());
    out.consumed = run_process(std::move(consumer));
    // run_process has closed our end of the pipe, so the dump sees it closed if the consumer quit.
    try {
        out.dumped = dump.wait();
    } catch (...) {
    }
    if (reader.joinable()) reader.join();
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

PendingOutput::PendingOutput(const fs::path &target, Kind kind) : target_(target), kind_(kind) {
    fs::path dir = target.parent_path();
    std::string name = target.filename().string();
    std::string tmpl = (dir.empty() ? fs::path(".") : dir) / ("." + name + ".korvanta-XXXXXX");
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (kind == Kind::File) {
        int fd = ::mkstemp(buf.data());
        if (fd < 0) throw Error(os_error_text(errno));
        fd_.reset(fd);
    } else {
        if (!::mkdtemp(buf.data())) throw Error(os_error_text(errno));
    }
    temp_ = fs::path(buf.data());
}

PendingOutput::~PendingOutput() {
    if (done_) return;
    fd_.reset();
    std::error_code ec;
    fs::remove_all(temp_, ec);
}

void PendingOutput::commit() {
    if (fd_) {
        if (::fsync(fd_.get()) != 0) throw Error(os_error_text(errno));
        fd_.reset();
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) throw Error(os_error_text(errno));
    done_ = true;
}

} // namespace korvanta::backup
