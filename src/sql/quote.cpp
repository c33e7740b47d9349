/*
 * Puts names and text between quote characters, doubling the quote inside so it cannot end the
 * token early. The quoting functions here all end in wrap and differ by the quote character and by
 * whether a schema part is joined with a dot. dialect_of turns an engine text into the Dialect
 * that picks both.
 */
#include "sql/quote.hpp"

namespace korvanta::sql {

namespace {

// Other characters are copied unchanged, backslashes included: a"b becomes "a""b", and an empty
// name gives two quote characters. The reserve covers the outer quotes; doubled ones may grow the
// string.
std::string wrap(std::string_view name, char q) {
    std::string out;
    out.reserve(name.size() + 2);
    out += q;
    for (char c : name) {
        if (c == q) out += q;
        out += c;
    }
    out += q;
    return out;
}

} // namespace

// The match is exact and case-sensitive, so MySQL in mixed case gives Postgres.
Dialect dialect_of(std::string_view engine) {
    if (engine == "mysql" || engine == "mariadb") return Dialect::MySql;
    if (engine == "sqlite") return Dialect::Sqlite;
    return Dialect::Postgres;
}

std::string quote_ident(std::string_view name) {
    return wrap(name, '"');
}

std::string quote_ident(Dialect dialect, std::string_view name) {
    return wrap(name, dialect == Dialect::MySql ? '`' : '"');
}

std::vector<std::string> quote_idents(const std::vector<std::string> &names) {
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const auto &n : names)
        out.push_back(quote_ident(n));
    return out;
}

std::string quote_qualified(std::string_view schema, std::string_view table) {
    return quote_ident(schema) + "." + quote_ident(table);
}

std::string quote_qualified(Dialect dialect, std::string_view schema, std::string_view name) {
    if (dialect == Dialect::Sqlite) return quote_ident(dialect, name);
    return quote_ident(dialect, schema) + "." + quote_ident(dialect, name);
}

std::string quote_literal(std::string_view text) {
    return wrap(text, '\'');
}

std::string quote_backtick(std::string_view name) {
    return wrap(name, '`');
}

std::string quote_mysql_qualified(std::string_view schema, std::string_view table) {
    return quote_backtick(schema) + "." + quote_backtick(table);
}

} // namespace korvanta::sql
