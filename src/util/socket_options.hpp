#pragma once
// Socket options the drivers share for a database link.

namespace korvanta {

/// Keepalive probes at a short interval, and a limit of `user_timeout_ms` on data the peer leaves
/// unacknowledged, so the kernel notices a link that went away while a statement waits.
void set_keepalive(int fd, unsigned user_timeout_ms);

} // namespace korvanta
