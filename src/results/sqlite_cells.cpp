#include "results/sqlite_cells.hpp"

#include "drivers/sqlite/stmt_info.hpp"
#include "util/hex.hpp"
#include "util/utf8.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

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

namespace {

// Cell text that is all ASCII is already valid UTF-8: copied straight into the value, eight bytes
// checked at a time; anything else goes through the lossy decoder.
bool all_ascii(std::string_view t) {
    std::size_t i = 0;
    for (; i + 8 <= t.size(); i += 8) {
        std::uint64_t w = 0;
        std::memcpy(&w, t.data() + i, 8);
        if (w & 0x8080808080808080ULL) return false;
    }
    for (; i < t.size(); ++i)
        if (static_cast<unsigned char>(t[i]) >= 0x80) return false;
    return true;
}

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
        if (all_ascii(t)) return Json(t);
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
