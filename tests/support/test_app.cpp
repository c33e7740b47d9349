/*
 * Puts an app together for tests and drives it by command name and JSON text. call() is the base;
 * ok() and err() wrap it and turn the unwanted outcome into an exception, and the connection
 * helpers go through ok(). Saving a connection and opening it are separate commands joined by an
 * id. Work runs on the calling thread unless the test supplies another executor.
 */
#include "support/test_app.hpp"

#include "util/json_read.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace korvanta::test {

TestApp::TestApp(bool run_setup, std::shared_ptr<CredentialStore> creds, std::shared_ptr<app::Executor> executor) {
    // A store given by the caller takes the place of the `credentials` member, so such a test must
    // look into its own store.
    std::shared_ptr<CredentialStore> store = creds ? creds : std::static_pointer_cast<CredentialStore>(credentials);
    if (!executor) executor = std::make_shared<app::InlineExecutor>();
    app = std::make_unique<app::App>(dir / "data", dir / "resources", std::move(executor), store);
    if (run_setup) {
        auto err = app::setup(*app);
        if (err) throw std::runtime_error(*err);
    }
    // Made last because it is built on *app. The member order in the struct also destroys it
    // before the app, and the app before its directory.
    dispatcher = std::make_unique<app::Dispatcher>(*app, app::make_command_table());
}

app::Outcome TestApp::call(const std::string &cmd, const std::string &payload_json) {
    // Read as the transports read a request.
    auto payload = app::read_request(payload_json);
    return dispatcher->call(cmd, payload);
}

Json TestApp::ok(const std::string &cmd, const std::string &payload_json) {
    auto out = call(cmd, payload_json);
    if (!out.ok) throw std::runtime_error(cmd + " failed: " + out.error);
    return out.json();
}

std::string TestApp::err(const std::string &cmd, const std::string &payload_json) {
    auto out = call(cmd, payload_json);
    if (out.ok) throw std::runtime_error(cmd + " unexpectedly succeeded: " + out.value_text());
    return out.error;
}

namespace {

Json login_config(const char *db_type, const std::string &host, std::uint16_t port, const std::string &user,
                  const std::string &password, const std::string &database) {
    return Json{{"db_type", db_type}, {"host", host},         {"port", port},
                {"username", user},   {"password", password}, {"database", database}};
}

} // namespace

Json server_config(const PgServer &s, const std::string &database) {
    return login_config("postgresql", s.host, s.port, s.user, s.password, database);
}

Json server_config(const MariaServer &s, const std::string &database) {
    return login_config("mariadb", s.host, s.port, s.user, s.password, database);
}

std::string config_with(Json config, const std::string &extra) {
    if (!extra.empty()) {
        Json more = Json::parse(extra);
        // Members of `extra` win over those of the same name. The merge is shallow: a nested
        // object is replaced whole.
        for (auto &[k, v] : more.items())
            config[k] = v;
    }
    return config.dump();
}

void connect_with(TestApp &t, const std::string &id, const Json &config) {
    // A refused connection throws inside ok(), before the comparison. A wrong answer makes
    // ASSERT_EQ return from this helper, not from the calling test.
    ASSERT_EQ(t.ok("db_connect", dump_json(Json{{"connectionId", id}, {"config", config}})), Json(nullptr));
}

void expect_refusals(TestApp &t, const std::vector<Refusal> &cases) {
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.cmd) + " " + dump_json(c.payload));
        EXPECT_EQ(t.err(c.cmd, dump_json(c.payload)), c.text);
    }
}

std::string save_and_connect(TestApp &t, const std::string &name, const std::string &db_type, const std::string &host,
                             std::uint16_t port, const std::string &user, const std::string &password,
                             const std::string &database) {
    // The password is left out of the saved input and goes to the app in the db_connect config
    // below.
    Json input{{"name", name},         {"db_type", db_type},      {"host", host}, {"port", port}, {"username", user},
               {"database", database}, {"tag_ids", Json::array()}};
    auto id = t.ok("create_connection", dump_json(Json{{"input", input}}))["id"].get<std::string>();
    Json config = login_config(db_type.c_str(), host, port, user, password, database);
    t.ok("db_connect", dump_json(Json{{"connectionId", id}, {"config", config}}));
    return id;
}

void cancel_at_first_progress(TestApp &t, const std::string &connection_id, CancelAtFirstProgress &state) {
    // The sink holds `t` and `state` by reference, so both must outlive its use; the connection id
    // is copied.
    t.app->set_event_sink([&t, connection_id, &state](const std::string &name, const Json &payload) {
        if (name != "export-progress") return;
        {
            // The lock covers just the append and is released before the wait below, so an event
            // arriving meanwhile can still be recorded.
            std::lock_guard<std::mutex> lock(state.mutex);
            state.events.push_back(payload);
        }
        if (state.cancelled || payload["status"] != "running") return;
        // Set before the cancel is sent, so a later "running" event does not send another.
        state.cancelled = true;
        state.rows_at_cancel = payload["rows"].get<std::uint64_t>();
        // Joining keeps the export inside its progress callback until the cancel has been
        // answered, so the cancel arrives while the export is still under way.
        std::thread([&] { (void)t.call("cancel_query", dump_json(Json{{"connectionId", connection_id}})); }).join();
    });
}

} // namespace korvanta::test
