#pragma once
// Small shared steps of the object designer's commands on PostgreSQL.
#include "drivers/pg/pg.hpp"
#include "session/db_error.hpp"
#include "session/open_connection.hpp"
#include "util/error.hpp"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace korvanta::objects::detail {

using Params = std::vector<std::optional<std::string>>;

/// The PostgreSQL client of the connection, or Error(refusal) for the other engines.
inline pg::Conn &pg_only(session::OpenConnection &conn, const char *refusal) {
    if (auto *p = std::get_if<session::PostgresConnection>(&conn)) return *p->client;
    throw Error(refusal);
}

/// One statement with bound text values; a failure becomes the sanitised client error.
inline pg::Result run(pg::Conn &conn, const std::string &sql, const Params &params = {}) {
    try {
        return conn.exec_params(sql, params);
    } catch (const pg::Error &e) {
        throw Error(session::format_db_error(e));
    }
}

/// A lookup that must find exactly one row (its query ends in LIMIT 1, so only none is wrong).
inline pg::Result run_one(pg::Conn &conn, const std::string &sql, const Params &params) {
    pg::Result r = run(conn, sql, params);
    if (r.rows() != 1) throw Error(session::sanitize_db_error("query returned an unexpected number of rows"));
    return r;
}

inline std::string text(const pg::Result &r, int row, int col) {
    return r.text(row, col).value_or(std::string());
}

inline bool flag(const pg::Result &r, int row, int col) {
    auto v = r.text(row, col);
    return v && *v == "t";
}

} // namespace korvanta::objects::detail
