/*
 * Drives the dispatcher through its two entry points: invoke_handler, which takes a request with
 * an answer callback and returns whether the name was handled, and call, which returns the outcome
 * directly. Several tests supply small tables of probe commands, so argument reading, access
 * grants, deferred answers and locking can be seen without the real handlers; others use the
 * application's own table. Two tests replace the executor to see where work is sent before it
 * runs. Successful values are mostly compared as dumped JSON and failures by their exact error
 * text.
 */
#include "support/test_app.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

using namespace korvanta;

namespace {

struct Fixture : ::testing::Test {
    test::TestApp t;
};

// A table of probe commands with every argument kind, to test reading without handlers.
app::CommandTable probe_table() {
    using namespace app;
    CommandTable table;
    table.push_back(sync(
        "probe_text", [](const std::string &s) { return s; }, arg<std::string>("name")));
    table.push_back(sync(
        "probe_int", [](std::int64_t v) { return v; }, arg<std::int64_t>("limit")));
    table.push_back(sync(
        "probe_bool", [](bool b) { return b; }, arg<bool>("favorite")));
    // Answers with the length, so an empty list that was read properly shows up as 0 and can't be
    // confused with a failed read.
    table.push_back(sync(
        "probe_list", [](const std::vector<std::string> &v) { return v.size(); },
        arg<std::vector<std::string>>("tagIds")));
    table.push_back(sync(
        "probe_two", [](const std::string &a, const std::string &b) { return a + b; }, arg<std::string>("id"),
        arg<std::string>("input")));
    // The one asynchronous entry in this table. It returns the optional itself, so an absent
    // argument is dumped as null.
    table.push_back(async(
        "probe_opt", [](std::optional<std::string> s) { return s; }, opt<std::string>("schema")));
    table.push_back(sync("probe_none", [] { return std::string("ran"); }));
    return table;
}

} // namespace

TEST_F(Fixture, GreetAnswersWithTheName) {
    auto v = t.ok("greet", R"({"name": "Ada"})");
    ASSERT_TRUE(v.is_string());
    EXPECT_NE(v.get<std::string>().find("Ada"), std::string::npos);
}

TEST_F(Fixture, NamesMatchExactly) {
    // These differ from "greet" by case, by a trailing space and by a missing last letter, so any
    // trimming, case folding or prefix matching in the lookup would show up here.
    for (const char *name : {"Greet", "greet ", "gree", "no_such_command"}) {
        SCOPED_TRACE(name);
        // For an unknown name invoke_handler returns false and leaves the callback alone, which is
        // why the callback fails the test. The error text comes from call instead, checked two
        // lines below.
        app::Request req{name, json::Node{}, false, [](app::Outcome) { FAIL() << "answered"; }};
        EXPECT_FALSE(t.dispatcher->invoke_handler(std::move(req)));
        EXPECT_EQ(t.err(name), std::string("Command ") + name + " not found");
    }
}

