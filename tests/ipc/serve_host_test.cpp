// The serve host over real loopback HTTP and WebSocket: access checks, IPC framing, threads,
// plugins with their access list and picked-path scope.
#include "app/command.hpp"
#include "shell/assets.hpp"
#include "shell/executor.hpp"
#include "shell/serve.hpp"
#include "support/memory_credentials.hpp"
#include "support/temp_dir.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

#include <fstream>
#include <future>
#include <sstream>
#include <thread>

using namespace korvanta;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;

namespace {

// Starts a ServeHost inside the test process and talks to it over loopback as a browser page
// would. SetUp builds the executor, app, dispatcher and host around one io_context, which a single
// thread runs; TearDown takes them down in a fixed order. Most tests send a command name and JSON
// arguments to /ipc through ok or err, which unwrap the two kinds of answer. File commands work
// only on paths that went through the dialog commands first, so those tests call pick before they
// read or write. The commands added by test_table show which thread ran them, block one of them on
// purpose and emit events.
std::string thread_name() {
    std::ostringstream ss;
    ss << std::this_thread::get_id();
    return ss.str();
}

// Commands that only the tests have: where work runs, a blocking async task, an event.
struct Probe {
    // A promise can be set once; a second test_release in the same test would throw. Each test has
    // its own fixture and so its own Probe.
    std::promise<void> release;
    // Built from the promise above, so the order of the two fields matters. A shared future can be
    // waited on more than once, unlike a plain one.
    std::shared_future<void> released = release.get_future().share();
};

app::CommandTable test_table(std::shared_ptr<Probe> probe) {
    using namespace app;
    // The probes are added to the real table, so real commands and probes go through the same
    // dispatcher.
    CommandTable t = make_command_table();
    t.push_back(sync("test_where", [] { return thread_name(); }));
    t.push_back(async("test_where_async", [] { return thread_name(); }));
    // The lambda holds its own share of the probe, which keeps the promise alive while a pool
    // thread still waits on it.
    t.push_back(async("test_wait", [probe] {
        probe->released.wait();
        return std::string("released");
    }));
    // Has to be a sync command: it runs on the event loop, which is still free while test_wait
    // holds a pool thread.
    t.push_back(sync("test_release", [probe] { probe->release.set_value(); }));
    // The same value as a Json tree and as text written beforehand.
    t.push_back(sync("test_tree", [] { return Json::array({Json{{"name", "a\"b"}, {"n", 1}}, nullptr}); }));
    t.push_back(async("test_text", [] { return JsonText{R"([{"name":"a\"b","n":1},null])"}; }));
    t.push_back(sync(
        "test_emit",
        [](App &a, const std::string &event) {
            a.emit(event, Json{{"rows", 3}, {"status", "done"}});
        },
        app_handle(), arg<std::string>("event")));
    return t;
}

struct Http {
    unsigned status = 0;
    std::string body;
    http::response<http::string_body> res;
    // Parses on each call and throws when the body is not JSON, as for a refused request with a
    // plain text body.
    Json json() const { return Json::parse(body); }
};

class ServeHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The executor is given the same io_context that ui_thread runs later, which is how sync
        // commands end up on that one thread.
        executor = std::make_shared<shell::AsioExecutor>(ui);
        app = std::make_unique<app::App>(dir / "data", dir / "resources", executor,
                                         std::make_shared<test::MemoryCredentials>());
        ASSERT_FALSE(app::setup(*app).has_value());
        dispatcher = std::make_unique<app::Dispatcher>(*app, test_table(probe));
        host = std::make_unique<shell::ServeHost>(*app, *dispatcher, ui, shell::ServeHost::Options{});
        // The host starts while nothing runs the io_context yet, so none of its handlers can run
        // alongside start.
        host->start();
        ui_thread = std::thread([this] { ui.run(); });
        fs::create_directories(dir / "files");
    }
    void TearDown() override {
        // A pool thread lets go of a command (and with it the session its answer went to) only
        // after the answer is out; those sessions must be gone before the host's sockets are.
        executor->join();
        // Stopped while the loop still runs; the loop itself ends only in the next steps.
        host->stop();
        // Without the guard, run() may return once it has no work left; the stop after it ends the
        // loop even if some handler is still pending.
        work.reset();
        ui.stop();
        // The thread must be joined before the members go: destroying a joinable std::thread ends
        // the process.
        ui_thread.join();
    }

    std::string host_header() const { return "127.0.0.1:" + std::to_string(host->port()); }
    std::string origin() const { return "http://" + host_header(); }

