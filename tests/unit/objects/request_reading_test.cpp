/*
 * Checks how JSON requests are read into parameter structs, above all the exact text of each
 * refusal. Most tests are tables whose rows hold a reader, a JSON text and the expected message,
 * with "<ok>" for a successful read, and a run() overload or a local loop walks through them.
 * error_of discards the struct it reads, while read_ok keeps it for checks on the values. Small
 * helpers wrap an action in its outer record, so a row shows just the part under test. Records,
 * actions and columns are tried both as objects and as arrays by position.
 */
#include "objects/request/params.hpp"
#include "support/error_text.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace korvanta;
using namespace korvanta::objects;

namespace {

// Gives "<ok>" or the text of the error. T does not appear in the arguments and cannot be deduced,
// which is why the constants below name it.
template <class T> std::string error_of(const std::string &text) {
    return test::error_or_ok([&] { (void)read_params<T>(json::parse(text)); });
}

// There is no guard around the read: an error ends the calling test instead of becoming a string
// to compare.
template <class T> T read_ok(const std::string &text) {
    return read_params<T>(json::parse(text));
}

// text and error are bare pointers, so a row needs string literals or other storage that outlives
// the run. Rows put together at run time use TextCase below.
struct Case {
    const char *name;
    std::function<std::string(const std::string &)> read;
    const char *text;
    const char *error; // "<ok>" when it reads
};

// A pointer range lets a test pass a local array of whatever length. SCOPED_TRACE adds the row's
// name to a failure, which would otherwise point to the same line for each row.
void run(const Case *begin, const Case *end) {
    for (const Case *c = begin; c != end; ++c) {
        SCOPED_TRACE(c->name);
        EXPECT_EQ(c->read(c->text), c->error);
    }
}

// These are pointers to instances of error_of with one common signature, so rows for different
// records can share a table.
const auto kSeq = error_of<SequenceParams>;
const auto kEnum = error_of<EnumParams>;
const auto kView = error_of<ViewParams>;
const auto kExt = error_of<ExtensionParams>;
const auto kIndex = error_of<IndexParams>;
const auto kCons = error_of<ConstraintParams>;
const auto kFunc = error_of<FunctionParams>;
const auto kTrig = error_of<TriggerParams>;
const auto kTable = error_of<TableParams>;
const auto kRole = error_of<RoleParams>;

} // namespace

TEST(RequestReading, RecordShapes) {
    // Missing fields are reported in declaration order, wrong types in the sorted order of the
    // keys, and a wrong type comes before a missing field. So {"schema":5,"name":6,...} complains
    // about the 6, and {"table":1} about the 1 although schema, name and action are absent. An
    // array must hold one element per field: 2 of 3 is too short, and 4 gets a text of its own.
    // For a repeated key the last value counts, which is why "schema":1 followed by "schema":"p"
    // reads.
    const Case cases[] = {
        {"object", kSeq, R"({"schema":"public","name":"s1","action":{"op":"drop"}})", "<ok>"},
        {"array", kSeq, R"(["public","s1",{"op":"drop"}])", "<ok>"},
        {"extra key ignored", kSeq, R"({"schema":"p","name":"s","comment":[1,{}],"action":{"op":"drop"}})", "<ok>"},
        {"key in other case", kSeq, R"({"schema":"p","Name":"s","action":{"op":"drop"}})", "missing field `name`"},
        {"first missing in declaration order", kSeq, R"({"name":"s"})", "missing field `schema`"},
        {"missing action", kSeq, R"({"schema":"p","name":"s"})", "missing field `action`"},
        {"null record", kRole, "null", "invalid type: null, expected struct RoleParams"},
        {"string record", kSeq, R"("x")", "invalid type: string \"x\", expected struct SequenceParams"},
        {"string record with unprintable characters", kSeq, R"("\u0085\u200b\u0301")",
         "invalid type: string \"\\u{85}\\u{200b}\\u{301}\", expected struct SequenceParams"},
        {"empty array", kView, "[]", "invalid length 0, expected struct ViewParams with 4 elements"},
        {"short array", kSeq, R"(["public","s1"])", "invalid length 2, expected struct SequenceParams with 3 elements"},
        {"long array", kSeq, R"(["public","s1",{"op":"drop"},1])",
         "invalid length 4, expected fewer elements in array"},
        {"bool given integer", kView, R"({"schema":"p","name":"v","materialized":1,"action":{"op":"drop"}})",
         "invalid type: integer `1`, expected a boolean"},
        {"bool given null", kView, R"({"schema":"p","name":"v","materialized":null,"action":{"op":"drop"}})",
         "invalid type: null, expected a boolean"},
        {"action sorts before schema", kIndex, R"({"schema":5,"name":"v","action":{"op":"alter"}})",
         "unknown variant `alter`, expected `create` or `drop`"},
        {"smallest bad key wins", kSeq, R"({"schema":5,"name":6,"action":{"op":"drop"}})",
         "invalid type: integer `6`, expected a string"},
        {"type error before missing", kIndex, R"({"table":1})", "invalid type: integer `1`, expected a string"},
        {"float description", kSeq, R"({"schema":1.5,"name":"s","action":{"op":"drop"}})",
         "invalid type: floating point `1.5`, expected a string"},
        {"whole float description", kSeq, R"({"schema":100.0,"name":"s","action":{"op":"drop"}})",
         "invalid type: floating point `100.0`, expected a string"},
        {"negative integer", kSeq, R"({"schema":-3,"name":"s","action":{"op":"drop"}})",
         "invalid type: integer `-3`, expected a string"},
        {"sequence description", kSeq, R"({"schema":[],"name":"s","action":{"op":"drop"}})",
         "invalid type: sequence, expected a string"},
        {"map description", kSeq, R"({"schema":{},"name":"s","action":{"op":"drop"}})",
         "invalid type: map, expected a string"},
        {"last duplicate wins", kSeq, R"({"schema":1,"schema":"p","name":"s","action":{"op":"drop"}})", "<ok>"},
        {"role params need a schema", kRole, R"({"name":"r","action":{"op":"drop"}})", "missing field `schema`"},
    };
    run(std::begin(cases), std::end(cases));
}

