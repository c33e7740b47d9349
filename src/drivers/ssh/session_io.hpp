#pragma once
// What every step of a tunnel shares: owned descriptors and sessions, non-blocking libssh2 calls
// driven to a deadline, and the TCP connect to the SSH server.
#include <libssh2.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <unistd.h>

namespace korvanta::ssh::detail {

using Clock = std::chrono::steady_clock;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd &&o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd &operator=(Fd &&o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct SessionFree {
    void operator()(LIBSSH2_SESSION *s) const noexcept { libssh2_session_free(s); }
};
using Session = std::unique_ptr<LIBSSH2_SESSION, SessionFree>;

struct KnownHostsFree {
    void operator()(LIBSSH2_KNOWNHOSTS *k) const noexcept { libssh2_knownhost_free(k); }
};

/// libssh2's last error text for the session.
std::string last_error(LIBSSH2_SESSION *s);
/// "timed out after N seconds" (or ms).
std::string limit_text(std::chrono::milliseconds l);
/// Milliseconds until the deadline, 0 once it passed.
int ms_left(Clock::time_point deadline);
/// Repeats a non-blocking libssh2 call until it stops asking to wait; nullopt when the deadline
/// passes first.
std::optional<int> drive(LIBSSH2_SESSION *s, int sock, Clock::time_point deadline, const std::function<int()> &f);
/// A connected non-blocking socket to the SSH server; throws "connect ssh host: ...".
Fd connect_tcp(const std::string &host, std::uint16_t port, std::chrono::milliseconds limit);
void no_delay(int fd);

} // namespace korvanta::ssh::detail
