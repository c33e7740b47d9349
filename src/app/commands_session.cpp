// Live database sessions: connect, disconnect, refresh.
#include "app/command_groups.hpp"
#include "session/connect.hpp"
#include "session/test_connection.hpp"

#include <string>

namespace korvanta::app {

namespace {

// Bundles the three registries that connect, disconnect and refresh share, so that these work on
// the same set. Filled by position: connections, tunnels, cancel registry.
session::Registries registries(AppState &s) {
    return {s.open_connections, s.ssh_tunnels, s.cancel_registry};
}

// The caller chooses the connection id, and the later commands look the session up under that same
// id.
void db_connect(AppState &s, const std::string &id, const session::DbConfig &config) {
    session::db_connect(registries(s), id, config);
}
void db_disconnect(AppState &s, const std::string &id) {
    session::db_disconnect(registries(s), id);
}
void refresh_connection(AppState &s, const std::string &id) {
    session::refresh_connection(registries(s), id);
}

// Takes no connection id and gets just the tunnel registry, so a test has no access to the open
// connections and cannot replace a live session through this call.
session::ConnectionTestResult test_connection(AppState &s, const session::DbConfig &config) {
    return session::test_connection(s.ssh_tunnels, config);
}

} // namespace

// test_connection is the one entry without a connectionId; the others act on a named session.
void add_session_commands(CommandTable &t) {
    t.push_back(
        async("db_connect", db_connect, state(), arg<std::string>("connectionId"), arg<session::DbConfig>("config")));
    t.push_back(async("db_disconnect", db_disconnect, state(), arg<std::string>("connectionId")));
    t.push_back(async("test_connection", test_connection, state(), arg<session::DbConfig>("config")));
    t.push_back(async("refresh_connection", refresh_connection, state(), arg<std::string>("connectionId")));
}

} // namespace korvanta::app
