/*
 * Turns the key/value rows of `settings` into a typed Settings record and back, and reads and
 * writes the settings file. Two reading paths differ on purpose in strictness: stored rows go
 * through settings_from_rows, which replaces or clamps bad values, while a file goes through
 * read_json, which fails on a wrong type. An import travels from parse_settings_file through
 * settings_to_entries to save_settings, whose texts load_settings can read again. A new setting
 * thus needs its key in both directions of both forms.
 */
#include "store/settings.hpp"

#include "store/rows.hpp"
#include "util/error.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

namespace korvanta::store {

namespace {

// Names must match exactly, case included. The fallback "Space Mono" has to stay in this list, or
// the default itself would count as unknown.
constexpr std::array<const char *, 7> kFontFamilies = {"Space Mono", "Fira Code", "JetBrains Mono", "Menlo",
                                                       "Monaco",     "Consolas",  "monospace"};

std::int64_t clamp(std::int64_t v, std::int64_t lo, std::int64_t hi) {
    return std::min(std::max(v, lo), hi);
}

// Returns a pointer into the map, or nullptr for a missing key, so that a missing row and an empty
// text stay distinct. The pointer is good only as long as the map keeps that entry.
const std::string *find_row(const std::map<std::string, std::string> &rows, const char *key) {
    auto it = rows.find(key);
    return it == rows.end() ? nullptr : &it->second;
}

// A stored map text must be exactly one object of the right value type; anything else is "unparsable".
template <class Map> std::optional<Map> parse_map_text(const std::string &text) {
    // "[1]" and broken JSON both give nullopt, but "{}" gives an empty map, which is a valid value
    // and not a reason to use defaults.
    try {
        json::Node n = json::parse(text);
        if (!n.is_object()) return std::nullopt;
        return json::read<Map>(n);
    } catch (const json::ReadError &) {
        return std::nullopt;
    }
}

// std::map iterates in key order, so equal maps give equal texts. A port without a value is
// written as null, which keeps its key: "sqlite" survives the round trip.
std::string map_text(const PortMap &m) {
    Json j = Json::object();
    for (const auto &[k, v] : m)
        j[k] = nullable(v);
    return dump_json(j);
}

std::string map_text(const ShortcutMap &m) {
    Json j = Json::object();
    for (const auto &[k, v] : m)
        j[k] = v;
    return dump_json(j);
}

// These exact words matter: settings_from_rows compares with "true" and takes any other text as
// false.
const char *bool_text(bool b) {
    return b ? "true" : "false";
}

} // namespace

PortMap Settings::default_port_map() {
    // The sqlite entry is present but has no port, because that engine opens a file.
    return {{"postgresql", 5432}, {"mysql", 3306}, {"redis", 6379}, {"sqlite", std::nullopt}};
}

std::optional<std::int64_t> parse_integer_text(const std::string &text) {
    std::size_t i = 0;
    bool neg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        neg = text[i] == '-';
        ++i;
    }
    // Catches the empty text as well as a lone sign such as "-".
    if (i == text.size()) return std::nullopt;
    // Accumulate as a negative number so the full range, minimum included, fits.
    std::int64_t acc = 0;
    // The minimum is -9223372036854775808, whose magnitude is one more than the largest positive
    // value; summing upwards could not hold it.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        int d = c - '0';
        // Tests before multiplying, since signed overflow is undefined. Division truncates towards
        // zero, so the bound is exact: with acc at -922337203685477580, a digit 8 passes and lands
        // on the minimum, while for 9 the bound is -922337203685477579 and the text is rejected.
        if (acc < (kMin + d) / 10) return std::nullopt;
        acc = acc * 10 - d;
    }
    if (!neg) {
        // Without a minus sign this value would be 9223372036854775808, which does not fit, and
        // negating it would overflow.
        if (acc == kMin) return std::nullopt;
        return -acc;
    }
    return acc;
}

