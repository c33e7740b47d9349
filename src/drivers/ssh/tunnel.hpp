#pragma once
// SSH tunnels over libssh2: a listener on 127.0.0.1 whose connections are forwarded through
// direct TCP/IP channels of one authenticated session. Only this folder includes <libssh2.h>: the
// shared socket and session helpers (session_io), the login (handshake, known_hosts) and the
// forward loop (forward).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace korvanta::ssh {

struct TunnelOptions {
    std::string host; // the SSH server
    std::uint16_t port = 22;
    std::string user;
    bool key_auth = false; // else password
    std::optional<std::string> password;
    std::optional<std::string> private_key_path;
    std::optional<std::string> passphrase;
    /// OpenSSH known_hosts file: checked, and extended with the key of a host it does not know.
    std::string known_hosts_path;
    /// Where the SSH server forwards each connection to (resolved by the server).
    std::string db_host;
    std::uint16_t db_port = 0;
    /// Limit for each of: TCP connect, handshake, authentication.
    std::chrono::milliseconds step_limit{10000};
    /// Kernel send buffer of the connection to the SSH server; 0 keeps the system's. Tests make it
    /// small so that packets go out in parts.
    int send_buffer_bytes = 0;
};

struct Forwarder;

/// One open tunnel. Destroying it refuses new local connections at once and tells the forwarder
/// to stop; connections being forwarded go on until one of their ends closes, then the session
/// ends. The destructor never waits for the network.
class Tunnel {
public:
    /// Blocks until the tunnel is open. Throws korvanta::Error with the failing step's text; a
    /// failed opening leaves no socket or session behind.
    static std::unique_ptr<Tunnel> open(const TunnelOptions &o);
    ~Tunnel();
    Tunnel(const Tunnel &) = delete;
    Tunnel &operator=(const Tunnel &) = delete;

    std::uint16_t local_port() const { return port_; }

private:
    Tunnel(std::shared_ptr<Forwarder> f, std::uint16_t port) : f_(std::move(f)), port_(port) {}
    std::shared_ptr<Forwarder> f_;
    std::uint16_t port_;
};

/// Forwarder threads still running: a closed tunnel's lasts until its last connection has ended.
std::size_t running_forwarders();

} // namespace korvanta::ssh
