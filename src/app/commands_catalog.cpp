// Catalogue lists of an open connection.
#include "app/command_groups.hpp"
#include "catalog/lists.hpp"
#include "catalog/schema_graph.hpp"

#include <optional>
#include <string>
#include <vector>

namespace korvanta::app {

namespace {

std::vector<std::string> get_databases(AppState &s, const std::string &id) {
    return catalog::get_databases(s.open_connections, id);
}
std::vector<std::string> get_schemas(AppState &s, const std::string &id) {
    return catalog::get_schemas(s.open_connections, id);
}
std::vector<catalog::TableInfo> get_tables(AppState &s, const std::string &id,
                                           const std::optional<std::string> &schema) {
    return catalog::get_tables(s.open_connections, id, schema);
}
catalog::SchemaGraph get_schema_graph(AppState &s, const std::string &id, const std::optional<std::string> &schema) {
    return catalog::get_schema_graph(s.open_connections, id, schema);
}

} // namespace

void add_catalog_commands(CommandTable &t) {
    t.push_back(async("get_databases", get_databases, state(), arg<std::string>("connectionId")));
    t.push_back(async("get_schemas", get_schemas, state(), arg<std::string>("connectionId")));
    t.push_back(async("get_tables", get_tables, state(), arg<std::string>("connectionId"), opt<std::string>("schema")));
    t.push_back(async("get_schema_graph", get_schema_graph, state(), arg<std::string>("connectionId"),
                      opt<std::string>("schema")));
}

} // namespace korvanta::app
