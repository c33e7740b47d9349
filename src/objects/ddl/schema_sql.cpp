/*
 * Builds the text of PostgreSQL schema statements and catalogue lookups; nothing is run here. The
 * statements take no bind parameters, so names are validated and then quoted into the text, while
 * the lookups leave them as $1, $2 and $3. object_oid_query, object_oid_query_takes_identity and
 * object_catalog each branch on the same type words, so a new type has to be considered in all
 * three.
 */
#include "objects/ddl/schema_sql.hpp"

#include "sql/identifiers.hpp"
#include "sql/quote.hpp"

#include <fmt/format.h>

namespace korvanta::objects {

using sql::quote_ident;
using sql::validate_identifier;

std::string create_schema_sql(std::string_view name) {
    validate_identifier(name);
    return "CREATE SCHEMA " + quote_ident(name);
}

std::string rename_schema_sql(std::string_view old_name, std::string_view new_name) {
    validate_identifier(old_name);
    validate_identifier(new_name);
    return fmt::format("ALTER SCHEMA {} RENAME TO {}", quote_ident(old_name), quote_ident(new_name));
}

std::string drop_schema_sql(std::string_view name, bool cascade) {
    validate_identifier(name);
    return fmt::format("DROP SCHEMA {}{}", quote_ident(name), cascade ? " CASCADE" : "");
}

// The type is compared as it stands, so "Table" finds nothing. The caller binds $3 just for the
// types object_oid_query_takes_identity accepts; the other queries have two parameters.
std::string object_oid_query(std::string_view t) {
    if (t == "table" || t == "view" || t == "materialized view" || t == "index" || t == "sequence")
        return "SELECT c.oid FROM pg_class c JOIN pg_namespace n ON c.relnamespace=n.oid WHERE c.relname=$1 AND "
               "n.nspname=$2 LIMIT 1";
    if (t == "enum")
        return "SELECT t.oid FROM pg_type t JOIN pg_namespace n ON t.typnamespace=n.oid WHERE t.typname=$1 AND "
               "n.nspname=$2 AND t.typtype='e' LIMIT 1";
    if (t == "trigger")
        return "SELECT t.oid FROM pg_trigger t JOIN pg_class c ON t.tgrelid=c.oid JOIN pg_namespace n ON "
               "c.relnamespace=n.oid WHERE t.tgname=$1 AND n.nspname=$2 AND NOT t.tgisinternal AND ($3::text IS NULL "
               "OR c.relname=$3) LIMIT 1";
    // to_regprocedure gives null when no routine has that signature, so a wrong argument list
    // yields no row. With a null $3 the name alone decides, and LIMIT 1 takes one of several
    // overloads.
    if (t == "function" || t == "procedure" || t == "aggregate")
        return "SELECT p.oid FROM pg_proc p JOIN pg_namespace n ON p.pronamespace=n.oid WHERE p.proname=$1 AND "
               "n.nspname=$2 AND ($3::text IS NULL OR p.oid=to_regprocedure(format('%I.%I(%s)', n.nspname, "
               "p.proname, $3))) LIMIT 1";
    if (t == "extension")
        return "SELECT e.oid FROM pg_extension e JOIN pg_namespace n ON e.extnamespace=n.oid WHERE e.extname=$1 AND "
               "n.nspname=$2 LIMIT 1";
    if (t == "constraint")
        return "SELECT c.oid FROM pg_constraint c JOIN pg_class cl ON c.conrelid=cl.oid JOIN pg_namespace n ON "
               "cl.relnamespace=n.oid WHERE c.conname=$1 AND n.nspname=$2 AND ($3::text IS NULL OR cl.relname=$3) "
               "LIMIT 1";
    return "";
}

bool object_oid_query_takes_identity(std::string_view t) {
    return t == "trigger" || t == "constraint" || t == "function" || t == "procedure" || t == "aggregate";
}

// The relation kinds share pg_class, which is also the answer for an unknown type, so an empty
// object_oid_query result has to be handled first.
std::string object_catalog(std::string_view t) {
    if (t == "enum") return "pg_type";
    if (t == "trigger") return "pg_trigger";
    if (t == "function" || t == "procedure" || t == "aggregate") return "pg_proc";
    if (t == "extension") return "pg_extension";
    if (t == "constraint") return "pg_constraint";
    return "pg_class";
}

// The cast turns relkind from the internal "char" type into ordinary text for the reader.
std::string schema_relations_query() {
    return "SELECT c.relname, c.relkind::text FROM pg_class c JOIN pg_namespace n ON c.relnamespace=n.oid WHERE "
           "n.nspname=$1 AND c.relkind IN ('r','v','m','S','i','c') ORDER BY c.relkind, c.relname";
}

} // namespace korvanta::objects
