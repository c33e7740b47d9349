#pragma once
// Building blocks of the command table: argument readers and sync/async entries.
#include "app/app.hpp"
#include "session/connect.hpp"
#include "util/error.hpp"
#include "util/json.hpp"
#include "util/json_read.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace korvanta::app {

/// The answer to one request: a JSON value (or the same already written as JSON text), or one
/// error text.
struct Outcome {
    bool ok = true;
    Json value;
    std::string error;
    /// When set, the value as JSON text; `value` is then unused.
    std::optional<std::string> text;
    static Outcome success(Json v) { return {true, std::move(v), {}, std::nullopt}; }
    static Outcome success(JsonText t) { return {true, nullptr, {}, std::move(t.text)}; }
    static Outcome failure(std::string e) { return {false, nullptr, std::move(e), std::nullopt}; }
    /// The value as compact JSON text.
    std::string value_text() const { return text ? *text : dump_json(value); }
    /// The value as a Json tree.
    Json json() const { return text ? Json::parse(*text) : value; }
};

/// What a reader sees of one request.
struct CallContext {
    const std::string &cmd;
    const json::Node &payload;
    bool bytes_payload;
    App &app;
};

/// An argument failure, already wrapped with the key and command.
class ArgError : public Error {
public:
    using Error::Error;
};

[[noreturn]] void fail_arg(const CallContext &c, const std::string &key, const std::string &inner);

/// The payload value of `key`, or nullptr when absent (or the payload is not an object).
const json::Node *lookup_key(const CallContext &c, const std::string &key);

template <class T> struct Arg {
    std::string key;
    T read(const CallContext &c) const {
        if (c.bytes_payload)
            fail_arg(c, key,
                     fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", c.cmd,
                                 key));
        const json::Node *v = lookup_key(c, key);
        if (!v) fail_arg(c, key, fmt::format("command {} missing required key {}", c.cmd, key));
        try {
            return json::read<T>(*v);
        } catch (const json::ReadError &e) {
            fail_arg(c, key, e.what());
        }
    }
};

template <class T> struct Opt {
    std::string key;
    std::optional<T> read(const CallContext &c) const {
        if (c.bytes_payload)
            fail_arg(c, key,
                     fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", c.cmd,
                                 key));
        const json::Node *v = lookup_key(c, key);
        if (!v || v->is_null()) return std::nullopt;
        try {
            return json::read<T>(*v);
        } catch (const json::ReadError &e) {
            fail_arg(c, key, e.what());
        }
    }
};

struct StateArg {
    AppState &read(const CallContext &c) const { return c.app.state(); }
};
struct AppArg {
    App &read(const CallContext &c) const { return c.app; }
};
/// The request itself, for a handler that reads its arguments in its own way.
struct ContextArg {
    const CallContext &read(const CallContext &c) const { return c; }
};

// Readers of the parts of the state, so that a feature's function is named in the table itself.
struct ConnectionsArg {
    session::OpenConnections &read(const CallContext &c) const { return c.app.state().open_connections; }
};
struct TunnelsArg {
    Guarded<session::SshTunnelRegistry> &read(const CallContext &c) const { return c.app.state().ssh_tunnels; }
};
struct CancelsArg {
    session::CancelRegistry &read(const CallContext &c) const { return c.app.state().cancel_registry; }
};
struct RegistriesArg {
    session::Registries read(const CallContext &c) const {
        auto &s = c.app.state();
        return {s.open_connections, s.ssh_tunnels, s.cancel_registry};
    }
};
struct StoreArg {
    Guarded<store::Store> &read(const CallContext &c) const { return c.app.state().store; }
};
struct CredentialsArg {
    CredentialStore &read(const CallContext &c) const { return c.app.credentials(); }
};
struct ResourceDirArg {
    const std::filesystem::path &read(const CallContext &c) const { return c.app.resource_dir(); }
};

/// The store, locked from the reading of the arguments to the end of the call. It passes as
/// the handler's `store::Store &` or `sqlite::Db &`.
class LockedStore {
public:
    explicit LockedStore(Guarded<store::Store> &store) : lock_(store.lock()) {}
    operator store::Store &() { return *lock_; }
    operator sqlite::Db &() { return lock_->db(); }

private:
    Guarded<store::Store>::Locked lock_;
};
struct StoreDbArg {
    LockedStore read(const CallContext &c) const { return LockedStore(c.app.state().store); }
};

