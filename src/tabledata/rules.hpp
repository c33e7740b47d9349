#pragma once
// Filter and sort rules of a table data page and the SQL pieces built from them. The builders
// are pure and never fail: a rule they cannot use is left out. Values never enter the SQL text;
// they come back as the list to bind.
#include "util/json_read.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace korvanta::tabledata {

struct FilterRule {
    std::string id;
    std::string column;
    std::string op; // "operator" on the wire
    std::string value;
    static FilterRule read_json(const json::Node &n);
};

struct SortRule {
    std::string id;
    std::string column;
    std::string order;
    static SortRule read_json(const json::Node &n);
};

/// A WHERE continuation (each piece begins with " AND ") and the values to bind, in order.
struct FilterClause {
    std::string clause;
    std::vector<std::string> values;
};

/// PostgreSQL pieces with $n placeholders; `counter` is the last placeholder number used.
FilterClause build_pg_filters(const std::vector<FilterRule> &filters, int &counter);
/// SQLite pieces with "?" placeholders.
FilterClause build_sqlite_filters(const std::vector<FilterRule> &filters);
/// " ORDER BY ..." for PostgreSQL and SQLite, or "" when no rule is usable. With `from` (the
/// table as the statement's FROM names it) each column is qualified by it, so that a column the
/// page reads as text still sorts by its own type rather than by the select item of its name.
std::string build_order_by(const std::vector<SortRule> &sorts, const std::string &from = {});

/// MySQL/MariaDB " WHERE ..." over every rule (columns backticked, unknown operators as
/// equality), or "".
std::string build_mysql_where(const std::vector<FilterRule> &filters);
/// The values the MySQL WHERE piece binds: every rule's value except "null"/"notnull" ones.
std::vector<std::string> mysql_filter_values(const std::vector<FilterRule> &filters);
/// "SELECT * FROM `s`.`t`{where}{order} LIMIT ? OFFSET ?"; without sort rules it orders by
/// `default_order_column` when that is not empty. `tie_breaker` (order terms, see
/// `mysql_tie_breaker`) ends every ORDER BY, so that ties never repeat or skip rows across pages.
std::string build_mysql_page_query(const std::string &schema, const std::string &table,
                                   const std::vector<FilterRule> &filters, const std::vector<SortRule> &sorts,
                                   const std::string &default_order_column,
                                   const std::vector<std::string> &tie_breaker = {});
/// " ORDER BY {order terms}, {tie terms}": `order` is an ORDER BY clause or "", `tie` another;
/// either may be empty.
std::string with_tie_breaker(const std::string &order, const std::string &tie);

} // namespace korvanta::tabledata
