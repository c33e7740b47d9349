#pragma once
// One page of a result set and its column descriptions, as every row-returning command answers.
#include "util/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvanta::query {

/// Column metadata; query results fill only name and data_type and keep the defaults below.
struct ColumnInfo {
    std::string name;
    std::string data_type;
    bool is_nullable = true;
    bool is_pk = false;
    bool is_fk = false;
    std::optional<std::pair<std::string, std::string>> fk_ref; // referenced table, column
    std::optional<std::string> default_value;
    bool editable = true;
    bool is_generated = false;
};
void to_json(Json &j, const ColumnInfo &c);

/// One page of rows: each row a JSON array of cells in column order.
struct QueryResult {
    std::vector<ColumnInfo> columns;
    std::vector<Json> rows;
    std::int64_t total_rows = 0;
    std::int64_t page = 1;
    std::int64_t page_size = 50;
    std::optional<std::int64_t> execution_time_ms;

    QueryResult() = default;
    QueryResult(const QueryResult &) = default;
    QueryResult(QueryResult &&) noexcept = default;
    QueryResult &operator=(const QueryResult &) = default;
    QueryResult &operator=(QueryResult &&) noexcept = default;
    ~QueryResult(); // every row through free_row
};
void to_json(Json &j, const QueryResult &r);

/// Empties a row, cell by cell. The JSON library destroys an array by first moving each element
/// onto a stack it allocates for the purpose (so that nesting cannot overflow the call stack); for a
/// row of plain values that is most of what freeing it costs, and an emptied row skips it.
void free_row(Json &row) noexcept;

/// The compact JSON text of a page.
std::string serialize_query_result(const QueryResult &r);

/// A query-result column: the name and the type text, everything else at its default.
ColumnInfo result_column(std::string name, std::string data_type);

/// The requested page of a result: page (1-based) and its size, with the row offset.
struct Paging {
    std::int64_t page = 1;
    std::int64_t page_size = 50;
    std::int64_t offset = 0;
};
/// Largest page size a request may ask for.
inline constexpr std::int64_t kMaxPageSize = 10000;
/// Checks page >= 1 and 1 <= pageSize <= kMaxPageSize and computes the offset without overflow;
/// throws korvanta::Error with a readable text otherwise.
Paging make_paging(std::int64_t page, std::int64_t page_size);

/// Keeps only the rows of the page (offset, at most page_size of them) and sets total_rows to
/// the number of rows there were.
void cut_page(QueryResult &r, const Paging &p);

} // namespace korvanta::query
