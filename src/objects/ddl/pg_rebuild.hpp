#pragma once
// Rebuilding a PostgreSQL table with a new column order: the catalogue queries that feed the
// script, the checks, and the script writer. Pure: the caller runs the queries.
#include "objects/request/records.hpp"

#include <optional>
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

/// A live column as the catalogue defines it; the scratch table is made of these, in the new order.
struct RebuildColumn {
    std::string name, type;
    std::string collation; // qualified and quoted; empty for the type's own
    bool not_null = false;
    std::string identity;                  // "a" always, "d" by default, empty for none
    std::string generated;                 // "s" stored, empty for none
    std::optional<std::string> expression; // the default, or the generation expression
    // The identity sequence: its schema and name, and its options as CREATE SEQUENCE writes them.
    std::string identity_seq_schema, identity_seq_name, identity_options;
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
    /// The live columns by name; a new column without one here is written from the request.
    std::vector<RebuildColumn> columns;
    /// Columns the table does not have yet: written from the request and left out of the copy.
    std::vector<std::string> added;
    bool unlogged = false;
    std::string table_options;             // the WITH list of the table and its TOAST table, already formatted
    std::string tablespace, access_method; // empty for the defaults
    bool force_rls = false;                // lifted for the copy, so every row is read
    /// Statements, in order, that give the new table back what the catalogue holds beyond columns,
    /// keys and indexes: column settings, triggers, policies, comments, column grants, replica identity.
    std::vector<std::string> restore;
    /// Privileges the owner gave up on its own table, taken away again after the grants.
    std::vector<std::string> owner_revoked;
};

/// The flags of the readiness query, in its column order.
struct RebuildFlags {
    bool has_triggers = false, has_policies = false, is_inherits = false, is_partitioned = false, has_generated = false;
    bool exists = true;
    std::string relkind = "r";
    bool has_exclusion = false;
    std::vector<std::string> dependent_views; // schema-qualified
    bool has_rules = false, in_publication = false, is_typed = false, row_type_used = false;
};

/// The readiness query ($1 schema, $2 table): one row of the five flags, then exists, relkind,
/// has_exclusion, the dependent views joined with ", ", has_rules, in_publication, is_typed and
/// row_type_used.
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
/// Grants per grantee (PUBLIC among them) and grant option ($1 schema, $2 table): grantee,
/// privileges (joined with ','), grantable.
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
/// The live columns in their order ($1 schema, $2 table): name, type, collation, not_null, identity,
/// generated, expression, identity sequence schema, name and options.
std::string pg_rebuild_columns_sql();
/// The table's own facts ($1 schema, $2 table): unlogged, options, tablespace, access method, force RLS.
std::string pg_rebuild_table_sql();
/// The restoring statements in their order ($1 schema, $2 table): one text each.
std::string pg_rebuild_restore_sql();
/// Privileges the owner no longer holds on its own table ($1 schema, $2 table): one name each.
std::string pg_owner_revoked_sql();

/// Throws "Reorder must preserve …" unless the new columns are the current (name, type) pairs reordered.
void check_reorder_preserves_columns(const std::vector<std::pair<std::string, std::string>> &current,
                                     const std::vector<TableColumn> &new_columns);
/// A live column: its name, the information_schema type and the full type with its modifiers.
struct LiveColumn {
    std::string name, data_type, full_type;
    bool nullable = true;
    std::optional<std::string> default_value;
    bool compare_attributes = false; // nullability and default are known and must match
};
/// The reorder check against the live table: each new type must be the column's full type or its
/// information_schema name, and where the live column says so, its nullability and default the same. Every live column
/// must be there once; a name the table lacks is a column the rebuild adds. Returns the new columns with the full
/// types, which the scratch table uses.
std::vector<TableColumn> check_reorder_against_live(const std::vector<LiveColumn> &live,
                                                    const std::vector<TableColumn> &new_columns);
/// The whole script, every statement ending in ";\n".
std::string write_pg_rebuild_script(const RebuildInputs &in, const std::vector<TableColumn> &new_columns);

} // namespace korvanta::objects