    // Opens a new connection for each request, so no state carries over from one to the next.
    // Connection and read errors come out as exceptions, not as a status.
    Http send(http::verb verb, const std::string &target, const std::string &body,
              const std::vector<std::pair<std::string, std::string>> &headers) {
        asio::io_context ioc;
        beast::tcp_stream stream(ioc);
        stream.expires_after(std::chrono::seconds(60)); // a guard against a hang, not a measure
        stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), host->port()));
        // 11 is Beast's way to write HTTP/1.1.
        http::request<http::string_body> req{verb, target, 11};
        req.set(http::field::host, host_header());
        for (const auto &[k, v] : headers) {
            // An empty value takes the header out, so {"Host", ""} sends a request with no Host at
            // all. Other values replace what is there, so of two entries with one name the later
            // wins.
            if (v.empty())
                req.erase(k);
            else
                req.set(k, v);
        }
        req.body() = body;
        // Sets Content-Length from the body, so it has to follow the assignment of the body.
        req.prepare_payload();
        http::write(stream, req);
        beast::flat_buffer buf;
        Http out;
        http::read(stream, buf, out.res);
        out.status = out.res.result_int();
        out.body = out.res.body();
        return out;
    }

    Http post_ipc(const std::string &body, std::vector<std::pair<std::string, std::string>> headers = {}) {
        // The token goes in front, so an Authorization entry from the caller comes later and
        // replaces it.
        headers.insert(headers.begin(), {"Authorization", "Bearer " + host->token()});
        return send(http::verb::post, "/ipc", body, headers);
    }

    Json call(const std::string &cmd, const Json &args = Json::object()) {
        Http r = post_ipc(dump_json(Json{{"cmd", cmd}, {"args", args}}));
        // A command that fails still answers 200; the failure is in the JSON, under "err" in place
        // of "ok".
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json();
    }
    Json ok(const std::string &cmd, const Json &args = Json::object()) {
        Json j = call(cmd, args);
        EXPECT_TRUE(j.contains("ok")) << cmd << ": " << j.dump();
        // When "ok" is missing this returns null, the same as a command that answered null. The
        // expectation above tells the two apart, and since it does not stop the test, later checks
        // still run.
        return j.value("ok", Json());
    }
    std::string err(const std::string &cmd, const Json &args = Json::object()) {
        Json j = call(cmd, args);
        EXPECT_TRUE(j.contains("err")) << cmd << ": " << j.dump();
        // Returns an empty string when there is no "err", after the failure has been recorded.
        return j.value("err", std::string());
    }

    // Serve mode shows no native dialog: the client sends the path as chosenPath, and the host
    // takes it as the user's choice and puts it in scope. The result is read as one string, so a
    // pick with "multiple", which answers an array, has to call ok directly.
    std::string pick(const fs::path &p, bool save = true, bool directory = false) {
        Json options = Json::object();
        if (directory) options["directory"] = true;
        return ok(save ? "plugin:dialog|save" : "plugin:dialog|open",
                  {{"options", options}, {"chosenPath", p.string()}})
            .get<std::string>();
    }

    // A missing file and an empty one both give an empty string, so callers compare with text that
    // is not empty.
    static std::string slurp(const fs::path &p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // Members are destroyed from the last to the first: the host goes before the dispatcher and
    // app it was given, the io_context outlives them all, and the folder goes last, when the app
    // no longer uses files in it.
    test::TempDir dir;
    asio::io_context ui{1};
    // Keeps run() from returning while the host is idle. It is optional so that TearDown can drop
    // it before the fixture is destroyed.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{asio::make_work_guard(ui)};
    std::thread ui_thread;
    std::shared_ptr<shell::AsioExecutor> executor;
    std::shared_ptr<Probe> probe = std::make_shared<Probe>();
    std::unique_ptr<app::App> app;
    std::unique_ptr<app::Dispatcher> dispatcher;
    std::unique_ptr<shell::ServeHost> host;
};

