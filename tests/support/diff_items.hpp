#pragma once
// The items of a schema comparison in short: "TYPE NAME KIND", and " !" when destructive.
#include "util/json.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

namespace korvanta::test {

inline std::vector<std::string> summary(const Json &items) {
    std::vector<std::string> out;
    for (const auto &i : items)
        out.push_back(fmt::format("{} {} {}{}", i["object_type"].get<std::string>(), i["name"].get<std::string>(),
                                  i["kind"].get<std::string>(), i["destructive"].get<bool>() ? " !" : ""));
    return out;
}

} // namespace korvanta::test
