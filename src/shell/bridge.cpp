/*
 * Carries the page's requests to the dispatcher and performs the shell's own operations: dialogs,
 * file access, opening links, window settings and event ids. Request text becomes an IpcRequest in
 * parse_ipc_request; Bridge::handle passes a command on, and the dispatcher runs the handler that
 * plugin_commands built for it. File access depends on what came before: dialog_pick and
 * allow_dropped put paths into the FsScope, and fs_op and the reveal command refuse a path outside
 * it. The scope and the listener map each have their own mutex, because file operations run on the
 * pool while dialog answers arrive on the event-loop thread.
 */
#include "shell/bridge.hpp"

#include "app/command.hpp"
#include "util/atomic_file.hpp"
#include "util/base64.hpp"
#include "util/error.hpp"
#include "util/os_error.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// POSIX leaves this declaration to the program. spawn_detached passes it on, so the child gets the
// current environment.
extern char **environ;

namespace korvanta::shell {

namespace fs = std::filesystem;

// Checks the outer shape only: an object with a string `cmd`. What `args` holds is left to the
// command's own argument readers, so an array or a number there passes through unchanged.
IpcRequest parse_ipc_request(std::string_view body) {
    json::Node n;
    try {
        n = app::read_request(body);
    } catch (const std::exception &e) {
        // Parser errors of whatever type are rewrapped, so the caller sees one kind of error with
        // one prefix.
        throw Error(fmt::format("invalid IPC request: {}", e.what()));
    }
    if (!n.is_object()) throw Error("invalid IPC request: expected an object with `cmd` and `args`");
    const json::Node *cmd = n.find("cmd");
    if (!cmd || !cmd->is_string()) throw Error("invalid IPC request: `cmd` must be a string");
    IpcRequest r;
    r.cmd = cmd->str;
    r.size = body.size();
    // Moved out, not copied: the arguments are most of a large request (an import's rows).
    json::Node *args = nullptr;
    // Searched from the back, so with a repeated key the last one counts: {"args": 1, "args": 2}
    // gives 2.
    for (auto it = n.members.rbegin(); it != n.members.rend() && !args; ++it)
        if (it->key == "args") args = &it->value;
    if (args && !args->is_null()) {
        r.args = std::move(*args);
    } else {
        // Absent and null arguments both become an empty object, so later lookups need no separate
        // case for them.
        r.args.kind = json::Kind::Object;
    }
    return r;
}

bool acl_allows(std::string_view name) {
    // The frontend's own needs. Credential-store operations and event emission are not granted:
    // secrets reach the page only through the system's commands.
    static constexpr std::string_view kGranted[] = {
        "plugin:dialog|open",
        "plugin:dialog|save",
        "plugin:dialog|message",
        "plugin:fs|exists",
        "plugin:fs|mkdir",
        "plugin:fs|read_dir",
        "plugin:fs|read_file",
        "plugin:fs|read_text_file",
        "plugin:fs|read_text_file_lines",
        "plugin:fs|stat",
        "plugin:fs|write_file",
        "plugin:fs|write_text_file",
        "plugin:opener|open_url",
        "plugin:opener|reveal_item_in_dir",
        "plugin:window|set_title",
        "plugin:window|set_theme",
        "plugin:window|set_background_color",
        "plugin:event|listen",
        "plugin:event|unlisten",
    };
    // The whole name has to match, case included: "plugin:fs|read" is not granted although
    // "plugin:fs|read_file" is.
    return std::find(std::begin(kGranted), std::end(kGranted), name) != std::end(kGranted);
}

// Looks at the start of the URL only; what follows the scheme is not examined. A leading space
// already makes it fail.
bool opener_url_allowed(std::string_view url) {
    auto starts_ci = [&](std::string_view prefix) {
        if (url.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
        return true;
    };
    return starts_ci("mailto:") || starts_ci("tel:") || starts_ci("http://") || starts_ci("https://");
}

// --- file-system scope -------------------------------------------------------------------------

namespace {
// The comparable form of a path: absolute, symbolic links of its existing part resolved.
std::optional<std::string> scope_key(const fs::path &p) {
    // A relative path has no key: the allow functions then record nothing and allowed() refuses
    // it.
    if (!p.is_absolute()) return std::nullopt;
    std::error_code ec;
    // The part that does not exist yet is kept and normalized, so a file about to be created has a
    // key too. With /home/link pointing to /data, /home/link/new.txt becomes /data/new.txt.
    fs::path c = fs::weakly_canonical(p, ec);
    if (ec) c = p.lexically_normal();
    std::string s = c.generic_string();
    // "/data/" and "/data" must give the same key, and the prefix test in allowed() needs
    // directories without a final slash. The size test keeps the root "/" from becoming empty.
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}
} // namespace

// The key is computed before the lock is taken, so no other thread waits on the mutex during the
// disk access. A repeated path is simply stored again, which does not change the answer of
// allowed().
void FsScope::allow_file(const fs::path &p) {
    if (auto k = scope_key(p)) {
        std::lock_guard lk(m_);
        files_.push_back(*k);
    }
}

// Grants the directory and what lies under it at any depth; allowed() does the prefix comparison,
// so nothing is listed here.
void FsScope::allow_dir(const fs::path &p) {
    if (auto k = scope_key(p)) {
        std::lock_guard lk(m_);
        dirs_.push_back(*k);
    }
}

// is_directory follows symbolic links and gives false on an error, so a path that cannot be
// examined is granted as a single file, the narrower of the two.
void FsScope::allow_dropped(const fs::path &p) {
    std::error_code ec;
    if (fs::is_directory(p, ec))
        allow_dir(p);
    else
        allow_file(p);
}

std::vector<std::string> dropped_file_paths(const std::vector<std::string> &uris) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::vector<std::string> out;
    for (std::string uri : uris) {
        // The items may still carry their line ending, which would otherwise become part of the
        // file name.
        while (!uri.empty() && (uri.back() == '\r' || uri.back() == '\n'))
            uri.pop_back();
        if (uri.size() < 5 || uri.compare(0, 5, "file:") != 0) continue;
        std::string_view rest = std::string_view(uri).substr(5);
        if (rest.substr(0, 2) == "//") {
            rest.remove_prefix(2);
            std::size_t slash = rest.find('/');
            if (slash == std::string_view::npos) continue;
            std::string_view host = rest.substr(0, slash);
            if (!host.empty() && host != "localhost") continue;
            rest.remove_prefix(slash);
        }
        if (rest.empty() || rest.front() != '/') continue;
        std::string path;
        bool ok = true;
        for (std::size_t i = 0; i < rest.size(); ++i) {
            if (rest[i] == '%') {
                // The second digit is read only when the first is valid, and that requires both to
                // lie inside the text. A cut-off "%4" at the end therefore gives -1 and drops the
                // whole URI.
                int hi = i + 2 < rest.size() ? hex(rest[i + 1]) : -1, lo = hi >= 0 ? hex(rest[i + 2]) : -1;
                // A decoded NUL would end the path early in the system calls, which take C
                // strings.
                if (lo < 0 || (hi == 0 && lo == 0)) {
                    ok = false;
                    break;
                }
                // For "%2F" this is 2 * 16 + 15 = 47, the slash.
                path.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
            } else if (rest[i] == '?' || rest[i] == '#') {
                // Only a literal '?' or '#' ends the path. An encoded "%3F" was decoded above and
                // stays in the file name.
                break;
            } else {
                path.push_back(rest[i]);
            }
        }
        if (ok) out.push_back(std::move(path));
    }
    return out;
}

// Files must match exactly; directories also cover their contents. The key is computed anew for
// each check, so links are followed as they stand at that moment.
bool FsScope::allowed(const fs::path &p) const {
    auto k = scope_key(p);
    if (!k) return false;
    std::lock_guard lk(m_);
    if (std::find(files_.begin(), files_.end(), *k) != files_.end()) return true;
    for (const auto &d : dirs_) {
        if (*k == d) return true;
        // The character after the prefix must be a slash: with "/data/in" granted,
        // "/data/in/a.csv" passes and "/data/input" does not, since its character at index 8 is
        // 'p'. The root needs its own case because its key already ends in the slash.
        if (d == "/" || (k->size() > d.size() && k->compare(0, d.size(), d) == 0 && (*k)[d.size()] == '/')) return true;
    }
    return false;
}

namespace {
// The file a path names once its symbolic links are followed (the link itself when it loops), so
// a picked link is written through instead of being replaced by a regular file.
fs::path link_target(const fs::path &p) {
    fs::path at = p;
    // The hop limit ends a loop of links; the original path is then returned.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        // A path that does not exist is not a link, so a new file, or the missing target of a
        // dangling link, is returned as the place to write.
        if (!fs::is_symlink(fs::symlink_status(at, ec)) || ec) return at;
        fs::path next = fs::read_symlink(at, ec);
        if (ec) return at;
        // A relative link target counts from the folder holding the link, not from the working
        // directory: /a/l pointing to "b/c" gives /a/b/c.
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return p;
}
} // namespace

// `argv` must have at least the program's name, which is looked up in PATH. The pointers collected
// here refer to the caller's strings, which outlive the spawn call.
void spawn_detached(const std::vector<std::string> &argv) {
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    // The argument array has to end with a null pointer; that is how its length is found.
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns the error number instead of setting errno, so `rc` itself goes into the
    // message.
    int rc = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (rc != 0) throw Error(fmt::format("failed to run {}: {}", argv[0], os_error_message(rc)));
    // An exited child stays a zombie until someone waits for it. Waiting on a separate thread
    // keeps the caller from blocking for as long as the program runs; a wait interrupted by a
    // signal is repeated.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// --- the bridge ----------------------------------------------------------------------------------

namespace {

// Only a regular file is read (a device or a FIFO would never end or never answer), and no more
// than `max_bytes` of it, counted while reading: a file that grows is stopped at the limit too.
std::string read_whole(const fs::path &p, std::optional<std::uint64_t> max_bytes = std::nullopt) {
    // Does not return, which the code after each call relies on: a failed open never reaches
    // fstat.
    auto fail = [&](int err) {
        throw Error(fmt::format("failed to open file at path: {} with error: {}", p.string(), os_error_message(err)));
    };
    // Non-blocking, so opening a FIFO without a writer does not wait for one.
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) fail(errno);
    // Asks about the open descriptor, not the path, so the type belongs to the very file that is
    // read below.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved first, because close may overwrite errno.
        int err = errno;
        ::close(fd);
        fail(err);
    }
    // A folder goes on to the read, which gives the system's "Is a directory".
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw Error(fmt::format("failed to open file at path: {} with error: not a regular file", p.string()));
    }
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            // A folder opens but cannot be read: the system's "Is a directory", not empty content.
            int err = errno;
            ::close(fd);
            fail(err);
        }
        out.append(buf, static_cast<std::size_t>(n));
        // Checked after the append, so a file of exactly the limit passes, and memory exceeds the
        // limit by at most one buffer of 65536 bytes.
        if (max_bytes && out.size() > *max_bytes) {
            ::close(fd);
            throw Error(fmt::format("failed to read file at path: {} with error: the file is larger than {} bytes",
                                    p.string(), *max_bytes));
        }
    }
    ::close(fd);
    return out;
}

