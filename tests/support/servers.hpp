#pragma once
// The test servers started by scripts/servers/services.sh, read from the KV_* environment.
#include <cstdint>
#include <optional>
#include <string>

namespace korvanta::test {

struct PgServer {
    std::string host;
    std::uint16_t port = 0;
    std::string user, password, db;
    std::string superuser, superpassword;
    std::string cert_user;
};

struct MariaServer {
    std::string host;
    std::uint16_t port = 0;
    std::string user, password, db;
    std::string tls_user, tls_password;
};

struct RedisServer {
    std::string host;
    std::uint16_t port = 0, tls_port = 0;
    std::string password;
};

struct SshServer {
    std::string host;
    std::uint16_t port = 0;
    std::string user, password, key, key_phrase, passphrase, known_hosts;
};

/// Why the servers cannot be used (KV_SERVERS_UP unset, a variable missing), or nullopt.
std::optional<std::string> servers_missing();
/// CI=true: a missing server fails the test instead of skipping it.
bool in_ci();

PgServer pg_server();
MariaServer maria_server();
/// The second MariaDB, started without TLS (KV_MARIA_PLAIN_*).
MariaServer maria_plain_server();
RedisServer redis_server();
SshServer ssh_server();
/// KV_CERTS: ca.crt, server.crt, client.crt, client.key, other-ca.crt.
std::string certs_dir();
/// A loopback port on which nothing listens: bound and held (never listening) until the program ends.
std::uint16_t closed_port();

} // namespace korvanta::test

/// Skips the test when the servers are not up, or fails it when CI=true.
#define KV_REQUIRE_SERVERS()                                                                                           \
    do {                                                                                                               \
        if (auto kv_why_ = ::korvanta::test::servers_missing()) {                                                      \
            if (::korvanta::test::in_ci()) FAIL() << *kv_why_;                                                         \
            GTEST_SKIP() << *kv_why_;                                                                                  \
        }                                                                                                              \
    } while (0)
