/*
 * Checks the TLS settings of a connection before dialling and returns them as a shared
 * configuration. Files are read whole, split into PEM sections, base64-decoded and parsed by
 * OpenSSL to prove that they are usable. The parsed certificate and key are dropped afterwards:
 * the result carries the mode and file paths, not the key material. Checks run in a fixed order,
 * client pair, CA file, then whether certificate and key match, and the first failure throws.
 * Helpers report through an err string, which build_tls_config and check_ca_file turn into
 * exceptions with a prefix.
 */
#include "session/tls.hpp"

#include "util/base64.hpp"
#include "util/error.hpp"
#include "util/os_error.hpp"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace korvanta::session {

namespace {

struct X509Free {
    void operator()(X509 *x) const noexcept { X509_free(x); }
};
struct PkeyFree {
    void operator()(EVP_PKEY *k) const noexcept { EVP_PKEY_free(k); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Reads a whole file; the error is the system's text.
bool read_file(const std::string &path, std::string &out, std::string &err) {
    errno = 0;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        int e = errno;
        err = os_error_text(e);
        return false;
    }
    char buf[8192];
    out.clear();
    while (true) {
        std::size_t n = std::fread(buf, 1, sizeof buf, f);
        out.append(buf, n);
        // A short read means end of file or an error, and ferror below tells which. A file of
        // exactly 8192 bytes takes a second read, which returns 0.
        if (n < sizeof buf) break;
    }
    bool bad = std::ferror(f) != 0;
    // Saved before fclose, which may overwrite errno.
    int e = errno;
    std::fclose(f);
    if (bad) {
        err = os_error_text(e);
        return false;
    }
    return true;
}

// Returns the oldest queued OpenSSL error and empties the queue, so leftovers cannot be blamed on
// a later call.
std::string openssl_error() {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (!code) return "unknown error";
    const char *reason = ERR_reason_error_string(code);
    return reason ? reason : fmt::format("error {}", code);
}

struct PemSection {
    std::string label;
    std::vector<unsigned char> der;
};

// Every PEM section of a text, in order (RFC 7468). A malformed section fails with a decoder text.
bool pem_sections(const std::string &text, std::vector<PemSection> &out, std::string &err) {
    static constexpr std::string_view kBegin = "-----BEGIN ", kEnd = "-----END ", kDashes = "-----";
    std::size_t pos = 0;
    while (true) {
        std::size_t b = text.find(kBegin, pos);
        // Text without any section is a success with nothing added; callers must check for the
        // sections they need. Text between sections is skipped.
        if (b == std::string::npos) return true;
        std::size_t label_start = b + kBegin.size();
        std::size_t label_end = text.find(kDashes, label_start);
        std::size_t eol = text.find('\n', label_start);
        // The closing dashes must be on the same line as BEGIN. For "-----BEGIN CERTIFICATE-----"
        // at position 0, the label starts at 11, ends at 22, and the body starts at 27.
        if (label_end == std::string::npos || (eol != std::string::npos && label_end > eol)) {
            err = "malformed section header";
            return false;
        }
        std::string label = text.substr(label_start, label_end - label_start);
        // The end marker repeats the label, so a section closed under another label is reported as
        // missing its end.
        std::string end_marker = fmt::format("{}{}{}", kEnd, label, kDashes);
        std::size_t body_start = label_end + kDashes.size();
        std::size_t e = text.find(end_marker, body_start);
        if (e == std::string::npos) {
            err = fmt::format("section end {:?} missing", end_marker);
            return false;
        }
        PemSection s;
        s.label = label;
        auto der = base64_decode_lines(std::string_view(text).substr(body_start, e - body_start), err);
        if (!der) return false;
        s.der.assign(der->begin(), der->end());
        out.push_back(std::move(s));
        pos = e + end_marker.size();
    }
}

X509Ptr parse_x509(const std::vector<unsigned char> &der) {
    // d2i_X509 advances the pointer it is given, so it gets a copy. The result is null if the
    // bytes do not parse, with the reason left in OpenSSL's error queue.
    const unsigned char *p = der.data();
    X509Ptr x(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    return x;
}

// The CA file must hold at least one usable certificate; only its authorities are trusted, as
// psql does (the system's roots are not added).
void check_ca_file(const std::string &path) {
    std::string ca_text, err;
    if (!read_file(path, ca_text, err)) throw Error(fmt::format("failed to read CA file {}: {}", path, err));
    std::vector<PemSection> sections;
    if (!pem_sections(ca_text, sections, err)) throw Error(fmt::format("parse CA: {}", err));
    std::size_t usable = 0;
    for (const auto &s : sections) {
        if (s.label != "CERTIFICATE") continue;
        // An unparsable certificate is skipped, not fatal: a bundle with one bad and two good ones
        // gives usable = 2 and passes.
        if (parse_x509(s.der)) ++usable;
    }
    // Skipped certificates leave errors in the queue; they are cleared so that openssl_error does
    // not report them for a later step.
    ERR_clear_error();
    if (usable == 0) throw Error("no usable CA certificates found");
}

} // namespace

std::shared_ptr<const TlsConfig> build_tls_config(TlsMode mode, const std::optional<std::string> &ssl_ca_path,
                                                  const std::optional<std::string> &ssl_cert_path,
                                                  const std::optional<std::string> &ssl_key_path) {
    if (mode == TlsMode::Disable) return nullptr;
    auto cfg = std::make_shared<TlsConfig>();
    cfg->mode = mode;

    X509Ptr client_cert;
    PkeyPtr client_key;
    // One path without the other is refused here, so the block below sees both or neither.
    if (ssl_cert_path.has_value() != ssl_key_path.has_value())
        throw Error("both ssl_cert_path and ssl_key_path must be set for client auth");
    if (ssl_cert_path && ssl_key_path) {
        std::string key_text, cert_text, err;
        if (!read_file(*ssl_key_path, key_text, err)) throw Error(fmt::format("read key: {}", err));
        // Encrypted keys would need a passphrase prompt; refuse them before anything else.
        if (key_text.find("ENCRYPTED PRIVATE KEY") != std::string::npos)
            throw Error("encrypted client keys are not supported in v1; use an unencrypted PEM key");
        if (!read_file(*ssl_cert_path, cert_text, err)) throw Error(fmt::format("read cert: {}", err));

        std::vector<PemSection> cert_sections;
        if (!pem_sections(cert_text, cert_sections, err)) throw Error(fmt::format("parse cert: {}", err));
        std::size_t certs = 0;
        for (const auto &s : cert_sections) {
            if (s.label != "CERTIFICATE") continue;
            ++certs;
            // The first certificate is the client's own and must parse. Later ones, such as
            // intermediates, are counted but not parsed.
            if (!client_cert) {
                client_cert = parse_x509(s.der);
                if (!client_cert) throw Error(fmt::format("parse cert: {}", openssl_error()));
            }
        }
        if (certs == 0) throw Error("no client certificates parsed");

        std::vector<PemSection> key_sections;
        if (!pem_sections(key_text, key_sections, err)) throw Error(fmt::format("parse key: {}", err));
        for (const auto &s : key_sections) {
            // Other sections are passed over, so an EC key file that begins with "EC PARAMETERS"
            // still works. The first section with a supported label decides: it parses or the
            // build fails.
            if (s.label != "RSA PRIVATE KEY" && s.label != "PRIVATE KEY" && s.label != "EC PRIVATE KEY") continue;
            const unsigned char *p = s.der.data();
            client_key.reset(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(s.der.size())));
            if (!client_key) throw Error(fmt::format("parse key: {}", openssl_error()));
            break;
        }
        if (!client_key) throw Error("no private key parsed");
        cfg->cert_path = ssl_cert_path;
        cfg->key_path = ssl_key_path;
    }

    if (mode == TlsMode::Verify) {
        if (!ssl_ca_path) throw Error("ssl_ca_path is required for verify-ca / verify-full");
        check_ca_file(*ssl_ca_path);
        // The path is stored after the check has passed, so a ca_path in the result names a file
        // that held at least one parsable certificate at that time.
        cfg->ca_path = ssl_ca_path;
    } else if (std::error_code ec; ssl_ca_path && std::filesystem::exists(*ssl_ca_path, ec)) {
        // As libpq does: under require an existing CA file still verifies the chain (not the name).
        check_ca_file(*ssl_ca_path);
        cfg->ca_path = ssl_ca_path;
    }

    // Both files can be valid and still not belong together; this compares the certificate's
    // public key with the private key.
    if (client_cert && client_key && X509_check_private_key(client_cert.get(), client_key.get()) != 1)
        throw Error(fmt::format("client cert: {}", openssl_error()));
    ERR_clear_error();
    return cfg;
}

} // namespace korvanta::session
