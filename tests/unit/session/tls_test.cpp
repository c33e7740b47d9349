#include "session/pg_connect.hpp"
#include "session/tls.hpp"
#include "support/temp_dir.hpp"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <fstream>

using namespace korvanta;
using namespace korvanta::session;

namespace {

std::string pem_of(int (*write)(BIO *, void *), void *obj) {
    BIO *b = BIO_new(BIO_s_mem());
    write(b, obj);
    char *data = nullptr;
    long n = BIO_get_mem_data(b, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(b);
    return out;
}

// A key pair and a self-signed certificate for it, in the PEM forms the tests need.
struct Identity {
    EVP_PKEY *key = nullptr;
    X509 *cert = nullptr;
    explicit Identity(bool rsa) {
        key = rsa ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048})
                  : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        cert = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char *>("test"), -1, -1, 0);
        X509_set_issuer_name(cert, X509_get_subject_name(cert));
        X509_sign(cert, key, EVP_sha256());
    }
    ~Identity() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    std::string cert_pem() const {
        return pem_of([](BIO *b, void *c) { return PEM_write_bio_X509(b, static_cast<X509 *>(c)); }, cert);
    }
    std::string pkcs8_pem() const {
        return pem_of(
            [](BIO *b, void *k) {
                return PEM_write_bio_PrivateKey(b, static_cast<EVP_PKEY *>(k), nullptr, nullptr, 0, nullptr, nullptr);
            },
            key);
    }
    // PKCS #1 for RSA keys, SEC1 for EC keys.
    std::string traditional_pem() const {
        return pem_of(
            [](BIO *b, void *k) {
                return PEM_write_bio_PrivateKey_traditional(b, static_cast<EVP_PKEY *>(k), nullptr, nullptr, 0, nullptr,
                                                            nullptr);
            },
            key);
    }
};

} // namespace

struct TlsConfigTest : ::testing::Test {
    test::TempDir dir;
    Identity rsa{true}, ec{false}, ec2{false};

    std::string file(const std::string &name, const std::string &content) {
        std::ofstream(dir / name) << content;
        return (dir / name).string();
    }
    std::string missing(const std::string &name) { return (dir / name).string(); }

