/*
 * Keeps two kinds of SQLite rows: the history of run queries, held per connection, and named saved
 * queries. Recording a run either refreshes the connection's newest row or inserts one, then trims
 * that connection to its limit. Newest means the greatest executed_at, compared as stored text, so
 * ordering relies on timestamps written in one uniform format. Listings skip rows that do not fit
 * their record, while writes to saved queries check lengths before touching the database.
 */
#include "store/history.hpp"

#include "store/rows.hpp"
#include "util/clock.hpp"
#include "util/error.hpp"
#include "util/strings.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

#include <fmt/format.h>

namespace korvanta::store {

namespace {

// Names and folders are limited in characters, query text in bytes, so accented text reaches the
// query limit with fewer characters.
constexpr std::size_t kMaxNameChars = 200;
constexpr std::size_t kMaxFolderChars = 100;
constexpr std::size_t kMaxQueryBytes = 1'048'576;

constexpr const char *kNameMessage = "Name must be 1–200 characters";
constexpr const char *kFolderMessage = "Folder must be ≤100 characters";
constexpr const char *kQueryMessage = "Query text must be ≤1 MB";

// An empty name is refused. Counting characters lets 200 two-byte letters pass although they fill
// 400 bytes.
void check_name(const std::string &name) {
    auto n = utf8_char_count(name);
    if (n < 1 || n > kMaxNameChars) throw Error(kNameMessage);
}
// An empty folder is allowed; only the upper limit is checked.
void check_folder(const std::string &folder) {
    if (utf8_char_count(folder) > kMaxFolderChars) throw Error(kFolderMessage);
}
void check_query(const std::string &text) {
    if (text.size() > kMaxQueryBytes) throw Error(kQueryMessage);
}

// Both column lists are read by position in the listing functions, so their order must match the
// indexes there.
constexpr const char *kHistoryColumns =
    "SELECT id, connection_id, query_text, execution_time_ms, row_count, status, error_message, executed_at, "
    "favorite FROM query_history";
constexpr const char *kSavedColumns =
    "SELECT id, connection_id, name, query_text, folder, created_at, updated_at FROM queries";

} // namespace

void to_json(Json &j, const QueryHistoryEntry &e) {
    j = Json::object();
    j["id"] = e.id;
    j["connection_id"] = e.connection_id;
    j["query_text"] = e.query_text;
    j["execution_time_ms"] = nullable(e.execution_time_ms);
    j["row_count"] = nullable(e.row_count);
    j["status"] = e.status;
    j["error_message"] = nullable(e.error_message);
    j["executed_at"] = e.executed_at;
    j["favorite"] = e.favorite;
}

void to_json(Json &j, const SavedQuery &q) {
    j = Json::object();
    j["id"] = q.id;
    j["connection_id"] = nullable(q.connection_id);
    j["name"] = q.name;
    j["query_text"] = q.query_text;
    j["folder"] = q.folder;
    j["created_at"] = q.created_at;
    j["updated_at"] = q.updated_at;
}

// The numbers are positions in the field list above them. A field left out stays empty in the
// patch, which update_saved_query_record takes as "keep the column". The patch uses queryText,
// whereas the records are written with query_text.
UpdateSavedQueryPatch UpdateSavedQueryPatch::read_json(const json::Node &n) {
    json::RecordReader r(n, "struct UpdateSavedQueryPatch", {"name", "queryText", "folder"});
    UpdateSavedQueryPatch p;
    p.name = r.optional<std::string>(0);
    p.query_text = r.optional<std::string>(1);
    p.folder = r.optional<std::string>(2);
    r.finish();
    return p;
}

// Running A, A leaves one row, but A, B, A leaves three, because only the newest entry is
// compared. On a repeat the row keeps its own id and favorite mark, and the id passed in is not
// used.
void record_query_history(Store &store, const std::string &id, const std::string &connection_id,
                          const std::string &query_text, std::optional<std::int64_t> execution_time_ms,
                          std::optional<std::int64_t> row_count, const std::string &status,
                          const std::optional<std::string> &error_message) {
    auto &db = store.db();
    const std::string now = now_rfc3339();

    std::optional<std::string> newest_id;
    {
        auto last = db.prepare("SELECT id, query_text FROM query_history WHERE connection_id = ?1 "
                               "ORDER BY executed_at DESC LIMIT 1");
        try {
            last.bind(1, connection_id);
            // Both columns must hold text before they are read; any other type counts as no match
            // and leads to an insert.
            if (last.step() && last.column_type(0) == kSqlText && last.column_type(1) == kSqlText &&
                last.get_text(1) == query_text)
                newest_id = last.get_text(0);
        } catch (const sqlite::Error &) {
            // An unreadable lookup counts as no history.
        }
    }

    if (newest_id) {
        // Moving executed_at forward keeps the row the newest; the result fields are overwritten,
        // so an earlier error message does not outlive a later success.
        db.prepare("UPDATE query_history SET execution_time_ms = ?1, row_count = ?2, status = ?3, "
                   "error_message = ?4, executed_at = ?5 WHERE id = ?6")
            .bind_all(execution_time_ms, row_count, status, error_message, now, *newest_id)
            .run();
    } else {
        db.prepare("INSERT INTO query_history (id, connection_id, query_text, execution_time_ms, row_count, status, "
                   "error_message, executed_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
            .bind_all(id, connection_id, query_text, execution_time_ms, row_count, status, error_message, now)
            .run();
    }
    // Runs after the write, so the new row is counted and, as the newest, is among those kept.
    trim_query_history(store, connection_id);
}

void trim_query_history(Store &store, const std::string &connection_id) {
    auto &db = store.db();
    auto count = db.prepare("SELECT COUNT(*) FROM query_history WHERE connection_id = ?1");
    count.bind(1, connection_id);
    std::int64_t n = count.step() ? count.get_int(0) : 0;
    // At or below the limit there is nothing to delete, and the heavier statement is skipped.
    if (n <= kHistoryLimit) return;
    // The subquery picks the newest kHistoryLimit ids and the rest go: with three rows over the
    // limit, the three oldest are deleted. Favorites get no exemption. ?1 appears twice but is
    // bound once.
    db.prepare("DELETE FROM query_history WHERE connection_id = ?1 AND id NOT IN (SELECT id FROM query_history "
               "WHERE connection_id = ?1 ORDER BY executed_at DESC LIMIT ?2)")
        .bind_all(connection_id, kHistoryLimit)
        .run();
}

std::vector<QueryHistoryEntry> list_query_history(Store &store, const std::optional<std::string> &connection_id,
                                                  std::int64_t limit, std::int64_t offset) {
    auto &db = store.db();
    // The placeholders shift with the filter: limit is ?2 with a connection and ?1 without, so
    // each SQL text must stay paired with its bind_all below. SQLite reads a negative limit as no
    // limit.
    sqlite::Stmt stmt =
        connection_id ? db.prepare(fmt::format("{} WHERE connection_id = ?1 ORDER BY executed_at DESC LIMIT ?2 "
                                               "OFFSET ?3",
                                               kHistoryColumns))
                      : db.prepare(fmt::format("{} ORDER BY executed_at DESC LIMIT ?1 OFFSET ?2", kHistoryColumns));
    if (connection_id)
        stmt.bind_all(*connection_id, limit, offset);
    else
        stmt.bind_all(limit, offset);

    std::vector<QueryHistoryEntry> out;
    // One reader serves the whole loop, since it reads whichever row the statement currently
    // stands on.
    RowReader r(stmt, "query_history");
    while (stmt.step()) {
        // The try covers a single row, so one bad row does not end the listing, while an error
        // from step itself still reaches the caller. Skipped rows count towards limit and offset:
        // a page of 50 with one bad row returns 49.
        try {
            QueryHistoryEntry e;
            e.id = r.text(0);
            e.connection_id = r.text(1);
            e.query_text = r.text(2);
            e.execution_time_ms = r.opt_integer(3);
            e.row_count = r.opt_integer(4);
            e.status = r.text(5);
            e.error_message = r.opt_text(6);
            e.executed_at = r.text(7);
            e.favorite = r.integer(8) != 0;
            out.push_back(std::move(e));
        } catch (const Error &) {
            // A row that does not fit the record is left out of the listing.
        }
    }
    return out;
}

// Without a connection id this empties the history of all connections, favorites included.
void clear_query_history_rows(Store &store, const std::optional<std::string> &connection_id) {
    auto &db = store.db();
    if (connection_id)
        db.prepare("DELETE FROM query_history WHERE connection_id = ?1").bind_all(*connection_id).run();
    else
        db.prepare("DELETE FROM query_history").run();
}

void toggle_history_favorite(Store &store, const std::string &id, const std::string &connection_id) {
    auto &db = store.db();
    // 1 - favorite turns 0 into 1 and 1 into 0. The id must belong to the given connection,
    // otherwise no row matches.
    db.prepare("UPDATE query_history SET favorite = 1 - favorite WHERE id = ?1 AND connection_id = ?2")
        .bind_all(id, connection_id)
        .run();
    // changes() reports on the latest write, so it has to be read before another statement runs.
    if (db.changes() == 0) throw Error("History entry not found");
}

SavedQuery insert_saved_query(Store &store, const std::optional<std::string> &connection_id, const std::string &name,
                              const std::string &query_text, const std::string &folder) {
    check_name(name);
    check_folder(folder);
    check_query(query_text);
    // The values follow the member order of SavedQuery. updated_at starts empty and is copied from
    // created_at, so both come from a single clock reading and are equal on a new query.
    SavedQuery q{new_uuid(), connection_id, name, query_text, folder, now_rfc3339(), {}};
    q.updated_at = q.created_at;
    store.db()
        .prepare("INSERT INTO queries (id, connection_id, name, query_text, folder, created_at, updated_at) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
        .bind_all(q.id, q.connection_id, q.name, q.query_text, q.folder, q.created_at, q.updated_at)
        .run();
    // Returns the record built here, without reading the row back.
    return q;
}

std::vector<SavedQuery> list_saved_queries(Store &store, const std::optional<std::string> &connection_id) {
    auto &db = store.db();
    // With a connection id, queries saved without a connection are left out, as = never matches
    // NULL in SQL; without one, they are listed too.
    sqlite::Stmt stmt =
        connection_id ? db.prepare(fmt::format("{} WHERE connection_id = ?1 ORDER BY updated_at DESC", kSavedColumns))
                      : db.prepare(fmt::format("{} ORDER BY updated_at DESC", kSavedColumns));
    if (connection_id) stmt.bind(1, *connection_id);

    std::vector<SavedQuery> out;
    RowReader r(stmt, "queries");
    while (stmt.step()) {
        try {
            SavedQuery q;
            q.id = r.text(0);
            q.connection_id = r.opt_text(1);
            q.name = r.text(2);
            q.query_text = r.text(3);
            q.folder = r.text(4);
            q.created_at = r.text(5);
            q.updated_at = r.text(6);
            out.push_back(std::move(q));
        } catch (const Error &) {
            // A row that does not fit the record is left out of the listing.
        }
    }
    return out;
}

// Builds the SET list from the fields that are present. Given name and folder, it reads
// "updated_at = ?1, name = ?2, folder = ?3 WHERE id = ?4". A call with no fields still refreshes
// updated_at.
void update_saved_query_record(Store &store, const std::string &id, const std::optional<std::string> &name,
                               const std::optional<std::string> &query_text, const std::optional<std::string> &folder) {
    std::vector<std::string> assignments{"updated_at = ?1"};
    std::vector<std::string> values{now_rfc3339()};
    auto add = [&](const char *column, const std::string &value) {
        // The value is pushed first so that values.size() is already its placeholder number. Only
        // the column literals below enter the SQL text; the values are bound.
        values.push_back(value);
        assignments.push_back(fmt::format("{} = ?{}", column, values.size()));
    };
    if (name) {
        check_name(*name);
        add("name", *name);
    }
    if (query_text) {
        check_query(*query_text);
        add("query_text", *query_text);
    }
    if (folder) {
        check_folder(*folder);
        add("folder", *folder);
    }
    auto &db = store.db();
    auto stmt =
        db.prepare(fmt::format("UPDATE queries SET {} WHERE id = ?{}", join(assignments, ", "), values.size() + 1));
    // Binding repeats the order of values, and the id takes the number after the last one.
    int i = 0;
    for (const auto &v : values)
        stmt.bind(++i, v);
    stmt.bind(++i, id);
    stmt.run();
    // An UPDATE counts matched rows even when the values stay the same, so zero means the id is
    // unknown.
    if (db.changes() == 0) throw Error(fmt::format("Saved query not found: {}", id));
}

// An unknown id deletes nothing and raises no error, unlike the update above.
void delete_saved_query_record(Store &store, const std::string &id) {
    store.db().prepare("DELETE FROM queries WHERE id = ?1").bind_all(id).run();
}

} // namespace korvanta::store