TEST_F(ServeHostTest, TokenIsFreshHexAndUrlCarriesIt) {
    // 64 hex digits stand for 32 bytes, or 256 bits.
    EXPECT_EQ(host->token().size(), 64u);
    EXPECT_EQ(host->token().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(host->token(), shell::random_token());
    // The token stands behind the '#', and browsers do not send that part of a URL to the server,
    // so the page has to read it and pass it on itself.
    EXPECT_EQ(host->url(), "http://127.0.0.1:" + std::to_string(host->port()) + "/#token=" + host->token());
}

TEST_F(ServeHostTest, AccessChecksOnIpc) {
    const std::string port = std::to_string(host->port());
    const std::string greet = R"({"cmd":"greet","args":{"name":"Ada"}})";
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> headers;
        unsigned status;
    };
    // Wrong tokens give 401, while a foreign Host or Origin gives 403 although the right token is
    // sent along. The suffix case has 65 characters, so a comparison that only looked at the first
    // 64 would let it in. The last row shows that localhost is accepted as a name for the same
    // port.
    const Case kCases[] = {
        {"no token", {{"Authorization", ""}}, 401},
        {"wrong token", {{"Authorization", "Bearer " + std::string(64, '0')}}, 401},
        {"token with a suffix", {{"Authorization", "Bearer " + host->token() + "0"}}, 401},
        {"token without Bearer", {{"Authorization", host->token()}}, 401},
        {"foreign Host", {{"Host", "evil.example:" + port}}, 403},
        {"Host with another port", {{"Host", "127.0.0.1:1"}}, 403},
        {"no Host", {{"Host", ""}}, 403},
        {"foreign Origin", {{"Origin", "http://evil.example"}}, 403},
        {"null Origin", {{"Origin", "null"}}, 403},
        {"https Origin of the same host", {{"Origin", "https://127.0.0.1:" + port}}, 403},
        {"own Origin", {{"Origin", origin()}}, 200},
        {"localhost Host and Origin", {{"Host", "localhost:" + port}, {"Origin", "http://localhost:" + port}}, 200},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, std::string>> headers = {{"Authorization", "Bearer " + host->token()}};
        // The case's headers follow the valid token, so a row changes only what it names: "no
        // token" removes the header, and the Host rows keep the token.
        headers.insert(headers.end(), c.headers.begin(), c.headers.end());
        Http r = send(http::verb::post, "/ipc", greet, headers);
        EXPECT_EQ(r.status, c.status) << r.body;
        if (c.status == 200) {
            EXPECT_EQ(r.json()["ok"], "Hello, Ada! You've been greeted from Korvanta!");
        }
    }
}

TEST_F(ServeHostTest, UnknownNamesAreAnsweredByTheShell) {
    // Names are matched exactly, with no folding of case and no trimming: the space in "greet "
    // comes back in the message, which is why it has two spaces there.
    EXPECT_EQ(err("Greet", {{"name", "x"}}), "Command Greet not found");
    EXPECT_EQ(err("greet ", {{"name", "x"}}), "Command greet  not found");
    EXPECT_EQ(err(""), "Command  not found");
}

TEST_F(ServeHostTest, MalformedBodiesAreRefusedWithoutHarm) {
    // Empty and cut-off text, JSON that is not an object, a cmd of the wrong type, a missing cmd,
    // and bytes that are not UTF-8.
    const char *kBodies[] = {
        "", "{", "[]", "null", R"({"cmd": 5})", R"({"args": {}})", "\xff\xfe", R"({"cmd": "greet", "args": )"};
    for (const char *body : kBodies) {
        SCOPED_TRACE(body);
        Http r = post_ipc(body);
        ASSERT_EQ(r.status, 200u);
        // rfind from position 0 tests for a prefix. What follows it is detail from the parser and
        // is left open.
        EXPECT_EQ(r.json()["err"].get<std::string>().rfind("invalid IPC request: ", 0), 0u) << r.body;
    }
    // The host still answers afterwards.
    EXPECT_EQ(ok("greet", {{"name", "B"}}), "Hello, B! You've been greeted from Korvanta!");
}

TEST_F(ServeHostTest, ArgsMayBeOmittedAndDuplicateKeysKeepTheLast) {
    Http r = post_ipc(R"({"cmd":"get_settings"})");
    EXPECT_TRUE(r.json().contains("ok")) << r.body;
    // With the same key twice the later value counts: "first" is dropped and the greeting says
    // "last".
    r = post_ipc(R"({"cmd":"greet","args":{"name":"first","name":"last"}})");
    EXPECT_EQ(r.json()["ok"], "Hello, last! You've been greeted from Korvanta!");
    EXPECT_EQ(err("greet"), "invalid args `name` for command `greet`: command greet missing required key name");
}

