#pragma once
// The server's host key against the known hosts file: accepted, refused, or added on first use.
#include "drivers/ssh/tunnel.hpp"

#include <libssh2.h>

namespace korvanta::ssh::detail {

/// Throws with "ssh host key"/"ssh known hosts" texts when the key is unknown or does not match.
void check_host_key(LIBSSH2_SESSION *s, const TunnelOptions &o);

} // namespace korvanta::ssh::detail
