/*
 * Reads and writes saved connections and their tag links. Reads share kSelect and
 * connection_from_row, then read_tags adds the links from connection_tags. Insert and update run
 * in atomically: they write the row, set its links through link_tags, and read the record back
 * with find_connection, so the caller gets what the database holds. The functions work on the Db
 * passed in and keep no state of their own.
 */
#include "store/connections.hpp"

#include "store/rows.hpp"
#include "store/transaction.hpp"
#include "util/clock.hpp"
#include "util/error.hpp"
#include "util/uuid.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

namespace korvanta::store {

namespace {

// connection_from_row reads these columns by position, from 0 for id to 22 for use_keychain. A
// column added in the middle shifts every later index, so a new one belongs at the end. The text
// stops after FROM so that callers can append ORDER BY or WHERE.
constexpr const char *kSelect =
    "SELECT id, name, db_type, host, port, username, database, folder_id, keychain_ref, ssh_host, ssh_port, "
    "ssh_user, ssh_auth_method, ssh_private_key_path, ssl_mode, ssl_ca_path, ssl_cert_path, ssl_key_path, "
    "environment, favorite, created_at, updated_at, use_keychain FROM connections";

// Link order is insertion order, which is the first-seen order of the ids as sent.
constexpr const char *kSelectTags = "SELECT tag_id FROM connection_tags WHERE connection_id = ?1 ORDER BY rowid";

// OR IGNORE skips a pair that breaks a uniqueness rule of the table, which keeps the existing link
// with its rowid, and so its place in the order read_tags gives. It does not cover foreign keys:
// where they are enforced, an unknown tag id still fails.
constexpr const char *kLinkTag = "INSERT OR IGNORE INTO connection_tags (connection_id, tag_id) VALUES (?1, ?2)";

// An Error thrown here is caught per row in list_connections but passes through find_connection,
// and so fails an insert or update that reads its record back.
SavedConnection connection_from_row(const sqlite::Stmt &st) {
    RowReader r(st, "connections");
    SavedConnection c;
    c.id = r.text(0);
    c.name = r.text(1);
    c.db_type = r.text(2);
    c.host = r.text(3);
    c.port = r.opt_integer(4);
    c.username = r.opt_text(5);
    c.database = r.opt_text(6);
    c.folder_id = r.opt_text(7);
    c.keychain_ref = r.opt_text(8);
    c.ssh_host = r.opt_text(9);
    c.ssh_port = r.opt_integer(10);
    c.ssh_user = r.opt_text(11);
    c.ssh_auth_method = r.opt_text(12);
    c.ssh_private_key_path = r.opt_text(13);
    c.ssl_mode = r.opt_text(14);
    c.ssl_ca_path = r.opt_text(15);
    c.ssl_cert_path = r.opt_text(16);
    c.ssl_key_path = r.opt_text(17);
    c.environment = r.opt_text(18);
    c.favorite = r.flag(19);
    c.created_at = r.text(20);
    c.updated_at = r.text(21);
    c.use_keychain = r.flag(22);
    return c;
}

void read_tags(sqlite::Db &db, SavedConnection &c) {
    auto st = db.prepare(kSelectTags);
    st.bind_all(c.id);
    RowReader r(st, "connection_tags");
    while (st.step())
        c.tag_ids.push_back(r.text(0));
}

void link_tags(sqlite::Db &db, const std::string &connection_id, const std::vector<std::string> &tag_ids) {
    for (const auto &tag : unique_ids(tag_ids))
        db.prepare(kLinkTag).bind_all(connection_id, tag).run();
}

} // namespace

// A linear search of the result keeps the first-seen order: b, a, b gives b, a. The cost grows
// with the square of the count, which suits short lists.
std::vector<std::string> unique_ids(const std::vector<std::string> &ids) {
    std::vector<std::string> out;
    for (const auto &id : ids) {
        if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    }
    return out;
}

std::vector<SavedConnection> list_connections(sqlite::Db &db) {
    std::vector<SavedConnection> out;
    auto st = db.prepare(std::string(kSelect) + " ORDER BY name");
    while (st.step()) {
        // A row another program wrote badly must not hide the whole library: it is left out and
        // named in the log, and stays in the file untouched.
        try {
            out.push_back(connection_from_row(st));
        } catch (const Error &e) {
            // The id column may be the bad one, so its type is checked before it is read as text.
            const std::string id = st.column_type(0) == kSqlText ? st.get_text(0) : std::string("(no id)");
            std::fprintf(stderr, "korvanta: stored connection %s left out of the list: %s\n", id.c_str(), e.what());
            std::fflush(stderr);
        }
    }
    // Tags are read after the listing has been stepped to its end, with one query for each
    // connection that was kept.
    for (auto &c : out)
        read_tags(db, c);
    return out;
}

std::optional<SavedConnection> find_connection(sqlite::Db &db, const std::string &id) {
    auto st = db.prepare(std::string(kSelect) + " WHERE id = ?1");
    st.bind_all(id);
    if (!st.step()) return std::nullopt;
    auto c = connection_from_row(st);
    read_tags(db, c);
    return c;
}

SavedConnection insert_connection(sqlite::Db &db, const ConnectionInput &in) {
    return atomically(db, [&] {
        const std::string id = new_uuid();
        const std::string now = now_rfc3339();
        // keychain_ref is written as NULL and favorite is left to the column's default. The NULL
        // takes no parameter, so the numbering runs on behind it: ?8 is folder_id and ?9 is
        // ssh_host.
        db.prepare("INSERT INTO connections (id, name, db_type, host, port, username, database, folder_id, "
                   "keychain_ref, ssh_host, ssh_port, ssh_user, ssh_auth_method, ssh_private_key_path, ssl_mode, "
                   "ssl_ca_path, ssl_cert_path, ssl_key_path, environment, created_at, updated_at, use_keychain) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, NULL, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, "
                   "?18, ?19, ?20, ?21)")
            .bind_all(id, in.name, in.db_type, in.host, in.port, in.username, in.database, in.folder_id, in.ssh_host,
                      in.ssh_port, in.ssh_user, in.ssh_auth_method, in.ssh_private_key_path, in.ssl_mode,
                      in.ssl_ca_path, in.ssl_cert_path, in.ssl_key_path, in.environment, now, now, in.use_keychain)
            .run();
        link_tags(db, id, in.tag_ids);
        auto stored = find_connection(db, id);
        if (!stored) throw Error(fmt::format("Connection not found: {}", id));
        return *stored;
    });
}

SavedConnection update_connection_record(sqlite::Db &db, const std::string &id, const ConnectionInput &in) {
    return atomically(db, [&] {
        const std::string now = now_rfc3339();
        db.prepare("UPDATE connections SET name=?1, db_type=?2, host=?3, port=?4, username=?5, database=?6, "
                   "folder_id=?7, ssh_host=?8, ssh_port=?9, ssh_user=?10, ssh_auth_method=?11, "
                   "ssh_private_key_path=?12, ssl_mode=?13, ssl_ca_path=?14, ssl_cert_path=?15, ssl_key_path=?16, "
                   "environment=?17, use_keychain=?18, updated_at=?19 WHERE id=?20")
            .bind_all(in.name, in.db_type, in.host, in.port, in.username, in.database, in.folder_id, in.ssh_host,
                      in.ssh_port, in.ssh_user, in.ssh_auth_method, in.ssh_private_key_path, in.ssl_mode,
                      in.ssl_ca_path, in.ssl_cert_path, in.ssl_key_path, in.environment, in.use_keychain, now, id)
            .run();
        // changes() reports the last finished INSERT, UPDATE or DELETE, so it must be asked before
        // the tag DELETE runs. SQLite counts matched rows, so saving unchanged values still gives
        // 1.
        if (db.changes() == 0) throw Error(fmt::format("Connection not found: {}", id));
        // Old links go first so that the new ones get rowids in the order sent; inserting alone
        // would keep removed tags and the old order.
        db.prepare("DELETE FROM connection_tags WHERE connection_id = ?1").bind_all(id).run();
        link_tags(db, id, in.tag_ids);
        auto stored = find_connection(db, id);
        if (!stored) throw Error(fmt::format("Connection not found: {}", id));
        return *stored;
    });
}

void delete_connection_record(sqlite::Db &db, const std::string &id) {
    db.prepare("DELETE FROM connections WHERE id = ?1").bind_all(id).run();
}

void add_connection_tag(sqlite::Db &db, const std::string &connection_id, const std::vector<std::string> &tag_ids) {
    atomically(db, [&] { link_tags(db, connection_id, tag_ids); });
}

} // namespace korvanta::store
