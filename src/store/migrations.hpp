#pragma once
#include "drivers/sqlite/sqlite.hpp"

namespace korvanta::store {

/// The schema version this build migrates to.
inline constexpr int kSchemaVersion = 8;

/// Brings the store file to kSchemaVersion; each step runs in its own transaction.
void migrate(sqlite::Db& db);

} // namespace korvanta::store
