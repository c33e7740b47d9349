/*
 * Keeps the list of recently opened connections, one row each, and sets the favourite flag on a
 * connection. Opening a connection refreshes its time and trims the table to 20 rows in one atomic
 * block.
 */
#include "store/recent.hpp"

#include "store/rows.hpp"
#include "store/transaction.hpp"
#include "util/clock.hpp"

namespace korvanta::store {

std::vector<RecentConnection> list_recent_connections(sqlite::Db &db, std::int64_t limit) {
    auto st = db.prepare("SELECT connection_id, opened_at FROM recent_connections ORDER BY opened_at DESC LIMIT ?1");
    st.bind_all(limit);
    RowReader r(st, "recent_connections");
    std::vector<RecentConnection> out;
    while (st.step())
        out.push_back(RecentConnection{r.text(0), r.text(1)});
    return out;
}

void touch_recent_connection(sqlite::Db &db, const std::string &connection_id) {
    atomically(db, [&] {
        db.prepare("INSERT INTO recent_connections (connection_id, opened_at) VALUES (?1, ?2)\n"
                   "ON CONFLICT(connection_id) DO UPDATE SET opened_at = excluded.opened_at")
            .bind_all(connection_id, now_rfc3339())
            .run();
        // Times are compared as text, so newest-first holds only while now_rfc3339 keeps one
        // uniform format. A 21st connection pushes out the row with the oldest time.
        db.exec("DELETE FROM recent_connections WHERE connection_id NOT IN (\n"
                "SELECT connection_id FROM recent_connections ORDER BY opened_at DESC LIMIT 20\n"
                ")");
    });
}

void clear_recent_connection_rows(sqlite::Db &db) {
    db.exec("DELETE FROM recent_connections");
}

// Also moves updated_at. An unknown id matches no row and passes without an error.
void set_connection_favorite_flag(sqlite::Db &db, const std::string &connection_id, bool favorite) {
    db.prepare("UPDATE connections SET favorite = ?1, updated_at = ?2 WHERE id = ?3")
        .bind_all(favorite, now_rfc3339(), connection_id)
        .run();
}

} // namespace korvanta::store
