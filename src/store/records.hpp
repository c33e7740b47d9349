#pragma once
// The records of the connection library, with their JSON readers and writers.
#include "util/json.hpp"
#include "util/json_read.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvanta::store {

/// A saved connection as stored (secrets are never part of it).
struct SavedConnection {
    std::string id;
    std::string name;
    std::string db_type;
    std::string host; // for SQLite the database file path
    std::optional<std::int64_t> port;
    std::optional<std::string> username;
    std::optional<std::string> database;
    std::optional<std::string> folder_id;
    std::optional<std::string> keychain_ref;
    std::optional<std::string> environment;
    bool favorite = false;
    std::optional<std::string> ssh_host;
    std::optional<std::int64_t> ssh_port;
    std::optional<std::string> ssh_user;
    std::optional<std::string> ssh_auth_method;
    std::optional<std::string> ssh_private_key_path;
    std::optional<std::string> ssl_mode;
    std::optional<std::string> ssl_ca_path;
    std::optional<std::string> ssl_cert_path;
    std::optional<std::string> ssl_key_path;
    std::vector<std::string> tag_ids;
    bool use_keychain = true;
    std::string created_at;
    std::string updated_at;

    static SavedConnection read_json(const json::Node &n);
    bool operator==(const SavedConnection &) const = default;
};

/// The text form: all 24 keys in declaration order.
void to_json(Json &j, const SavedConnection &c);
/// The value form, for documents such as the connections export: keys in byte order of their names.
Json to_json_value(const SavedConnection &c);

/// The editable form of a saved connection (create and update).
/// `password`, `ssh_password` and `ssh_passphrase` are read and never stored.
struct ConnectionInput {
    std::string name;
    std::string db_type;
    std::string host;
    std::optional<std::int64_t> port;
    std::optional<std::string> username;
    std::optional<std::string> folder_id;
    std::vector<std::string> tag_ids;
    std::optional<std::string> password;
    std::optional<std::string> database;
    std::optional<std::string> environment;
    std::optional<std::string> ssh_host;
    std::optional<std::int64_t> ssh_port;
    std::optional<std::string> ssh_user;
    std::optional<std::string> ssh_auth_method;
    std::optional<std::string> ssh_private_key_path;
    std::optional<std::string> ssh_password;
    std::optional<std::string> ssh_passphrase;
    std::optional<std::string> ssl_mode;
    std::optional<std::string> ssl_ca_path;
    std::optional<std::string> ssl_cert_path;
    std::optional<std::string> ssl_key_path;
    bool use_keychain = true;

    static ConnectionInput read_json(const json::Node &n);
    bool operator==(const ConnectionInput &) const = default;
};

void to_json(Json &j, const ConnectionInput &c);

/// The engines a saved connection may name, in the order the validation text lists them.
inline constexpr const char *kDbTypes[] = {"postgresql", "mysql", "mariadb", "sqlite", "redis"};

/// Throws korvanta::Error with the first failing check's text.
void validate_connection_input(const ConnectionInput &input);

struct Tag {
    std::string id;
    std::string name;
    std::string color;
    std::string created_at;

    static Tag read_json(const json::Node &n);
    bool operator==(const Tag &) const = default;
};
void to_json(Json &j, const Tag &t);

struct TagInput {
    std::string name;
    std::string color;

    static TagInput read_json(const json::Node &n);
    bool operator==(const TagInput &) const = default;
};
void to_json(Json &j, const TagInput &t);

struct Folder {
    std::string id;
    std::string name;
    std::optional<std::string> parent_id;
    std::vector<std::string> tag_ids;
    std::string created_at;
    std::string updated_at;

    static Folder read_json(const json::Node &n);
    bool operator==(const Folder &) const = default;
};
void to_json(Json &j, const Folder &f);

struct FolderInput {
    std::string name;
    std::optional<std::string> parent_id; // absent or null: top level
    std::vector<std::string> tag_ids;     // absent or null: none

    static FolderInput read_json(const json::Node &n);
    bool operator==(const FolderInput &) const = default;
};
void to_json(Json &j, const FolderInput &f);

/// Throws the tag or folder name texts for an empty or over-long name.
void validate_tag_name(const std::string &name);
void validate_folder_name(const std::string &name);

struct RecentConnection {
    std::string connection_id;
    std::string opened_at;

    static RecentConnection read_json(const json::Node &n);
    bool operator==(const RecentConnection &) const = default;
};
void to_json(Json &j, const RecentConnection &r);

} // namespace korvanta::store
