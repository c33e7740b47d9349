#pragma once
#include <cstdint>

namespace korvanta::shell {

/// `korvanta --serve`: runs until SIGINT or SIGTERM; returns the process exit code.
int run_serve(std::uint16_t port);

} // namespace korvanta::shell
