// Query execution: paged queries, scripts, cancellation.
#include "app/app.hpp"
#include "app/command_groups.hpp"
#include "query/execute.hpp"
#include "query/export.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace korvanta::app {

namespace {

// Gathers the connections, the cancel registry and the store for the two execute commands. The
// values fill the struct by position, so their order must follow its members.
query::QueryState query_state(AppState &s) {
    return {s.open_connections, s.cancel_registry, s.store};
}

// Absent page values are passed on as absent; no default is chosen here, unlike the history
// commands.
query::QueryResult execute_query(AppState &s, const std::string &id, const std::string &query,
                                 std::optional<std::int64_t> page, std::optional<std::int64_t> page_size) {
    return query::execute_query(query_state(s), id, query, page, page_size);
}
query::MultiQueryResult execute_query_multi(AppState &s, const std::string &id, const std::string &query,
                                            std::optional<std::int64_t> page, std::optional<std::int64_t> page_size) {
    return query::execute_query_multi(query_state(s), id, query, page, page_size);
}
// Works on the cancel registry alone, keyed by connection id and not by a single query, and takes
// neither the store nor the open connections.
void cancel_query(AppState &s, const std::string &id) {
    query::cancel_query(s.cancel_registry, id);
}
query::ExportAnswer export_query_to_file(AppState &s, App &app, const std::string &id, const std::string &sql,
                                         const std::string &format, const std::string &path,
                                         const std::optional<std::string> &job_id) {
    // The progress callback captures app by reference, so it is valid just for the duration of
    // this call; the export must not keep it for later.
    return query::export_query_to_file(
        {s.open_connections, s.cancel_registry}, id, sql, format, path,
        [&](const query::ExportProgress &p) {
            // Progress is converted to JSON and emitted as an event, so the caller gets it apart
            // from the command's final answer.
            Json j;
            to_json(j, p);
            app.emit(query::kExportProgressEvent, j);
        },
        job_id);
}

} // namespace

// The page arguments are optional, while the connection id and the query text must be present.
void add_query_commands(CommandTable &t) {
    t.push_back(async("execute_query", execute_query, state(), arg<std::string>("connectionId"),
                      arg<std::string>("query"), opt<std::int64_t>("page"), opt<std::int64_t>("pageSize")));
    t.push_back(async("execute_query_multi", execute_query_multi, state(), arg<std::string>("connectionId"),
                      arg<std::string>("query"), opt<std::int64_t>("page"), opt<std::int64_t>("pageSize")));
    // A cancel is useful just while its query is still running, so it is registered on its own
    // lane and not with the async commands it may have to interrupt.
    t.push_back(cancel_lane("cancel_query", cancel_query, state(), arg<std::string>("connectionId")));
    // Registered as long_running, unlike the queries above, because an export can go on far longer
    // than one page of results.
    t.push_back(long_running("export_query_to_file", export_query_to_file, state(), app_handle(),
                             arg<std::string>("connectionId"), arg<std::string>("sql"), arg<std::string>("format"),
                             arg<std::string>("path"), opt<std::string>("jobId")));
}

} // namespace korvanta::app
