/*
 * Turns result cells from PostgreSQL, MySQL/MariaDB and SQLite into JSON values and gives each
 * result column a type label. For PostgreSQL, the column's oid is mapped to a way of reading, and
 * then the wire format picks between parsing the server's text and decoding binary values; the
 * other two drivers go by their own type codes. Row functions build one JSON array per row by
 * calling the cell function for each column, so array positions match the column lists. The cell
 * functions share one aim: a value that a JSON number or document could not hold exactly is passed
 * on as text. Nothing is kept between calls.
 */
#include "results/cells.hpp"

#include "drivers/sqlite/stmt_info.hpp"
#include "util/json_read.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <set>

namespace korvanta::query {

// ---- text ----

// ---- PostgreSQL ----

namespace {

// Entries of kBuiltinTypes must stay in ascending oid order, because builtin_name searches the
// table by bisection; an entry out of place can make other lookups fail too.
struct BuiltinType {
    unsigned oid;
    const char *name;
};

// The built-in types with a camel case name, by oid.
constexpr BuiltinType kBuiltinTypes[] = {
    {16, "Bool"},
    {17, "Bytea"},
    {18, "Char"},
    {19, "Name"},
    {20, "Int8"},
    {21, "Int2"},
    {22, "Int2Vector"},
    {23, "Int4"},
    {24, "Regproc"},
    {25, "Text"},
    {26, "Oid"},
    {27, "Tid"},
    {28, "Xid"},
    {29, "Cid"},
    {30, "OidVector"},
    {32, "PgDdlCommand"},
    {114, "Json"},
    {142, "Xml"},
    {143, "XmlArray"},
    {194, "PgNodeTree"},
    {199, "JsonArray"},
    {269, "TableAmHandler"},
    {271, "Xid8Array"},
    {325, "IndexAmHandler"},
    {600, "Point"},
    {601, "Lseg"},
    {602, "Path"},
    {603, "Box"},
    {604, "Polygon"},
    {628, "Line"},
    {629, "LineArray"},
    {650, "Cidr"},
    {651, "CidrArray"},
    {700, "Float4"},
    {701, "Float8"},
    {705, "Unknown"},
    {718, "Circle"},
    {719, "CircleArray"},
    {774, "Macaddr8"},
    {775, "Macaddr8Array"},
    {790, "Money"},
    {791, "MoneyArray"},
    {829, "Macaddr"},
    {869, "Inet"},
    {1000, "BoolArray"},
    {1001, "ByteaArray"},
    {1002, "CharArray"},
    {1003, "NameArray"},
    {1005, "Int2Array"},
    {1006, "Int2VectorArray"},
    {1007, "Int4Array"},
    {1008, "RegprocArray"},
    {1009, "TextArray"},
    {1010, "TidArray"},
    {1011, "XidArray"},
    {1012, "CidArray"},
    {1013, "OidVectorArray"},
    {1014, "BpcharArray"},
    {1015, "VarcharArray"},
    {1016, "Int8Array"},
    {1017, "PointArray"},
    {1018, "LsegArray"},
    {1019, "PathArray"},
    {1020, "BoxArray"},
    {1021, "Float4Array"},
    {1022, "Float8Array"},
    {1027, "PolygonArray"},
    {1028, "OidArray"},
    {1033, "Aclitem"},
    {1034, "AclitemArray"},
    {1040, "MacaddrArray"},
    {1041, "InetArray"},
    {1042, "Bpchar"},
    {1043, "Varchar"},
    {1082, "Date"},
    {1083, "Time"},
    {1114, "Timestamp"},
    {1115, "TimestampArray"},
    {1182, "DateArray"},
    {1183, "TimeArray"},
    {1184, "Timestamptz"},
    {1185, "TimestamptzArray"},
    {1186, "Interval"},
    {1187, "IntervalArray"},
    {1231, "NumericArray"},
    {1263, "CstringArray"},
    {1266, "Timetz"},
    {1270, "TimetzArray"},
    {1560, "Bit"},
    {1561, "BitArray"},
    {1562, "Varbit"},
    {1563, "VarbitArray"},
    {1700, "Numeric"},
    {1790, "Refcursor"},
    {2201, "RefcursorArray"},
    {2202, "Regprocedure"},
    {2203, "Regoper"},
    {2204, "Regoperator"},
    {2205, "Regclass"},
    {2206, "Regtype"},
    {2207, "RegprocedureArray"},
    {2208, "RegoperArray"},
    {2209, "RegoperatorArray"},
    {2210, "RegclassArray"},
    {2211, "RegtypeArray"},
    {2249, "Record"},
    {2275, "Cstring"},
    {2276, "Any"},
    {2277, "Anyarray"},
    {2278, "Void"},
    {2279, "Trigger"},
    {2280, "LanguageHandler"},
    {2281, "Internal"},
    {2283, "Anyelement"},
    {2287, "RecordArray"},
    {2776, "Anynonarray"},
    {2949, "TxidSnapshotArray"},
    {2950, "Uuid"},
    {2951, "UuidArray"},
    {2970, "TxidSnapshot"},
    {3115, "FdwHandler"},
    {3220, "PgLsn"},
    {3221, "PgLsnArray"},
    {3310, "TsmHandler"},
    {3361, "PgNdistinct"},
    {3402, "PgDependencies"},
    {3500, "Anyenum"},
    {3614, "TsVector"},
    {3615, "Tsquery"},
    {3642, "GtsVector"},
    {3643, "TsVectorArray"},
    {3644, "GtsVectorArray"},
    {3645, "TsqueryArray"},
    {3734, "Regconfig"},
    {3735, "RegconfigArray"},
    {3769, "Regdictionary"},
    {3770, "RegdictionaryArray"},
    {3802, "Jsonb"},
    {3807, "JsonbArray"},
    {3831, "AnyRange"},
    {3838, "EventTrigger"},
    {3904, "Int4Range"},
    {3905, "Int4RangeArray"},
    {3906, "NumRange"},
    {3907, "NumRangeArray"},
    {3908, "TsRange"},
    {3909, "TsRangeArray"},
    {3910, "TstzRange"},
    {3911, "TstzRangeArray"},
    {3912, "DateRange"},
    {3913, "DateRangeArray"},
    {3926, "Int8Range"},
    {3927, "Int8RangeArray"},
    {4072, "Jsonpath"},
    {4073, "JsonpathArray"},
    {4089, "Regnamespace"},
    {4090, "RegnamespaceArray"},
    {4096, "Regrole"},
    {4097, "RegroleArray"},
    {4191, "Regcollation"},
    {4192, "RegcollationArray"},
    {4451, "Int4multiRange"},
    {4532, "NummultiRange"},
    {4533, "TsmultiRange"},
    {4534, "TstzmultiRange"},
    {4535, "DatemultiRange"},
    {4536, "Int8multiRange"},
    {4537, "AnymultiRange"},
    {4538, "AnycompatiblemultiRange"},
    {4600, "PgBrinBloomSummary"},
    {4601, "PgBrinMinmaxMultiSummary"},
    {5017, "PgMcvList"},
    {5038, "PgSnapshot"},
    {5039, "PgSnapshotArray"},
    {5069, "Xid8"},
    {5077, "Anycompatible"},
    {5078, "Anycompatiblearray"},
    {5079, "Anycompatiblenonarray"},
    {5080, "AnycompatibleRange"},
    {6150, "Int4multiRangeArray"},
    {6151, "NummultiRangeArray"},
    {6152, "TsmultiRangeArray"},
    {6153, "TstzmultiRangeArray"},
    {6155, "DatemultiRangeArray"},
    {6157, "Int8multiRangeArray"},
};

// lower_bound gives the first entry whose oid is not below the one asked for, so the equality test
// is needed: 31 is not in the table and lands on the entry for 32, which must not be returned. A
// null result means the oid is not in the table.
const char *builtin_name(unsigned oid) {
    auto it = std::lower_bound(std::begin(kBuiltinTypes), std::end(kBuiltinTypes), oid,
                               [](const BuiltinType &t, unsigned o) { return t.oid < o; });
    if (it != std::end(kBuiltinTypes) && it->oid == oid) return it->name;
    return nullptr;
}

// is_array is tested before the kind letter, since the letter alone does not tell an array from
// its element type. The letters are those of pg_type.typtype; the ones without a case, such as 'b'
// for base types, give "Simple".
const char *kind_word(const pg::TypeInfo &t) {
    if (t.is_array) return "Array";
    switch (t.kind) {
    case 'c':
        return "Composite";
    case 'd':
        return "Domain";
    case 'e':
        return "Enum";
    case 'p':
        return "Pseudo";
    case 'r':
        return "Range";
    case 'm':
        return "Multirange";
    default:
        return "Simple";
    }
}

// Puts a backslash before quotes and backslashes only, so a"b comes out as "a\"b"; control
// characters pass through unchanged.
std::string debug_quoted(std::string_view s) {
    std::string out = "\"";
    for (char ch : s) {
        if (ch == '"' || ch == '\\') out.push_back('\\');
        out.push_back(ch);
    }
    out.push_back('"');
    return out;
}

// The ways a PostgreSQL cell can be decoded. Several oids may share one reading, and None marks a
// type that has no reader here.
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

// Looks at the oid alone. Types created by extensions therefore come out as None, and
// pg_cell_to_json recognises some of them by name afterwards.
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
    // Moves day zero to 0000-03-01. With years that start in March, the leap day is the last day
    // of the year and needs no special case. Traced for 10957: z becomes 730425, era 4, doe
    // 146037, yoe 399, doy 306, mp 10, which gives 2000-01-01.
    z += 719468;
    // An era is 400 years, or 146097 days. Integer division truncates toward zero, so negative
    // values are shifted first to round down; this keeps doe within 0 to 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out of doe before dividing by 365: one for each 4 years, except for each
    // 100, and again for the last day of the era.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // From March on, the month lengths repeat in groups of five months with 153 days, which lets
    // this linear formula find the month (0 is March) without a table.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year that began before them, so the civil
    // year is one higher.
    if (m <= 2) ++y;
}

constexpr std::int64_t kPgEpochDays = 10957; // 2000-01-01 in days since 1970-01-01
constexpr std::int64_t kUsPerDay = 86400LL * 1000000LL;

// PostgreSQL's own year form: four digits at least, and years before 1 AD counted as "BC" (the
// astronomical year 0 is 1 BC), so that the text reads back as the same value.
std::string year_text(std::int64_t y) {
    // Year 0 becomes 0001 and year -43 becomes 0044, both followed by " BC" from era_suffix. The
    // two functions must be used together, or the sign of the year is lost.
    return fmt::format("{:04}", y > 0 ? y : 1 - y);
}

const char *era_suffix(std::int64_t y) {
    return y > 0 ? "" : " BC";
}

// Expects the microseconds within a second, 0 to 999999. 500000 gives ".500", 500001 gives
// ".500001" and 0 gives nothing, so whole seconds show no fraction.
std::string fraction_text(std::int64_t us) {
    if (us == 0) return {};
    if (us % 1000 == 0) return fmt::format(".{:03}", us / 1000);
    return fmt::format(".{:06}", us);
}

std::string hex_bytea(std::string_view b) {
    static const char *kHex = "0123456789abcdef";
    std::string out;
    out.reserve(2 + b.size() * 2);
    out += "\\x";
    // The bytes are read as unsigned so that values from 0x80 up shift to an index of 8 to 15
    // instead of a negative one. The bytes 0f a0 give \x0fa0.
    for (unsigned char c : b) {
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    return out;
}

// A decimal number text reduced to sign, significant digits and exponent, so that two texts of
// the same value compare equal ("1.10" and "1.1", "1e2" and "100").
std::string normalized_digits(std::string_view t) {
    std::string sign, digits;
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) sign = t[i++] == '-' ? "-" : "";
    long long exp = 0;
    bool frac = false;
    for (; i < t.size(); ++i) {
        char c = t[i];
        if (c == '.') {
            frac = true;
        } else if (c >= '0' && c <= '9') {
            digits += c;
            // The decimal point itself is dropped, so each digit behind it lowers the exponent by
            // one: "1.10" is collected as 110 with exponent -2, and later trimmed to 11e-1.
            if (frac) --exp;
        } else if (c == 'e' || c == 'E') {
            // Added to the exponent, not assigned, because fraction digits have already lowered
            // it: "1.5e3" has -1 at this point and ends as 15e2.
            exp += std::strtoll(std::string(t.substr(i + 1)).c_str(), nullptr, 10);
            break;
        }
    }
    std::size_t lead = digits.find_first_not_of('0');
    // Every spelling of zero ends here, "-0.0" and "0e5" included, and loses its sign. Past this
    // line a nonzero digit exists, so the loop below stops before the string is empty.
    if (lead == std::string::npos) return "0";
    digits.erase(0, lead);
    // Each trailing zero moves into the exponent, so "100" becomes 1e2, the same form as "1e2".
    while (digits.back() == '0') {
        digits.pop_back();
        ++exp;
    }
    return fmt::format("{}{}e{}", sign, digits, exp);
}

// NaN and the infinities have no JSON number: they are shown as PostgreSQL writes them.
Json float_cell(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    return v;
}

// Whether a parsed document is exactly what the text holds: every number survives as a double
// or a 64-bit integer, and no object repeats a key (a json value keeps its duplicates).
bool carries_exactly(const json::Node &n) {
    switch (n.kind) {
    case json::Kind::Float: {
        // Without the source text there is nothing to compare with, so the number is accepted.
        if (n.number_text.empty()) return true;
        double d = std::strtod(n.number_text.c_str(), nullptr);
        // A number beyond the range of a double, such as 1e400, reads as infinity and cannot be
        // carried.
        if (!std::isfinite(d)) return false;
        // Shortest digits that read back as the same double, compared by value with the text.
        std::string shortest = json::format_float(d);
        // 0.10000000000000000001 reads as the same double as 0.1, but its digits differ from the
        // shortest form, so it is refused, while 0.10 passes because only the value counts.
        return std::strtod(shortest.c_str(), nullptr) == d &&
               normalized_digits(shortest) == normalized_digits(n.number_text);
    }
    case json::Kind::Array:
        for (const auto &i : n.items)
            if (!carries_exactly(i)) return false;
        return true;
    case json::Kind::Object: {
        std::set<std::string_view> keys;
        for (const auto &m : n.members) {
            // insert reports false for a key already seen, so {"a":1,"a":2} is refused. The set
            // holds views into the members' keys, which stay in place while n is being read.
            if (!keys.insert(m.key).second) return false;
            if (!carries_exactly(m.value)) return false;
        }
        return true;
    }
    default:
        return true;
    }
}

// Deeper documents stay text: writing them out again recurses once per level.
constexpr int kMaxJsonDepth = 128;

// Counts open brackets in the raw text, so that the depth is known before a document is built.
// Brackets inside strings are skipped, and it does not check that brackets match; that is left to
// the parser.
bool nests_too_deep(std::string_view text) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Skips the escaped character, so that \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // 128 open levels pass; the 129th ends the scan.
            if (++depth > kMaxJsonDepth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// A json or jsonb cell: an object or array as that value when the value carries it exactly;
// otherwise, and for a JSON null, string, number or boolean, the server's JSON text, so that
// a JSON null is not taken for SQL NULL and a string keeps its quotes.
Json parse_json_or_text(std::string_view text) {
    // Must come before parsing and carries_exactly, which itself calls itself once per level.
    if (nests_too_deep(text)) return utf8_lossy(text);
    try {
        json::Node n = json::parse_exact(text);
        // [1,2] is returned as an array, while the texts 5 and null fail the first test and reach
        // the last line as the strings "5" and "null".
        if ((n.is_object() || n.is_array()) && carries_exactly(n)) return json::to_json(n);
    } catch (const std::exception &) {
    }
    // Reached by scalars, by documents that would lose something, and by text that does not parse:
    // an exception there is not an error for the caller.
    return utf8_lossy(text);
}

std::string uuid_text(std::string_view b) {
    static const char *kHex = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
        // Dashes go before bytes 4, 6, 8 and 10, which gives the usual groups of 8, 4, 4, 4 and 12
        // hex digits for 16 bytes.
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
        // The whole text must be a number: "12x" gives null. The test for empty text is needed
        // because strtoll then leaves end on the terminator, as it does after a full read.
        if (end && *end == '\0' && !s.empty()) return x;
        return nullptr;
    }
    case Reading::Float4:
    case Reading::Float8: {
        std::string s(v);
        char *end = nullptr;
        // A float4 is rounded to single precision first and then widened, so a text cell gives the
        // same double as the binary path does for that value. strtof and strtod also accept NaN
        // and Infinity, which float_cell turns back into strings.
        double x =
            rd == Reading::Float4 ? static_cast<double>(std::strtof(s.c_str(), &end)) : std::strtod(s.c_str(), &end);
        if (!end || *end != '\0' || s.empty()) return nullptr;
        return float_cell(x);
    }
    case Reading::Bool:
        return v == "t" || v == "true";
    case Reading::Json:
    case Reading::Jsonb:
        return parse_json_or_text(v);
    case Reading::Bytea:
        // The caller chooses through other whether such a value becomes null or the server's text.
        // Here the text is passed on as sent; only binary cells go through hex_bytea.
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

bool pg_is_builtin_type(unsigned oid) {
    return builtin_name(oid) != nullptr;
}

// Judges by oid only. It answers false for citext and the ltree types, even though pg_cell_to_json
// can read them when it is given a type cache.
bool pg_binary_readable(unsigned oid) {
    return reading_of(oid) != Reading::None;
}

// Matches by name because the server assigns the oids of extension types when the extension is
// created, so they differ between databases.
bool pg_is_text_extension(std::string_view n) {
    return n == "citext" || n == "ltree" || n == "lquery" || n == "ltxtquery";
}

// The built-in table is asked first, so the cache matters only for other oids. cache may be null;
// then, or when the oid is not in it, the label still carries the oid with an empty name and
// schema. The doubled braces are how fmt writes a single one.
std::string pg_type_name(unsigned oid, const pg::TypeCache *cache) {
    if (const char *n = builtin_name(oid)) return n;
    const pg::TypeInfo *t = cache ? cache->find(oid) : nullptr;
    if (!t) return fmt::format("Other(Other {{ name: \"\", oid: {}, kind: Simple, schema: \"\" }})", oid);
    return fmt::format("Other(Other {{ name: {}, oid: {}, kind: {}, schema: {} }})", debug_quoted(t->name), oid,
                       kind_word(*t), debug_quoted(t->schema));
}

std::string pg_timestamp_text(std::int64_t us, bool utc_zone) {
    std::int64_t days = us / kUsPerDay;
    std::int64_t rem = us % kUsPerDay;
    // Division truncates toward zero, so a time before 2000 leaves a negative rest. It is moved
    // into the previous day: -1 becomes day -1 with 86399999999 microseconds, shown as 1999-12-31
    // 23:59:59.999999.
    if (rem < 0) {
        rem += kUsPerDay;
        --days;
    }
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    civil_from_days(days + kPgEpochDays, y, m, d);
    const std::int64_t secs = rem / 1000000;
    // With utc_zone, 0 gives 2000-01-01T00:00:00+00:00; without it, 2000-01-01 00:00:00. The era
    // comes last, behind the offset. Infinite timestamps must be sorted out by the caller, as
    // pg_cell_to_json does.
    return fmt::format("{}-{:02}-{:02}{}{:02}:{:02}:{:02}{}{}{}", year_text(y), m, d, utc_zone ? 'T' : ' ', secs / 3600,
                       (secs / 60) % 60, secs % 60, fraction_text(rem % 1000000), utc_zone ? "+00:00" : "",
                       era_suffix(y));
}

std::string pg_date_text(std::int32_t days) {
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    // Widened to 64 bits before the epoch is added, since a day count near the 32-bit limit would
    // overflow.
    civil_from_days(static_cast<std::int64_t>(days) + kPgEpochDays, y, m, d);
    return fmt::format("{}-{:02}-{:02}{}", year_text(y), m, d, era_suffix(y));
}

// Takes microseconds since midnight. The hours are not wrapped, so PostgreSQL's end-of-day value
// 86400000000 gives 24:00:00.
std::string pg_time_text(std::int64_t us) {
    const std::int64_t secs = us / 1000000;
    return fmt::format("{:02}:{:02}:{:02}{}", secs / 3600, (secs / 60) % 60, secs % 60, fraction_text(us % 1000000));
}

Json pg_cell_to_json(const pg::Result &r, int row, int col, PgOther other, const pg::TypeCache *cache) {
    // The range tests stand before is_null, so it is asked only about a cell inside the result. A
    // position outside and an SQL NULL both give JSON null.
    if (row < 0 || col < 0 || row >= r.rows() || col >= r.cols() || r.is_null(row, col)) return nullptr;
    const unsigned oid = r.column_type(col);
    Reading rd = reading_of(oid);
    if (rd == Reading::None && cache) {
        // Only types without a reading of their own are looked up by name, so a built-in type
        // costs no cache search.
        if (const pg::TypeInfo *t = cache->find(oid); t && pg_is_text_extension(t->name)) rd = Reading::Text;
    }
    const std::string_view v = r.raw(row, col);
    // Format 0 is text and 1 is binary. Everything below decodes binary layouts and must not see
    // text cells.
    if (r.column_format(col) == 0) return pg_text_cell(rd, v, other);
    try {
        switch (rd) {
        case Reading::Int2:
            return r.get_int2(row, col);
        case Reading::Int4:
            return r.get_int4(row, col);
        case Reading::Int8:
            // Always a string, whatever its size, because a double cannot hold every 64-bit
            // integer. The text path returns int8 as text too, so both formats agree.
            return std::to_string(r.get_int8(row, col));
        case Reading::Float4:
            return float_cell(static_cast<double>(r.get_float4(row, col)));
        case Reading::Float8:
            return float_cell(r.get_float8(row, col));
        case Reading::Bool:
            return r.get_bool(row, col);
        case Reading::Uuid:
            return uuid_text(r.get_uuid_bytes(row, col));
        case Reading::Timestamp:
        case Reading::Timestamptz: {
            const std::int64_t us = r.get_timestamp_us(row, col);
            // PostgreSQL stores the infinities as the largest and smallest 64-bit values. They
            // must be caught before the calendar conversion, which would treat them as ordinary
            // times.
            if (us == std::numeric_limits<std::int64_t>::max()) return "infinity";
            if (us == std::numeric_limits<std::int64_t>::min()) return "-infinity";
            return pg_timestamp_text(us, rd == Reading::Timestamptz);
        }
        case Reading::Date: {
            const std::int32_t d = r.get_date_days(row, col);
            // The same convention as for timestamps, with the 32-bit limits.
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
            // The binary form of jsonb is a version byte of 1 followed by the JSON text, which
            // would not parse with that byte in front.
            if (!body.empty() && body[0] == 1) body.remove_prefix(1);
            return parse_json_or_text(body);
        }
        case Reading::Text: {
            // The byte is dropped only for types outside the plain text ones, whose own content
            // may begin with the character 0x01.
            std::string_view body = v;
            // The ltree family's binary form starts with a version byte.
            if (oid != pg::oid::kText && oid != pg::oid::kVarchar && oid != pg::oid::kBpchar && oid != pg::oid::kName &&
                oid != pg::oid::kUnknown && !body.empty() && body[0] == 1)
                body.remove_prefix(1);
            return utf8_lossy(body);
        }
        case Reading::Bytea:
            if (other == PgOther::Null) return nullptr;
            return hex_bytea(v);
        case Reading::None:
            // Unlike in the text path, other has no effect here: a binary layout without a reader
            // offers no text to fall back on.
            return nullptr;
        }
    } catch (const std::exception &) {
        // A value that cannot be decoded costs only its own cell; the rest of the row is still
        // built.
        return nullptr;
    }
    return nullptr;
}

std::string hex_bytes_text(std::string_view bytes) {
    return hex_bytea(bytes);
}

Json pg_row_to_json(const pg::Result &r, int row, PgOther other, const pg::TypeCache *cache) {
    // Must start out as an array: get_ref fails on a null value, and a result without columns
    // should give [] rather than null.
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

// Labels every column "text" regardless of its oid, in line with pg_text_row_to_json, which does
// not look at types either.
std::vector<ColumnInfo> pg_text_column_info(const pg::Result &r) {
    std::vector<ColumnInfo> out;
    out.reserve(static_cast<std::size_t>(r.cols()));
    for (int c = 0; c < r.cols(); ++c)
        out.push_back(result_column(r.column_name(c), "text"));
    return out;
}

// Takes the raw bytes as text without checking the column format, so it is meant for results in
// text format.
Json pg_text_row_to_json(const pg::Result &r, int row) {
    Json a = Json::array();
    const int n = r.cols();
    a.get_ref<Json::array_t &>().reserve(static_cast<std::size_t>(n));
    for (int c = 0; c < n; ++c) {
        if (r.is_null(row, c))
            a.push_back(nullptr);
        else
            a.push_back(utf8_lossy(r.raw(row, c)));
    }
    return a;
}

// ---- MySQL / MariaDB ----

namespace {

constexpr unsigned kUnsignedFlag = 32, kBinaryFlag = 128, kEnumFlag = 256;

// Decides which cells mysql_text returns. The blob codes belong here because MySQL uses them for
// the TEXT types as well.
bool is_string_type(int t) {
    switch (t) {
    case 15:  // VARCHAR
    case 253: // VAR_STRING
    case 254: // STRING
    case 247: // ENUM
    case 248: // SET
    case 249: // TINY_BLOB
    case 250: // MEDIUM_BLOB
    case 251: // LONG_BLOB
    case 252: // BLOB
    case 245: // JSON
        return true;
    default:
        return false;
    }
}

} // namespace

std::string mysql_type_text(const mysql::Field &f) {
    const bool uns = (f.flags & kUnsignedFlag) != 0;
    const bool bin = (f.flags & kBinaryFlag) != 0;
    // Applied to the integer types only; DECIMAL, FLOAT and DOUBLE are named without their sign
    // flag.
    auto with_sign = [&](const char *base) { return uns ? std::string(base) + " UNSIGNED" : std::string(base); };
    switch (f.type) {
    case 0:
    case 246:
        return "DECIMAL";
    case 1:
        // MySQL's BOOLEAN is a TINYINT with display width 1. The width is tested before the sign,
        // so an unsigned column of that width is also BOOLEAN.
        if (f.length == 1) return "BOOLEAN";
        return with_sign("TINYINT");
    case 2:
        return with_sign("SMALLINT");
    case 3:
        return with_sign("INT");
    case 4:
        return "FLOAT";
    case 5:
        return "DOUBLE";
    case 6:
        return "NULL";
    case 7:
        return "TIMESTAMP";
    case 8:
        return with_sign("BIGINT");
    case 9:
        return with_sign("MEDIUMINT");
    case 10:
        return "DATE";
    case 11:
        return "TIME";
    case 12:
        return "DATETIME";
    case 13:
        return "YEAR";
    case 15:
    case 253:
        // Binary and character columns share one type code here and for the blob types below; only
        // the binary flag tells them apart.
        return bin ? "VARBINARY" : "VARCHAR";
    case 16:
        return "BIT";
    case 245:
        return "JSON";
    case 247:
        return "ENUM";
    case 248:
        return "SET";
    case 249:
        return bin ? "TINYBLOB" : "TINYTEXT";
    case 250:
        return bin ? "MEDIUMBLOB" : "MEDIUMTEXT";
    case 251:
        return bin ? "LONGBLOB" : "LONGTEXT";
    case 252:
        return bin ? "BLOB" : "TEXT";
    case 254:
        if (bin) return "BINARY";
        // MySQL sends ENUM columns as plain strings with this flag set, so the type code alone
        // would name them CHAR.
        if (f.flags & kEnumFlag) return "ENUM";
        return "CHAR";
    case 255:
        return "GEOMETRY";
    default:
        return fmt::format("UNKNOWN({})", f.type);
    }
}

std::vector<ColumnInfo> mysql_column_info(const std::vector<mysql::Field> &fields) {
    std::vector<ColumnInfo> out;
    out.reserve(fields.size());
    for (const auto &f : fields)
        out.push_back(result_column(f.name, mysql_type_text(f)));
    return out;
}

Json mysql_cell_to_json(const mysql::Field &f, bool json_column, const std::optional<std::string> &cell) {
    if (!cell) return nullptr;
    // json_column lets the caller mark columns that hold JSON under another type code, as in
    // MariaDB, where JSON is an alias for LONGTEXT.
    if (json_column || f.type == 245) return parse_json_or_text(*cell);
    if (f.type == 16) {
        // BIT arrives as its bytes, most significant first: shown as the number they make.
        std::uint64_t v = 0;
        for (unsigned char c : *cell)
            v = (v << 8) | c;
        // The bytes 01 02 give 1 * 256 + 2 = 258. Up to 2^53 - 1 a double holds every integer
        // exactly; larger values go out as decimal strings.
        if (v <= 9007199254740991ULL) return v;
        return std::to_string(v);
    }
    return utf8_lossy(*cell);
}

Json mysql_row_to_json(const std::vector<mysql::Field> &fields, const std::vector<bool> &json_columns,
                       const std::vector<std::optional<std::string>> &row) {
    Json a = Json::array();
    a.get_ref<Json::array_t &>().reserve(row.size());
    for (std::size_t i = 0; i < row.size(); ++i) {
        // The row's length sets the size of the array. A cell beyond the known fields is still
        // shown as text, and a json_columns list that is too short counts as false.
        if (i < fields.size())
            a.push_back(mysql_cell_to_json(fields[i], i < json_columns.size() && json_columns[i], row[i]));
        else
            a.push_back(row[i] ? Json(utf8_lossy(*row[i])) : Json());
    }
    return a;
}

std::string mysql_text(const mysql::Field &f, const std::optional<std::string> &cell) {
    // NULL, a type that is not a string and an empty string all give the same empty result, so a
    // caller cannot tell them apart here.
    if (!cell || !is_string_type(f.type)) return {};
    return utf8_lossy(*cell);
}

// ---- SQLite ----

namespace {
// SQLite's fundamental type codes. The remaining one, NULL, falls to the default branch of
// sqlite_cell_to_json.
constexpr int kSqliteInteger = 1, kSqliteFloat = 2, kSqliteText = 3, kSqliteBlob = 4;

// A REAL that is infinite, written as the sqlite3 shell writes it.
Json sqlite_float_cell(double v) {
    if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
    if (std::isnan(v)) return nullptr;
    return v;
}
constexpr std::int64_t kMaxSafeInteger = 9007199254740991LL; // 2^53 - 1
} // namespace

Json sqlite_cell_to_json(const sqlite::Stmt &s, int col) {
    if (col < 0 || col >= s.column_count()) return nullptr;
    // SQLite types each value, not each column, so the type is asked for every cell and one column
    // may yield different JSON types.
    switch (s.column_type(col)) {
    case kSqliteInteger: {
        const std::int64_t v = s.get_int(col);
        // Integers within 2^53 - 1 on either side of zero are numbers; 9007199254740992 becomes a
        // string, as JSON readers that use doubles could not tell it from its neighbour.
        if (v > kMaxSafeInteger || v < -kMaxSafeInteger) return std::to_string(v);
        return v;
    }
    case kSqliteFloat:
        return sqlite_float_cell(s.get_double(col));
    case kSqliteText:
        return utf8_lossy(sqlite::column_text_view(s, col));
    case kSqliteBlob:
        // Only the size is shown: a blob of three bytes gives "[3B blob]".
        return "[" + std::to_string(sqlite::column_bytes(s, col)) + "B blob]"; // no format parsing per cell
    default:
        return nullptr;
    }
}

Json sqlite_row_to_json(const sqlite::Stmt &s, int count) {
    Json a = Json::array();
    // A negative count would turn into a huge size, so it is raised to 0; the loop then adds
    // nothing and the result is []. A count above the statement's columns adds nulls, through the
    // range test in sqlite_cell_to_json.
    a.get_ref<Json::array_t &>().reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        a.push_back(sqlite_cell_to_json(s, i));
    return a;
}

} // namespace korvanta::query
