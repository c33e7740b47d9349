#pragma once
// PostgreSQL type names as result columns carry them: the built-in types by oid, other types
// from the connection's type cache.
#include "drivers/pg/describe.hpp"

#include <string>

namespace korvanta::query {

/// The type text of a column: the upper camel case name of a built-in type ("Int4",
/// "TextArray", "Timestamptz"), else "Other(...)" with the name, oid, kind and schema from the cache.
std::string pg_type_name(unsigned oid, const pg::TypeCache *cache);
/// Whether the type is one of the built-in types that have a camel case name.
bool pg_is_builtin_type(unsigned oid);

} // namespace korvanta::query