// The op selects the variant, and in an array it is the first element. An empty object and an
// empty array therefore both lack op, a number or null in its place is not a variant identifier,
// and an action that is neither object nor array is refused as a whole. Two possible names are
// joined with "or", longer lists start with "one of".
TEST(RequestReading, ActionTags) {
    // Lengths in array form leave out the op itself: ["drop",1] has length 1 where 0 is expected.
    // The object form is more lenient, since a drop reads with the keys extra and table beside it,
    // and table may even hold a number.
    const Case cases[] = {
        {"op not a string", kSeq, R"({"schema":"p","name":"s","action":{"op":7}})",
         "invalid type: integer `7`, expected variant identifier"},
        {"empty object", kSeq, R"({"schema":"p","name":"s","action":{}})", "missing field `op`"},
        {"empty array", kSeq, R"({"schema":"p","name":"s","action":[]})", "missing field `op`"},
        {"number", kSeq, R"({"schema":"p","name":"s","action":5})",
         "invalid type: integer `5`, expected internally tagged enum SequenceAction"},
        {"text", kEnum, R"({"schema":"p","name":"s","action":"drop"})",
         "invalid type: string \"drop\", expected internally tagged enum EnumAction"},
        {"op case matters", kSeq, R"({"schema":"p","name":"s","action":{"op":"Create"}})",
         "unknown variant `Create`, expected one of `create`, `alter`, `restart`, `drop`"},
        {"view ops", kView, R"({"schema":"p","name":"s","materialized":false,"action":{"op":"Drop"}})",
         "unknown variant `Drop`, expected one of `create`, `replace`, `refresh`, `drop`"},
        {"extension ops", kExt, R"({"schema":"p","name":"s","action":{"op":"install"}})",
         "unknown variant `install`, expected one of `create`, `set_schema`, `drop`, `update`"},
        {"constraint ops", kCons, R"({"schema":"p","table":"t","name":"c","action":{"op":"x"}})",
         "unknown variant `x`, expected one of `check`, `unique`, `primary_key`, `foreign_key`, `drop`"},
        {"function ops", kFunc, R"({"schema":"p","name":"f","is_procedure":false,"action":{"op":"x"}})",
         "unknown variant `x`, expected `create_or_replace` or `drop`"},
        {"trigger ops", kTrig, R"({"schema":"p","name":"t","action":{"op":"Create"}})",
         "unknown variant `Create`, expected one of `create`, `enable`, `disable`, `drop`"},
        {"table ops", kTable, R"({"schema":"p","name":"t","action":{"op":"alter"}})",
         "unknown variant `alter`, expected one of `create`, `edit`, `options`, `drop`"},
        {"role ops", kRole, R"({"schema":"p","name":"r","action":{"op":"Drop"}})",
         "unknown variant `Drop`, expected one of `create`, `edit`, `drop`, `grant`, `revoke`"},
        {"drop with extras", kSeq, R"({"schema":"p","name":"s","action":{"op":"drop","extra":1,"table":5}})", "<ok>"},
        {"array drop", kSeq, R"({"schema":"p","name":"s","action":["drop"]})", "<ok>"},
        {"array drop with spare", kEnum, R"({"schema":"p","name":"s","action":["drop",1]})",
         "invalid length 1, expected 0 elements in sequence"},
        {"array op not a string", kSeq, R"({"schema":"p","name":"s","action":[null]})",
         "invalid type: null, expected variant identifier"},
    };
    run(std::begin(cases), std::end(cases));
}

