#pragma once
// The store's command bodies where a command does more than one store call: input checked before
// anything is written, files read whole before the store is locked, defaults of optional
// arguments, and a connection's secrets by kind. The command table names these directly.
#include "drivers/sqlite/sqlite.hpp"
#include "store/credentials.hpp"
#include "store/history.hpp"
#include "store/import_export.hpp"
#include "store/records.hpp"
#include "store/store.hpp"
#include "util/credentials.hpp"
#include "util/guarded.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvanta::store {

/// validate_connection_input, then insert_connection / update_connection_record.
SavedConnection create_connection(sqlite::Db &db, const ConnectionInput &input);
SavedConnection update_connection(sqlite::Db &db, const std::string &id, const ConnectionInput &input);

/// validate_tag_name / validate_folder_name, then the insert or update.
Tag create_tag(Store &store, const TagInput &input);
Tag update_tag(Store &store, const std::string &id, const TagInput &input);
Folder create_folder(Store &store, const FolderInput &input);
Folder update_folder(Store &store, const std::string &id, const FolderInput &input);

/// The settings export file of the stored settings.
std::string export_settings(Store &store);
/// Parses and builds every entry before the store is locked, so a bad file writes nothing.
void import_settings(Guarded<Store> &store, const std::string &text);
/// Reads the whole file before the store is locked: a bad file imports nothing.
ImportResult import_connections_text(Guarded<Store> &store, const std::string &text);

/// Query history of one connection (or all), newest first; 50 entries from offset 0 by default.
inline constexpr std::int64_t kDefaultHistoryLimit = 50;
std::vector<QueryHistoryEntry> read_query_history(Store &store, const std::optional<std::string> &connection_id,
                                                  std::optional<std::int64_t> limit,
                                                  std::optional<std::int64_t> offset);
/// A new saved query; no folder is the empty folder.
SavedQuery save_query(Store &store, const std::optional<std::string> &connection_id, const std::string &name,
                      const std::string &query_text, const std::optional<std::string> &folder);
void update_saved_query(Store &store, const std::string &id, const UpdateSavedQueryPatch &patch);

/// Which of a connection's three credential-store entries.
enum class Secret { Password, SshPassword, SshPassphrase };
std::string secret_account(Secret secret, const std::string &connection_id);

template <Secret S> std::optional<std::string> get_secret(CredentialStore &creds, const std::string &connection_id) {
    return creds.get(secret_account(S, connection_id));
}
template <Secret S>
void save_secret(CredentialStore &creds, const std::string &connection_id, const std::string &value) {
    creds.set(secret_account(S, connection_id), value);
}
template <Secret S> void delete_secret(CredentialStore &creds, const std::string &connection_id) {
    remove_entry(creds, secret_account(S, connection_id));
}

} // namespace korvanta::store
