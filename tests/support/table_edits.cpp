#include "support/table_edits.hpp"

#include <gtest/gtest.h>

namespace korvanta::test {

void expect_listed(TestApp &t, const std::string &id, const std::string &schema, const std::string &name) {
    Json tables = t.ok("get_tables", dump_json(Json{{"connectionId", id}, {"schema", schema}}));
    bool listed = false;
    for (const auto &tb : tables)
        listed = listed || tb["name"] == name;
    EXPECT_TRUE(listed) << dump_json(tables);
}

void expect_odd_name_edits(const std::function<std::string(Json)> &change, const std::string &schema) {
    EXPECT_EQ(change({{"type", "update"},
                      {"id", "1"},
                      {"schema", schema},
                      {"table", kOddTableName},
                      {"primary_key", R"({"id":2})"},
                      {"old_data", R"({"v\"w":"two"})"},
                      {"new_data", R"({"v\"w":"zwei"})"}}),
              "");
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
    del["old_data"] = current;
    EXPECT_EQ(change(del), "");
}

} // namespace korvanta::test
