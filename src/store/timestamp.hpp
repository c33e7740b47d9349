#pragma once
#include <chrono>
#include <string>

namespace korvanta::store {

/// A store timestamp: UTC RFC 3339, the fraction only when not zero (3, 6 or 9 digits) and
/// "+00:00", so that text order is time order.
std::string timestamp(std::chrono::system_clock::time_point t);
/// The current time as a store timestamp.
std::string now_timestamp();

} // namespace korvanta::store
