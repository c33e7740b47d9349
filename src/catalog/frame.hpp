#pragma once
// What every catalogue command shares: the registry type and the small readers of catalogue cells.
#include "drivers/pg/pg.hpp"
#include "session/registries.hpp"
#include "util/error.hpp"

#include <optional>
#include <string>
#include <vector>

namespace korvanta::catalog {

using session::OpenConnections;

/// A text cell of a text-format result; SQL NULL as the empty text.
inline std::string pg_text_or_empty(const pg::Result &r, int row, int col) {
    return r.text(row, col).value_or(std::string());
}

/// A boolean cell of a text-format result ("t"); SQL NULL as false.
inline bool pg_bool_text(const pg::Result &r, int row, int col) {
    auto v = r.text(row, col);
    return v && *v == "t";
}

} // namespace korvanta::catalog
