#pragma once
// The libssh2 tunnel opener: SshSettings in, an open ssh::Tunnel behind the SshTunnel handle out.
#include "session/ssh.hpp"

#include <string>

namespace korvanta::session {

/// The user's OpenSSH known-hosts file: known_hosts in the .ssh folder of $HOME, or of the
/// account's home folder when HOME is unset or empty.
std::string user_known_hosts_path();

class Libssh2TunnelOpener : public SshTunnelOpener {
public:
    std::unique_ptr<SshTunnel> open_ssh_tunnel(const std::string &key, const SshSettings &settings,
                                               const std::string &db_host, std::uint16_t db_port,
                                               const std::optional<std::string> &password,
                                               const std::optional<std::string> &passphrase) override;
};

} // namespace korvanta::session
