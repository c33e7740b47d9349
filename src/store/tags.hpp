#pragma once
// Tags in korvanta.db. Callers hold AppState's `store` lock.
#include "store/records.hpp"
#include "store/store.hpp"

#include <string>
#include <vector>

namespace korvanta::store {

/// Every tag ordered by name (byte order). A row that does not fit fails the listing.
std::vector<Tag> list_tags(Store &store);
/// Stores a new tag; a name already used fails with SQLite's unique-constraint text.
Tag insert_tag(Store &store, const TagInput &input);
/// Renames and recolours; answers the stored tag, "Tag not found: {id}" for an unknown id.
Tag update_tag_record(Store &store, const std::string &id, const TagInput &input);
/// Deletes the tag and its links to folders and connections; an unknown id is not an error.
void delete_tag_record(Store &store, const std::string &id);

} // namespace korvanta::store
