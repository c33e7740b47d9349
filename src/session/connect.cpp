/*
 * Opens, closes and probes live database connections, keeping three registries in step: open
 * connections, SSH tunnels and cancel handles. db_connect picks a path by database type and runs
 * it under a mutex kept per connection id. The PostgreSQL and MySQL paths check the config, open a
 * tunnel if one is asked for, connect, register a cancel handle and then insert the connection
 * with that handle's generation. db_disconnect uses the generation to remove only the handle
 * belonging to the connection it closed. Driver errors are rewritten into the user's text before
 * they are thrown on.
 */
#include "session/connect.hpp"

#include "session/db_error.hpp"
#include "session/pg_connect.hpp"
#include "session/tls.hpp"
#include "util/error.hpp"
#include "util/strings.hpp"

#include <fmt/format.h>

#include <map>
#include <memory>
#include <mutex>

namespace korvanta::session {

namespace {

// One connect at a time per id, so the connection and the tunnel kept always belong together.
class ConnectGate {
public:
    // The map holds weak pointers, so a gate lives only while a caller keeps the returned pointer,
    // and each call sweeps out the expired ones. Lookup and creation happen under one lock;
    // otherwise two callers could get different mutexes for the same id.
    std::shared_ptr<std::mutex> for_id(const std::string &id) {
        std::lock_guard lk(m_);
        for (auto it = gates_.begin(); it != gates_.end();)
            it = it->second.expired() ? gates_.erase(it) : std::next(it);
        auto &w = gates_[id];
        auto g = w.lock();
        if (!g) {
            g = std::make_shared<std::mutex>();
            w = g;
        }
        return g;
    }

private:
    // Guards the map only; it is released before the caller waits on a gate, so a slow connect of
    // one id does not block the others here.
    std::mutex m_;
    std::map<std::string, std::weak_ptr<std::mutex>> gates_;
};

// One instance shared by db_connect and ConnectPause, which is what lets a pause hold off a
// connect.
ConnectGate &connect_gate() {
    static ConnectGate gate;
    return gate;
}

// The range is tested before the narrowing cast, which would otherwise turn 70000 into 4464. An
// unset port takes the default.
std::uint16_t checked_port(const DbConfig &c, std::uint16_t def) {
    if (!c.port) return def;
    if (*c.port < 1 || *c.port > 65535) throw Error(kPortText);
    return static_cast<std::uint16_t>(*c.port);
}

// Opens the tunnel a config asks for and stores it under the id; nullopt without SSH.
std::optional<std::uint16_t> open_tunnel(Registries &r, const std::string &id, const DbConfig &c,
                                         std::uint16_t db_port) {
    auto ssh = ssh_settings_from_config(c);
    if (!ssh) return std::nullopt;
    check_ssh_port(c);
    std::shared_ptr<SshTunnelOpener> opener;
    {
        // The registry is locked just long enough to fetch the opener. Opening the tunnel runs
        // unlocked, so other users of the registry need not wait for the network.
        auto t = r.ssh_tunnels.lock();
        opener = t->ssh_tunnel_opener();
    }
    std::unique_ptr<SshTunnel> tunnel;
    try {
        tunnel = opener->open_ssh_tunnel(id, *ssh, c.host, db_port, c.ssh_password, c.ssh_passphrase);
    } catch (const std::exception &e) {
        throw Error(truncate_error(redact_db_error(e.what())));
    }
    // Read before the tunnel is moved into the registry, since the local pointer is null
    // afterwards.
    std::uint16_t port = tunnel->local_port();
    {
        auto t = r.ssh_tunnels.lock();
        t->insert_ssh_tunnel(id, std::move(tunnel));
    }
    return port;
}

// Does nothing when this attempt opened no tunnel, so a failed direct connect leaves the tunnel
// registry alone.
void drop_tunnel(Registries &r, const std::string &id, const std::optional<std::uint16_t> &opened) {
    if (!opened) return;
    auto t = r.ssh_tunnels.lock();
    t->remove_ssh_tunnel(id);
}

// The port and the TLS settings are checked before the tunnel opens, so a bad config fails with
// nothing to undo. After that, a failed connect has to drop the tunnel again.
void connect_postgres(Registries &r, const std::string &id, const DbConfig &c) {
    std::uint16_t port = checked_port(c, 5432);
    TlsMode mode = tls_mode_from_ssl_mode(c.ssl_mode);
    std::shared_ptr<const TlsConfig> tls;
    try {
        tls = build_tls_config(mode, c.ssl_ca_path, c.ssl_cert_path, c.ssl_key_path);
    } catch (const Error &e) {
        throw Error(sanitize_db_error(e.what()));
    }
    auto tunnel_port = open_tunnel(r, id, c, port);
    PgSettings settings = pg_settings_from_config(c, tunnel_port);
    settings.port = port;
    std::unique_ptr<pg::Conn> client;
    try {
        client = tls ? connect_postgres_tls(settings, *tls) : connect_postgres_plain(settings);
    } catch (const pg::Error &e) {
        drop_tunnel(r, id, tunnel_port);
        throw Error(fmt::format("Connection failed: {}", format_db_error(e)));
    }
    // The cancel token is taken while client still owns the connection; the insert below moves it
    // away. The handle comes first because the insert needs its generation.
    auto generation = r.cancel_registry.register_cancel_handle(id, PostgresCancel{client->cancel_token(), tls, mode});
    auto reg = r.open_connections.lock();
    reg->insert_open_connection(id, PostgresConnection{std::move(client)}, c.database.value_or(""), generation);
}

void connect_mysql(Registries &r, const std::string &id, const DbConfig &c) {
    if (trim(c.host).empty()) throw Error("host is required");
    std::uint16_t port = checked_port(c, 3306);
    read_ssl_mode(c.ssl_mode); // an unknown mode fails before a tunnel opens
    auto tunnel_port = open_tunnel(r, id, c, port);
    mysql::ConnectOptions opts =
        mysql_connect_options(c, tunnel_port ? "127.0.0.1" : c.host, tunnel_port ? *tunnel_port : port);
    std::shared_ptr<mysql::Pool> pool;
    try {
        pool = mysql::Pool::connect(opts);
    } catch (const mysql::Error &e) {
        drop_tunnel(r, id, tunnel_port);
        throw Error(fmt::format("Connection failed: {}", sanitize_db_error(e.what())));
    }
    // The thread id starts out unset because no statement is running yet; set_active_mysql_thread
    // fills it in later.
    auto generation = r.cancel_registry.register_cancel_handle(id, MySqlCancel{opts, std::nullopt});
    auto reg = r.open_connections.lock();
    reg->insert_open_connection(id, MySqlConnection{pool}, c.database.value_or(""), generation);
}

// The config's host field is what gets opened; port, TLS and SSH settings are not read.
void connect_sqlite(Registries &r, const std::string &id, const DbConfig &c) {
    std::optional<sqlite::SessionDb> db;
    try {
        db.emplace(sqlite::SessionDb::open(c.host));
    } catch (const sqlite::Error &e) {
        throw Error(fmt::format("Connection failed: {}", format_db_error(e)));
    } catch (const Error &e) {
        throw Error(fmt::format("Connection failed: {}", e.what()));
    }
    // Taken before the database is moved into the registry below.
    auto handle = db->interrupt_handle();
    // Here the handle is registered with open_connections already locked, which follows the
    // documented lock order. Taking the two the other way round elsewhere could deadlock.
    auto reg = r.open_connections.lock();
    auto generation = r.cancel_registry.register_cancel_handle(id, SqliteCancel{handle});
    reg->insert_open_connection(id, SqliteConnection{std::move(*db)}, {}, generation);
}

} // namespace

// A missing user becomes root, a missing password an empty one and a missing database "mysql". The
// host argument is only the address to dial.
mysql::ConnectOptions mysql_connect_options(const DbConfig &c, const std::string &host, std::uint16_t port) {
    mysql::ConnectOptions o;
    o.host = host;
    o.port = port;
    o.user = c.username.value_or("root");
    o.password = c.password.value_or("");
    o.database = c.database.value_or("mysql");
    switch (read_ssl_mode(c.ssl_mode)) {
    case SslMode::Disable:
        o.tls = mysql::TlsMode::Disabled;
        break;
    case SslMode::Require:
        o.tls = mysql::TlsMode::Required;
        break;
    case SslMode::VerifyCa:
        o.tls = mysql::TlsMode::VerifyCa;
        break;
    case SslMode::VerifyFull:
        o.tls = mysql::TlsMode::VerifyFull;
        break;
    }
    // Only the two verifying modes get the CA path; for the others it stays unset even if the
    // config names one.
    if (o.tls == mysql::TlsMode::VerifyCa || o.tls == mysql::TlsMode::VerifyFull) o.ca_path = c.ssl_ca_path;
    // Through a tunnel the name checked is still the configured host.
    o.tls_host_name = c.host;
    return o;
}

// An unsupported type is turned down before a gate is taken, so it never waits behind a running
// connect.
void db_connect(Registries r, const std::string &connection_id, const DbConfig &config) {
    const std::string &t = config.db_type;
    bool pg = t == "postgresql", my = t == "mysql" || t == "mariadb", lite = t == "sqlite";
    if (!pg && !my && !lite) throw Error(fmt::format("Database type '{}' not yet supported for DB viewer", t));
    // Declared before the lock guard so that it is destroyed after it: the map does not keep the
    // mutex alive, and it must still exist when it is unlocked.
    auto gate = connect_gate().for_id(connection_id);
    std::lock_guard serial(*gate);
    if (pg)
        connect_postgres(r, connection_id, config);
    else if (my)
        connect_mysql(r, connection_id, config);
    else
        connect_sqlite(r, connection_id, config);
}

// Blocks until a connect in progress for the id has finished. The mutex is not recursive, so the
// thread holding a pause must not call db_connect for the same id, and must itself destroy the
// pause.
ConnectPause::ConnectPause(const std::string &id) : gate_(connect_gate().for_id(id)) {
    gate_->lock();
}
ConnectPause::~ConnectPause() {
    gate_->unlock();
}

// Does not take the connect gate, so a new connection can be opened under the id while the old one
// is still closing.
void db_disconnect(Registries r, const std::string &connection_id) {
    std::shared_ptr<ConnectionSlot> closing;
    {
        // The inner scope releases the registry before close, which can wait for
        // kSeverRunningAfter. The shared pointer keeps the removed slot alive until then.
        auto reg = r.open_connections.lock();
        closing = reg->remove_open_connection(connection_id);
    }
    // A command running on it ends first; one still running after a few seconds (a statement
    // on a path that no longer answers) has its socket shut down. Other connections' commands go
    // on meanwhile, and its cancel handle stays usable until then. By then a new connection of the
    // id may hold the id's handle: only this one's own goes. A handle left under an id that is not
    // open goes all the same.
    if (closing) closing->close(kSeverRunningAfter);
    // Generation 0 is never given to a handle and means whichever one is there, which covers an id
    // with no open connection.
    r.cancel_registry.remove_cancel_handle(connection_id, closing ? closing->cancel_generation() : 0);
}

// An id that is not open fails in require, before a statement is sent. Each branch catches its
// driver's error and throws it on as an Error with cleaned text.
void refresh_connection(Registries r, const std::string &connection_id) {
    session::ConnectionTurns turns(r.open_connections);
    OpenConnection *conn = &turns.require(connection_id);
    std::visit(overloaded{
                   [](SqliteConnection &c) {
                       try {
                           auto st = c.db.db().prepare("SELECT 1");
                           // Preparing only compiles the statement; the step is what runs it.
                           st.step();
                       } catch (const std::exception &e) {
                           throw Error(sanitize_db_error(e.what()));
                       }
                   },
                   [](PostgresConnection &c) {
                       try {
                           c.client->exec_params("SELECT 1");
                       } catch (const pg::Error &e) {
                           throw Error(sanitize_db_error(e.what()));
                       }
                   },
                   [](MySqlConnection &c) {
                       try {
                           // Tries one connection of the pool, so success says nothing about the
                           // others.
                           auto lease = c.pool->acquire();
                           lease->query("SELECT 1");
                       } catch (const mysql::Error &e) {
                           throw Error(truncate_error(redact_db_error(e.what())));
                       }
                   },
               },
               *conn);
}

} // namespace korvanta::session
