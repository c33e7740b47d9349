#pragma once
// Shared helpers of the connection-library ipc tests.
#include "support/test_app.hpp"
#include "util/json.hpp"

#include <string>
#include <vector>

namespace korvanta::test {

/// A TestApp whose store holds no saved connection (start-up may register the demo one).
struct LibraryApp {
    TestApp t;
    LibraryApp() {
        for (const auto &c : t.ok("get_connections"))
            t.ok("delete_connection", dump_json(Json{{"id", c["id"]}}));
    }
    Json ok(const std::string &cmd, const Json &payload = Json::object()) { return t.ok(cmd, dump_json(payload)); }
    std::string err(const std::string &cmd, const Json &payload = Json::object()) {
        return t.err(cmd, dump_json(payload));
    }
};

/// A valid PostgreSQL input; tests change what they need.
inline Json pg_input(const std::string &name = "main db") {
    return Json{
        {"name", name}, {"db_type", "postgresql"}, {"host", "localhost"}, {"port", 5432}, {"tag_ids", Json::array()}};
}

inline std::vector<std::string> names_of(const Json &list, const char *key = "name") {
    std::vector<std::string> out;
    for (const auto &e : list)
        out.push_back(e[key].get<std::string>());
    return out;
}

} // namespace korvanta::test
