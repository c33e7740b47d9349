// Value literals of the SQLite dump text.
#include "backup/sqlite_jobs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace korvanta::backup {
namespace {

// Turns one value of each SQLite storage class into its literal and compares the exact text. Reals
// are written with the fewest digits that read back as the same double, and without an exponent.
TEST(SqliteValueLiteral, EveryStorageClass) {
    struct Case {
        const char *name;
        sqlite::Value value;
        const char *literal;
    };
    using Blob = std::vector<std::uint8_t>;
    // Infinity has no literal in SQLite, but 1e999 overflows to it when read. The smallest integer
    // is built by subtraction because 9223372036854775808 does not fit in 64 signed bits. A quote
    // in text is doubled, an invalid byte becomes U+FFFD, and blobs use lower-case hex.
    const Case kCases[] = {
        {"null", std::monostate{}, "NULL"},
        {"integer", std::int64_t{42}, "42"},
        {"negative integer", std::int64_t{-9223372036854775807 - 1}, "-9223372036854775808"},
        {"whole real", 100.0, "100"},
        {"half", 2.5, "2.5"},
        {"tenth", 0.1, "0.1"},
        {"small real without exponent", 1e-7, "0.0000001"},
        {"large real without exponent", 1.5e20, "150000000000000000000"},
        {"negative zero", -0.0, "-0"},
        {"negative real", -3.25, "-3.25"},
        {"shortest round trip", 0.30000000000000004, "0.30000000000000004"},
        {"infinity reads back as infinity", std::numeric_limits<double>::infinity(), "1e999"},
        {"minus infinity", -std::numeric_limits<double>::infinity(), "-1e999"},
        {"text with quote", std::string("it's"), "'it''s'"},
        {"text with line break", std::string("a\nb"), "'a\nb'"},
        {"invalid utf-8", std::string("a\xff"), "'a\xEF\xBF\xBD'"},
        {"blob", Blob{0x00, 0xAB}, "X'00ab'"},
        {"empty blob", Blob{}, "X''"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sqlite_value_literal(c.value), c.literal);
    }
}

} // namespace
} // namespace korvanta::backup