TEST(Dispatcher, ArgumentReadingRules) {
    test::TestApp t;
    app::Dispatcher d(*t.app, probe_table());
    // Takes the payload as JSON text, so a case can hold things a built value couldn't, such as a
    // duplicate key or an integer beyond the signed 64-bit range.
    auto call = [&](const std::string &cmd, const std::string &payload) {
        return d.call(cmd, app::as_value(json::parse(payload)));
    };
    struct Case {
        const char *name;
        const char *cmd;
        const char *payload;
        bool ok;
        const char *result; // value dump, or the error text
    };
    // Each row isolates one reading rule. The out-of-range number is 9223372036854775808, one more
    // than the largest signed 64-bit integer, so it is refused as an invalid value and not as an
    // invalid type. With "{}" the two-argument probe lacks both keys but reports only id, the
    // first one declared. The argument-free probe accepts 7 as its payload because nothing is read
    // from it.
    const Case kCases[] = {
        {"text", "probe_text", R"({"name": "a"})", true, R"("a")"},
        {"missing key", "probe_text", "{}", false,
         "invalid args `name` for command `probe_text`: command probe_text missing required key name"},
        {"payload not an object", "probe_text", "[1]", false,
         "invalid args `name` for command `probe_text`: command probe_text missing required key name"},
        {"null text", "probe_text", R"({"name": null})", false,
         "invalid args `name` for command `probe_text`: invalid type: null, expected a string"},
        {"negative int", "probe_int", R"({"limit": -1})", true, "-1"},
        {"fraction", "probe_int", R"({"limit": 1.5})", false,
         "invalid args `limit` for command `probe_int`: invalid type: floating point `1.5`, expected i64"},
        {"digit as string", "probe_int", R"({"limit": "8"})", false,
         "invalid args `limit` for command `probe_int`: invalid type: string \"8\", expected i64"},
        {"out of range", "probe_int", R"({"limit": 9223372036854775808})", false,
         "invalid args `limit` for command `probe_int`: invalid value: integer `9223372036854775808`, expected i64"},
        {"1 for bool", "probe_bool", R"({"favorite": 1})", false,
         "invalid args `favorite` for command `probe_bool`: invalid type: integer `1`, expected a boolean"},
        {"empty list", "probe_list", R"({"tagIds": []})", true, "0"},
        {"null list", "probe_list", R"({"tagIds": null})", false,
         "invalid args `tagIds` for command `probe_list`: invalid type: null, expected a sequence"},
        {"first argument wins", "probe_two", "{}", false,
         "invalid args `id` for command `probe_two`: command probe_two missing required key id"},
        {"duplicate key: last wins", "probe_text", R"({"name": "a", "name": "b"})", true, R"("b")"},
        {"extra keys ignored", "probe_text", R"({"name": "a", "connectionId": "x"})", true, R"("a")"},
        {"optional absent", "probe_opt", "{}", true, "null"},
        {"optional null", "probe_opt", R"({"schema": null})", true, "null"},
        {"optional wrong type", "probe_opt", R"({"schema": 3})", false,
         "invalid args `schema` for command `probe_opt`: invalid type: integer `3`, expected a string"},
        {"no arguments, no object", "probe_none", "7", true, R"("ran")"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        auto out = call(c.cmd, c.payload);
        EXPECT_EQ(out.ok, c.ok) << out.error;
        // The expected text is a JSON dump for a success and a plain message for a failure, so the
        // text "a" is written with its quotes in the first row.
        EXPECT_EQ(out.ok ? dump_json(out.value) : out.error, c.result);
    }
}

TEST(Dispatcher, BytesPayloadIsRefused) {
    test::TestApp t;
    app::Outcome got;
    // The third member marks the payload as raw bytes. The node is empty as well, but the message
    // must name the bytes payload and not a missing key.
    app::Request req{"greet", json::Node{}, true, [&](app::Outcome o) { got = std::move(o); }};
    // The return value is true although the command fails: it says that the name was handled,
    // while the failure travels in the outcome. The outcome can be read straight away because
    // greet answers before invoke_handler returns.
    ASSERT_TRUE(t.dispatcher->invoke_handler(std::move(req)));
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.error, "invalid args `name` for command `greet`: command greet expected a value for key name but "
                         "the IPC call used a bytes payload");
}

