/*
 * Moves the connection library's records between JSON and C++ structs and checks user input before
 * it is stored. Each read_json hands a RecordReader the list of key names and then fetches fields
 * by their position in that list, so list and calls must change together. The to_json functions go
 * the other way and set keys in a fixed order, which is the order of the text form. The validate
 * functions are separate from reading: a record that parses may still break a length or port rule,
 * so callers have to run them themselves.
 */
#include "store/records.hpp"

#include "util/error.hpp"
#include "util/strings.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace korvanta::store {

namespace {

// Starting from Json::array() makes an empty vector come out as [], where a default Json would
// come out as null. The readers of the saved connection, connection input and folder records fetch
// tag_ids with required, so they need a list there.
Json string_array(const std::vector<std::string> &v) {
    Json a = Json::array();
    for (const auto &s : v)
        a.push_back(s);
    return a;
}

} // namespace

// ---- SavedConnection ----

SavedConnection SavedConnection::read_json(const json::Node &n) {
    // The numbers passed to the reader below are positions in this list: 0 is "id", 10 is
    // "favorite", 23 is "updated_at". Inserting a name in the middle shifts every later field, and
    // since many neighbours are optional strings, the compiler would not notice a mix-up.
    json::RecordReader r(n, "struct SavedConnection",
                         {"id",           "name",         "db_type",         "host",
                          "port",         "username",     "database",        "folder_id",
                          "keychain_ref", "environment",  "favorite",        "ssh_host",
                          "ssh_port",     "ssh_user",     "ssh_auth_method", "ssh_private_key_path",
                          "ssl_mode",     "ssl_ca_path",  "ssl_cert_path",   "ssl_key_path",
                          "tag_ids",      "use_keychain", "created_at",      "updated_at"});
    SavedConnection c;
    c.id = r.required<std::string>(0);
    c.name = r.required<std::string>(1);
    c.db_type = r.required<std::string>(2);
    c.host = r.required<std::string>(3);
    // A connection may have no port, so this stays an optional; the range 1 to 65535 is not tested
    // while reading but in validate_connection_input, which works on ConnectionInput.
    c.port = r.optional<std::int64_t>(4);
    c.username = r.optional<std::string>(5);
    c.database = r.optional<std::string>(6);
    c.folder_id = r.optional<std::string>(7);
    c.keychain_ref = r.optional<std::string>(8);
    c.environment = r.optional<std::string>(9);
    c.favorite = r.required<bool>(10);
    c.ssh_host = r.optional<std::string>(11);
    c.ssh_port = r.optional<std::int64_t>(12);
    c.ssh_user = r.optional<std::string>(13);
    c.ssh_auth_method = r.optional<std::string>(14);
    c.ssh_private_key_path = r.optional<std::string>(15);
    c.ssl_mode = r.optional<std::string>(16);
    c.ssl_ca_path = r.optional<std::string>(17);
    c.ssl_cert_path = r.optional<std::string>(18);
    c.ssl_key_path = r.optional<std::string>(19);
    c.tag_ids = r.required<std::vector<std::string>>(20);
    // Required here, although ConnectionInput falls back to true for the same key: a saved record
    // is expected to state its choice.
    c.use_keychain = r.required<bool>(21);
    c.created_at = r.required<std::string>(22);
    c.updated_at = r.required<std::string>(23);
    r.finish();
    return c;
}

