#pragma once
// Small network peers for session tests: a TCP proxy whose link can go dead, and a MySQL-protocol
// server that asks for the clear-text login and records what it gets.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvanta::test {

/// Forwards host():port() to target_host:target_port over a link of its own (a veth pair into a
/// network namespace; needs root) until cut(); from then on that link drops every packet, as a
/// dead network path does: no byte, no acknowledgement, no reset.
class DeadLinkProxy {
public:
    DeadLinkProxy(std::string target_host, std::uint16_t target_port);
    ~DeadLinkProxy();
    DeadLinkProxy(const DeadLinkProxy &) = delete;
    DeadLinkProxy &operator=(const DeadLinkProxy &) = delete;
    const std::string &host() const { return host_; }
    std::uint16_t port() const { return port_; }
    void cut();

private:
    void run();
    std::string target_host_;
    std::uint16_t target_port_;
    std::string netns_, near_if_, far_if_, host_;
    std::uint16_t port_ = 0;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

/// Forwards 127.0.0.1:port() to target_host:target_port and keeps every byte each client sent, one
/// text per connection in the order they were accepted: a capture of what crosses the wire.
class RecordingProxy {
public:
    RecordingProxy(std::string target_host, std::uint16_t target_port);
    ~RecordingProxy();
    RecordingProxy(const RecordingProxy &) = delete;
    RecordingProxy &operator=(const RecordingProxy &) = delete;
    std::uint16_t port() const { return port_; }
    std::vector<std::string> client_streams();

private:
    void run();
    std::string target_host_;
    std::uint16_t target_port_;
    std::uint16_t port_ = 0;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex m_;
    std::vector<std::string> streams_;
    std::thread thread_;
};

struct TestApp;

/// Calls `cmd` with `payload` and cuts `link` 1.5 s after the call began; the call must fail within
/// 30 s. Answers its error text.
std::string error_when_cut(TestApp &t, DeadLinkProxy &link, const std::string &cmd, const std::string &payload);

/// Greets as a MariaDB server without TLS whose login method is "mysql_clear_password", asks for
/// that method again if the client answers with another, and refuses the login at the end.
class ClearTextLoginServer {
public:
    ClearTextLoginServer();
    ~ClearTextLoginServer();
    std::uint16_t port() const { return port_; }
    /// Every byte the clients sent so far.
    std::string received();

private:
    void run();
    void serve(int fd);
    std::uint16_t port_ = 0;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex m_;
    std::string received_;
    std::thread thread_;
};

} // namespace korvanta::test
