#include "session/pg_connect.hpp"

#include <fmt/format.h>

namespace korvanta::session {

namespace {

pg::ConnectParams params_of(const PgSettings &s) {
    // libpq would read a leading "/" as a socket folder, split at commas and take an empty host
    // for the local socket; the host is one name or address, so such texts never reach it.
    if (s.host.empty() || s.host.front() == '/' || s.host.find(',') != std::string::npos)
        throw pg::Error(pg::ErrorKind::Connect,
                        fmt::format("invalid host \"{}\": expected one host name or address", s.host));
    pg::ConnectParams p;
    p.host = s.host;
    if (s.tunnel_port) {
        p.hostaddr = "127.0.0.1";
        p.port = *s.tunnel_port;
    } else {
        p.port = s.port;
    }
    p.user = s.user;
    p.password = s.password;
    p.dbname = s.database;
    p.connect_timeout_s = s.connect_timeout_s;
    return p;
}

} // namespace

PgSettings pg_settings_from_config(const DbConfig &c, std::optional<std::uint16_t> tunnel_port) {
    PgSettings s;
    s.host = c.host;
    s.port = c.port ? static_cast<std::uint16_t>(*c.port) : 5432;
    s.user = c.username.value_or("postgres");
    s.password = c.password.value_or("");
    s.database = c.database.value_or("postgres");
    s.tunnel_port = tunnel_port;
    return s;
}

std::unique_ptr<pg::Conn> connect_postgres_tls(const PgSettings &s, const TlsConfig &tls) {
    pg::ConnectParams p = params_of(s);
    if (tls.mode == TlsMode::Verify) {
        // libpq's verify-ca would skip the name check; both verify modes check the name.
        p.tls = pg::ConnectParams::Tls::VerifyFull;
        p.root_cert = tls.ca_path;
    } else if (tls.ca_path) {
        p.tls = pg::ConnectParams::Tls::VerifyCa;
        p.root_cert = tls.ca_path;
    } else {
        p.tls = pg::ConnectParams::Tls::Require;
    }
    p.client_cert = tls.cert_path;
    p.client_key = tls.key_path;
    return pg::Conn::connect(p);
}

std::unique_ptr<pg::Conn> connect_postgres_plain(const PgSettings &s) {
    pg::ConnectParams p = params_of(s);
    p.tls = pg::ConnectParams::Tls::Disable;
    return pg::Conn::connect(p);
}

} // namespace korvanta::session