TEST_F(ServeHostTest, SyncCommandsShareOneEventLoopThreadAndAsyncOnesRunOnThePool) {
    const std::string a = ok("test_where").get<std::string>();
    const std::string b = ok("test_where").get<std::string>();
    const std::string pool = ok("test_where_async").get<std::string>();
    EXPECT_EQ(a, b);
    // The test's own thread is neither of the others; a command run directly in the caller would
    // fail here.
    EXPECT_NE(a, thread_name());
    EXPECT_NE(pool, a);

    // An asynchronous task that blocks leaves the event loop free: the release is a sync command.
    auto waiting = std::async(std::launch::async, [this] { return ok("test_wait"); });
    // It does not matter which request arrives first: a promise set early stays set, and test_wait
    // then returns at once.
    ok("test_release");
    EXPECT_EQ(waiting.get(), "released");
}

TEST_F(ServeHostTest, AnAnswerWrittenAsTextGoesOutAsTheSameBytes) {
    // Compared as text, not as parsed JSON, so key order and spacing count. "name" comes before
    // "n" although "n" sorts first, so the Json tree must keep the order of insertion.
    const std::string want = R"({"ok":[{"name":"a\"b","n":1},null]})";
    for (const char *cmd : {"test_tree", "test_text"}) {
        SCOPED_TRACE(cmd);
        Http r = post_ipc(dump_json(Json{{"cmd", cmd}}));
        EXPECT_EQ(r.status, 200u);
        EXPECT_EQ(r.body, want);
        EXPECT_EQ(r.res[http::field::content_type], "application/json");
    }
}

TEST_F(ServeHostTest, AClientThatAsksBeforeSendingItsBodyIsToldToContinue) {
    asio::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.expires_after(std::chrono::seconds(60));
    stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), host->port()));
    http::request<http::string_body> req{http::verb::post, "/ipc", 11};
    req.set(http::field::host, host_header());
    req.set(http::field::authorization, "Bearer " + host->token());
    // With this header a client holds its body back until the server answers 100.
    req.set(http::field::expect, "100-continue");
    req.body() = R"({"cmd":"greet","args":{"name":"Ada"}})";
    req.prepare_payload();
    // The serializer remembers how far it has got: the first write sends the header alone, and the
    // later write with the same object goes on with the body.
    http::request_serializer<http::string_body> sr{req};
    http::write_header(stream, sr);
    // One buffer serves both reads, so bytes of the final response that arrive early are not lost
    // between them.
    beast::flat_buffer buf;
    http::response<http::empty_body> cont;
    http::read(stream, buf, cont);
    EXPECT_EQ(cont.result(), http::status::continue_);
    http::write(stream, sr);
    http::response<http::string_body> res;
    http::read(stream, buf, res);
    EXPECT_EQ(res.result(), http::status::ok);
    EXPECT_EQ(Json::parse(res.body())["ok"], "Hello, Ada! You've been greeted from Korvanta!");
}

TEST_F(ServeHostTest, StaticFilesNeedNoTokenAndCarryThePolicy) {
    // No Authorization header here: the page has to load before it can read the token from its own
    // URL.
    Http r = send(http::verb::get, "/", "", {});
    ASSERT_EQ(r.status, 200u);
    EXPECT_EQ(r.res[http::field::content_type], "text/html; charset=utf-8");
    EXPECT_EQ(r.res[http::field::cache_control], "no-store");
    const std::string csp(r.res["Content-Security-Policy"]);
    EXPECT_NE(csp.find("default-src 'self'"), std::string::npos);
    // The semicolon right after 'self' matters: a further script source, such as 'unsafe-inline',
    // would stand between them and fail the check.
    EXPECT_NE(csp.find("script-src 'self';"), std::string::npos);
    // The page opens its event socket on the host's actual port, so the policy has to name that
    // port.
    EXPECT_NE(csp.find("ws://127.0.0.1:" + std::to_string(host->port())), std::string::npos);

    auto index = shell::load_asset("/index.html");
    ASSERT_TRUE(index);
    EXPECT_EQ(r.body, *index->body);
    // Unknown paths fall back to the entry page.
    EXPECT_EQ(send(http::verb::get, "/no/such/file.js?x=1", "", {}).body, *index->body);
    EXPECT_EQ(send(http::verb::get, "/", "", {{"Host", "evil.example"}}).status, 403u);
    EXPECT_EQ(send(http::verb::get, "/", "", {{"Origin", "http://evil.example"}}).status, 403u);
    EXPECT_EQ(send(http::verb::delete_, "/", "", {}).status, 405u);
    // This request has no token, yet the answer is 405 and not 401: the method is refused before
    // the token is asked for.
    EXPECT_EQ(send(http::verb::get, "/ipc", "", {}).status, 405u);
}

