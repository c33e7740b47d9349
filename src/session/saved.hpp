#pragma once
// Deleting a saved connection reaches past the store: its secrets and its SSH tunnel go too.
#include "session/registries.hpp"
#include "store/store.hpp"
#include "util/credentials.hpp"
#include "util/guarded.hpp"

#include <string>

namespace korvanta::session {

/// Deletes the row, then the connection's credential-store entries (a secret that cannot be
/// removed does not turn the deletion into a failure) and closes its SSH tunnel. An open
/// database connection of this id stays usable until it is closed or evicted.
void delete_saved_connection(Guarded<store::Store> &store, CredentialStore &creds,
                             Guarded<SshTunnelRegistry> &ssh_tunnels, const std::string &id);

} // namespace korvanta::session
