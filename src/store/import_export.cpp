/*
 * Turns the stored connections into JSON export text and turns such text back into new
 * connections. Import runs in two stages: parse_import_text reads the whole text into ImportItem
 * values without touching the store, then import_connections checks and inserts them one at a
 * time. A malformed text therefore fails before anything is written, while a record with
 * unacceptable values is only listed as skipped. Links to folders and tags are matched against the
 * store during the insert stage, and the counts end up in one ImportResult.
 */
#include "store/import_export.hpp"

#include "store/connections.hpp"
#include "store/recent.hpp"
#include "store/transaction.hpp"
#include "util/error.hpp"
#include "util/json_read.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace korvanta::store {

namespace {

// An element of a bare import array: the seven fields the import has always read.
struct ImportRecord {
    ImportItem item;

    static ImportRecord read_json(const json::Node &n) {
        // The numbers passed to the reader below are positions in this name list, so 3 reads
        // "port". Reordering the list means renumbering the calls.
        json::RecordReader r(n, "struct ImportRecord",
                             {"name", "db_type", "host", "port", "username", "folder_id", "tag_ids"});
        ImportItem it;
        it.name = r.optional<std::string>(0);
        it.input.db_type = r.required<std::string>(1);
        it.input.host = r.required<std::string>(2);
        it.input.port = r.optional<std::int64_t>(3);
        it.input.username = r.optional<std::string>(4);
        it.input.folder_id = r.optional<std::string>(5);
        it.input.tag_ids = r.optional<std::vector<std::string>>(6).value_or(std::vector<std::string>{});
        r.finish();
        // The input gets an empty string for an absent name, while it.name stays unset, so
        // import_skip_reason can refuse the record instead of the parse failing here.
        it.input.name = it.name.value_or("");
        return {std::move(it)};
    }
};

// A connection inside an export object: every stored field except what the store assigns itself
// (id, times, keychain_ref), so an export imports back whole.
struct ExportedRecord {
    ImportItem item;

    static ExportedRecord read_json(const json::Node &n) {
        // Positions 0 to 19 tie each read below to this list, and they differ from ImportRecord:
        // folder_id is 6 here but 5 there. A new field is least risky at the end, where no
        // existing position shifts.
        json::RecordReader r(n, "struct ExportedConnection", {"name",
                                                              "db_type",
                                                              "host",
                                                              "port",
                                                              "username",
                                                              "database",
                                                              "folder_id",
                                                              "tag_ids",
                                                              "environment",
                                                              "ssh_host",
                                                              "ssh_port",
                                                              "ssh_user",
                                                              "ssh_auth_method",
                                                              "ssh_private_key_path",
                                                              "ssl_mode",
                                                              "ssl_ca_path",
                                                              "ssl_cert_path",
                                                              "ssl_key_path",
                                                              "use_keychain",
                                                              "favorite"});
        ImportItem it;
        ConnectionInput &c = it.input;
        it.name = r.optional<std::string>(0);
        c.db_type = r.required<std::string>(1);
        c.host = r.required<std::string>(2);
        c.port = r.optional<std::int64_t>(3);
        c.username = r.optional<std::string>(4);
        c.database = r.optional<std::string>(5);
        c.folder_id = r.optional<std::string>(6);
        c.tag_ids = r.optional<std::vector<std::string>>(7).value_or(std::vector<std::string>{});
        c.environment = r.optional<std::string>(8);
        c.ssh_host = r.optional<std::string>(9);
        c.ssh_port = r.optional<std::int64_t>(10);
        c.ssh_user = r.optional<std::string>(11);
        c.ssh_auth_method = r.optional<std::string>(12);
        c.ssh_private_key_path = r.optional<std::string>(13);
        c.ssl_mode = r.optional<std::string>(14);
        c.ssl_ca_path = r.optional<std::string>(15);
        c.ssl_cert_path = r.optional<std::string>(16);
        c.ssl_key_path = r.optional<std::string>(17);
        // An export without this key yields true, the same default that migration step 8 gives to
        // existing rows. The favourite flag below falls back to false.
        c.use_keychain = r.with_default<bool>(18, true);
        it.favorite = r.with_default<bool>(19, false);
        r.finish();
        c.name = it.name.value_or("");
        return {std::move(it)};
    }
};

struct ConnectionsExportFile {
    std::vector<ExportedRecord> connections;

