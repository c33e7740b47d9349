#pragma once
// SQLite keeps a view as the whole CREATE VIEW statement it was made with; these read that text
// so the target's view is created under the target's name. Pure, like the rest of the diff.
#include <string>
#include <string_view>

namespace korvanta::schemadiff {

/// The text without the semicolons at its end.
std::string strip_trailing_semicolons(std::string_view s);

/// The source's view created on the target. SQLite keeps a view's text as a whole CREATE VIEW
/// statement that names the view itself, so that text is the statement, and the target then
/// stores the same text (a later comparison finds nothing). A text that names another view, or
/// carries TEMP, IF NOT EXISTS or a schema, gets its header rewritten to name q; one that does
/// not parse as CREATE VIEW is written behind AS.
std::string sqlite_create_view_sql(std::string_view q, std::string_view view_name, std::string_view stored);

} // namespace korvanta::schemadiff
