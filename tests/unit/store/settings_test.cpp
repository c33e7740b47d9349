/*
 * Checks how settings travel between key and value text rows, the Settings record and the exported
 * JSON file. Rows are read leniently: a value that cannot be used falls back to its default, and
 * the editor's font and tab sizes are clamped. Import files are read strictly, with a fault
 * reported by message and position, yet their ranges are not checked; an oversized value is stored
 * as it is and clamped when the rows are next loaded. The later tests run on a real database file
 * and check that a batch save is stored whole or not at all.
 */
#include "store/settings.hpp"

#include "support/temp_dir.hpp"
#include "util/error.hpp"

#include <gtest/gtest.h>

using namespace korvanta;
using namespace korvanta::store;

namespace {

// Goes through to_json so that one table can check members of different types by key. at() throws
// on an unknown key, so a mistyped case fails instead of comparing null.
Json field_of(const Settings &s, const std::string &key) {
    Json j;
    to_json(j, s);
    return j.at(key);
}

// Serves both as the expected export and as the base for broken import files. Its exact length
// matters, because the error columns further down are counted from it.
const char *const kDefaultsExport =
    R"({"schemaVersion":1,"settings":{"confirm_before_delete":true,"default_folder_id":null,"theme":"system",)"
    R"("font_size":"medium","default_ports":{"mysql":3306,"postgresql":5432,"redis":6379,"sqlite":null},)"
    R"("tag_order":null,"table_refresh_rate":0,"table_page_size":50,"shortcuts":{},"accent_color":"#2563EB",)"
    R"("editor_font_size":13,"editor_font_family":"Space Mono","editor_word_wrap":"off","editor_minimap":false,)"
    R"("editor_tab_size":4}})";

// Gives the message of the Error thrown for a bad file, or a marker that matches no expected text
// when the file was accepted.
std::string error_of(const std::string &text) {
    try {
        (void)parse_settings_file(text);
    } catch (const Error &e) {
        return e.what();
    }
    return "<no error>";
}

// Each test gets its own directory and database. dir must be declared before store: members are
// built in this order and destroyed in reverse, so the store is gone before the directory object.
struct StoreFixture : ::testing::Test {
    test::TempDir dir;
    Store store = open_store((dir / "korvanta.db").string());

    // Reads the table directly, past load_settings, so tests see what was stored before any
    // default or clamp is applied.
    std::map<std::string, std::string> rows() {
        std::map<std::string, std::string> out;
        auto s = store.db().prepare("SELECT key, value FROM settings");
        while (s.step())
            out[s.get_text(0)] = s.get_text(1);
        return out;
    }
};

} // namespace

// Every setting has a default, so an empty table still gives a complete export.
TEST(Settings, NoRowsGiveTheDefaults) {
    EXPECT_EQ(export_settings_text(settings_from_rows({})), kDefaultsExport);
}

