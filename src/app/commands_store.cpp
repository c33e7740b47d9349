// The connection library: saved connections, folders, tags, recent list, favourites and the
// credential-store entries of each connection.
#include "app/command_groups.hpp"
#include "store/connections.hpp"
#include "store/credentials.hpp"
#include "store/folders.hpp"
#include "store/recent.hpp"
#include "store/tags.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvanta::app {

namespace {

using store::ConnectionInput;
using store::FolderInput;
using store::TagInput;
using Ids = std::vector<std::string>;

// ---- saved connections ----

std::vector<store::SavedConnection> get_connections(AppState &state) {
    // The connection, recent-list and favourite functions take the database handle from s->db(),
    // while the tag and folder functions take the store object itself. Either way the guard must
    // outlive the call.
    auto s = state.store.lock();
    return store::list_connections(s->db());
}

store::SavedConnection create_connection(AppState &state, const ConnectionInput &input) {
    // Validation comes first and needs no lock: if it throws, the store has not been locked or
    // changed.
    store::validate_connection_input(input);
    auto s = state.store.lock();
    return store::insert_connection(s->db(), input);
}

// The record is chosen by the separate id argument, not by anything in the input. The updated
// record is returned, so the caller need not read it again.
store::SavedConnection update_connection(AppState &state, const std::string &id, const ConnectionInput &input) {
    store::validate_connection_input(input);
    auto s = state.store.lock();
    return store::update_connection_record(s->db(), id, input);
}

// Runs in three stages: the database row, the stored secrets, then the SSH tunnel. The store lock
// ends with the inner block, so a slow credential store does not block other store commands, and
// the store and tunnel locks are not held together.
void delete_connection(AppState &state, const std::string &id, App &app) {
    {
        auto s = state.store.lock();
        // An exception here leaves the function before any secret or tunnel is touched, so a
        // failed row deletion keeps the connection's credentials.
        store::delete_connection_record(s->db(), id);
    }
    // The row is gone; a secret that cannot be removed must not turn that into a failure.
    auto &creds = app.credentials();
    // The id is still known after the row is gone, which is enough to build the account name, so
    // this step needs no lookup in the store.
    try {
        store::delete_password_entry(creds, id);
    } catch (const std::exception &) {
    }
    // Each kind has its own try block: a failure on "password" does not stop the attempt on
    // "passphrase". The two names must match those used by the SSH secret commands below, or
    // entries would be left behind.
    for (const char *kind : {"password", "passphrase"}) {
        try {
            store::delete_ssh_secret_entry(creds, kind, id);
        } catch (const std::exception &) {
        }
    }
    // An open database connection of this id stays usable until it is closed or evicted.
    auto tunnels = state.ssh_tunnels.lock();
    // Reached even when removing the secrets failed, because those exceptions are caught above.
    tunnels->remove(id);
}

// The ids go to the store as one list under one lock, so no other store command gets in between
// two tags of the same call.
void add_connection_tags(AppState &state, const std::string &connection_id, const Ids &tag_ids) {
    auto s = state.store.lock();
    store::add_connection_tag(s->db(), connection_id, tag_ids);
}

// ---- recent connections and favourites ----

std::vector<store::RecentConnection> get_recent_connections(AppState &state, std::int64_t limit) {
    // The limit is passed on as received: zero or negative values are not checked or clamped here.
    auto s = state.store.lock();
    return store::list_recent_connections(s->db(), limit);
}

// Separate from connecting: db_connect does not call this handler, so the caller sends it as a
// command of its own.
void record_recent_connection(AppState &state, const std::string &connection_id) {
    auto s = state.store.lock();
    store::touch_recent_connection(s->db(), connection_id);
}

void clear_recent_connections(AppState &state) {
    auto s = state.store.lock();
    store::clear_recent_connection_rows(s->db());
}

// The wanted state is passed explicitly, so repeating the call with the same value asks for the
// same result, unlike the toggle used for history favourites.
void set_connection_favorite(AppState &state, const std::string &connection_id, bool favorite) {
    auto s = state.store.lock();
    store::set_connection_favorite_flag(s->db(), connection_id, favorite);
}

// ---- tags ----

std::vector<store::Tag> get_tags(AppState &state) {
    auto s = state.store.lock();
    return store::list_tags(*s);
}

store::Tag create_tag(AppState &state, const TagInput &input) {
    // Just the name is checked here, before the lock; the rest of the input goes to the store
    // unchecked by this handler.
    store::validate_tag_name(input.name);
    auto s = state.store.lock();
    return store::insert_tag(*s, input);
}

store::Tag update_tag(AppState &state, const std::string &id, const TagInput &input) {
    store::validate_tag_name(input.name);
    auto s = state.store.lock();
    return store::update_tag_record(*s, id, input);
}

// Takes the id alone and returns nothing, so a caller holding a tag list has to read it again to
// see the change.
void delete_tag(AppState &state, const std::string &id) {
    auto s = state.store.lock();
    store::delete_tag_record(*s, id);
}

// ---- folders ----

std::vector<store::Folder> get_folders(AppState &state) {
    auto s = state.store.lock();
    return store::list_folders(*s);
}

store::Folder create_folder(AppState &state, const FolderInput &input) {
    // Folders follow the same order as tags: check the name, lock, then write, so a rejected name
    // leaves the store unlocked and unchanged.
    store::validate_folder_name(input.name);
    auto s = state.store.lock();
    return store::insert_folder(*s, input);
}

store::Folder update_folder(AppState &state, const std::string &id, const FolderInput &input) {
    store::validate_folder_name(input.name);
    auto s = state.store.lock();
    return store::update_folder_record(*s, id, input);
}

void delete_folder(AppState &state, const std::string &id) {
    auto s = state.store.lock();
    store::delete_folder_record(*s, id);
}

// The folder counterpart of add_connection_tags, with the folder id in place of the connection id.
void add_folder_tags(AppState &state, const std::string &folder_id, const Ids &tag_ids) {
    auto s = state.store.lock();
    store::add_folder_tag(*s, folder_id, tag_ids);
}

// ---- credential-store entries (no AppState lock is taken) ----
// These, and delete_connection, run on the pool: a keyring that does not answer must not hold up
// the event-loop thread, which runs the window.

std::optional<std::string> get_connection_password(App &app, const std::string &id) {
    // The account name comes from password_account in get, save and delete alike, which keeps the
    // three on one entry. Changing how it is built would make secrets already saved unreachable.
    return app.credentials().get(store::password_account(id));
}
void save_connection_password(App &app, const std::string &id, const std::string &password) {
    app.credentials().set(store::password_account(id), password);
}
void delete_connection_password(App &app, const std::string &id) {
    // An exception from the credential store reaches the caller here, whereas delete_connection
    // swallows it: in this command, removing the secret is the whole job.
    store::remove_entry(app.credentials(), store::password_account(id));
}

// The "password" kind keeps the SSH password in an account apart from the database password of the
// same connection id.
std::optional<std::string> get_connection_ssh_password(App &app, const std::string &id) {
    return app.credentials().get(store::ssh_secret_account("password", id));
}
void save_connection_ssh_password(App &app, const std::string &id, const std::string &password) {
    app.credentials().set(store::ssh_secret_account("password", id), password);
}
void delete_connection_ssh_password(App &app, const std::string &id) {
    store::remove_entry(app.credentials(), store::ssh_secret_account("password", id));
}

// Same id as the SSH password but kind "passphrase", so a connection can hold both secrets at once
// and either can be changed alone.
std::optional<std::string> get_connection_ssh_passphrase(App &app, const std::string &id) {
    return app.credentials().get(store::ssh_secret_account("passphrase", id));
}
void save_connection_ssh_passphrase(App &app, const std::string &id, const std::string &passphrase) {
    // The passphrase goes straight to the credential store; the connection row is neither read nor
    // checked, so this works for an id that has no saved connection.
    app.credentials().set(store::ssh_secret_account("passphrase", id), passphrase);
}
void delete_connection_ssh_passphrase(App &app, const std::string &id) {
    store::remove_entry(app.credentials(), store::ssh_secret_account("passphrase", id));
}

} // namespace