void to_json(Json &j, const SavedConnection &c) {
    // Replaces whatever j held before, so no old keys survive and the insertion order starts
    // afresh.
    j = Json::object();
    j["id"] = c.id;
    j["name"] = c.name;
    j["db_type"] = c.db_type;
    j["host"] = c.host;
    // The key is written even when the optional is empty, which keeps the record at 24 keys
    // whatever is set.
    j["port"] = nullable(c.port);
    j["username"] = nullable(c.username);
    j["database"] = nullable(c.database);
    j["folder_id"] = nullable(c.folder_id);
    j["keychain_ref"] = nullable(c.keychain_ref);
    j["environment"] = nullable(c.environment);
    j["favorite"] = c.favorite;
    j["ssh_host"] = nullable(c.ssh_host);
    j["ssh_port"] = nullable(c.ssh_port);
    j["ssh_user"] = nullable(c.ssh_user);
    j["ssh_auth_method"] = nullable(c.ssh_auth_method);
    j["ssh_private_key_path"] = nullable(c.ssh_private_key_path);
    j["ssl_mode"] = nullable(c.ssl_mode);
    j["ssl_ca_path"] = nullable(c.ssl_ca_path);
    j["ssl_cert_path"] = nullable(c.ssl_cert_path);
    j["ssl_key_path"] = nullable(c.ssl_key_path);
    j["tag_ids"] = string_array(c.tag_ids);
    j["use_keychain"] = c.use_keychain;
    j["created_at"] = c.created_at;
    j["updated_at"] = c.updated_at;
}