// One stored text goes in for each case, and the field is compared as JSON after the reading
// rules.
TEST(Settings, ReadingRulesAndClamps) {
    struct Case {
        const char *key;
        const char *stored;
        const char *read; // JSON of the field as read back
    };
    // A number is parsed first and clamped afterwards. Font size "30" becomes 24 and "-3" becomes
    // 8, but "abc" or a number too large for i64 gives the default 13, not the nearest limit. Page
    // size has no clamp, so -10 stays. Booleans are true for the exact text "true" only. Word wrap
    // and font family accept known spellings, while theme, font size name and accent color keep
    // any text. One bad value in default_ports or shortcuts discards the whole map, not just that
    // entry. tag_order is kept as raw text.
    const Case kCases[] = {
        {"editor_font_size", "7", "8"},
        {"editor_font_size", "30", "24"},
        {"editor_font_size", "+14", "14"},
        {"editor_font_size", "-3", "8"},
        {"editor_font_size", "abc", "13"},
        {"editor_font_size", "", "13"},
        {"editor_font_size", " 14", "13"},
        {"editor_font_size", "14.0", "13"},
        {"editor_font_size", "-", "13"},
        {"editor_font_size", "99999999999999999999", "13"},
        {"editor_tab_size", "1", "2"},
        {"editor_tab_size", "9", "8"},
        {"editor_tab_size", "2.5", "4"},
        {"editor_tab_size", "6", "6"},
        {"table_page_size", "0", "0"},
        {"table_page_size", "-10", "-10"},
        {"table_page_size", "100000", "100000"},
        {"table_page_size", "-9223372036854775808", "-9223372036854775808"},
        {"table_page_size", "9223372036854775808", "50"},
        {"table_page_size", "fifty", "50"},
        {"table_refresh_rate", "fast", "0"},
        {"table_refresh_rate", "5000", "5000"},
        {"confirm_before_delete", "TRUE", "false"},
        {"confirm_before_delete", "false", "false"},
        {"confirm_before_delete", "true", "true"},
        {"editor_minimap", "1", "false"},
        {"editor_minimap", "true", "true"},
        {"editor_word_wrap", "ON", R"("off")"},
        {"editor_word_wrap", "on", R"("on")"},
        {"editor_font_family", "Comic Sans", R"("Space Mono")"},
        {"editor_font_family", "fira code", R"("Space Mono")"},
        {"editor_font_family", "JetBrains Mono", R"("JetBrains Mono")"},
        {"theme", "neon", R"("neon")"},
        {"font_size", "huge", R"("huge")"},
        {"accent_color", "not a colour", R"("not a colour")"},
        {"default_folder_id", "null", "null"},
        {"default_folder_id", "", R"("")"},
        {"default_folder_id", "f-1", R"("f-1")"},
        {"default_ports", "{}", "{}"},
        {"default_ports", R"({"postgresql":15432})", R"({"postgresql":15432})"},
        {"default_ports", " {\"mysql\": null}\n", R"({"mysql":null})"},
        {"default_ports", "null", R"({"mysql":3306,"postgresql":5432,"redis":6379,"sqlite":null})"},
        {"default_ports", "[5432]", R"({"mysql":3306,"postgresql":5432,"redis":6379,"sqlite":null})"},
        {"default_ports", R"({"postgresql":5432.5})", R"({"mysql":3306,"postgresql":5432,"redis":6379,"sqlite":null})"},
        {"default_ports", R"({"postgresql":"5432"})", R"({"mysql":3306,"postgresql":5432,"redis":6379,"sqlite":null})"},
        {"default_ports", R"({"mysql":1} x)", R"({"mysql":3306,"postgresql":5432,"redis":6379,"sqlite":null})"},
        {"shortcuts", R"({"save":"Ctrl+S"})", R"({"save":"Ctrl+S"})"},
        {"shortcuts", R"({"save":"Ctrl+S","run":null})", "{}"},
        {"shortcuts", "garbage", "{}"},
        {"tag_order", R"(["t1","t2"])", R"("[\"t1\",\"t2\"]")"},
        {"tag_order", "not json", R"("not json")"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::string(c.key) + " = '" + c.stored + "'");
        // A single row is passed, so the other settings take their defaults and cannot affect the
        // result.
        Settings s = settings_from_rows({{c.key, c.stored}});
        // Comparing dumped JSON keeps types apart: a stored default_folder_id of "null" reads as
        // JSON null, while an empty text reads as an empty string.
        EXPECT_EQ(dump_json(field_of(s, c.key)), c.read);
    }
}

// Tests the integer parser alone, so a failure here explains a wrong default in the table of
// reading rules.
TEST(Settings, IntegerTexts) {
    struct Case {
        const char *text;
        std::optional<std::int64_t> value;
    };
    // One leading sign and leading zeros are allowed, and the whole text must be digits after
    // that: "007" is 7, but "1 ", "1e3" and "+-1" give nothing. Both i64 limits are read exactly,
    // and one step past either gives nothing instead of wrapping round.
    const Case kCases[] = {
        {"0", 0},
        {"+7", 7},
        {"-7", -7},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"1 ", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"+-1", std::nullopt},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_integer_text(c.text), c.value);
    }
}

