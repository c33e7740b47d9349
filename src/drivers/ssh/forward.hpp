#pragma once
// The forward loop: one thread per tunnel accepts local connections and carries each over a
// direct TCP/IP channel of the tunnel's session until both ends are done.
#include "drivers/ssh/session_io.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace korvanta::ssh {

struct Forwarder {
    detail::Fd listener, stop, sock;
    detail::Session session; // declared after sock: freed before the socket closes
    std::string db_host;
    std::uint16_t db_port = 0;
};

namespace detail {

/// libssh2 set up once, and the exit handler that parks every forwarder before the crypto
/// library's own exit-time cleanup runs.
void init_library();
/// Starts the forwarder's thread; it owns the session and socket from then on.
void start_forwarder(std::shared_ptr<Forwarder> f);

} // namespace detail

} // namespace korvanta::ssh
