#include "app/command_groups.hpp"

namespace korvanta::app {

void add_query_commands(CommandTable& /*t*/) {}

} // namespace korvanta::app
