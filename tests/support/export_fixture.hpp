#pragma once
// What the export tests of every engine share: an app with one open connection, the
// "export-progress" events it sends, the export calls, and the checks whose cases each engine fills.
#include "support/files.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace korvanta::test {

/// The refusal of a statement that writes.
inline const std::string kExportReadOnly = "Export accepts read-only queries only "
                                           "(INSERT/UPDATE/DELETE/DROP/ALTER/TRUNCATE/CREATE/REPLACE are rejected)";

/// Writing statements hidden behind comments, on `table` (a one-column table `a`), that every engine
/// refuses.
std::vector<std::string> writes_behind_comments(const std::string &table);

/// One format and the whole file an export in it must write.
struct ExportedFile {
    const char *format;
    std::string file;
};

struct ExportTest : ::testing::Test {
    TestApp t;
    std::string id;
    std::mutex events_mutex;
    std::vector<Json> events; // read only once no export runs, or through finished()

    /// From now on the connection's "export-progress" events are kept in `events`.
    void record_events();
    /// An event other than "running" came: the export has ended.
    bool finished();

    Json multi(const std::string &sql);
    Json payload(const std::string &sql, const std::string &format, const std::filesystem::path &path);
    Json ok(const std::string &sql, const std::string &format, const std::filesystem::path &path);
    std::string err(const std::string &sql, const std::string &format, const std::filesystem::path &path);

    /// Runs a failing export of `sql` on a thread and sends cancel_query, `pause` apart, until it has
    /// ended; answers its error.
    std::string cancelled(const std::string &sql, const std::string &format, const std::filesystem::path &path,
                          std::chrono::milliseconds pause);

    /// Each case: `sql` exported to DIR/STEM.FORMAT writes `rows` rows and exactly the case's file.
    void expect_files(const std::filesystem::path &dir, const std::string &stem, const std::string &sql, int rows,
                      const std::vector<ExportedFile> &cases);
    /// Each statement exports one row to `file` as JSON Lines, which then holds exactly `text`.
    void expect_one_row(const std::filesystem::path &file, const std::vector<std::string> &statements,
                        const std::string &text);
    /// Each statement is refused with kExportReadOnly and leaves the old "precious" `file` as it was;
    /// `also` checks more after each.
    void expect_refused(const std::filesystem::path &file, const std::vector<std::string> &statements,
                        const std::function<void()> &also = {});
};

} // namespace korvanta::test
