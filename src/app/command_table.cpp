#include "app/command_groups.hpp"
#include "app/dispatcher.hpp"

namespace korvanta::app {

CommandTable make_command_table() {
    CommandTable t;
    add_core_commands(t);       // application shell
    add_store_commands(t);      // workspace store: the connection library
    add_workspace_commands(t);  // workspace store: settings, import/export, history, demo
    add_session_commands(t);    // database sessions
    add_query_commands(t);      // query execution and export
    add_history_commands(t);    // query history and saved queries
    add_catalog_commands(t);    // catalog browser
    add_tabledata_commands(t);  // table data viewer and editor
    add_objects_commands(t);    // object designer
    add_schemadiff_commands(t); // schema comparison
    add_backup_commands(t);     // backup, restore and sync
    return t;
}

} // namespace korvanta::app
