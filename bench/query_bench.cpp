// Statement splitting and result value conversion.
#include "drivers/sqlite/session.hpp"
#include "drivers/sqlite/sqlite.hpp"
#include "query/sql_split.hpp"
#include "results/cells.hpp"
#include "results/result.hpp"
#include "util/utf8.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

using namespace korvanta;

namespace {

std::string make_script(std::size_t bytes) {
    const std::string piece = "INSERT INTO t (a, b) VALUES (1, 'it''s; not a split'); -- note; here\n"
                              "SELECT $$body; $$ AS x /* block; comment */ FROM t WHERE a = 'x;y';\n";
    std::string s;
    s.reserve(bytes + piece.size());
    while (s.size() < bytes)
        s += piece;
    return s;
}

template <typename Split> void split_script(benchmark::State &state, Split split) {
    const std::string script = make_script(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto parts = split(script);
        benchmark::DoNotOptimize(parts.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(script.size()));
}

// The splitting that running a script and an export do: the statements as slices of the script.
void BM_SplitScript(benchmark::State &state) {
    split_script(state, [](std::string_view s) { return query::split_sql_statement_views(s); });
}
BENCHMARK(BM_SplitScript)->Arg(1 << 20)->Arg(16 << 20)->Arg(100 << 20);

// The same with every statement copied into its own string.
void BM_SplitScriptCopies(benchmark::State &state) {
    split_script(state, [](std::string_view s) { return query::split_sql_statements(s); });
}
BENCHMARK(BM_SplitScriptCopies)->Arg(1 << 20)->Arg(100 << 20);

void BM_Utf8Lossy(benchmark::State &state) {
    std::string text;
    while (text.size() < (1 << 20))
        text += "plain ascii text, h\xC3\xA9llo w\xC3\xB6rld \xE2\x82\xAC ";
    for (auto _ : state)
        benchmark::DoNotOptimize(utf8_lossy(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Utf8Lossy);

void BM_MysqlRowConversion(benchmark::State &state) {
    std::vector<mysql::Field> fields(6);
    const int types[] = {3, 8, 253, 246, 12, 252};
    for (std::size_t i = 0; i < fields.size(); ++i)
        fields[i].type = types[i];
    std::vector<bool> json(fields.size(), false);
    const std::vector<std::optional<std::string>> row = {
        std::string("42"),     std::string("-9223372036854775808"), std::string("a varchar value"),
        std::string("123.45"), std::string("2024-01-02 03:04:05"),  std::nullopt};
    for (auto _ : state)
        benchmark::DoNotOptimize(query::mysql_row_to_json(fields, json, row));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(row.size()));
}
BENCHMARK(BM_MysqlRowConversion);

// A table of 10,000 rows: integer, real, text, blob and null, opened as a user's connection is
// (one thread at a time, no SQLite mutex per call).
sqlite::SessionDb conversion_table() {
    auto session = sqlite::SessionDb::open(":memory:");
    session.db().exec("CREATE TABLE t (a INTEGER, b REAL, c TEXT, d BLOB, e INTEGER)");
    session.db().exec("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 10000) "
                      "INSERT INTO t SELECT x, x * 0.5, 'row ' || x, randomblob(16), NULL FROM n");
    return session;
}

// The conversion of each row SQLite has produced into its JSON value (and that value freed, as a
// page frees its rows), timed
// on its own as the MySQL line times the conversion of rows already fetched: SQLite's stepping is
// not counted. The two clock reads per row are, so the figure errs low.
void BM_SqliteRowConversion(benchmark::State &state) {
    auto session = conversion_table();
    for (auto _ : state) {
        auto st = session.db().prepare("SELECT * FROM t");
        std::size_t cells = 0;
        std::chrono::steady_clock::duration spent{};
        while (st.step()) {
            const auto started = std::chrono::steady_clock::now();
            {
                Json row = query::sqlite_row_to_json(st, 5);
                cells += row.size();
                query::free_row(row); // as a page frees its rows
            }
            spent += std::chrono::steady_clock::now() - started;
        }
        benchmark::DoNotOptimize(cells);
        state.SetIterationTime(std::chrono::duration<double>(spent).count());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 10000 * 5);
}
BENCHMARK(BM_SqliteRowConversion)->UseManualTime();

// The same rows stepped and converted: what reading a whole result costs.
void BM_SqliteStepAndConversion(benchmark::State &state) {
    auto session = conversion_table();
    for (auto _ : state) {
        auto st = session.db().prepare("SELECT * FROM t");
        std::size_t cells = 0;
        while (st.step()) {
            Json row = query::sqlite_row_to_json(st, 5);
            cells += row.size();
            query::free_row(row);
        }
        benchmark::DoNotOptimize(cells);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 10000 * 5);
}
BENCHMARK(BM_SqliteStepAndConversion);

} // namespace