    std::string error_of(TlsMode m, std::optional<std::string> ca, std::optional<std::string> cert,
                         std::optional<std::string> key) {
        try {
            build_tls_config(m, ca, cert, key);
        } catch (const Error &e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(TlsConfigTest, Builds) {
    EXPECT_EQ(build_tls_config(TlsMode::Disable, missing("a"), missing("b"), missing("c")), nullptr);
    auto req = build_tls_config(TlsMode::Require, missing("no-ca.crt"), std::nullopt, std::nullopt);
    ASSERT_NE(req, nullptr);
    EXPECT_EQ(req->mode, TlsMode::Require);
    EXPECT_FALSE(req->ca_path);

    std::string ca = file("ca.crt", "junk before\n" + rsa.cert_pem() + ec.cert_pem());
    auto ver = build_tls_config(TlsMode::Verify, ca, std::nullopt, std::nullopt);
    ASSERT_NE(ver, nullptr);
    EXPECT_EQ(ver->ca_path, ca);
    // Under require an existing CA file is checked and then verifies the server's chain.
    auto req_ca = build_tls_config(TlsMode::Require, ca, std::nullopt, std::nullopt);
    ASSERT_NE(req_ca, nullptr);
    EXPECT_EQ(req_ca->ca_path, ca);
    EXPECT_EQ(error_of(TlsMode::Require, file("junk.crt", "no certificate here"), std::nullopt, std::nullopt),
              "no usable CA certificates found");

    struct Case {
        const char *name;
        std::string cert, key;
    };
    const Case kCases[] = {
        {"rsa pkcs1", rsa.cert_pem(), rsa.traditional_pem()},
        {"rsa pkcs8", rsa.cert_pem(), rsa.pkcs8_pem()},
        {"ec sec1", ec.cert_pem(), ec.traditional_pem()},
        {"cert then key in the key file", ec.cert_pem(), ec.cert_pem() + ec.pkcs8_pem()},
        {"two keys: the first is used", rsa.cert_pem(), rsa.pkcs8_pem() + ec.pkcs8_pem()},
        {"chain of two certificates", ec.cert_pem() + rsa.cert_pem(), ec.pkcs8_pem()},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        auto cfg = build_tls_config(TlsMode::Require, std::nullopt, file("c.crt", c.cert), file("c.key", c.key));
        ASSERT_NE(cfg, nullptr);
        EXPECT_TRUE(cfg->cert_path && cfg->key_path);
    }
}

TEST_F(TlsConfigTest, Errors) {
    std::string cert = file("client.crt", rsa.cert_pem());
    std::string key = file("client.key", rsa.pkcs8_pem());
    std::string ca = file("ca.crt", rsa.cert_pem());
    struct Case {
        const char *name;
        TlsMode mode;
        std::optional<std::string> ca, cert, key;
        std::string error;
    };
    const Case kCases[] = {
        {"cert without key", TlsMode::Require, std::nullopt, missing("nope.crt"), std::nullopt,
         "both ssl_cert_path and ssl_key_path must be set for client auth"},
        {"key without cert", TlsMode::Verify, ca, std::nullopt, key,
         "both ssl_cert_path and ssl_key_path must be set for client auth"},
        {"verify without CA", TlsMode::Verify, std::nullopt, std::nullopt, std::nullopt,
         "ssl_ca_path is required for verify-ca / verify-full"},
        {"client files are read before the CA check", TlsMode::Verify, std::nullopt, cert, missing("gone.key"),
         "read key: No such file or directory (os error 2)"},
        {"key is a directory", TlsMode::Require, std::nullopt, cert, dir.path().string(),
         "read key: Is a directory (os error 21)"},
        {"encrypted key before the cert is read", TlsMode::Require, std::nullopt, missing("none.crt"),
         file("enc.key", "-----BEGIN ENCRYPTED PRIVATE KEY-----\nAAAA\n-----END ENCRYPTED PRIVATE KEY-----\n"),
         "encrypted client keys are not supported in v1; use an unencrypted PEM key"},
        {"missing cert", TlsMode::Require, std::nullopt, missing("none.crt"), key,
         "read cert: No such file or directory (os error 2)"},
        {"no certificate in the cert file", TlsMode::Require, std::nullopt, file("k.crt", rsa.pkcs8_pem()), key,
         "no client certificates parsed"},
        {"unterminated cert section", TlsMode::Require, std::nullopt,
         file("bad.crt", "-----BEGIN CERTIFICATE-----\nMIIB\n"), key,
         "parse cert: section end \"-----END CERTIFICATE-----\" missing"},
        {"no key in the key file", TlsMode::Require, std::nullopt, cert, file("c2.key", rsa.cert_pem()),
         "no private key parsed"},
        {"bad base64 in the key", TlsMode::Require, std::nullopt, cert,
         file("b64.key", "-----BEGIN PRIVATE KEY-----\n*not base64*\n-----END PRIVATE KEY-----\n"),
         "parse key: invalid base64 character \"*\""},
        {"pair of other kinds", TlsMode::Require, std::nullopt, cert, file("ec.key", ec.pkcs8_pem()),
         "client cert: different key types"},
        {"pair does not match", TlsMode::Require, std::nullopt, file("ec.crt", ec.cert_pem()),
         file("ec2.key", ec2.pkcs8_pem()), "client cert: key values mismatch"},
        {"CA file missing", TlsMode::Verify, missing("none-ca.crt"), std::nullopt, std::nullopt,
         "failed to read CA file " + missing("none-ca.crt") + ": No such file or directory (os error 2)"},
        {"CA file holds only a key", TlsMode::Verify, file("key-only.crt", rsa.pkcs8_pem()), std::nullopt, std::nullopt,
         "no usable CA certificates found"},
        {"malformed CA section", TlsMode::Verify, file("bad-ca.crt", "-----BEGIN CERTIFICATE-----\nMIIB"), std::nullopt,
         std::nullopt, "parse CA: section end \"-----END CERTIFICATE-----\" missing"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of(c.mode, c.ca, c.cert, c.key), c.error);
    }
}

TEST(PgSettings, Defaults) {
    DbConfig c;
    c.db_type = "postgresql";
    c.host = "db.example";
    auto s = pg_settings_from_config(c);
    EXPECT_EQ(s.host, "db.example");
    EXPECT_EQ(s.port, 5432);
    EXPECT_EQ(s.user, "postgres");
    EXPECT_EQ(s.password, "");
    EXPECT_EQ(s.database, "postgres");
    EXPECT_EQ(s.connect_timeout_s, 10);
    EXPECT_FALSE(s.tunnel_port);
    EXPECT_EQ(pg_settings_from_config(c, 40001).tunnel_port, 40001);
}
