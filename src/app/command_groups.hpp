#pragma once
#include "app/command.hpp"

namespace korvanta::app {

// One function per subsystem appends that subsystem's commands, one line each.
void add_core_commands(CommandTable &t);
void add_store_commands(CommandTable &t);     // connections, folders, tags, recent, credentials
void add_workspace_commands(CommandTable &t); // settings, import/export, history, saved queries, demo
void add_session_commands(CommandTable &t);
void add_query_commands(CommandTable &t);
void add_history_commands(CommandTable &t); // query history, saved queries
void add_catalog_commands(CommandTable &t);
void add_tabledata_commands(CommandTable &t);
void add_objects_commands(CommandTable &t);
void add_schemadiff_commands(CommandTable &t);
void add_backup_commands(CommandTable &t);

} // namespace korvanta::app
