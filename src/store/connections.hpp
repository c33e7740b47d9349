#pragma once
// Saved connections and their tag links in korvanta.db. Callers hold AppState's `store` lock.
#include "drivers/sqlite/sqlite.hpp"
#include "store/records.hpp"

#include <optional>
#include <string>
#include <vector>

namespace korvanta::store {

/// Every saved connection ordered by name (byte order), each with its tag ids in link order.
/// A stored row that does not fit the record fails the listing with its error.
std::vector<SavedConnection> list_connections(sqlite::Db &db);

/// The saved connection with this id, or nullopt.
std::optional<SavedConnection> find_connection(sqlite::Db &db, const std::string &id);

/// Stores a new connection (fresh id, both times now, favorite off) with its tag links, all or
/// nothing, and answers the stored record. Does not validate: callers that take user input do.
/// Secrets of the input are never written.
SavedConnection insert_connection(sqlite::Db &db, const ConnectionInput &input);

/// Rewrites the stored fields and replaces the tag links, all or nothing; favorite and
/// created_at stay. Answers the stored record; "Connection not found: {id}" for an unknown id.
SavedConnection update_connection_record(sqlite::Db &db, const std::string &id, const ConnectionInput &input);

/// Deletes the row; tag links, history, saved queries and the recent entry go with it.
/// An unknown id is not an error.
void delete_connection_record(sqlite::Db &db, const std::string &id);

/// Links the connection to each tag (existing links kept), all or nothing.
void add_connection_tag(sqlite::Db &db, const std::string &connection_id, const std::vector<std::string> &tag_ids);

} // namespace korvanta::store
