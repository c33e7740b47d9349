#pragma once
// The demo database's start-up step and commands.
#include "app/app.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace korvanta::app {

/// `demo.db` in the application data directory, which is created when missing.
std::filesystem::path demo_db_path(App &app);

/// Start-up: makes sure demo.db is current and its connection registered; answers the error text.
std::optional<std::string> setup_demo_db(App &app, AppState &state);

/// Rebuilds a missing or outdated demo.db and re-adds a missing demo connection.
std::string recreate_demo_db(App &app, AppState &state);

/// Closes an open demo connection, deletes demo.db and seeds it anew.
std::string regenerate_demo_db(App &app, AppState &state);

} // namespace korvanta::app
