#pragma once
// Schema statements (run at once by their commands) and the dependency lookup queries.
#include <string>
#include <string_view>

namespace korvanta::objects {

std::string create_schema_sql(std::string_view name);
std::string rename_schema_sql(std::string_view old_name, std::string_view new_name);
std::string drop_schema_sql(std::string_view name, bool cascade);
/// The oid lookup for a lower-cased object type ($1 name, $2 schema); "" for an unknown type.
/// Triggers, constraints and routines take a third value, null or the identity that picks one of
/// the name: the table, or the routine's input argument types as regprocedure writes them.
std::string object_oid_query(std::string_view object_type);
bool object_oid_query_takes_identity(std::string_view object_type);
/// The catalogue that holds objects of the type, as a regclass text.
std::string object_catalog(std::string_view object_type);
/// A schema's relations as (relname, relkind) ($1 schema).
std::string schema_relations_query();

} // namespace korvanta::objects
