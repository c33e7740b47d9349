#pragma once
#include <chrono>
#include <string>

namespace korvanta {

/// UTC now as RFC 3339 with fractional seconds and "+00:00", e.g. "2026-12-18T22:53:22.123456789+00:00".
std::string now_rfc3339();
std::string to_rfc3339(std::chrono::system_clock::time_point t);

} // namespace korvanta