inline ConnectionsArg connections() {
    return {};
}
inline TunnelsArg tunnels() {
    return {};
}
inline CancelsArg cancels() {
    return {};
}
inline RegistriesArg registries() {
    return {};
}
inline StoreArg store() {
    return {};
}
inline StoreDbArg store_db() {
    return {};
}
inline CredentialsArg credentials() {
    return {};
}
inline ResourceDirArg resource_dir() {
    return {};
}

template <class T> Arg<T> arg(std::string key) {
    return Arg<T>{std::move(key)};
}
template <class T> Opt<T> opt(std::string key) {
    return Opt<T>{std::move(key)};
}
inline StateArg state() {
    return {};
}
inline AppArg app_handle() {
    return {};
}
inline ContextArg call_context() {
    return {};
}

/// Encoding of handler values: records provide to_json(Json&, const T&).
template <class T> Json to_wire(const T &v);
template <class T> Json to_wire(const std::optional<T> &v) {
    return v ? to_wire(*v) : Json(nullptr);
}
template <class T> Json to_wire(const std::vector<T> &v) {
    Json a = Json::array();
    a.get_ref<Json::array_t &>().reserve(v.size());
    for (const auto &e : v)
        a.push_back(to_wire(e));
    return a;
}
template <class T> Json to_wire(const T &v) {
    return Json(v);
}

namespace detail {
template <class T> Outcome answer(T &&v) {
    if constexpr (std::is_same_v<std::decay_t<T>, JsonText>)
        return Outcome::success(std::forward<T>(v));
    else
        return Outcome::success(to_wire(v));
}
} // namespace detail

/// Answers a command that finishes later with its value.
using Respond = std::function<void(Json)>;

struct Command {
    std::string name;
    bool is_async = false;
    /// A long job: run on a thread of its own rather than the pool (implies is_async).
    bool own_thread = false;
    /// Reads the arguments, runs the handler, encodes its value. Throws on failure.
    std::function<Outcome(const CallContext &)> run;
    /// Runs on the cancel lane instead of the pool (asynchronous commands only).
    bool on_cancel_lane = false;
    /// For the shell's own operations ("plugin:NAME|OP"): granted by the access list. The
    /// dispatcher refuses an operation without it.
    bool granted = false;
    /// Set instead of `run` for a command that answers later (a native dialog): started on the
    /// event-loop thread, it answers through the Respond it is given; a throw is its failure.
    std::function<void(const CallContext &, Respond)> deferred;
    /// Reads the tables of a request's text as they are (json::Node::table); every other command
    /// is given them as arrays.
    bool takes_tables = false;
};

namespace detail {
template <class F, class... R> std::function<Outcome(const CallContext &)> make_runner(F f, R... readers) {
    return [f, readers...](const CallContext &c) -> Outcome {
        // Braced initialisation reads the arguments left to right and stops at the first failure.
        std::tuple<decltype(readers.read(c))...> args{readers.read(c)...};
        using Result = decltype(std::apply(f, args));
        if constexpr (std::is_void_v<Result>) {
            std::apply(f, args);
            return Outcome::success(Json(nullptr));
        } else {
            return answer(std::apply(f, args));
        }
    };
}
} // namespace detail

/// A command that runs inside the dispatch on the event-loop thread.
template <class F, class... R> Command sync(std::string name, F f, R... readers) {
    return Command{std::move(name), false, false, detail::make_runner(std::move(f), std::move(readers)...),
                   false,           false, {}};
}
/// A command that runs as a task on the pool and answers when it ends.
template <class F, class... R> Command async(std::string name, F f, R... readers) {
    return Command{std::move(name), true,  false, detail::make_runner(std::move(f), std::move(readers)...),
                   false,           false, {}};
}
/// An asynchronous command that may run for long (an export): on a thread of its own, so that
/// many of them never starve the pool the other commands share.
template <class F, class... R> Command long_running(std::string name, F f, R... readers) {
    return Command{std::move(name), true,  true, detail::make_runner(std::move(f), std::move(readers)...),
                   false,           false, {}};
}

/// An asynchronous command on the cancel lane: it never waits behind queued pool work.
template <class F, class... R> Command cancel_lane(std::string name, F f, R... readers) {
    return Command{std::move(name), true, false, detail::make_runner(std::move(f), std::move(readers)...), true,
                   false,           {}};
}

/// A command that answers later, when `start` calls its Respond.
inline Command deferred(std::string name, std::function<void(const CallContext &, Respond)> start) {
    Command c;
    c.name = std::move(name);
    c.deferred = std::move(start);
    return c;
}

using CommandTable = std::vector<Command>;

} // namespace korvanta::app
