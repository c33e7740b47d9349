#pragma once
// The TLS client configuration of a PostgreSQL connection, built and checked before connecting so
// that bad files fail with our own texts.
#include "session/db_config.hpp"

#include <memory>
#include <optional>
#include <string>

namespace korvanta::session {

/// What a TLS connection is opened with; immutable once built and shared with the cancel handle.
struct TlsConfig {
    TlsMode mode = TlsMode::Require; // Require or Verify
    /// The PEM file whose certificates alone are trusted: always under Verify; under Require
    /// when an existing file was given, which then checks the chain but not the name.
    std::optional<std::string> ca_path;
    /// Client authentication: both or neither.
    std::optional<std::string> cert_path;
    std::optional<std::string> key_path;
};

/// nullptr for Disable (no file is read); otherwise the checked configuration. Throws
/// korvanta::Error with the exact text of the first failing check.
std::shared_ptr<const TlsConfig> build_tls_config(TlsMode mode, const std::optional<std::string> &ssl_ca_path,
                                                  const std::optional<std::string> &ssl_cert_path,
                                                  const std::optional<std::string> &ssl_key_path);

} // namespace korvanta::session
