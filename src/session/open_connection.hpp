#pragma once
// An open database connection of one engine. Handlers visit the variant once at the top:
//   std::visit(overloaded{[&](SqliteConnection& c) {...}, [&](PostgresConnection& c) {...},
//                         [&](MySqlConnection& c) {...}}, *conn);
#include "drivers/mysql/mysql.hpp"
#include "drivers/pg/describe.hpp"
#include "drivers/pg/pg.hpp"
#include "drivers/sqlite/session.hpp"

#include <memory>
#include <optional>
#include <variant>

namespace korvanta::session {

/// An open SQLite database; used only by a holder of the registry lock.
struct SqliteConnection {
    sqlite::SessionDb db;
};

/// A PostgreSQL client. libpq drives the protocol inside each call, so there is no separate
/// driver task; a connection that died stays registered and its next call fails.
struct PostgresConnection {
    PostgresConnection() = default;
    explicit PostgresConnection(std::unique_ptr<pg::Conn> c) : client(std::move(c)) {}
    std::unique_ptr<pg::Conn> client;
    /// Names of the database's own types, looked up once for result columns.
    std::shared_ptr<pg::TypeCache> types = std::make_shared<pg::TypeCache>();
};

/// A pool of at most 5 MySQL/MariaDB handles.
struct MySqlConnection {
    MySqlConnection() = default;
    explicit MySqlConnection(std::shared_ptr<mysql::Pool> p) : pool(std::move(p)) {}
    std::shared_ptr<mysql::Pool> pool;
    /// The query editor's session, kept across runs so that a transaction, USE or SET of one run
    /// holds for the next; taken from the pool on first use, given back when the connection closes.
    std::optional<mysql::Lease> editor_session;
};

using OpenConnection = std::variant<SqliteConnection, PostgresConnection, MySqlConnection>;

/// For std::visit with one lambda per engine (the idiom's usual name).
template <class... F> struct overloaded : F... { using F::operator()...; }; // NOLINT(readability-identifier-naming)
template <class... F> overloaded(F...) -> overloaded<F...>;

} // namespace korvanta::session
