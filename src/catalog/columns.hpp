#pragma once
// The live column list of one PostgreSQL table or view, with primary- and foreign-key facts; the
// table designer reads it to check that the table has not changed under it.
#include "catalog/frame.hpp"
#include "results/result.hpp"

#include <string>
#include <vector>

namespace korvanta::catalog {

/// Maps one row of the columns query (12 text cells) to its ColumnInfo.
query::ColumnInfo pg_column_row(const pg::Result &r, int row);

/// The command: PostgreSQL only ("Table columns are PostgreSQL-only"), columns in ordinal order; a
/// query failure answers the client's kind text, sanitised.
std::vector<query::ColumnInfo> get_table_columns(OpenConnections &open, const std::string &connection_id,
                                                 const std::string &schema, const std::string &table);

} // namespace korvanta::catalog
