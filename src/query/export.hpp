#pragma once
// Exporting every row of one read-only query to a file (CSV, JSON Lines or JSON), streamed from
// the server batch by batch into a buffered writer, with "export-progress" events meanwhile.
#include "query/export_format.hpp"
#include "session/registries.hpp"
#include "util/json.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvanta::query {

inline constexpr const char *kExportProgressEvent = "export-progress";
inline constexpr const char *kExportCursor = "_korvanta_export";
inline constexpr int kExportFetchSize = 1000;
/// PostgreSQL FETCHes queued ahead of the batch being written.
inline constexpr int kExportFetchesAhead = 3;
inline constexpr std::uint64_t kExportProgressEvery = 5000;
inline constexpr std::chrono::milliseconds kExportProgressInterval{250};
inline constexpr std::size_t kExportBufferSize = 8 * 1024 * 1024;

/// The payload of "export-progress".
struct ExportProgress {
    std::string job_id;
    std::string status; // "running", "done" or "error"
    std::uint64_t rows = 0;
    std::optional<std::string> error;
};
void to_json(Json &j, const ExportProgress &p);

/// The answer of a successful export.
struct ExportAnswer {
    std::uint64_t rows_written = 0;
    std::string path;
    std::uint64_t bytes_written = 0; // the file's size, for the user's confirmation
};
void to_json(Json &j, const ExportAnswer &a);

/// The parts of AppState an export touches (lock order: open_connections, then cancel_registry).
struct ExportState {
    session::OpenConnections &open_connections;
    session::CancelRegistry &cancel_registry;
};

/// Sends one "export-progress" payload; a failure to send is ignored by the caller.
using ExportEmit = std::function<void(const ExportProgress &)>;

/// Whose quoting and comment rules a statement follows.
enum class SqlDialect { Standard, MySql };

/// Throws korvanta::Error when the path is not absolute, the statement's first word (after white
/// space and comments) is a writing keyword, or the text does not hold exactly one statement.
/// Returns that statement as the dialect's splitter cuts it (no trailing semicolon).
std::string validate_export_request(std::string_view sql, std::string_view path,
                                    SqlDialect dialect = SqlDialect::Standard);

/// Runs the export; holds open_connections for its whole length (cancel_query still gets through).
/// The events carry `job_id` when one is given (the caller follows its own export by it), else a
/// new UUID.
ExportAnswer export_query_to_file(ExportState s, const std::string &connection_id, const std::string &sql,
                                  const std::string &format, const std::string &path, const ExportEmit &emit,
                                  const std::optional<std::string> &job_id = std::nullopt);

} // namespace korvanta::query