TEST(Dispatcher, AsyncCommandsReturnBeforeTheyRun) {
    // An executor that queues pool work, to see that dispatch returns first.
    struct QueueExecutor : app::Executor {
        // Holds the pool and own-thread work until the test runs it by hand, which makes the order
        // of events certain without sleeping or waiting.
        std::vector<std::function<void()>> queued;
        void run_on_ui(std::function<void()> fn) override { fn(); }
        void run_on_pool(std::function<void()> fn) override { queued.push_back(std::move(fn)); }
        void run_on_own_thread(std::function<void()> fn) override { queued.push_back(std::move(fn)); }
        void run_on_cancel_lane(std::function<void()> fn) override { lane.push_back(std::move(fn)); }
        std::vector<std::function<void()>> lane;
    };
    // The test keeps its own shared pointer so that it can look into the queue after the
    // application has been given the executor.
    auto exec = std::make_shared<QueueExecutor>();
    test::TempDir dir;
    app::App a(dir / "data", dir / "res", exec, std::make_shared<test::MemoryCredentials>());
    // An empty result from setup means that it succeeded; a value stops the test.
    ASSERT_FALSE(app::setup(a).has_value());
    app::Dispatcher d(a, probe_table());
    std::atomic<int> answers{0};
    app::Request req{"probe_opt", app::as_value(json::parse(R"({"schema": "s"})")), false, [&](app::Outcome o) {
                         EXPECT_EQ(dump_json(o.value), R"("s")");
                         ++answers;
                     }};
    ASSERT_TRUE(d.invoke_handler(std::move(req)));
    // No answer may exist yet: the work has been queued but not run. Running the queued function
    // below raises the count from 0 to 1.
    EXPECT_EQ(answers.load(), 0);
    ASSERT_EQ(exec->queued.size(), 1u);
    exec->queued[0]();
    EXPECT_EQ(answers.load(), 1);
}

// Sends one ordinary query and one cancellation and counts where each goes, then checks the lane
// flag of the whole command table.
TEST(Dispatcher, CancelQueryTakesTheCancelLaneAndNothingElseDoes) {
    struct LaneExecutor : app::Executor {
        int pool = 0, lane = 0;
        void run_on_ui(std::function<void()> fn) override { fn(); }
        // The work is counted and dropped, so no query runs and the connection "c" doesn't have to
        // exist.
        void run_on_pool(std::function<void()>) override { ++pool; }
        void run_on_cancel_lane(std::function<void()>) override { ++lane; }
        void run_on_own_thread(std::function<void()>) override {}
    };
    auto exec = std::make_shared<LaneExecutor>();
    test::TempDir dir;
    app::App a(dir / "data", dir / "res", exec, std::make_shared<test::MemoryCredentials>());
    ASSERT_FALSE(app::setup(a).has_value());
    app::Dispatcher d(a, app::make_command_table());
    // ASSERT_TRUE needs a function that returns void, and on failure it leaves only this lambda,
    // not the test around it.
    auto send = [&](const char *cmd, const char *payload) {
        app::Request req{cmd, app::as_value(json::parse(payload)), false, [](app::Outcome) {}};
        ASSERT_TRUE(d.invoke_handler(std::move(req)));
    };
    send("execute_query", R"({"connectionId": "c", "query": "SELECT 1"})");
    send("cancel_query", R"({"connectionId": "c"})");
    // One each: execute_query went to the pool and cancel_query to the lane. Had the cancellation
    // shared the pool, the counts would be 2 and 0.
    EXPECT_EQ(exec->pool, 1);
    EXPECT_EQ(exec->lane, 1);
    // The two commands above are only a sample; this loop also catches a command added later with
    // the flag set by mistake.
    for (const auto &c : app::make_command_table())
        EXPECT_EQ(c.on_cancel_lane, c.name == "cancel_query") << c.name;
}

