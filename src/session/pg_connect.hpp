#pragma once
// PostgreSQL connection set-up shared by db_connect and the connection test.
#include "drivers/pg/pg.hpp"
#include "session/db_config.hpp"
#include "session/tls.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace korvanta::session {

/// The client settings derived from a config: the host as given (one name, never split), the
/// port or 5432, user or "postgres", password or empty, database or "postgres", 10 s connect
/// time-out. Through a tunnel the TCP connection goes to 127.0.0.1:tunnel_port while the TLS
/// name stays `host`.
struct PgSettings {
    std::string host;
    std::uint16_t port = 5432;
    std::string user;
    std::string password;
    std::string database;
    std::optional<std::uint16_t> tunnel_port;
    int connect_timeout_s = 10;
};

/// The settings of a config whose port (when present) the caller has checked to be in 1..65535.
PgSettings pg_settings_from_config(const DbConfig &c, std::optional<std::uint16_t> tunnel_port = std::nullopt);

/// Opens a connection that must run inside TLS with the given configuration. Throws pg::Error.
std::unique_ptr<pg::Conn> connect_postgres_tls(const PgSettings &s, const TlsConfig &tls);
/// Opens a plain connection; no TLS request is sent. Throws pg::Error.
std::unique_ptr<pg::Conn> connect_postgres_plain(const PgSettings &s);

} // namespace korvanta::session