// Starts from the defaults of Settings and overwrites a field when its row exists, so a missing
// key and a bad value can end differently: no confirm_before_delete row leaves true, while the
// text "yes" gives false.
Settings settings_from_rows(const std::map<std::string, std::string> &rows) {
    Settings s;
    if (auto v = find_row(rows, "confirm_before_delete")) s.confirm_before_delete = *v == "true";
    if (auto v = find_row(rows, "default_folder_id")) {
        // The stored text "null" stands for no folder; settings_to_entries writes the same word.
        if (*v == "null")
            s.default_folder_id.reset();
        else
            s.default_folder_id = *v;
    }
    if (auto v = find_row(rows, "theme")) s.theme = *v;
    if (auto v = find_row(rows, "font_size")) s.font_size = *v;
    if (auto v = find_row(rows, "default_ports")) {
        // On an unparsable text the assignment is skipped and the default ports stay. A valid map
        // replaces them entirely; the two are not merged.
        if (auto m = parse_map_text<PortMap>(*v)) s.default_ports = std::move(*m);
    }
    if (auto v = find_row(rows, "tag_order")) s.tag_order = *v;
    // Unreadable text falls back to the default, but a readable number is taken as it is, without
    // a range.
    if (auto v = find_row(rows, "table_refresh_rate")) s.table_refresh_rate = parse_integer_text(*v).value_or(0);
    if (auto v = find_row(rows, "table_page_size")) s.table_page_size = parse_integer_text(*v).value_or(50);
    if (auto v = find_row(rows, "shortcuts")) s.shortcuts = parse_map_text<ShortcutMap>(*v).value_or(ShortcutMap{});
    if (auto v = find_row(rows, "accent_color")) s.accent_color = *v;
    if (auto v = find_row(rows, "editor_font_size")) {
        auto n = parse_integer_text(*v);
        // "30" becomes 24, "3" becomes 8 and "abc" becomes 13: a number is pulled into the range,
        // and just non-numbers take the default.
        s.editor_font_size = n ? clamp(*n, 8, 24) : 13;
    }
    if (auto v = find_row(rows, "editor_font_family")) {
        bool known = std::find(kFontFamilies.begin(), kFontFamilies.end(), *v) != kFontFamilies.end();
        s.editor_font_family = known ? *v : "Space Mono";
    }
    if (auto v = find_row(rows, "editor_word_wrap")) s.editor_word_wrap = *v == "on" ? "on" : "off";
    if (auto v = find_row(rows, "editor_minimap")) s.editor_minimap = *v == "true";
    if (auto v = find_row(rows, "editor_tab_size")) {
        auto n = parse_integer_text(*v);
        // Same scheme with other bounds: "1" gives 2, "12" gives 8 and "x" gives 4.
        s.editor_tab_size = n ? clamp(*n, 2, 8) : 4;
    }
    return s;
}

void to_json(Json &j, const Settings &s) {
    Json ports = Json::object();
    for (const auto &[k, v] : s.default_ports)
        ports[k] = nullable(v);
    Json shortcuts = Json::object();
    for (const auto &[k, v] : s.shortcuts)
        shortcuts[k] = v;
    j = Json::object();
    j["confirm_before_delete"] = s.confirm_before_delete;
    j["default_folder_id"] = nullable(s.default_folder_id);
    j["theme"] = s.theme;
    j["font_size"] = s.font_size;
    j["default_ports"] = std::move(ports);
    // Written as null when absent, whereas settings_to_entries leaves the entry out.
    j["tag_order"] = nullable(s.tag_order);
    j["table_refresh_rate"] = s.table_refresh_rate;
    j["table_page_size"] = s.table_page_size;
    j["shortcuts"] = std::move(shortcuts);
    j["accent_color"] = s.accent_color;
    j["editor_font_size"] = s.editor_font_size;
    j["editor_font_family"] = s.editor_font_family;
    j["editor_word_wrap"] = s.editor_word_wrap;
    j["editor_minimap"] = s.editor_minimap;
    j["editor_tab_size"] = s.editor_tab_size;
}

Settings Settings::read_json(const json::Node &n) {
    // Field numbers follow this list. Values are kept as read: an imported editor_font_size of 99
    // stays 99 here and is stored as "99", and becomes 24 when load_settings next reads the row.
    json::RecordReader r(n, "struct Settings",
                         {"confirm_before_delete", "default_folder_id", "theme", "font_size", "default_ports",
                          "tag_order", "table_refresh_rate", "table_page_size", "shortcuts", "accent_color",
                          "editor_font_size", "editor_font_family", "editor_word_wrap", "editor_minimap",
                          "editor_tab_size"});
    Settings s;
    s.confirm_before_delete = r.required<bool>(0);
    s.default_folder_id = r.optional<std::string>(1);
    s.theme = r.required<std::string>(2);
    s.font_size = r.required<std::string>(3);
    s.default_ports = r.required<PortMap>(4);
    s.tag_order = r.optional<std::string>(5);
    s.table_refresh_rate = r.required<std::int64_t>(6);
    s.table_page_size = r.required<std::int64_t>(7);
    s.shortcuts = r.required<ShortcutMap>(8);
    s.accent_color = r.required<std::string>(9);
    s.editor_font_size = r.required<std::int64_t>(10);
    s.editor_font_family = r.required<std::string>(11);
    s.editor_word_wrap = r.required<std::string>(12);
    s.editor_minimap = r.required<bool>(13);
    s.editor_tab_size = r.required<std::int64_t>(14);
    r.finish();
    return s;
}