TEST(Dispatcher, ShellOperationsRunOnlyWhenTheAccessListGrantsThem) {
    test::TestApp t;
    app::CommandTable table;
    table.push_back(app::sync("plugin:probe|granted", [] { return std::string("ran"); }));
    // The grant belongs to the entry just added, so it must be set before the next push_back makes
    // another entry the last one.
    table.back().granted = true;
    table.push_back(app::sync("plugin:probe|listed", [] { return std::string("ran"); }));
    // A name outside the plugin namespace needs no grant.
    table.push_back(app::sync("probe_plain", [] { return std::string("ran"); }));
    app::Dispatcher d(*t.app, std::move(table));
    struct Case {
        const char *name;
        bool ok;
        const char *result;
    };
    // A name with the plugin prefix gets the same refusal whether it is listed without a grant or
    // not listed at all. The bare prefix "plugin:" is covered too. Outside that prefix an unknown
    // name is reported as not found.
    const Case kCases[] = {
        {"plugin:probe|granted", true, R"("ran")"},
        {"plugin:probe|listed", false, "Command plugin:probe|listed not allowed by ACL"},
        {"plugin:probe|unknown", false, "Command plugin:probe|unknown not allowed by ACL"},
        {"plugin:", false, "Command plugin: not allowed by ACL"},
        {"probe_plain", true, R"("ran")"},
        {"probe_unknown", false, "Command probe_unknown not found"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Stays empty if the callback isn't called, which tells an unanswered request apart from
        // one answered with an error.
        std::optional<app::Outcome> got;
        app::Request req{c.name, json::Node{}, false, [&](app::Outcome o) { got = std::move(o); }};
        bool known = d.invoke_handler(std::move(req));
        // A refusal by the access list counts as handled and is answered through the callback;
        // only "not found" makes invoke_handler return false. So "plugin:probe|unknown" gives true
        // and "probe_unknown" gives false.
        EXPECT_EQ(known, std::string_view(c.result).find("not found") == std::string_view::npos);
        // An unknown name got no answer through the callback, so its error text is taken from
        // call.
        app::Outcome out = got ? *got : d.call(c.name, json::Node{});
        EXPECT_EQ(out.ok, c.ok);
        EXPECT_EQ(out.ok ? dump_json(out.value) : out.error, c.result);
    }
}

TEST(Dispatcher, ADeferredCommandAnswersWhenItsWorkEnds) {
    test::TestApp t;
    app::Respond later;
    app::CommandTable table;
    // The handler reads its argument only for the check, which throws when the key is absent. On
    // success it stores the responder and returns without answering, so the test decides when the
    // work ends.
    table.push_back(app::deferred("probe_later", [&](const app::CallContext &c, app::Respond r) {
        app::arg<std::string>("name").read(c);
        later = std::move(r);
    }));
    app::Dispatcher d(*t.app, std::move(table));
    std::vector<app::Outcome> answers;
    auto send = [&](const char *payload) {
        app::Request req{"probe_later", app::as_value(json::parse(payload)), false,
                         [&](app::Outcome o) { answers.push_back(std::move(o)); }};
        ASSERT_TRUE(d.invoke_handler(std::move(req)));
    };
    // A throw while starting is the answer, from the dispatcher's one catch.
    send("{}");
    // The failed start gives exactly one answer, and it arrives before send returns.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].error,
              "invalid args `name` for command `probe_later`: command probe_later missing required key name");
    send(R"({"name": "x"})");
    // Still one answer: the second call has started, but its responder hasn't been used.
    EXPECT_EQ(answers.size(), 1u);
    ASSERT_TRUE(later);
    // Calling the stored responder completes the second request long after invoke_handler
    // returned, and its value arrives as a successful outcome.
    later(Json("picked"));
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[1].ok);
    EXPECT_EQ(dump_json(answers[1].value), R"("picked")");
}

// The refused name is already in the probe table. A fresh name must still be accepted after the
// refusal, and it must be callable at once.
TEST(Dispatcher, ANameListedTwiceIsRefused) {
    test::TestApp t;
    app::Dispatcher d(*t.app, probe_table());
    EXPECT_THROW(d.add(app::sync("probe_none", [] { return 1; })), Error);
    EXPECT_NO_THROW(d.add(app::sync("probe_added", [] { return 1; })));
    EXPECT_EQ(dump_json(d.call("probe_added", json::Node{}).value), "1");
}

