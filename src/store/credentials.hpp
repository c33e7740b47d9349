#pragma once
// Where a connection's three secrets live in the credential store, one entry each.
#include "util/credentials.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace korvanta::store {

/// The database password's account: the connection id itself.
std::string password_account(const std::string &connection_id);
/// "ssh_password:{id}" or "ssh_passphrase:{id}"; `kind` is "password" or "passphrase".
std::string ssh_secret_account(std::string_view kind, const std::string &connection_id);

/// Removes an entry; an absent entry counts as removed.
void remove_entry(CredentialStore &creds, const std::string &account);

/// The saved database password, nullopt when none; store failures throw with their text.
std::optional<std::string> load_connection_password(CredentialStore &creds, const std::string &connection_id);
void delete_password_entry(CredentialStore &creds, const std::string &connection_id);
void delete_ssh_secret_entry(CredentialStore &creds, std::string_view kind, const std::string &connection_id);

} // namespace korvanta::store
