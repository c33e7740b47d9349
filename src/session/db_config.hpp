#pragma once
// The connection settings the frontend sends to db_connect and test_connection.
#include "util/json_read.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace korvanta::session {

struct DbConfig {
    std::string db_type;
    std::string host;
    std::optional<std::int64_t> port;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> database;
    std::optional<std::string> ssl_mode;
    std::optional<std::string> ssl_ca_path;
    std::optional<std::string> ssl_cert_path;
    std::optional<std::string> ssl_key_path;
    std::optional<std::string> ssh_host;
    std::optional<std::int64_t> ssh_port;
    std::optional<std::string> ssh_user;
    std::optional<std::string> ssh_auth_method;
    std::optional<std::string> ssh_password;
    std::optional<std::string> ssh_private_key_path;
    std::optional<std::string> ssh_passphrase;

    /// Reads the object form (unknown keys ignored, a repeated key keeps its last value) or the
    /// array form (10 to 17 elements) with the reader's exact texts.
    static DbConfig read_json(const json::Node &n);
};

/// TLS of a connection: Disable, Require (encrypted, server not authenticated) or Verify.
enum class TlsMode { Disable, Require, Verify };

/// The four `ssl_mode` values; MySQL/MariaDB tells the two verify modes apart.
enum class SslMode { Disable, Require, VerifyCa, VerifyFull };

/// Reads `ssl_mode` without regard to letter case; absent or empty is Disable. Any other text
/// throws korvanta::Error naming it, so a mistyped mode never means plain text.
SslMode read_ssl_mode(const std::optional<std::string> &ssl_mode);

/// The TlsMode of an `ssl_mode` (both verify modes give Verify); throws as read_ssl_mode.
TlsMode tls_mode_from_ssl_mode(const std::optional<std::string> &ssl_mode);

} // namespace korvanta::session
