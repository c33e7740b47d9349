#pragma once
#include <stdexcept>
#include <string>

namespace korvanta {

/// The one error type: its text is exactly what the user sees.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string &text) : std::runtime_error(text) {}
};

} // namespace korvanta
