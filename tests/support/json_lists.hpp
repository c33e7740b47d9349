#pragma once
// Reading and making the entries of the catalogue's lists.
#include "util/json.hpp"

#include <string>
#include <vector>

namespace korvanta::test {

/// The texts of a JSON array of texts.
inline std::vector<std::string> strings(const Json &list) {
    std::vector<std::string> out;
    for (const auto &e : list)
        out.push_back(e.get<std::string>());
    return out;
}

/// One entry of get_tables.
inline Json table(const std::string &name, const std::string &schema, const char *type) {
    return Json{{"name", name}, {"schema", schema}, {"table_type", type}};
}

} // namespace korvanta::test
