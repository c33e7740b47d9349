/*
 * Reads cells in place through the statement's raw handle; a view also dies when the statement is
 * reset or finalized.
 */
#include "drivers/sqlite/stmt_info.hpp"

#include <sqlite3.h>

namespace korvanta::sqlite {

std::string_view column_text_view(const Stmt &s, int i) {
    const unsigned char *t = sqlite3_column_text(s.raw(), i);
    // Asked after the text call, which may convert the cell, so the length is that of the
    // converted text.
    int n = sqlite3_column_bytes(s.raw(), i);
    if (!t) return {};
    return {reinterpret_cast<const char *>(t), static_cast<std::size_t>(n)};
}

std::size_t column_bytes(const Stmt &s, int i) {
    return static_cast<std::size_t>(sqlite3_column_bytes(s.raw(), i));
}

std::string_view column_blob_view(const Stmt &s, int i) {
    const void *b = sqlite3_column_blob(s.raw(), i);
    int n = sqlite3_column_bytes(s.raw(), i);
    if (!b) return {};
    return {static_cast<const char *>(b), static_cast<std::size_t>(n)};
}

bool statement_is_read_only(const Stmt &s) {
    // A null handle, SQLite's result for empty or comment-only text, has nothing to run.
    return !s.raw() || sqlite3_stmt_readonly(s.raw()) != 0;
}

} // namespace korvanta::sqlite
