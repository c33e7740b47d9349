// Every type whose values must arrive exactly, on the real MariaDB: shown as the mariadb client
// prints them, written back unchanged.
#include "support/round_trip.hpp"
#include "support/servers.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace korvanta;
using test::Shown;

namespace {

// Creates a scratch database with the mariadb client, connects the app to it, and passes a table
// of column types and SQL literals to check_round_trips. The client lambda goes along as a second
// way into the same database, independent of the app's connection. The database must exist before
// the app connects, and the app disconnects before the database is dropped.
TEST(MySqlValues, RoundTripAsTheClientPrintsThem) {
    KV_REQUIRE_SERVERS();
    test::TestApp t;
    const test::MariaServer s = test::maria_server();
    // The process id keeps two runs on one server apart: process 4711 works in kvrt_4711. Ids are
    // reused, so the database is dropped before it is created.
    const std::string db = fmt::format("kvrt_{}", getpid());
    auto client = [&](const std::string &sql) {
        // Option files are ignored so that local settings cannot change the printed form, and
        // bytes are printed as hex. The password travels in the environment, which keeps it out of
        // the argument list.
        return test::client_output({"mariadb", "--no-defaults", "--batch", "--skip-column-names", "--binary-as-hex",
                                    "-h", s.host, "-P", std::to_string(s.port), "-u", s.user, "-e", sql},
                                   {{"MYSQL_PWD", s.password}});
    };
    client(fmt::format("DROP DATABASE IF EXISTS {0}; CREATE DATABASE {0}", db));
    Json cfg = test::server_config(s, db);
    cfg["db_type"] = "mysql";
    test::connect_with(t, "my", cfg);
    // A fatal failure inside a helper only leaves the helper, so the test has to stop itself here.
    if (HasFatalFailure()) return;

    // The values sit at the edges of their types: DECIMAL(65,30) gets 35 digits before the point
    // and 30 after it. x'c328' is not valid UTF-8, and the JSON with 1.10 and a repeated key would
    // change if it were parsed and printed again.
    const std::vector<test::ValueCase> kCases = {
        {"TINYINT", "-128", Shown::Text},
        {"SMALLINT UNSIGNED", "65535", Shown::Text},
        {"INT", "-2147483648", Shown::Text},
        {"BIGINT", "-9223372036854775808", Shown::Text},
        {"BIGINT UNSIGNED", "18446744073709551615", Shown::Text},
        {"DECIMAL(65,30)", "12345678901234567890123456789012345.123456789012345678901234567890", Shown::Text},
        {"FLOAT", "0.1", Shown::Text},
        {"DOUBLE", "0.1", Shown::Text},
        {"BIT(8)", "b'101'", Shown::BitNumber},
        {"BIT(64)", "b'1111111111111111111111111111111111111111111111111111111111111111'", Shown::BitNumber},
        {"BOOLEAN", "TRUE", Shown::Text},
        {"DATE", "'2024-02-29'", Shown::Text},
        {"DATETIME(6)", "'2024-01-02 03:04:05.123456'", Shown::Text},
        {"TIMESTAMP", "'2024-01-02 03:04:05'", Shown::Text},
        {"TIME", "'-838:59:59'", Shown::Text},
        {"YEAR", "2024", Shown::Text},
        {"CHAR(4)", "'ab'", Shown::Text},
        {"VARCHAR(20)", "'héllo'", Shown::Text},
        {"TEXT", "'long ''quoted'' text'", Shown::Text},
        {"ENUM('sad','happy')", "'happy'", Shown::Text},
        {"SET('a','b','c')", "'a,c'", Shown::Text},
        {"BINARY(4)", "x'00ff1000'", Shown::Hex},
        {"VARBINARY(16)", "x'deadbeef00'", Shown::Hex},
        {"BLOB", "x'00010203fffe'", Shown::Hex},
        {"BLOB", "x''", Shown::Hex},
        {"LONGBLOB", "x'c328'", Shown::Hex},
        {"JSON", "'{\"a\": 1.10, \"a\": 2}'", Shown::Json},
        {"JSON", "'{\"n\": 12345678901234567890123}'", Shown::Json},
        {"JSON", "'\"text\"'", Shown::Json},
        {"TEXT", "NULL", Shown::Null},
    };
    // Each call starts a new client session, so the USE has to come before every statement.
    test::check_round_trips(t, {"my", db, [&](const std::string &sql) { return client("USE " + db + "; " + sql); }},
                            kCases);

    t.ok("db_disconnect", R"({"connectionId":"my"})");
    client(fmt::format("DROP DATABASE IF EXISTS {}", db));
}

} // namespace
