#include "app/app.hpp"

namespace korvanta::app {

// Prepares demo.db and its saved connection; replaced by the demo database module.
std::optional<std::string> setup_demo_db(App& /*app*/, AppState& /*state*/) { return std::nullopt; }

} // namespace korvanta::app
