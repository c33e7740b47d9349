#pragma once
// Running the user's SQL on an open connection: one text paged (execute_query), a script
// statement by statement (execute_query_multi), and stopping the running statement (cancel_query).
#include "results/result.hpp"
#include "session/registries.hpp"
#include "store/store.hpp"
#include "util/guarded.hpp"
#include "util/json.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::query {

/// What a statement of a script left when it gave no rows, or why it failed.
struct StatementNotice {
    std::size_t statement_index = 0;
    std::string kind; // "dml", "ddl" or "error"
    std::string text;
    std::optional<std::int64_t> affected;
};
void to_json(Json &j, const StatementNotice &n);

struct MultiQueryResult {
    std::vector<QueryResult> result_sets;
    std::vector<StatementNotice> notices;
    std::int64_t execution_time_ms = 0;
};
void to_json(Json &j, const MultiQueryResult &r);

/// The parts of AppState that running a query touches (lock order: open_connections, then
/// cancel_registry, then store; never two of the last two at once).
struct QueryState {
    session::OpenConnections &open_connections;
    session::CancelRegistry &cancel_registry;
    Guarded<store::Store> &store;
};

/// Most statements a script may hold.
inline constexpr std::size_t kMaxStatements = 50;
inline constexpr const char *kQueryCancelled = "Query cancelled";

/// "select" (first word with, table, select or values), "dml" (insert, update, delete) or "ddl".
std::string classify_statement(std::string_view statement);
/// The last word of the text as a signed 64-bit decimal number, if it is one.
std::optional<std::int64_t> parse_affected_count(std::string_view text);

/// Runs one text and answers one page of its rows; records the run in the history.
QueryResult execute_query(QueryState s, const std::string &connection_id, const std::string &query,
                          std::optional<std::int64_t> page, std::optional<std::int64_t> page_size);
/// Runs a script statement by statement, stopping at the first failure (which is reported in
/// the answer, not as a failure of the command); records the run in the history.
MultiQueryResult execute_query_multi(QueryState s, const std::string &connection_id, const std::string &query,
                                     std::optional<std::int64_t> page, std::optional<std::int64_t> page_size);
/// Stops the statement running on the connection, through its cancel handle only.
void cancel_query(session::CancelRegistry &cancel_registry, const std::string &connection_id);

} // namespace korvanta::query
