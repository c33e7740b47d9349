#pragma once
// The connection test: one connection made, timed and closed again, for settings that need not
// be saved. Every outcome travels inside the result.
#include "session/db_config.hpp"
#include "session/ssh.hpp"
#include "util/guarded.hpp"
#include "util/json.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace korvanta::session {

struct ConnectionTestResult {
    bool ok = false;
    std::optional<std::string> error;
    std::optional<std::string> server_version;
    std::optional<std::uint64_t> latency_ms;
};
/// Keys ok, error, server_version, latency_ms; absent fields are left out.
void to_json(Json &j, const ConnectionTestResult &r);

/// Where a probe dials: the configured host and port, or 127.0.0.1 and a temporary tunnel.
struct TestEndpoint {
    std::string host;
    std::uint16_t port = 0;
    std::optional<std::string> tunnel_key;
    bool tunnelled = false;
};

/// nullopt when the settings may be tested, else the validation text.
std::optional<std::string> validate_test_config(const DbConfig &c);
/// Tests the settings; fails only for a broken argument (handled by the dispatcher).
ConnectionTestResult test_connection(Guarded<SshTunnelRegistry> &ssh_tunnels, const DbConfig &config);

} // namespace korvanta::session
