#pragma once
// PostgreSQL statements for the object editors' requests. Pure: nothing is read or executed.
#include "objects/request/params.hpp"
#include "util/json_read.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::objects {

using Statements = std::vector<std::string>;

/// Reads `params` into the record of `kind` and builds its statements (no trailing semicolons).
/// Throws Error with the first failing check's text, the reader's texts included.
Statements build_pg_object_ddl(std::string_view kind, const json::Node &params);

/// Trimmed column type, or Error.
std::string validate_column_type(std::string_view type);
/// Trimmed expression, or Error.
std::string validate_expression(std::string_view expression);
/// The same, and one expression once pasted into a statement; errors name `field`.
std::string validate_expression(std::string_view expression, std::string_view field);
/// The trimmed label as a single-quoted literal, or Error.
std::string validate_enum_label(std::string_view label);
/// The column clause of CREATE TABLE and ADD COLUMN: quoted name, type, UNIQUE, NOT NULL, DEFAULT.
std::string pg_column_definition(const TableColumn &column);

Statements sequence_ddl(const SequenceParams &p);
Statements enum_ddl(const EnumParams &p);
Statements view_ddl(const ViewParams &p);
Statements extension_ddl(const ExtensionParams &p);
Statements index_ddl(const IndexParams &p);
Statements constraint_ddl(const ConstraintParams &p);
/// `procedure` picks the PROCEDURE keyword (the request's kind, not is_procedure).
Statements routine_ddl(const FunctionParams &p, bool procedure);
Statements trigger_ddl(const TriggerParams &p);
Statements table_ddl(const TableParams &p);
Statements role_ddl(const RoleParams &p);

/// What the server holds for a role that an edit is written against.
struct RoleState {
    bool login = false, superuser = false, createdb = false, createrole = false, inherit = true, replication = false,
         bypassrls = false;
    std::int64_t connection_limit = -1;
    /// The requested expiry equals the stored one ("" matching none or infinity); the server compares.
    bool same_expiry = true;
    /// The roles it is a member of, by name.
    std::vector<std::string> member_of;
};

/// An edit against the role's state: ALTER ROLE with only the attributes that differ (either way),
/// then a GRANT per membership to add and a REVOKE per one to drop. The server's own "pg_" roles,
/// which the form never offers, are left as they are. Nothing differing gives no statement.
Statements role_edit_ddl(const RoleParams &p, const RoleState &current);

} // namespace korvanta::objects