TEST(Settings, ImportFileErrorsNameTheFaultAndItsPosition) {
    // A valid "settings" object to build broken files around.
    const std::string settings = Json::parse(kDefaultsExport)["settings"].dump();
    struct Case {
        const char *name;
        std::string text;
        const char *error;
    };
    // The inner object takes 394 characters, so after the 12 of {"settings": the closing brace
    // stands at 407. The full export is 425 long, which puts the x after a space at 427. A new or
    // changed default moves these columns. In the case with a key missing inside settings, theme
    // is named because default_folder_id before it may be absent.
    const Case kCases[] = {
        {"no schemaVersion", "{\"settings\":" + settings + "}",
         "invalid settings file: missing field `schemaVersion` at line 1 column 407"},
        {"no settings", R"({"schemaVersion":1})",
         "invalid settings file: missing field `settings` at line 1 column 19"},
        {"missing key inside settings", R"({"schemaVersion":1,"settings":{"confirm_before_delete":true}})",
         "invalid settings file: missing field `theme` at line 1 column 60"},
        {"duplicate key", "{\"schemaVersion\":1,\n\"schemaVersion\":2,\"settings\":" + settings + "}",
         "invalid settings file: duplicate field `schemaVersion` at line 2 column 15"},
        {"settings not an object", R"({"schemaVersion":1,"settings":"dark"})",
         "invalid settings file: invalid type: string \"dark\", expected struct Settings at line 1 column 36"},
        {"top level not an object", R"("settings")",
         "invalid settings file: invalid type: string \"settings\", expected struct SettingsExport at line 1 column "
         "10"},
        {"negative schemaVersion", "{\"schemaVersion\":-1,\"settings\":" + settings + "}",
         "invalid settings file: invalid value: integer `-1`, expected u32 at line 1 column 19"},
        {"trailing garbage", std::string(kDefaultsExport) + " x",
         "invalid settings file: trailing characters at line 1 column 427"},
        {"not JSON", "settings", "invalid settings file: expected value at line 1 column 1"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of(c.text), c.error);
    }
}

