#include "results/sqlite_cells.hpp"

#include "drivers/sqlite/stmt_info.hpp"
#include "util/hex.hpp"
#include "util/utf8.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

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

// The cell of a column known to exist.
Json cell(const sqlite::Stmt &s, int col) {
    switch (s.column_type(col)) {
    case kSqliteInteger: {
        const std::int64_t v = s.get_int(col);
        if (v > kMaxSafeInteger || v < -kMaxSafeInteger) return std::to_string(v);
        return v;
    }
    case kSqliteFloat:
        return sqlite_float_cell(s.get_double(col));
    case kSqliteText: {
        const std::string_view t = sqlite::column_text_view(s, col);
        // ASCII is valid UTF-8 as it is: copied straight into the value.
        if (is_ascii(t)) return Json(t);
        return utf8_lossy(t);
    }
    case kSqliteBlob:
        return hex_bytes_text(sqlite::column_blob_view(s, col));
    default:
        return nullptr;
    }
}

} // namespace

Json sqlite_cell_to_json(const sqlite::Stmt &s, int col) {
    if (col < 0 || col >= s.column_count()) return nullptr;
    return cell(s, col);
}

Json sqlite_row_to_json(const sqlite::Stmt &s, int count) {
    Json a = Json::array();
    auto &cells = a.get_ref<Json::array_t &>();
    cells.reserve(static_cast<std::size_t>(std::max(count, 0)));
    // The range is checked once per row, not per cell.
    const int have = std::min(count, s.column_count());
    for (int i = 0; i < have; ++i)
        cells.push_back(cell(s, i));
    for (int i = std::max(have, 0); i < count; ++i)
        cells.emplace_back(nullptr);
    return a;
}

} // namespace korvanta::query
