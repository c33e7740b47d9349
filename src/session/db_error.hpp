#pragma once
// Database error text: every database error passes one of these before it reaches the frontend.
#include <string>
#include <string_view>

namespace korvanta::pg {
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

/// Whether the character starting at `s[i]` is Unicode white space; sets `len` to its byte length.
bool is_unicode_space_at(std::string_view s, std::size_t i, std::size_t &len);

} // namespace korvanta::session
