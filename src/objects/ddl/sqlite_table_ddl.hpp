#pragma once
// SQLite table statements for the table designer. Every statement addresses the schema "main".
#include "objects/request/records.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace korvanta::objects {

/// What a rebuild must carry over besides the columns, as read from the file.
struct SqliteTableShape {
    std::vector<SqliteColumn> columns;
    std::string create_sql; // the table's CREATE TABLE text as stored; empty when unknown
    struct Index {
        std::string sql;
        std::vector<std::string> columns; // the named columns (expressions leave none)
    };
    std::vector<Index> indexes;        // explicit CREATE INDEX statements
    std::vector<std::string> triggers; // CREATE TRIGGER statements
};

/// Throws "column type is required" or "invalid characters in type".
void validate_sqlite_type(std::string_view type);
/// One CREATE TABLE statement; `foreign_keys` become table-level FOREIGN KEY clauses.
std::string sqlite_create_table_sql(std::string_view table, const std::vector<SqliteColumn> &columns,
                                    const std::vector<TableForeignKey> &foreign_keys = {});
/// Create a scratch table from `columns`, copy the rows by column name, drop the table, rename
/// the scratch table: four statements.
std::vector<std::string> sqlite_rebuild_table_sql(std::string_view table, const std::vector<SqliteColumn> &columns);
/// The rebuild of a table read from the file: the new table keeps the old one's CHECK, FOREIGN KEY,
/// COLLATE and multi-column UNIQUE clauses, its AUTOINCREMENT counter, and gets its indexes and
/// triggers back; rows are copied over the columns both lists share. Runs inside one transaction
/// with foreign keys off (the change executor sees to that).
std::vector<std::string> sqlite_rebuild_table_sql(std::string_view table, const SqliteTableShape &current,
                                                  const std::vector<SqliteColumn> &columns);
/// The statements that turn `current` (as read from the file) into `wanted`: renames and appended
/// columns in place when that is all that changed, otherwise a rebuild.
std::vector<std::string> sqlite_edit_table_sql(std::string_view table, const std::vector<SqliteColumn> &current,
                                               const std::vector<SqliteColumn> &wanted);
std::vector<std::string> sqlite_edit_table_sql(std::string_view table, const SqliteTableShape &current,
                                               const std::vector<SqliteColumn> &wanted);

} // namespace korvanta::objects