TEST(RequestReading, EnumViewExtensionActions) {
    // Wraps an action in the record around it, so the rows below need to spell out the action
    // alone. v does the same for views and adds their materialized flag.
    auto e = [](const char *action) { return std::string(R"({"schema":"p","name":"s","action":)") + action + "}"; };
    auto v = [](const char *action) {
        return std::string(R"({"schema":"p","name":"s","materialized":true,"action":)") + action + "}";
    };
    const Case cases[] = {
        {"create", kEnum, "", ""},
    };
    (void)cases;
    // text is a std::string here because e and v build it at run time, and a pointer into their
    // temporary result would dangle.
    struct C {
        const char *name;
        std::function<std::string(const std::string &)> read;
        std::string text;
        const char *error;
    };
    // Fields that do not belong to the chosen variant are skipped: rename_type passes with
    // leftover labels, and refresh with a definition. Leaving a field out and setting it to null
    // are different things: if_not_exists may be left out but not be null, whereas an extension's
    // version may be either. By position, ["add_value","archived"] is refused with 1 of 4
    // elements, so the complete row has to write null for before.
    const C list[] = {
        {"enum create", kEnum, e(R"({"op":"create","labels":["new","done"]})"), "<ok>"},
        {"enum create empty labels", kEnum, e(R"({"op":"create","labels":[]})"), "<ok>"},
        {"enum create no labels", kEnum, e(R"({"op":"create"})"), "missing field `labels`"},
        {"enum labels a text", kEnum, e(R"({"op":"create","labels":"new"})"),
         "invalid type: string \"new\", expected a sequence"},
        {"enum label not text", kEnum, e(R"({"op":"create","labels":["a",2]})"),
         "invalid type: integer `2`, expected a string"},
        {"rename_type keeps stale labels", kEnum, e(R"({"op":"rename_type","labels":["a"],"new_name":"s2"})"), "<ok>"},
        {"rename_type no new_name", kEnum, e(R"({"op":"rename_type","labels":["a"]})"), "missing field `new_name`"},
        {"add_value minimal", kEnum, e(R"({"op":"add_value","value":"archived"})"), "<ok>"},
        {"add_value null flag", kEnum, e(R"({"op":"add_value","value":"a","if_not_exists":null})"),
         "invalid type: null, expected a boolean"},
        {"add_value no value", kEnum, e(R"({"op":"add_value","if_not_exists":true})"), "missing field `value`"},
        {"rename_value no to", kEnum, e(R"({"op":"rename_value","from":"old"})"), "missing field `to`"},
        {"add_value short array", kEnum, e(R"(["add_value","archived"])"),
         "invalid length 1, expected struct variant EnumAction::AddValue with 4 elements"},
        {"add_value full array", kEnum, e(R"(["add_value","archived",false,null,"active"])"), "<ok>"},
        {"add_value long array", kEnum, e(R"(["add_value","archived",false,null,"active",1])"),
         "invalid length 5, expected 4 elements in sequence"},
        {"create short array", kEnum, e(R"(["create"])"),
         "invalid length 0, expected struct variant EnumAction::Create with 1 element"},
        {"refresh ignores definition", kView, v(R"({"op":"refresh","definition":"SELECT 1"})"), "<ok>"},
        {"create definition number", kView, v(R"({"op":"create","definition":5})"),
         "invalid type: integer `5`, expected a string"},
        {"replace no definition", kView, v(R"({"op":"replace"})"), "missing field `definition`"},
        {"replace short array", kView, v(R"(["replace"])"),
         "invalid length 0, expected struct variant ViewAction::Replace with 1 element"},
        {"extension create", kExt, e(R"({"op":"create"})"), "<ok>"},
        {"extension version null", kExt, e(R"({"op":"create","version":null})"), "<ok>"},
        {"extension version number", kExt, e(R"({"op":"create","version":1})"),
         "invalid type: integer `1`, expected a string"},
        {"set_schema missing", kExt, e(R"({"op":"set_schema"})"), "missing field `new_schema`"},
        {"set_schema short array", kExt, e(R"(["set_schema"])"),
         "invalid length 0, expected struct variant ExtensionAction::SetSchema with 1 element"},
    };
    for (const auto &c : list) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.read(c.text), c.error);
    }
}