void to_json(Json &j, const SettingsExport &e) {
    j = Json::object();
    j["schemaVersion"] = e.schema_version;
    Json inner;
    to_json(inner, e.settings);
    j["settings"] = std::move(inner);
}

SettingsExport SettingsExport::read_json(const json::Node &n) {
    json::RecordReader r(n, "struct SettingsExport", {"schemaVersion", "settings"});
    SettingsExport e;
    // The version is passed on as read, without a comparison to 1, so a caller that cares about it
    // must look at schema_version.
    e.schema_version = r.required<std::uint32_t>(0);
    e.settings = r.required<Settings>(1);
    r.finish();
    return e;
}

SettingEntries settings_to_entries(const Settings &s) {
    SettingEntries out;
    out.emplace_back("confirm_before_delete", bool_text(s.confirm_before_delete));
    out.emplace_back("default_folder_id", s.default_folder_id.value_or("null"));
    out.emplace_back("theme", s.theme);
    out.emplace_back("font_size", s.font_size);
    out.emplace_back("default_ports", map_text(s.default_ports));
    // No placeholder text is possible here: settings_from_rows would take "null" as the tag order
    // itself.
    if (s.tag_order) out.emplace_back("tag_order", *s.tag_order);
    out.emplace_back("table_refresh_rate", std::to_string(s.table_refresh_rate));
    out.emplace_back("table_page_size", std::to_string(s.table_page_size));
    out.emplace_back("shortcuts", map_text(s.shortcuts));
    out.emplace_back("accent_color", s.accent_color);
    out.emplace_back("editor_font_size", std::to_string(s.editor_font_size));
    out.emplace_back("editor_font_family", s.editor_font_family);
    out.emplace_back("editor_word_wrap", s.editor_word_wrap);
    out.emplace_back("editor_minimap", bool_text(s.editor_minimap));
    out.emplace_back("editor_tab_size", std::to_string(s.editor_tab_size));
    return out;
}

std::string export_settings_text(const Settings &s) {
    Json j;
    to_json(j, SettingsExport{1, s});
    return dump_json(j);
}

SettingsExport parse_settings_file(const std::string &text) {
    try {
        return json::read_text<SettingsExport>(text);
    } catch (const json::ReadError &e) {
        // Rewraps the reader's error so callers have one Error type to handle, with its message
        // kept after the prefix.
        throw Error(fmt::format("invalid settings file: {}", e.what()));
    }
}

Settings load_settings(Store &store) {
    auto stmt = store.db().prepare("SELECT key, value FROM settings");
    std::map<std::string, std::string> rows;
    try {
        while (stmt.step()) {
            // Rows that are not two texts are skipped, as if they were absent.
            if (stmt.column_type(0) != kSqlText || stmt.column_type(1) != kSqlText) continue;
            rows[stmt.get_text(0)] = stmt.get_text(1);
        }
    } catch (const sqlite::Error &) {
        // A failing step ends the reading; the record is built from what was read.
    }
    return settings_from_rows(rows);
}

void set_setting(Store &store, const std::string &key, const std::string &value) {
    // The upsert relies on key being unique in `settings`, which ON CONFLICT(key) requires.
    store.db()
        .prepare("INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = "
                 "excluded.value")
        .bind_all(key, value)
        .run();
}

void save_settings(Store &store, const SettingEntries &entries) {
    auto &db = store.db();
    // Stands outside the try block: if BEGIN fails, this call has opened no transaction and must
    // not roll back one that belongs to someone else. SQLite does not nest BEGIN, so callers must
    // not have one open.
    db.exec("BEGIN");
    // Swallows its own sqlite error so that the first failure is the one rethrown. SQLite may
    // already have rolled back by itself after some errors, and ROLLBACK then fails harmlessly.
    auto rollback = [&db] {
        try {
            db.exec("ROLLBACK");
        } catch (const sqlite::Error &) {
        }
    };
    try {
        // Entries are applied in order, so when a key occurs twice the later value wins.
        for (const auto &[key, value] : entries) {
            db.prepare("INSERT INTO settings(key,value) VALUES(?1,?2) ON CONFLICT(key) DO UPDATE SET "
                       "value=excluded.value")
                .bind_all(key, value)
                .run();
        }
    } catch (...) {
        rollback();
        throw;
    }
    try {
        // COMMIT can fail, for example when the database is busy, and leave the transaction open,
        // hence a handler of its own.
        db.exec("COMMIT");
    } catch (...) {
        // Leave no dangling transaction behind for the next store command.
        rollback();
        throw;
    }
}

} // namespace korvanta::store
