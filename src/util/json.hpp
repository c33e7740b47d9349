#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace korvanta {

/// Output JSON keeps insertion order so records go out in wire order.
using Json = nlohmann::ordered_json;

/// Compact dump that never throws on invalid UTF-8 coming from a database.
inline std::string dump_json(const Json &j, int indent = -1) {
    return j.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

/// A value already written as JSON text, as dump_json writes it: a long list goes out without a
/// Json tree of it being built, copied and freed.
struct JsonText {
    std::string text;
};

/// Appends a string value exactly as dump_json writes it (escapes, invalid UTF-8 replaced).
void append_json_string(std::string &out, std::string_view s);

/// An optional record field: its value, or null when absent (the field is always written).
template <class T> Json nullable(const std::optional<T> &v) {
    return v ? Json(*v) : Json(nullptr);
}

} // namespace korvanta
