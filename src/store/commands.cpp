/*
 * Command bodies that put a step before a single store operation. Creates and updates run the
 * matching validation first, so input that throws there reaches no write. The two imports take a
 * Guarded store and lock it themselves after parsing, while the other store functions work on a Db
 * or Store passed in. Optional arguments become plain values here, and secret_account maps a kind
 * of secret to its account name.
 */
#include "store/commands.hpp"

#include "store/connections.hpp"
#include "store/folders.hpp"
#include "store/settings.hpp"
#include "store/tags.hpp"

namespace korvanta::store {

SavedConnection create_connection(sqlite::Db &db, const ConnectionInput &input) {
    validate_connection_input(input);
    return insert_connection(db, input);
}

SavedConnection update_connection(sqlite::Db &db, const std::string &id, const ConnectionInput &input) {
    validate_connection_input(input);
    return update_connection_record(db, id, input);
}

Tag create_tag(Store &store, const TagInput &input) {
    validate_tag_name(input.name);
    return insert_tag(store, input);
}

Tag update_tag(Store &store, const std::string &id, const TagInput &input) {
    validate_tag_name(input.name);
    return update_tag_record(store, id, input);
}

Folder create_folder(Store &store, const FolderInput &input) {
    validate_folder_name(input.name);
    return insert_folder(store, input);
}

Folder update_folder(Store &store, const std::string &id, const FolderInput &input) {
    validate_folder_name(input.name);
    return update_folder_record(store, id, input);
}

std::string export_settings(Store &store) {
    return export_settings_text(load_settings(store));
}

void import_settings(Guarded<Store> &store, const std::string &text) {
    auto entries = settings_to_entries(parse_settings_file(text).settings);
    // s holds the lock until the function returns, so the entries are saved under one lock.
    auto s = store.lock();
    save_settings(*s, entries);
}

ImportResult import_connections_text(Guarded<Store> &store, const std::string &text) {
    auto items = parse_import_text(text);
    auto s = store.lock();
    return import_connections(*s, items);
}

std::vector<QueryHistoryEntry> read_query_history(Store &store, const std::optional<std::string> &connection_id,
                                                  std::optional<std::int64_t> limit,
                                                  std::optional<std::int64_t> offset) {
    // A missing value takes the default, but a given 0 does not: limit 0 is passed on as 0, not as
    // 50.
    return list_query_history(store, connection_id, limit.value_or(kDefaultHistoryLimit), offset.value_or(0));
}

SavedQuery save_query(Store &store, const std::optional<std::string> &connection_id, const std::string &name,
                      const std::string &query_text, const std::optional<std::string> &folder) {
    return insert_saved_query(store, connection_id, name, query_text, folder.value_or(""));
}

void update_saved_query(Store &store, const std::string &id, const UpdateSavedQueryPatch &patch) {
    update_saved_query_record(store, id, patch.name, patch.query_text, patch.folder);
}

std::string secret_account(Secret secret, const std::string &connection_id) {
    switch (secret) {
    case Secret::Password:
        return password_account(connection_id);
    case Secret::SshPassword:
        return ssh_secret_account("password", connection_id);
    case Secret::SshPassphrase:
        // The passphrase case leaves the switch for the return after it, so the function ends in a
        // return on every path: for id 42 the result is ssh_passphrase:42.
        break;
    }
    return ssh_secret_account("passphrase", connection_id);
}

} // namespace korvanta::store
