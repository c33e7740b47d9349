#pragma once
// Quoting for every dialect: names and string literals. None of these checks the name; the
// validating forms live in sql/identifiers.hpp and say so in their names.
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::sql {

/// The SQL dialects Korvanta writes.
enum class Dialect { Postgres, MySql, Sqlite };

/// The dialect of an engine or dialect text: "mysql" and "mariadb" are MySql, "sqlite" is Sqlite,
/// anything else is Postgres.
Dialect dialect_of(std::string_view engine);

/// PostgreSQL/SQLite name: between double quotes, inner double quotes doubled.
std::string quote_ident(std::string_view name);
/// MySQL/MariaDB name: between backticks, inner backticks doubled.
std::string quote_backtick(std::string_view name);
/// The dialect's quoted name: backticks for MySql, double quotes otherwise.
std::string quote_ident(Dialect dialect, std::string_view name);
/// quote_ident of every name, in order.
std::vector<std::string> quote_idents(const std::vector<std::string> &names);

/// "schema"."table" with quote_ident of both.
std::string quote_qualified(std::string_view schema, std::string_view table);
/// `schema`.`table` with quote_backtick of both.
std::string quote_mysql_qualified(std::string_view schema, std::string_view table);
/// schema.name, each part quoted for the dialect; SQLite has one schema per file, so only the name.
std::string quote_qualified(Dialect dialect, std::string_view schema, std::string_view name);

/// A text literal: between single quotes, inner single quotes doubled.
std::string quote_literal(std::string_view text);

} // namespace korvanta::sql