TEST_F(ServeHostTest, EventsReachEverySocketWithTheToken) {
    // Returns the io_context together with the socket because the socket needs it to live. In a
    // pair the second member is destroyed first, so the socket goes before its context.
    auto open_socket = [this](const std::string &target, const std::string &origin_header) {
        auto ioc = std::make_shared<asio::io_context>();
        auto ws = std::make_shared<websocket::stream<beast::tcp_stream>>(*ioc);
        beast::get_lowest_layer(*ws).expires_after(std::chrono::seconds(60));
        beast::get_lowest_layer(*ws).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), host->port()));
        ws->set_option(websocket::stream_base::decorator(
            [origin_header](websocket::request_type &req) { req.set(http::field::origin, origin_header); }));
        // Throws when the host answers with anything but the upgrade, which is how a refused
        // socket shows up below.
        ws->handshake(host_header(), target);
        return std::make_pair(ioc, ws);
    };
    // The token is in the query because the browser's WebSocket interface cannot set an
    // Authorization header.
    const std::string good = "/events?token=" + host->token();
    EXPECT_THROW(open_socket("/events?token=nope", origin()), beast::system_error);
    EXPECT_THROW(open_socket("/events", origin()), beast::system_error);
    // A valid token does not make up for a foreign Origin.
    EXPECT_THROW(open_socket(good, "http://evil.example"), beast::system_error);

    // Both sockets are open before the first event is emitted, so both are due to get the two
    // frames.
    auto first = open_socket(good, origin());
    auto second = open_socket(good, origin());
    ok("test_emit", {{"event", "export-progress"}});
    ok("test_emit", {{"event", "backup-progress"}});
    for (auto *s : {&first, &second}) {
        std::vector<Json> frames;
        for (int i = 0; i < 2; ++i) {
            // A new buffer for each frame; with a shared one the second parse would also see the
            // first frame's text.
            beast::flat_buffer buf;
            s->second->read(buf);
            EXPECT_TRUE(s->second->got_text());
            frames.push_back(Json::parse(beast::buffers_to_string(buf.data())));
        }
        EXPECT_EQ(frames[0]["event"], "export-progress");
        EXPECT_EQ(frames[1]["event"], "backup-progress");
        EXPECT_EQ(frames[0]["payload"], (Json{{"rows", 3}, {"status", "done"}}));
        // Ids grow from one event to the next, but their start value is left open.
        EXPECT_LT(frames[0]["id"].get<int>(), frames[1]["id"].get<int>());
    }
    EXPECT_TRUE(ok("plugin:event|listen", {{"event", "export-progress"}}).is_number_unsigned());
}

TEST_F(ServeHostTest, PluginOperationsOutsideTheAccessListAreRefused) {
    // Existing-looking operations and cut-off names such as "plugin:" get the same refusal, which
    // names the command and says nothing of whether it exists.
    const char *kNames[] = {"plugin:dialog|confirm",
                            "plugin:dialog|ask",
                            "plugin:event|emit",
                            "plugin:event|emit_to",
                            "plugin:keyring|get_password",
                            "plugin:fs|remove",
                            "plugin:fs|rename",
                            "plugin:shell|execute",
                            "plugin:",
                            "plugin:fs"};
    for (const char *name : kNames) {
        SCOPED_TRACE(name);
        EXPECT_EQ(err(name, {{"path", (dir / "files" / "x").string()}}),
                  fmt::format("Command {} not allowed by ACL", name));
    }
}

TEST_F(ServeHostTest, OpenerRefusesUrlsOutsideItsScope) {
    // "http:/one-slash" shows that the scheme name alone is not enough, and "-x" would read as an
    // option if it were passed to a command-line program. All of them are refused, so the test
    // opens nothing on the machine.
    const char *kRefused[] = {"file:///etc/passwd", "javascript:alert(1)", "http:/one-slash", "ftp://host/x", "-x"};
    for (const char *url : kRefused) {
        SCOPED_TRACE(url);
        EXPECT_EQ(err("plugin:opener|open_url", {{"url", url}}), fmt::format("Not allowed to open url {}", url));
    }
}

