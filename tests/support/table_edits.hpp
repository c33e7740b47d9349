#pragma once
// Table-data cases that every engine must pass alike, each engine's fixture giving its own calls.
#include "support/test_app.hpp"

#include <functional>
#include <string>

namespace korvanta::test {

/// A table name with a quote, a dot, a percent sign and a backslash, for a table
/// (id PRIMARY KEY, "v""w" text) holding (1, 'one') and (2, 'two').
inline const std::string kOddTableName = "a\"b.c%d\\";

/// get_tables of `schema` on connection `id` lists `name`.
void expect_listed(TestApp &t, const std::string &id, const std::string &schema, const std::string &name);

/// Through `change` (answering "" or the error text): row 2's "v\"w" updated from "two" to "zwei" by
/// its key, then row 1 deleted by its key; both succeed.
void expect_odd_name_edits(const std::function<std::string(Json)> &change, const std::string &schema);

/// A delete of `table`'s row `primary_key` carrying old values the row no longer holds is refused as
/// changed by another session; with the values it holds it succeeds.
void expect_delete_checks_seen(const std::function<std::string(Json)> &change, const std::string &schema,
                               const std::string &table, const std::string &primary_key, const std::string &stale,
                               const std::string &current);

} // namespace korvanta::test
