#pragma once
// Opening, closing and refreshing live connections.
#include "session/db_config.hpp"
#include "session/registries.hpp"
#include "util/guarded.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace korvanta::session {

/// The registries of AppState that connecting touches (lock order: open_connections before
/// ssh_tunnels, open_connections before cancel_registry).
struct Registries {
    OpenConnections &open_connections;
    Guarded<SshTunnelRegistry> &ssh_tunnels;
    CancelRegistry &cancel_registry;
};

/// How long db_disconnect waits for a command running on the connection before it shuts the
/// connection's sockets down.
inline constexpr std::chrono::milliseconds kSeverRunningAfter{3500};

/// Opens a PostgreSQL, MySQL/MariaDB or SQLite connection and registers it (and its cancel
/// handle) under the id, replacing one already open. Calls for the same id run one at a time.
/// Throws korvanta::Error with the user's text; a failure leaves the registries as they were.
void db_connect(Registries r, const std::string &connection_id, const DbConfig &config);
/// Holds off every db_connect of the id while it lives; one already under way ends first.
class ConnectPause {
public:
    explicit ConnectPause(const std::string &id);
    ~ConnectPause();
    ConnectPause(const ConnectPause &) = delete;
    ConnectPause &operator=(const ConnectPause &) = delete;

private:
    std::shared_ptr<std::mutex> gate_;
};

/// Closes the id's connection (if open) and removes its cancel handle. Never fails.
void db_disconnect(Registries r, const std::string &connection_id);
/// Runs "SELECT 1" on the id's connection; "Connection not found" when it is not open.
void refresh_connection(Registries r, const std::string &connection_id);

/// The MySQL/MariaDB connect options of a config, dialling `host`:`port` (a tunnel's 127.0.0.1
/// and local port, or the configured ones). Throws for an unknown `ssl_mode`.
mysql::ConnectOptions mysql_connect_options(const DbConfig &c, const std::string &host, std::uint16_t port);

/// The text for a port outside 1..65535.
inline constexpr const char *kPortText = "port must be an integer between 1 and 65535 for this db_type";

} // namespace korvanta::session
