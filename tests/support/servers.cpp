/*
 * Turns environment variables into the address and login structs that tests use to reach real
 * database, Redis and SSH servers. The builders do not check what they read, so an unset variable
 * comes through as an empty string or port 0. servers_missing() is the gate to ask first, as
 * KV_REQUIRE_SERVERS does. closed_port() stands apart: it makes an address where connections are
 * refused.
 */
#include "support/servers.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace korvanta::test {

namespace {

// The variables servers_missing() insists on. The Redis and SSH ones, the PostgreSQL superuser and
// the MariaDB TLS user are not listed, so their absence shows as empty fields and not as a skipped
// test.
const char *kVars[] = {"KV_PG_HOST",    "KV_PG_PORT",        "KV_PG_USER",    "KV_PG_PASSWORD",
                       "KV_PG_DB",      "KV_CERTS",          "KV_MARIA_HOST", "KV_MARIA_PORT",
                       "KV_MARIA_USER", "KV_MARIA_PASSWORD", "KV_MARIA_DB",   "KV_MARIA_PLAIN_PORT"};

// Unset and empty look alike to callers: getenv's null must not reach the std::string constructor,
// so it becomes an empty string.
std::string env(const std::string &name) {
    const char *v = std::getenv(name.c_str());
    return v ? v : "";
}

// 0 stands for a port that is not set; text that does not begin with a number makes std::stoi
// throw.
std::uint16_t env_port(const std::string &name) {
    std::string v = env(name);
    if (v.empty()) return 0;
    return static_cast<std::uint16_t>(std::stoi(v));
}

// A server's address and login from PREFIX_HOST, PREFIX_PORT, PREFIX_USER and PREFIX_PASSWORD.
template <class Server> Server login(const std::string &prefix) {
    Server s;
    s.host = env(prefix + "_HOST");
    s.port = env_port(prefix + "_PORT");
    s.user = env(prefix + "_USER");
    s.password = env(prefix + "_PASSWORD");
    return s;
}

} // namespace

std::optional<std::string> servers_missing() {
    if (env("KV_SERVERS_UP") != "1")
        return std::string("test servers are not running (KV_SERVERS_UP is not 1): start them with "
                           "scripts/servers/services.sh start DIR and source DIR/env.sh");
    for (const char *v : kVars)
        if (env(v).empty()) return std::string("test server variable ") + v + " is not set";
    return std::nullopt;
}

bool in_ci() {
    return env("CI") == "true";
}

PgServer pg_server() {
    auto s = login<PgServer>("KV_PG");
    s.db = env("KV_PG_DB");
    s.superuser = env("KV_PG_SUPERUSER");
    s.superpassword = env("KV_PG_SUPERPASSWORD");
    s.cert_user = env("KV_PG_CERT_USER");
    return s;
}

MariaServer maria_server() {
    auto s = login<MariaServer>("KV_MARIA");
    s.db = env("KV_MARIA_DB");
    s.tls_user = env("KV_MARIA_TLS_USER");
    s.tls_password = env("KV_MARIA_TLS_PASSWORD");
    return s;
}

MariaServer maria_plain_server() {
    // The same host as the first one.
    auto s = login<MariaServer>("KV_MARIA_PLAIN");
    // Overwrites whatever login() found under KV_MARIA_PLAIN_HOST, which need not be set.
    s.host = env("KV_MARIA_HOST");
    s.db = "testdb";
    return s;
}

RedisServer redis_server() {
    RedisServer s;
    s.host = env("KV_REDIS_HOST");
    s.port = env_port("KV_REDIS_PORT");
    s.tls_port = env_port("KV_REDIS_TLS_PORT");
    s.password = env("KV_REDIS_PASSWORD");
    return s;
}

SshServer ssh_server() {
    auto s = login<SshServer>("KV_SSH");
    s.key = env("KV_SSH_KEY");
    s.key_phrase = env("KV_SSH_KEY_PHRASE");
    s.passphrase = env("KV_SSH_PASSPHRASE");
    s.known_hosts = env("KV_SSH_KNOWN_HOSTS");
    return s;
}

std::string certs_dir() {
    return env("KV_CERTS");
}

std::uint16_t closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname then writes its number back into `a`.
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("bind failed");
    }
    // Held, bound but never listening, until the test program ends: a connection is refused, and
    // no other process on the machine can take the port in the meantime.
    static std::mutex held_mutex;
    // Static, so the descriptors outlive the call, and shared between calling threads, hence the
    // lock. A successful call uses up one descriptor until exit.
    static std::vector<int> held;
    std::lock_guard<std::mutex> lock(held_mutex);
    held.push_back(fd);
    return ntohs(a.sin_port);
}

} // namespace korvanta::test
