/*
 * Reads the columns of one PostgreSQL table or view from information_schema in a single statement
 * and turns each row into a ColumnInfo. The entry point looks the connection up, turns other
 * engines away, runs the query with schema and table as bound parameters, then passes the rows one
 * by one to the mapper. Query and mapper are tied by cell position alone, so a column moved or
 * added in the SQL needs the matching index changed in the mapper.
 */
#include "catalog/columns.hpp"

#include "session/db_error.hpp"
#include "session/open_connection.hpp"

#include <variant>

namespace korvanta::catalog {

namespace {

// Cells count from 0 in select order, so the primary-key mark is cell 8 and the referenced table
// cell 10. Both key lookups are LEFT JOINs: a column without keys still gives its row, with NULL
// in cells 8 to 11. information_schema reports an enum or other custom type as USER-DEFINED; the
// CASE puts the type's own name there, so a column of enum mood reads mood.
constexpr const char *kPgColumns =
    "SELECT c.column_name, CASE WHEN c.data_type = 'USER-DEFINED' THEN c.udt_name ELSE c.data_type END AS data_type, "
    "c.is_nullable, c.character_maximum_length, c.numeric_precision, c.numeric_scale, c.column_default, "
    "c.ordinal_position, pk.constraint_type, fk.foreign_table_schema, fk.foreign_table_name, fk.foreign_column_name "
    "FROM information_schema.columns c "
    "LEFT JOIN (SELECT kcu.column_name, kcu.table_schema, kcu.table_name, 'PRIMARY KEY' AS constraint_type "
    "FROM information_schema.table_constraints tc JOIN information_schema.key_column_usage kcu "
    "ON tc.constraint_catalog = kcu.constraint_catalog AND tc.constraint_schema = kcu.constraint_schema "
    "AND tc.constraint_name = kcu.constraint_name WHERE tc.constraint_type = 'PRIMARY KEY') pk "
    "ON c.table_schema = pk.table_schema AND c.table_name = pk.table_name AND c.column_name = pk.column_name "
    "LEFT JOIN (SELECT kcu.column_name, kcu.table_schema, kcu.table_name, ccu.table_schema AS foreign_table_schema, "
    "ccu.table_name AS foreign_table_name, ccu.column_name AS foreign_column_name "
    "FROM information_schema.table_constraints tc JOIN information_schema.key_column_usage kcu "
    "ON tc.constraint_catalog = kcu.constraint_catalog AND tc.constraint_schema = kcu.constraint_schema "
    "AND tc.constraint_name = kcu.constraint_name JOIN information_schema.constraint_column_usage ccu "
    "ON tc.constraint_catalog = ccu.constraint_catalog AND tc.constraint_schema = ccu.constraint_schema "
    "AND tc.constraint_name = ccu.constraint_name WHERE tc.constraint_type = 'FOREIGN KEY') fk "
    "ON c.table_schema = fk.table_schema AND c.table_name = fk.table_name AND c.column_name = fk.column_name "
    "WHERE c.table_schema = $1 AND c.table_name = $2 ORDER BY c.ordinal_position";

} // namespace

query::ColumnInfo pg_column_row(const pg::Result &r, int row) {
    query::ColumnInfo c;
    c.name = pg_text_or_empty(r, row, 0);
    c.data_type = pg_text_or_empty(r, row, 1);
    // An SQL NULL is an empty optional, which equals no text, so this and the next test give false
    // for it.
    c.is_nullable = r.text(row, 2) == std::optional<std::string>("YES");
    c.is_pk = r.text(row, 8) == std::optional<std::string>("PRIMARY KEY");
    // NULL here means the join found no foreign key, and is_fk and fk_ref keep their defaults.
    if (auto ref_table = r.text(row, 10)) {
        c.is_fk = true;
        c.fk_ref = std::pair{*ref_table, pg_text_or_empty(r, row, 11)};
    }
    // Kept as an optional so that a column with no default stays distinct from one whose default
    // is some text.
    c.default_value = r.text(row, 6);
    c.editable = true;
    c.is_generated = false;
    return c;
}

std::vector<query::ColumnInfo> get_table_columns(OpenConnections &open, const std::string &connection_id,
                                                 const std::string &schema, const std::string &table) {
    // Must outlive every use of pg_conn, which points into the connection that require returns.
    session::ConnectionTurns turns(open);
    auto *pg_conn = std::get_if<session::PostgresConnection>(&turns.require(connection_id));
    if (!pg_conn) throw Error("Table columns are PostgreSQL-only");
    pg::Result r;
    try {
        r = pg_conn->client->exec_params(kPgColumns, {schema, table});
    } catch (const pg::Error &e) {
        throw Error(session::sanitize_db_error(e.what()));
    }
    std::vector<query::ColumnInfo> out;
    out.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i)
        out.push_back(pg_column_row(r, i));
    return out;
}

} // namespace korvanta::catalog
