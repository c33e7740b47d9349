#pragma once
// SSH tunnels as far as connecting needs them: the settings, the tunnel handle, the opener
// interface and the registry. The libssh2 opener is in ssh_tunnel.hpp.
#include "session/db_config.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace korvanta::session {

struct SshSettings {
    std::string host;
    std::uint16_t port = 22;
    std::string user;
    std::string auth_method = "password";
    std::optional<std::string> password;
    std::optional<std::string> private_key_path;
    std::optional<std::string> passphrase;
};

/// SSH settings of a config, or nullopt when `ssh_host` is absent or empty.
std::optional<SshSettings> ssh_settings_from_config(const DbConfig &c);

/// Refuses an `ssh_port` outside 1..65535 with the port text (the same as for a database port)
/// rather than dialling some other port.
void check_ssh_port(const DbConfig &c);
inline constexpr const char *kSshPortText = "port must be an integer between 1 and 65535 for this db_type";

/// One open tunnel on 127.0.0.1; destroying it stops accepting new local connections.
class SshTunnel {
public:
    virtual ~SshTunnel() = default;
    virtual std::uint16_t local_port() const = 0;
};

/// Opens tunnels. Blocking; called without any registry lock held.
class SshTunnelOpener {
public:
    virtual ~SshTunnelOpener() = default;
    /// The tunnel, or korvanta::Error with the opener's text.
    virtual std::unique_ptr<SshTunnel> open_ssh_tunnel(const std::string &key, const SshSettings &settings,
                                                       const std::string &db_host, std::uint16_t db_port,
                                                       const std::optional<std::string> &password,
                                                       const std::optional<std::string> &passphrase) = 0;
};

/// The libssh2 opener (ssh_tunnel.cpp).
std::shared_ptr<SshTunnelOpener> make_ssh_tunnel_opener();

/// Open tunnels by key (a connection id, or "test-" and a UUID), with the shared opener.
struct SshTunnelRegistry {
    std::map<std::string, std::unique_ptr<SshTunnel>> tunnels;
    std::shared_ptr<SshTunnelOpener> opener = make_ssh_tunnel_opener();

    std::shared_ptr<SshTunnelOpener> ssh_tunnel_opener() const { return opener; }
    /// Stores the tunnel; one already under the key is dropped (closed).
    void insert_ssh_tunnel(const std::string &key, std::unique_ptr<SshTunnel> tunnel);
    /// Drops (closes) the key's tunnel, if any.
    void remove_ssh_tunnel(const std::string &key);
    void close_all_ssh_tunnels();
    std::optional<std::uint16_t> ssh_tunnel_port(const std::string &key) const;

    // Older names kept for callers written before the tunnel work.
    void remove(const std::string &key) { remove_ssh_tunnel(key); }
    void clear() { close_all_ssh_tunnels(); }
};

} // namespace korvanta::session
