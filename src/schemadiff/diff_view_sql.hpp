#pragma once
// SQLite keeps a view as the whole CREATE VIEW statement it was made with; these read that text
// so the target's view is created under the target's name. Pure, like the rest of the diff.
#include <string>
#include <string_view>

namespace korvanta::schemadiff {

/// The text without the semicolons at its end.
std::string strip_trailing_semicolons(std::string_view s);

/// A PostgreSQL index definition of a partitioned table without its ONLY, so that the index is
/// made for every partition as well (the server writes ONLY for the index of the parent alone).
std::string pg_index_for_partitions(std::string_view definition);

/// MySQL's text of a view names every table with its schema. The backquoted qualifiers that name
/// `from` (a name right before a full stop, outside string literals) become `to`; nothing else
/// changes, so names of any other schema stay.
std::string requalify_mysql_names(std::string_view text, std::string_view from, std::string_view to);

/// The source's view created on the target. SQLite keeps a view's text as a whole CREATE VIEW
/// statement that names the view itself, so that text is the statement, and the target then
/// stores the same text (a later comparison finds nothing). A text that names another view, or
/// carries TEMP, IF NOT EXISTS or a schema, gets its header rewritten to name q; one that does
/// not parse as CREATE VIEW is written behind AS.
std::string sqlite_create_view_sql(std::string_view q, std::string_view view_name, std::string_view stored);

} // namespace korvanta::schemadiff
