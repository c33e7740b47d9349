#pragma once
// The diff of two snapshots: every difference with the statements that make the target like
// the source. Pure: nothing here talks to a database or runs SQL.
#include "schemadiff/result.hpp"
#include "schemadiff/snapshot.hpp"

#include <string_view>
#include <vector>

namespace korvanta::schemadiff {

/// Enums, sequences, tables, views, in that order; objects paired by exact name and visited in
/// byte order of the names. Labels are "{schema} ({engine})" of each side.
SchemaDiffResult diff_snapshots(const SchemaSnapshot &source, const SchemaSnapshot &target);

/// Appends the items of a table present on both sides: columns, primary key, UNIQUE, CHECK,
/// foreign keys, indexes, in that order.
void diff_table(std::vector<DiffItem> &items, std::string_view dialect, std::string_view target_schema,
                const SnapshotTable &source, const SnapshotTable &target);

/// At most one item for one UNIQUE ("UNIQUE") or CHECK ("CHECK") constraint pair; `q` is the
/// qualified table name, `schema` the target schema.
void diff_table_constraints(std::vector<DiffItem> &items, std::string_view dialect, std::string_view schema,
                            std::string_view q, std::string_view table_name, std::string_view kind,
                            const SnapshotConstraint *source, const SnapshotConstraint *target);

/// The statement that adds the key to the table named `q`.
std::string foreign_key_sql(std::string_view dialect, std::string_view q, const SnapshotForeignKey &key);

/// Whether two keys of one name differ (columns, referenced table and columns, actions); the
/// referenced schema is not compared, so two schemas of different names still pair up.
bool foreign_key_changed(const SnapshotForeignKey &a, const SnapshotForeignKey &b);

} // namespace korvanta::schemadiff
