/*
 * Collects backup progress events and ties each job command to the single event it must produce.
 * record_events() has to run before job(), which compares the number of events before and after
 * the command.
 */
#include "support/backup_fixture.hpp"

namespace korvanta::test {

Json failed(const std::string &error) {
    return Json{{"status", "failed"}, {"progress", nullptr}, {"output_line", nullptr}, {"error", error}};
}

Json without_id(Json e) {
    e.erase("job_id");
    return e;
}

std::string error_of(const Json &e) {
    EXPECT_EQ(e["status"], "failed");
    EXPECT_EQ(e["progress"], nullptr);
    EXPECT_EQ(e["output_line"], nullptr);
    return e["error"].is_string() ? e["error"].get<std::string>() : "";
}

void BackupTest::record_events() {
    t.app->set_event_sink([this](const std::string &ev, const Json &payload) {
        std::lock_guard lk(events_mutex);
        if (ev == "backup-progress") events.push_back(payload);
    });
}

Json BackupTest::job(const std::string &cmd, const Json &payload) {
    // The count is checked as soon as the command returns, so the job's event must have arrived by
    // then.
    std::size_t before = events.size();
    Json id = t.ok(cmd, dump_json(payload));
    if (uuid_job_ids) {
        EXPECT_TRUE(id.is_string());
        EXPECT_EQ(id.get<std::string>().size(), 36u);
    }
    EXPECT_EQ(events.size(), before + 1);
    // Returns null early, since back() needs a non-empty list.
    if (events.size() != before + 1) return Json();
    EXPECT_EQ(events.back()["job_id"], id);
    return events.back();
}

} // namespace korvanta::test
