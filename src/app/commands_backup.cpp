#include "app/command_groups.hpp"

#include "backup/tools.hpp"

namespace korvanta::app {

namespace {
// The shell's resource directory is all that discovery needs of the application.
backup::PgToolsStatus detect_pg_tools(App &app) {
    return backup::detect_pg_tools(app.resource_dir());
}
backup::MySqlToolsStatus detect_mysql_tools(App &app) {
    return backup::detect_mysql_tools(app.resource_dir());
}
} // namespace

void add_backup_commands(CommandTable &t) {
    t.push_back(sync("detect_pg_tools", detect_pg_tools, app_handle()));
    t.push_back(sync("detect_mysql_tools", detect_mysql_tools, app_handle()));
}

} // namespace korvanta::app
