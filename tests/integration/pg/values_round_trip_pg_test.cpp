// Every type whose values must arrive exactly, on the real PostgreSQL: shown as psql shows them,
// written back unchanged.
#include "support/round_trip.hpp"
#include "support/servers.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace korvanta;
using test::Shown;

namespace {

// Creates a scratch database, connects the application to it and passes a table of typed values to
// check_round_trips, together with a psql runner that gives an independent view of the same data.
// The steps depend on their order: the database must exist before the application connects, and
// the application disconnects before it is dropped.
TEST(PgValues, RoundTripAsPsqlPrintsThem) {
    KV_REQUIRE_SERVERS();
    test::TestApp t;
    const test::PgServer s = test::pg_server();
    // The process id keeps test runs going on at the same time out of each other's database.
    const std::string db = fmt::format("kvrt_{}", getpid());
    auto psql = [&](const std::string &database, const std::string &sql) {
        // -X skips the user's psqlrc, and -A with -t leaves the bare value without padding or
        // headers. The fixed time zone and date style keep the output independent of the machine.
        return test::client_output({"psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", s.host, "-p",
                                    std::to_string(s.port), "-U", s.user, "-d", database, "-c", sql},
                                   {{"PGPASSWORD", s.password}, {"PGTZ", "UTC"}, {"PGDATESTYLE", "ISO"}});
    };
    // Drop and create are separate calls through s.db: neither may run inside a transaction block,
    // which several statements in one -c would form, and a database cannot be dropped from within
    // itself.
    psql(s.db, fmt::format("DROP DATABASE IF EXISTS {} WITH (FORCE)", db));
    psql(s.db, fmt::format("CREATE DATABASE {}", db));
    test::connect_with(t, "pg", test::server_config(s, db));
    // A fatal failure inside the helper returns only from the helper, so it has to be checked
    // here.
    if (HasFatalFailure()) return;

    // Values are SQL literals, quotes included. 9007199254740993 is 2^53 + 1, which a double
    // cannot hold, so bigint is shown as text.
    const std::vector<test::ValueCase> kCases = {
        {"smallint", "-32768", Shown::Integer},
        {"integer", "2147483647", Shown::Integer},
        {"bigint", "9007199254740993", Shown::Text},
        {"numeric(38,10)", "1234567890123456789012345678.0123456789", Shown::Text},
        {"numeric", "'NaN'", Shown::Text},
        {"numeric", "'Infinity'", Shown::Text},
        {"numeric", "'-Infinity'", Shown::Text},
        {"real", "0.1", Shown::Float4},
        {"real", "'NaN'", Shown::Text},
        {"double precision", "0.1", Shown::Float},
        {"double precision", "'Infinity'", Shown::Text},
        {"double precision", "'-Infinity'", Shown::Text},
        {"boolean", "true", Shown::Bool},
        {"uuid", "'A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11'", Shown::Text},
        {"text", "'héllo ''quoted'''", Shown::Text},
        {"varchar(20)", "'short'", Shown::Text},
        {"char(4)", "'ab'", Shown::Text},
        {"date", "'2024-02-29'", Shown::Text},
        {"date", "'0044-03-15 BC'", Shown::Text},
        {"date", "'infinity'", Shown::Text},
        {"date", "'-infinity'", Shown::Text},
        {"timestamp", "'2024-01-02 03:04:05.5'", Shown::Timestamp},
        {"timestamp", "'0001-01-01 00:00:00.25 BC'", Shown::Timestamp},
        {"timestamp", "'-infinity'", Shown::Text},
        {"timestamptz", "'2024-01-02 03:04:05.123456+02'", Shown::Timestamp},
        {"timestamptz", "'infinity'", Shown::Text},
        {"time", "'13:14:15.5'", Shown::Timestamp},
        {"interval", "'1 year 2 mons 3 days 04:05:06'", Shown::Text},
        {"json", "'null'", Shown::Json},
        {"json", "'\"text\"'", Shown::Json},
        {"json", "'{\"a\":1.10,\"a\":2}'", Shown::Json},
        {"jsonb", "'\"abc\"'", Shown::Json},
        {"jsonb", "'null'", Shown::Json},
        {"jsonb", "'{\"k\": [1, null], \"n\": 12345678901234567890123}'", Shown::Json},
        {"bytea", "'\\x00ff10'", Shown::Text},
        {"inet", "'192.168.0.1/24'", Shown::Text},
        {"integer[]", "'{1,2,3}'", Shown::Text},
        {"text", "NULL", Shown::Null},
    };
    test::check_round_trips(t, {"pg", "public", [&](const std::string &sql) { return psql(db, sql); }}, kCases);

    t.ok("db_disconnect", R"({"connectionId":"pg"})");
    psql(s.db, fmt::format("DROP DATABASE IF EXISTS {} WITH (FORCE)", db));
}

} // namespace