TEST(RequestReading, EnumActionValues) {
    // Reading judges shape, not meaning: the blanks around x survive, and before and after are
    // both kept although ALTER TYPE takes just one of them.
    auto p = read_ok<EnumParams>(
        R"({"schema":"p","name":"s","action":{"op":"add_value","value":" x ","before":"a","after":"b"}})");
    // std::get throws if another variant was read, so this line also checks the choice of variant.
    // The reference points into p, which must stay alive as long as a is used.
    auto &a = std::get<enum_action::AddValue>(p.action.v);
    EXPECT_EQ(a.value, " x ");
    EXPECT_FALSE(a.if_not_exists);
    EXPECT_EQ(a.before, "a");
    EXPECT_EQ(a.after, "b");
    // By position the fields are value, if_not_exists, before and after, so the null lands in
    // before and "active" in after.
    auto q = read_ok<EnumParams>(R"({"schema":"p","name":"s","action":["add_value","archived",true,null,"active"]})");
    auto &b = std::get<enum_action::AddValue>(q.action.v);
    EXPECT_TRUE(b.if_not_exists);
    EXPECT_EQ(b.before, std::nullopt);
    EXPECT_EQ(b.after, "active");
}

namespace {
// Owns its text, since the helpers below return new strings and a bare pointer into them would
// dangle.
struct TextCase {
    const char *name;
    std::function<std::string(const std::string &)> read;
    std::string text;
    const char *error;
};
void run(const std::vector<TextCase> &cases) {
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.read(c.text), c.error);
    }
}
// Supplies the schema, table and name of an index or constraint record, which leaves the action as
// the part that can fail. The action is pasted in as it stands and has to be complete JSON.
std::string on_table(const char *action) {
    return std::string(R"({"schema":"p","table":"t","name":"x","action":)") + action + "}";
}
// The counterpart for records without a table at this level; triggers name theirs inside the
// action.
std::string named(const char *action) {
    return std::string(R"({"schema":"p","name":"x","action":)") + action + "}";
}
std::string routine(const char *action) {
    return std::string(R"({"schema":"p","name":"f","is_procedure":false,"action":)") + action + "}";
}
} // namespace

