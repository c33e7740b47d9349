#pragma once
// Values shown and written back: a table of column types per engine, each value read through
// execute_query and get_table_data, compared with what the engine's own command-line client
// prints for the same row, then written back unchanged through execute_change.
#include "support/test_app.hpp"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace korvanta::test {

/// How a cell is read against the client's printed text.
enum class Shown {
    Text,      // the printed text itself
    Integer,   // a JSON number of the printed digits
    Float,     // a JSON number of the printed double
    Float4,    // a JSON number of the printed real's own digits (not widened to double)
    Bool,      // true for "t"/"1", false for "f"/"0"
    Json,      // a JSON text as printed, or the object/array the printed text parses to
    Timestamp, // the printed date/time, its fraction padded to milliseconds ("T" and "+00:00" for UTC)
    Hex,       // "\x" and the printed bytes in hex (the client printing "0x..." or the raw bytes)
    BitNumber, // the number the printed bits make ("0x05" gives 5)
    Null,      // null
};

struct ValueCase {
    const char *type;    // the column type
    const char *literal; // the SQL literal inserted
    Shown shown;
};

/// What one engine's client needs: its printed output for a statement, and the app connection.
struct ClientSide {
    std::string connection_id, schema;
    /// Runs SQL with the command-line client and answers what it printed (stdout, as bytes).
    std::function<std::string(const std::string &sql)> print;
};

/// Runs a client with extra environment variables; fails the test (and answers "") when it cannot
/// start or exits non-zero.
std::string client_output(const std::vector<std::string> &argv,
                          const std::vector<std::pair<std::string, std::string>> &env = {});

/// For every case: a table rt_N (id INT PRIMARY KEY, v TYPE) with one row; the row's cell from
/// execute_query and from get_table_data must show what the client prints; the shown value
/// written back by an update (seen and new value both the shown one), inserted as a second row
/// and that row deleted by its seen value must each succeed and leave the client's text unchanged.
void check_round_trips(TestApp &t, const ClientSide &client, const std::vector<ValueCase> &cases);

} // namespace korvanta::test
