#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace korvanta {

/// Output JSON keeps insertion order so records go out in wire order.
using Json = nlohmann::ordered_json;

/// Compact dump that never throws on invalid UTF-8 coming from a database.
inline std::string dump_json(const Json &j, int indent = -1) {
    return j.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

/// An optional record field: its value, or null when absent (the field is always written).
template <class T> Json nullable(const std::optional<T> &v) {
    return v ? Json(*v) : Json(nullptr);
}

} // namespace korvanta
