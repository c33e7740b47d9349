/*
 * Builds the account names for a connection's secrets and reads or removes the entries under them.
 * The two delete functions go through remove_entry, which treats a missing entry as done by asking
 * the store again when a removal fails.
 */
#include "store/credentials.hpp"

#include "util/error.hpp"

#include <fmt/format.h>

#include <exception>

namespace korvanta::store {

std::string password_account(const std::string &connection_id) {
    return connection_id;
}

std::string ssh_secret_account(std::string_view kind, const std::string &connection_id) {
    return fmt::format("ssh_{}:{}", kind, connection_id);
}

void remove_entry(CredentialStore &creds, const std::string &account) {
    try {
        creds.remove(account);
    } catch (const Error &) {
        // The store may report a missing entry as a failure; only a real failure counts.
        auto original = std::current_exception();
        // Stays false when get throws as well, so the first failure is rethrown; it turns true
        // when get finds nothing, and the removal then counts as done.
        bool absent = false;
        try {
            absent = !creds.get(account);
        } catch (const Error &) {
        }
        if (!absent) std::rethrow_exception(original);
    }
}

std::optional<std::string> load_connection_password(CredentialStore &creds, const std::string &connection_id) {
    return creds.get(password_account(connection_id));
}

void delete_password_entry(CredentialStore &creds, const std::string &connection_id) {
    remove_entry(creds, password_account(connection_id));
}

void delete_ssh_secret_entry(CredentialStore &creds, std::string_view kind, const std::string &connection_id) {
    remove_entry(creds, ssh_secret_account(kind, connection_id));
}

} // namespace korvanta::store
