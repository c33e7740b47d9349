#include "catalog/maintenance.hpp"

#include "session/db_error.hpp"
#include "session/open_connection.hpp"
#include "sql/identifiers.hpp"
#include "sql/quote.hpp"

#include <fmt/format.h>

#include <chrono>
#include <variant>

namespace korvanta::catalog {

void to_json(Json &j, const MaintenanceResult &r) {
    j = Json::object();
    j["duration_ms"] = r.duration_ms;
    j["message"] = r.message;
}

std::string maintenance_keyword(std::string_view action) {
    if (action == "vacuum") return "VACUUM";
    if (action == "analyze") return "ANALYZE";
    if (action == "reindex") return "REINDEX TABLE";
    throw Error(fmt::format("Unknown maintenance action: {}", action));
}

std::string maintenance_sql(std::string_view keyword, std::string_view schema, std::string_view table) {
    return fmt::format("{} {}.{}", keyword, sql::quote_ident(schema), sql::quote_ident(table));
}

MaintenanceResult run_maintenance(OpenConnections &open, const std::string &connection_id, const std::string &schema,
                                  const std::string &table, const std::string &action) {
    auto reg = open.lock();
    auto *pg_conn = std::get_if<session::PostgresConnection>(&reg->require(connection_id));
    if (!pg_conn) throw Error("Maintenance is PostgreSQL-only");
    sql::validate_identifier(schema);
    sql::validate_identifier(table);
    const std::string keyword = maintenance_keyword(action);
    const std::string sql = maintenance_sql(keyword, schema, table);

    // VACUUM refuses to run inside a transaction block, so the user's open transaction (if any) is
    // the server's to refuse; nothing of ours wraps it.
    const auto start = std::chrono::steady_clock::now();
    try {
        pg_conn->client->exec_script(sql);
    } catch (const pg::Error &e) {
        throw Error(session::sanitize_db_error(e.what()));
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return MaintenanceResult{elapsed.count(), fmt::format("{} completed on {}.{}", keyword, schema, table)};
}

} // namespace korvanta::catalog