// The line (from 1) of the first byte that does not start a valid UTF-8 character, or 0.
std::size_t first_non_utf8_line(std::string_view text) {
    // The walk below is needed only to locate the bad byte. With one newline before it, the result
    // is 2.
    if (is_valid_utf8(text)) return 0;
    std::size_t line = 1;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len = decode_utf8(text, i).len;
        // A length of 0 marks the invalid byte; returning here also matters because `i` would no
        // longer advance.
        if (len == 0) return line;
        if (text[i] == '\n') ++line;
        i += len;
    }
    return 0;
}

// A member of an options object, read strictly; absent or null is nullopt.
template <class T> std::optional<T> option(const app::CallContext &c, const json::Node *obj, std::string_view key) {
    // When `options` itself is not an object it counts as absent and the callers' defaults apply.
    // A member of the wrong type is an error that names its key.
    if (!obj || !obj->is_object()) return std::nullopt;
    const json::Node *v = obj->find(key);
    if (!v || v->is_null()) return std::nullopt;
    try {
        return json::read<T>(*v);
    } catch (const json::ReadError &e) {
        app::fail_arg(c, "options", fmt::format("{}: {}", key, e.what()));
    }
}

} // namespace

// The handlers keep `this`, so the bridge must live as long as the dispatcher can call them.
Bridge::Bridge(app::App & /*app*/, app::Dispatcher &dispatcher, Platform &platform)
    : dispatcher_(dispatcher), platform_(platform) {
    for (auto &c : plugin_commands()) {
        // Set before the move, since the entry belongs to the dispatcher's table afterwards.
        c.granted = acl_allows(c.name);
        dispatcher_.add(std::move(c));
    }
}

