#pragma once
// For case tables whose results are either a built text or the error a builder refused with.
#include "util/error.hpp"

#include <functional>
#include <string>

namespace korvanta::test {

/// What `build` returns, or "error: " and the text of the korvanta::Error it throws.
inline std::string result_or_error(const std::function<std::string()> &build) {
    try {
        return build();
    } catch (const Error &e) {
        return std::string("error: ") + e.what();
    }
}

} // namespace korvanta::test
