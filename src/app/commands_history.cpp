// Query history and the saved-query library: one store operation per command, under `store`.
#include "app/command_groups.hpp"
#include "store/history.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvanta::app {

namespace {

// Applies when the caller sends no limit; a limit that is sent, even 0, replaces it.
constexpr std::int64_t kDefaultHistoryLimit = 50;

// Absent paging values become limit 50 and offset 0, so a call with just offset 100 asks for 50
// entries from offset 100. Zero and negative numbers are not absent and go to the store unchanged.
std::vector<store::QueryHistoryEntry> get_query_history(AppState &state,
                                                        const std::optional<std::string> &connection_id,
                                                        std::optional<std::int64_t> limit,
                                                        std::optional<std::int64_t> offset) {
    // The guard lives until the function returns, so the list is built while the store is still
    // locked.
    auto s = state.store.lock();
    return store::list_query_history(*s, connection_id, limit.value_or(kDefaultHistoryLimit), offset.value_or(0));
}

// An absent connection id is passed on as absent, not turned into an empty string, so the store
// call can tell the two apart.
void clear_query_history(AppState &state, const std::optional<std::string> &connection_id) {
    auto s = state.store.lock();
    store::clear_query_history_rows(*s, connection_id);
}

// No wanted state is passed, so a caller cannot ask for "on" or "off" here, and a repeated call is
// not a harmless retry.
void set_history_favorite(AppState &state, const std::string &id, const std::string &connection_id) {
    auto s = state.store.lock();
    store::toggle_history_favorite(*s, id, connection_id);
}

std::vector<store::SavedQuery> get_saved_queries(AppState &state, const std::optional<std::string> &connection_id) {
    auto s = state.store.lock();
    return store::list_saved_queries(*s, connection_id);
}

// A missing folder is stored as an empty string, so from here on it cannot be told from a folder
// sent as "". The connection id stays optional.
store::SavedQuery save_query(AppState &state, const std::optional<std::string> &connection_id, const std::string &name,
                             const std::string &query_text, const std::optional<std::string> &folder) {
    auto s = state.store.lock();
    return store::insert_saved_query(*s, connection_id, name, query_text, folder.value_or(""));
}

// The patch is split into its three fields here; a field added to the patch type has no effect
// until it is passed on in this call too.
void update_saved_query(AppState &state, const std::string &id, const store::UpdateSavedQueryPatch &patch) {
    auto s = state.store.lock();
    store::update_saved_query_record(*s, id, patch.name, patch.query_text, patch.folder);
}

void delete_saved_query(AppState &state, const std::string &id) {
    auto s = state.store.lock();
    store::delete_saved_query_record(*s, id);
}

} // namespace

// The descriptors after the handler follow its parameter order, and opt goes with the
// std::optional parameters. Two neighbouring strings, such as id and connectionId, would still
// compile if swapped, so check the order by eye.
void add_history_commands(CommandTable &t) {
    t.push_back(async("get_query_history", get_query_history, state(), opt<std::string>("connectionId"),
                      opt<std::int64_t>("limit"), opt<std::int64_t>("offset")));
    t.push_back(async("clear_query_history", clear_query_history, state(), opt<std::string>("connectionId")));
    t.push_back(async("set_history_favorite", set_history_favorite, state(), arg<std::string>("id"),
                      arg<std::string>("connectionId")));
    t.push_back(async("get_saved_queries", get_saved_queries, state(), opt<std::string>("connectionId")));
    t.push_back(async("save_query", save_query, state(), opt<std::string>("connectionId"), arg<std::string>("name"),
                      arg<std::string>("queryText"), opt<std::string>("folder")));
    t.push_back(async("update_saved_query", update_saved_query, state(), arg<std::string>("id"),
                      arg<store::UpdateSavedQueryPatch>("patch")));
    t.push_back(async("delete_saved_query", delete_saved_query, state(), arg<std::string>("id")));
}

} // namespace korvanta::app
