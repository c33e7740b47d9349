/*
 * Gives the action part of an editor request a typed form: an outer struct per object kind holds a
 * variant v whose current alternative says which operation was asked for. The outer structs are
 * embedded as the action field of the parameter records in params.hpp, and their read_json turns
 * the JSON node into v. Names of the object itself mostly stay in those outer records, so an
 * alternative carries just what its operation needs beyond them. A default-constructed action
 * holds the first alternative, so it means something only after it has been read.
 */
#pragma once
// The "op"-tagged actions of the object editors, one variant per op.
#include "objects/request/records.hpp"
#include "util/json_read.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace korvanta::objects {

namespace enum_action {
// The labels keep request order in the vector, and in PostgreSQL the order in which enum labels
// are declared is also their sort order.
struct Create {
    std::vector<std::string> labels;
};
struct RenameType {
    std::string new_name;
};
// PostgreSQL places the new label next to an existing one through BEFORE or AFTER; with neither it
// goes to the end of the enum.
struct AddValue {
    std::string value;
    bool if_not_exists = false;
    std::optional<std::string> before;
    std::optional<std::string> after;
};
struct RenameValue {
    std::string from;
    std::string to;
};
struct Drop {};
} // namespace enum_action

struct EnumAction {
    // Alternatives without fields, such as Drop, are still types of their own, so the held type
    // alone identifies the operation.
    std::variant<enum_action::Create, enum_action::RenameType, enum_action::AddValue, enum_action::RenameValue,
                 enum_action::Drop>
        v;
    static EnumAction read_json(const json::Node &n);
};

namespace view_action {
struct Create {
    std::string definition;
};
struct Replace {
    std::string definition;
};
struct Refresh {};
struct Drop {};
} // namespace view_action

// Whether the view is materialized is not part of the action; it travels beside it in
// ViewParams::materialized, so code handling Refresh or Drop needs both.
struct ViewAction {
    std::variant<view_action::Create, view_action::Replace, view_action::Refresh, view_action::Drop> v;
    static ViewAction read_json(const json::Node &n);
};

namespace extension_action {
// An absent version leaves the choice to the server, which then installs the extension's default
// version.
struct Create {
    std::optional<std::string> version;
};
struct SetSchema {
    std::string new_schema;
};
struct Drop {};
/// Moves an installed extension to another version, in place; without one, to the default version.
struct Update {
    std::optional<std::string> version;
};
} // namespace extension_action

struct ExtensionAction {
    std::variant<extension_action::Create, extension_action::SetSchema, extension_action::Drop,
                 extension_action::Update>
        v;
    static ExtensionAction read_json(const json::Node &n);
};

namespace index_action {
// The table is not repeated here because OnTableParams carries it next to the index name. An
// absent predicate means an index over all rows, a present one a partial index.
struct Create {
    bool unique = false;
    std::string method;
    std::vector<std::string> columns;
    std::optional<std::string> predicate;
};
struct Drop {};
} // namespace index_action

struct IndexAction {
    std::variant<index_action::Create, index_action::Drop> v;
    static IndexAction read_json(const json::Node &n);
};

namespace constraint_action {
struct Check {
    std::string expression;
};
// Unique and PrimaryKey have the same shape but stay separate types, since the variant's held type
// is all that tells them apart.
struct Unique {
    std::vector<std::string> columns;
};
struct PrimaryKey {
    std::vector<std::string> columns;
};
struct Drop {};
using ForeignKey = TableForeignKey;
} // namespace constraint_action

struct ConstraintAction {
    // ForeignKey is an alias of TableForeignKey, so a constraint added later and a key declared in
    // table_action::Create are the same record and read the same fields.
    std::variant<constraint_action::Check, constraint_action::Unique, constraint_action::PrimaryKey,
                 constraint_action::ForeignKey, constraint_action::Drop>
        v;
    static ConstraintAction read_json(const json::Node &n);
};

