// Table data: pages, foreign-key previews and staged changes.
#include "app/command_groups.hpp"
#include "tabledata/commands.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvanta::app {

namespace {

using tabledata::FilterRule;
using tabledata::SortRule;

// Filters and sorts stay optional all the way down, so a missing list and an empty list arrive as
// different values. The page numbers are passed on without a default or a range check.
query::QueryResult get_table_data(AppState &s, const std::string &id, const std::string &schema,
                                  const std::string &table, const std::optional<std::int64_t> &page,
                                  const std::optional<std::int64_t> &page_size,
                                  const std::optional<std::vector<FilterRule>> &filters,
                                  const std::optional<std::vector<SortRule>> &sorts) {
    return tabledata::get_table_data(s.open_connections, id, schema, table, page, page_size, filters, sorts);
}

// The value is text whatever the column's type is, so any conversion has to happen below this
// layer. It is also not optional: a null key cannot be expressed in this call.
query::QueryResult get_fk_preview(AppState &s, const std::string &id, const std::string &schema,
                                  const std::string &table, const std::string &column, const std::string &value) {
    return tabledata::get_fk_preview(s.open_connections, id, schema, table, column, value);
}

// Carries one change per call. With several staged changes, the caller sends several commands, and
// nothing here ties them together: if the third fails, the first two are not undone by this
// handler.
void execute_change(AppState &s, const std::string &id, const tabledata::Change &change) {
    tabledata::execute_change(s.open_connections, id, change);
}

} // namespace

// Schema, table, column and value are strings in a row, so their order here must be checked
// against the handlers by eye; the compiler accepts a swap.
void add_tabledata_commands(CommandTable &t) {
    t.push_back(async("get_table_data", get_table_data, state(), arg<std::string>("connectionId"),
                      arg<std::string>("schema"), arg<std::string>("table"), opt<std::int64_t>("page"),
                      opt<std::int64_t>("pageSize"), opt<std::vector<FilterRule>>("filters"),
                      opt<std::vector<SortRule>>("sorts")));
    t.push_back(async("get_fk_preview", get_fk_preview, state(), arg<std::string>("connectionId"),
                      arg<std::string>("schema"), arg<std::string>("table"), arg<std::string>("column"),
                      arg<std::string>("value")));
    t.push_back(async("execute_change", execute_change, state(), arg<std::string>("connectionId"),
                      arg<tabledata::Change>("change")));
}

} // namespace korvanta::app
