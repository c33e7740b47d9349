/*
 * Turns PostgreSQL result cells into JSON values and result columns into ColumnInfo records. For a
 * typed result, pg_cell_to_json maps the column's oid to a Reading, then the column's format
 * decides the path: text goes through pg_text_cell, binary through the result's typed getters and
 * the formatters for dates, times, floats and uuids. PgOther settles what becomes of bytea and of
 * types with no reading. The pg_text_ functions at the end skip the readings and pass the server's
 * text on. No state is kept between calls.
 */
#include "results/pg_cells.hpp"

#include "results/json_cell.hpp"
#include "util/hex.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace korvanta::query {

namespace {

// How a cell is interpreted, apart from its oid: several text oids share Text, and None marks a
// type that has no conversion here. A new entry needs a case in reading_of and in the binary
// switch of pg_cell_to_json; in text format it falls to the default, the server's text.
enum class Reading {
    Int2,
    Int4,
    Int8,
    Float4,
    Float8,
    Bool,
    Uuid,
    Timestamp,
    Timestamptz,
    Date,
    Time,
    Json,
    Jsonb,
    Text,
    Bytea,
    None
};

Reading reading_of(unsigned oid) {
    switch (oid) {
    case pg::oid::kInt2:
        return Reading::Int2;
    case pg::oid::kInt4:
        return Reading::Int4;
    case pg::oid::kInt8:
        return Reading::Int8;
    case pg::oid::kFloat4:
        return Reading::Float4;
    case pg::oid::kFloat8:
        return Reading::Float8;
    case pg::oid::kBool:
        return Reading::Bool;
    case pg::oid::kUuid:
        return Reading::Uuid;
    case pg::oid::kTimestamp:
        return Reading::Timestamp;
    case pg::oid::kTimestamptz:
        return Reading::Timestamptz;
    case pg::oid::kDate:
        return Reading::Date;
    case pg::oid::kTime:
        return Reading::Time;
    case pg::oid::kJson:
        return Reading::Json;
    case pg::oid::kJsonb:
        return Reading::Jsonb;
    case pg::oid::kText:
    case pg::oid::kVarchar:
    case pg::oid::kBpchar:
    case pg::oid::kName:
    case pg::oid::kUnknown:
        return Reading::Text;
    case pg::oid::kBytea:
        return Reading::Bytea;
    default:
        return Reading::None;
    }
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(std::int64_t z, std::int64_t &y, unsigned &m, unsigned &d) {
    // Counts days from 0000-03-01 instead. With the year starting in March, the leap day is the
    // last day of the year and needs no special case.
    z += 719468;
    // An era is 400 years, or 146097 days. Division truncates toward zero, so a negative z is
    // shifted first to round down: z = -1 gives era -1 and day 146096 of that era, not era 0 with
    // a negative day.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month 0 is March, and five months from there span 153 days. For 2000-01-01, z is 730425, era
    // 4, doe 146037, yoe 399 and doy 306, so mp is 10 and d is 1.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year but belong to the next civil one: in the
    // example above 1999 becomes 2000.
    if (m <= 2) ++y;
}

constexpr std::int64_t kPgEpochDays = 10957; // 2000-01-01 in days since 1970-01-01
constexpr std::int64_t kUsPerDay = 86400LL * 1000000LL;

// PostgreSQL's own year form: four digits at least, and years before 1 AD counted as "BC" (the
// astronomical year 0 is 1 BC), so that the text reads back as the same value.
std::string year_text(std::int64_t y) {
    // Year 0 gives 0001 and year -43 gives 0044. The sign is lost here, so the caller must also
    // append era_suffix.
    return fmt::format("{:04}", y > 0 ? y : 1 - y);
}

const char *era_suffix(std::int64_t y) {
    return y > 0 ? "" : " BC";
}

std::string fraction_text(std::int64_t us) {
    if (us == 0) return {};
    // Takes 0 to 999999 microseconds: 500000 gives ".500", 1500 gives ".001500", and 0 gives no
    // fraction at all.
    if (us % 1000 == 0) return fmt::format(".{:03}", us / 1000);
    return fmt::format(".{:06}", us);
}

// NaN and the infinities have no JSON number: they are shown as PostgreSQL writes them.
Json float_cell(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    return v;
}

// A real as the number it is, not widened to double: the double closest to the float's shortest
// text, so the page shows 1.17549e-38 and not 1.1754900067970481e-38.
Json float4_cell(float f) {
    if (!std::isfinite(f)) return float_cell(static_cast<double>(f));
    // The shortest text of a float is far below 32 characters, which leaves room for the
    // terminator: to_chars writes none, and strtod needs one.
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, f);
    *res.ptr = '\0';
    return float_cell(std::strtod(buf, nullptr));
}

std::string uuid_text(std::string_view b) {
    static const char *kHex = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
        // Dashes go before bytes 4, 6, 8 and 10, so 16 bytes make the usual 8-4-4-4-12 groups, 36
        // characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        const auto c = static_cast<unsigned char>(b[i]);
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    return out;
}

// A cell in text format of a type the readings know.
Json pg_text_cell(Reading rd, std::string_view v, PgOther other) {
    switch (rd) {
    case Reading::Int2:
    case Reading::Int4: {
        char *end = nullptr;
        std::string s(v);
        long long x = std::strtoll(s.c_str(), &end, 10);
        // The whole text must be a number: empty text or trailing characters give null instead of
        // a partly read value.
        if (end && *end == '\0' && !s.empty()) return x;
        return nullptr;
    }
    case Reading::Float4:
    case Reading::Float8: {
        std::string s(v);
        char *end = nullptr;
        if (rd == Reading::Float4) {
            // Parsed as a float first, so that a real gives the same JSON number in text format as
            // in binary.
            float f = std::strtof(s.c_str(), &end);
            if (!end || *end != '\0' || s.empty()) return nullptr;
            return float4_cell(f);
        }
        double x = std::strtod(s.c_str(), &end);
        if (!end || *end != '\0' || s.empty()) return nullptr;
        return float_cell(x);
    }
    case Reading::Bool:
        return v == "t" || v == "true";
    case Reading::Json:
    case Reading::Jsonb:
        return parse_json_or_text(v);
    case Reading::Bytea:
        if (other == PgOther::Null) return nullptr;
        return utf8_lossy(v);
    case Reading::None:
        if (other == PgOther::Null) return nullptr;
        return utf8_lossy(v);
    default: // int8, uuid, the calendar types and the text types: the server's text
        return utf8_lossy(v);
    }
}

} // namespace

