#pragma once
// PostgreSQL helpers for integration tests: direct connections, the Pagila sample schema, and a
// fixture with databases of its own.
#include "drivers/pg/pg.hpp"
#include "support/files.hpp"
#include "support/servers.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace korvanta::test {

/// The parameters of a direct connection to the test server, as the test user or (super) the superuser.
pg::ConnectParams pg_params(const PgServer &s, const std::string &db, bool super = false);

/// A direct connection to the test server, as the test user or (super) the superuser.
std::unique_ptr<pg::Conn> pg_conn(const PgServer &s, const std::string &db, bool super = false);

/// Creates database `name` afresh and loads the Pagila schema into it, owned by the test user
/// (the dump gives its objects to "postgres", which would hide them from that user).
void load_pagila(const PgServer &s, const std::string &name);

/// The server's own `pg_dump --schema-only` of `db` as the superuser, with `args` added (e.g. "-t",
/// "public.t"); the lines that carry no definition (blank, comments, SET, the dump's own
/// restrict keys) are left out. A failing pg_dump fails the test.
std::string pg_dump_schema(const PgServer &s, const std::string &db, const std::vector<std::string> &args = {});

/// An app beside the test server; the databases a test makes are named "PREFIX_TAG_PID" and dropped
/// after it, the Pagila database "PREFIX_pagila_PID" after the whole program's tests.
struct PgAppTest : ::testing::Test {
    explicit PgAppTest(std::string prefix) : prefix_(std::move(prefix)) {}

    TestApp t;
    PgServer s = pg_server();
    std::vector<std::string> made; // databases to drop at the end

    static void TearDownTestSuite();
    void SetUp() override { KV_REQUIRE_SERVERS(); }
    /// Closes the app's connections and drops the databases made, when the test made any.
    void TearDown() override;

    std::unique_ptr<pg::Conn> conn(const std::string &db, bool super = false) const { return pg_conn(s, db, super); }
    /// A fresh database owned by the test user.
    std::string make_database(const std::string &tag);
    /// The Pagila database, loaded on first use; "" when KV_FIXTURES is not set.
    std::string pagila();
    /// Opens connection `id` as the test user on `db`.
    void connect(const std::string &id, const std::string &db) { connect_with(t, id, server_config(s, db)); }
    Json ok(const std::string &cmd, const Json &payload) { return t.ok(cmd, dump_json(payload)); }
    std::string err(const std::string &cmd, const Json &payload) { return t.err(cmd, dump_json(payload)); }

    /// db_disconnect for every connection the app has open (so their databases can be dropped).
    void disconnect_all();
    /// Drops every database made, through `c`.
    void drop_made(pg::Conn &c);

private:
    std::string prefix_;
};

/// Skips the test when the Pagila database cannot be loaded; names it `pagila_name` otherwise.
#define KV_REQUIRE_PAGILA()                                                                                            \
    std::string pagila_name = pagila();                                                                                \
    if (pagila_name.empty()) GTEST_SKIP() << "KV_FIXTURES is not set"

} // namespace korvanta::test
