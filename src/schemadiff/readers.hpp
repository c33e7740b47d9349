#pragma once
// Snapshot readers: one catalogue query per object kind, never one per table. Each fails with
// a korvanta::Error whose text names the query that failed.
#include "schemadiff/snapshot.hpp"
#include "session/open_connection.hpp"

#include <string>

namespace korvanta::schemadiff {

/// Picks the reader by the connection's engine. SQLite ignores `engine` and `schema` (its
/// snapshot is always "main" of "sqlite"); MySQL/MariaDB holds one pooled handle throughout.
/// The caller holds the open_connections lock.
SchemaSnapshot fetch_schema_snapshot(session::OpenConnection &conn, const std::string &engine,
                                     const std::string &schema);

SchemaSnapshot pg_schema_snapshot(pg::Conn &client, const std::string &engine, const std::string &schema);
SchemaSnapshot mysql_schema_snapshot(mysql::Conn &conn, const std::string &engine, const std::string &schema);
SchemaSnapshot sqlite_schema_snapshot(sqlite::Db &db);

/// The PostgreSQL client's error as one line: its kind, then the server's severity and message
/// or the library's message.
std::string pg_error_text(const pg::Error &e);

} // namespace korvanta::schemadiff