bool pg_binary_readable(unsigned oid) {
    return reading_of(oid) != Reading::None;
}

bool pg_is_text_extension(std::string_view n) {
    return n == "citext" || n == "ltree" || n == "lquery" || n == "ltxtquery";
}

std::string pg_timestamp_text(std::int64_t us, bool utc_zone) {
    std::int64_t days = us / kUsPerDay;
    std::int64_t rem = us % kUsPerDay;
    // Division truncates toward zero, so a time before 2000 leaves a negative remainder. For us =
    // -1, days becomes -1 and rem 86399999999, which prints as 1999-12-31 23:59:59.999999.
    if (rem < 0) {
        rem += kUsPerDay;
        --days;
    }
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    civil_from_days(days + kPgEpochDays, y, m, d);
    const std::int64_t secs = rem / 1000000;
    return fmt::format("{}-{:02}-{:02}{}{:02}:{:02}:{:02}{}{}{}", year_text(y), m, d, utc_zone ? 'T' : ' ', secs / 3600,
                       (secs / 60) % 60, secs % 60, fraction_text(rem % 1000000), utc_zone ? "+00:00" : "",
                       era_suffix(y));
}

std::string pg_date_text(std::int32_t days) {
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    civil_from_days(static_cast<std::int64_t>(days) + kPgEpochDays, y, m, d);
    return fmt::format("{}-{:02}-{:02}{}", year_text(y), m, d, era_suffix(y));
}

std::string pg_time_text(std::int64_t us) {
    // Hours are not wrapped at 24, so PostgreSQL's end-of-day time, 86400000000 microseconds,
    // prints as 24:00:00.
    const std::int64_t secs = us / 1000000;
    return fmt::format("{:02}:{:02}:{:02}{}", secs / 3600, (secs / 60) % 60, secs % 60, fraction_text(us % 1000000));
}