// Empty values pass: an index without method or columns, a check without an expression and a
// foreign key without referenced columns all read, so a successful read does not mean that the SQL
// would make sense. Sequence numbers travel as strings, so a start of 1 is refused and "1"
// accepted. With start 3 and increment 2 both wrong, the message names the 2, because increment
// sorts before start.
TEST(RequestReading, IndexConstraintSequenceFunctionActions) {
    // Whether a field may be absent depends on the variant: cycle is required when a sequence is
    // created, while alter takes null or nothing at all. The wording for an overlong array depends
    // on where it stands. A function argument with 4 elements inside an action is told "expected 3
    // elements in sequence", whereas a whole record that is too long is told "expected fewer
    // elements in array".
    run({
        {"index create empty parts", kIndex, on_table(R"({"op":"create","unique":false,"method":"","columns":[]})"),
         "<ok>"},
        {"index create only op", kIndex, on_table(R"({"op":"create"})"), "missing field `unique`"},
        {"index create op case", kIndex, on_table(R"({"op":"Create"})"),
         "unknown variant `Create`, expected `create` or `drop`"},
        {"index create short array", kIndex, on_table(R"(["create",true,"btree"])"),
         "invalid length 2, expected struct variant IndexAction::Create with 4 elements"},
        {"constraint drop with table", kCons, on_table(R"({"op":"drop","table":"t"})"), "<ok>"},
        {"fk only op", kCons, on_table(R"({"op":"foreign_key"})"), "missing field `columns`"},
        {"fk with columns", kCons, on_table(R"({"op":"foreign_key","columns":["a"]})"), "missing field `ref_schema`"},
        {"fk empty ref_columns", kCons,
         on_table(R"({"op":"foreign_key","columns":["a"],"ref_schema":"p","ref_table":"r","ref_columns":[]})"), "<ok>"},
        {"fk deferrable text", kCons,
         on_table(
             R"({"op":"foreign_key","columns":["a"],"ref_schema":"p","ref_table":"r","ref_columns":["b"],"deferrable":"yes"})"),
         "invalid type: string \"yes\", expected a boolean"},
        {"fk short array", kCons, on_table(R"(["foreign_key",["a"],"p","r",["b"]])"),
         "invalid length 4, expected struct variant ConstraintAction::ForeignKey with 8 elements"},
        {"check missing", kCons, on_table(R"({"op":"check"})"), "missing field `expression`"},
        {"check empty", kCons, on_table(R"({"op":"check","expression":""})"), "<ok>"},
        {"unique short array", kCons, on_table(R"(["unique"])"),
         "invalid length 0, expected struct variant ConstraintAction::Unique with 1 element"},
        {"sequence start number", kSeq, named(R"({"op":"create","start":1,"cycle":true})"),
         "invalid type: integer `1`, expected a string"},
        {"sequence increment before start", kSeq, named(R"({"op":"create","start":3,"increment":2,"cycle":true})"),
         "invalid type: integer `2`, expected a string"},
        {"sequence no cycle", kSeq, named(R"({"op":"create","start":"1"})"), "missing field `cycle`"},
        {"sequence only cycle", kSeq, named(R"({"op":"create","cycle":false})"), "<ok>"},
        {"sequence alter", kSeq, named(R"({"op":"alter","start":"5","cycle":null})"), "<ok>"},
        {"sequence alter bare", kSeq, named(R"({"op":"alter"})"), "<ok>"},
        {"sequence restart null", kSeq, named(R"({"op":"restart","with":null})"), "<ok>"},
        {"sequence alter short array", kSeq, named(R"(["alter",null,null])"),
         "invalid length 2, expected struct variant SequenceAction::Alter with 4 elements"},
        {"sequence restart long array", kSeq, named(R"(["restart","1","2"])"),
         "invalid length 2, expected 1 element in sequence"},
        {"function minimal", kFunc,
         routine(R"({"op":"create_or_replace","args":[],"language":"sql","body":"SELECT 1","strict":false})"), "<ok>"},
        {"function no strict", kFunc, routine(R"({"op":"create_or_replace","args":[],"language":"sql","body":""})"),
         "missing field `strict`"},
        {"function bad arg", kFunc,
         routine(
             R"({"op":"create_or_replace","args":[{"mode":"in","name":"a"}],"language":"sql","body":"","strict":false})"),
         "missing field `type`"},
        {"function arg long array in action", kFunc,
         routine(R"({"op":"create_or_replace","args":[["in","a","int",1]],"language":"sql","body":"","strict":false})"),
         "invalid length 4, expected 3 elements in sequence"},
        {"function arg not a record", kFunc,
         routine(R"({"op":"create_or_replace","args":["a"],"language":"sql","body":"","strict":false})"),
         "invalid type: string \"a\", expected struct FunctionArg"},
        {"function drop no types", kFunc, routine(R"({"op":"drop"})"), "missing field `arg_types`"},
        {"function drop empty", kFunc, routine(R"({"op":"drop","arg_types":[]})"), "<ok>"},
        {"function drop short array", kFunc, routine(R"(["drop"])"),
         "invalid length 0, expected struct variant FunctionAction::Drop with 1 element"},
    });
}