TEST_F(ServeHostTest, FilesAreReachableOnlyAfterAPicker) {
    const fs::path target = dir / "files" / "settings.json";
    EXPECT_EQ(err("plugin:fs|write_text_file", {{"path", target.string()}, {"contents", "{}"}}),
              "forbidden path: " + target.string());
    // The refusal must come before the file is opened for writing, or an empty file would be left
    // here.
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(err("plugin:fs|read_text_file", {{"path", "/etc/hostname"}}), "forbidden path: /etc/hostname");
    EXPECT_EQ(err("plugin:fs|read_text_file", {{"path", "relative.txt"}}), "forbidden path: relative.txt");

    // Without a typed path the picker counts as cancelled.
    EXPECT_TRUE(ok("plugin:dialog|save", {{"options", Json::object()}}).is_null());
    EXPECT_TRUE(ok("plugin:dialog|open", {{"options", Json::object()}}).is_null());

    // The pick answers the path as given. A single pick through the save dialog covers the
    // writing, reading and stat that follow.
    EXPECT_EQ(pick(target), target.string());
    EXPECT_TRUE(ok("plugin:fs|write_text_file", {{"path", target.string()}, {"contents", "{\"a\": \"é\"}"}}).is_null());
    EXPECT_EQ(ok("plugin:fs|read_text_file", {{"path", target.string()}}), "{\"a\": \"é\"}");
    // Read from disk without the host, so an encoding error that cancels out between write and
    // read would still show.
    EXPECT_EQ(slurp(target), "{\"a\": \"é\"}");
    // The size before a read: 11 bytes (é takes two).
    EXPECT_EQ(ok("plugin:fs|stat", {{"path", target.string()}}),
              Json::parse(R"({"isFile":true,"isDirectory":false,"size":11})"));
    EXPECT_EQ(err("plugin:fs|stat", {{"path", "/etc/hostname"}}), "forbidden path: /etc/hostname");
    // A dotted detour to the same file is the same file; a sibling is not picked.
    const fs::path detour = dir / "files" / ".." / "files" / "settings.json";
    EXPECT_EQ(ok("plugin:fs|exists", {{"path", detour.string()}}), true);
    // The pick covers one file, not its folder: another name next to it stays forbidden.
    const fs::path sibling = dir / "files" / "other.json";
    EXPECT_EQ(err("plugin:fs|write_text_file", {{"path", sibling.string()}, {"contents", "x"}}),
              "forbidden path: " + sibling.string());
    // Relative typed paths have no meaning for the backend.
    EXPECT_NE(err("plugin:dialog|save", {{"chosenPath", "x.txt"}}).find("absolute"), std::string::npos);
}

