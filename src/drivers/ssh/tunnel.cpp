/*
 * Opens a tunnel step by step: a loopback listener, the TCP connection, the SSH login, and last
 * the forwarder that takes them over. Until that hand-over each resource belongs to a local owner,
 * so a throw at any step releases what was opened before it. Afterwards the Tunnel keeps a share
 * of the Forwarder, and its destructor reaches it through the listener and the stop descriptor.
 */
#include "drivers/ssh/tunnel.hpp"

#include "drivers/ssh/forward.hpp"
#include "drivers/ssh/handshake.hpp"
#include "drivers/ssh/session_io.hpp"
#include "util/error.hpp"
#include "util/os_error.hpp"

#include <fmt/format.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace korvanta::ssh {

using namespace detail;

std::unique_ptr<Tunnel> Tunnel::open(const TunnelOptions &o) {
    init_library();

    Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener) throw Error(fmt::format("bind local tunnel port: {}", os_error_message(errno)));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname reads back which one it was.
    addr.sin_port = 0;
    if (::bind(listener.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(listener.get(), SOMAXCONN) != 0)
        throw Error(fmt::format("bind local tunnel port: {}", os_error_message(errno)));
    socklen_t addr_len = sizeof addr;
    if (::getsockname(listener.get(), reinterpret_cast<sockaddr *>(&addr), &addr_len) != 0)
        throw Error(fmt::format("local tunnel address: {}", os_error_message(errno)));
    const std::uint16_t port = ntohs(addr.sin_port);

    Fd sock = connect_tcp(o.host, o.port, o.step_limit);
    no_delay(sock.get());
    if (o.send_buffer_bytes > 0)
        ::setsockopt(sock.get(), SOL_SOCKET, SO_SNDBUF, &o.send_buffer_bytes, sizeof o.send_buffer_bytes);

    // Declared after sock, so that a later throw frees the session before closing the socket it
    // runs on.
    Session session = handshake(sock.get(), o);

    auto f = std::make_shared<Forwarder>();
    f->stop = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!f->stop) throw Error(fmt::format("ssh tunnel: {}", os_error_message(errno)));
    f->listener = std::move(listener);
    f->sock = std::move(sock);
    f->session = std::move(session);
    f->db_host = o.db_host;
    f->db_port = o.db_port;
    // Comes after all the fields are filled, as the forwarder works from them.
    start_forwarder(f);
    return std::unique_ptr<Tunnel>(new Tunnel(f, port));
}

Tunnel::~Tunnel() {
    // Shutting the listener down refuses new connections at once (it leaves the listening state);
    // the forwarder closes it when it sees the signal, after which it only finishes what it has.
    ::shutdown(f_->listener.get(), SHUT_RDWR);
    // An eventfd takes writes of eight bytes and adds them to its counter, which makes it
    // readable.
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(f_->stop.get(), &one, sizeof one);
}

} // namespace korvanta::ssh
