#include "app/command_groups.hpp"
#include "store/settings.hpp"

namespace korvanta::app {

namespace {

store::Settings get_settings(AppState& state) {
    auto s = state.store.lock();
    return store::load_settings(*s);
}

void update_setting(AppState& state, const std::string& key, const std::string& value) {
    auto s = state.store.lock();
    store::set_setting(*s, key, value);
}

std::string export_settings(AppState& state) {
    store::Settings settings = get_settings(state);
    return store::export_settings_text(settings);
}

void import_settings(const std::string& text, AppState& state) {
    // Parse and build every entry before the store is touched, so a bad file writes nothing.
    auto entries = store::settings_to_entries(store::parse_settings_file(text).settings);
    auto s = state.store.lock();
    store::save_settings(*s, entries);
}

} // namespace

void add_workspace_commands(CommandTable& t) {
    t.push_back(sync("get_settings", get_settings, state()));
    t.push_back(sync("update_setting", update_setting, state(), arg<std::string>("key"), arg<std::string>("value")));
    t.push_back(sync("export_settings", export_settings, state()));
    t.push_back(sync("import_settings", import_settings, arg<std::string>("json"), state()));
}

} // namespace korvanta::app
