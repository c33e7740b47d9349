#pragma once
// Cell conversion: every engine's result cells become JSON values, and result columns become
// ColumnInfo records. One mechanism for query results and table data pages; where the two
// differ (what a PostgreSQL cell of an unconverted type becomes), the caller says which.
#include "results/mysql_cells.hpp"
#include "results/pg_cells.hpp"
#include "results/result.hpp"
#include "results/sqlite_cells.hpp"
#include "util/hex.hpp"
#include "util/json.hpp"
#include "util/utf8.hpp"
