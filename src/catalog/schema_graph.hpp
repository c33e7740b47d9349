#pragma once
// The schema graph: the tables and views of one schema with their columns and key flags, and one
// relationship per foreign-key column, labelled with a cardinality. One catalogue query on
// PostgreSQL; on SQLite two pragmas per table. MySQL/MariaDB is refused.
#include "catalog/frame.hpp"
#include "util/json.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::sqlite {
class Db;
}

namespace korvanta::catalog {

struct GraphColumn {
    std::string name;
    std::string data_type;
    bool is_pk = false;
    bool is_fk = false;
    bool is_unique = false;
    bool is_nullable = true;
    std::optional<std::array<std::string, 3>> fk_ref; // referenced schema, table, column
    bool operator==(const GraphColumn &) const = default;
};

struct GraphTable {
    std::string name;
    std::string schema;
    std::string table_type;
    std::vector<GraphColumn> columns;
    bool operator==(const GraphTable &) const = default;
};

struct GraphRelationship {
    std::string source_schema;
    std::string source_table;
    std::string source_column;
    std::string target_schema;
    std::string target_table;
    std::string target_column;
    std::string cardinality;
    bool operator==(const GraphRelationship &) const = default;
};

struct SchemaGraph {
    std::vector<GraphTable> tables;
    std::vector<GraphRelationship> relationships;
};

void to_json(Json &j, const GraphColumn &c);
void to_json(Json &j, const GraphTable &t);
void to_json(Json &j, const GraphRelationship &r);
void to_json(Json &j, const SchemaGraph &g);

/// Error("Schema name cannot be empty") or Error("Invalid schema name: {}") for a name holding
/// ";", "--", "/*", a quote, a double quote or a backslash.
void validate_graph_schema(std::string_view schema);

/// "N:M" for a link table's column, else "1:1"/"0..1:0..1" when unique, "1:N"/"0..N" when not,
/// the second of each pair for a nullable column.
std::string cardinality_label(bool unique_a, bool unique_b, bool nullable, bool many_to_many);

/// Folds the rows of the PostgreSQL graph query (each a JSON array of 14 cells, the last whether
/// the column's foreign key is one column that alone is a key) into tables sorted by name bytes and
/// relationships in row order.
SchemaGraph fold_pg_schema_graph(const std::vector<Json> &rows);

/// The graph of a SQLite file; only the schema "main" exists there.
SchemaGraph sqlite_schema_graph(sqlite::Db &db, const std::string &schema);

/// The command: validates the schema (default "public") before any lookup, then answers per engine.
SchemaGraph get_schema_graph(OpenConnections &open, const std::string &connection_id,
                             const std::optional<std::string> &schema);

} // namespace korvanta::catalog
