#pragma once
#include "drivers/sqlite/sqlite.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace korvanta::store {

/// The schema version this build migrates to.
inline constexpr int kSchemaVersion = 8;

/// Brings the store file to kSchemaVersion. Each step and its version row commit together,
/// so a step that fails leaves nothing behind and runs again whole on the next start.
void run_store_migrations(sqlite::Db &db);

/// The file's version: the largest row of schema_version, 0 when empty or unreadable.
std::int64_t read_schema_version(sqlite::Db &db);

/// Column names of `connections` in table order.
std::vector<std::string> connection_column_names(sqlite::Db &db);

} // namespace korvanta::store
