#pragma once
// The table data commands on an open connection: one page of a table, the row a foreign-key
// value refers to, and one staged change. Each holds the open_connections lock from the lookup
// to its answer.
#include "results/result.hpp"
#include "session/registries.hpp"
#include "tabledata/change.hpp"
#include "tabledata/rules.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvanta::pg {
class Conn;
}

namespace korvanta::tabledata {

using session::OpenConnections;

/// One page of a table or view, narrowed by the filters and ordered by the sorts.
query::QueryResult get_table_data(OpenConnections &open, const std::string &connection_id, const std::string &schema,
                                  const std::string &table, std::optional<std::int64_t> page,
                                  std::optional<std::int64_t> page_size,
                                  const std::optional<std::vector<FilterRule>> &filters,
                                  const std::optional<std::vector<SortRule>> &sorts);

/// The first row of the table whose column equals the value (compared as text on PostgreSQL).
query::QueryResult get_fk_preview(OpenConnections &open, const std::string &connection_id, const std::string &schema,
                                  const std::string &table, const std::string &column, const std::string &value);

/// Refuses, by throwing, a PostgreSQL table that a rebuild script cannot carry whole.
using PgRebuildCheck = std::function<void(pg::Conn &, const std::string &schema, const std::string &table)>;

/// Applies one staged change. A PostgreSQL rebuild runs only for a change that names its table and
/// only when `check` passes inside the rebuild's transaction, with the table locked.
void execute_change(OpenConnections &open, const std::string &connection_id, const Change &change,
                    const PgRebuildCheck &check);

/// Column metadata of a MySQL/MariaDB table; errors are sanitised.
std::vector<query::ColumnInfo> fetch_mysql_table_meta(mysql::Pool &pool, const std::string &schema,
                                                      const std::string &table);

} // namespace korvanta::tabledata
