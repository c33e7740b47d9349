#pragma once
// Names entering the table data statements: the quoting forms of each engine and the column
// rule of filters and sorts.
#include <string>
#include <string_view>

namespace korvanta::tabledata {

/// PostgreSQL/SQLite name: between double quotes, inner double quotes doubled.
std::string quote_ident(std::string_view name);
/// "schema"."table" with quote_ident of both.
std::string quote_qualified(std::string_view schema, std::string_view table);
/// A text literal: between single quotes, inner single quotes doubled.
std::string quote_literal(std::string_view text);
/// MySQL/MariaDB name: between backticks, inner backticks doubled.
std::string quote_backtick(std::string_view name);
/// `schema`.`table` with quote_backtick of both.
std::string quote_mysql_ident(std::string_view schema, std::string_view table);

/// Not empty, and every character a Unicode letter, digit (Nd, Nl, No) or "_". Invalid UTF-8
/// is never safe.
bool is_safe_identifier(std::string_view name);

} // namespace korvanta::tabledata