// Each request gets one answer: through `respond` when the dispatcher takes it, or from the
// failure below when it does not. `cmd` is copied into the request, not moved, because that
// failure still needs the name.
void Bridge::handle(std::string cmd, json::Node args, const Reply &reply, std::size_t size) {
    app::Request req;
    req.cmd = cmd;
    req.payload = std::move(args);
    req.size = size;
    req.respond = reply;
    if (!dispatcher_.invoke_handler(std::move(req)))
        reply(app::Outcome::failure(fmt::format("Command {} not found", cmd)));
}

// Builds the table once for the constructor. The wrapper decides how a command answers: sync
// handlers by their return value, async ones likewise but from the pool, deferred ones later
// through the Respond they are given.
app::CommandTable Bridge::plugin_commands() {
    using app::arg;
    using app::opt;
    using S = std::string;
    app::CommandTable t;
    t.push_back(app::deferred("plugin:dialog|open",
                              [this](const app::CallContext &c, const app::Respond &r) { dialog_pick(false, c, r); }));
    t.push_back(app::deferred("plugin:dialog|save",
                              [this](const app::CallContext &c, const app::Respond &r) { dialog_pick(true, c, r); }));
    t.push_back(app::deferred("plugin:dialog|message", [this](const app::CallContext &c, const app::Respond &r) {
        std::string text = arg<S>("message").read(c);
        std::string title = opt<S>("title").read(c).value_or(app::kProductName);
        std::string kind = opt<S>("kind").read(c).value_or("info");
        // The responder is captured by value, because the user may close the message long after
        // this handler has returned.
        platform_.message(title, text, kind, [r] { r(nullptr); });
    }));
    // File contents can be large: these run on the pool, not the event-loop thread.
    for (const char *op : {"exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines", "stat",
                           "write_file", "write_text_file"}) {
        // The nine names share one handler. Each lambda owns its copy of `op`, which fs_op uses to
        // choose the operation.
        t.push_back(app::async(
            fmt::format("plugin:fs|{}", op),
            [this, op = std::string(op)](const app::CallContext &c) { return fs_op(op, c); }, app::call_context()));
    }
    t.push_back(app::sync(
        "plugin:opener|open_url",
        [this](const S &url, const std::optional<S> &with) {
            // Checked before anything is started. The accepted prefixes also mean that the
            // argument cannot begin with a dash and be taken for an option.
            if (!opener_url_allowed(url))
                throw Error(fmt::format("Not allowed to open url {}{}", url, with ? " with " + *with : ""));
            spawn({"xdg-open", url});
        },
        arg<S>("url"), opt<S>("with")));
    t.push_back(app::sync(
        "plugin:opener|reveal_item_in_dir",
        [this](const S &path) {
            fs::path p = path;
            // Like the file operations: only what the user picked, or it would tell what exists.
            if (!scope_.allowed(p)) throw Error(fmt::format("forbidden path: {}", p.string()));
            std::error_code ec;
            if (!p.is_absolute() || !fs::exists(p, ec))
                throw Error(fmt::format("failed to reveal {}: no such file or directory", p.string()));
            // A directory is opened itself, a file through its folder: /data/in/a.csv opens
            // /data/in.
            spawn({"xdg-open", fs::is_directory(p, ec) ? p.string() : p.parent_path().string()});
        },
        arg<S>("path")));
    t.push_back(app::sync(
        "plugin:window|set_title", [this](const S &title) { platform_.set_title(title); }, arg<S>("title")));
    t.push_back(app::sync(
        "plugin:window|set_theme",
        [this](const app::CallContext &c) {
            std::optional<S> theme = opt<S>("theme").read(c);
            if (theme && *theme != "dark" && *theme != "light")
                app::fail_arg(c, "theme", fmt::format("unknown variant `{}`, expected `light` or `dark`", *theme));
            platform_.set_theme(theme);
        },
        app::call_context()));
    t.push_back(app::sync(
        "plugin:window|set_background_color",
        [this](const app::CallContext &c) {
            std::string color = arg<S>("color").read(c);
            // Reads two digits at `i` and must run only after the check below, since stoi throws
            // on text that is not a number. For "#11223380", hex(1) is 17 and the alpha value
            // hex(7) is 128.
            auto hex = [&](std::size_t i) {
                return static_cast<std::uint8_t>(std::stoi(color.substr(i, 2), nullptr, 16));
            };
            // The length is tested first, so an empty text is never indexed.
            bool ok = (color.size() == 7 || color.size() == 9) && color[0] == '#' &&
                      std::all_of(color.begin() + 1, color.end(), [](unsigned char ch) { return std::isxdigit(ch); });
            if (!ok) app::fail_arg(c, "color", fmt::format("invalid color `{}`, expected #RRGGBB or #RRGGBBAA", color));
            platform_.set_background_color(
                Rgba{hex(1), hex(3), hex(5), color.size() == 9 ? hex(7) : std::uint8_t(255)});
        },
        app::call_context()));
    t.push_back(app::sync(
        "plugin:event|listen",
        [this](const S &event) {
            std::lock_guard lk(listeners_m_);
            // Ids count up from 1 and are not reused after unlisten, so an old id does not remove
            // a newer listener.
            std::uint32_t id = next_listener_++;
            listeners_[id] = event;
            return id;
        },
        arg<S>("event")));
    t.push_back(app::sync(
        "plugin:event|unlisten",
        [this](const S &, std::uint32_t id) {
            std::lock_guard lk(listeners_m_);
            // Erasing an unknown id does nothing, so unlistening twice is no error. The id alone
            // decides; the event name is not compared.
            listeners_.erase(id);
        },
        arg<S>("event"), arg<std::uint32_t>("eventId")));
    return t;
}

