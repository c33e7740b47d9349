#pragma once
// PostgreSQL helpers for integration tests: direct connections and the Pagila sample schema.
#include "drivers/pg/pg.hpp"
#include "support/servers.hpp"

#include <memory>
#include <string>

namespace korvanta::test {

/// A whole file's bytes ("" when it cannot be read).
std::string read_file(const std::string &path);

/// A direct connection to the test server, as the test user or (super) the superuser.
std::unique_ptr<pg::Conn> pg_conn(const PgServer &s, const std::string &db, bool super = false);

/// Creates database `name` afresh and loads the Pagila schema into it, owned by the test user
/// (the dump gives its objects to "postgres", which would hide them from that user).
void load_pagila(const PgServer &s, const std::string &name);

} // namespace korvanta::test
