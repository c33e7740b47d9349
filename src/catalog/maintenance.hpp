#pragma once
// VACUUM, ANALYZE or REINDEX TABLE on one PostgreSQL table, timed.
#include "catalog/frame.hpp"
#include "util/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::catalog {

struct MaintenanceResult {
    std::int64_t duration_ms = 0;
    std::string message; // "{keyword} completed on {schema}.{table}"
};
void to_json(Json &j, const MaintenanceResult &r);

/// "VACUUM", "ANALYZE" or "REINDEX TABLE" for the exact action texts; otherwise
/// Error("Unknown maintenance action: {}").
std::string maintenance_keyword(std::string_view action);
/// The statement: the keyword and the two names quoted, e.g. VACUUM "public"."users".
std::string maintenance_sql(std::string_view keyword, std::string_view schema, std::string_view table);

/// The server's warning that it skipped the table ("skipping ..."), as "{severity}: {message}".
std::optional<std::string> skipped_warning(const std::vector<pg::Notice> &notices);

/// The command. Checks in order: connection, engine ("Maintenance is PostgreSQL-only"), schema
/// and table names (not empty; any other character is quoted), action.
MaintenanceResult run_maintenance(OpenConnections &open, const std::string &connection_id, const std::string &schema,
                                  const std::string &table, const std::string &action);

} // namespace korvanta::catalog
