#pragma once
// SQLite dump, restore and sync, in process: the dump text writer, the script runner with its
// clean step, and the three job bodies.
#include "backup/jobs.hpp"
#include "drivers/sqlite/sqlite.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace korvanta::backup {

/// Receives each piece of dump text as soon as it is built; throws to stop the writer.
using TextSink = std::function<void(std::string_view)>;

/// The literal of one stored value: NULL, integer, REAL without exponent, quoted text, X'..' blob.
std::string sqlite_value_literal(const sqlite::Value &v);

/// Writes the whole dump text of the main database to the sink. Throws Error with the failure text.
void write_sqlite_dump(sqlite::Db &db, const TextSink &sink);

/// Runs a script, after dropping every table, view, index and trigger when `clean` is set.
/// Throws Error with the failure text.
void run_sqlite_script(sqlite::Db &db, const std::string &script, bool clean);

/// The job bodies of sqlite_dump, sqlite_restore and sqlite_sync.
JobResult dump_sqlite_file(const std::string &source_path, const std::string &dump_path);
JobResult restore_sqlite_file(const std::string &target_path, const std::string &script_path, bool clean);
JobResult sync_sqlite_files(const std::string &source_path, const std::string &target_path);

} // namespace korvanta::backup
