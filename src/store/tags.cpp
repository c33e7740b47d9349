/*
 * Keeps the tags table through a Store: listing borrows a cached statement, while insert, update
 * and delete prepare theirs for a single run. An update writes and reads back inside one
 * savepoint, so a failure in either leaves the row as it was.
 */
#include "store/tags.hpp"

#include "store/rows.hpp"
#include "store/transaction.hpp"
#include "util/clock.hpp"
#include "util/error.hpp"
#include "util/uuid.hpp"

#include <fmt/format.h>

namespace korvanta::store {

namespace {

Tag tag_from_row(const sqlite::Stmt &st) {
    RowReader r(st, "tags");
    // Filled by position, so a SELECT that feeds this must list id, name, color and created_at in
    // that order.
    return Tag{r.text(0), r.text(1), r.text(2), r.text(3)};
}

} // namespace

std::vector<Tag> list_tags(Store &store) {
    auto st = store.cached("SELECT id, name, color, created_at FROM tags ORDER BY name");
    std::vector<Tag> out;
    while (st->step())
        out.push_back(tag_from_row(*st));
    return out;
}

Tag insert_tag(Store &store, const TagInput &input) {
    Tag t{new_uuid(), input.name, input.color, now_rfc3339()};
    store.db()
        .prepare("INSERT INTO tags (id, name, color, created_at) VALUES (?1, ?2, ?3, ?4)")
        .bind_all(t.id, t.name, t.color, t.created_at)
        .run();
    return t;
}

Tag update_tag_record(Store &store, const std::string &id, const TagInput &input) {
    auto &db = store.db();
    return atomically(db, [&] {
        db.prepare("UPDATE tags SET name = ?1, color = ?2 WHERE id = ?3").bind_all(input.name, input.color, id).run();
        // SQLite counts a matched row as changed even when its values stay equal, so zero means no
        // such id.
        if (db.changes() == 0) throw Error(fmt::format("Tag not found: {}", id));
        auto st = db.prepare("SELECT id, name, color, created_at FROM tags WHERE id = ?1");
        st.bind_all(id);
        if (!st.step()) throw Error(fmt::format("Tag not found: {}", id));
        return tag_from_row(st);
    });
}

void delete_tag_record(Store &store, const std::string &id) {
    store.db().prepare("DELETE FROM tags WHERE id = ?1").bind_all(id).run();
}

} // namespace korvanta::store
