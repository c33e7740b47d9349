// Reading staged change records: the nine kinds, both forms, and the reader's texts.
#include "tabledata/change.hpp"

#include <gtest/gtest.h>

using namespace korvanta;
using namespace korvanta::tabledata;

namespace {

// Parses to a Json value first, so faults are reported without a position. Text that is not JSON
// at all throws a parse error, not a ReadError.
Change read(const std::string &text) {
    return json::read<Change>(json::from_json(Json::parse(text)));
}

// The marker returned on success matches no expected message, so a record accepted by mistake
// fails the comparison.
std::string read_error(const std::string &text) {
    try {
        read(text);
    } catch (const json::ReadError &e) {
        return e.what();
    }
    return "(read)";
}

} // namespace

// First checks that each kind lands in its own alternative of the variant, then looks at member
// values and at what happens when optional members are left out.
TEST(ChangeRecord, ReadsEveryKind) {
    // index is the position of the kind among the variant's alternatives, from 0 for update to 8
    // for rebuild_table. Reordering the alternatives breaks this table.
    struct Case {
        const char *json;
        std::size_t index;
    };
    // In an object, type may stand anywhere; in an array it comes first. Keys and data are taken
    // as text without being parsed, so a primary_key of "not json" is read. Unknown members such
    // as status are passed over whatever their type. The R"j( form is needed where the SQL ends in
    // a bracket followed by a quote, which would otherwise end the literal early.
    const Case kCases[] = {
        {R"({"type":"update","id":"ch-1","schema":"s","table":"t","primary_key":"{}","old_data":"{}","new_data":"{}"})",
         0},
        {R"({"id":"ch-1","schema":"","table":"t","data":"{}","type":"insert"})", 1},
        {R"({"type":"delete","id":"","schema":"s","table":"t","primary_key":"not json"})", 2},
        {R"({"type":"alter_table","id":"1","schema":"s","table":"t","sql":"x","rollback_sql":""})", 3},
        {R"({"type":"bulk_insert","id":"1","schema":"s","table":"t","columns":[],"rows":[[1,null,"a",[1],{"a":1}]]})",
         4},
        {R"({"type":"drop_table","id":"1","schema":"s","table":"t","sql":"ignored","description":"x","status":5})", 5},
        {R"({"type":"empty_table","id":"1","schema":"s","table":"t"})", 6},
        {R"({"type":"ddl","id":"1","sql":""})", 7},
        {R"({"type":"rebuild_table","id":"1","sql":"a; b"})", 8},
        {R"j(["ddl","1","CREATE TABLE x (a int)"])j", 7},
        {R"(["delete","1","s","t","{\"id\":1}"])", 2},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(read(c.json).v.index(), c.index);
    }
    Change u = read(R"({"type":"update","id":"ch-1","schema":"s","table":"t","primary_key":"{\"id\":1}",)"
                    R"("old_data":"{\"a\":1}","new_data":"{\"a\":2}"})");
    // std::get throws if the record was read as another kind, so a wrong alternative cannot be
    // taken for an update.
    const auto &up = std::get<change::Update>(u.v);
    EXPECT_EQ(up.primary_key, "{\"id\":1}");
    EXPECT_EQ(up.new_data, "{\"a\":2}");
    // cascade is optional, off unless given.
    EXPECT_FALSE(
        std::get<change::DropTable>(read(R"({"type":"drop_table","id":"1","schema":"s","table":"t"})").v).cascade);
    EXPECT_TRUE(
        std::get<change::DropTable>(read(R"({"type":"drop_table","id":"1","schema":"s","table":"t","cascade":true})").v)
            .cascade);
    // The array form may stop after the table name, and cascade is then off as well.
    EXPECT_FALSE(std::get<change::DropTable>(read(R"(["drop_table","1","s","t"])").v).cascade);
    // A ddl's search path is optional, absent unless given, and only the object form carries it.
    EXPECT_EQ(std::get<change::Ddl>(read(R"({"type":"ddl","id":"1","sql":"x"})").v).search_path, std::nullopt);
    EXPECT_EQ(std::get<change::Ddl>(read(R"({"type":"ddl","id":"1","sql":"x","search_path":"app"})").v).search_path,
              std::optional<std::string>("app"));
    EXPECT_EQ(std::get<change::Ddl>(read(R"(["ddl","1","x"])").v).search_path, std::nullopt);
    Change b = read(
        R"({"type":"bulk_insert","id":"1","schema":"s","table":"t","columns":["a","b"],"rows":[[1,"x"],[null,true]]})");
    const auto &bulk = std::get<change::BulkInsert>(b.v);
    EXPECT_EQ(bulk.columns, (std::vector<std::string>{"a", "b"}));
    // Stops the test when the row count is wrong, so the cell lookup below is not made on a row
    // that is not there.
    ASSERT_EQ(bulk.rows.size(), 2u);
    // Row and column count from 0, so (1, 1) is the second cell of the second row, the true in
    // [null,true].
    EXPECT_EQ(bulk_value(bulk.rows.at(1, 1)), Json(true));
}