// Reads the options into a PickRequest, lets the platform ask the user, then grants the chosen
// paths and answers. Malformed options fail before a dialog appears.
void Bridge::dialog_pick(bool save, const app::CallContext &c, const app::Respond &respond) {
    const json::Node *options = app::lookup_key(c, "options");
    PickRequest req;
    req.save = save;
    req.title = option<std::string>(c, options, "title").value_or("");
    req.default_path = option<std::string>(c, options, "defaultPath");
    // A save dialog names one file, so `multiple` and `directory` are dropped for it whatever the
    // page sent.
    req.multiple = !save && option<bool>(c, options, "multiple").value_or(false);
    req.directory = !save && option<bool>(c, options, "directory").value_or(false);
    if (options && options->is_object()) {
        if (const json::Node *fl = options->find("filters"); fl && !fl->is_null()) {
            if (!fl->is_array()) app::fail_arg(c, "options", "filters: expected a sequence");
            // An entry that is not an object yields a filter with an empty name and no extensions,
            // as option() finds nothing in it.
            for (const auto &f : fl->items) {
                FileFilter filter;
                filter.name = option<std::string>(c, &f, "name").value_or("");
                filter.extensions =
                    option<std::vector<std::string>>(c, &f, "extensions").value_or(std::vector<std::string>{});
                req.filters.push_back(std::move(filter));
            }
        }
    }
    // The serve mode's in-page path field: a text, or a list when several files may be chosen.
    std::optional<std::vector<std::string>> typed;
    if (const json::Node *chosen = app::lookup_key(c, "chosenPath"); chosen && !chosen->is_null()) {
        try {
            // A single text becomes a list of one, so the rest handles one form only.
            typed = chosen->is_array() ? json::read<std::vector<std::string>>(*chosen)
                                       : std::vector<std::string>{json::read<std::string>(*chosen)};
        } catch (const json::ReadError &e) {
            app::fail_arg(c, "chosenPath", e.what());
        }
        // A relative path would get no scope key, so it is refused here with a clear reason
        // instead of failing at the first file operation.
        for (const auto &p : *typed)
            if (!fs::path(p).is_absolute()) throw Error(fmt::format("the chosen path must be absolute: {}", p));
    }
    // The request and the responder are captured by value, as the answer may come after this
    // function has returned.
    platform_.pick(req, std::move(typed), [this, req, respond](std::optional<std::vector<std::string>> paths) {
        if (!paths || paths->empty()) return respond(nullptr);
        // Granted before the answer goes out, so the page's next file request already finds the
        // path in the scope. For a save the file need not exist yet.
        for (const auto &p : *paths) {
            if (req.directory)
                scope_.allow_dir(p);
            else
                scope_.allow_file(p);
        }
        // The request fixes the shape of the answer, not the number of paths: with `multiple` even
        // one path comes back as a list.
        if (req.multiple) {
            Json list = Json::array();
            for (const auto &p : *paths)
                list.push_back(p);
            return respond(std::move(list));
        }
        respond(paths->front());
    });
}

