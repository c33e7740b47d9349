/*
 * Runs a text-protocol statement on a connection's raw handle and reports, per result column,
 * whether it holds JSON. One function stores the whole result and returns it; the other streams
 * it, announcing the columns once and then handing over row after row. Both classify columns from
 * the driver's metadata before fetching rows, and both read off further results at the end so the
 * handle accepts its next statement.
 */
#include "drivers/mysql/json_columns.hpp"

#include <mysql.h>

#include <cstring>
#include <memory>

namespace korvanta::mysql {

namespace {

struct ResFree {
    void operator()(MYSQL_RES *r) const {
        if (r) mysql_free_result(r);
    }
};
using ResPtr = std::unique_ptr<MYSQL_RES, ResFree>;

[[noreturn]] void fail(MYSQL *db) {
    throw_handle_error(db);
}

// The type alone settles MySQL. MariaDB reports a text type for its alias, so there the format
// name decides; the attribute comes with a length and is compared by it, not as a terminated
// string.
bool is_json_field(const MYSQL_FIELD &f) {
    if (f.type == MYSQL_TYPE_JSON) return true;
    MARIADB_CONST_STRING attr{nullptr, 0};
    if (mariadb_field_attr(&attr, &f, MARIADB_FIELD_ATTR_FORMAT_NAME) == 0 && attr.str)
        return attr.length == 4 && std::strncmp(attr.str, "json", 4) == 0;
    return false;
}

} // namespace

// The flags are cleared first and stay empty for a statement without a result set, so flags of an
// earlier call never linger.
Rows query_marking_json(Conn &c, const std::string &sql, std::vector<bool> &json_columns) {
    MYSQL *db = c.raw();
    Rows out;
    json_columns.clear();
    if (mysql_real_query(db, sql.data(), sql.size())) fail(db);
    ResPtr res(mysql_store_result(db));
    if (res) {
        unsigned n = mysql_num_fields(res.get());
        MYSQL_FIELD *f = mysql_fetch_fields(res.get());
        out.fields = read_fields(res.get());
        for (unsigned i = 0; i < n; ++i)
            json_columns.push_back(is_json_field(f[i]));
        while (MYSQL_ROW row = mysql_fetch_row(res.get())) {
            unsigned long *lens = mysql_fetch_lengths(res.get());
            std::vector<std::optional<std::string>> cells(n);
            for (unsigned i = 0; i < n; ++i)
                if (row[i]) cells[i] = std::string(row[i], lens[i]);
            out.rows.push_back(std::move(cells));
        }
        // A read that broke off is a failure, never a shorter result.
        if (mysql_errno(db)) fail(db);
    } else if (mysql_field_count(db) != 0) {
        // Columns were announced but no result arrived, so this is a failed read and not a
        // statement without rows.
        fail(db);
    } else {
        out.affected_rows = mysql_affected_rows(db);
        out.insert_id = mysql_insert_id(db);
    }
    // Taken before the loop below, since each further result replaces the handle's warning count.
    out.warnings = mysql_warning_count(db);
    while (mysql_more_results(db)) {
        if (mysql_next_result(db) > 0) fail(db);
        ResPtr extra(mysql_store_result(db));
    }
    return out;
}

std::uint64_t
query_stream_marking_json(Conn &c, const std::string &sql,
                          const std::function<void(const std::vector<Field> &, const std::vector<bool> &)> &on_fields,
                          const std::function<void(const std::vector<std::optional<std::string_view>> &)> &on_row) {
    MYSQL *db = c.raw();
    if (mysql_real_query(db, sql.data(), sql.size())) fail(db);
    // Rows stay on the wire until fetched, so the handle can run nothing else until this result is
    // finished; a callback must not use the same connection.
    ResPtr res(mysql_use_result(db));
    std::uint64_t affected = 0;
    if (res) {
        unsigned n = mysql_num_fields(res.get());
        MYSQL_FIELD *f = mysql_fetch_fields(res.get());
        std::vector<Field> fields;
        std::vector<bool> json_columns;
        fields = read_fields(res.get());
        for (unsigned i = 0; i < n; ++i)
            json_columns.push_back(is_json_field(f[i]));
        on_fields(fields, json_columns);
        // Views of the row the driver holds: nothing is copied on the way to the caller.
        std::vector<std::optional<std::string_view>> cells(n);
        while (MYSQL_ROW row = mysql_fetch_row(res.get())) {
            unsigned long *lens = mysql_fetch_lengths(res.get());
            for (unsigned i = 0; i < n; ++i) {
                // A null pointer is SQL NULL and becomes an empty optional, while an empty string
                // has a pointer and length 0. The cells are reused, so each one must be set or
                // reset for every row.
                if (row[i])
                    cells[i].emplace(row[i], lens[i]);
                else
                    cells[i].reset();
            }
            on_row(cells);
        }
        if (mysql_errno(db)) fail(db);
    } else if (mysql_field_count(db) != 0) {
        fail(db);
    } else {
        affected = mysql_affected_rows(db);
    }
    // An unbuffered result must be freed before the handle may move on to the next one.
    res.reset();
    while (mysql_more_results(db)) {
        if (mysql_next_result(db) > 0) fail(db);
        ResPtr extra(mysql_store_result(db));
    }
    return affected;
}

} // namespace korvanta::mysql
