#pragma once
// The parameter records that build_object_ddl reads per object kind, and the SQLite table request.
#include "objects/request/actions.hpp"
#include "objects/request/reading.hpp"
#include "objects/request/records.hpp"
#include "util/json_read.hpp"

#include <string>
#include <vector>

namespace korvanta::objects {

/// The record of an object and the action on it: schema, name, action.
template <class Action> struct NamedParams {
    std::string schema, name;
    Action action;
    static NamedParams read_json(const json::Node &n);
};

/// The record of an object that belongs to a table: schema, table, name, action.
template <class Action> struct OnTableParams {
    std::string schema, table, name;
    Action action;
    static OnTableParams read_json(const json::Node &n);
};

using SequenceParams = NamedParams<SequenceAction>;
using EnumParams = NamedParams<EnumAction>;
using ExtensionParams = NamedParams<ExtensionAction>;
using TriggerParams = NamedParams<TriggerAction>;
using TableParams = NamedParams<TableAction>;
using RoleParams = NamedParams<RoleAction>;
using IndexParams = OnTableParams<IndexAction>;
using ConstraintParams = OnTableParams<ConstraintAction>;

struct ViewParams {
    std::string schema, name;
    bool materialized = false;
    ViewAction action;
    static ViewParams read_json(const json::Node &n);
};

struct FunctionParams {
    std::string schema, name;
    bool is_procedure = false;
    FunctionAction action;
    static FunctionParams read_json(const json::Node &n);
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
