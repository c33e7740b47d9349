#include "app/command_groups.hpp"

namespace korvanta::app {

void add_objects_commands(CommandTable& /*t*/) {}

} // namespace korvanta::app