TEST_F(ServeHostTest, TextReadsTakeRegularFilesWithinTheirLimit) {
    const fs::path fifo = dir / "pipe";
    // Opening a FIFO to read normally blocks until a writer comes, and none ever does here, so the
    // host has to find out the kind of file without waiting.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path big = dir / "big.csv";
    { std::ofstream(big) << std::string(2000, 'x'); }
    const fs::path latin1 = dir / "latin1.csv";
    { std::ofstream(latin1) << "a,b\n1,ok\n2,caf\xe9\n"; }
    struct Case {
        const char *name;
        fs::path path;
        Json options;
        std::string error;
    };
    const Case kCases[] = {
        {"a device that never ends", "/dev/zero", Json::object(),
         "failed to open file at path: /dev/zero with error: not a regular file"},
        {"a FIFO that never answers", fifo, Json::object(),
         "failed to open file at path: " + fifo.string() + " with error: not a regular file"},
        {"a file past the limit",
         big,
         {{"maxBytes", 1000}},
         "failed to read file at path: " + big.string() + " with error: the file is larger than 1000 bytes"},
        {"bytes that are not UTF-8", latin1, {{"strictUtf8", true}}, "line 3: the file is not UTF-8 text"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Each path is picked first, so the error comes from the file's kind, size or bytes and
        // not from the scope check. The file just above shows the limit is inclusive: its 2000
        // bytes fail at maxBytes 1000 and pass at 2000.
        pick(c.path, false);
        EXPECT_EQ(err("plugin:fs|read_text_file", {{"path", c.path.string()}, {"options", c.options}}), c.error);
    }
    // Within the limit and without the strict check, the same files read as before.
    EXPECT_EQ(ok("plugin:fs|read_text_file", {{"path", big.string()}, {"options", {{"maxBytes", 2000}}}}),
              std::string(2000, 'x'));
    // Only the first 8 bytes are compared, "a,b", a newline and "1,ok". How the invalid byte
    // further on is rendered is left open.
    EXPECT_EQ(ok("plugin:fs|read_text_file", {{"path", latin1.string()}, {"options", {{"strictUtf8", false}}}})
                  .get<std::string>()
                  .substr(0, 8),
              "a,b\n1,ok");
}

TEST_F(ServeHostTest, APickedDirectoryOpensEverythingUnderIt) {
    const fs::path root = dir / "files" / "picked";
    // Shares the text "picked" with the root, so a scope check that compared plain string prefixes
    // would take it for a path inside.
    const fs::path outside = dir / "files" / "picked-not";
    fs::create_directories(root);
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, root / "escape");
    // With "multiple" the answer is an array even for a single choice.
    EXPECT_EQ(ok("plugin:dialog|open",
                 {{"options", {{"directory", true}, {"multiple", true}}}, {"chosenPath", root.string()}}),
              Json::array({root.string()}));

    // Neither "a" nor "b" exists yet, so the scope has to accept paths under the picked folder
    // before they are on disk.
    const fs::path nested = root / "a" / "b";
    EXPECT_TRUE(ok("plugin:fs|mkdir", {{"path", nested.string()}, {"options", {{"recursive", true}}}}).is_null());
    EXPECT_TRUE(ok("plugin:fs|write_file", {{"path", (nested / "bin").string()}, {"data", "AAEC/w=="}}).is_null());
    // "AAEC" decodes to 00 01 02 and "/w==" to ff. The length 4 is given because the data starts
    // with a zero byte, which would otherwise end the string at once.
    EXPECT_EQ(slurp(nested / "bin"), std::string("\x00\x01\x02\xff", 4));
    EXPECT_EQ(ok("plugin:fs|read_file", {{"path", (nested / "bin").string()}}), "AAEC/w==");
    Json listing = ok("plugin:fs|read_dir", {{"path", root.string()}});
    ASSERT_TRUE(listing.is_array());
    EXPECT_EQ(listing.size(), 2u); // "a" and "escape"

    struct Case {
        const char *name;
        fs::path path;
    };
    // The link and the dotted path both look as if they were under the root:
    // root/../picked-not/x.txt comes down to outside/x.txt. So the check has to work on the
    // resolved path, not on the text.
    const Case kForbidden[] = {
        {"a directory with the same prefix", outside / "x.txt"},
        {"through a symbolic link out of the picked directory", root / "escape" / "x.txt"},
        {"the parent", dir / "files"},
        {"dotted escape", root / ".." / "picked-not" / "x.txt"},
    };
    for (const auto &c : kForbidden) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(err("plugin:fs|write_text_file", {{"path", c.path.string()}, {"contents", "x"}}),
                  "forbidden path: " + c.path.string());
    }
    EXPECT_FALSE(fs::exists(outside / "x.txt"));
    EXPECT_EQ(err("plugin:fs|write_file", {{"path", (nested / "bin").string()}, {"data", "not base64!"}}),
              "invalid args `data` for command `plugin:fs|write_file`: invalid base64");
}

TEST_F(ServeHostTest, WritesReplaceFilesAtomically) {
    const fs::path target = dir / "files" / "export.csv";
    { std::ofstream(target) << "old contents"; }
    ::chmod(target.c_str(), 0640);
    pick(target);
    EXPECT_TRUE(ok("plugin:fs|write_text_file", {{"path", target.string()}, {"contents", "a,b\n1,2\n"}}).is_null());
    EXPECT_EQ(slurp(target), "a,b\n1,2\n");
    // 0640 was set before the write. A file that replaces another has a mode of its own, so the
    // old one must be carried over.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir / "files"))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"export.csv"}); // no temporary file left behind

    // A write that cannot happen reports it and leaves nothing behind.
    const fs::path missing = dir / "files" / "no-such-dir" / "x.csv";
    // The pick accepts a path whose folder does not exist; the error appears only at the write.
    pick(missing);
    std::string e = err("plugin:fs|write_text_file", {{"path", missing.string()}, {"contents", "x"}});
    EXPECT_EQ(e.rfind("failed to write file at path: " + missing.string(), 0), 0u) << e;
    // The picked target is a directory: the directory survives.
    const fs::path a_dir = dir / "files" / "adir";
    fs::create_directory(a_dir);
    pick(a_dir);
    EXPECT_NE(err("plugin:fs|write_text_file", {{"path", a_dir.string()}, {"contents", "x"}}), "");
    EXPECT_TRUE(fs::is_directory(a_dir));
    // One listing after both failed writes covers leftovers of either. It is sorted because a
    // directory is read in no fixed order.
    names.clear();
    for (const auto &entry : fs::directory_iterator(dir / "files"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"adir", "export.csv"}));
}

