#pragma once
// Strict reading of stored rows: a value that does not fit its field is an error, never a guess.
#include "drivers/sqlite/sqlite.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvanta::store {

// sqlite3's fundamental type codes, as Stmt::column_type reports them.
inline constexpr int kSqlInteger = 1;
inline constexpr int kSqlFloat = 2;
inline constexpr int kSqlText = 3;
inline constexpr int kSqlBlob = 4;
inline constexpr int kSqlNull = 5;

/// Reads columns of the current row of `st`, naming `table` in its errors.
class RowReader {
public:
    RowReader(const sqlite::Stmt &st, std::string_view table) : st_(st), table_(table) {}

    std::string text(int i) const;
    std::optional<std::string> opt_text(int i) const;
    std::int64_t integer(int i) const;
    std::optional<std::int64_t> opt_integer(int i) const;
    /// An integer column read as a flag: any non-zero value is true.
    bool flag(int i) const { return integer(i) != 0; }

private:
    [[noreturn]] void fail(int i, std::string_view expected) const;
    const sqlite::Stmt &st_;
    std::string_view table_;
};

} // namespace korvanta::store
