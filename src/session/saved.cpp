/*
 * Removes a saved connection in a fixed order: its row, its stored secrets, then its tunnel. An
 * exception from the row deletion leaves the secrets and tunnel untouched.
 */
#include "session/saved.hpp"

#include "store/commands.hpp"
#include "store/connections.hpp"

#include <exception>

namespace korvanta::session {

void delete_saved_connection(Guarded<store::Store> &store, CredentialStore &creds,
                             Guarded<SshTunnelRegistry> &ssh_tunnels, const std::string &id) {
    {
        auto s = store.lock();
        store::delete_connection_record(s->db(), id);
    }
    // Each secret has its own try, so one failed removal does not skip the rest.
    for (auto secret : {store::Secret::Password, store::Secret::SshPassword, store::Secret::SshPassphrase}) {
        try {
            store::remove_entry(creds, store::secret_account(secret, id));
        } catch (const std::exception &) {
        }
    }
    auto tunnels = ssh_tunnels.lock();
    tunnels->remove(id);
}

} // namespace korvanta::session
