#include "app/demo.hpp"

#include "drivers/sqlite/sqlite.hpp"
#include "session/connect.hpp"
#include "session/db_error.hpp"
#include "store/demo.hpp"
#include "util/error.hpp"

#include <optional>
#include <system_error>

namespace korvanta::app {

std::filesystem::path demo_db_path(App &app) {
    std::filesystem::path dir = app.app_data_dir().empty() ? resolve_app_data_dir() : app.app_data_dir();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) throw Error(ec.message());
    return dir / "demo.db";
}

namespace {

void prepare_demo(App &app, AppState &state) {
    auto path = demo_db_path(app);
    store::ensure_demo_db(path);
    auto s = state.store.lock();
    store::register_demo_connection(*s, path);
}

} // namespace

std::optional<std::string> setup_demo_db(App &app, AppState &state) {
    try {
        prepare_demo(app, state);
    } catch (const sqlite::Error &e) {
        return session::format_db_error(e);
    } catch (const std::exception &e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

std::string recreate_demo_db(App &app, AppState &state) {
    prepare_demo(app, state);
    return "Demo database connection re-created.";
}

std::string regenerate_demo_db(App &app, AppState &state) {
    auto path = demo_db_path(app);
    std::optional<std::string> id;
    {
        auto s = state.store.lock();
        id = store::find_demo_connection(*s);
    }
    {
        // No demo session can open the old file between the close and the deletion: connects of the
        // demo id wait, and the file goes under the registry lock. Closing waits for a command still
        // running on the demo file (a local SQLite statement) without that lock, so other
        // connections' commands go on meanwhile. The eviction hook is not run.
        std::optional<session::ConnectPause> pause;
        if (id) {
            pause.emplace(*id);
            std::shared_ptr<session::ConnectionSlot> closing;
            {
                auto reg = state.open_connections.lock();
                closing = reg->remove(*id);
            }
            if (closing) {
                closing->close();
                state.cancel_registry.remove_cancel_handle(*id, closing->cancel_generation());
            }
        }
        auto reg = state.open_connections.lock();
        std::error_code ec;
        if (std::filesystem::exists(path, ec) && !ec) {
            std::filesystem::remove(path, ec);
            if (ec) throw Error(ec.message());
        }
    }
    store::ensure_demo_db(path);
    auto s = state.store.lock();
    store::register_demo_connection(*s, path);
    return "Demo database regenerated with fresh data.";
}

} // namespace korvanta::app
