#pragma once
#include "session/registries.hpp"
#include "store/store.hpp"
#include "util/guarded.hpp"

namespace korvanta_lib {

/// The one application state object.
/// Lock order: open_connections before ssh_tunnels, open_connections before cancel_registry;
/// ssh_tunnels and cancel_registry are never held together.
struct AppState {
    explicit AppState(korvanta::store::Store s) : store(std::move(s)) {}

    korvanta::Guarded<korvanta::store::Store> store;
    korvanta::session::OpenConnections open_connections{5};
    korvanta::Guarded<korvanta::session::SshTunnelRegistry> ssh_tunnels;
    korvanta::session::CancelRegistry cancel_registry;
};

} // namespace korvanta_lib

namespace korvanta::app {
using AppState = korvanta_lib::AppState;
}
