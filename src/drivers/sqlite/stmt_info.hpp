#pragma once
// Details of a statement's last step that the thin layer does not expose.
#include "drivers/sqlite/sqlite.hpp"

#include <cstddef>
#include <string_view>

namespace korvanta::sqlite {

/// The cell's bytes as text, without a copy; valid until the next step.
std::string_view column_text_view(const Stmt &s, int i);
/// The cell's length in bytes.
std::size_t column_bytes(const Stmt &s, int i);
/// The cell's bytes as a blob, without a copy; valid until the next step.
std::string_view column_blob_view(const Stmt &s, int i);
/// Whether the prepared statement leaves the database file unchanged (sqlite3_stmt_readonly).
bool statement_is_read_only(const Stmt &s);

} // namespace korvanta::sqlite
