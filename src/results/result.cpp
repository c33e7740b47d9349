/*
 * Turns one page of query rows into JSON text and does the paging arithmetic for it. make_paging
 * checks a request and works out the row offset, cut_page uses that Paging to trim a full set of
 * rows and to record how many there were, and serialize_query_result writes the page out. The
 * result owns its rows and empties them through free_row when it is destroyed.
 */
#include "results/result.hpp"

#include "util/error.hpp"

#include <fmt/format.h>

#include <limits>

namespace korvanta::query {

void to_json(Json &j, const ColumnInfo &c) {
    j = Json::object();
    j["name"] = c.name;
    j["data_type"] = c.data_type;
    j["is_nullable"] = c.is_nullable;
    j["is_pk"] = c.is_pk;
    j["is_fk"] = c.is_fk;
    if (c.fk_ref)
        j["fk_ref"] = Json::array({c.fk_ref->first, c.fk_ref->second});
    else
        j["fk_ref"] = nullptr;
    j["default_value"] = nullable(c.default_value);
    j["editable"] = c.editable;
    j["is_generated"] = c.is_generated;
}

void to_json(Json &j, const QueryResult &r) {
    j = Json::object();
    Json cols = Json::array();
    for (const auto &c : r.columns)
        cols.push_back(c);
    j["columns"] = std::move(cols);
    Json rows = Json::array();
    for (const auto &row : r.rows)
        rows.push_back(row);
    j["rows"] = std::move(rows);
    j["total_rows"] = r.total_rows;
    j["page"] = r.page;
    j["page_size"] = r.page_size;
    j["execution_time_ms"] = nullable(r.execution_time_ms);
}

void free_row(Json &row) noexcept {
    // The type test must come first: get_ref throws on a mismatch, and an exception leaving a
    // noexcept function ends the program.
    if (row.is_array()) row.get_ref<Json::array_t &>().clear();
}

QueryResult::~QueryResult() {
    for (Json &row : rows)
        free_row(row);
}

std::string serialize_query_result(const QueryResult &r) {
    Json j;
    to_json(j, r);
    return dump_json(j);
}

ColumnInfo result_column(std::string name, std::string data_type) {
    ColumnInfo c;
    c.name = std::move(name);
    c.data_type = std::move(data_type);
    return c;
}

Paging make_paging(std::int64_t page, std::int64_t page_size) {
    if (page < 1) throw Error(fmt::format("page must be 1 or more (got {})", page));
    if (page_size < 1 || page_size > kMaxPageSize)
        throw Error(fmt::format("pageSize must be between 1 and {} (got {})", kMaxPageSize, page_size));
    // Testing by division keeps the product below from overflowing. Page 3 with size 50 gives
    // offset 100.
    if (page - 1 > std::numeric_limits<std::int64_t>::max() / page_size)
        throw Error(fmt::format("page {} is too large for pageSize {}", page, page_size));
    return Paging{page, page_size, (page - 1) * page_size};
}

void cut_page(QueryResult &r, const Paging &p) {
    const auto n = static_cast<std::int64_t>(r.rows.size());
    r.total_rows = n;
    r.page = p.page;
    r.page_size = p.page_size;
    if (p.offset >= n) {
        r.rows.clear();
        return;
    }
    // Adding only the rows that are left keeps the sum within n: with 120 rows, offset 100 and
    // size 50, end is 120.
    const std::int64_t end = p.offset + std::min(p.page_size, n - p.offset);
    std::vector<Json> kept;
    kept.reserve(static_cast<std::size_t>(end - p.offset));
    for (std::int64_t i = p.offset; i < end; ++i)
        kept.push_back(std::move(r.rows[static_cast<std::size_t>(i)]));
    r.rows = std::move(kept);
}

} // namespace korvanta::query
