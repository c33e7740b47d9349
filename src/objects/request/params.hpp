#pragma once
// The parameter records that build_object_ddl reads per object kind, and the SQLite table request.
#include "objects/request/actions.hpp"
#include "objects/request/reading.hpp"
#include "objects/request/records.hpp"
#include "util/json_read.hpp"

#include <string>
#include <vector>

namespace korvanta::objects {

struct SequenceParams {
    std::string schema, name;
    SequenceAction action;
    static SequenceParams read_json(const json::Node &n);
};

struct EnumParams {
    std::string schema, name;
    EnumAction action;
    static EnumParams read_json(const json::Node &n);
};

struct ViewParams {
    std::string schema, name;
    bool materialized = false;
    ViewAction action;
    static ViewParams read_json(const json::Node &n);
};

struct ExtensionParams {
    std::string schema, name;
    ExtensionAction action;
    static ExtensionParams read_json(const json::Node &n);
};

struct IndexParams {
    std::string schema, table, name;
    IndexAction action;
    static IndexParams read_json(const json::Node &n);
};

struct ConstraintParams {
    std::string schema, table, name;
    ConstraintAction action;
    static ConstraintParams read_json(const json::Node &n);
};

struct FunctionParams {
    std::string schema, name;
    bool is_procedure = false;
    FunctionAction action;
    static FunctionParams read_json(const json::Node &n);
};

struct TriggerParams {
    std::string schema, name;
    TriggerAction action;
    static TriggerParams read_json(const json::Node &n);
};

struct TableParams {
    std::string schema, name;
    TableAction action;
    static TableParams read_json(const json::Node &n);
};

struct RoleParams {
    std::string schema, name;
    RoleAction action;
    static RoleParams read_json(const json::Node &n);
};

/// Reads a parameter record from a request value as it came (any key order, duplicates).
template <class T> T read_params(const json::Node &params) {
    return json::read<T>(plain_value(params));
}

/// The SQLite table request: the action's op and columns, and the table name.
struct SqliteTableRequest {
    std::string op; // "create", "edit" or "rebuild"
    std::vector<SqliteColumn> columns;
    std::vector<TableForeignKey> foreign_keys; // create only
    std::string name;
};

/// Reads `params` of build_object_ddl on a SQLite connection; throws Error with the request's texts.
SqliteTableRequest read_sqlite_table_request(const json::Node &params);

} // namespace korvanta::objects
