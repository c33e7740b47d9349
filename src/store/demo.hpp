#pragma once
// The demo SQLite database (a small shop) and its saved connection.
#include "drivers/sqlite/sqlite.hpp"
#include "store/store.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvanta::store {

inline constexpr const char *kDemoConnectionName = "Korvanta Demo (SQLite)";
/// The demo file's `user_version`; an older (or unreadable) file is rebuilt.
inline constexpr std::int64_t kDemoVersion = 3;

/// The seed statements in order; the last one sets user_version, so it lands only with the rest.
const std::vector<std::string> &demo_seed_statements();

/// Runs the seed in one transaction on a fresh database; rolls back and throws on failure.
void seed_demo_db(sqlite::Db &db);

/// Keeps a current file; deletes and rebuilds one that is missing, older than kDemoVersion or
/// not a database. A file that cannot be opened is kept and its error thrown.
void ensure_demo_db(const std::filesystem::path &path);

/// The id of the first saved connection (by name order) named exactly kDemoConnectionName.
std::optional<std::string> find_demo_connection(Store &store);

/// Adds the demo connection unless a connection of that name exists; an existing one is never changed.
void register_demo_connection(Store &store, const std::filesystem::path &path);

} // namespace korvanta::store
