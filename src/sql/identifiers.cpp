#include "sql/identifiers.hpp"

#include "util/error.hpp"
#include "util/strings.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>

namespace korvanta::objects {

std::string trim_white_space(std::string_view s) {
    return std::string(trim_unicode_whitespace(s));
}

void validate_identifier(std::string_view name) {
    if (trim_white_space(name).empty()) throw Error("Name must not be empty");
    static constexpr std::array<std::string_view, 6> kForbidden = {";", "--", "/*", "'", "\"", "\\"};
    for (auto pattern : kForbidden) {
        if (name.find(pattern) != std::string_view::npos)
            throw Error(fmt::format("Name contains forbidden character(s): {}", pattern));
    }
}

std::string quote_ident(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 2);
    out += '"';
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string quote_qualified(std::string_view schema, std::string_view name) {
    validate_identifier(schema);
    validate_identifier(name);
    return quote_ident(schema) + "." + quote_ident(name);
}

std::vector<std::string> quote_double_quoted(const std::vector<std::string> &names) {
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const auto &n : names)
        out.push_back(quote_ident(n));
    return out;
}

} // namespace korvanta::objects
