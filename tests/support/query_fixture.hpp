#pragma once
// What the query tests of the server engines share: an app with one open connection, the query
// calls, and a cancel sent from a second request while a statement runs.
#include "support/test_app.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace korvanta::test {

struct QueryTest : ::testing::Test {
    TestApp t;
    std::string id;

    /// The query command's payload: the connection, `sql`, and the members of `extra`.
    Json payload(const std::string &sql, const Json &extra);
    Json multi(const std::string &sql, const Json &extra = Json::object());
    Json single(const std::string &sql, const Json &extra = Json::object());
    std::string single_err(const std::string &sql);
    /// The first result set of execute_query_multi (throws when there is none).
    Json first_set(const std::string &sql, const Json &extra = Json::object());
    /// The newest history entry of the connection, or null.
    Json newest_history();

    /// `sql`, of 25 rows, in pages of 10 through both commands: page N holds pages[N - 1], every
    /// page counts 25 rows, and `columns` checks the columns of each page of execute_query_multi.
    void expect_pages(const std::string &sql, const std::vector<Json> &pages,
                      const std::function<void(const Json &set)> &columns);

    /// Runs `run` on a thread; once `running` answers true (the server shows the statement), sends
    /// cancel_query from this thread until the run ends. `cancel_succeeds`: every cancel must succeed.
    void cancel_while(const std::function<bool()> &running, const std::function<void()> &run, bool cancel_succeeds);
};

} // namespace korvanta::test
