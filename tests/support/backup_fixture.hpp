#pragma once
// What the backup job tests of every engine share: an app whose "backup-progress" events are kept,
// a job command run to its one event, and the events' expected shapes.
#include "support/test_app.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace korvanta::test {

/// The event of a job that completed.
inline const Json kCompleted = Json::parse(R"({"status":"completed","progress":1.0,"output_line":null,"error":null})");

/// The event of a job that failed with `error`.
Json failed(const std::string &error);
/// The event without its job id.
Json without_id(Json e);
/// Checks that `e` is a failed job's event; answers its error text ("" when it has none).
std::string error_of(const Json &e);

struct BackupTest : ::testing::Test {
    TestApp t;
    std::mutex events_mutex;
    std::vector<Json> events;
    int count = 0; // connections saved so far, for their names
    /// Also check that every job's id is a UUID text.
    bool uuid_job_ids = false;

    /// From now on the "backup-progress" events are kept in `events`.
    void record_events();
    /// Runs a job command and answers its one event, checking that it carries the job's id.
    Json job(const std::string &cmd, const Json &payload);
};

} // namespace korvanta::test
