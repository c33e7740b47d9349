#include "app/dispatcher.hpp"

#include <algorithm>
#include <unordered_map>

namespace korvanta::app {

void fail_arg(const CallContext &c, const std::string &key, const std::string &inner) {
    throw ArgError(fmt::format("invalid args `{}` for command `{}`: {}", key, c.cmd, inner));
}

const json::Node *lookup_key(const CallContext &c, const std::string &key) {
    if (!c.payload.is_object()) return nullptr;
    return c.payload.find(key);
}

Dispatcher::Dispatcher(App &app, CommandTable table) : app_(app), table_(std::move(table)) {
    for (std::size_t i = 0; i < table_.size(); ++i)
        index_.emplace(table_[i].name, i);
}

const Command *Dispatcher::find(const std::string &name) const {
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &table_[it->second];
}

Outcome Dispatcher::run(const Command &c, const std::string &cmd, const json::Node &payload, bool bytes) {
    CallContext ctx{cmd, payload, bytes, app_};
    try {
        return Outcome::success(c.run(ctx));
    } catch (const std::exception &e) {
        return Outcome::failure(e.what());
    } catch (...) {
        return Outcome::failure("unknown error");
    }
}

bool Dispatcher::invoke_handler(Request req) {
    const Command *c = find(req.cmd);
    if (!c) return false;
    if (!c->is_async) {
        auto out = run(*c, req.cmd, req.payload, req.bytes_payload);
        req.respond(std::move(out));
        return true;
    }
    auto shared = std::make_shared<Request>(std::move(req));
    auto task = [this, c, shared] {
        auto out = run(*c, shared->cmd, shared->payload, shared->bytes_payload);
        shared->respond(std::move(out));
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
    const Command *c = find(cmd);
    if (!c) return Outcome::failure(fmt::format("Command {} not found", cmd));
    return run(*c, cmd, payload, false);
}

json::Node as_value(json::Node n) {
    n.from_text = false;
    n.begin = n.end = {};
    for (auto &item : n.items)
        item = as_value(std::move(item));
    if (n.is_object()) {
        // Indexed by key so a body with many members stays linear.
        std::vector<json::Member> members;
        std::unordered_map<std::string, std::size_t> seen;
        members.reserve(n.members.size());
        for (auto &m : n.members) {
            auto [it, fresh] = seen.try_emplace(m.key, members.size());
            if (!fresh) {
                members[it->second].value = as_value(std::move(m.value));
            } else {
                members.push_back({std::move(m.key), as_value(std::move(m.value)), {}});
            }
        }
        n.members = std::move(members);
    }
    return n;
}

} // namespace korvanta::app
