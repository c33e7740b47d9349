/*
 * Reads and changes the folder tree, kept as one SQLite row per folder plus one link row per tag.
 * A read takes the folder row first and its tags through a second statement. Insert and update run
 * inside atomically and end by reading the folder back, so the caller gets what was stored. Update
 * and delete look the folder up before writing, since SQL that matches no row would otherwise pass
 * without an error.
 */
#include "store/folders.hpp"

#include "store/rows.hpp"
#include "store/transaction.hpp"
#include "util/clock.hpp"
#include "util/error.hpp"
#include "util/uuid.hpp"

#include <fmt/format.h>

#include <optional>
#include <set>

namespace korvanta::store {

namespace {

constexpr const char *kSelect = "SELECT id, name, parent_id, created_at, updated_at FROM folders";
// Link order is insertion order, which is the first-seen order of the ids as sent.
constexpr const char *kSelectTags = "SELECT tag_id FROM folder_tags WHERE folder_id = ?1 ORDER BY rowid";
constexpr const char *kSelectParent = "SELECT parent_id FROM folders WHERE id = ?1";
constexpr const char *kLinkTag = "INSERT OR IGNORE INTO folder_tags (folder_id, tag_id) VALUES (?1, ?2)";

// The indexes follow the column order of kSelect, so a change to one needs the same change in the
// other.
Folder folder_from_row(const sqlite::Stmt &st) {
    RowReader r(st, "folders");
    Folder f;
    f.id = r.text(0);
    f.name = r.text(1);
    f.parent_id = r.opt_text(2);
    f.created_at = r.text(3);
    f.updated_at = r.text(4);
    return f;
}

void read_tags(Store &store, Folder &f) {
    auto st = store.cached(kSelectTags);
    st->bind_all(f.id);
    RowReader r(*st, "folder_tags");
    while (st->step())
        f.tag_ids.push_back(r.text(0));
}

// A tag already linked is passed over by INSERT OR IGNORE and keeps its place in the order.
void link_tags(sqlite::Db &db, const std::string &folder_id, const std::vector<std::string> &tag_ids) {
    for (const auto &tag : unique_ids(tag_ids))
        db.prepare(kLinkTag).bind_all(folder_id, tag).run();
}

/// The folder's row: nullopt when absent, else its parent (which may itself be null).
std::optional<std::optional<std::string>> parent_of(Store &store, const std::string &id) {
    auto st = store.cached(kSelectParent);
    st->bind_all(id);
    if (!st->step()) return std::nullopt;
    return RowReader(*st, "folders").opt_text(0);
}

Folder find_folder(Store &store, const std::string &id) {
    auto st = store.db().prepare(std::string(kSelect) + " WHERE id = ?1");
    st.bind_all(id);
    if (!st.step()) throw Error(fmt::format("Folder not found: {}", id));
    Folder f = folder_from_row(st);
    read_tags(store, f);
    return f;
}

// Walks up from the new parent; meeting the folder itself means the move would close a loop.
void refuse_cycle(Store &store, const std::string &id, const std::optional<std::string> &parent) {
    std::set<std::string> seen;
    // With A > B > C, moving A under C visits C, then B, then A, and throws. A folder given as its
    // own parent is caught on the first pass; a null parent skips the loop.
    std::optional<std::string> at = parent;
    while (at) {
        if (*at == id) throw Error(kFolderCycleText);
        if (!seen.insert(*at).second) return; // an old loop above; not made by this move
        auto up = parent_of(store, *at);
        if (!up) return; // unknown parent: the update's foreign key refuses it
        at = *up;
    }
}

} // namespace

std::vector<Folder> list_folders(Store &store) {
    std::vector<Folder> out;
    {
        // The rows are collected and this statement is let go before the second query runs for
        // each folder.
        auto st = store.cached(std::string(kSelect) + " ORDER BY name");
        while (st->step())
            out.push_back(folder_from_row(*st));
    }
    for (auto &f : out)
        read_tags(store, f);
    return out;
}

Folder insert_folder(Store &store, const FolderInput &input) {
    auto &db = store.db();
    return atomically(db, [&] {
        const std::string id = new_uuid();
        const std::string now = now_rfc3339();
        db.prepare("INSERT INTO folders (id, name, parent_id, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5)")
            .bind_all(id, input.name, input.parent_id, now, now)
            .run();
        // The links come after the folder row because they refer to its id.
        link_tags(db, id, input.tag_ids);
        return find_folder(store, id);
    });
}

Folder update_folder_record(Store &store, const std::string &id, const FolderInput &input) {
    auto &db = store.db();
    return atomically(db, [&] {
        if (!parent_of(store, id)) throw Error(fmt::format("Folder not found: {}", id));
        // The walk reads the tree as it stands before the UPDATE, inside the same transaction.
        refuse_cycle(store, id, input.parent_id);
        db.prepare("UPDATE folders SET name = ?1, parent_id = ?2, updated_at = ?3 WHERE id = ?4")
            .bind_all(input.name, input.parent_id, now_rfc3339(), id)
            .run();
        // Old links are dropped and the sent ones inserted afresh, so the stored order follows the
        // input and an empty list leaves the folder untagged.
        db.prepare("DELETE FROM folder_tags WHERE folder_id = ?1").bind_all(id).run();
        link_tags(db, id, input.tag_ids);
        return find_folder(store, id);
    });
}

void delete_folder_record(Store &store, const std::string &id) {
    auto &db = store.db();
    atomically(db, [&] {
        auto parent = parent_of(store, id);
        if (!parent) throw Error("Query returned no rows");
        // Deleting B in A > B > C leaves A > C. When B is at the top, its parent is null and its
        // children and connections move to the top level. Both moves precede the DELETE, so
        // neither still points at the row when it goes.
        db.prepare("UPDATE folders SET parent_id = ?1 WHERE parent_id = ?2").bind_all(*parent, id).run();
        db.prepare("UPDATE connections SET folder_id = ?1 WHERE folder_id = ?2").bind_all(*parent, id).run();
        db.prepare("DELETE FROM folders WHERE id = ?1").bind_all(id).run();
    });
}

// Adds to the links without removing others; the folder's updated_at stays as it was.
void add_folder_tag(Store &store, const std::string &folder_id, const std::vector<std::string> &tag_ids) {
    auto &db = store.db();
    atomically(db, [&] { link_tags(db, folder_id, tag_ids); });
}

} // namespace korvanta::store
