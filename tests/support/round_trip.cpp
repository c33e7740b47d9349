/*
 * Checks that values survive a trip through the app, with the database's own command-line client
 * as the reference. For each case check_round_trips() creates a table through the client, reads
 * the cell through the app's two read commands, and compares it with the printed text using
 * shows(). It then writes the shown value back by update and insert, asks the client again, and
 * deletes the inserted row. client_output() runs such a client as a child process.
 */
#include "support/round_trip.hpp"

#include "util/hex.hpp"
#include "util/process.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace korvanta::test {

namespace {

// Takes off one newline only, the one ending the client's line, so a value that itself ends in a
// newline keeps its own.
std::string strip_newline(std::string s) {
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

std::string digits_of_hex(std::string_view h) {
    std::string out;
    // The cast to unsigned char matters because std::tolower is undefined for negative values.
    for (char c : h)
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return out;
}

// A date/time text with its fraction of a second padded to 3 digits, or cut to the fewest of
// 3, 6 or 9 that keep it, "T" between date and time and a "+00" offset written "+00:00".
std::string timestamp_form(const std::string &printed) {
    std::string s = printed;
    const auto dot = s.find('.');
    if (dot != std::string::npos) {
        // The fraction ends at the first non-digit, such as an offset's sign, or at the end of the
        // text.
        auto end = s.find_first_not_of("0123456789", dot + 1);
        if (end == std::string::npos) end = s.size();
        std::string frac = s.substr(dot + 1, end - dot - 1);
        // A fraction "1234" has 4 digits, so the width is 6 and it becomes "123400"; "5" becomes
        // "500", and digits past the ninth are cut.
        const std::size_t width = frac.size() <= 3 ? 3 : frac.size() <= 6 ? 6 : 9;
        frac.resize(width, '0');
        s = s.substr(0, dot + 1) + frac + s.substr(end);
    }
    // An offset already written "+00:00" is left alone, which keeps ":00" from being added twice.
    if (auto z = s.find("+00"); z != std::string::npos && s.compare(z, 6, "+00:00") != 0) {
        s.replace(z, 3, "+00:00");
        // Index 10 follows a ten-character date like 2024-01-02. The "T" is set only along with
        // the rewritten offset, so a text without one keeps its space.
        if (s.size() > 10 && s[10] == ' ') s[10] = 'T';
    }
    return s;
}

::testing::AssertionResult shows(const Json &cell, Shown kind, const std::string &printed) {
    auto fail = [&] {
        return ::testing::AssertionFailure() << "cell " << dump_json(cell) << " for printed " << printed;
    };
    switch (kind) {
    case Shown::Text:
        return cell == Json(printed) ? ::testing::AssertionSuccess() : fail();
    case Shown::Integer:
        // Comparing digits as text is strict: a printed "007" does not match the number 7.
        return cell.is_number_integer() && std::to_string(cell.get<std::int64_t>()) == printed
                   ? ::testing::AssertionSuccess()
                   : fail();
    case Shown::Float:
        // Both sides are compared as doubles, so the spelling is free: "1e3" matches 1000.
        return cell.is_number() && cell.get<double>() == std::strtod(printed.c_str(), nullptr)
                   ? ::testing::AssertionSuccess()
                   : fail();
    case Shown::Float4:
        // The real as its own shortest digits read, not widened: 0.1 and not 0.10000000149011612.
        return cell.is_number() && cell.get<double>() == std::strtod(printed.c_str(), nullptr) &&
                       static_cast<float>(cell.get<double>()) == std::strtof(printed.c_str(), nullptr)
                   ? ::testing::AssertionSuccess()
                   : fail();
    case Shown::Bool:
        // Any printed text other than "t" or "1" is taken as false.
        return cell == Json(printed == "t" || printed == "1") ? ::testing::AssertionSuccess() : fail();
    case Shown::Json:
        // A string cell must equal the printed text exactly; any other cell is compared with the
        // parsed text, where spacing does not count.
        if (cell.is_string()) return cell == Json(printed) ? ::testing::AssertionSuccess() : fail();
        return cell == Json::parse(printed) ? ::testing::AssertionSuccess() : fail();
    case Shown::Timestamp:
        return cell == Json(timestamp_form(printed)) ? ::testing::AssertionSuccess() : fail();
    case Shown::Hex: {
        // A printed "0xAB01" is expected as "\xab01"; without the "0x" prefix the printed bytes
        // themselves are converted.
        const std::string want =
            printed.rfind("0x", 0) == 0 ? "\\x" + digits_of_hex(printed.substr(2)) : hex_bytes_text(printed);
        return cell == Json(want) ? ::testing::AssertionSuccess() : fail();
    }
    case Shown::BitNumber: {
        const std::uint64_t v = std::strtoull(printed.c_str(), nullptr, 16);
        // The limit is 2^53 - 1, up to which a double holds every integer exactly. Printed "0x05"
        // expects the number 5, while 0x20000000000000 expects the string "9007199254740992".
        const Json want = v <= 9007199254740991ULL ? Json(v) : Json(std::to_string(v));
        return cell == want ? ::testing::AssertionSuccess() : fail();
    }
    case Shown::Null:
        return cell.is_null() ? ::testing::AssertionSuccess() : fail();
    }
    // Each enumerator returns above, so only a value outside the enumeration gets here.
    return fail();
}

} // namespace

std::string client_output(const std::vector<std::string> &argv,
                          const std::vector<std::pair<std::string, std::string>> &env) {
    SpawnOptions o;
    o.argv = argv;
    o.env = env;
    RunResult r = run_process(std::move(o), {std::chrono::milliseconds(60000)});
    // A client that did not start, ran past the 60 seconds or ended badly fails the test without
    // throwing, so the caller goes on with an empty text. `argv` needs at least the program's
    // name.
    if (!r.started || r.timed_out || !r.status.success()) {
        ADD_FAILURE() << argv[0] << " failed: " << r.error.value_or("") << r.err;
        return {};
    }
    return r.out;
}

void check_round_trips(TestApp &t, const ClientSide &client, const std::vector<ValueCase> &cases) {
    // Answers "" on success and the error otherwise, so that comparing with "" prints the app's
    // error in the test's output.
    auto change = [&](Json c) {
        auto out = t.call("execute_change", dump_json(Json{{"connectionId", client.connection_id}, {"change", c}}));
        return out.ok ? std::string() : out.error;
    };
    auto page_cell = [&](const std::string &table) {
        Json p =
            t.ok("get_table_data",
                 dump_json(Json{{"connectionId", client.connection_id}, {"schema", client.schema}, {"table", table}}));
        // Column 1 is `v`, after `id`. A wrong row count answers a text in place of the cell, so
        // the comparison fails with the rows shown and nothing is indexed out of range.
        return p["rows"].size() == 1 ? p["rows"][0][1] : Json("wrong row count " + dump_json(p["rows"]));
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ValueCase &c = cases[i];
        // Tables are numbered by the case's position and not dropped here, so the schema must not
        // already hold an rt_0, rt_1 and so on.
        const std::string table = fmt::format("rt_{}", i);
        SCOPED_TRACE(fmt::format("{} {} ({})", c.type, c.literal, table));
        client.print(fmt::format("CREATE TABLE {0} (id INT PRIMARY KEY, v {1}); INSERT INTO {0} VALUES (1, {2});",
                                 table, c.type, c.literal));
        const std::string select = fmt::format("SELECT v FROM {} WHERE id = ", table);
        // The client's text is taken before any write through the app and stays the reference for
        // all later checks.
        const std::string printed = strip_newline(client.print(select + "1"));

        Json q =
            t.ok("execute_query", dump_json(Json{{"connectionId", client.connection_id}, {"query", select + "1"}}));
        EXPECT_TRUE(shows(q["rows"][0][0], c.shown, printed)) << "execute_query";
        const Json shown = page_cell(table);
        EXPECT_TRUE(shows(shown, c.shown, printed)) << "get_table_data";

        // Built from the cell as the app showed it, not from the literal, since writing back the
        // shown form is what is being tested.
        const std::string seen = dump_json(Json{{"v", shown}});
        EXPECT_EQ(change({{"type", "update"},
                          {"id", "u"},
                          {"schema", client.schema},
                          {"table", table},
                          {"primary_key", R"({"id":1})"},
                          {"old_data", seen},
                          {"new_data", seen}}),
                  "")
            << "update";
        // Reading through the client as well catches a value that changed in the database though
        // the app still shows it the same.
        EXPECT_EQ(strip_newline(client.print(select + "1")), printed) << "after the update";
        EXPECT_EQ(page_cell(table), shown) << "after the update";

        // Row 2 gets the shown value in a fresh row, so its printed text depends on what the
        // insert wrote and not on what was stored before.
        EXPECT_EQ(change({{"type", "insert"},
                          {"id", "i"},
                          {"schema", client.schema},
                          {"table", table},
                          {"data", dump_json(Json{{"id", 2}, {"v", shown}})}}),
                  "")
            << "insert";
        EXPECT_EQ(strip_newline(client.print(select + "2")), printed) << "the inserted row";
        // `old_data` comes from row 1, yet it describes row 2 too, as both should now hold the
        // same value.
        EXPECT_EQ(change({{"type", "delete"},
                          {"id", "d"},
                          {"schema", client.schema},
                          {"table", table},
                          {"primary_key", R"({"id":2})"},
                          {"old_data", seen}}),
                  "")
            << "delete by the seen value";
    }
}

} // namespace korvanta::test
