#include "app/command_groups.hpp"

namespace korvanta::app {

void add_store_commands(CommandTable& /*t*/) {}

} // namespace korvanta::app
