#pragma once
// SQLite helpers for tests on real files: a file made from a script, and an app fixture that opens them.
#include "support/test_app.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvanta::test {

/// Makes the SQLite file `path` holding what `sql` creates; answers the path.
std::string make_sqlite_file(const std::string &path, const std::string &sql);

/// The db_connect config of the SQLite file at `path`.
Json sqlite_config(const std::string &path);

/// Saves a connection `name` to the SQLite file at `path` and opens it through `create_connection` and
/// `db_connect`; answers the new connection's id.
std::string save_and_connect_sqlite(TestApp &t, const std::string &name, const std::string &path);

struct SqliteAppTest : ::testing::Test {
    TestApp t;

    /// A file `name` in the test's folder holding what `sql` creates; answers its path.
    std::string make_file(const std::string &name, const std::string &sql) {
        return make_sqlite_file((t.dir / name).string(), sql);
    }
    /// Opens connection `id` on the file at `path`.
    void connect(const std::string &id, const std::string &path) { connect_with(t, id, sqlite_config(path)); }
    Json ok(const std::string &cmd, const Json &payload) { return t.ok(cmd, dump_json(payload)); }
    std::string err(const std::string &cmd, const Json &payload) { return t.err(cmd, dump_json(payload)); }
};

} // namespace korvanta::test
