#pragma once
// For case tables whose results are either what a builder built or the error it refused with.
#include "util/error.hpp"

#include <functional>
#include <string>
#include <vector>

namespace korvanta::test {

/// What `build` returns, or "error: " and the text of the korvanta::Error it throws.
inline std::string result_or_error(const std::function<std::string()> &build) {
    try {
        return build();
    } catch (const Error &e) {
        return std::string("error: ") + e.what();
    }
}

/// The statements `build` returns, or one "error: " and the text of the korvanta::Error it throws.
inline std::vector<std::string> statements_or_error(const std::function<std::vector<std::string>()> &build) {
    try {
        return build();
    } catch (const Error &e) {
        return {std::string("error: ") + e.what()};
    }
}

/// The text of the korvanta::Error `check` throws, or "<ok>" when it throws none.
inline std::string error_or_ok(const std::function<void()> &check) {
    try {
        check();
    } catch (const Error &e) {
        return e.what();
    }
    return "<ok>";
}

} // namespace korvanta::test
