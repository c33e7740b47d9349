/*
 * Holds table-data checks shared by the tests of several database engines. The edit checks work
 * through callbacks from the engine's fixture, where `change` submits an edit and gives back an
 * empty string or the error text. The listing and paging checks run the app's commands on a
 * connection that is already open. Tables must hold the rows described in the header beforehand,
 * and the edit checks alter them, so a repeat needs fresh rows.
 */
#include "support/table_edits.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

namespace korvanta::test {

void expect_listed(TestApp &t, const std::string &id, const std::string &schema, const std::string &name) {
    Json tables = t.ok("get_tables", dump_json(Json{{"connectionId", id}, {"schema", schema}}));
    bool listed = false;
    for (const auto &tb : tables)
        listed = listed || tb["name"] == name;
    EXPECT_TRUE(listed) << dump_json(tables);
}

void expect_odd_name_edits(const std::function<std::string(Json)> &change, const std::string &schema) {
    // primary_key, old_data and new_data are JSON texts inside the JSON change, so they are
    // escaped for a second parse: `v\"w` there names the column v"w.
    EXPECT_EQ(change({{"type", "update"},
                      {"id", "1"},
                      {"schema", schema},
                      {"table", kOddTableName},
                      {"primary_key", R"({"id":2})"},
                      {"old_data", R"({"v\"w":"two"})"},
                      {"new_data", R"({"v\"w":"zwei"})"}}),
              "");
    // Without old_data the delete goes by its key alone, unlike the one in
    // expect_delete_checks_seen.
    EXPECT_EQ(change({{"type", "delete"},
                      {"id", "2"},
                      {"schema", schema},
                      {"table", kOddTableName},
                      {"primary_key", R"({"id":1})"}}),
              "");
}

void expect_delete_checks_seen(const std::function<std::string(Json)> &change, const std::string &schema,
                               const std::string &table, const std::string &primary_key, const std::string &stale,
                               const std::string &current) {
    Json del{{"type", "delete"},           {"id", "ch-2"},     {"schema", schema}, {"table", table},
             {"primary_key", primary_key}, {"old_data", stale}};
    EXPECT_EQ(change(del), "row was modified or removed by another session");
    // The same delete is sent again with the row's real values. Its success also shows that the
    // refused attempt left the row in place.
    del["old_data"] = current;
    EXPECT_EQ(change(del), "");
}

void expect_seen_compared_exactly(const std::function<std::string(Json)> &change, const std::string &schema,
                                  const std::string &table,
                                  const std::function<void(const std::string &, const std::string &)> &other_sets,
                                  const std::function<std::string(const std::string &)> &value_of) {
    struct Case {
        const char *name, *key, *seen, *theirs;
    };
    // The four cases use different keys, so an edit in one does not disturb the next. The bytes
    // \xc3\xa9 are é in UTF-8.
    const Case kCases[] = {
        {"case", "k1", "abc", "ABC"},
        {"trailing blanks", "k2", "abc", "abc  "},
        {"case and trailing blanks", "k3", "abc", "ABC  "},
        {"an accent", "k4", "e", "\xc3\xa9"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // The other session writes first, then the update claims to have seen the older value. For
        // k1 the row holds ABC while old_data says abc, which a comparison under the column's own
        // collation would let through.
        other_sets(c.key, c.theirs);
        auto update = [&](const std::string &seen) {
            return change({{"type", "update"},
                           {"id", "ch-3"},
                           {"schema", schema},
                           {"table", table},
                           {"primary_key", dump_json(Json{{"k", c.key}})},
                           {"old_data", dump_json(Json{{"v", seen}})},
                           {"new_data", R"({"v":"mine"})"}});
        };
        EXPECT_EQ(update(c.seen), "row was modified or removed by another session");
        // Reading the value back shows that the refused update wrote nothing, beyond having
        // reported an error.
        EXPECT_EQ(value_of(c.key), c.theirs);
        EXPECT_EQ(update(c.theirs), "");
        EXPECT_EQ(value_of(c.key), "mine");
    }
}

void expect_pages_hold_each_row_once(TestApp &t, const std::string &id, const std::string &schema,
                                     const std::string &table, const Json &sorts) {
    std::map<std::string, int> seen;
    // Ten pages of 100 cover exactly 1,000 rows, so a row that slips between pages shows up as one
    // n counted twice and another one missing.
    for (int page = 1; page <= 10; ++page) {
        Json args{{"connectionId", id}, {"schema", schema}, {"table", table}, {"page", page}, {"pageSize", 100}};
        if (!sorts.empty()) args["sorts"] = sorts;
        Json r = t.ok("get_table_data", dump_json(args));
        std::size_t at = 0;
        // Finds n by its name, since its position differs between tables with and without an `id`
        // column.
        while (at < r["columns"].size() && r["columns"][at]["name"] != "n")
            ++at;
        ASSERT_LT(at, r["columns"].size());
        // n may arrive as a JSON string or as a number; both become the same text, so "7" and 7
        // count as one row.
        for (const auto &row : r["rows"])
            ++seen[row[at].is_string() ? row[at].get<std::string>() : dump_json(row[at])];
    }
    EXPECT_EQ(seen.size(), 1000u);
    for (const auto &[n, count] : seen)
        EXPECT_EQ(count, 1) << "row " << n;
}

void expect_tied_pages_hold_each_row_once(TestApp &t, const std::string &id, const std::string &schema) {
    auto sort = [](const char *column, const char *order) {
        return Json::array({Json{{"id", "s"}, {"column", column}, {"order", order}}});
    };
    struct Case {
        const char *name, *table;
        Json sorts;
    };
    const Case kCases[] = {
        {"a key, sorted on a tied column", "tied_keyed", sort("grp", "asc")},
        {"a key, sorted on the filler", "tied_keyed", sort("f", "desc")},
        {"no key, default order", "tied_heap", Json::array()},
        {"no key, sorted on a tied column", "tied_heap", sort("grp", "desc")},
        {"no key, sorted on the filler", "tied_heap", sort("f", "asc")},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        expect_pages_hold_each_row_once(t, id, schema, c.table, c.sorts);
    }
}

std::string tied_rows_values() {
    std::string out;
    // n = 1 gives (1, 1, 'a'), n = 2 gives (2, 2, 'A') and n = 7 has grp 0. A grp value is shared
    // by 142 or 143 rows, more than a page of 100 holds, so ties run across page borders.
    for (int n = 1; n <= 1000; ++n)
        out += fmt::format("{}({}, {}, '{}')", n > 1 ? ", " : "", n, n % 7, n % 2 ? "a" : "A");
    return out;
}

} // namespace korvanta::test
