#pragma once
// The explorer's catalogue lists: databases, schemas, and the tables and views of a schema.
// Each list is one catalogue statement on the open connection, however many schemas or tables
// the database holds; nothing is cached.
#include "session/registries.hpp"
#include "util/json.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::catalog {

/// One table or view of get_tables.
struct TableInfo {
    std::string name;
    std::string schema;     // "main" on SQLite
    std::string table_type; // "BASE TABLE"/"VIEW" (PostgreSQL), "TABLE"/"VIEW" (SQLite, MySQL/MariaDB)
};
void to_json(Json &j, const TableInfo &t);
bool operator==(const TableInfo &a, const TableInfo &b);
/// The list as the JSON text of an array of to_json's records, written in one pass.
JsonText tables_json(const std::vector<TableInfo> &tables);

/// Removes "mysql", "information_schema", "performance_schema" and "sys" (exact bytes) in place,
/// keeping the order of the rest.
void hide_mysql_system_schemas(std::vector<std::string> &names);
/// "VIEW" for a catalogue type that reads "view" in any ASCII letter case, "TABLE" for anything else.
std::string mysql_table_type(std::string_view catalogue_type);

// The lists on one open connection; the caller holds the open_connections lock. They throw
// korvanta::Error with the engine's text: PostgreSQL and SQLite unchanged, MySQL/MariaDB sanitised.
std::vector<std::string> list_databases(session::OpenConnection &conn);
std::vector<std::string> list_schemas(session::OpenConnection &conn);
/// Without a schema: "public" on PostgreSQL, every user schema on MySQL/MariaDB; SQLite ignores it.
std::vector<TableInfo> list_tables(session::OpenConnection &conn, const std::optional<std::string> &schema);

using session::OpenConnections;

// The commands: look the connection up under the lock ("Connection not found"), run the list and
// release the lock before the answer is encoded (get_tables encodes its list before).
std::vector<std::string> get_databases(OpenConnections &open, const std::string &connection_id);
std::vector<std::string> get_schemas(OpenConnections &open, const std::string &connection_id);
/// As JSON text: a schema can hold tens of thousands of tables.
JsonText get_tables(OpenConnections &open, const std::string &connection_id, const std::optional<std::string> &schema);

} // namespace korvanta::catalog
