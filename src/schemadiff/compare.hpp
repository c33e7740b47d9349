#pragma once
// compare_schemas: two saved connections of one engine family, a snapshot of one schema on
// each (over the connections open in the DB viewer), and their diff. Nothing is run or stored.
#include "schemadiff/result.hpp"
#include "session/registries.hpp"
#include "store/store.hpp"
#include "util/guarded.hpp"

#include <string>
#include <string_view>

namespace korvanta::schemadiff {

/// The saved connection's db_type, read under the store lock (released before the answer);
/// "connection {id} not found" when no saved connection has that id.
std::string load_connection_db_type(Guarded<store::Store> &store, const std::string &connection_id);

/// "mariadb" is "mysql"; every other text stays as it is.
std::string normalize_engine_family(std::string_view db_type);

/// Fails with "Schema diff requires the same engine family — source is {}, target is {}".
void check_same_engine_family(std::string_view source_db_type, std::string_view target_db_type);

/// A snapshot's failure as the frontend sees it: the side's prefix and the database's text,
/// sanitised like every database error (credentials blanked, at most 400 bytes).
std::string snapshot_failure(std::string_view prefix, std::string_view text);

/// Holds open_connections from the first connection lookup until the result is built, so
/// neither connection can be closed or evicted during the comparison.
SchemaDiffResult compare_schemas(Guarded<store::Store> &store, session::OpenConnections &open_connections,
                                 const std::string &source_connection_id, const std::string &source_schema,
                                 const std::string &target_connection_id, const std::string &target_schema);

} // namespace korvanta::schemadiff
