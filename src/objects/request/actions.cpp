/*
 * Turns JSON request nodes into typed action objects, one reader for each kind of database object.
 * Each reader first has read_tag match the node against a list of action names, then branches on
 * the resulting index, which is the name's position in that list. Branches with fields hand the
 * tag, a label, the field names and a small callback to read_variant; branches without fields call
 * read_unit_variant and return an empty struct. Inside a callback the number given to the
 * RecordReader is the field's position in the name list, so names and numbers must change
 * together. The readers share no mutable state and can be called in any order.
 */
#include "objects/request/actions.hpp"

#include "objects/request/reading.hpp"

namespace korvanta::objects {

using json::RecordReader;
using Strings = std::vector<std::string>;

// The using-directive stays inside the function because several action namespaces define types
// with the same names, such as Create and Drop. At file scope those names would become ambiguous.
EnumAction EnumAction::read_json(const json::Node &n) {
    using namespace enum_action;
    // The order of this list fixes the case numbers below: "rename_value" is fourth, so it arrives
    // as index 3. Inserting a name anywhere but at the end shifts the later cases.
    Tag t = read_tag(n, "EnumAction", {"create", "rename_type", "add_value", "rename_value", "drop"});
    switch (t.index) {
    case 0:
        return {read_variant<Create>(t, "EnumAction::Create", {"labels"},
                                     [](RecordReader &r) { return Create{r.required<Strings>(0)}; })};
    case 1:
        return {read_variant<RenameType>(t, "EnumAction::RenameType", {"new_name"},
                                         [](RecordReader &r) { return RenameType{r.required<std::string>(0)}; })};
    case 2:
        // The callback captures t because it has to know which form the payload took. The capture
        // is by reference to a local, so the callback must not outlive this call.
        return {read_variant<AddValue>(
            t, "EnumAction::AddValue", {"value", "if_not_exists", "before", "after"}, [&t](RecordReader &r) {
                AddValue a;
                a.value = r.required<std::string>(0);
                // In the array form fields are found by position, so this flag has to be present
                // for "before" and "after" to keep positions 2 and 3. In the other form fields go
                // by name, and a missing flag reads as false.
                a.if_not_exists = t.rest.is_array() ? r.required<bool>(1) : r.with_default<bool>(1, false);
                // Either neighbour may be left out, and an absent one stays distinct from an empty
                // label.
                a.before = r.optional<std::string>(2);
                a.after = r.optional<std::string>(3);
                return a;
            })};
    case 3:
        return {read_variant<RenameValue>(t, "EnumAction::RenameValue", {"from", "to"}, [](RecordReader &r) {
            RenameValue a;
            a.from = r.required<std::string>(0);
            a.to = r.required<std::string>(1);
            return a;
        })};
    default:
        // Drop has no fields, so nothing is taken from this call. It still runs first, so that if
        // it throws on the tag no Drop is returned.
        read_unit_variant(t);
        return {Drop{}};
    }
}

// Create and Replace both carry just a definition, yet remain separate types so that later code
// can tell which one was asked for.
ViewAction ViewAction::read_json(const json::Node &n) {
    using namespace view_action;
    Tag t = read_tag(n, "ViewAction", {"create", "replace", "refresh", "drop"});
    switch (t.index) {
    case 0:
        return {read_variant<Create>(t, "ViewAction::Create", {"definition"},
                                     [](RecordReader &r) { return Create{r.required<std::string>(0)}; })};
    case 1:
        return {read_variant<Replace>(t, "ViewAction::Replace", {"definition"},
                                      [](RecordReader &r) { return Replace{r.required<std::string>(0)}; })};
    case 2:
        read_unit_variant(t);
        return {Refresh{}};
    default:
        read_unit_variant(t);
        return {Drop{}};
    }
}

ExtensionAction ExtensionAction::read_json(const json::Node &n) {
    using namespace extension_action;
    // "drop" is third here, not last as in the other lists, so index 2 has no case of its own and
    // falls to the default branch, while "update" is case 3.
    Tag t = read_tag(n, "ExtensionAction", {"create", "set_schema", "drop", "update"});
    switch (t.index) {
    case 0:
        // The version is optional for both create and update, so a request can leave it open.
        return {read_variant<Create>(t, "ExtensionAction::Create", {"version"},
                                     [](RecordReader &r) { return Create{r.optional<std::string>(0)}; })};
    case 1:
        return {read_variant<SetSchema>(t, "ExtensionAction::SetSchema", {"new_schema"},
                                        [](RecordReader &r) { return SetSchema{r.required<std::string>(0)}; })};
    case 3:
        return {read_variant<Update>(t, "ExtensionAction::Update", {"version"},
                                     [](RecordReader &r) { return Update{r.optional<std::string>(0)}; })};
    default:
        read_unit_variant(t);
        return {Drop{}};
    }
}

// With two names in the list a single test is enough: index 0 is create, and what remains is drop.
IndexAction IndexAction::read_json(const json::Node &n) {
    using namespace index_action;
    Tag t = read_tag(n, "IndexAction", {"create", "drop"});
    if (t.index == 0) {
        return {read_variant<Create>(t, "IndexAction::Create", {"unique", "method", "columns", "predicate"},
                                     [](RecordReader &r) {
                                         Create c;
                                         c.unique = r.required<bool>(0);
                                         c.method = r.required<std::string>(1);
                                         c.columns = r.required<Strings>(2);
                                         // An absent predicate stays distinct from an empty one,
                                         // so an index over the whole table can be told from a
                                         // partial one.
                                         c.predicate = r.optional<std::string>(3);
                                         return c;
                                     })};
    }
    read_unit_variant(t);
    return {Drop{}};
}

ConstraintAction ConstraintAction::read_json(const json::Node &n) {
    using namespace constraint_action;
    Tag t = read_tag(n, "ConstraintAction", {"check", "unique", "primary_key", "foreign_key", "drop"});
    switch (t.index) {
    case 0:
        return {read_variant<Check>(t, "ConstraintAction::Check", {"expression"},
                                    [](RecordReader &r) { return Check{r.required<std::string>(0)}; })};
    case 1:
        return {read_variant<Unique>(t, "ConstraintAction::Unique", {"columns"},
                                     [](RecordReader &r) { return Unique{r.required<Strings>(0)}; })};
    case 2:
        return {read_variant<PrimaryKey>(t, "ConstraintAction::PrimaryKey", {"columns"},
                                         [](RecordReader &r) { return PrimaryKey{r.required<Strings>(0)}; })};
    case 3:
        // The field names and their reader come as a shared pair instead of being written out
        // here. The 0 passed to the reader has to agree with where those fields start in the list.
        return {read_variant<ForeignKey>(t, "ConstraintAction::ForeignKey", kForeignKeyFields,
                                         [](RecordReader &r) { return read_foreign_key_fields(r, 0); })};
    default:
        read_unit_variant(t);
        return {Drop{}};
    }
}

SequenceAction SequenceAction::read_json(const json::Node &n) {
    using namespace sequence_action;
    Tag t = read_tag(n, "SequenceAction", {"create", "alter", "restart", "drop"});
    switch (t.index) {
    case 0:
        return {read_variant<Create>(t, "SequenceAction::Create",
                                     {"increment", "min_value", "max_value", "start", "cycle"}, [](RecordReader &r) {
                                         Create c;
                                         // The numeric settings are kept as text, so this reader
                                         // does not parse them or limit their range.
                                         c.increment = r.optional<std::string>(0);
                                         c.min_value = r.optional<std::string>(1);
                                         c.max_value = r.optional<std::string>(2);
                                         c.start = r.optional<std::string>(3);
                                         // Create must state cycle, whereas alter reads it as
                                         // optional, which lets an alter tell "leave as is" from
                                         // an explicit false.
                                         c.cycle = r.required<bool>(4);
                                         return c;
                                     })};
    case 1:
        return {read_variant<Alter>(t, "SequenceAction::Alter", {"increment", "min_value", "max_value", "cycle"},
                                    [](RecordReader &r) {
                                        Alter a;
                                        a.increment = r.optional<std::string>(0);
                                        a.min_value = r.optional<std::string>(1);
                                        a.max_value = r.optional<std::string>(2);
                                        // Alter has no "start" field, so the positions differ from
                                        // create: cycle is at 3 here and at 4 there. Copying lines
                                        // between the two callbacks needs renumbering.
                                        a.cycle = r.optional<bool>(3);
                                        return a;
                                    })};
    case 2:
        // The restart value may be absent, which still gives a Restart, only without a number.
        return {read_variant<Restart>(t, "SequenceAction::Restart", {"with"},
                                      [](RecordReader &r) { return Restart{r.optional<std::string>(0)}; })};
    default:
        read_unit_variant(t);
        return {Drop{}};
    }
}

FunctionAction FunctionAction::read_json(const json::Node &n) {
    using namespace function_action;
    Tag t = read_tag(n, "FunctionAction", {"create_or_replace", "drop"});
    if (t.index == 0) {
        return {read_variant<CreateOrReplace>(t, "FunctionAction::CreateOrReplace",
                                              {"args", "return_type", "language", "body", "volatility", "strict"},
                                              [](RecordReader &r) {
                                                  CreateOrReplace c;
                                                  // Each argument is a record of its own, so this
                                                  // field reads a nested list of FunctionArg instead
                                                  // of plain strings.
                                                  c.args = r.required<std::vector<FunctionArg>>(0);
                                                  c.return_type = r.optional<std::string>(1);
                                                  c.language = r.required<std::string>(2);
                                                  c.body = r.required<std::string>(3);
                                                  c.volatility = r.optional<std::string>(4);
                                                  c.strict = r.required<bool>(5);
                                                  return c;
                                              })};
    }
    // Unlike most drops this one has a field: overloaded functions share a name, and the argument
    // types tell them apart. A function without arguments is given as an empty list.
    return {read_variant<Drop>(t, "FunctionAction::Drop", {"arg_types"},
                               [](RecordReader &r) { return Drop{r.required<Strings>(0)}; })};
}

TriggerAction TriggerAction::read_json(const json::Node &n) {
    using namespace trigger_action;
    Tag t = read_tag(n, "TriggerAction", {"create", "enable", "disable", "drop"});
    switch (t.index) {
    case 0:
        return {read_variant<Create>(
            t, "TriggerAction::Create",
            {"table", "timing", "events", "orientation", "function_schema", "function_name", "function_args", "when"},
            [](RecordReader &r) {
                Create c;
                c.table = r.required<std::string>(0);
                c.timing = r.required<std::string>(1);
                // A list, since one trigger can fire on several events.
                c.events = r.required<Strings>(2);
                c.orientation = r.required<std::string>(3);
                c.function_schema = r.required<std::string>(4);
                c.function_name = r.required<std::string>(5);
                c.function_args = r.required<Strings>(6);
                // Last of the eight names, hence position 7; it is optional, so a trigger without
                // a condition leaves it unset.
                c.when = r.optional<std::string>(7);
                return c;
            })};
    case 1:
        return {read_variant<Enable>(t, "TriggerAction::Enable", {"table"},
                                     [](RecordReader &r) { return Enable{r.required<std::string>(0)}; })};
    case 2:
        return {read_variant<Disable>(t, "TriggerAction::Disable", {"table"},
                                      [](RecordReader &r) { return Disable{r.required<std::string>(0)}; })};
    default:
        // Enable, disable and drop all carry the table, because in PostgreSQL a trigger's name is
        // unique only within its table.
        return {read_variant<Drop>(t, "TriggerAction::Drop", {"table"},
                                   [](RecordReader &r) { return Drop{r.required<std::string>(0)}; })};
    }
}

TableAction TableAction::read_json(const json::Node &n) {
    using namespace table_action;
    Tag t = read_tag(n, "TableAction", {"create", "edit", "options", "drop"});
    switch (t.index) {
    case 0:
        return {read_variant<Create>(t, "TableAction::Create", {"columns", "tablespace", "foreign_keys"},
                                     [](RecordReader &r) {
                                         Create c;
                                         c.columns = r.required<std::vector<TableColumn>>(0);
                                         c.tablespace = r.optional<std::string>(1);
                                         // A request without foreign keys reads as an empty list,
                                         // so code using the result needs no separate case for a
                                         // missing one.
                                         c.foreign_keys = r.with_default<std::vector<TableForeignKey>>(2, {});
                                         return c;
                                     })};
    case 1:
        return {read_variant<Edit>(t, "TableAction::Edit", {"columns", "old_columns"}, [](RecordReader &r) {
            Edit e;
            e.columns = r.required<std::vector<TableColumn>>(0);
            // The request brings the earlier columns along with the wanted ones, so both sides of
            // the edit are available without a lookup here.
            e.old_columns = r.required<std::vector<TableColumn>>(1);
            return e;
        })};
    case 2:
        return {read_variant<Options>(t, "TableAction::Options", {"tablespace", "rls"}, [](RecordReader &r) {
            Options o;
            // Both options are optional, so a request can change one and leave the other unset.
            o.tablespace = r.optional<std::string>(0);
            o.rls = r.optional<std::string>(1);
            return o;
        })};
    default:
        read_unit_variant(t);
        return {Drop{}};
    }
}

namespace {

// Order matters: read_role_attributes reads these by position, from "login" at 0 to "members" at
// 10. The views point at string literals, which live as long as the program.
const std::vector<std::string_view> kRoleFields = {"login",       "superuser",   "createdb",  "createrole",
                                                   "inherit",     "replication", "bypassrls", "connection_limit",
                                                   "valid_until", "password",    "members"};
// Positions 0 to 5 match the reads in read_privilege_change; grant and revoke share this list.
const std::vector<std::string_view> kPrivilegeFields = {"object_class", "object_schema", "object_name",
                                                        "privileges",   "grantee",       "grant_option"};

// T is either Create or Edit of role_action, which have the same member names but no conversion
// shown between them, so one template fills both. A new attribute needs a name in kRoleFields, a
// line here and a member in both types.
template <class T> T read_role_attributes(RecordReader &r) {
    T a;
    a.login = r.required<bool>(0);
    a.superuser = r.required<bool>(1);
    a.createdb = r.required<bool>(2);
    a.createrole = r.required<bool>(3);
    a.inherit = r.required<bool>(4);
    a.replication = r.required<bool>(5);
    a.bypassrls = r.required<bool>(6);
    // Read as a signed 64-bit integer, so negative values can be represented.
    a.connection_limit = r.required<std::int64_t>(7);
    a.valid_until = r.required<std::string>(8);
    a.password = r.required<std::string>(9);
    a.members = r.required<Strings>(10);
    return a;
}

// Fills Grant or Revoke from the same six fields, so a privilege change is described alike in both
// directions and only the type tells them apart.
template <class T> T read_privilege_change(RecordReader &r) {
    T p;
    p.object_class = r.required<std::string>(0);
    // The one optional field of the six, so an object can be named without a schema.
    p.object_schema = r.optional<std::string>(1);
    p.object_name = r.required<std::string>(2);
    p.privileges = r.required<Strings>(3);
    p.grantee = r.required<std::string>(4);
    p.grant_option = r.required<bool>(5);
    return p;
}

} // namespace

RoleAction RoleAction::read_json(const json::Node &n) {
    using namespace role_action;
    Tag t = read_tag(n, "RoleAction", {"create", "edit", "drop", "grant", "revoke"});
    switch (t.index) {
    case 0:
        // The template instance is passed directly as the callback, and its type argument must
        // match the one given to read_variant.
        return {read_variant<Create>(t, "RoleAction::Create", kRoleFields, read_role_attributes<Create>)};
    case 1:
        return {read_variant<Edit>(t, "RoleAction::Edit", kRoleFields, read_role_attributes<Edit>)};
    case 2:
        read_unit_variant(t);
        return {Drop{}};
    case 3:
        return {read_variant<Grant>(t, "RoleAction::Grant", kPrivilegeFields, read_privilege_change<Grant>)};
    default:
        return {read_variant<Revoke>(t, "RoleAction::Revoke", kPrivilegeFields, read_privilege_change<Revoke>)};
    }
}

} // namespace korvanta::objects
