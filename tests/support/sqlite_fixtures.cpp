/*
 * Builds SQLite files straight through the driver and opens them in the app through its commands,
 * the file path travelling in the config's `host` field.
 */
#include "support/sqlite_fixtures.hpp"

#include "drivers/sqlite/sqlite.hpp"

namespace korvanta::test {

std::string make_sqlite_file(const std::string &path, const std::string &sql) {
    auto db = sqlite::Db::open(path);
    db.exec(sql);
    return path;
}

Json sqlite_config(const std::string &path) {
    return Json{{"db_type", "sqlite"}, {"host", path}};
}

std::string save_and_connect_sqlite(TestApp &t, const std::string &name, const std::string &path) {
    Json input{{"name", name}, {"db_type", "sqlite"}, {"host", path}, {"tag_ids", Json::array()}};
    // db_connect reuses the id from create_connection, which ties the open connection to the saved
    // one.
    auto id = t.ok("create_connection", dump_json(Json{{"input", input}}))["id"].get<std::string>();
    t.ok("db_connect", dump_json(Json{{"connectionId", id}, {"config", sqlite_config(path)}}));
    return id;
}

} // namespace korvanta::test
