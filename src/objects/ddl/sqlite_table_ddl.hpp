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
    std::vector<Index> indexes;           // explicit CREATE INDEX statements
    std::vector<std::string> triggers;    // CREATE TRIGGER statements
    std::vector<std::string> primary_key; // the key's columns in key order (not column order)
    /// Generated columns, which the column list leaves out: each with the plain column it
    /// follows in the table (empty when it comes first).
    struct Generated {
        std::string name, after;
    };
    std::vector<Generated> generated;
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
/// COLLATE and multi-column UNIQUE clauses, its key order, generated columns and AUTOINCREMENT
/// counter, and gets its indexes and triggers back. Rows are copied over the columns both lists
/// share; a column renamed at its position (same type, default and nullability) keeps its values
/// and is renamed by SQLite afterwards, which also rewrites what names it. Runs inside one
/// transaction with foreign keys off (the change executor sees to that).
std::vector<std::string> sqlite_rebuild_table_sql(std::string_view table, const SqliteTableShape &current,
                                                  const std::vector<SqliteColumn> &columns);
/// The statements that turn `current` (as read from the file) into `wanted`: renames and appended
/// columns in place when that is all that changed, otherwise a rebuild.
std::vector<std::string> sqlite_edit_table_sql(std::string_view table, const std::vector<SqliteColumn> &current,
                                               const std::vector<SqliteColumn> &wanted);
std::vector<std::string> sqlite_edit_table_sql(std::string_view table, const SqliteTableShape &current,
                                               const std::vector<SqliteColumn> &wanted);

} // namespace korvanta::objects
