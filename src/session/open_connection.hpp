#pragma once
// An open database connection of one engine. Handlers visit the variant once at the top:
//   std::visit(overloaded{[&](SqliteConnection& c) {...}, [&](PostgresConnection& c) {...},
//                         [&](MySqlConnection& c) {...}}, *conn);
#include "drivers/mysql/mysql.hpp"
#include "drivers/pg/pg.hpp"
#include "drivers/sqlite/session.hpp"

#include <memory>
#include <variant>

namespace korvanta::session {

/// An open SQLite database; used only by a holder of the registry lock.
struct SqliteConnection {
    sqlite::SessionDb db;
};

/// A PostgreSQL client. libpq drives the protocol inside each call, so there is no separate
/// driver task; a connection that died stays registered and its next call fails.
struct PostgresConnection {
    std::unique_ptr<pg::Conn> client;
};

/// A pool of at most 5 MySQL/MariaDB handles.
struct MySqlConnection {
    std::shared_ptr<mysql::Pool> pool;
};

using OpenConnection = std::variant<SqliteConnection, PostgresConnection, MySqlConnection>;

/// For std::visit with one lambda per engine.
template <class... F> struct overloaded : F... { using F::operator()...; };
template <class... F> overloaded(F...) -> overloaded<F...>;

} // namespace korvanta::session
