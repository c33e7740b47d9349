#pragma once
// An App over a temporary data dir, set up as at start-up, with a dispatcher over the full table.
#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "support/memory_credentials.hpp"
#include "support/servers.hpp"
#include "support/temp_dir.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvanta::test {

struct TestApp {
    TempDir dir;
    std::shared_ptr<MemoryCredentials> credentials = std::make_shared<MemoryCredentials>();
    std::unique_ptr<app::App> app;
    std::unique_ptr<app::Dispatcher> dispatcher;

    /// `run_setup`: run the start-up step (store, demo database, eviction hook).
    /// `executor`: where work runs (default: everything inline on the calling thread).
    explicit TestApp(bool run_setup = true, std::shared_ptr<CredentialStore> creds = nullptr,
                     std::shared_ptr<app::Executor> executor = nullptr);

    /// Calls a command with a JSON payload text; runs asynchronous ones inline.
    app::Outcome call(const std::string &cmd, const std::string &payload_json = "{}");
    /// Like call, but throws with the error text on failure and returns the value.
    Json ok(const std::string &cmd, const std::string &payload_json = "{}");
    /// The error text of a call that must fail.
    std::string err(const std::string &cmd, const std::string &payload_json = "{}");
};

/// The db_connect config of the test user's login to the PostgreSQL or MariaDB test server, on `database`.
Json server_config(const PgServer &s, const std::string &database);
Json server_config(const MariaServer &s, const std::string &database);

/// `config` with the members of the JSON object text `extra` ("" adds none) set over it, as JSON text.
std::string config_with(Json config, const std::string &extra);

/// Opens connection `id` with `config` through db_connect, which must answer null.
void connect_with(TestApp &t, const std::string &id, const Json &config);

/// A command, its payload, and the error text the call must fail with.
struct Refusal {
    const char *cmd;
    Json payload;
    const char *text;
};

/// Each call fails with exactly its text.
void expect_refusals(TestApp &t, const std::vector<Refusal> &cases);

/// Saves a connection to a server and opens it through `create_connection` and `db_connect`;
/// answers the new connection's id.
std::string save_and_connect(TestApp &t, const std::string &name, const std::string &db_type, const std::string &host,
                             std::uint16_t port, const std::string &user, const std::string &password,
                             const std::string &database);

/// The "export-progress" events of an export that is cancelled at its first "running" event.
struct CancelAtFirstProgress {
    std::mutex mutex;
    std::vector<Json> events;
    bool cancelled = false;
    std::uint64_t rows_at_cancel = 0;
};

/// Records the events in `state`; at the first "running" one sends cancel_query for the connection
/// from another thread and waits for its answer. The export is writing rows then and runs no
/// statement on the server.
void cancel_at_first_progress(TestApp &t, const std::string &connection_id, CancelAtFirstProgress &state);

} // namespace korvanta::test
