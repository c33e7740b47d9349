#pragma once
// The in-memory model of one schema that the snapshot readers fill and the diff reads. Built,
// compared and dropped inside one comparison; never stored or sent.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::schemadiff {

struct SnapshotColumn {
    std::string name;
    std::string data_type; // as the catalogue writes it, modifiers included
    std::optional<std::string> default_value;
    bool nullable = true;
    // MySQL/MariaDB only, so that MODIFY COLUMN can restate the whole definition: the server's
    // EXTRA text (auto_increment, on update ..., VIRTUAL/STORED GENERATED), the comment and the
    // expression of a generated column.
    std::string extra;
    std::string comment;
    std::string generation_expression; // PostgreSQL: always STORED; MySQL: EXTRA says which
    // The column's own collation when it is not its type's (PostgreSQL) or its table's (MySQL).
    std::string collation;
    std::string identity; // PostgreSQL: "ALWAYS" or "BY DEFAULT"; empty for no identity
    std::string check;    // MySQL/MariaDB: a column-level CHECK (JSON's validity check among them)
};

/// UNIQUE ("unique": column names joined by ", ") and CHECK ("check": the expression without
/// the CHECK keyword) constraints.
struct SnapshotConstraint {
    std::string name;
    std::string kind;
    std::string definition;
};

struct SnapshotIndex {
    std::string name;
    std::vector<std::string> columns; // expression keys are left out
    bool unique = false;
    // The server's own text of the index (PostgreSQL's pg_get_indexdef, SQLite's stored sql,
    // MySQL's key parts as the catalogue lists them); the diff compares it.
    std::string definition;
};

struct SnapshotForeignKey {
    std::string name;
    std::vector<std::string> columns;
    std::string ref_schema;
    std::string ref_table;
    std::vector<std::string> ref_columns;
    std::string on_delete;
    std::string on_update;
};

struct SnapshotTable {
    std::string schema;
    std::string name;
    std::vector<SnapshotColumn> columns;
    std::vector<std::string> primary_key;
    std::vector<SnapshotConstraint> uniques;
    std::vector<SnapshotConstraint> checks;
    std::vector<SnapshotIndex> indexes;
    std::vector<SnapshotForeignKey> foreign_keys;
    // PostgreSQL partitioning: the key of a partitioned table, and of a partition its parent
    // and bound, as the server writes them.
    std::string partition_by;
    std::string partition_of;
    std::string partition_bound;
    std::string partition_parent; // the parent's own name when it is a table of the same schema
    std::string definition;       // SQLite: the stored CREATE TABLE statement
};

struct SnapshotView {
    std::string schema;
    std::string name;
    std::string definition;
    bool materialized = false;
};

struct SnapshotSequence {
    std::string schema;
    std::string name;
    std::string start = "1";
    std::string increment = "1";
    std::string minimum = "1";
    std::string maximum = "9223372036854775807";
    bool cycle = false;
    std::string data_type = "bigint";
    std::optional<std::string> last_value; // absent before the first nextval
    std::string owned_by_table;            // empty when no column owns it
    std::string owned_by_column;
};

struct SnapshotEnum {
    std::string schema;
    std::string name;
    std::vector<std::string> labels;
};

struct SchemaSnapshot {
    std::string engine; // the saved connection's db_type as stored; "sqlite" for SQLite
    std::string schema;
    std::vector<SnapshotTable> tables;
    std::vector<SnapshotView> views;
    std::vector<SnapshotSequence> sequences;
    std::vector<SnapshotEnum> enums;
    std::size_t object_count = 0;
    bool truncated = false;
};

/// Most objects a snapshot keeps; bounds the diff's work and the report.
inline constexpr std::size_t kMaxSnapshotObjects = 5000;

/// Bounds the snapshot to kMaxSnapshotObjects tables, views, sequences and enums, cut in that
/// order, and sets object_count and truncated.
void cap_snapshot(SchemaSnapshot &s);

/// A catalogue column-list text split at every ", ", parts trimmed, empty parts dropped.
std::vector<std::string> split_column_list(const std::optional<std::string> &text);

/// A PostgreSQL referential action letter as its SQL words ("NO ACTION" for anything unknown).
std::string referential_action_text(const std::optional<std::string> &letter);

/// White space (ASCII and Unicode) trimmed from both ends.
std::string trim(std::string_view s);

} // namespace korvanta::schemadiff
