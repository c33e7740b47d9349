/*
 * Handles workspace-wide data: reading, changing, exporting and importing settings, exporting and
 * importing connections, and the two demo database commands. Handlers lock the shared store for
 * their database work. Imports parse the text first and lock afterwards, so malformed input fails
 * before the store is involved.
 */
#include "app/command_groups.hpp"
#include "app/demo.hpp"
#include "store/import_export.hpp"
#include "store/settings.hpp"

namespace korvanta::app {

namespace {

store::Settings get_settings(AppState &state) {
    auto s = state.store.lock();
    return store::load_settings(*s);
}

// Key and value are both plain text and are not checked against known settings here.
void update_setting(AppState &state, const std::string &key, const std::string &value) {
    auto s = state.store.lock();
    store::set_setting(*s, key, value);
}

std::string export_settings(AppState &state) {
    // get_settings takes and releases the store lock itself, so the text is built without it. Do
    // not lock the store before this call, as that would ask for the same lock twice.
    store::Settings settings = get_settings(state);
    return store::export_settings_text(settings);
}

void import_settings(const std::string &text, AppState &state) {
    // Parse and build every entry before the store is touched, so a bad file writes nothing.
    auto entries = store::settings_to_entries(store::parse_settings_file(text).settings);
    auto s = state.store.lock();
    store::save_settings(*s, entries);
}

std::string export_connections(AppState &state) {
    auto s = state.store.lock();
    // Unlike the settings export, the lock is held while the whole text is built.
    return store::export_connections(*s);
}

store::ImportResult import_connections(AppState &state, const std::string &text) {
    // The text is read whole before the store is locked: a bad file imports nothing.
    auto items = store::parse_import_text(text);
    auto s = state.store.lock();
    return store::import_connections(*s, items);
}

} // namespace

void add_workspace_commands(CommandTable &t) {
    t.push_back(sync("get_settings", get_settings, state()));
    t.push_back(sync("update_setting", update_setting, state(), arg<std::string>("key"), arg<std::string>("value")));
    t.push_back(sync("export_settings", export_settings, state()));
    // The handler's text parameter is sent under the name "json" and comes before the state, so
    // the descriptors are in that order too.
    t.push_back(sync("import_settings", import_settings, arg<std::string>("json"), state()));
    t.push_back(sync("export_connections", export_connections, state()));
    t.push_back(sync("import_connections", import_connections, state(), arg<std::string>("json")));
    t.push_back(sync("recreate_demo_db", recreate_demo_db, app_handle(), state()));
    // Async, unlike recreate_demo_db, because regenerating closes the demo session and may wait
    // for a statement still running on it.
    t.push_back(async("regenerate_demo_db", regenerate_demo_db, app_handle(), state()));
}

} // namespace korvanta::app
