#include "app/command_groups.hpp"

namespace korvanta::app {

void add_catalog_commands(CommandTable& /*t*/) {}

} // namespace korvanta::app
