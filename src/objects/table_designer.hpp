#pragma once
// The object designer's per-engine entry points that read the open connection's catalogue before
// building: the SQLite table request, table rebuild readiness and rebuild scripts. They execute
// nothing that changes the database; errors are korvanta::Error with the user's text (database
// errors already sanitised).
#include "objects/ddl/pg_object_ddl.hpp"
#include "objects/ddl/sqlite_table_ddl.hpp"
#include "util/json.hpp"
#include "util/json_read.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace korvanta::sqlite {
class Db;
}
namespace korvanta::pg {
class Conn;
}

namespace korvanta::objects {

struct RebuildReadiness {
    bool ok = true;
    std::vector<std::string> reasons;
};
void to_json(Json &j, const RebuildReadiness &r);

/// One foreign key of a table as the database holds it.
struct ExistingForeignKey {
    std::string name; // empty on SQLite, whose keys have no name to address
    std::vector<std::string> columns;
    std::string ref_schema, ref_table;
    std::vector<std::string> ref_columns;
    std::string on_update, on_delete;
    std::string definition; // FOREIGN KEY (…) REFERENCES …, as the designer's list reads it
};
void to_json(Json &j, const ExistingForeignKey &k);

std::vector<ExistingForeignKey> read_pg_table_foreign_keys(pg::Conn &conn, const std::string &schema,
                                                           const std::string &table);
std::vector<ExistingForeignKey> read_sqlite_table_foreign_keys(sqlite::Db &db, std::string_view table);

/// The table's columns as the designer edits them; an unknown table gives an empty list.
std::vector<SqliteColumn> read_sqlite_table(sqlite::Db &db, std::string_view table);
/// The columns plus the CREATE text, indexes and triggers a rebuild carries over.
SqliteTableShape read_sqlite_table_shape(sqlite::Db &db, std::string_view table);

/// build_object_ddl on SQLite: reads params as the table request, then create, edit or rebuild.
Statements build_sqlite_table_ddl(sqlite::Db &db, const json::Node &params);
/// build_rebuild_script on SQLite: the four rebuild statements joined with ";\n".
std::string build_sqlite_rebuild_script(sqlite::Db &db, std::string_view table, const json::Node &new_columns);
RebuildReadiness sqlite_table_rebuild_readiness(sqlite::Db &db, std::string_view table);

RebuildReadiness pg_table_rebuild_readiness(pg::Conn &conn, const std::string &schema, const std::string &table);
/// Refuses with "Cannot rebuild: " and the readiness reasons when the table cannot be rebuilt.
void require_pg_rebuild_ready(pg::Conn &conn, const std::string &schema, const std::string &table);
/// build_rebuild_script on PostgreSQL: the catalogue reads in order, the reorder check, the script.
std::string build_pg_rebuild_script(pg::Conn &conn, const std::string &schema, const std::string &table,
                                    const json::Node &new_columns);

} // namespace korvanta::objects
