#pragma once
// Logging in over a connected socket: the SSH handshake, the host key check, then the password or
// key authentication, each step within the options' step limit.
#include "drivers/ssh/session_io.hpp"
#include "drivers/ssh/tunnel.hpp"

namespace korvanta::ssh::detail {

/// An authenticated non-blocking session on `sock`; throws with the failing step's text.
Session handshake(int sock, const TunnelOptions &o);

} // namespace korvanta::ssh::detail
