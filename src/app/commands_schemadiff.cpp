#include "app/command_groups.hpp"

namespace korvanta::app {

void add_schemadiff_commands(CommandTable& /*t*/) {}

} // namespace korvanta::app
