#include "app/dispatcher.hpp"

#include "drivers/sqlite/sqlite.hpp"
#include "session/db_error.hpp"

#include <malloc.h>

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace korvanta::app {

namespace {
// A request this large (an import's rows) leaves enough freed memory behind to hand back.
constexpr std::size_t kLargeRequest = std::size_t{1} << 20;
// Below this many values a table's tree of nodes costs little.
constexpr std::size_t kRequestTableValues = 1024;
} // namespace

void fail_arg(const CallContext &c, const std::string &key, const std::string &inner) {
    throw ArgError(fmt::format("invalid args `{}` for command `{}`: {}", key, c.cmd, inner));
}

const json::Node *lookup_key(const CallContext &c, const std::string &key) {
    if (!c.payload.is_object()) return nullptr;
    return c.payload.find(key);
}

Dispatcher::Dispatcher(App &app, CommandTable table) : app_(app) {
    table_.reserve(table.size());
    for (auto &c : table)
        add(std::move(c));
}

void Dispatcher::add(Command c) {
    if (index_.count(c.name)) throw Error(fmt::format("command {} is listed twice", c.name));
    index_.emplace(c.name, table_.size());
    table_.push_back(std::move(c));
}

const Command *Dispatcher::find(const std::string &name) const {
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &table_[it->second];
}

Outcome Dispatcher::run(const Command &c, const std::string &cmd, const json::Node &payload, bool bytes) {
    CallContext ctx{cmd, payload, bytes, app_};
    try {
        return c.run(ctx);
    } catch (const sqlite::Error &e) {
        // The store's own file, or a SQLite step no feature wrapped.
        return Outcome::failure(session::format_db_error(e));
    } catch (const std::exception &e) {
        return Outcome::failure(e.what());
    } catch (...) {
        return Outcome::failure("unknown error");
    }
}

bool Dispatcher::invoke_handler(Request req) {
    const Command *c = find(req.cmd);
    // The shell's own operations answer only what the access list grants, known or not.
    if (req.cmd.rfind("plugin:", 0) == 0 && (!c || !c->granted)) {
        req.respond(Outcome::failure(fmt::format("Command {} not allowed by ACL", req.cmd)));
        return true;
    }
    if (!c) return false;
    // Off the event loop for the asynchronous ones: a large table makes many nodes.
    if (!c->takes_tables && !c->is_async) json::expand_tables(req.payload);
    if (c->deferred) {
        CallContext ctx{req.cmd, req.payload, req.bytes_payload, app_};
        auto respond = req.respond;
        try {
            c->deferred(ctx, [respond](Json v) { respond(Outcome::success(std::move(v))); });
        } catch (const std::exception &e) {
            respond(Outcome::failure(e.what()));
        } catch (...) {
            respond(Outcome::failure("unknown error"));
        }
        return true;
    }
    if (!c->is_async) {
        auto out = run(*c, req.cmd, req.payload, req.bytes_payload);
        req.respond(std::move(out));
        return true;
    }
    auto shared = std::make_shared<Request>(std::move(req));
    auto task = [this, c, shared]() mutable {
        if (!c->takes_tables) json::expand_tables(shared->payload);
        auto out = run(*c, shared->cmd, shared->payload, shared->bytes_payload);
        const bool large = shared->size >= kLargeRequest;
        shared->respond(std::move(out));
        if (large) {
            // The allocator keeps a large request's freed blocks in its arenas; they go back now.
            shared.reset();
            ::malloc_trim(0);
        }
    };
    if (c->own_thread) {
        try {
            app_.executor().run_on_own_thread(std::move(task));
        } catch (const std::exception &e) {
            shared->respond(Outcome::failure(e.what()));
        }
    } else if (c->on_cancel_lane) {
        app_.executor().run_on_cancel_lane(std::move(task));
    } else {
        app_.executor().run_on_pool(std::move(task));
    }
    return true;
}

Outcome Dispatcher::call(const std::string &cmd, const json::Node &payload) {
    std::optional<Outcome> out;
    Request req{cmd, payload, false, [&out](Outcome o) { out = std::move(o); }};
    const Command *c = find(cmd);
    // The asynchronous ones run here too.
    if (c && !c->deferred && (!cmd.starts_with("plugin:") || c->granted)) {
        if (c->takes_tables || !json::has_tables(payload)) return run(*c, cmd, payload, false);
        json::Node arrays = payload;
        json::expand_tables(arrays);
        return run(*c, cmd, arrays, false);
    }
    if (!invoke_handler(std::move(req))) return Outcome::failure(fmt::format("Command {} not found", cmd));
    return out ? std::move(*out) : Outcome::failure(fmt::format("Command {} answers later", cmd));
}

namespace {

// In place: a large request's tree is walked once, not moved node by node.
void strip_to_value(json::Node &n) {
    n.from_text = false;
    n.begin = n.end = {};
    for (auto &item : n.items)
        strip_to_value(item);
    if (!n.is_object()) return;
    for (auto &m : n.members)
        strip_to_value(m.value);
    // Indexed by key so a body with many members stays linear; the last duplicate wins.
    std::unordered_map<std::string_view, std::size_t> seen;
    bool duplicates = false;
    for (std::size_t i = 0; i < n.members.size() && !duplicates; ++i)
        duplicates = !seen.try_emplace(n.members[i].key, i).second;
    if (!duplicates) {
        for (auto &m : n.members)
            m.key_end = {};
        return;
    }
    std::vector<json::Member> members;
    std::unordered_map<std::string, std::size_t> at;
    members.reserve(n.members.size());
    for (auto &m : n.members) {
        auto [it, fresh] = at.try_emplace(m.key, members.size());
        if (!fresh) {
            members[it->second].value = std::move(m.value);
        } else {
            members.push_back({std::move(m.key), std::move(m.value), {}});
        }
    }
    n.members = std::move(members);
}

} // namespace

json::Node as_value(json::Node n) {
    strip_to_value(n);
    return n;
}

json::Node read_request(std::string_view text) {
    return as_value(json::parse(text, {.table_values = kRequestTableValues}));
}

} // namespace korvanta::app
