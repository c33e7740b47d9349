#pragma once
// The backend's cancel key as libpq holds it, for the cancel request sent inside TLS.
#include <cstdint>
#include <optional>
#include <string>

struct pg_cancel;

namespace korvanta::pg {

struct CancelKey {
    std::uint32_t pid = 0;
    std::uint32_t key = 0;
    std::string address; // the server's socket address as libpq dialled it
};

/// nullopt when the cancel object does not hold the connection's process id.
std::optional<CancelKey> read_cancel_key(const pg_cancel *c, int backend_pid);

} // namespace korvanta::pg