// Builds the text form first and reorders it, so a field added to to_json shows up here without
// further work. The text form starts with "id", while this one starts with "created_at",
// "database", "db_type".
Json to_json_value(const SavedConnection &c) {
    Json text;
    to_json(text, c);
    // The pairs are copied into a vector because sorting needs random access to elements that can
    // be swapped, which the JSON object's item view does not offer.
    std::vector<std::pair<std::string, Json>> items;
    for (auto &[k, v] : text.items())
        items.emplace_back(k, v);
    // std::string compares as unsigned bytes: byte order of the key texts.
    std::sort(items.begin(), items.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    Json out = Json::object();
    // Inserting in sorted order is what fixes the key order of the result. The values are moved
    // out of items, which is not used afterwards.
    for (auto &[k, v] : items)
        out[k] = std::move(v);
    return out;
}

// ---- ConnectionInput ----

ConnectionInput ConnectionInput::read_json(const json::Node &n) {
    // This order differs from SavedConnection's: "folder_id" is 5 here and 7 there, and "database"
    // is 8 here and 6 there. Index numbers therefore can't be copied from one reader to the other.
    json::RecordReader r(n, "struct ConnectionInput", {"name",         "db_type",         "host",
                                                       "port",         "username",        "folder_id",
                                                       "tag_ids",      "password",        "database",
                                                       "environment",  "ssh_host",        "ssh_port",
                                                       "ssh_user",     "ssh_auth_method", "ssh_private_key_path",
                                                       "ssh_password", "ssh_passphrase",  "ssl_mode",
                                                       "ssl_ca_path",  "ssl_cert_path",   "ssl_key_path",
                                                       "use_keychain"});
    ConnectionInput c;
    c.name = r.required<std::string>(0);
    c.db_type = r.required<std::string>(1);
    c.host = r.required<std::string>(2);
    c.port = r.optional<std::int64_t>(3);
    c.username = r.optional<std::string>(4);
    c.folder_id = r.optional<std::string>(5);
    c.tag_ids = r.required<std::vector<std::string>>(6);
    // The three secrets (this one, ssh_password and ssh_passphrase) exist on the input record but
    // have no counterpart in SavedConnection.
    c.password = r.optional<std::string>(7);
    c.database = r.optional<std::string>(8);
    c.environment = r.optional<std::string>(9);
    c.ssh_host = r.optional<std::string>(10);
    c.ssh_port = r.optional<std::int64_t>(11);
    c.ssh_user = r.optional<std::string>(12);
    c.ssh_auth_method = r.optional<std::string>(13);
    c.ssh_private_key_path = r.optional<std::string>(14);
    c.ssh_password = r.optional<std::string>(15);
    c.ssh_passphrase = r.optional<std::string>(16);
    c.ssl_mode = r.optional<std::string>(17);
    c.ssl_ca_path = r.optional<std::string>(18);
    c.ssl_cert_path = r.optional<std::string>(19);
    c.ssl_key_path = r.optional<std::string>(20);
    // Input that leaves the key out gets true, the same value as the member's own initialiser in
    // the struct; keep the two alike.
    c.use_keychain = r.with_default<bool>(21, true);
    r.finish();
    return c;
}

// Writes the secrets along with the other fields, so the resulting JSON holds passwords in plain
// text whenever they are set. Use the SavedConnection writer for output that must not contain
// them.
void to_json(Json &j, const ConnectionInput &c) {
    j = Json::object();
    j["name"] = c.name;
    j["db_type"] = c.db_type;
    j["host"] = c.host;
    j["port"] = nullable(c.port);
    j["username"] = nullable(c.username);
    j["folder_id"] = nullable(c.folder_id);
    j["tag_ids"] = string_array(c.tag_ids);
    j["password"] = nullable(c.password);
    j["database"] = nullable(c.database);
    j["environment"] = nullable(c.environment);
    j["ssh_host"] = nullable(c.ssh_host);
    j["ssh_port"] = nullable(c.ssh_port);
    j["ssh_user"] = nullable(c.ssh_user);
    j["ssh_auth_method"] = nullable(c.ssh_auth_method);
    j["ssh_private_key_path"] = nullable(c.ssh_private_key_path);
    j["ssh_password"] = nullable(c.ssh_password);
    j["ssh_passphrase"] = nullable(c.ssh_passphrase);
    j["ssl_mode"] = nullable(c.ssl_mode);
    j["ssl_ca_path"] = nullable(c.ssl_ca_path);
    j["ssl_cert_path"] = nullable(c.ssl_cert_path);
    j["ssl_key_path"] = nullable(c.ssl_key_path);
    j["use_keychain"] = c.use_keychain;
}

// Checks run in the order name, db_type, host, port, username and stop at the first failure, so
// input with an empty name and a bad port reports just the name. The input is not altered, and
// returning normally means that these checks passed.
void validate_connection_input(const ConnectionInput &input) {
    // The limit goes through utf8_char_count instead of size(), which would count bytes and reject
    // shorter names in non-Latin scripts. Exactly 100 passes, 101 fails.
    if (input.name.empty() || utf8_char_count(input.name) > 100)
        throw Error("name is required and must be 100 chars or fewer");
    // The comparison is exact and case-sensitive: "mysql" passes, "MySQL" does not.
    if (std::none_of(std::begin(kDbTypes), std::end(kDbTypes), [&](const char *t) { return input.db_type == t; })) {
        // Building the list from kDbTypes keeps the message in step with the accepted values when
        // an engine is added.
        std::vector<std::string> names(std::begin(kDbTypes), std::end(kDbTypes));
        throw Error("db_type must be one of: " + join(names, ", "));
    }
    // This applies to SQLite too, where host carries the path of the database file, so a path is
    // also bound by the 255 limit.
    if (input.host.empty() || utf8_char_count(input.host) > 255)
        throw Error("host is required and must be 255 chars or fewer");
    // The test for a missing port must come before the dereferences. With "redis", no port, 0 and
    // 65536 all fail, while 1 and 65535 pass; with "sqlite" the port is not looked at, whatever it
    // holds.
    if (input.db_type != "sqlite" && (!input.port || *input.port < 1 || *input.port > 65535))
        throw Error("port must be an integer between 1 and 65535 for this db_type");
    // An absent username passes, and so does an empty one, since there is just an upper limit.
    if (input.username && utf8_char_count(*input.username) > 100) throw Error("username must be 100 chars or fewer");
}

// ---- Tag, TagInput ----

Tag Tag::read_json(const json::Node &n) {
    // All four fields are required, so a tag without a colour or creation time is rejected instead
    // of being filled in.
    json::RecordReader r(n, "struct Tag", {"id", "name", "color", "created_at"});
    Tag t;
    t.id = r.required<std::string>(0);
    t.name = r.required<std::string>(1);
    t.color = r.required<std::string>(2);
    t.created_at = r.required<std::string>(3);
    r.finish();
    return t;
}

void to_json(Json &j, const Tag &t) {
    j = Json::object();
    j["id"] = t.id;
    j["name"] = t.name;
    j["color"] = t.color;
    j["created_at"] = t.created_at;
}

TagInput TagInput::read_json(const json::Node &n) {
    // Has just the two fields a user edits; id and created_at belong to Tag. The name's length is
    // left to validate_tag_name.
    json::RecordReader r(n, "struct TagInput", {"name", "color"});
    TagInput t;
    t.name = r.required<std::string>(0);
    t.color = r.required<std::string>(1);
    r.finish();
    return t;
}

void to_json(Json &j, const TagInput &t) {
    j = Json::object();
    j["name"] = t.name;
    j["color"] = t.color;
}

// ---- Folder, FolderInput ----

Folder Folder::read_json(const json::Node &n) {
    json::RecordReader r(n, "struct Folder", {"id", "name", "parent_id", "tag_ids", "created_at", "updated_at"});
    Folder f;
    f.id = r.required<std::string>(0);
    f.name = r.required<std::string>(1);
    // An empty optional means a folder at the top level.
    f.parent_id = r.optional<std::string>(2);
    f.tag_ids = r.required<std::vector<std::string>>(3);
    f.created_at = r.required<std::string>(4);
    f.updated_at = r.required<std::string>(5);
    r.finish();
    return f;
}

void to_json(Json &j, const Folder &f) {
    j = Json::object();
    j["id"] = f.id;
    j["name"] = f.name;
    // Written for top-level folders as well, so the key is there in both cases.
    j["parent_id"] = nullable(f.parent_id);
    j["tag_ids"] = string_array(f.tag_ids);
    j["created_at"] = f.created_at;
    j["updated_at"] = f.updated_at;
}

FolderInput FolderInput::read_json(const json::Node &n) {
    json::RecordReader r(n, "struct FolderInput", {"name", "parent_id", "tag_ids"});
    FolderInput f;
    f.name = r.required<std::string>(0);
    f.parent_id = r.optional<std::string>(1);
    // More lenient than Folder, which requires the list: input without tags ends up with an empty
    // vector, so later code has no third state to handle.
    f.tag_ids = r.optional<std::vector<std::string>>(2).value_or(std::vector<std::string>{});
    r.finish();
    return f;
}

void to_json(Json &j, const FolderInput &f) {
    j = Json::object();
    j["name"] = f.name;
    j["parent_id"] = nullable(f.parent_id);
    // The leniency is one-way: an empty list is written as [], not left out.
    j["tag_ids"] = string_array(f.tag_ids);
}

// Tag names stop at 50 characters, folder names at 100. A name made of spaces passes, since the
// text is not trimmed.
void validate_tag_name(const std::string &name) {
    if (name.empty() || utf8_char_count(name) > 50) throw Error("name is required and must be 50 chars or fewer");
}

void validate_folder_name(const std::string &name) {
    if (name.empty() || utf8_char_count(name) > 100) throw Error("name is required and must be 100 chars or fewer");
}

// ---- RecentConnection ----

RecentConnection RecentConnection::read_json(const json::Node &n) {
    // Holds the connection's id and not a copy of its data, so names and hosts have to be looked
    // up in the saved connection.
    json::RecordReader r(n, "struct RecentConnection", {"connection_id", "opened_at"});
    RecentConnection c;
    c.connection_id = r.required<std::string>(0);
    c.opened_at = r.required<std::string>(1);
    r.finish();
    return c;
}

void to_json(Json &j, const RecentConnection &r) {
    j = Json::object();
    j["connection_id"] = r.connection_id;
    j["opened_at"] = r.opened_at;
}

} // namespace korvanta::store