    static ConnectionsExportFile read_json(const json::Node &n) {
        json::RecordReader r(n, "struct ConnectionsExport", {"connections", "version"});
        ConnectionsExportFile f;
        f.connections = r.required<std::vector<ExportedRecord>>(0);
        (void)r.optional<std::uint32_t>(1); // any version is read the same way
        r.finish();
        return f;
    }
};

// Binds the id to ?1 and reports whether the first step yields a row. The SELECT 1 queries passed
// in need no column value, only the row's presence.
bool row_exists(Store &store, const char *sql, const std::string &id) {
    auto st = store.cached(sql);
    st->bind_all(id);
    return st->step();
}

// A file from another machine names folders and tags of that machine: links to ids this store
// does not have are left out (the connection lands at the top level, untagged) and counted.
std::uint64_t drop_unknown_links(Store &store, ConnectionInput &input) {
    // One is counted for the folder and one for each tag left out. With an unknown folder and two
    // different tags of which one exists, the result is 2 and the input keeps a single tag.
    std::uint64_t dropped = 0;
    if (input.folder_id && !row_exists(store, "SELECT 1 FROM folders WHERE id = ?1", *input.folder_id)) {
        input.folder_id.reset();
        ++dropped;
    }
    std::vector<std::string> kept;
    for (auto &tag : unique_ids(input.tag_ids)) {
        if (row_exists(store, "SELECT 1 FROM tags WHERE id = ?1", tag))
            kept.push_back(std::move(tag));
        else
            ++dropped;
    }
    input.tag_ids = std::move(kept);
    return dropped;
}

// Compares whole strings exactly, so a type that differs from an entry of kDbTypes only in letter
// case is refused.
bool known_db_type(const std::string &t) {
    return std::any_of(std::begin(kDbTypes), std::end(kDbTypes), [&](const char *k) { return t == k; });
}

} // namespace

std::string connections_export_text(const std::vector<SavedConnection> &connections) {
    Json list = Json::array();
    for (const auto &c : connections)
        list.push_back(to_json_value(c));
    Json root = Json::object();
    root["connections"] = std::move(list);
    root["version"] = 1;
    return dump_json(root, 2);
}

std::string export_connections(Store &store) {
    return connections_export_text(list_connections(store.db()));
}

std::vector<ImportItem> parse_import_text(const std::string &text) {
    try {
        json::Node n = json::parse(text);
        std::vector<ImportItem> out;
        // The top-level JSON type picks the record layout. Either way the complete list is read
        // before it is returned, so one record without a required field, such as host, fails the
        // whole text rather than being skipped.
        if (n.is_array()) {
            for (auto &r : json::read<std::vector<ImportRecord>>(n))
                out.push_back(std::move(r.item));
        } else if (n.is_object()) {
            for (auto &r : json::read<ConnectionsExportFile>(n).connections)
                out.push_back(std::move(r.item));
        } else {
            json::fail_type(n, "a sequence of connection records or a connections export");
        }
        return out;
    } catch (const json::ReadError &e) {
        throw Error(fmt::format("invalid JSON: {}", e.what()));
    }
}

void to_json(Json &j, const SkippedRecord &s) {
    j = Json::object();
    j["index"] = s.index;
    j["reason"] = s.reason;
}

void to_json(Json &j, const ImportResult &r) {
    Json skipped = Json::array();
    for (const auto &s : r.skipped_records) {
        Json e;
        to_json(e, s);
        skipped.push_back(std::move(e));
    }
    j = Json::object();
    j["imported"] = r.imported;
    // The count is taken from the list itself, so "skipped" and the length of "skippedRecords"
    // agree.
    j["skipped"] = static_cast<std::uint64_t>(r.skipped_records.size());
    j["skippedRecords"] = std::move(skipped);
    j["droppedLinks"] = r.dropped_links;
}

std::optional<std::string> import_skip_reason(const ImportItem &item) {
    // The checks run in a fixed order and the first failure wins: a record with neither a name nor
    // a known type reports only the name. The general validation comes last because it signals by
    // throwing, and its message becomes the reason.
    if (!item.name || item.name->empty()) return "missing or empty name";
    if (!known_db_type(item.input.db_type)) return fmt::format("invalid db_type: {}", item.input.db_type);
    if (item.input.host.empty()) return "missing or empty host";
    // An imported connection must be one the connection editor could have saved.
    try {
        validate_connection_input(item.input);
    } catch (const Error &e) {
        return e.what();
    }
    return std::nullopt;
}

ImportResult import_connections(Store &store, const std::vector<ImportItem> &items) {
    ImportResult result;
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::optional<std::string> reason = import_skip_reason(items[i]);
        if (!reason) {
            try {
                // Declared outside the lambda and added to the total only after atomically
                // returns, so a record that fails on insert contributes no dropped links to the
                // result.
                std::uint64_t dropped = 0;
                atomically(store.db(), [&] {
                    // Works on a copy because the items are const and drop_unknown_links edits the
                    // folder and tags in place.
                    ConnectionInput input = items[i].input;
                    dropped = drop_unknown_links(store, input);
                    SavedConnection added = insert_connection(store.db(), input);
                    // The flag is not part of ConnectionInput and needs the id that the insert has
                    // just assigned, hence a second write. Sharing the atomic block ties it to the
                    // insert.
                    if (items[i].favorite) set_connection_favorite_flag(store.db(), added.id, true);
                });
                ++result.imported;
                result.dropped_links += dropped;
                continue;
            } catch (const sqlite::Error &e) {
                // Only these two error types turn into a skip reason; an exception of another type
                // leaves the function and ends the import.
                reason = e.message();
            } catch (const Error &e) {
                reason = e.what();
            }
        }
        // Reached only with a reason set, by the check or by a catch, since success continues
        // above. The index is the zero-based position in the input: if the second of three records
        // is refused, the result is imported 2 and a skipped index of 1.
        result.skipped_records.push_back({i, std::move(*reason)});
    }
    return result;
}

} // namespace korvanta::store
