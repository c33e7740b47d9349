#pragma once
#include <chrono>
#include <string>

namespace korvanta {

/// UTC RFC 3339, the fraction only when not zero (3, 6 or 9 digits) and
/// "+00:00", so that text order is time order.
std::string to_rfc3339(std::chrono::system_clock::time_point t);
/// The current time as to_rfc3339 writes it.
std::string now_rfc3339();

} // namespace korvanta
