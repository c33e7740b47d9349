#include "app/command_groups.hpp"

namespace korvanta::app {

void add_backup_commands(CommandTable& /*t*/) {}

} // namespace korvanta::app
