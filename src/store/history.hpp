#pragma once
// Query history (per connection, capped) and the saved-query library.
// Callers hold the `store` lock of AppState around every call.
#include "store/store.hpp"
#include "util/json.hpp"
#include "util/json_read.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvanta::store {

/// History entries kept per connection; older ones are trimmed after each recorded run.
inline constexpr std::int64_t kHistoryLimit = 500;

struct QueryHistoryEntry {
    std::string id;
    std::string connection_id;
    std::string query_text;
    std::optional<std::int64_t> execution_time_ms;
    std::optional<std::int64_t> row_count;
    std::string status;
    std::optional<std::string> error_message;
    std::string executed_at;
    bool favorite = false;
};
void to_json(Json &j, const QueryHistoryEntry &e);

struct SavedQuery {
    std::string id;
    std::optional<std::string> connection_id;
    std::string name;
    std::string query_text;
    std::string folder;
    std::string created_at;
    std::string updated_at;
};
void to_json(Json &j, const SavedQuery &q);

/// The `patch` argument of `update_saved_query`; absent or null keys change nothing.
struct UpdateSavedQueryPatch {
    std::optional<std::string> name;
    std::optional<std::string> query_text; // wire key "queryText"
    std::optional<std::string> folder;

    static UpdateSavedQueryPatch read_json(const json::Node &n);
};

/// Records one run. A rerun of the connection's newest text updates that entry instead of adding one.
/// `status` is "success" or "error". Trims the connection's history to kHistoryLimit afterwards.
void record_query_history(Store &store, const std::string &id, const std::string &connection_id,
                          const std::string &query_text, std::optional<std::int64_t> execution_time_ms,
                          std::optional<std::int64_t> row_count, const std::string &status,
                          const std::optional<std::string> &error_message);
/// Deletes every entry of the connection beyond its kHistoryLimit newest.
void trim_query_history(Store &store, const std::string &connection_id);
/// Newest first; without a connection id, all connections together. Limit and offset go to SQLite as given.
std::vector<QueryHistoryEntry> list_query_history(Store &store, const std::optional<std::string> &connection_id,
                                                  std::int64_t limit, std::int64_t offset);
/// Clears one connection's history, or every connection's without an id.
void clear_query_history_rows(Store &store, const std::optional<std::string> &connection_id);
/// Flips the favourite flag; "History entry not found" when no entry of that id belongs to the connection.
void toggle_history_favorite(Store &store, const std::string &id, const std::string &connection_id);

/// Validates (name, folder, text, in that order) and inserts; the result is built from the inputs.
SavedQuery insert_saved_query(Store &store, const std::optional<std::string> &connection_id, const std::string &name,
                              const std::string &query_text, const std::string &folder);
/// Most recently updated first; with a connection id, queries without a connection are left out.
std::vector<SavedQuery> list_saved_queries(Store &store, const std::optional<std::string> &connection_id);
/// Sets the given fields and `updated_at`; "Saved query not found: {id}" when no row has that id.
void update_saved_query_record(Store &store, const std::string &id, const std::optional<std::string> &name,
                               const std::optional<std::string> &query_text, const std::optional<std::string> &folder);
/// Deletes the saved query; an unknown id is not an error.
void delete_saved_query_record(Store &store, const std::string &id);

} // namespace korvanta::store
