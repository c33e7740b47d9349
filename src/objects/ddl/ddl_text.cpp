/*
 * Builds PostgreSQL DDL text from values the caller has already read, without touching a database.
 * Names go through quote_ident, and enum labels and the extension version through quote_literal.
 * Definitions, sequence numbers and the sequence's data type are inserted as they come, so they
 * must already be valid SQL. Only the enum and extension statements add a closing semicolon; for
 * the others the caller has to deal with the ending.
 */
#include "objects/ddl/ddl_text.hpp"

#include "sql/identifiers.hpp"
#include "sql/quote.hpp"
#include "util/strings.hpp"

#include <fmt/format.h>

namespace korvanta::objects {

using sql::quote_ident;
using sql::quote_literal;

namespace {
// Quotes each part separately; quoting the joined text would make the dot part of a single name.
std::string qualified(const std::string &schema, const std::string &name) {
    return quote_ident(schema) + "." + quote_ident(name);
}
} // namespace

std::string sequence_ddl_text(const SequenceDdlInput &s) {
    // Without AS a sequence is bigint, which an integer's MAXVALUE would not match.
    return fmt::format("CREATE SEQUENCE {}{}\n  INCREMENT BY {}\n  MINVALUE {}\n  MAXVALUE {}\n  START WITH {}{}\n  {}",
                       qualified(s.schema, s.name), s.data_type.empty() ? "" : "\n  AS " + s.data_type, s.increment,
                       s.min_value, s.max_value, s.start_value, s.cache.empty() ? "" : "\n  CACHE " + s.cache,
                       s.cycle ? "CYCLE" : "NO CYCLE");
}

// Labels keep the order given, which becomes the enum's sort order. An empty list gives ENUM (),
// which PostgreSQL accepts.
std::string enum_ddl_text(const std::string &schema, const std::string &name, const std::vector<std::string> &labels) {
    std::vector<std::string> literals;
    literals.reserve(labels.size());
    for (const auto &l : labels)
        literals.push_back(quote_literal(l));
    return fmt::format("CREATE TYPE {} AS ENUM ({});", qualified(schema, name), join(literals, ", "));
}

std::string view_ddl_text(const std::string &schema, const std::string &name, const std::string &definition) {
    return fmt::format("CREATE OR REPLACE VIEW {} AS\n{}", qualified(schema, name), definition);
}

// Has no OR REPLACE, unlike the plain view, because PostgreSQL does not offer it for materialized
// views.
std::string materialized_view_ddl_text(const std::string &schema, const std::string &name,
                                       const std::string &definition) {
    return fmt::format("CREATE MATERIALIZED VIEW {} AS\n{}", qualified(schema, name), definition);
}

std::string extension_ddl_text(const std::string &schema, const std::string &name, const std::string &version) {
    return fmt::format("CREATE EXTENSION IF NOT EXISTS {} WITH SCHEMA {} VERSION {};", quote_ident(name),
                       quote_ident(schema), quote_literal(version));
}

std::string constraint_ddl_text(const std::string &schema, const std::string &table, const std::string &name,
                                const std::string &definition) {
    return fmt::format("ALTER TABLE {} ADD CONSTRAINT {} {}", qualified(schema, table), quote_ident(name), definition);
}

} // namespace korvanta::objects
