// Exporting a large SQLite result: rows per second and the peak resident memory of each run,
// which should stay flat as the row count grows (rows are streamed, never collected).
#include "drivers/sqlite/session.hpp"
#include "query/export.hpp"
#include "session/cancel.hpp"
#include "session/open_connection.hpp"
#include "session/registries.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace korvanta;
namespace fs = std::filesystem;

namespace {

// Peak resident set size in KiB since the last reset_peak().
long peak_rss_kib() {
    // A matching line looks like "VmHWM:   20480 kB": substr(6) drops the label, and stol skips
    // the leading blanks and stops at the unit, giving 20480.
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    // Reached when the file cannot be read or has no such line; the caller's maximum starts at 0,
    // so -1 never shows up in its result.
    return -1;
}
void reset_peak() {
    // Writing 5 makes Linux lower the high-water mark to the current resident size; otherwise the
    // peak of filling the table or of an earlier run would carry over.
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Fixture {
    fs::path dir;
    session::OpenConnections open_connections;
    session::CancelRegistry cancel_registry;

    explicit Fixture(std::int64_t rows) {
        // Process id and row count keep concurrent processes and differently sized fixtures in
        // separate folders.
        dir = fs::temp_directory_path() / fmt::format("korvanta-export-bench-{}-{}", ::getpid(), rows);
        fs::create_directories(dir);
        const std::string db = (dir / "big.db").string();
        {
            // This session ends with the block, so the table is filled before the registered
            // connection opens the file.
            auto s = sqlite::SessionDb::open(db);
            s.db().exec("CREATE TABLE big (id INTEGER PRIMARY KEY, name TEXT, amount REAL, note TEXT)");
            // Commas, quotes, non-ASCII text and NULLs make each format escape and encode: row 7
            // has amount 1.75 and a NULL note.
            s.db().exec(fmt::format("INSERT INTO big WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                                    "WHERE x < {}) SELECT x, 'name, \"' || x || '\"', x * 0.25, "
                                    "CASE WHEN x % 7 = 0 THEN NULL ELSE 'zürich ' || hex(randomblob(8)) END FROM c",
                                    rows));
        }
        auto reg = open_connections.lock();
        reg->insert_open_connection("bench", session::SqliteConnection{sqlite::SessionDb::open(db)});
    }
    ~Fixture() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(dir, ec);
    }
};

void BM_ExportSqlite(benchmark::State &state) {
    const std::int64_t rows = state.range(0);
    const char *formats[] = {"csv", "jsonl", "json"};
    const char *format = formats[state.range(1)];
    // Built before the timed loop, so filling the table is not measured.
    Fixture f(rows);
    const std::string out = (f.dir / fmt::format("out.{}", format)).string();
    std::uint64_t written = 0;
    long peak = 0;
    for (auto _ : state) {
        reset_peak();
        auto a = query::export_query_to_file({f.open_connections, f.cancel_registry}, "bench",
                                             "SELECT id, name, amount, note FROM big", format, out,
                                             [](const query::ExportProgress &) {});
        written += a.rows_written;
        peak = std::max(peak, peak_rss_kib());
    }
    state.counters["rows"] = benchmark::Counter(static_cast<double>(written), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
    // Must be read while the fixture lives, since its destructor deletes the folder.
    state.counters["file_MiB"] = static_cast<double>(fs::file_size(out)) / (1024.0 * 1024.0);
    state.SetLabel(format);
}
// Two row counts times three format indexes give six runs, each timing a single export.
BENCHMARK(BM_ExportSqlite)->ArgsProduct({{100000, 1000000}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
