/*
 * Connects to the PostgreSQL test server, makes throwaway databases and reads schemas back through
 * pg_dump. Databases from make_database() are listed in `made` and dropped by TearDown(), while
 * the Pagila database's name sits in a variable shared by the whole process until
 * TearDownTestSuite() drops it. The names carry the process id, so test programs running side by
 * side on one machine keep apart.
 */
#include "support/pg_fixtures.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace korvanta::test {

namespace {

// The Pagila database of this program, once loaded.
std::string pagila_db;

} // namespace

pg::ConnectParams pg_params(const PgServer &s, const std::string &db, bool super) {
    pg::ConnectParams p;
    p.host = s.host;
    p.port = s.port;
    p.user = super ? s.superuser : s.user;
    p.password = super ? s.superpassword : s.password;
    p.dbname = db;
    return p;
}

std::unique_ptr<pg::Conn> pg_conn(const PgServer &s, const std::string &db, bool super) {
    return pg::Conn::connect(pg_params(s, db, super));
}

void load_pagila(const PgServer &s, const std::string &name) {
    const char *fixtures = std::getenv("KV_FIXTURES");
    if (!fixtures) throw std::runtime_error("KV_FIXTURES is not set");
    auto c = pg_conn(s, s.db);
    // FORCE ends sessions still open on the database, which would otherwise make the drop fail.
    // The connection is to `s.db` because PostgreSQL cannot drop the database a session is in.
    c->exec_params(fmt::format("DROP DATABASE IF EXISTS \"{}\" WITH (FORCE)", name));
    c->exec_params(fmt::format("CREATE DATABASE \"{}\"", name));
    std::string sql = read_file(std::string(fixtures) + "/pagila/pagila-schema.sql");
    // The searched text is 18 characters long; the step of 10 passes `OWNER TO "`, so the search
    // goes on from the user name just written.
    for (std::size_t at = 0; (at = sql.find("OWNER TO postgres;", at)) != std::string::npos;)
        sql.replace(at, 18, fmt::format("OWNER TO \"{}\";", s.user)), at += 10;
    // The script needs a second connection, since the first one is on another database.
    pg_conn(s, name)->exec_script(sql);
}

void PgAppTest::TearDownTestSuite() {
    // Empty when no test asked for Pagila; clearing the name below makes a later suite's pagila()
    // load it afresh.
    if (pagila_db.empty()) return;
    pg_conn(pg_server(), pg_server().db)
        ->exec_params(fmt::format("DROP DATABASE IF EXISTS \"{}\" WITH (FORCE)", pagila_db));
    pagila_db.clear();
}

void PgAppTest::TearDown() {
    if (made.empty()) return;
    // The app lets go of its connections first, so the forced drop does not cut them off under it.
    disconnect_all();
    drop_made(*conn(s.db));
}

std::string PgAppTest::make_database(const std::string &tag) {
    std::string name = fmt::format("{}_{}_{}", prefix_, tag, getpid());
    auto c = conn(s.db);
    c->exec_params(fmt::format("DROP DATABASE IF EXISTS \"{}\" WITH (FORCE)", name));
    c->exec_params(fmt::format("CREATE DATABASE \"{}\"", name));
    // TearDown() drops what is listed here; prefix "kv" and tag "a" in process 42 give "kv_a_42".
    made.push_back(name);
    return name;
}

std::string pg_dump_schema(const PgServer &s, const std::string &db, const std::vector<std::string> &args) {
    // popen() hands the command to a shell, so each value goes in single quotes, and a quote
    // inside closes, escapes and reopens them: it's becomes 'it'\''s'.
    auto shell_quote = [](const std::string &v) {
        std::string out = "'";
        for (char c : v)
            out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    };
    std::string cmd = fmt::format("PGPASSWORD={} pg_dump --schema-only --no-password -h {} -p {} -U {} -d {}",
                                  shell_quote(s.superpassword), shell_quote(s.host), s.port, shell_quote(s.superuser),
                                  shell_quote(db));
    for (const auto &a : args)
        cmd += " " + shell_quote(a);
    std::string out;
    FILE *p = ::popen(cmd.c_str(), "r");
    if (!p) {
        ADD_FAILURE() << "cannot start pg_dump";
        return out;
    }
    char buf[4096];
    // Reads to the end of the output before pclose(), so pg_dump is not stopped by a closed pipe.
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    if (int rc = ::pclose(p); rc != 0) ADD_FAILURE() << "pg_dump failed (" << rc << ")";
    std::string kept;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.rfind("--", 0) == 0 || line.rfind("SET ", 0) == 0 ||
            line.rfind("SELECT pg_catalog.set_config", 0) == 0 || line.rfind("\\restrict", 0) == 0 ||
            line.rfind("\\unrestrict", 0) == 0)
            continue;
        kept += line + "\n";
    }
    return kept;
}

std::string PgAppTest::pagila() {
    if (!pagila_db.empty()) return pagila_db;
    // The empty name is what KV_REQUIRE_PAGILA turns into a skipped test.
    if (!std::getenv("KV_FIXTURES")) return {};
    pagila_db = fmt::format("{}_pagila_{}", prefix_, getpid());
    load_pagila(s, pagila_db);
    return pagila_db;
}

void PgAppTest::disconnect_all() {
    for (const auto &id : t.app->state().open_connections.lock()->ids())
        t.ok("db_disconnect", dump_json(Json{{"connectionId", id}}));
}

void PgAppTest::drop_made(pg::Conn &c) {
    for (const auto &db : made)
        c.exec_params(fmt::format("DROP DATABASE IF EXISTS \"{}\" WITH (FORCE)", db));
}

} // namespace korvanta::test
