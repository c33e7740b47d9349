#pragma once
// The one entry for page requests, shared by the window and the serve mode. The shell's own
// operations ("plugin:NAME|OP": dialogs, file system, opener, window, events) are commands in
// the dispatcher's table, each flagged with what the access list grants; the bridge only carries
// requests to the dispatcher and answers "Command {} not found" for a name it does not know.
#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "util/json_read.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::shell {

/// Answers one request; may be called from any thread, exactly once.
using Reply = std::function<void(app::Outcome)>;

struct IpcRequest {
    std::string cmd;
    json::Node args;      // an empty object when the request had none
    std::size_t size = 0; // bytes of the request's text
};

/// Reads `{"cmd": NAME, "args": {...}}`; throws Error("invalid IPC request: ...").
IpcRequest parse_ipc_request(std::string_view body);

/// True when the access list grants the plugin request `name` (the whole "plugin:x|op").
bool acl_allows(std::string_view name);

/// True for the URLs the opener may hand to the system: mailto:, tel:, http://, https://.
bool opener_url_allowed(std::string_view url);

/// The files and directories the user picked or dropped in this run; nothing else is reachable.
class FsScope {
public:
    void allow_file(const std::filesystem::path &p);
    void allow_dir(const std::filesystem::path &p);
    /// A path dropped on the window: a directory with everything under it, else the file.
    void allow_dropped(const std::filesystem::path &p);
    /// Absolute paths only; symbolic links are resolved before the comparison.
    bool allowed(const std::filesystem::path &p) const;

private:
    mutable std::mutex m_;
    std::vector<std::string> files_;
    std::vector<std::string> dirs_;
};

/// The local paths of a drop's URI list: "file:" URIs of this host (no host or "localhost"),
/// percent-decoded; other schemes, other hosts and paths holding a NUL are left out.
std::vector<std::string> dropped_file_paths(const std::vector<std::string> &uris);

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct PickRequest {
    bool save = false;
    std::string title;
    std::optional<std::string> default_path;
    std::vector<FileFilter> filters;
    bool multiple = false;
    bool directory = false;
};

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

/// What differs between the window and the serve mode: native dialogs and the window itself.
/// Called on the event-loop thread; callbacks are invoked on the event-loop thread too.
class Platform {
public:
    virtual ~Platform() = default;
    /// Answers the chosen paths, or nullopt when the user cancelled. `typed` is the path the
    /// page's own path field sent (serve mode); the window ignores it.
    virtual void pick(const PickRequest &req, std::optional<std::vector<std::string>> typed,
                      std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
    virtual void message(const std::string &title, const std::string &text, const std::string &kind,
                         std::function<void()> done) = 0;
    virtual void set_title(const std::string &title) = 0;
    /// "dark", "light", or nullopt to follow the system.
    virtual void set_theme(const std::optional<std::string> &theme) = 0;
    virtual void set_background_color(const Rgba &c) = 0;
};

/// Starts a program without a shell and reaps it in the background; throws with the reason.
void spawn_detached(const std::vector<std::string> &argv);

class Bridge {
public:
    /// Adds the shell's operations to the dispatcher's table.
    Bridge(app::App &app, app::Dispatcher &dispatcher, Platform &platform);

    /// One request from the page, on the event-loop thread.
    void handle(std::string cmd, json::Node args, const Reply &reply, std::size_t size = 0);

    FsScope &scope() { return scope_; }

    /// How the opener starts the system's handler (tests replace it).
    std::function<void(const std::vector<std::string> &)> spawn = spawn_detached;

private:
    app::CommandTable plugin_commands();
    void dialog_pick(bool save, const app::CallContext &c, const app::Respond &respond);
    Json fs_op(const std::string &op, const app::CallContext &c);

    app::Dispatcher &dispatcher_;
    Platform &platform_;
    FsScope scope_;
    std::mutex listeners_m_;
    std::uint32_t next_listener_ = 1;
    std::map<std::uint32_t, std::string> listeners_;
};

} // namespace korvanta::shell
