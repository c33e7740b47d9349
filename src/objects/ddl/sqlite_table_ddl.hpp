#pragma once
// SQLite table statements for the table designer. Every statement addresses the schema "main".
#include "objects/request/records.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace korvanta::objects {

/// Throws "column type is required" or "invalid characters in type".
void validate_sqlite_type(std::string_view type);
/// One CREATE TABLE statement.
std::string sqlite_create_table_sql(std::string_view table, const std::vector<SqliteColumn> &columns);
/// Create a scratch table from `columns`, copy the rows by column name, drop the table, rename
/// the scratch table: four statements.
std::vector<std::string> sqlite_rebuild_table_sql(std::string_view table, const std::vector<SqliteColumn> &columns);
/// The statements that turn `current` (as read from the file) into `wanted`: renames and appended
/// columns in place when that is all that changed, otherwise a rebuild.
std::vector<std::string> sqlite_edit_table_sql(std::string_view table, const std::vector<SqliteColumn> &current,
                                               const std::vector<SqliteColumn> &wanted);
/// Throws when a column is AUTOINCREMENT (a rebuild would lose the rowid counter).
void check_sqlite_rebuildable(const std::vector<SqliteColumn> &columns);

} // namespace korvanta::objects
