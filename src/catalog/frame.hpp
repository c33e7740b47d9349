#pragma once
// What every catalogue command shares: the connection lookup under the registry lock and the
// small readers of catalogue cells.
#include "drivers/pg/pg.hpp"
#include "session/registries.hpp"
#include "util/error.hpp"

#include <optional>
#include <string>
#include <vector>

namespace korvanta::catalog {

using OpenConnections = session::FairGuarded<session::ConnectionRegistry>;

/// The open connection of the id (made the most recently used), or Error("Connection not found").
inline session::OpenConnection &find_connection(session::ConnectionRegistry &reg, const std::string &id) {
    session::OpenConnection *conn = reg.get_open_connection(id);
    if (!conn) throw Error("Connection not found");
    return *conn;
}

/// A text cell of a text-format result; SQL NULL as the empty text.
inline std::string pg_text_or_empty(const pg::Result &r, int row, int col) {
    return r.text(row, col).value_or(std::string());
}

/// A boolean cell of a text-format result ("t"); SQL NULL as false.
inline bool pg_bool_text(const pg::Result &r, int row, int col) {
    auto v = r.text(row, col);
    return v && *v == "t";
}

} // namespace korvanta::catalog
