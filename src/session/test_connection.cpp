/*
 * Tries out connection settings and reports success, server version and latency, or an error text.
 * test_connection validates first, then picks one probe by database type. The network probes
 * resolve an endpoint, which may put a temporary tunnel in the shared registry, connect, and take
 * that tunnel out again before reporting. SQLite opens its file directly and needs no endpoint.
 * Registry locks are held just for short map operations, not while a tunnel is opened or a server
 * is dialled.
 */
#include "session/test_connection.hpp"

#include "drivers/mysql/mysql.hpp"
#include "drivers/redis/redis.hpp"
#include "drivers/sqlite/session.hpp"
#include "session/connect.hpp"
#include "session/db_error.hpp"
#include "session/pg_connect.hpp"
#include "session/redact.hpp"
#include "session/tls.hpp"
#include "util/error.hpp"
#include "util/strings.hpp"
#include "util/uuid.hpp"

#include <fmt/format.h>

#include <chrono>

namespace korvanta::session {

namespace {

using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds: 1.9 ms is reported as 1, and anything under 1 ms as 0.
std::uint64_t elapsed_ms(Clock::time_point start) {
    auto d = Clock::now() - start;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

ConnectionTestResult failed(std::string text) {
    ConnectionTestResult r;
    r.ok = false;
    r.error = std::move(text);
    return r;
}

// Resolves the endpoint, opening a temporary tunnel under a fresh "test-" key when SSH is asked for.
TestEndpoint resolve_test_endpoint(Guarded<SshTunnelRegistry> &ssh_tunnels, const DbConfig &c) {
    TestEndpoint ep;
    ep.host = c.host;
    // validate_test_config has already limited the port to 1..65535 for the types that come here.
    // Without that check the cast would wrap, turning 65536 into 0.
    ep.port = static_cast<std::uint16_t>(c.port.value_or(0));
    auto ssh = ssh_settings_from_config(c);
    if (!ssh) return ep;
    check_ssh_port(c);
    std::string key = "test-" + new_uuid();
    std::shared_ptr<SshTunnelOpener> opener;
    {
        // Copying the shared_ptr keeps the opener alive after the lock is released, so the
        // blocking open below does not hold up other users of the registry.
        auto t = ssh_tunnels.lock();
        opener = t->ssh_tunnel_opener();
    }
    auto tunnel = opener->open_ssh_tunnel(key, *ssh, c.host, ep.port, c.ssh_password, c.ssh_passphrase);
    // The port must be read before the move below, which leaves tunnel null.
    std::uint16_t port = tunnel->local_port();
    {
        auto t = ssh_tunnels.lock();
        t->insert_ssh_tunnel(key, std::move(tunnel));
    }
    ep.host = "127.0.0.1";
    ep.port = port;
    // The key is set once the tunnel is registered. If opening throws, nothing is in the registry
    // and the caller has nothing to remove.
    ep.tunnel_key = key;
    ep.tunnelled = true;
    return ep;
}

// Does nothing for a direct endpoint, so the probes can call it without asking whether SSH was
// used.
void remove_test_tunnel(Guarded<SshTunnelRegistry> &ssh_tunnels, const TestEndpoint &ep) {
    if (!ep.tunnel_key) return;
    auto t = ssh_tunnels.lock();
    t->remove_ssh_tunnel(*ep.tunnel_key);
}

ConnectionTestResult test_postgres(Guarded<SshTunnelRegistry> &ssh_tunnels, const DbConfig &c) {
    TestEndpoint ep;
    try {
        ep = resolve_test_endpoint(ssh_tunnels, c);
    } catch (const std::exception &e) {
        return failed(e.what());
    }
    std::shared_ptr<const TlsConfig> tls;
    try {
        // Certificate files are checked after the tunnel is open, so a failure here has to remove
        // the tunnel before returning.
        tls = build_tls_config(tls_mode_from_ssl_mode(c.ssl_mode), c.ssl_ca_path, c.ssl_cert_path, c.ssl_key_path);
    } catch (const Error &e) {
        remove_test_tunnel(ssh_tunnels, ep);
        return failed(e.what());
    }
    // A port is passed just for a tunnelled endpoint; nullopt leaves the endpoint to the config's
    // own values.
    PgSettings s = pg_settings_from_config(c, ep.tunnelled ? std::optional<std::uint16_t>(ep.port) : std::nullopt);
    auto start = Clock::now();
    std::unique_ptr<pg::Conn> client;
    std::optional<std::string> error;
    try {
        client = tls ? connect_postgres_tls(s, *tls) : connect_postgres_plain(s);
    } catch (const pg::Error &e) {
        // The one-line kind text says too little here: the test shows the library's message.
        error = e.message();
    }
    // Taken before the version query, so the PostgreSQL latency covers connecting alone.
    std::uint64_t latency = elapsed_ms(start);
    // Runs after success and after a pg::Error alike, ahead of the early return. Dropping the
    // tunnel stops new local connections; the version query below uses the one already made.
    remove_test_tunnel(ssh_tunnels, ep);
    if (error) return failed(*error);
    ConnectionTestResult r;
    r.ok = true;
    r.latency_ms = latency;
    // The version is optional: if this query fails, the test still counts as passed and
    // server_version stays unset.
    try {
        auto res = client->exec_params("SELECT current_setting('server_version')");
        if (res.rows() > 0) r.server_version = res.text(0, 0);
    } catch (const pg::Error &) {
    }
    return r;
}

ConnectionTestResult test_mysql(Guarded<SshTunnelRegistry> &ssh_tunnels, const DbConfig &c) {
    TestEndpoint ep;
    try {
        ep = resolve_test_endpoint(ssh_tunnels, c);
    } catch (const std::exception &e) {
        return failed(e.what());
    }
    mysql::ConnectOptions o;
    try {
        o = mysql_connect_options(c, ep.host, ep.port);
    } catch (const Error &e) {
        remove_test_tunnel(ssh_tunnels, ep);
        return failed(e.what());
    }
    mysql::Pool::Settings one;
    // A test needs a single connection, so the pool may not grow beyond one.
    one.max_size = 1;
    auto start = Clock::now();
    std::shared_ptr<mysql::Pool> pool;
    std::optional<std::string> error;
    try {
        pool = mysql::Pool::connect(o, one);
    } catch (const mysql::Error &e) {
        error = e.what();
    }
    remove_test_tunnel(ssh_tunnels, ep);
    if (error) return failed(*error);
    ConnectionTestResult r;
    r.ok = true;
    try {
        auto lease = pool->acquire();
        auto rows = lease->query("SELECT VERSION()");
        if (!rows.rows.empty() && !rows.rows[0].empty()) r.server_version = rows.rows[0][0];
    } catch (const mysql::Error &) {
    }
    // Measured after the version query, so this figure includes connecting, acquiring the lease
    // and the query, unlike the PostgreSQL one.
    r.latency_ms = elapsed_ms(start);
    return r;
}

// For SQLite the host field holds the file path. Port and SSH settings are ignored.
ConnectionTestResult test_sqlite(const DbConfig &c) {
    auto start = Clock::now();
    std::optional<sqlite::SessionDb> db;
    try {
        // A mistyped path must fail, not leave an empty database behind.
        db.emplace(sqlite::SessionDb::open(c.host, /*create=*/false));
    } catch (const sqlite::Error &e) {
        return failed(format_db_error(e));
    } catch (const Error &e) {
        return failed(e.what());
    }
    ConnectionTestResult r;
    r.ok = true;
    try {
        auto st = db->db().prepare("SELECT sqlite_version()");
        if (st.step()) r.server_version = st.get_text(0);
    } catch (const sqlite::Error &) {
    }
    r.latency_ms = elapsed_ms(start);
    return r;
}

ConnectionTestResult test_redis(Guarded<SshTunnelRegistry> &ssh_tunnels, const DbConfig &c) {
    TestEndpoint ep;
    try {
        ep = resolve_test_endpoint(ssh_tunnels, c);
    } catch (const std::exception &e) {
        return failed(e.what());
    }
    auto start = Clock::now();
    // The outcome comes back in p. The 10 seconds are repeated in the timeout text below, so
    // change both together.
    auto p = redis::probe(ep.host, ep.port, c.password, std::chrono::seconds(10));
    remove_test_tunnel(ssh_tunnels, ep);
    if (!p.ok) return failed(p.timed_out ? "connection timed out after 10 seconds" : p.error);
    ConnectionTestResult r;
    r.ok = true;
    r.latency_ms = elapsed_ms(start);
    return r;
}

} // namespace

void to_json(Json &j, const ConnectionTestResult &r) {
    j = Json::object();
    j["ok"] = r.ok;
    if (r.error) j["error"] = *r.error;
    if (r.server_version) j["server_version"] = *r.server_version;
    if (r.latency_ms) j["latency_ms"] = *r.latency_ms;
}

// Checks type, then host, then port, and returns the first problem. The type is compared in lower
// case, so "MySQL" passes, while the message quotes it as entered. SQLite may omit the port; for
// Redis a missing port, 0 or 65536 is refused.
std::optional<std::string> validate_test_config(const DbConfig &c) {
    std::string t = to_lower(c.db_type);
    if (t != "postgresql" && t != "mysql" && t != "mariadb" && t != "sqlite" && t != "redis")
        return fmt::format("unsupported database type: {}. Supported types: {}", c.db_type,
                           "postgresql, mysql, mariadb, sqlite, redis");
    if (c.host.empty()) return std::string("host must not be empty");
    if (t != "sqlite" && (!c.port || *c.port < 1 || *c.port > 65535))
        return std::string("port must be an integer between 1 and 65535 for this db_type");
    return std::nullopt;
}

ConnectionTestResult test_connection(Guarded<SshTunnelRegistry> &ssh_tunnels, const DbConfig &config) {
    // Validation must come first: the final else below treats whatever type is left as Redis.
    if (auto invalid = validate_test_config(config)) return failed(*invalid);
    std::string t = to_lower(config.db_type);
    ConnectionTestResult r;
    if (t == "postgresql")
        r = test_postgres(ssh_tunnels, config);
    else if (t == "mysql" || t == "mariadb")
        r = test_mysql(ssh_tunnels, config);
    else if (t == "sqlite")
        r = test_sqlite(config);
    else
        r = test_redis(ssh_tunnels, config);
    // The probes' error texts come from several libraries; redacting them at this shared exit
    // means a new probe assigned to r is covered as well.
    if (r.error) r.error = redact_secrets(*r.error);
    return r;
}

} // namespace korvanta::session
