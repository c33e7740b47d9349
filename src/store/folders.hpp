#pragma once
// The folder tree in korvanta.db. Callers hold AppState's `store` lock.
#include "store/records.hpp"
#include "store/store.hpp"

#include <string>
#include <vector>

namespace korvanta::store {

/// Every folder ordered by name (byte order), each with its tag ids in link order.
std::vector<Folder> list_folders(Store &store);
/// Stores a new folder with its tag links, all or nothing.
Folder insert_folder(Store &store, const FolderInput &input);
/// Renames, moves and replaces the tag links, all or nothing; answers the stored folder.
/// Fails with "Folder not found: {id}" for an unknown id, and refuses a parent that is the
/// folder itself or one of its descendants, so the tree never gains a cycle.
Folder update_folder_record(Store &store, const std::string &id, const FolderInput &input);
/// Moves the folder's children and connections to its parent, then deletes it; all or nothing.
/// An unknown id fails with "Query returned no rows".
void delete_folder_record(Store &store, const std::string &id);
/// Links the folder to each tag (existing links kept), all or nothing.
void add_folder_tag(Store &store, const std::string &folder_id, const std::vector<std::string> &tag_ids);

inline constexpr const char *kFolderCycleText = "A folder cannot be moved into itself or one of its subfolders";

} // namespace korvanta::store
