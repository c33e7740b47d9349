#pragma once
// Recent connections and the favourite flag. Callers hold AppState's `store` lock.
#include "drivers/sqlite/sqlite.hpp"
#include "store/records.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace korvanta::store {

/// How many recent entries the store keeps.
inline constexpr int kRecentLimit = 20;

/// Newest first; a negative limit means no limit.
std::vector<RecentConnection> list_recent_connections(sqlite::Db &db, std::int64_t limit);
/// Marks the connection as opened now and keeps only the newest kRecentLimit entries.
void touch_recent_connection(sqlite::Db &db, const std::string &connection_id);
void clear_recent_connection_rows(sqlite::Db &db);
/// Sets the flag and moves updated_at; an unknown id changes nothing and is not an error.
void set_connection_favorite_flag(sqlite::Db &db, const std::string &connection_id, bool favorite);

} // namespace korvanta::store
