#include "objects/request/params.hpp"

#include "objects/request/reading.hpp"
#include "util/error.hpp"

#include <fmt/format.h>

namespace korvanta::objects {

using json::RecordReader;

// Records of three fields: schema, name, action.
template <class P, class A> static P read_named(const json::Node &n, std::string_view record) {
    return read_record<P>(n, record, {"schema", "name", "action"}, [](RecordReader &r) {
        P p;
        p.schema = r.required<std::string>(0);
        p.name = r.required<std::string>(1);
        p.action = r.required<A>(2);
        return p;
    });
}

// Records of four fields: schema, table, name, action.
template <class P, class A> static P read_on_table(const json::Node &n, std::string_view record) {
    return read_record<P>(n, record, {"schema", "table", "name", "action"}, [](RecordReader &r) {
        P p;
        p.schema = r.required<std::string>(0);
        p.table = r.required<std::string>(1);
        p.name = r.required<std::string>(2);
        p.action = r.required<A>(3);
        return p;
    });
}

SequenceParams SequenceParams::read_json(const json::Node &n) {
    return read_named<SequenceParams, SequenceAction>(n, "SequenceParams");
}
EnumParams EnumParams::read_json(const json::Node &n) {
    return read_named<EnumParams, EnumAction>(n, "EnumParams");
}
ExtensionParams ExtensionParams::read_json(const json::Node &n) {
    return read_named<ExtensionParams, ExtensionAction>(n, "ExtensionParams");
}
TriggerParams TriggerParams::read_json(const json::Node &n) {
    return read_named<TriggerParams, TriggerAction>(n, "TriggerParams");
}
TableParams TableParams::read_json(const json::Node &n) {
    return read_named<TableParams, TableAction>(n, "TableParams");
}
RoleParams RoleParams::read_json(const json::Node &n) {
    return read_named<RoleParams, RoleAction>(n, "RoleParams");
}
IndexParams IndexParams::read_json(const json::Node &n) {
    return read_on_table<IndexParams, IndexAction>(n, "IndexParams");
}
ConstraintParams ConstraintParams::read_json(const json::Node &n) {
    return read_on_table<ConstraintParams, ConstraintAction>(n, "ConstraintParams");
}

ViewParams ViewParams::read_json(const json::Node &n) {
    return read_record<ViewParams>(n, "ViewParams", {"schema", "name", "materialized", "action"}, [](RecordReader &r) {
        ViewParams p;
        p.schema = r.required<std::string>(0);
        p.name = r.required<std::string>(1);
        p.materialized = r.required<bool>(2);
        p.action = r.required<ViewAction>(3);
        return p;
    });
}

FunctionParams FunctionParams::read_json(const json::Node &n) {
    return read_record<FunctionParams>(n, "FunctionParams", {"schema", "name", "is_procedure", "action"},
                                       [](RecordReader &r) {
                                           FunctionParams p;
                                           p.schema = r.required<std::string>(0);
                                           p.name = r.required<std::string>(1);
                                           p.is_procedure = r.required<bool>(2);
                                           p.action = r.required<FunctionAction>(3);
                                           return p;
                                       });
}

SqliteTableRequest read_sqlite_table_request(const json::Node &raw) {
    const json::Node params = plain_value(raw);
    const json::Node *action = params.is_object() ? params.find("action") : nullptr;
    if (!action) throw Error("missing action");
    const json::Node *op = action->is_object() ? action->find("op") : nullptr;
    if (!op || !op->is_string()) throw Error("missing op");
    SqliteTableRequest req;
    req.op = op->str;
    if (const json::Node *cols = action->find("columns")) {
        try {
            req.columns = json::read<std::vector<SqliteColumn>>(*cols);
        } catch (const json::ReadError &e) {
            throw Error(e.message());
        }
    }
    if (const json::Node *fks = action->find("foreign_keys"); fks && !fks->is_null()) {
        try {
            req.foreign_keys = json::read<std::vector<TableForeignKey>>(*fks);
        } catch (const json::ReadError &e) {
            throw Error(e.message());
        }
    }
    const json::Node *name = params.find("name");
    if (!name || !name->is_string()) throw Error("missing name");
    req.name = name->str;
    if (req.op != "create" && req.op != "edit" && req.op != "rebuild")
        throw Error(fmt::format("unknown op {}", req.op));
    return req;
}

} // namespace korvanta::objects
