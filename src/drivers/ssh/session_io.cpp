/*
 * Opens the TCP connection and repeats libssh2 calls on non-blocking sockets, so that waits in
 * poll end at a deadline. connect_tcp hands back a socket already in non-blocking mode, and drive
 * then waits on that kind of socket between attempts. Deadlines use the steady clock, so setting
 * the system time neither stretches nor cuts a limit. connect_tcp throws on failure, while drive
 * returns libssh2's code or nullopt and leaves the error text to its caller.
 */
#include "drivers/ssh/session_io.hpp"

#include "util/error.hpp"
#include "util/os_error.hpp"

#include <fmt/format.h>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace korvanta::ssh::detail {

// The last argument 0 leaves the text in the session's own memory, so it is copied here and must
// not be freed.
std::string last_error(LIBSSH2_SESSION *s) {
    char *msg = nullptr;
    int len = 0;
    libssh2_session_last_error(s, &msg, &len, 0);
    return msg && len > 0 ? std::string(msg, static_cast<std::size_t>(len)) : std::string("unknown error");
}

// 10000 gives "timed out after 10 seconds", 1500 gives "timed out after 1500 ms".
std::string limit_text(std::chrono::milliseconds l) {
    if (l.count() % 1000 == 0) return fmt::format("timed out after {} seconds", l.count() / 1000);
    return fmt::format("timed out after {} ms", l.count());
}

// Never negative, because poll takes a negative timeout as "wait forever". Part of a millisecond
// rounds down to 0.
int ms_left(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
}

// Repeats a non-blocking libssh2 call until it stops asking to wait; nullopt when the deadline
// passes first.
std::optional<int> drive(LIBSSH2_SESSION *s, int sock, Clock::time_point deadline, const std::function<int()> &f) {
    for (;;) {
        int rc = f();
        if (rc != LIBSSH2_ERROR_EAGAIN) return rc;
        // Checked after the call, so f runs at least once, and once more after a poll that used up
        // the time.
        if (Clock::now() >= deadline) return std::nullopt;
        pollfd p{sock, 0, 0};
        int dir = libssh2_session_block_directions(s);
        if (dir & LIBSSH2_SESSION_BLOCK_INBOUND) p.events |= POLLIN;
        if (dir & LIBSSH2_SESSION_BLOCK_OUTBOUND) p.events |= POLLOUT;
        // With no events set, poll would wake only for an error, a hangup or the timeout.
        if (!p.events) p.events = POLLIN;
        ::poll(&p, 1, ms_left(deadline));
    }
}

Fd connect_tcp(const std::string &host, std::uint16_t port, std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    int g = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res);
    if (g != 0)
        throw Error(fmt::format("connect ssh host: {}", g == EAI_SYSTEM ? os_error_message(errno) : gai_strerror(g)));
    // Taken over only after the check, since a failed lookup leaves no list to free.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(res, ::freeaddrinfo);
    std::string last = "no address to connect to";
    for (addrinfo *a = res; a; a = a->ai_next) {
        Fd fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
        if (!fd) {
            last = os_error_message(errno);
            continue;
        }
        if (::connect(fd.get(), a->ai_addr, a->ai_addrlen) == 0) return fd;
        if (errno != EINPROGRESS) {
            last = os_error_message(errno);
            continue;
        }
        pollfd p{fd.get(), POLLOUT, 0};
        int n;
        do
            n = ::poll(&p, 1, ms_left(deadline));
        while (n < 0 && errno == EINTR);
        // The deadline is shared by all addresses, so a timeout ends the search instead of trying
        // the next one.
        if (n == 0) throw Error(fmt::format("connect ssh host: {}", limit_text(limit)));
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len);
        // Writable means only that the attempt has ended; SO_ERROR tells whether it succeeded.
        if (err == 0) return fd;
        last = os_error_message(err);
    }
    throw Error(fmt::format("connect ssh host: {}", last));
}

void no_delay(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

} // namespace korvanta::ssh::detail
