/*
 * Runs an app whose commands are handled on a separate event-loop thread. send() posts a command
 * to that loop and returns a future, which wait() reads with a time limit.
 */
#include "support/loop_app.hpp"

#include "app/app.hpp"
#include "util/error.hpp"
#include "util/json_read.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace korvanta::test {

LoopApp::LoopApp(std::shared_ptr<CredentialStore> credentials) {
    executor = std::make_shared<shell::AsioExecutor>(ui);
    app = std::make_unique<app::App>(dir / "data", dir / "resources", executor, std::move(credentials));
    // Setup runs before the loop thread starts, so a failure can throw with no thread left to
    // join.
    if (auto failed = app::setup(*app)) throw Error("app setup failed: " + *failed);
    dispatcher = std::make_unique<app::Dispatcher>(*app, app::make_command_table());
    ui_thread_ = std::thread([this] { ui.run(); });
}

LoopApp::~LoopApp() {
    // The executor is joined while the loop still runs. The loop is stopped before its own thread
    // is joined, because that join waits for run() to return.
    executor->join();
    work_.reset();
    ui.stop();
    ui_thread_.join();
}

std::future<app::Outcome> LoopApp::send(const std::string &cmd, const Json &args) {
    auto done = std::make_shared<std::promise<app::Outcome>>();
    auto answer = done->get_future();
    boost::asio::post(ui, [this, cmd, payload = dump_json(args), done] {
        app::Request req;
        req.cmd = cmd;
        req.payload = app::as_value(json::parse(payload));
        req.respond = [done](app::Outcome out) { done->set_value(std::move(out)); };
        if (!dispatcher->invoke_handler(std::move(req))) done->set_value(app::Outcome::failure("not found"));
    });
    return answer;
}

app::Outcome LoopApp::wait(std::future<app::Outcome> &f) {
    // After 120 seconds a missing answer becomes a test failure instead of a hang.
    if (f.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        ADD_FAILURE() << "no answer";
        return app::Outcome::failure("no answer");
    }
    return f.get();
}

} // namespace korvanta::test
