/*
 * Creates the store's tables and upgrades older files step by step. The base script runs first on
 * each call, then the steps above the recorded version run in ascending order, each in a
 * transaction that also inserts its version row. Steps look at the existing columns before adding
 * one, because the base script or an earlier run may already have supplied it. The table scripts
 * use IF NOT EXISTS for the same reason.
 */
#include "store/migrations.hpp"

#include "store/rows.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <utility>

namespace korvanta::store {

namespace {

// On a new file this already creates the columns of steps 2 and 3, so those steps find nothing to
// add. On an older file IF NOT EXISTS leaves the existing tables untouched, and the steps have to
// add what is missing. The favorite and use_keychain columns are absent here and come from steps 7
// and 8 in both cases.
constexpr std::string_view kBaseScript = R"sql(
CREATE TABLE IF NOT EXISTS schema_version (
    version INTEGER PRIMARY KEY
);
CREATE TABLE IF NOT EXISTS folders (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    parent_id TEXT REFERENCES folders(id) ON DELETE SET NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS connections (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    db_type TEXT NOT NULL,
    host TEXT NOT NULL,
    port INTEGER,
    username TEXT,
    database TEXT,
    folder_id TEXT REFERENCES folders(id) ON DELETE SET NULL,
    keychain_ref TEXT,
    ssh_host TEXT,
    ssh_port INTEGER,
    ssh_user TEXT,
    ssh_auth_method TEXT,
    ssh_private_key_path TEXT,
    ssl_mode TEXT,
    ssl_ca_path TEXT,
    ssl_cert_path TEXT,
    ssl_key_path TEXT,
    environment TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS tags (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    color TEXT NOT NULL DEFAULT '#8b5cf6',
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS connection_tags (
    connection_id TEXT NOT NULL REFERENCES connections(id) ON DELETE CASCADE,
    tag_id TEXT NOT NULL REFERENCES tags(id) ON DELETE CASCADE,
    PRIMARY KEY (connection_id, tag_id)
);
CREATE TABLE IF NOT EXISTS folder_tags (
    folder_id TEXT NOT NULL REFERENCES folders(id) ON DELETE CASCADE,
    tag_id TEXT NOT NULL REFERENCES tags(id) ON DELETE CASCADE,
    PRIMARY KEY (folder_id, tag_id)
);
CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
)sql";

// Neither connection id refers to the connections table, so these rows stay when a connection is
// deleted, unlike query history.
constexpr std::string_view kBackupHistory = R"sql(
CREATE TABLE IF NOT EXISTS backup_history (
    id TEXT PRIMARY KEY,
    connection_id TEXT NOT NULL,
    type TEXT NOT NULL CHECK(type IN ('dump', 'restore', 'sync')),
    format TEXT,
    file_path TEXT,
    source_connection_id TEXT,
    status TEXT NOT NULL DEFAULT 'running' CHECK(status IN ('running', 'completed', 'failed', 'cancelled')),
    error_message TEXT,
    size_bytes INTEGER,
    started_at TEXT NOT NULL,
    completed_at TEXT
);
)sql";

// The favorite column is not listed because step 6 adds it, for new and old files alike.
constexpr std::string_view kQueryHistory = R"sql(
CREATE TABLE IF NOT EXISTS query_history (
    id TEXT PRIMARY KEY,
    connection_id TEXT NOT NULL,
    query_text TEXT NOT NULL,
    execution_time_ms INTEGER,
    row_count INTEGER,
    status TEXT NOT NULL CHECK(status IN ('success', 'error')),
    error_message TEXT,
    executed_at TEXT NOT NULL DEFAULT (datetime('now')),
    FOREIGN KEY (connection_id) REFERENCES connections(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_query_history_connection ON query_history(connection_id, executed_at DESC);
)sql";

// The connection_id may be NULL, which the foreign key accepts: such a query belongs to no
// connection and no cascade removes it.
constexpr std::string_view kSavedQueries = R"sql(
CREATE TABLE IF NOT EXISTS queries (
    id TEXT PRIMARY KEY,
    connection_id TEXT,
    name TEXT NOT NULL,
    query_text TEXT NOT NULL,
    folder TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    FOREIGN KEY (connection_id) REFERENCES connections(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_queries_connection ON queries(connection_id);
CREATE INDEX IF NOT EXISTS idx_queries_folder ON queries(folder);
)sql";

// The primary key on connection_id allows one row per connection, and the upsert in
// touch_recent_connection needs that constraint as its conflict target.
constexpr std::string_view kRecentConnections = R"sql(
CREATE TABLE IF NOT EXISTS recent_connections (
    connection_id TEXT PRIMARY KEY REFERENCES connections(id) ON DELETE CASCADE,
    opened_at TEXT NOT NULL
);
)sql";

using Column = std::pair<std::string_view, std::string_view>;

std::vector<std::string> column_names(sqlite::Db &db, std::string_view pragma) {
    std::vector<std::string> out;
    auto st = db.prepare(pragma);
    while (st.step()) {
        if (st.column_type(1) == kSqlText) out.push_back(st.get_text(1));
    }
    return out;
}

bool has(const std::vector<std::string> &names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Adds each missing column in order; a column that exists is left as it is, whatever its type.
void add_connection_columns(sqlite::Db &db, std::initializer_list<Column> columns) {
    // The names are read once and not refreshed in the loop, so a column must appear only once in
    // the list.
    auto names = connection_column_names(db);
    for (const auto &[name, type] : columns) {
        if (!has(names, name)) db.exec(fmt::format("ALTER TABLE connections ADD COLUMN {} {}", name, type));
    }
}

void step2(sqlite::Db &db) {
    add_connection_columns(db, {{"database", "TEXT"},
                                {"ssh_host", "TEXT"},
                                {"ssh_port", "INTEGER"},
                                {"ssh_user", "TEXT"},
                                {"ssh_auth_method", "TEXT"},
                                {"ssh_private_key_path", "TEXT"},
                                {"ssl_mode", "TEXT"},
                                {"ssl_ca_path", "TEXT"},
                                {"ssl_cert_path", "TEXT"},
                                {"ssl_key_path", "TEXT"}});
}

void step3(sqlite::Db &db) {
    add_connection_columns(db, {{"environment", "TEXT"}});
}

void step4(sqlite::Db &db) {
    db.exec(kBackupHistory);
}

void step5(sqlite::Db &db) {
    db.exec(kQueryHistory);
}

// SQLite accepts a NOT NULL column in ALTER TABLE only with a non-null default; existing history
// rows then read as 0, not favourite.
void step6(sqlite::Db &db) {
    // The column test makes the step safe to repeat on a file where an earlier build added it.
    if (!has(column_names(db, "PRAGMA table_info(query_history)"), "favorite"))
        db.exec("ALTER TABLE query_history ADD COLUMN favorite INTEGER NOT NULL DEFAULT 0");
    db.exec(kSavedQueries);
}

void step7(sqlite::Db &db) {
    add_connection_columns(db, {{"favorite", "INTEGER NOT NULL DEFAULT 0"}});
    db.exec(kRecentConnections);
}

void step8(sqlite::Db &db) {
    if (!has(connection_column_names(db), "use_keychain"))
        db.exec("ALTER TABLE connections ADD COLUMN use_keychain INTEGER NOT NULL DEFAULT 1");
}

// The function runs inside the transaction opened by run_store_migrations, so a step must not
// begin or commit one itself.
struct Step {
    int version;
    void (*run)(sqlite::Db &);
};

// Keep the versions ascending. The stored version is the maximum, so if step 8 were committed
// before a failing step 7, the next start would skip 7 for good.
constexpr Step kSteps[] = {{2, step2}, {3, step3}, {4, step4}, {5, step5}, {6, step6}, {7, step7}, {8, step8}};
static_assert(kSteps[std::size(kSteps) - 1].version == kSchemaVersion);

} // namespace

std::vector<std::string> connection_column_names(sqlite::Db &db) {
    return column_names(db, "PRAGMA table_info(connections)");
}

std::int64_t read_schema_version(sqlite::Db &db) {
    try {
        // MAX over an empty table is NULL, which COALESCE turns into 0. A missing table makes the
        // query throw, and the catch gives 0 as well.
        auto st = db.prepare("SELECT COALESCE(MAX(version), 0) FROM schema_version");
        if (!st.step() || st.column_type(0) != kSqlInteger) return 0;
        return st.get_int(0);
    } catch (const std::exception &) {
        return 0;
    }
}

void run_store_migrations(sqlite::Db &db) {
    db.exec(kBaseScript);
    // Read after the base script, which guarantees that schema_version exists. A file at 5 skips
    // steps 2 to 5 and runs 6, 7 and 8; a file at 8 or higher runs none.
    const std::int64_t version = read_schema_version(db);
    for (const auto &step : kSteps) {
        if (step.version <= version) continue;
        sqlite::transaction(db, [&] {
            step.run(db);
            db.prepare("INSERT INTO schema_version (version) VALUES (?1)").bind_all(step.version).run();
        });
    }
}

} // namespace korvanta::store