namespace sequence_action {
// The numeric settings are kept as text, so this type does no range check on them. An absent one
// leaves PostgreSQL's own default in force.
struct Create {
    std::optional<std::string> increment;
    std::optional<std::string> min_value;
    std::optional<std::string> max_value;
    std::optional<std::string> start;
    bool cycle = false;
};
struct Alter {
    std::optional<std::string> increment;
    std::optional<std::string> min_value;
    std::optional<std::string> max_value;
    // Optional here, unlike in Create: absent means the request says nothing about cycling, while
    // false asks for it to be off.
    std::optional<bool> cycle;
};
struct Restart {
    // Without a value, PostgreSQL's RESTART goes back to the sequence's recorded start value.
    std::optional<std::string> with;
};
struct Drop {};
} // namespace sequence_action

struct SequenceAction {
    std::variant<sequence_action::Create, sequence_action::Alter, sequence_action::Restart, sequence_action::Drop> v;
    static SequenceAction read_json(const json::Node &n);
};

namespace function_action {
struct CreateOrReplace {
    std::vector<FunctionArg> args;
    std::optional<std::string> return_type;
    std::string language;
    std::string body;
    std::optional<std::string> volatility;
    bool strict = false;
};
// PostgreSQL functions can be overloaded, so a name alone may match several; the argument types
// pick one. An empty list stands for the function without arguments.
struct Drop {
    std::vector<std::string> arg_types;
};
} // namespace function_action

struct FunctionAction {
    std::variant<function_action::CreateOrReplace, function_action::Drop> v;
    static FunctionAction read_json(const json::Node &n);
};

namespace trigger_action {
// The trigger alternatives name their table themselves because TriggerParams is a NamedParams,
// which has no table field, and PostgreSQL trigger names are unique only within one table.
struct Create {
    std::string table;
    std::string timing;
    std::vector<std::string> events;
    std::string orientation;
    std::string function_schema;
    std::string function_name;
    std::vector<std::string> function_args;
    std::optional<std::string> when;
};
struct Enable {
    std::string table;
};
struct Disable {
    std::string table;
};
struct Drop {
    std::string table;
};
} // namespace trigger_action

struct TriggerAction {
    std::variant<trigger_action::Create, trigger_action::Enable, trigger_action::Disable, trigger_action::Drop> v;
    static TriggerAction read_json(const json::Node &n);
};

namespace table_action {
struct Create {
    std::vector<TableColumn> columns;
    std::optional<std::string> tablespace;
    std::vector<TableForeignKey> foreign_keys;
};
// Both lists use TableColumn, whose defaulted equality compares every field, so an old and a new
// column can be checked for change by value.
struct Edit {
    std::vector<TableColumn> columns;
    std::vector<TableColumn> old_columns;
};
struct Options {
    std::optional<std::string> tablespace;
    std::optional<std::string> rls;
};
struct Drop {};
} // namespace table_action

struct TableAction {
    std::variant<table_action::Create, table_action::Edit, table_action::Options, table_action::Drop> v;
    static TableAction read_json(const json::Node &n);
};

namespace role_action {
/// The attributes of "create" and "edit".
struct Attributes {
    bool login = false;
    bool superuser = false;
    bool createdb = false;
    bool createrole = false;
    bool inherit = true;
    bool replication = false;
    bool bypassrls = false;
    // In PostgreSQL -1 means no limit on connections, while 0 lets the role open none.
    std::int64_t connection_limit = -1;
    // An empty text stands for no expiry; the role state query treats it like an absent value.
    std::string valid_until;
    // Arrives as the request's text and is overwritten with a verifier by build_pg_role_ddl before
    // statements are built; empty means no verifier is made.
    std::string password;
    std::vector<std::string> members;
};
// Create and Edit derive from Attributes without adding fields, which lets build_pg_role_ddl reach
// either through one base pointer and still tell them apart by type.
struct Create : Attributes {};
struct Edit : Attributes {};
struct Drop {};
/// The fields of "grant" and "revoke".
struct PrivilegeChange {
    std::string object_class;
    // Optional because some PostgreSQL objects, such as databases and schemas, do not live inside
    // a schema.
    std::optional<std::string> object_schema;
    std::string object_name;
    std::vector<std::string> privileges;
    std::string grantee;
    bool grant_option = false;
};
struct Grant : PrivilegeChange {};
struct Revoke : PrivilegeChange {};
} // namespace role_action

struct RoleAction {
    std::variant<role_action::Create, role_action::Edit, role_action::Drop, role_action::Grant, role_action::Revoke> v;
    static RoleAction read_json(const json::Node &n);
};

} // namespace korvanta::objects
