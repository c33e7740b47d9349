#include "app/command_groups.hpp"

namespace korvanta::app {

void add_tabledata_commands(CommandTable& /*t*/) {}

} // namespace korvanta::app
