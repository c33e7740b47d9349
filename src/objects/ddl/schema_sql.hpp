#pragma once
// Schema statements (run at once by their commands) and the dependency lookup queries.
#include <string>
#include <string_view>

namespace korvanta::objects {

std::string create_schema_sql(std::string_view name);
std::string rename_schema_sql(std::string_view old_name, std::string_view new_name);
std::string drop_schema_sql(std::string_view name, bool cascade);
/// The oid lookup for a lower-cased object type ($1 name, $2 schema); "" for an unknown type.
std::string object_oid_query(std::string_view object_type);
/// A schema's relations as (relname, relkind) ($1 schema).
std::string schema_relations_query();

} // namespace korvanta::objects
