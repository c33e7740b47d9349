#pragma once
// hiredis for connection tests: connect, authenticate, one round trip. The only code that
// includes <hiredis.h>.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace korvanta::redis {

struct ProbeResult {
    bool ok = false;
    bool timed_out = false; // the whole probe ran out of time
    std::string error;      // the client's or server's text when !ok
};

/// Connects to host:port, sends AUTH when a non-empty password is given and then PING, all
/// within `limit`. Never throws.
ProbeResult probe(const std::string &host, std::uint16_t port, const std::optional<std::string> &password,
                  std::chrono::milliseconds limit);

} // namespace korvanta::redis
