#pragma once
// Database error text: every database error passes one of these before it reaches the frontend.
#include "util/strings.hpp"

#include <string>
#include <string_view>

namespace korvanta::pg {
class Error;
}
namespace korvanta::sqlite {
class Error;
}

namespace korvanta::session {

/// Blanks credentials: connection URLs ("postgres://", "postgresql://", "mysql://", "mariadb://",
/// "redis://", "rediss://", any letter case) lose their authority part in favour of
/// "[redacted-url://", and "password=" with its value becomes "[redacted]".
std::string redact_db_error(std::string_view text);
/// At most 400 bytes: longer texts are cut to 397 bytes at a character boundary plus "...".
std::string truncate_error(std::string_view text);
/// redact_db_error, then truncate_error.
std::string sanitize_db_error(std::string_view text);
/// The PostgreSQL client error in its detailed form (kind and every field of the server's
/// report), then sanitised.
std::string format_db_error(const pg::Error &e);
/// The detailed rendering alone, unsanitised.
std::string render_pg_error(const pg::Error &e);
/// A SQLite error as the user reads it: SQLite's own message (the codes are for callers that
/// decide by kind), sanitised.
std::string format_db_error(const sqlite::Error &e);

/// The white-space scan lives in util/strings; query/export still names it here.
using korvanta::is_unicode_space_at;

} // namespace korvanta::session
