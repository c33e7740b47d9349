#pragma once
// Moving saved connections in and out of the store as JSON text (never with secrets).
#include "store/records.hpp"
#include "store/store.hpp"
#include "util/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvanta::store {

/// The pretty export text: {"connections": [...], "version": 1}, every object's keys in byte order.
std::string connections_export_text(const std::vector<SavedConnection> &connections);
/// Lists the store and answers its export text.
std::string export_connections(Store &store);

/// One record of an import file, before it is checked. `name` may be absent (a skip, not a fault).
struct ImportItem {
    std::optional<std::string> name;
    ConnectionInput input; // input.name is the name or empty; secrets are never read
    bool favorite = false; // carried by export files only
};

/// Reads an import text: a bare array of records (name, db_type, host, port, username, folder_id,
/// tag_ids), or an export object, whose records keep every non-secret field.
/// Fails with "invalid JSON: {}" and the reader's message with its position.
std::vector<ImportItem> parse_import_text(const std::string &text);

struct SkippedRecord {
    std::uint64_t index = 0;
    std::string reason;
};
void to_json(Json &j, const SkippedRecord &s);

struct ImportResult {
    std::uint64_t imported = 0;
    std::vector<SkippedRecord> skipped_records;
    /// Folder and tag links of imported connections left out because this store lacks the id.
    std::uint64_t dropped_links = 0;
};
/// {"imported", "skipped", "skippedRecords", "droppedLinks"}.
void to_json(Json &j, const ImportResult &r);

/// The first reason this record is refused, or nullopt when it may be inserted.
std::optional<std::string> import_skip_reason(const ImportItem &item);

/// Adds every acceptable record as a new saved connection (new id and times), in order.
/// A refused or failing record is listed with its reason; the others are still added.
/// A folder or tag id this store does not know is dropped from its connection and counted.
ImportResult import_connections(Store &store, const std::vector<ImportItem> &items);

} // namespace korvanta::store
