#include "results/sqlite_cells.hpp"

#include "drivers/sqlite/stmt_info.hpp"
#include "util/hex.hpp"
#include "util/utf8.hpp"

#include <algorithm>
#include <cmath>

namespace korvanta::query {

namespace {
constexpr int kSqliteInteger = 1, kSqliteFloat = 2, kSqliteText = 3, kSqliteBlob = 4;

// A REAL that is infinite, written as the sqlite3 shell writes it.
Json sqlite_float_cell(double v) {
    if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
    if (std::isnan(v)) return nullptr;
    return v;
}
constexpr std::int64_t kMaxSafeInteger = 9007199254740991LL; // 2^53 - 1
} // namespace

Json sqlite_cell_to_json(const sqlite::Stmt &s, int col) {
    if (col < 0 || col >= s.column_count()) return nullptr;
    switch (s.column_type(col)) {
    case kSqliteInteger: {
        const std::int64_t v = s.get_int(col);
        if (v > kMaxSafeInteger || v < -kMaxSafeInteger) return std::to_string(v);
        return v;
    }
    case kSqliteFloat:
        return sqlite_float_cell(s.get_double(col));
    case kSqliteText:
        return utf8_lossy(sqlite::column_text_view(s, col));
    case kSqliteBlob:
        return hex_bytes_text(sqlite::column_blob_view(s, col));
    default:
        return nullptr;
    }
}

Json sqlite_row_to_json(const sqlite::Stmt &s, int count) {
    Json a = Json::array();
    a.get_ref<Json::array_t &>().reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        a.push_back(sqlite_cell_to_json(s, i));
    return a;
}

} // namespace korvanta::query