// Runs on the pool. Arguments are read first, then the scope is checked, then the operation runs;
// a new operation belongs below that check. Failures leave as exceptions, success as the returned
// JSON.
Json Bridge::fs_op(const std::string &op, const app::CallContext &c) {
    fs::path path = app::arg<std::string>("path").read(c);
    std::string contents, data;
    bool recursive = false;
    if (op == "write_text_file") contents = app::arg<std::string>("contents").read(c);
    if (op == "write_file") {
        // The bytes travel as base64 because JSON text cannot hold arbitrary binary data.
        auto decoded = base64_decode(app::arg<std::string>("data").read(c));
        if (!decoded) app::fail_arg(c, "data", "invalid base64");
        data = std::move(*decoded);
    }
    if (op == "mkdir") {
        // The flag may stand beside the path or inside `options`; one of them being true is
        // enough.
        recursive = app::opt<bool>("recursive").read(c).value_or(false) ||
                    option<bool>(c, app::lookup_key(c, "options"), "recursive").value_or(false);
    }
    if (!scope_.allowed(path)) throw Error(fmt::format("forbidden path: {}", path.string()));

    std::error_code ec;
    // The overload with `ec` gives false when the path cannot be examined, so such a failure reads
    // as "does not exist".
    if (op == "exists") return fs::exists(path, ec);
    if (op == "mkdir") {
        // The two calls report an existing directory differently. create_directories returns false
        // without an error, so only `ec` counts and the call succeeds; create_directory also
        // returns false with `ec` clear, which is turned into the EEXIST message below.
        bool ok = recursive ? (fs::create_directories(path, ec), !ec) : fs::create_directory(path, ec);
        if (ec || !ok)
            throw Error(fmt::format("failed to create directory at path: {} with error: {}", path.string(),
                                    ec ? ec.message() : os_error_message(EEXIST)));
        return nullptr;
    }
    if (op == "read_dir") {
        Json list = Json::array();
        fs::directory_iterator it(path, ec);
        if (ec)
            throw Error(
                fmt::format("failed to read directory at path: {} with error: {}", path.string(), ec.message()));
        for (const auto &e : it) {
            Json entry;
            entry["name"] = e.path().filename().string();
            // This and the next test follow links, the third does not: a link to a folder has both
            // isDirectory and isSymlink true.
            entry["isDirectory"] = e.is_directory(ec);
            entry["isFile"] = e.is_regular_file(ec);
            entry["isSymlink"] = e.is_symlink(ec);
            list.push_back(std::move(entry));
        }
        return list;
    }
    if (op == "stat") {
        // The import checks a file's size before it reads the whole file into the page.
        fs::file_status st = fs::status(path, ec);
        if (ec)
            throw Error(
                fmt::format("failed to get information about path: {} with error: {}", path.string(), ec.message()));
        Json info = Json::object();
        info["isFile"] = fs::is_regular_file(st);
        info["isDirectory"] = fs::is_directory(st);
        // Only a regular file has a meaningful size; for everything else 0 is reported.
        info["size"] = fs::is_regular_file(st) ? static_cast<std::int64_t>(fs::file_size(path, ec)) : 0;
        return info;
    }
    if (op == "read_file") return base64_encode(read_whole(path));
    if (op == "read_text_file") {
        // The import reads with a size limit and refuses bytes that are not UTF-8, naming their line.
        const json::Node *options = app::lookup_key(c, "options");
        // Without `maxBytes` the whole file is read, whatever its size.
        std::string text = read_whole(path, option<std::uint64_t>(c, options, "maxBytes"));
        if (option<bool>(c, options, "strictUtf8").value_or(false))
            if (std::size_t line = first_non_utf8_line(text))
                throw Error(fmt::format("line {}: the file is not UTF-8 text", line));
        return text;
    }
    if (op == "read_text_file_lines") {
        std::string text = read_whole(path);
        Json lines = Json::array();
        std::size_t start = 0;
        // "a\r\nb\n" gives "a" and "b": a final newline adds no empty line, while an empty line in
        // the middle is kept. An empty file gives an empty list.
        while (start < text.size()) {
            std::size_t nl = text.find('\n', start);
            std::size_t end = nl == std::string::npos ? text.size() : nl;
            std::size_t len = end - start;
            // The length test keeps an empty line from looking at the character before its own
            // start.
            if (len > 0 && text[end - 1] == '\r') --len;
            lines.push_back(text.substr(start, len));
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
        return lines;
    }
    // Only the two write operations get this far, as the others have returned above.
    try {
        write_file_atomic(link_target(path), op == "write_file" ? data : contents);
    } catch (const SystemError &e) {
        // The message names the path the page asked for, not the link's target that was written.
        throw Error(
            fmt::format("failed to write file at path: {} with error: {}", path.string(), os_error_message(e.code())));
    }
    return nullptr;
}

} // namespace korvanta::shell
