#include "support/pg_fixtures.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace korvanta::test {

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::unique_ptr<pg::Conn> pg_conn(const PgServer &s, const std::string &db, bool super) {
    pg::ConnectParams p;
    p.host = s.host;
    p.port = s.port;
    p.user = super ? s.superuser : s.user;
    p.password = super ? s.superpassword : s.password;
    p.dbname = db;
    return pg::Conn::connect(p);
}

void load_pagila(const PgServer &s, const std::string &name) {
    const char *fixtures = std::getenv("KV_FIXTURES");
    if (!fixtures) throw std::runtime_error("KV_FIXTURES is not set");
    auto c = pg_conn(s, s.db);
    c->exec_params(fmt::format("DROP DATABASE IF EXISTS \"{}\" WITH (FORCE)", name));
    c->exec_params(fmt::format("CREATE DATABASE \"{}\"", name));
    std::string sql = read_file(std::string(fixtures) + "/pagila/pagila-schema.sql");
    for (std::size_t at = 0; (at = sql.find("OWNER TO postgres;", at)) != std::string::npos;)
        sql.replace(at, 18, fmt::format("OWNER TO \"{}\";", s.user)), at += 10;
    pg_conn(s, name)->exec_script(sql);
}

} // namespace korvanta::test
