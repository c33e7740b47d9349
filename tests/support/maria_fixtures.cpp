/*
 * Opens direct MariaDB connections from a server description and gives a test its own database:
 * make_database() connects and recreates it, and TearDown() drops it over that same connection.
 */
#include "support/maria_fixtures.hpp"

#include <fmt/format.h>

namespace korvanta::test {

mysql::ConnectOptions maria_options(const MariaServer &s, const std::string &database) {
    mysql::ConnectOptions o;
    o.host = s.host;
    o.port = s.port;
    o.user = s.user;
    o.password = s.password;
    o.database = database;
    o.tls_host_name = s.host;
    return o;
}

std::unique_ptr<mysql::Conn> maria_conn(const MariaServer &s, const std::string &database) {
    return mysql::Conn::connect(maria_options(s, database));
}

std::string backquoted(const std::string &name) {
    std::string q;
    for (char c : name) {
        // A backquote inside the name would end the quoted identifier; a`b becomes a``b.
        if (c == '`') q.push_back('`');
        q.push_back(c);
    }
    return q;
}

void MariaAppTest::make_database() {
    admin = maria_conn(s);
    admin->query(fmt::format("DROP DATABASE IF EXISTS `{}`", backquoted(db)));
    admin->query(fmt::format("CREATE DATABASE `{}`", backquoted(db)));
}

void MariaAppTest::TearDown() {
    // `admin` stays null when make_database() was not called, and then there is nothing to drop.
    if (admin) admin->query(fmt::format("DROP DATABASE IF EXISTS `{}`", backquoted(db)));
}

} // namespace korvanta::test
