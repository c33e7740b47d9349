#pragma once
// The real `korvanta --serve` as a child process, and a plain HTTP client for its loopback port.
#include "util/json.hpp"
#include "util/process.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace korvanta::test {

/// Starts `program` with HOME = `home` and XDG_DATA_HOME = `home`/data and waits until it says
/// where it serves (a test failure when it does not).
class ServedProgram {
public:
    ServedProgram(const std::string &program, const std::filesystem::path &home);
    ~ServedProgram();
    ServedProgram(const ServedProgram &) = delete;
    ServedProgram &operator=(const ServedProgram &) = delete;

    /// One IPC call: the answer object, {"ok": ...} or {"err": ...}.
    Json call(const std::string &cmd, const Json &args = Json::object());
    /// Sends an IPC call without waiting for its answer; the connection is closed when the
    /// program ends or the returned descriptor is closed.
    int send_call(const std::string &cmd, const Json &args);
    /// Sends `sig` and waits (at most a minute) until the program has ended.
    void end_with(int sig);
    /// Resident memory in KiB, or -1.
    long rss_kib() const;
    pid_t pid() const { return proc_->pid(); }

    std::uint16_t port = 0;
    std::string token;

private:
    std::optional<Process> proc_;
    UniqueFd out_;
    bool ended_ = false;
};

/// A connected loopback socket to `port`, or -1.
int connect_loopback(std::uint16_t port);
bool send_all(int fd, const char *p, std::size_t n);
/// What arrives within `wait`, up to the end of the header block; empty on silence.
std::string read_head(int fd, std::chrono::milliseconds wait);

} // namespace korvanta::test
