#pragma once
// Column, argument and foreign-key records inside object editor requests.
#include "util/json_read.hpp"

#include <optional>
#include <string>
#include <vector>

namespace korvanta::objects {

/// One column of a PostgreSQL table.
struct TableColumn {
    std::string name;
    std::string type;
    bool nullable = true;
    std::optional<std::string> default_value; // wire name "default"
    bool is_pk = false;
    std::optional<bool> unique;

    static TableColumn read_json(const json::Node &n);
    bool operator==(const TableColumn &) const = default;
};

/// One column of a SQLite table.
struct SqliteColumn {
    std::string name;
    std::string type;
    bool nullable = true;
    std::optional<std::string> default_value; // wire name "default"
    bool is_pk = false;
    bool auto_increment = false;
    bool unique = false;

    static SqliteColumn read_json(const json::Node &n);
    bool operator==(const SqliteColumn &) const = default;
};

/// A foreign key declared with a new table (also the fields of a foreign-key constraint).
struct TableForeignKey {
    std::vector<std::string> columns;
    std::string ref_schema;
    std::string ref_table;
    std::vector<std::string> ref_columns;
    std::optional<std::string> on_delete;
    std::optional<std::string> on_update;
    std::optional<bool> deferrable;
    std::optional<bool> initially_deferred;

    static TableForeignKey read_json(const json::Node &n);
    bool operator==(const TableForeignKey &) const = default;
};

/// One argument of a function or procedure.
struct FunctionArg {
    std::string mode;
    std::string name;
    std::string type;

    static FunctionArg read_json(const json::Node &n);
    bool operator==(const FunctionArg &) const = default;
};

/// Reads the fields of a foreign key from a reader whose fields start at `first`.
TableForeignKey read_foreign_key_fields(json::RecordReader &r, std::size_t first);
extern const std::vector<std::string_view> kForeignKeyFields;

/// A column list straight from a command argument (newColumns): any JSON value.
std::vector<TableColumn> read_table_columns(const json::Node &n);
std::vector<SqliteColumn> read_sqlite_columns(const json::Node &n);

} // namespace korvanta::objects