TEST(RequestReading, TriggerAndTableActions) {
    // default is left out, which a column record allows. The rows that paste this column into
    // their JSON are about the rest of the action, so it has to be valid by itself.
    const char *col = R"({"name":"id","type":"int","nullable":false,"is_pk":true})";
    std::string cols = std::string("[") + col + "]";
    // A missing timing is reported first, but a table given as a number comes before it, as wrong
    // types precede missing fields. foreign_keys may be left out of a create but may not be null.
    // In array form create is described with 3 elements, yet the columns followed by one null
    // already read, while the columns alone are refused with length 1. Columns inside an action
    // follow the same wording as function arguments: 7 elements give "expected 6 elements in
    // sequence".
    run({
        {"trigger create lacks timing and events", kTrig, named(R"({"op":"create","table":"t"})"),
         "missing field `timing`"},
        {"trigger table number before missing", kTrig, named(R"({"op":"create","table":5})"),
         "invalid type: integer `5`, expected a string"},
        {"trigger create without when", kTrig,
         named(
             R"({"op":"create","table":"t","timing":"BEFORE","events":[],"orientation":"ROW","function_schema":"p","function_name":"f","function_args":[]})"),
         "<ok>"},
        {"trigger events a text", kTrig,
         named(
             R"({"op":"create","table":"t","timing":"BEFORE","events":"INSERT","orientation":"ROW","function_schema":"p","function_name":"f","function_args":[]})"),
         "invalid type: string \"INSERT\", expected a sequence"},
        {"trigger enable without table", kTrig, named(R"({"op":"enable"})"), "missing field `table`"},
        {"trigger drop with leftovers", kTrig, named(R"({"op":"drop","table":"t","timing":"AFTER"})"), "<ok>"},
        {"trigger drop array", kTrig, named(R"(["drop","orders"])"), "<ok>"},
        {"trigger create short array", kTrig, named(R"(["create","t"])"),
         "invalid length 1, expected struct variant TriggerAction::Create with 8 elements"},
        {"trigger disable short array", kTrig, named(R"(["disable"])"),
         "invalid length 0, expected struct variant TriggerAction::Disable with 1 element"},
        {"table create without fks", kTable, named(("{\"op\":\"create\",\"columns\":" + cols + "}").c_str()), "<ok>"},
        {"table create fks null", kTable,
         named(("{\"op\":\"create\",\"columns\":" + cols + ",\"foreign_keys\":null}").c_str()),
         "invalid type: null, expected a sequence"},
        {"table create no columns", kTable, named(R"({"op":"create"})"), "missing field `columns`"},
        {"table create empty columns", kTable, named(R"({"op":"create","columns":[]})"), "<ok>"},
        {"table edit no old", kTable, named(R"({"op":"edit","columns":[]})"), "missing field `old_columns`"},
        {"table options empty", kTable, named(R"({"op":"options"})"), "<ok>"},
        {"table drop with columns", kTable, named(R"({"op":"drop","columns":5})"), "<ok>"},
        {"table create array op and columns", kTable, named(("[\"create\"," + cols + "]").c_str()),
         "invalid length 1, expected struct variant TableAction::Create with 3 elements"},
        {"table create array with null", kTable, named(("[\"create\"," + cols + ",null]").c_str()), "<ok>"},
        {"table edit short array", kTable, named(R"(["edit",[]])"),
         "invalid length 1, expected struct variant TableAction::Edit with 2 elements"},
        {"table options short array", kTable, named(R"(["options"])"),
         "invalid length 0, expected struct variant TableAction::Options with 2 elements"},
        {"column long array in action", kTable,
         named(R"({"op":"create","columns":[["id","integer",false,null,true,null,1]]})"),
         "invalid length 7, expected 6 elements in sequence"},
        {"column short array in action", kTable,
         named(R"({"op":"create","columns":[["id","integer",false,null,true]]})"),
         "invalid length 5, expected struct TableColumn with 6 elements"},
    });
    auto t = read_ok<TableParams>(named(("{\"op\":\"create\",\"rls\":\"force\",\"columns\":" + cols + "}").c_str()));
    auto &c = std::get<table_action::Create>(t.action.v);
    // An absent foreign_keys becomes an empty list, so code that walks through it needs no
    // separate case.
    EXPECT_TRUE(c.foreign_keys.empty());
    EXPECT_EQ(c.columns.at(0).name, "id");
    // In array form the table stands right after the op, so "orders" has to arrive in Drop::table.
    auto d = read_ok<TriggerParams>(named(R"(["drop","orders"])"));
    EXPECT_EQ(std::get<trigger_action::Drop>(d.action.v).table, "orders");
}

