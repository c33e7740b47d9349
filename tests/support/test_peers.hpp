#pragma once
// Small network peers for session tests: a TCP proxy that can stop forwarding (a link that went
// silent) and a MySQL-protocol server that asks for the clear-text login and records what it gets.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace korvanta::test {

/// Forwards 127.0.0.1:port() to target_host:target_port until stall(); then holds every
/// connection open without moving a byte, as a dead link does.
class StallProxy {
public:
    StallProxy(std::string target_host, std::uint16_t target_port);
    ~StallProxy();
    std::uint16_t port() const { return port_; }
    void stall() { stalled_ = true; }

private:
    void run();
    std::string host_;
    std::uint16_t target_port_;
    std::uint16_t port_ = 0;
    int listener_ = -1;
    std::atomic<bool> stalled_{false}, stop_{false};
    std::thread thread_;
};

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
