/*
 * Turns the frontend's JSON into a DbConfig, and its ssl_mode text into enum values. Parsing keeps
 * ssl_mode as plain text, so an unknown mode is noticed when read_ssl_mode interprets it, not
 * while the JSON is read. tls_mode_from_ssl_mode builds on that function, which keeps the accepted
 * spellings in one place.
 */
#include "session/db_config.hpp"

#include "util/error.hpp"
#include "util/strings.hpp"

#include <fmt/format.h>

namespace korvanta::session {

DbConfig DbConfig::read_json(const json::Node &in) {
    // The argument counts as an already parsed value: a key given twice keeps its last value and
    // an over-long array is measured as a whole, as with a value handed over in memory.
    json::Node normalised;
    // Scalars skip the round trip and go to the reader as they are. The copy is declared outside
    // the branch because n may point to it until the reads are done.
    const json::Node *n = &in;
    if (in.is_object() || in.is_array()) {
        normalised = json::from_json(json::to_json(in));
        n = &normalised;
    }
    // The indexes below are positions in this list, so both must change together. An array of 12
    // elements fills ssh_host and ssh_port, and the last five fields become nullopt.
    json::RecordReader r(*n, "struct DbConfig",
                         {"db_type", "host", "port", "username", "password", "database", "ssl_mode", "ssl_ca_path",
                          "ssl_cert_path", "ssl_key_path", "ssh_host", "ssh_port", "ssh_user", "ssh_auth_method",
                          "ssh_password", "ssh_private_key_path", "ssh_passphrase"});
    DbConfig c;
    c.db_type = r.required<std::string>(0);
    c.host = r.required<std::string>(1);
    // Ports are stored without a range check; code that narrows them to 16 bits relies on a check
    // made before it.
    c.port = r.optional<std::int64_t>(2);
    c.username = r.optional<std::string>(3);
    c.password = r.optional<std::string>(4);
    c.database = r.optional<std::string>(5);
    c.ssl_mode = r.optional<std::string>(6);
    c.ssl_ca_path = r.optional<std::string>(7);
    c.ssl_cert_path = r.optional<std::string>(8);
    c.ssl_key_path = r.optional<std::string>(9);
    c.ssh_host = r.with_default<std::optional<std::string>>(10, std::nullopt);
    c.ssh_port = r.with_default<std::optional<std::int64_t>>(11, std::nullopt);
    c.ssh_user = r.with_default<std::optional<std::string>>(12, std::nullopt);
    c.ssh_auth_method = r.with_default<std::optional<std::string>>(13, std::nullopt);
    c.ssh_password = r.with_default<std::optional<std::string>>(14, std::nullopt);
    c.ssh_private_key_path = r.with_default<std::optional<std::string>>(15, std::nullopt);
    c.ssh_passphrase = r.with_default<std::optional<std::string>>(16, std::nullopt);
    r.finish();
    return c;
}

SslMode read_ssl_mode(const std::optional<std::string> &ssl_mode) {
    if (!ssl_mode || ssl_mode->empty()) return SslMode::Disable;
    // Lower-casing a copy lets the error below quote the text as typed: "Verify-CA" is accepted,
    // "Required" is refused.
    std::string m = to_lower(*ssl_mode);
    if (m == "disable") return SslMode::Disable;
    if (m == "require") return SslMode::Require;
    if (m == "verify-ca") return SslMode::VerifyCa;
    if (m == "verify-full") return SslMode::VerifyFull;
    throw Error(fmt::format("unknown ssl_mode '{}': expected disable, require, verify-ca or verify-full", *ssl_mode));
}

TlsMode tls_mode_from_ssl_mode(const std::optional<std::string> &ssl_mode) {
    switch (read_ssl_mode(ssl_mode)) {
    case SslMode::Disable:
        return TlsMode::Disable;
    case SslMode::Require:
        return TlsMode::Require;
    // A newly added SslMode value would also land here, on the strictest mode.
    default:
        return TlsMode::Verify;
    }
}

} // namespace korvanta::session
