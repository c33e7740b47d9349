#include "app/command_groups.hpp"

namespace korvanta::app {

void add_workspace_commands(CommandTable& /*t*/) {}

} // namespace korvanta::app