TEST(RequestReading, RoleActions) {
    // login, connection_limit and members are left out on purpose of this shared part, so that a
    // row can add, spoil or omit them.
    const std::string attrs =
        R"("superuser":false,"createdb":false,"createrole":false,"inherit":true,"replication":false,"bypassrls":false,"valid_until":"","password":"")";
    // more is pasted directly after attrs and has to begin with a comma. It may bring a second op:
    // the last value of a repeated key counts, which turns the row "drop with fields" into a drop,
    // and that needs neither connection_limit nor members.
    auto create = [&](const std::string &more) { return named(("{\"op\":\"create\"," + attrs + more + "}").c_str()); };
    // connection_limit is read as a signed 64-bit integer, so -1 and 0 pass and 1.5 is a wrong
    // type. 9223372036854775808 is 2^63, one above the largest value, and is refused as an invalid
    // value, not an invalid type. A grant may leave out schema as a key, but by position null has
    // to hold its place. The short grant array has 5 of 6 elements because grant_option is absent.
    run({
        {"create members", kRole, create(R"(,"login":true,"connection_limit":-1,"members":["a","b"])"), "<ok>"},
        {"member a map", kRole, create(R"(,"login":true,"connection_limit":-1,"members":[{}])"),
         "invalid type: map, expected a string"},
        {"create lacks login", kRole, create(R"(,"connection_limit":-1,"members":[])"), "missing field `login`"},
        {"limit fraction", kRole, create(R"(,"login":true,"connection_limit":1.5,"members":[])"),
         "invalid type: floating point `1.5`, expected i64"},
        {"limit text", kRole, create(R"(,"login":true,"connection_limit":"10","members":[])"),
         "invalid type: string \"10\", expected i64"},
        {"limit above i64", kRole, create(R"(,"login":true,"connection_limit":9223372036854775808,"members":[])"),
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"limit zero", kRole, create(R"(,"login":true,"connection_limit":0,"members":[])"), "<ok>"},
        {"login text", kRole, create(R"(,"login":"true","connection_limit":0,"members":[])"),
         "invalid type: string \"true\", expected a boolean"},
        {"drop with fields", kRole, create(R"(,"op":"drop","login":true)"), "<ok>"},
        {"grant without schema", kRole,
         named(
             R"({"op":"grant","object_class":"table","object_name":"t","privileges":["SELECT"],"grantee":"r","grant_option":false})"),
         "<ok>"},
        {"revoke without grant_option", kRole,
         named(R"({"op":"revoke","object_class":"table","object_name":"t","privileges":["SELECT"],"grantee":"r"})"),
         "missing field `grant_option`"},
        {"privileges a text", kRole,
         named(
             R"({"op":"grant","object_class":"table","object_name":"t","privileges":"SELECT","grantee":"r","grant_option":false})"),
         "invalid type: string \"SELECT\", expected a sequence"},
        {"grant short array", kRole, named(R"(["grant","table",null,"t",[],"r"])"),
         "invalid length 5, expected struct variant RoleAction::Grant with 6 elements"},
        {"edit short array", kRole, named(R"(["edit",true])"),
         "invalid length 1, expected struct variant RoleAction::Edit with 11 elements"},
        {"alter", kRole, named(R"({"op":"alter"})"),
         "unknown variant `alter`, expected one of `create`, `edit`, `drop`, `grant`, `revoke`"},
    });
    auto r = read_ok<RoleParams>(create(R"(,"login":true,"connection_limit":-1,"members":["a","b"])"));
    auto &c = std::get<role_action::Create>(r.action.v);
    // Beyond being accepted, the members must keep their order and the limit its sign.
    EXPECT_EQ(c.members, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(c.connection_limit, -1);
}

TEST(RequestReading, ColumnRecords) {
    // Reads a bare column list with no action around it. An overlong column is therefore answered
    // with "expected fewer elements in array", unlike the same column inside a table action.
    auto table_cols = [](const std::string &t) {
        return test::error_or_ok([&] { (void)read_table_columns(json::parse(t)); });
    };
    // An SQLite column has seven fields to the six of TableColumn, so an array of six is complete
    // for one and short for the other.
    auto sqlite_cols = [](const std::string &t) {
        return test::error_or_ok([&] { (void)read_sqlite_columns(json::parse(t)); });
    };
    auto fk = [](const std::string &t) {
        return test::error_or_ok([&] { (void)json::read<TableForeignKey>(plain_value(json::parse(t))); });
    };
    // A record holding just "type":5 complains about the 5, not about the missing name. A default
    // is text, so the number 0 is refused, while null or an absent key reads. Optional flags
    // differ in how they take null: auto_increment may be absent but not null, whereas deferrable
    // of a foreign key accepts null. Keys that TableColumn does not have, such as id, fk or
    // auto_increment, are ignored whatever they hold.
    run({
        {"default null", table_cols, R"([{"name":"id","type":"int","nullable":true,"default":null,"is_pk":false}])",
         "<ok>"},
        {"default number", table_cols, R"([{"name":"id","type":"int","nullable":true,"default":0,"is_pk":false}])",
         "invalid type: integer `0`, expected a string"},
        {"lacks nullable and is_pk", table_cols, R"([{"name":"id","type":"int"}])", "missing field `nullable`"},
        {"lacks is_pk", table_cols, R"([{"name":"id","type":"int","nullable":true}])", "missing field `is_pk`"},
        {"type number before missing name", table_cols, R"([{"type":5}])",
         "invalid type: integer `5`, expected a string"},
        {"extras ignored", table_cols,
         R"([{"id":"row-1","name":"id","type":"int","nullable":true,"is_pk":false,"auto_increment":7,"fk":{}}])",
         "<ok>"},
        {"null list", table_cols, "null", "invalid type: null, expected a sequence"},
        {"empty list", table_cols, "[]", "<ok>"},
        {"text element", table_cols, R"(["id"])", "invalid type: string \"id\", expected struct TableColumn"},
        {"positional", table_cols, R"([["id","integer",false,null,true,null]])", "<ok>"},
        {"positional short", table_cols, R"([["id","integer",false,null,true]])",
         "invalid length 5, expected struct TableColumn with 6 elements"},
        {"positional long", table_cols, R"([["id","integer",false,null,true,null,1]])",
         "invalid length 7, expected fewer elements in array"},
        {"sqlite text element", sqlite_cols, R"(["id"])", "invalid type: string \"id\", expected struct SqliteColumn"},
        {"sqlite auto_increment null", sqlite_cols,
         R"([{"name":"id","type":"int","nullable":true,"is_pk":false,"auto_increment":null}])",
         "invalid type: null, expected a boolean"},
        {"sqlite unique only", sqlite_cols,
         R"([{"name":"id","type":"int","nullable":true,"is_pk":false,"unique":true}])", "<ok>"},
        {"sqlite six positional", sqlite_cols, R"([["id","integer",false,null,true,false]])",
         "invalid length 6, expected struct SqliteColumn with 7 elements"},
        {"sqlite seven positional", sqlite_cols, R"([["id","integer",false,null,true,false,false]])", "<ok>"},
        {"fk deferrable null", fk,
         R"({"columns":[],"ref_schema":"","ref_table":"","ref_columns":[],"deferrable":null})", "<ok>"},
        {"fk columns text", fk, R"({"columns":"a"})", "invalid type: string \"a\", expected a sequence"},
        {"fk columns element", fk, R"({"columns":["a",1]})", "invalid type: integer `1`, expected a string"},
        {"fk no ref_columns", fk, R"({"columns":[],"ref_schema":"","ref_table":""})", "missing field `ref_columns`"},
        {"fk not a record", fk, "true", "invalid type: boolean `true`, expected struct TableForeignKey"},
    });
    auto cols = read_sqlite_columns(json::parse(R"([{"name":"id","type":"integer","nullable":false,"is_pk":true}])"));
    // The request names neither auto_increment nor unique, and both fall back to false.
    EXPECT_FALSE(cols.at(0).auto_increment);
    EXPECT_FALSE(cols.at(0).unique);
    EXPECT_EQ(cols.at(0).default_value, std::nullopt);
    auto tc = read_table_columns(json::parse(R"([{"name":"id","type":"integer","nullable":false,"is_pk":true}])"));
    // Unlike the flag of an SQLite column, unique stays empty when it is not given, so absence can
    // be told from false.
    EXPECT_EQ(tc.at(0).unique, std::nullopt);
    // PostgreSQL allows arguments without a name, so an empty string has to be accepted for it.
    auto arg = json::read<FunctionArg>(plain_value(json::parse(R"({"mode":"in","name":"","type":"int"})")));
    EXPECT_EQ(arg.name, "");
}

TEST(RequestReading, SqliteTableRequest) {
    // This reader has short texts of its own for the outer parts, such as "missing op", while
    // faults in the columns are described in the same words as in the other tests.
    auto req = [](const std::string &t) {
        return test::error_or_ok([&] { (void)read_sqlite_table_request(json::parse(t)); });
    };
    // Rows with several faults show the order of the checks: a missing op is reported before a
    // missing name, and columns of the wrong type before both the missing name and the unknown op
    // x. An op that is not a string counts as missing, and a request that is not an object counts
    // as having no action. columns may be absent, as in the last row, but not null. A column has
    // seven elements, so one with 8 is too long.
    run({
        {"empty", req, "{}", "missing action"},
        {"not an object", req, "[1]", "missing action"},
        {"no op", req, R"({"action":{}})", "missing op"},
        {"op number", req, R"({"action":{"op":1}})", "missing op"},
        {"no name", req, R"({"action":{"op":"create"}})", "missing name"},
        {"unknown op", req, R"({"name":"t","action":{"op":"drop"}})", "unknown op drop"},
        {"columns before name and op", req, R"({"action":{"op":"x","columns":5}})",
         "invalid type: integer `5`, expected a sequence"},
        {"columns null", req, R"({"name":"t","action":{"op":"create","columns":null}})",
         "invalid type: null, expected a sequence"},
        {"column long array", req,
         R"({"name":"t","action":{"op":"create","columns":[["a","int",true,null,false,false,false,1]]}})",
         "invalid length 8, expected fewer elements in array"},
        {"create", req, R"({"schema":"x","name":"t","action":{"op":"create"}})", "<ok>"},
    });
    auto r = read_sqlite_table_request(json::parse(
        R"({"name":"t","action":{"op":"edit","columns":[{"name":"a","type":"int","nullable":true,"is_pk":false}]}})"));
    // The op stays a plain string here, in contrast to the variants that the other requests are
    // read into, so callers compare text to tell create from edit.
    EXPECT_EQ(r.op, "edit");
    EXPECT_EQ(r.name, "t");
    EXPECT_EQ(r.columns.size(), 1u);
}