// The rule for choosing between the two forms: a handler that reaches the credential store is
// registered async, and one that just uses the local store is sync. A sync handler that starts
// calling app.credentials() has to move to async as well.
void add_store_commands(CommandTable &t) {
    using S = std::string;
    t.push_back(sync("get_tags", get_tags, state()));
    t.push_back(sync("create_tag", create_tag, state(), arg<TagInput>("input")));
    t.push_back(sync("update_tag", update_tag, state(), arg<S>("id"), arg<TagInput>("input")));
    t.push_back(sync("delete_tag", delete_tag, state(), arg<S>("id")));
    t.push_back(sync("get_folders", get_folders, state()));
    t.push_back(sync("create_folder", create_folder, state(), arg<FolderInput>("input")));
    t.push_back(sync("update_folder", update_folder, state(), arg<S>("id"), arg<FolderInput>("input")));
    t.push_back(sync("delete_folder", delete_folder, state(), arg<S>("id")));
    t.push_back(sync("add_folder_tags", add_folder_tags, state(), arg<S>("folderId"), arg<Ids>("tagIds")));
    t.push_back(sync("get_connections", get_connections, state()));
    t.push_back(sync("create_connection", create_connection, state(), arg<ConnectionInput>("input")));
    t.push_back(sync("update_connection", update_connection, state(), arg<S>("id"), arg<ConnectionInput>("input")));
    // Descriptor order mirrors the handler: state, id, then the App last, unlike the credential
    // commands, where the App comes first.
    t.push_back(async("delete_connection", delete_connection, state(), arg<S>("id"), app_handle()));
    t.push_back(sync("add_connection_tags", add_connection_tags, state(), arg<S>("connectionId"), arg<Ids>("tagIds")));
    // The limit is required here, unlike the optional one of get_query_history, so no default
    // exists for a caller that leaves it out.
    t.push_back(sync("get_recent_connections", get_recent_connections, state(), arg<std::int64_t>("limit")));
    t.push_back(sync("record_recent_connection", record_recent_connection, state(), arg<S>("connectionId")));
    t.push_back(sync("clear_recent_connections", clear_recent_connections, state()));
    // The favourite flag is required as well, so leaving it out cannot be taken as "false".
    t.push_back(sync("set_connection_favorite", set_connection_favorite, state(), arg<S>("connectionId"),
                     arg<bool>("favorite")));
    // From here on the handlers take app_handle() and no state(), so they have no way to touch the
    // store.
    t.push_back(async("get_connection_password", get_connection_password, app_handle(), arg<S>("connectionId")));
    t.push_back(async("save_connection_password", save_connection_password, app_handle(), arg<S>("connectionId"),
                      arg<S>("password")));
    t.push_back(async("delete_connection_password", delete_connection_password, app_handle(), arg<S>("connectionId")));
    t.push_back(
        async("get_connection_ssh_password", get_connection_ssh_password, app_handle(), arg<S>("connectionId")));
    t.push_back(async("save_connection_ssh_password", save_connection_ssh_password, app_handle(),
                      arg<S>("connectionId"), arg<S>("password")));
    t.push_back(
        async("delete_connection_ssh_password", delete_connection_ssh_password, app_handle(), arg<S>("connectionId")));
    t.push_back(
        async("get_connection_ssh_passphrase", get_connection_ssh_passphrase, app_handle(), arg<S>("connectionId")));
    t.push_back(async("save_connection_ssh_passphrase", save_connection_ssh_passphrase, app_handle(),
                      arg<S>("connectionId"), arg<S>("passphrase")));
    t.push_back(async("delete_connection_ssh_passphrase", delete_connection_ssh_passphrase, app_handle(),
                      arg<S>("connectionId")));
}

} // namespace korvanta::app