// Follows one unusual but well-typed file from import through stored entries and back, then tries
// values of the wrong type.
TEST(Settings, ImportFileTypesAreCheckedButNotRanges) {
    Json file = Json::parse(kDefaultsExport);
    // The version must be an u32, but its value is not compared with anything, so 7 is accepted.
    file["schemaVersion"] = 7;
    file["settings"]["editor_font_size"] = 40;
    file["settings"]["theme"] = "neon";
    // Unknown keys are passed over, both inside settings and at the top level.
    file["settings"]["extra"] = {1, 2};
    file["unknown"] = true;
    file["settings"].erase("tag_order");
    file["settings"]["default_ports"] = {{"postgresql", nullptr}};
    auto parsed = parse_settings_file(file.dump(2));
    EXPECT_EQ(parsed.settings.editor_font_size, 40);
    EXPECT_EQ(parsed.settings.theme, "neon");
    EXPECT_FALSE(parsed.settings.tag_order.has_value());

    // An absent tag_order produces no entry, which leaves 14 of the 15 settings. An absent
    // default_folder_id is written as the text "null" instead, which the reading rules turn back
    // into no folder.
    auto entries = settings_to_entries(parsed.settings);
    std::map<std::string, std::string> stored(entries.begin(), entries.end());
    EXPECT_EQ(entries.size(), 14u); // no tag_order entry when it is absent
    EXPECT_EQ(stored.count("tag_order"), 0u);
    EXPECT_EQ(stored["editor_font_size"], "40");
    EXPECT_EQ(stored["default_folder_id"], "null");
    EXPECT_EQ(stored["default_ports"], R"({"postgresql":null})");
    EXPECT_EQ(stored["confirm_before_delete"], "true");
    // Read back through the reading rules, the oversized font is clamped.
    EXPECT_EQ(settings_from_rows(stored).editor_font_size, 24);

    struct Case {
        const char *name;
        const char *key;
        Json value;
        const char *inner;
    };
    // The double braces around a name and a value make a JSON object with one member, so the fault
    // sits inside the map and must still be found there.
    const Case kCases[] = {
        {"bool as text", "confirm_before_delete", "true", "invalid type: string \"true\", expected a boolean"},
        {"fraction for an integer", "table_page_size", 5.5, "invalid type: floating point `5.5`, expected i64"},
        {"fractional port",
         "default_ports",
         {{"mysql", 3306.5}},
         "invalid type: floating point `3306.5`, expected i64"},
        {"null shortcut", "shortcuts", {{"save", nullptr}}, "invalid type: null, expected a string"},
        {"null for a required text", "theme", nullptr, "invalid type: null, expected a string"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Parsed afresh for each case, so one fault does not carry over into the next.
        Json bad = Json::parse(kDefaultsExport);
        bad["settings"][c.key] = c.value;
        std::string err = error_of(bad.dump());
        // Only the start of the message is compared, since the column depends on where the key
        // stands and how long the bad value is. The full text is printed on a mismatch.
        EXPECT_EQ(err.rfind(std::string("invalid settings file: ") + c.inner + " at line 1 column ", 0), 0u) << err;
    }
}

// A second write to the same key replaces the first. A key that is no setting is stored all the
// same, empty value included, and does not disturb loading.
TEST_F(StoreFixture, LoadSetAndSave) {
    EXPECT_EQ(export_settings_text(load_settings(store)), kDefaultsExport);
    set_setting(store, "theme", "dark");
    set_setting(store, "theme", "light");
    set_setting(store, "not_a_setting", "");
    EXPECT_EQ(load_settings(store).theme, "light");
    EXPECT_EQ(rows().at("not_a_setting"), "");

    // Values are stored unchecked: the tab size goes in as "1" and becomes 2 when loaded.
    save_settings(store, {{"editor_tab_size", "1"}, {"theme", "dark"}});
    Settings s = load_settings(store);
    EXPECT_EQ(s.editor_tab_size, 2);
    EXPECT_EQ(s.theme, "dark");
}

// The x'' literal stores a blob, which SQLite keeps as a blob even in a text column. That row is
// skipped and theme stays at its default, while the text row beside it is still read.
TEST_F(StoreFixture, RowsThatAreNotTextAreSkipped) {
    store.db().exec("INSERT INTO settings (key, value) VALUES ('theme', x'6461726b'), ('font_size', 'large')");
    Settings s = load_settings(store);
    EXPECT_EQ(s.theme, "system");
    EXPECT_EQ(s.font_size, "large");
}

// The trigger refuses the second entry after font_size has gone in. RAISE(ABORT) undoes just the
// failing statement and leaves the transaction open, so the first row disappears only if
// save_settings rolls back.
TEST_F(StoreFixture, AFailedUpsertRollsTheWholeBatchBack) {
    store.db().exec("CREATE TRIGGER refuse BEFORE INSERT ON settings WHEN NEW.key = 'theme' "
                    "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    try {
        save_settings(store, {{"font_size", "large"}, {"theme", "dark"}, {"accent_color", "#000000"}});
        // FAIL leaves the test at once, so the checks after the catch run only when the save has
        // thrown.
        FAIL() << "no error";
    } catch (const sqlite::Error &e) {
        EXPECT_STREQ(e.what(), "refused");
    }
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(store.db().in_transaction());
}

TEST_F(StoreFixture, AFailedCommitLeavesNoOpenTransaction) {
    // A deferred foreign key is checked only at COMMIT, which then fails.
    store.db().exec("CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                    "CREATE TABLE child (p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"
                    "CREATE TRIGGER dangle AFTER INSERT ON settings WHEN NEW.key = 'theme' "
                    "BEGIN INSERT INTO child VALUES (42); END");
    try {
        // Both inserts succeed here; the child row pointing at the missing parent 42 is noticed at
        // COMMIT. SQLite keeps the transaction open after such a failure, so it has to be rolled
        // back explicitly.
        save_settings(store, {{"font_size", "large"}, {"theme", "dark"}});
        FAIL() << "no error";
    } catch (const sqlite::Error &e) {
        EXPECT_STREQ(e.what(), "FOREIGN KEY constraint failed");
    }
    EXPECT_FALSE(store.db().in_transaction());
    EXPECT_TRUE(rows().empty());
    // Shows that the connection can still be used: with a transaction left behind, later writes
    // would join it and be lost on close. The key is not theme, so the trigger stays quiet.
    set_setting(store, "font_size", "small");
    EXPECT_EQ(rows().at("font_size"), "small");
}
