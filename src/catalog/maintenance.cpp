#include "catalog/maintenance.hpp"

#include "session/db_error.hpp"
#include "session/open_connection.hpp"
#include "sql/quote.hpp"
#include "util/strings.hpp"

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

std::optional<std::string> skipped_warning(const std::vector<pg::Notice> &notices) {
    for (const auto &n : notices)
        if (n.code == "01000" && n.message.find("skipping") != std::string::npos)
            return fmt::format("{}: {}", n.severity, n.message);
    return std::nullopt;
}

void check_maintenance_name(std::string_view name) {
    if (trim_unicode_whitespace(name).empty()) throw Error("Name must not be empty");
}

MaintenanceResult run_maintenance(OpenConnections &open, const std::string &connection_id, const std::string &schema,
                                  const std::string &table, const std::string &action) {
    session::ConnectionTurns turns(open);
    auto *pg_conn = std::get_if<session::PostgresConnection>(&turns.require(connection_id));
    if (!pg_conn) throw Error("Maintenance is PostgreSQL-only");
    check_maintenance_name(schema);
    check_maintenance_name(table);
    const std::string keyword = maintenance_keyword(action);
    const std::string sql = maintenance_sql(keyword, schema, table);

    // VACUUM refuses to run inside a transaction block, so the user's open transaction (if any) is
    // the server's to refuse; nothing of ours wraps it.
    pg::Conn &c = *pg_conn->client;
    c.take_notices(); // earlier statements' notices are not this one's
    const auto start = std::chrono::steady_clock::now();
    try {
        c.exec_script(sql);
    } catch (const pg::Error &e) {
        throw Error(session::sanitize_db_error(e.what()));
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // The server skips a table it will not maintain (not the owner, say) with only a warning:
    // that is a failure to the user, not a completion.
    if (auto warning = skipped_warning(c.take_notices()))
        throw Error(
            session::sanitize_db_error(fmt::format("{} did not run on {}.{}: {}", keyword, schema, table, *warning)));
    return MaintenanceResult{elapsed.count(), fmt::format("{} completed on {}.{}", keyword, schema, table)};
}

} // namespace korvanta::catalog
