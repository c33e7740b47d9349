/*
 * Sends SQL to the app's two query commands over the connection `id`, which a test must have
 * opened first, and checks paging and cancelling on top of them. payload() builds each query
 * request; multi(), single() and single_err() send it, and the other query helpers go through
 * those.
 */
#include "support/query_fixture.hpp"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace korvanta::test {

Json QueryTest::payload(const std::string &sql, const Json &extra) {
    Json p{{"connectionId", id}, {"query", sql}};
    // Members of `extra` are written last, so one named "query" or "connectionId" replaces the
    // default.
    for (auto &[k, v] : extra.items())
        p[k] = v;
    return p;
}

Json QueryTest::multi(const std::string &sql, const Json &extra) {
    return t.ok("execute_query_multi", dump_json(payload(sql, extra)));
}

Json QueryTest::single(const std::string &sql, const Json &extra) {
    return t.ok("execute_query", dump_json(payload(sql, extra)));
}

std::string QueryTest::single_err(const std::string &sql) {
    return t.err("execute_query", dump_json(payload(sql, {})));
}

Json QueryTest::first_set(const std::string &sql, const Json &extra) {
    Json r = multi(sql, extra);
    // The exception carries the whole answer, so a failing test shows what came back instead.
    if (r["result_sets"].empty()) throw std::runtime_error("no result set: " + r.dump());
    return r["result_sets"][0];
}

Json QueryTest::newest_history() {
    Json h = t.ok("get_query_history", dump_json(Json{{"connectionId", id}, {"limit", 1}, {"offset", 0}}));
    return h.empty() ? Json() : h[0];
}

void QueryTest::expect_pages(const std::string &sql, const std::vector<Json> &pages,
                             const std::function<void(const Json &set)> &columns) {
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // Pages are numbered from 1: with 25 rows, pages 1 and 2 hold 10 rows and page 3 holds 5.
        const int page = static_cast<int>(i) + 1;
        SCOPED_TRACE(page);
        Json m = first_set(sql, {{"page", page}, {"pageSize", 10}});
        EXPECT_EQ(m["rows"], pages[i]);
        EXPECT_EQ(m["total_rows"], 25);
        columns(m);
        Json s = single(sql, {{"page", page}, {"pageSize", 10}});
        EXPECT_EQ(s["rows"], pages[i]);
        EXPECT_EQ(s["total_rows"], 25);
    }
}

void QueryTest::cancel_while(const std::function<bool()> &running, const std::function<void()> &run,
                             bool cancel_succeeds) {
    std::atomic<bool> done{false};
    std::thread runner([&] {
        // `run` must keep its exceptions to itself, as one leaving a thread's function ends the
        // whole test program.
        run();
        done = true;
    });
    // Also stops when the run finishes before `running` has answered true; no cancel is sent then.
    while (!done) {
        if (running()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string cancel = dump_json(Json{{"connectionId", id}});
    while (!done) {
        if (cancel_succeeds) {
            auto r = t.call("cancel_query", cancel);
            if (!r.ok) {
                // The run then ends on its own; the test fails with the cancel's text.
                ADD_FAILURE() << "cancel_query failed: " << r.error;
                break;
            }
        } else {
            // The result is ignored here, since the caller allows a cancel to fail.
            t.call("cancel_query", cancel);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Waits for the run even after a failed cancel, because the thread uses this call's local
    // variables.
    runner.join();
}

} // namespace korvanta::test
