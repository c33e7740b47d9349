#include "results/json_cell.hpp"

#include "util/json_read.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

namespace korvanta::query {

namespace {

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
            if (frac) --exp;
        } else if (c == 'e' || c == 'E') {
            exp += std::strtoll(std::string(t.substr(i + 1)).c_str(), nullptr, 10);
            break;
        }
    }
    std::size_t lead = digits.find_first_not_of('0');
    if (lead == std::string::npos) return "0";
    digits.erase(0, lead);
    while (digits.back() == '0') {
        digits.pop_back();
        ++exp;
    }
    return fmt::format("{}{}e{}", sign, digits, exp);
}

// The page reads JSON numbers as doubles: an integer beyond 2^53 would reach it rounded.
constexpr std::uint64_t kExactIntegers = std::uint64_t{1} << 53;

// Whether a parsed document is exactly what the text holds, also once the page has read it:
// every number survives as a double, and no object repeats a key (a json value keeps its
// duplicates).
bool carries_exactly(const json::Node &n) {
    switch (n.kind) {
    case json::Kind::UInt:
        return n.uint <= kExactIntegers;
    case json::Kind::Int:
        return n.sint >= -static_cast<std::int64_t>(kExactIntegers);
    case json::Kind::Float: {
        if (n.number_text.empty()) return true;
        double d = std::strtod(n.number_text.c_str(), nullptr);
        if (!std::isfinite(d)) return false;
        // Shortest digits that read back as the same double, compared by value with the text.
        std::string shortest = json::format_float(d);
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

bool nests_too_deep(std::string_view text) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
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
} // namespace

Json parse_json_or_text(std::string_view text) {
    if (nests_too_deep(text)) return utf8_lossy(text);
    try {
        json::Node n = json::parse_exact(text);
        if ((n.is_object() || n.is_array()) && carries_exactly(n)) return json::to_json(n);
    } catch (const std::exception &) {
    }
    return utf8_lossy(text);
}

} // namespace korvanta::query