// The store reader holds the store's lock from the reading of the arguments to the handler's end.
TEST(Dispatcher, TheStoreReaderHoldsTheLockForTheWholeCall) {
    test::TestApp t;
    // The second thread records whether the handler had already finished when it got the lock.
    // Both flags are atomic because two threads use them.
    std::atomic<bool> handler_ended{false}, seen_after_end{false};
    std::thread other;
    app::CommandTable table;
    table.push_back(app::sync(
        "probe_store",
        [&](store::Store &, const std::string &) {
            // Started from inside the handler, while the call holds the store's lock, so this
            // thread has to wait for it.
            other = std::thread([&] {
                auto s = t.app->state().store.lock();
                seen_after_end = handler_ended.load();
            });
            // Gives the other thread time to reach the lock. If the lock were free during the
            // handler, the thread would most likely take it within these 50 ms and record false.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            handler_ended = true;
        },
        app::store_db(), app::arg<std::string>("name")));
    app::Dispatcher d(*t.app, std::move(table));
    EXPECT_TRUE(d.call("probe_store", app::as_value(json::parse(R"({"name": "x"})"))).ok);
    // The join must come before the flag is read, since the thread may still be waiting for the
    // lock when call returns.
    other.join();
    EXPECT_TRUE(seen_after_end.load());
    // An argument that fails to read lets the lock go at once.
    EXPECT_FALSE(d.call("probe_store", json::Node{}).ok);
    EXPECT_NO_FATAL_FAILURE({ auto s = t.app->state().store.lock(); });
}

// A large array of arrays read from a request's text as one table reaches a command that does not
// take tables as the arrays it is: at once or on the pool, from the transports or a direct call.
TEST(Dispatcher, TablesReachOtherCommandsAsArrays) {
    test::TestApp t;
    app::CommandTable table;
    table.push_back(app::sync(
        "probe_rows", [](const Json &rows) { return rows; }, app::arg<Json>("rows")));
    // Answers with the width of the last row, but only if there are exactly 600 rows; otherwise it
    // answers 0. The expected 4 therefore shows that both the row count and the nested items
    // survived.
    table.push_back(app::async(
        "probe_rows_later",
        [](const json::Node &rows) { return rows.items.size() == 600 ? rows.items[599].items.size() : 0; },
        app::arg<json::Node>("rows")));
    app::Dispatcher d(*t.app, std::move(table));
    // Row i is [i, "v", null, whether i is even], so row 3 is [3, "v", null, false]. The mix of a
    // number, a text, a null and a boolean checks that each kind comes back unchanged.
    Json rows = Json::array();
    for (int i = 0; i < 600; ++i)
        rows.push_back(Json{i, "v", nullptr, i % 2 == 0});
    const std::string text = dump_json(Json{{"rows", rows}});
    // This is the precondition of the whole test: the reader must really have chosen the table
    // form for these rows. Otherwise the checks below would pass without any conversion taking
    // place.
    ASSERT_TRUE(app::read_request(text).find("rows")->table);
    struct Case {
        const char *cmd;
        Json answer;
    };
    const Case kCases[] = {{"probe_rows", rows}, {"probe_rows_later", 4}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.cmd);
        // The asynchronous probe may answer from another thread, so the test waits on a future.
        // The synchronous one has already answered by then, and the same code serves both.
        std::promise<app::Outcome> answered;
        ASSERT_TRUE(d.invoke_handler(
            app::Request{c.cmd, app::read_request(text), false, [&](app::Outcome o) { answered.set_value(o); }}));
        app::Outcome sent = answered.get_future().get();
        EXPECT_TRUE(sent.ok) << sent.error;
        EXPECT_EQ(sent.json(), c.answer);
        // The text is read again for the direct call, so it starts from a table too and not from a
        // node that the first request has used.
        app::Outcome called = d.call(c.cmd, app::read_request(text));
        EXPECT_TRUE(called.ok) << called.error;
        EXPECT_EQ(called.json(), c.answer);
    }
}
