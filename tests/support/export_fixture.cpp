/*
 * Runs exports through the app's commands and checks the answer, the file on disk and the progress
 * events. The events arrive through a sink and are kept under a mutex, because cancelled() polls
 * them while an export runs on another thread. The export calls use the connection in `id`, so a
 * test must set it first.
 */
#include "support/export_fixture.hpp"

#include <thread>

namespace korvanta::test {

std::vector<std::string> writes_behind_comments(const std::string &table) {
    // The newline ends the line comment, so the DELETE after it is live.
    return {"-- x\nDELETE FROM " + table, "/* */ UPDATE " + table + " SET a = 0"};
}

void ExportTest::record_events() {
    t.app->set_event_sink([this](const std::string &name, const Json &payload) {
        std::lock_guard<std::mutex> lock(events_mutex);
        if (name == "export-progress") events.push_back(payload);
    });
}

bool ExportTest::finished() {
    std::lock_guard<std::mutex> lock(events_mutex);
    for (const auto &e : events)
        if (e["status"] != "running") return true;
    return false;
}

Json ExportTest::multi(const std::string &sql) {
    return t.ok("execute_query_multi", dump_json(Json{{"connectionId", id}, {"query", sql}}));
}

Json ExportTest::payload(const std::string &sql, const std::string &format, const std::filesystem::path &path) {
    return Json{{"connectionId", id}, {"sql", sql}, {"format", format}, {"path", path.string()}};
}

Json ExportTest::ok(const std::string &sql, const std::string &format, const std::filesystem::path &path) {
    return t.ok("export_query_to_file", dump_json(payload(sql, format, path)));
}

std::string ExportTest::err(const std::string &sql, const std::string &format, const std::filesystem::path &path) {
    return t.err("export_query_to_file", dump_json(payload(sql, format, path)));
}

// record_events() must have been called, or finished() never turns true and the loop does not end.
// An ended export already in `events` would stop the cancelling after one try.
std::string ExportTest::cancelled(const std::string &sql, const std::string &format, const std::filesystem::path &path,
                                  std::chrono::milliseconds pause) {
    std::string error;
    std::thread runner([&] { error = err(sql, format, path); });
    // A cancel that finds nothing running, or lands while rows are written, is harmless: keep trying.
    for (;;) {
        (void)t.call("cancel_query", dump_json(Json{{"connectionId", id}}));
        if (finished()) break;
        std::this_thread::sleep_for(pause);
    }
    // `error` is written by the runner thread, so it is read only after the join.
    runner.join();
    return error;
}

void ExportTest::expect_files(const std::filesystem::path &dir, const std::string &stem, const std::string &sql,
                              int rows, const std::vector<ExportedFile> &cases) {
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        // The format doubles as the file extension: stem "out" and format "csv" give out.csv.
        const std::filesystem::path file = dir / (stem + "." + c.format);
        EXPECT_EQ(ok(sql, c.format, file)["rows_written"], rows);
        EXPECT_EQ(read_file(file), c.file);
    }
}

void ExportTest::expect_one_row(const std::filesystem::path &file, const std::vector<std::string> &statements,
                                const std::string &text) {
    for (const auto &sql : statements) {
        SCOPED_TRACE(sql);
        // The same file is used for each statement, so every export has to replace what the
        // previous one wrote.
        EXPECT_EQ(ok(sql, "jsonl", file)["rows_written"], 1);
        EXPECT_EQ(read_file(file), text);
    }
}

void ExportTest::expect_refused(const std::filesystem::path &file, const std::vector<std::string> &statements,
                                const std::function<void()> &also) {
    for (const auto &sql : statements) {
        SCOPED_TRACE(sql);
        // Written anew for each statement, so damage done by one cannot show up as a failure of
        // the next.
        write_file(file, "precious");
        EXPECT_EQ(err(sql, "csv", file), kExportReadOnly);
        EXPECT_EQ(read_file(file), "precious");
        // An empty function is skipped; calling it would throw.
        if (also) also();
    }
}

} // namespace korvanta::test
