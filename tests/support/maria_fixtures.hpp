#pragma once
// MariaDB helpers for integration tests: direct connections, and a fixture with a database of its own.
#include "drivers/mysql/mysql.hpp"
#include "support/servers.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace korvanta::test {

/// A direct connection's options as the test user, without TLS; `database` "" names none.
mysql::ConnectOptions maria_options(const MariaServer &s, const std::string &database = "");
std::unique_ptr<mysql::Conn> maria_conn(const MariaServer &s, const std::string &database = "");

/// `name` as a MariaDB identifier between backquotes, its own backquotes doubled (without the outer ones).
std::string backquoted(const std::string &name);

/// An app and a database `db` of the test's own, made afresh by make_database() and dropped after the test.
struct MariaAppTest : ::testing::Test {
    explicit MariaAppTest(std::string database) : db(std::move(database)) {}

    TestApp t;
    MariaServer s = maria_server();
    std::string db;
    std::unique_ptr<mysql::Conn> admin; // the test user's own connection, set by make_database()

    /// Connects `admin` and creates `db` afresh.
    void make_database();
    void TearDown() override;

    /// Opens connection `id` as the test user on `database`.
    void connect(const std::string &id, const std::string &database) {
        connect_with(t, id, server_config(s, database));
    }
    Json ok(const std::string &cmd, const Json &payload) { return t.ok(cmd, dump_json(payload)); }
    std::string err(const std::string &cmd, const Json &payload) { return t.err(cmd, dump_json(payload)); }
};

} // namespace korvanta::test
