/*
 * Checks how connection settings are read from JSON into a DbConfig and how the ssl_mode text
 * becomes a TLS mode. Most reading cases parse the text to a Json value and convert that before
 * reading, while the repeated-key case parses straight to the value type that keeps duplicates.
 * Failing input goes through a helper that turns the exception into its message, so whole error
 * texts can be compared. The TLS cases call the session functions directly on optional strings,
 * without a DbConfig.
 */
#include "session/db_config.hpp"
#include "util/error.hpp"
#include "util/json_read.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace korvanta;
using session::DbConfig;

namespace {

DbConfig read(const std::string &text) {
    return json::read<DbConfig>(json::from_json(Json::parse(text)));
}

// Only ReadError is turned into text; an exception of an unrelated type leaves the helper and
// fails the test. The fallback text equals no expected message, so input that is wrongly accepted
// fails its row too.
std::string read_error(const std::string &text) {
    try {
        read(text);
    } catch (const json::ReadError &e) {
        return e.what();
    }
    return "(no error)";
}

// The dispatcher hands over a value parsed from the message text (duplicates kept).
DbConfig read_text_value(const std::string &text) {
    return json::read<DbConfig>(json::parse(text));
}

} // namespace

TEST(DbConfigRead, ObjectForm) {
    auto c = read(R"({"db_type":"postgresql","host":"h"})");
    EXPECT_EQ(c.db_type, "postgresql");
    EXPECT_EQ(c.host, "h");
    EXPECT_FALSE(c.port || c.username || c.password || c.database || c.ssl_mode || c.ssh_host || c.ssh_port);

    // The keys name and tag_ids are not settings of DbConfig, and their presence must not make the
    // read fail.
    auto full = read(R"({"db_type":"mysql","host":"h","port":-1,"username":"u","password":"p","database":"d",
        "ssl_mode":"require","ssl_ca_path":"ca","ssl_cert_path":"c","ssl_key_path":"k","ssh_host":"s",
        "ssh_port":2222,"ssh_user":"su","ssh_auth_method":"key","ssh_password":"sp",
        "ssh_private_key_path":"kp","ssh_passphrase":"pp","name":"ignored","tag_ids":[1,2]})");
    // Reading does no range check on ports: -1 here and 70000 below are stored as given, so a
    // valid range has to be enforced by whoever uses the value.
    EXPECT_EQ(full.port, -1);
    EXPECT_EQ(full.ssh_port, 2222);
    EXPECT_EQ(full.ssh_passphrase, "pp");
    // For an optional field null means the same as a missing key. The required host has no such
    // leniency and is refused when null.
    EXPECT_EQ(read(R"({"db_type":"x","host":"h","port":null})").port, std::nullopt);
    EXPECT_EQ(read(R"({"db_type":"x","host":"h","port":70000})").port, 70000);
}

TEST(DbConfigRead, RepeatedKeyKeepsLast) {
    auto c = read_text_value(R"({"db_type":"x","host":"h","port":1,"port":2})");
    EXPECT_EQ(c.port, 2);
}

TEST(DbConfigRead, ArrayForm) {
    // Array elements are matched by position. These ten end just before ssh_host, which therefore
    // stays empty; the twelve below put "ssh" at index 10 and 22 at index 11.
    auto c = read(R"(["sqlite","f.db",null,null,null,null,null,null,null,null])");
    EXPECT_EQ(c.db_type, "sqlite");
    EXPECT_FALSE(c.ssh_host);
    auto d = read(R"(["sqlite","f.db",5,null,null,null,null,null,null,null,"ssh",22])");
    EXPECT_EQ(d.ssh_host, "ssh");
    EXPECT_EQ(d.ssh_port, 22);
}

TEST(DbConfigRead, Errors) {
    struct Case {
        const char *name;
        std::string in, error;
    };
    // With both required fields missing, db_type is the one reported. The large port is 2^64 - 1,
    // a whole number beyond the i64 maximum, so it is an invalid value rather than an invalid
    // type. Arrays need at least 10 elements and may have at most 17, hence the rows with 9 and
    // 18.
    const Case kCases[] = {
        {"neither db_type nor host", R"({})", "missing field `db_type`"},
        {"no host", R"({"db_type":"x"})", "missing field `host`"},
        {"fractional port", R"({"db_type":"x","host":"h","port":5432.5})",
         "invalid type: floating point `5432.5`, expected i64"},
        {"string port", R"({"db_type":"x","host":"h","port":"5432"})", "invalid type: string \"5432\", expected i64"},
        {"port above i64", R"({"db_type":"x","host":"h","port":18446744073709551615})",
         "invalid value: integer `18446744073709551615`, expected i64"},
        {"null host", R"({"db_type":"x","host":null})", "invalid type: null, expected a string"},
        {"number as text", R"({"db_type":"x","host":"h","username":5})",
         "invalid type: integer `5`, expected a string"},
        {"9 elements", R"(["a","b",null,null,null,null,null,null,null])",
         "invalid length 9, expected struct DbConfig with 17 elements"},
        {"18 elements", R"(["a","b",null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null])",
         "invalid length 18, expected fewer elements in array"},
        {"string", R"("postgresql")", "invalid type: string \"postgresql\", expected struct DbConfig"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_error(c.in), c.error);
    }
}

TEST(TlsModeFromSslMode, Texts) {
    using session::TlsMode;
    struct Case {
        std::optional<std::string> in;
        TlsMode out;
    };
    // An absent mode and an empty one both mean Disable, and letter case is ignored. Both verify
    // modes give the same TlsMode; the read_ssl_mode checks after the loop show where they remain
    // distinct.
    const Case kCases[] = {{std::nullopt, TlsMode::Disable}, {"", TlsMode::Disable},
                           {"disable", TlsMode::Disable},    {"DISABLE", TlsMode::Disable},
                           {"REQUIRE", TlsMode::Require},    {"Require", TlsMode::Require},
                           {"require", TlsMode::Require},    {"verify-ca", TlsMode::Verify},
                           {"Verify-Full", TlsMode::Verify}, {"verify-full", TlsMode::Verify}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.in.value_or("(absent)"));
        EXPECT_EQ(session::tls_mode_from_ssl_mode(c.in), c.out);
    }
    EXPECT_EQ(session::read_ssl_mode(std::string("VERIFY-CA")), session::SslMode::VerifyCa);
    EXPECT_EQ(session::read_ssl_mode(std::string("Verify-Full")), session::SslMode::VerifyFull);
}

TEST(TlsModeFromSslMode, UnknownModesAreRefusedByName) {
    // These are near misses: matching ignores case but does not trim, so the leading space in "
    // require" is enough for refusal, as is an underscore in place of the hyphen.
    for (const char *m : {"prefer", "allow", "required", "verify_full", " require"}) {
        SCOPED_TRACE(m);
        try {
            session::tls_mode_from_ssl_mode(std::string(m));
            // Reached only if nothing was thrown. ADD_FAILURE does not stop the test, so the
            // remaining modes are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const Error &e) {
            // The message quotes the mode exactly as passed in, including a leading space.
            EXPECT_EQ(std::string(e.what()),
                      fmt::format("unknown ssl_mode '{}': expected disable, require, verify-ca or verify-full", m));
        }
    }
}
