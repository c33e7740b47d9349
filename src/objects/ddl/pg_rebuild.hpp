#pragma once
// Rebuilding a PostgreSQL table with a new column order: the catalogue queries that feed the
// script, the checks, and the script writer. Pure: the caller runs the queries.
#include "objects/request/records.hpp"

#include <string>
#include <utility>
#include <vector>

namespace korvanta::objects {

struct RebuildConstraint {
    std::string name, definition;
};
struct RebuildIndex {
    std::string index_name, definition;
};
struct RebuildForeignKey {
    std::string conname, definition;
};
struct ReferencingForeignKey {
    std::string conname, own_schema, own_table, definition;
};
struct RebuildGrant {
    std::string grantee;
    std::vector<std::string> privileges;
    bool grantable = false;
};
struct OwnedSequence {
    std::string seq_schema, seq_name, column;
};

struct RebuildInputs {
    std::string schema, table;
    std::vector<RebuildConstraint> constraints;
    std::vector<RebuildIndex> indexes;
    std::vector<RebuildForeignKey> table_foreign_keys;
    std::vector<ReferencingForeignKey> referencing_foreign_keys;
    std::vector<RebuildGrant> grants;
    std::vector<OwnedSequence> owned_sequences;
    std::string owner; // restored after the rebuild; empty leaves the new table to whoever ran it
};

/// The flags of the readiness query, in its column order.
struct RebuildFlags {
    bool has_triggers = false, has_policies = false, is_inherits = false, is_partitioned = false, has_generated = false;
    bool exists = true;
    std::string relkind = "r";
    bool has_exclusion = false;
    std::vector<std::string> dependent_views; // schema-qualified
};

/// The readiness query ($1 schema, $2 table): one row of the five flags, then exists, relkind,
/// has_exclusion and the dependent views joined with ", ".
std::string pg_rebuild_readiness_sql();
/// The reasons a table cannot be rebuilt, in the fixed order; empty when it can.
std::vector<std::string> rebuild_reasons(const RebuildFlags &flags);

/// The current columns ($1 schema, $2 table): column_name, data_type (udt_name for user types) first,
/// the full type of format_type(atttypid, atttypmod) last (column 10).
std::string pg_table_columns_sql();
/// The table's own foreign keys ($1 schema, $2 table): conname, definition.
std::string pg_table_foreign_keys_sql();
/// Foreign keys of any table referencing the table ($1 schema, $2 table): conname, own_schema, own_table, definition.
std::string pg_referencing_foreign_keys_sql();
/// Grants per grantee and grant option except PUBLIC ($1 schema, $2 table): grantee, privileges
/// (joined with ','), grantable.
std::string pg_table_grants_sql();
/// Sequences owned by a column of the table ($1 schema, $2 table): seq_schema, seq_name, column.
std::string pg_owned_sequences_sql();
/// The schema's indexes ($1 schema): index_name, schema, table_name, definition.
std::string pg_schema_indexes_sql();
/// The table's primary-key, unique and check constraints by name ($1 schema, $2 table): name, schema, table, type,
/// definition.
std::string pg_table_constraints_sql();

/// The table's owner ($1 schema, $2 table).
std::string pg_table_owner_sql();

/// Throws "Reorder must preserve …" unless the new columns are the current (name, type) pairs reordered.
void check_reorder_preserves_columns(const std::vector<std::pair<std::string, std::string>> &current,
                                     const std::vector<TableColumn> &new_columns);
/// A live column: its name, the information_schema type and the full type with its modifiers.
struct LiveColumn {
    std::string name, data_type, full_type;
};
/// The reorder check against the live table: each new type must be the column's full type or its
/// information_schema name. Returns the new columns with the full types, which the scratch table uses.
std::vector<TableColumn> check_reorder_against_live(const std::vector<LiveColumn> &live,
                                                    const std::vector<TableColumn> &new_columns);
/// The whole script, every statement ending in ";\n".
std::string write_pg_rebuild_script(const RebuildInputs &in, const std::vector<TableColumn> &new_columns);

} // namespace korvanta::objects