Json pg_cell_to_json(const pg::Result &r, int row, int col, PgOther other, const pg::TypeCache *cache) {
    // An index out of range gives null just as SQL NULL does, and this test must come before the
    // calls that read the column.
    if (row < 0 || col < 0 || row >= r.rows() || col >= r.cols() || r.is_null(row, col)) return nullptr;
    const unsigned oid = r.column_type(col);
    Reading rd = reading_of(oid);
    // Extension types get their oids when they are installed, so they can only be recognised by
    // name through the cache. Becoming Text also keeps their cells from turning null under
    // PgOther::Null.
    if (rd == Reading::None && cache) {
        if (const pg::TypeInfo *t = cache->find(oid); t && pg_is_text_extension(t->name)) rd = Reading::Text;
    }
    const std::string_view v = r.raw(row, col);
    if (r.column_format(col) == 0) return pg_text_cell(rd, v, other);
    // An exception while reading or formatting a binary value turns this one cell into null, so
    // the rest of the row is still delivered.
    try {
        switch (rd) {
        case Reading::Int2:
            return r.get_int2(row, col);
        case Reading::Int4:
            return r.get_int4(row, col);
        case Reading::Int8:
            // Sent as decimal text, as in text format, because a double cannot hold every int8:
            // 9007199254740993 would be read as 9007199254740992.
            return std::to_string(r.get_int8(row, col));
        case Reading::Float4:
            return float4_cell(r.get_float4(row, col));
        case Reading::Float8:
            return float_cell(r.get_float8(row, col));
        case Reading::Bool:
            return r.get_bool(row, col);
        case Reading::Uuid:
            return uuid_text(r.get_uuid_bytes(row, col));
        case Reading::Timestamp:
        case Reading::Timestamptz: {
            const std::int64_t us = r.get_timestamp_us(row, col);
            // PostgreSQL stores the infinities as the extreme integer values. They must be caught
            // before formatting, which would print them as ordinary, far-off dates.
            if (us == std::numeric_limits<std::int64_t>::max()) return "infinity";
            if (us == std::numeric_limits<std::int64_t>::min()) return "-infinity";
            return pg_timestamp_text(us, rd == Reading::Timestamptz);
        }
        case Reading::Date: {
            const std::int32_t d = r.get_date_days(row, col);
            if (d == std::numeric_limits<std::int32_t>::max()) return "infinity";
            if (d == std::numeric_limits<std::int32_t>::min()) return "-infinity";
            return pg_date_text(d);
        }
        case Reading::Time:
            return pg_time_text(r.get_time_us(row, col));
        case Reading::Json:
            return parse_json_or_text(v);
        case Reading::Jsonb: {
            std::string_view body = v;
            // The binary form of jsonb puts a version byte, 1, before the JSON text; left in place
            // it would make the parse fail.
            if (!body.empty() && body[0] == 1) body.remove_prefix(1);
            return parse_json_or_text(body);
        }
        case Reading::Text: {
            std::string_view body = v;
            // The ltree family's binary form starts with a version byte.
            if (oid != pg::oid::kText && oid != pg::oid::kVarchar && oid != pg::oid::kBpchar && oid != pg::oid::kName &&
                oid != pg::oid::kUnknown && !body.empty() && body[0] == 1)
                body.remove_prefix(1);
            return utf8_lossy(body);
        }
        case Reading::Bytea:
            if (other == PgOther::Null) return nullptr;
            return hex_bytes_text(v);
        // Without a reading the binary layout is not known, so the cell is null even under
        // PgOther::Text; such a column has to be fetched as text to be shown.
        case Reading::None:
            return nullptr;
        }
    } catch (const std::exception &) {
        return nullptr;
    }
    return nullptr;
}

Json pg_row_to_json(const pg::Result &r, int row, PgOther other, const pg::TypeCache *cache) {
    Json a = Json::array();
    const int n = r.cols();
    a.get_ref<Json::array_t &>().reserve(static_cast<std::size_t>(n));
    for (int c = 0; c < n; ++c)
        a.push_back(pg_cell_to_json(r, row, c, other, cache));
    return a;
}

std::vector<ColumnInfo> pg_column_info(const pg::Result &r, const pg::TypeCache *cache) {
    std::vector<ColumnInfo> out;
    out.reserve(static_cast<std::size_t>(r.cols()));
    for (int c = 0; c < r.cols(); ++c)
        out.push_back(result_column(r.column_name(c), pg_type_name(r.column_type(c), cache)));
    return out;
}

std::vector<ColumnInfo> pg_text_column_info(const pg::Result &r) {
    std::vector<ColumnInfo> out;
    out.reserve(static_cast<std::size_t>(r.cols()));
    for (int c = 0; c < r.cols(); ++c)
        out.push_back(result_column(r.column_name(c), "text"));
    return out;
}

Json pg_text_row_to_json(const pg::Result &r, int row) {
    Json a = Json::array();
    const int n = r.cols();
    a.get_ref<Json::array_t &>().reserve(static_cast<std::size_t>(n));
    for (int c = 0; c < n; ++c) {
        // NULL is tested first so that it stays distinct from an empty text, which becomes "".
        if (r.is_null(row, c))
            a.push_back(nullptr);
        else
            a.push_back(utf8_lossy(r.raw(row, c)));
    }
    return a;
}

} // namespace korvanta::query
