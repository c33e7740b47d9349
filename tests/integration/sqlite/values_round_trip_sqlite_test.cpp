// Every storage class and declared type whose values must arrive exactly, on a real SQLite file:
// shown as the sqlite3 shell prints them, written back unchanged.
#include "support/round_trip.hpp"

#include <gtest/gtest.h>

using namespace korvanta;
using test::Shown;

namespace {

TEST(SqliteValues, RoundTripAsTheShellPrintsThem) {
    test::TestApp t;
    const std::string path = (t.dir / "values.db").string();
    // Quote mode prints every value whole (a blob as X'..', a text quoted, a real with all its
    // digits); read back to the printed text, and a blob in the hex form the MariaDB client prints.
    auto shell = [&](const std::string &sql) {
        std::string out = test::client_output({"sqlite3", "-batch", "-cmd", ".mode quote", path, sql});
        if (!out.empty() && out.back() == '\n') out.pop_back();
        if (out.rfind("X'", 0) == 0) return "0x" + out.substr(2, out.size() - 3);
        if (out.size() >= 2 && out.front() == '\'' && out.back() == '\'') {
            std::string text;
            for (std::size_t i = 1; i + 1 < out.size(); ++i) {
                text.push_back(out[i]);
                if (out[i] == '\'') ++i;
            }
            return text;
        }
        return out;
    };
    shell("PRAGMA user_version = 1");
    Json p{{"connectionId", "lite"}, {"config", {{"db_type", "sqlite"}, {"host", path}}}};
    ASSERT_EQ(t.ok("db_connect", dump_json(p)), Json(nullptr));

    const std::vector<test::ValueCase> kCases = {
        {"INTEGER", "42", Shown::Integer},
        {"INTEGER", "-9007199254740991", Shown::Integer},
        {"INTEGER", "9007199254740993", Shown::Text},
        {"INTEGER", "9223372036854775807", Shown::Text},
        {"INTEGER", "-9223372036854775808", Shown::Text},
        {"BIGINT", "-9007199254740993", Shown::Text},
        {"REAL", "0.1", Shown::Float},
        {"REAL", "1e999", Shown::Text},
        {"REAL", "-1e999", Shown::Text},
        {"DOUBLE", "1.5e300", Shown::Float},
        {"NUMERIC", "'12.50'", Shown::Float},
        {"TEXT", "'héllo ''quoted'''", Shown::Text},
        {"VARCHAR(10)", "'short'", Shown::Text},
        {"TEXT", "'\\x41 looks like hex'", Shown::Text},
        {"BLOB", "x'00ff10'", Shown::Hex},
        {"BLOB", "x''", Shown::Hex},
        {"", "x'0102'", Shown::Hex},
        {"", "'untyped text'", Shown::Text},
        {"BOOLEAN", "1", Shown::Integer},
        {"DATE", "'2024-02-29'", Shown::Text},
        {"DATETIME", "'2024-01-02 03:04:05.123'", Shown::Text},
        {"JSON", "'{\"a\":1.10,\"a\":2}'", Shown::Text},
        {"TEXT", "NULL", Shown::Null},
    };
    test::check_round_trips(t, {"lite", "main", shell}, kCases);
}

} // namespace