// Fixes which fault is named when a record has several, since callers see just the first.
TEST(ChangeRecord, RefusedRecords) {
    struct Case {
        const char *name;
        const char *json;
        const char *error;
    };
    // Wrong types are reported as the members are read, before missing ones are looked for: a
    // delete with table 5 and no primary_key complains about the 5. Missing members are then named
    // in member order, so an update lacking several names schema. Array lengths leave out the
    // leading type, so ["update","1","s","t"] counts as 3 of 6 and ["ddl"] as 0 of 2.
    const Case kCases[] = {
        {"null", "null", "invalid type: null, expected internally tagged enum Change"},
        {"text", R"("ddl")", "invalid type: string \"ddl\", expected internally tagged enum Change"},
        {"number", "5", "invalid type: integer `5`, expected internally tagged enum Change"},
        {"no type", R"({"id":"1","sql":"x"})", "missing field `type`"},
        {"empty array", "[]", "missing field `type`"},
        {"type not text", R"({"type":5,"id":"1"})", "invalid type: integer `5`, expected variant identifier"},
        {"capital kind", R"({"type":"Update"})",
         "unknown variant `Update`, expected one of `update`, `insert`, `delete`, `alter_table`, `bulk_insert`, "
         "`drop_table`, `empty_table`, `ddl`, `rebuild_table`"},
        {"missing member", R"({"type":"delete","id":"1","schema":"s","table":"t"})", "missing field `primary_key`"},
        {"first missing in member order", R"({"type":"update","id":"1","old_data":"{}"})", "missing field `schema`"},
        {"type error before missing", R"({"type":"delete","id":"1","schema":"s","table":5})",
         "invalid type: integer `5`, expected a string"},
        {"id as number", R"({"type":"ddl","id":7,"sql":"x"})", "invalid type: integer `7`, expected a string"},
        {"schema null", R"({"type":"drop_table","id":"1","schema":null,"table":"t"})",
         "invalid type: null, expected a string"},
        {"columns not list", R"({"type":"bulk_insert","id":"1","schema":"s","table":"t","columns":"a","rows":[]})",
         "invalid type: string \"a\", expected a sequence"},
        {"row not list", R"({"type":"bulk_insert","id":"1","schema":"s","table":"t","columns":[],"rows":[1]})",
         "invalid type: integer `1`, expected a sequence"},
        {"column not text", R"({"type":"bulk_insert","id":"1","schema":"s","table":"t","columns":[1],"rows":[]})",
         "invalid type: integer `1`, expected a string"},
        {"short update array", R"(["update","1","s","t"])",
         "invalid length 3, expected struct variant Change::Update with 6 elements"},
        {"short ddl array", R"(["ddl"])", "invalid length 0, expected struct variant Change::Ddl with 2 elements"},
        {"long ddl array", R"(["ddl","1","x","y"])", "invalid length 3, expected 2 elements in sequence"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_error(c.json), c.error);
    }
}
