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

/// `table` holds (k, v) = ('k1', 'abc'), ('k2', 'abc'), ('k3', 'abc'), ('k4', 'e'), v under a
/// collation that takes "ABC" for "abc" (on MariaDB also "abc  " for "abc" and "é" for "e";
/// SQLite's NOCASE and a PostgreSQL case-blind ICU collation only the case). Another session
/// (`other_sets`: key, value) changes v to a value equal to the seen one only under that collation: an update carrying
/// the old seen value is refused and their value stays (`value_of`: key -> v); carrying their value, it goes through.
void expect_seen_compared_exactly(const std::function<std::string(Json)> &change, const std::string &schema,
                                  const std::string &table,
                                  const std::function<void(const std::string &, const std::string &)> &other_sets,
                                  const std::function<std::string(const std::string &)> &value_of);

/// `table` in `schema` holds the 1,000 rows of `tied_rows_values()`. Read through ten pages of 100
/// in the order of `sorts` (a JSON list of sort rules, maybe empty), every n comes exactly once.
void expect_pages_hold_each_row_once(TestApp &t, const std::string &id, const std::string &schema,
                                     const std::string &table, const Json &sorts);
/// `tied_keyed` (a primary key `id`) and `tied_heap` (no key) in `schema` each hold 1,000 rows of
/// `tied_rows_values()`, each named by its column `n` (1 to 1,000); `grp` = n % 7 ties them, and so
/// does the filler `f` (in halves, or all alike under a case-blind collation). Read through ten pages
/// of 100, sorted on a tied column, on the filler or (the heap) not at all, every n comes exactly once.
void expect_tied_pages_hold_each_row_once(TestApp &t, const std::string &id, const std::string &schema);
/// The rows of those tables as one INSERT's VALUES list: (n, grp, f) per row, where f is 'a' or 'A'
/// by turns (equal under a case-blind collation).
std::string tied_rows_values();

} // namespace korvanta::test
