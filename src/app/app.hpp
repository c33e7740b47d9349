#pragma once
// The application handle: what handlers reach besides AppState (paths, events, credentials).
#include "app/app_state.hpp"
#include "util/credentials.hpp"
#include "util/json.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace korvanta::app {

inline constexpr const char *kProductName = "Korvanta";
inline constexpr const char *kVersion = "0.8.0";
inline constexpr const char *kIdentifier = "com.osterhavelin.korvanta";

/// Where work runs: the event-loop thread, the pool for asynchronous commands, or the cancel
/// lane: threads of its own, so a cancel never queues behind the commands it is meant to stop.
class Executor {
public:
    virtual ~Executor() = default;
    virtual void run_on_ui(std::function<void()> fn) = 0;
    virtual void run_on_pool(std::function<void()> fn) = 0;
    /// Long jobs (backups, restores, syncs, exports): a thread of their own, never a pool thread.
    virtual void run_on_own_thread(std::function<void()> fn) = 0;
    virtual void run_on_cancel_lane(std::function<void()> fn) = 0;
};

/// Threads of the cancel lane: each cancel's own connect is bounded, so a few suffice.
inline constexpr std::size_t kCancelLaneThreads = 4;

/// Runs everything at once on the calling thread (tests).
class InlineExecutor : public Executor {
public:
    void run_on_ui(std::function<void()> fn) override { fn(); }
    void run_on_pool(std::function<void()> fn) override { fn(); }
    void run_on_own_thread(std::function<void()> fn) override { fn(); }
    void run_on_cancel_lane(std::function<void()> fn) override { fn(); }
};

class App {
public:
    using EventSink = std::function<void(const std::string &event, const Json &payload)>;

    App(std::filesystem::path data_dir, std::filesystem::path resource_dir, std::shared_ptr<Executor> executor,
        std::shared_ptr<CredentialStore> credentials);

    const std::filesystem::path &app_data_dir() const { return data_dir_; }
    const std::filesystem::path &resource_dir() const { return resource_dir_; }
    Executor &executor() { return *executor_; }
    CredentialStore &credentials() { return *credentials_; }

    /// The registered state; throws when setup has not run.
    AppState &state();
    bool has_state() const { return state_ != nullptr; }
    void manage(std::unique_ptr<AppState> state) { state_ = std::move(state); }

    /// Sends an event to the frontend (from any thread).
    void emit(const std::string &event, const Json &payload);
    void set_event_sink(EventSink sink);

private:
    std::filesystem::path data_dir_;
    std::filesystem::path resource_dir_;
    std::shared_ptr<Executor> executor_;
    std::shared_ptr<CredentialStore> credentials_;
    std::unique_ptr<AppState> state_;
    std::mutex sink_mutex_;
    EventSink sink_;
};

/// $XDG_DATA_HOME/<identifier>, or ~/.local/share/<identifier>; throws with the reason.
std::filesystem::path resolve_app_data_dir();
/// `resources/` beside the executable, else the install prefix's share folder.
std::filesystem::path resolve_resource_dir();

/// The start-up step: data dir, store, AppState, demo database, eviction hook.
/// Returns an error text for the shell; exits the process when the store cannot be opened.
std::optional<std::string> setup(App &app);

/// Closes the evicted connection's tunnel, then drops its cancel handle.
void connection_evicted_hook(App &app, const std::string &id);

enum class RunEvent { Ready, ExitRequested, Exit, Other };
/// Closes every SSH tunnel on an exit request and on exit; never vetoes.
void on_run_event(App &app, RunEvent ev);

} // namespace korvanta::app
