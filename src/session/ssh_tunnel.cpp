/*
 * Turns SshSettings and a database endpoint into ssh::TunnelOptions, opens the tunnel and wraps it
 * so that the registry can own it through the SshTunnel interface. The wrapper is the sole owner,
 * so destroying it destroys the ssh::Tunnel too.
 */
#include "session/ssh_tunnel.hpp"

#include "drivers/ssh/tunnel.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace korvanta::session {

namespace {

class LibSsh2Tunnel : public SshTunnel {
public:
    explicit LibSsh2Tunnel(std::unique_ptr<ssh::Tunnel> t) : t_(std::move(t)) {}
    std::uint16_t local_port() const override { return t_->local_port(); }

private:
    std::unique_ptr<ssh::Tunnel> t_;
};

} // namespace

std::string user_known_hosts_path() {
    std::string home;
    if (const char *h = std::getenv("HOME"); h && *h) {
        home = h;
    } else {
        // sysconf returns -1 when the system sets no limit; 16384 bytes are used then.
        long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
        // pw's strings point into buf, so the folder must be copied while buf is alive. A missing
        // account gives return value 0 with found still null, hence both checks.
        passwd pw{}, *found = nullptr;
        if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
            home = found->pw_dir;
    }
    // With no home found this yields "/.ssh/known_hosts".
    return home + "/.ssh/known_hosts";
}

std::unique_ptr<SshTunnel> Libssh2TunnelOpener::open_ssh_tunnel(const std::string &, const SshSettings &settings,
                                                                const std::string &db_host, std::uint16_t db_port,
                                                                const std::optional<std::string> &password,
                                                                const std::optional<std::string> &passphrase) {
    ssh::TunnelOptions o;
    o.host = settings.host;
    o.port = settings.port;
    o.user = settings.user;
    o.key_auth = settings.auth_method == "key";
    // Password and passphrase come from the arguments; the fields of the same name in settings are
    // not read here.
    o.password = password;
    o.private_key_path = settings.private_key_path;
    o.passphrase = passphrase;
    o.known_hosts_path = user_known_hosts_path();
    o.db_host = db_host;
    o.db_port = db_port;
    return std::make_unique<LibSsh2Tunnel>(ssh::Tunnel::open(o));
}

std::shared_ptr<SshTunnelOpener> make_ssh_tunnel_opener() {
    return std::make_shared<Libssh2TunnelOpener>();
}

} // namespace korvanta::session
