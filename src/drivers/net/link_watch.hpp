#pragma once
// Keeps a statement from waiting forever on a link that went silent: while a call waits on a
// database socket, the server is asked on a fresh connection whether it still answers; when it
// does not, the waiting socket is shut down so the call returns with an error at once.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace korvanta::net {

/// How long a call may wait before the server is asked, and how often it is asked again.
inline constexpr std::chrono::seconds kQuietBeforeProbe{8};
/// How long a probe waits for the server's answer.
inline constexpr std::chrono::seconds kProbeTimeout{8};

/// A TCP connection to host:port within `timeout`, blocking afterwards, with `timeout` on every
/// read and write. Throws std::runtime_error with the system's text.
int dial(const std::string &host, std::uint16_t port, std::chrono::milliseconds timeout);

/// Watches one socket for the lifetime of the object. `probe` answers whether the server still
/// answers on a fresh connection; it runs on the watcher's thread and must end within about
/// kProbeTimeout.
class Watch {
public:
    Watch(int fd, std::function<bool()> probe);
    ~Watch();
    Watch(const Watch &) = delete;
    Watch &operator=(const Watch &) = delete;
    /// Whether the watch shut the socket down because the server stopped answering.
    bool tripped() const;

    struct Entry;

private:
    std::shared_ptr<Entry> entry_;
};

} // namespace korvanta::net
