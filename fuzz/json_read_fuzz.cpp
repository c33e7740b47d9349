// libFuzzer target for the strict JSON reader (also its reading of tables) and the IPC payload preparation:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc fuzz/json_read_fuzz.cpp \
//     src/util/json_read.cpp src/util/json_parse.cpp src/util/json_text.cpp src/util/utf8.cpp \
//     src/util/strings.cpp src/app/dispatcher.cpp src/session/db_error.cpp -lfmt -o build-fuzz/json_read_fuzz
// Crashers found are kept as cases in tests/unit/util/json_read_test.cpp.
#include "app/dispatcher.hpp"
#include "util/json_read.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Record {
    std::string name;
    std::optional<std::int64_t> port;
    std::optional<std::vector<std::string>> tags;
    bool flag = false;

    static Record read_json(const korvanta::json::Node &n) {
        korvanta::json::RecordReader r(n, "struct Record", {"name", "port", "tags", "flag"});
        Record rec;
        rec.name = r.required<std::string>(0);
        rec.port = r.optional<std::int64_t>(1);
        rec.tags = r.optional<std::vector<std::string>>(2);
        rec.flag = r.with_default<bool>(3, false);
        r.finish();
        return rec;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    using namespace korvanta;
    try {
        json::Node n = json::parse(text);
        // Its tables, expanded, are the tree the plain reading made.
        json::Node tables = json::parse(text, {.table_values = 1});
        json::expand_tables(tables);
        if (dump_json(json::to_json(tables)) != dump_json(json::to_json(n))) __builtin_trap();
        (void)json::describe(n);
        (void)json::to_json(n);
        try {
            (void)json::read<Record>(n);
        } catch (const json::ReadError &) {
        }
        json::Node v = app::as_value(std::move(n));
        try {
            (void)json::read<std::vector<Record>>(v);
        } catch (const json::ReadError &) {
        }
        (void)dump_json(json::to_json(v));
    } catch (const json::ReadError &) {
    }
    return 0;
}
