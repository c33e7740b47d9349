// Schema comparison of two open connections.
#include "app/command_groups.hpp"
#include "schemadiff/compare.hpp"

#include <string>

namespace korvanta::app {

namespace {

// Source comes before target, each as a connection id followed by its schema. The store is passed
// along with the open connections, and no lock is held here during the comparison.
schemadiff::SchemaDiffResult compare_schemas(AppState &s, const std::string &source_id,
                                             const std::string &source_schema, const std::string &target_id,
                                             const std::string &target_schema) {
    return schemadiff::compare_schemas(s.store, s.open_connections, source_id, source_schema, target_id, target_schema);
}

} // namespace

// The four arguments are strings of one type, so a swapped source and target would compile and
// reverse the comparison.
void add_schemadiff_commands(CommandTable &t) {
    t.push_back(async("compare_schemas", compare_schemas, state(), arg<std::string>("sourceConnectionId"),
                      arg<std::string>("sourceSchema"), arg<std::string>("targetConnectionId"),
                      arg<std::string>("targetSchema")));
}

} // namespace korvanta::app
