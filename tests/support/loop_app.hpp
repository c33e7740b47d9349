#pragma once
// The app with the threads of the serve mode: an asio event loop as its UI thread and the wide
// pool behind it, commands sent and answered as the shells do. For tests of what must not wait on
// a peer that stalls (a stopped keyring, a statement holding its connection).
#include "app/dispatcher.hpp"
#include "shell/executor.hpp"
#include "support/temp_dir.hpp"
#include "util/credentials.hpp"

#include <boost/asio/executor_work_guard.hpp>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace korvanta::test {

class LoopApp {
public:
    /// Sets the app up (throws when its start-up step fails) and starts the loop's thread.
    explicit LoopApp(std::shared_ptr<CredentialStore> credentials);
    /// Commands still running end first (they use the app and answer through the loop).
    ~LoopApp();
    LoopApp(const LoopApp &) = delete;
    LoopApp &operator=(const LoopApp &) = delete;

    /// Dispatches a command on the loop's thread; the future holds its one answer.
    std::future<app::Outcome> send(const std::string &cmd, const Json &args);
    /// The answer, or a failure "no answer" (and a test failure) after two minutes: a guard
    /// against a hang, not a measure.
    static app::Outcome wait(std::future<app::Outcome> &f);
    static app::Outcome wait(std::future<app::Outcome> &&f) { return wait(f); }

    TempDir dir;
    boost::asio::io_context ui{1};
    std::shared_ptr<shell::AsioExecutor> executor;
    std::unique_ptr<app::App> app;
    std::unique_ptr<app::Dispatcher> dispatcher;

private:
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_{
        boost::asio::make_work_guard(ui)};
    std::thread ui_thread_;
};

} // namespace korvanta::test
