#pragma once
// Building blocks of the command table: argument readers and sync/async entries.
#include "app/app.hpp"
#include "util/error.hpp"
#include "util/json.hpp"
#include "util/json_read.hpp"

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace korvanta::app {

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

/// Encoding of handler values: records provide to_json(Json&, const T&).
template <class T> Json to_wire(const T &v);
template <class T> Json to_wire(const std::optional<T> &v) {
    return v ? to_wire(*v) : Json(nullptr);
}
template <class T> Json to_wire(const std::vector<T> &v) {
    Json a = Json::array();
    for (const auto &e : v)
        a.push_back(to_wire(e));
    return a;
}
template <class T> Json to_wire(const T &v) {
    return Json(v);
}

struct Command {
    std::string name;
    bool is_async = false;
    /// A long job: run on a thread of its own rather than the pool (implies is_async).
    bool own_thread = false;
    /// Reads the arguments, runs the handler, encodes its value. Throws on failure.
    std::function<Json(const CallContext &)> run;
    /// Runs on the cancel lane instead of the pool (asynchronous commands only).
    bool on_cancel_lane = false;
};

namespace detail {
template <class F, class... R> std::function<Json(const CallContext &)> make_runner(F f, R... readers) {
    return [f, readers...](const CallContext &c) -> Json {
        // Braced initialisation reads the arguments left to right and stops at the first failure.
        std::tuple<decltype(readers.read(c))...> args{readers.read(c)...};
        using Result = decltype(std::apply(f, args));
        if constexpr (std::is_void_v<Result>) {
            std::apply(f, args);
            return nullptr;
        } else {
            return to_wire(std::apply(f, args));
        }
    };
}
} // namespace detail

/// A command that runs inside the dispatch on the event-loop thread.
template <class F, class... R> Command sync(std::string name, F f, R... readers) {
    return Command{std::move(name), false, false, detail::make_runner(std::move(f), std::move(readers)...)};
}
/// A command that runs as a task on the pool and answers when it ends.
template <class F, class... R> Command async(std::string name, F f, R... readers) {
    return Command{std::move(name), true, false, detail::make_runner(std::move(f), std::move(readers)...)};
}
/// An asynchronous command that may run for long (an export): on a thread of its own, so that
/// many of them never starve the pool the other commands share.
template <class F, class... R> Command long_running(std::string name, F f, R... readers) {
    return Command{std::move(name), true, true, detail::make_runner(std::move(f), std::move(readers)...)};
}

/// An asynchronous command on the cancel lane: it never waits behind queued pool work.
template <class F, class... R> Command cancel_lane(std::string name, F f, R... readers) {
    return Command{std::move(name), true, false, detail::make_runner(std::move(f), std::move(readers)...), true};
}

using CommandTable = std::vector<Command>;

} // namespace korvanta::app
