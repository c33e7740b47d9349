/*
 * Brings the application up and takes it down again: it finds the data and resource directories,
 * opens the store, hands App its AppState and cleans up on eviction and exit. The start-up steps
 * build on each other: the directory holds the store file, the store becomes the state, and the
 * demo database and the eviction hook need that state. State access throws until it is in place,
 * so the hooks that may run earlier ask for it first. The event sink has a mutex of its own and
 * works without any state.
 */
#include "app/app.hpp"

#include "store/store.hpp"
#include "util/error.hpp"
#include "util/pending_files.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace korvanta::app {

App::App(std::filesystem::path data_dir, std::filesystem::path resource_dir, std::shared_ptr<Executor> executor,
         std::shared_ptr<CredentialStore> credentials)
    : data_dir_(std::move(data_dir)), resource_dir_(std::move(resource_dir)), executor_(std::move(executor)),
      credentials_(std::move(credentials)) {}

AppState &App::state() {
    if (!state_) throw Error("state not managed for field `state`: korvanta_lib::AppState");
    return *state_;
}

// The sink is copied under the lock and called after its release, so a sink that itself emits or
// replaces the sink does not deadlock. A sink replaced in between can still receive this event;
// with none set the event is dropped.
void App::emit(const std::string &event, const Json &payload) {
    EventSink sink;
    {
        std::lock_guard lk(sink_mutex_);
        sink = sink_;
    }
    if (sink) sink(event, payload);
}

void App::set_event_sink(EventSink sink) {
    std::lock_guard lk(sink_mutex_);
    sink_ = std::move(sink);
}

std::filesystem::path resolve_app_data_dir() {
    const char *xdg = std::getenv("XDG_DATA_HOME");
    // An empty or relative value counts as unset, and the path under HOME is used instead.
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) return std::filesystem::path(xdg) / kIdentifier;
    const char *home = std::getenv("HOME");
    if (!home || !*home) throw Error("unknown path");
    return std::filesystem::path(home) / ".local" / "share" / kIdentifier;
}

std::filesystem::path resolve_resource_dir() {
    char buf[PATH_MAX];
    // readlink writes no terminator, so one byte of the buffer is kept back for it.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::filesystem::current_path() / "resources";
    buf[n] = '\0';
    auto exe_dir = std::filesystem::path(buf).parent_path();
    auto beside = exe_dir / "resources";
    std::error_code ec;
    if (std::filesystem::is_directory(beside, ec)) return beside;
    auto share = exe_dir.parent_path() / "share" / "korvanta" / "resources";
    if (std::filesystem::is_directory(share, ec)) return share;
    // With neither directory present the first candidate is returned anyway; the caller gets a
    // path that may not exist, not an error.
    return beside;
}

// Defined with the demo database; a weak default keeps the spine linkable on its own.
std::optional<std::string> setup_demo_db(App &app, AppState &state);

// Failures weigh differently: a directory problem is returned as text, a store that cannot be
// opened ends the process with status 101, and a demo database error is only printed.
std::optional<std::string> setup(App &app) {
    std::filesystem::path dir;
    try {
        dir = app.app_data_dir().empty() ? resolve_app_data_dir() : app.app_data_dir();
    } catch (const std::exception &e) {
        return fmt::format("failed to resolve app data dir: {}", e.what());
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fmt::format("failed to create app data dir: {}", ec.message());
    // The folder holds hosts, user names and the query history: for the user alone.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    // Temporary export files a killed run left beside their targets go now.
    PendingFiles::instance().keep_list_in(dir / "pending-exports");

    std::optional<store::Store> store;
    try {
        store.emplace(store::open_store((dir / "korvanta.db").string()));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "failed to open db: %s\n", e.what());
        std::fflush(stderr);
        // _Exit runs no destructors or exit handlers and need not flush streams, hence the
        // explicit fflush before it.
        std::_Exit(101);
    }
    app.manage(std::make_unique<AppState>(std::move(*store)));
    AppState &state = app.state();

    if (auto err = setup_demo_db(app, state)) {
        std::fprintf(stderr, "Failed to set up demo DB: %s\n", err->c_str());
        std::fflush(stderr);
    }

    {
        auto reg = state.open_connections.lock();
        // The hook keeps a reference to app, so App must outlive the last eviction.
        reg->on_evict = [&app](const std::string &id) { connection_evicted_hook(app, id); };
    }
    return std::nullopt;
}

// The tunnel lock ends with its block, so it is not held while the cancel registry is used.
void connection_evicted_hook(App &app, const std::string &id) {
    if (!app.has_state()) return;
    AppState &state = app.state();
    {
        auto tunnels = state.ssh_tunnels.lock();
        tunnels->remove_ssh_tunnel(id);
    }
    state.cancel_registry.remove_cancel_handle(id);
}

void on_run_event(App &app, RunEvent ev) {
    if (ev != RunEvent::ExitRequested && ev != RunEvent::Exit) return;
    // An export still running ends with the process: its temporary file must not stay behind.
    if (ev == RunEvent::Exit) PendingFiles::instance().remove_all();
    // Without state there are no tunnels to close; the temporary files above are removed even
    // then.
    if (!app.has_state()) return;
    auto tunnels = app.state().ssh_tunnels.lock();
    tunnels->close_all_ssh_tunnels();
}

} // namespace korvanta::app