TEST_F(ServeHostTest, APickedSymbolicLinkIsWrittenThrough) {
    const fs::path files = dir / "files";
    const fs::path real_dir = files / "real";
    fs::create_directories(real_dir);
    struct Case {
        const char *name;
        fs::path link;
        fs::path target;
        std::function<void()> make;
    };
    // Relative link targets count from the folder of the link. In the chain, files/chain.csv leads
    // to real/hop.csv, and "c.csv" there means real/c.csv, so the host has to follow more than one
    // step.
    const Case kCases[] = {
        {"absolute link", files / "abs.csv", real_dir / "a.csv",
         [&] { fs::create_symlink(real_dir / "a.csv", files / "abs.csv"); }},
        {"relative link", files / "rel.csv", real_dir / "b.csv",
         [&] { fs::create_symlink("real/b.csv", files / "rel.csv"); }},
        {"link to a link", files / "chain.csv", real_dir / "c.csv",
         [&] {
             fs::create_symlink("c.csv", real_dir / "hop.csv");
             fs::create_symlink("real/hop.csv", files / "chain.csv");
         }},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        { std::ofstream(c.target) << "old"; }
        ::chmod(c.target.c_str(), 0600);
        // Made after the target file exists, so each link leads to a real file when it is picked.
        c.make();
        pick(c.link);
        EXPECT_TRUE(ok("plugin:fs|write_text_file", {{"path", c.link.string()}, {"contents", "new,1\n"}}).is_null());
        // symlink_status looks at the link itself. A rename onto the link's own path would have
        // left a regular file here and the target unchanged.
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(c.link)));
        EXPECT_EQ(slurp(c.target), "new,1\n");
        EXPECT_EQ(fs::status(c.target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
    // Looks in the target's folder, not the link's: a rename cannot cross file systems, so a
    // temporary file would belong beside the real file.
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(real_dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.csv", "b.csv", "c.csv", "hop.csv"})); // no temporary left
}

TEST_F(ServeHostTest, WindowOperationsAndMessagesAnswerNullInServeMode) {
    // There is no window to change in serve mode, but the page makes the same calls, so they
    // answer null and not an error.
    EXPECT_TRUE(ok("plugin:window|set_title", {{"title", "Settings"}}).is_null());
    EXPECT_TRUE(ok("plugin:window|set_theme", {{"theme", nullptr}}).is_null());
    EXPECT_TRUE(ok("plugin:window|set_theme", {{"theme", "dark"}}).is_null());
    EXPECT_TRUE(ok("plugin:window|set_background_color", {{"color", "#0A0A0B"}}).is_null());
    EXPECT_TRUE(ok("plugin:dialog|message", {{"message", "hello"}}).is_null());
    // Arguments are still checked although the call has no effect: "blue" is refused where
    // "#0A0A0B" passes.
    EXPECT_NE(err("plugin:window|set_background_color", {{"color", "blue"}}).find("invalid args `color`"),
              std::string::npos);
    EXPECT_EQ(err("plugin:window|set_title"),
              "invalid args `title` for command `plugin:window|set_title`: command plugin:window|set_title missing "
              "required key title");
}

} // namespace

namespace {

TEST_F(ServeHostTest, AFolderIsNotReadAsAFile) {
    const fs::path folder = dir / "files" / "picked-folder";
    fs::create_directories(folder);
    // Picked as a directory, so the path is in scope and the errors below come from its being a
    // folder.
    ok("plugin:dialog|open", {{"options", {{"directory", true}}}, {"chosenPath", folder.string()}});
    // The three ways to read share one message, so a client need not tell them apart.
    for (const char *op : {"plugin:fs|read_text_file", "plugin:fs|read_file", "plugin:fs|read_text_file_lines"}) {
        SCOPED_TRACE(op);
        EXPECT_EQ(err(op, {{"path", folder.string()}}),
                  "failed to open file at path: " + folder.string() + " with error: Is a directory");
    }
}

TEST_F(ServeHostTest, RevealIsHeldToThePickedPaths) {
    // Neither an existing folder nor a missing path is revealed, and both answer alike.
    for (const fs::path &p : {dir / "files", dir / "no-such-thing", fs::path("/etc")}) {
        SCOPED_TRACE(p.string());
        // Nothing is picked in this test, so the scope check refuses all three paths, and the
        // message gives no hint whether a path exists.
        EXPECT_EQ(err("plugin:opener|reveal_item_in_dir", {{"path", p.string()}}), "forbidden path: " + p.string());
    }
}

} // namespace
