#pragma once
// The comparison's result records, its SQL dialect and the small statement builders that the
// object-level and the table-level diff share.
#include "schemadiff/snapshot.hpp"
#include "util/json.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace korvanta::schemadiff {

/// One differing attribute: old is always the target's value, new the source's.
struct DiffDetail {
    std::string label;
    std::string old_value;
    std::string new_value;
};

struct DiffItem {
    std::string object_type; // enum, sequence, table, column, constraint, index, view
    std::string name;
    std::string kind; // added, removed, changed
    std::vector<DiffDetail> detail;
    std::vector<std::string> sync_sql; // empty: to be resolved by hand
    bool destructive = false;          // destructive items are never staged
};

struct SchemaDiffResult {
    std::vector<DiffItem> items;
    std::string source_label;
    std::string target_label;
    bool truncated = false;
};

void to_json(Json &j, const DiffDetail &d);
void to_json(Json &j, const DiffItem &d);
void to_json(Json &j, const SchemaDiffResult &r);

/// "postgresql", "mysql" or "sqlite" from a snapshot's engine text ("mariadb" is "mysql",
/// anything unknown is "postgresql").
std::string dialect_of(std::string_view engine);

/// quoted name, type, then collation, generation or identity, NOT NULL and DEFAULT as the column
/// has them (MySQL: the whole definition, as MODIFY COLUMN restates it).
std::string column_definition_sql(std::string_view dialect, const SnapshotColumn &c);

/// What follows a MySQL column's type in its definition: collation, generation or nullability,
/// default, auto-increment and ON UPDATE, its own CHECK and its comment.
std::string mysql_column_tail(const SnapshotColumn &c);

/// Whether a SQLite default text is a literal (number, string, blob, NULL, TRUE, FALSE,
/// CURRENT_*) or already parenthesised; anything else is an expression.
bool sqlite_literal_default(std::string_view text);
std::string enum_add_value_sql(std::string_view dialect, std::string_view schema, std::string_view enum_name,
                               std::string_view label);

DiffItem make_diff_item(std::string object_type, std::string name, std::string kind, std::vector<DiffDetail> detail,
                        std::vector<std::string> sync_sql, bool destructive);
DiffDetail make_diff_detail(std::string label, std::string old_value, std::string new_value);

/// Texts joined by ", ".
std::string join_list(const std::vector<std::string> &parts);

} // namespace korvanta::schemadiff
