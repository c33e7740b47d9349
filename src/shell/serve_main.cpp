#include "shell/serve_main.hpp"

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "shell/executor.hpp"
#include "shell/secret_store.hpp"
#include "shell/serve.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace korvanta::shell {

int run_serve(std::uint16_t port) {
    boost::asio::io_context ui(1);
    auto work = boost::asio::make_work_guard(ui);
    auto executor = std::make_shared<AsioExecutor>(ui);
    std::filesystem::path data_dir;
    try {
        data_dir = app::resolve_app_data_dir();
    } catch (const std::exception &) {
        // setup reports it with its own text
    }
    app::App app(data_dir, app::resolve_resource_dir(), executor, std::make_shared<SecretCredentialStore>());
    app::Dispatcher dispatcher(app, app::make_command_table());

    // This thread is the serve mode's event-loop thread: setup, every request and the run events.
    if (auto err = app::setup(app)) {
        std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", err->c_str());
        return 1;
    }
    ServeHost host(app, dispatcher, ui, {port, {}});
    try {
        host.start();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "Failed to setup app: %s\n", e.what());
        return 1;
    }
    std::printf("Korvanta is serving at %s\n", host.url().c_str());
    std::fflush(stdout);

    boost::asio::signal_set signals(ui, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code &ec, int) {
        if (ec) return;
        app::on_run_event(app, app::RunEvent::ExitRequested);
        app::on_run_event(app, app::RunEvent::Exit);
        std::fflush(stdout);
        std::fflush(stderr);
        // Pool threads may be blocked inside database calls; they end with the process.
        std::_Exit(0);
    });
    app::on_run_event(app, app::RunEvent::Ready);
    ui.run();
    return 0;
}

} // namespace korvanta::shell
