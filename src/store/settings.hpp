#pragma once
// The user's preferences: one typed record over the key/value rows of `settings`.
#include "store/store.hpp"
#include "util/json.hpp"
#include "util/json_read.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvanta::store {

using PortMap = std::map<std::string, std::optional<std::int64_t>>;
using ShortcutMap = std::map<std::string, std::string>;

struct Settings {
    bool confirm_before_delete = true;
    std::optional<std::string> default_folder_id;
    std::string theme = "system";
    std::string font_size = "medium";
    PortMap default_ports = default_port_map();
    std::optional<std::string> tag_order;
    std::int64_t table_refresh_rate = 0;
    std::int64_t table_page_size = 50;
    ShortcutMap shortcuts;
    std::string accent_color = "#2563EB";
    std::int64_t editor_font_size = 13;
    std::string editor_font_family = "Space Mono";
    std::string editor_word_wrap = "off";
    bool editor_minimap = false;
    std::int64_t editor_tab_size = 4;

    static PortMap default_port_map();
    /// The strict reader of an imported settings file (every type checked, nothing clamped).
    static Settings read_json(const json::Node &n);
};
void to_json(Json &j, const Settings &s);

struct SettingsExport {
    std::uint32_t schema_version = 1;
    Settings settings;

    static SettingsExport read_json(const json::Node &n);
};
void to_json(Json &j, const SettingsExport &e);

using SettingEntries = std::vector<std::pair<std::string, std::string>>;

/// Builds the record from the stored rows; bad or missing values take their defaults.
Settings load_settings(Store &store);
/// Upserts one row; neither key nor value is checked.
void set_setting(Store &store, const std::string &key, const std::string &value);
/// Upserts every entry in one transaction; on any failure nothing of the batch stays.
void save_settings(Store &store, const SettingEntries &entries);

/// Applies the reading rules to raw stored texts (missing keys take defaults).
Settings settings_from_rows(const std::map<std::string, std::string> &rows);
/// The stored texts of a record, as an import writes them; no `tag_order` entry when absent.
SettingEntries settings_to_entries(const Settings &s);
/// The compact export text of a record.
std::string export_settings_text(const Settings &s);
/// Parses a settings file; fails with "invalid settings file: ..." and the reader's position.
SettingsExport parse_settings_file(const std::string &text);

/// A decimal integer text: optional sign, digits only, within the 64-bit range.
std::optional<std::int64_t> parse_integer_text(const std::string &text);

} // namespace korvanta::store
