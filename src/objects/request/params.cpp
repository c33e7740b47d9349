/*
 * Turns the JSON parameters of a DDL request into typed records. PostgreSQL requests enter through
 * read_params, which normalises the value before the matching read_json here pulls the fields by
 * position and hands the action node on to its own reader. SQLite requests take a separate path
 * that normalises the value itself, picks the members by hand and reports every failure it detects
 * as Error instead of ReadError.
 */
#include "objects/request/params.hpp"

#include "objects/request/reading.hpp"
#include "util/error.hpp"

#include <fmt/format.h>

namespace korvanta::objects {

using json::RecordReader;

// The record's name in the readers' texts ("struct SequenceParams").
template <class A> constexpr std::string_view kRecordName = {};
// The primary template is empty, so an action type used without a specialization would still
// compile but leave the record nameless in error texts. The names are those of the aliases in
// params.hpp.
template <> constexpr std::string_view kRecordName<SequenceAction> = "SequenceParams";
template <> constexpr std::string_view kRecordName<EnumAction> = "EnumParams";
template <> constexpr std::string_view kRecordName<ExtensionAction> = "ExtensionParams";
template <> constexpr std::string_view kRecordName<TriggerAction> = "TriggerParams";
template <> constexpr std::string_view kRecordName<TableAction> = "TableParams";
template <> constexpr std::string_view kRecordName<RoleAction> = "RoleParams";
template <> constexpr std::string_view kRecordName<IndexAction> = "IndexParams";
template <> constexpr std::string_view kRecordName<ConstraintAction> = "ConstraintParams";

// The numbers passed to the reader are positions in the field list, so list and indexes must
// change together. The same positions serve the array form: public, seq1 and an action, in that
// order, fill schema, name and action.
template <class A> NamedParams<A> NamedParams<A>::read_json(const json::Node &n) {
    return read_record<NamedParams>(n, kRecordName<A>, {"schema", "name", "action"}, [](RecordReader &r) {
        NamedParams p;
        p.schema = r.required<std::string>(0);
        p.name = r.required<std::string>(1);
        p.action = r.required<A>(2);
        return p;
    });
}

// Same scheme with the table inserted before the name, which moves the name to position 2 and the
// action to 3; array input has to follow this order.
template <class A> OnTableParams<A> OnTableParams<A>::read_json(const json::Node &n) {
    return read_record<OnTableParams>(n, kRecordName<A>, {"schema", "table", "name", "action"}, [](RecordReader &r) {
        OnTableParams p;
        p.schema = r.required<std::string>(0);
        p.table = r.required<std::string>(1);
        p.name = r.required<std::string>(2);
        p.action = r.required<A>(3);
        return p;
    });
}

// The member templates are defined in this source file, so other files can link only against the
// instantiations listed here. A new alias in params.hpp needs its own line, placed after its name
// specialization.
template struct NamedParams<SequenceAction>;
template struct NamedParams<EnumAction>;
template struct NamedParams<ExtensionAction>;
template struct NamedParams<TriggerAction>;
template struct NamedParams<TableAction>;
template struct NamedParams<RoleAction>;
template struct OnTableParams<IndexAction>;
template struct OnTableParams<ConstraintAction>;

ViewParams ViewParams::read_json(const json::Node &n) {
    return read_record<ViewParams>(n, "ViewParams", {"schema", "name", "materialized", "action"}, [](RecordReader &r) {
        ViewParams p;
        p.schema = r.required<std::string>(0);
        p.name = r.required<std::string>(1);
        // Required from the request; the false in the struct is just the value before reading and
        // never stands in for a missing member.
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

// Checks run in a fixed order: action, op, columns, foreign keys, name, and last whether the op is
// known. The first failure decides the message, so an unknown op without a name reports the
// missing name.
SqliteTableRequest read_sqlite_table_request(const json::Node &raw) {
    const json::Node params = plain_value(raw);
    const json::Node *action = params.is_object() ? params.find("action") : nullptr;
    if (!action) throw Error("missing action");
    // An action that is present but not an object, for example a text, ends up here as a missing
    // op, not as a missing action.
    const json::Node *op = action->is_object() ? action->find("op") : nullptr;
    if (!op || !op->is_string()) throw Error("missing op");
    SqliteTableRequest req;
    req.op = op->str;
    // Absent columns leave the list empty. A null is not treated as absent here, unlike for
    // foreign_keys below, but goes to the list reader.
    if (const json::Node *cols = action->find("columns")) {
        try {
            // The elements need no further normalising, because plain_value has already worked
            // through all nested levels.
            req.columns = json::read<std::vector<SqliteColumn>>(*cols);
        } catch (const json::ReadError &e) {
            throw Error(e.message());
        }
    }
    // Null and absent both mean no foreign keys, so either leaves the list empty.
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
