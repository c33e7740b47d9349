/*
 * Turns parsed JSON into typed changes without losing how numbers were written. Change::read_json
 * hands the node to read_change, which finds the type, turns it into an index into kKinds and
 * switches on that index; read_members then reads the chosen struct's members in order. A bulk
 * insert's cells are held in a BulkRows table and become Json one at a time through bulk_value,
 * while exact_value does the same for a value still in its parsed form. Nodes that hold a table
 * are expanded in a copy before their elements are walked.
 */
#include "tabledata/change.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string_view>

namespace korvanta::tabledata {

namespace {

// Compact JSON text of a parsed value, numbers as written and every member kept in order.
void write_exact(const json::Node &n, std::string &out) {
    if (n.table) {
        json::Node arrays = n;
        json::expand_tables(arrays);
        write_exact(arrays, out);
        return;
    }
    switch (n.kind) {
    case json::Kind::Array:
        out += '[';
        for (std::size_t i = 0; i < n.items.size(); ++i) {
            if (i) out += ',';
            write_exact(n.items[i], out);
        }
        out += ']';
        break;
    case json::Kind::Object:
        out += '{';
        for (std::size_t i = 0; i < n.members.size(); ++i) {
            if (i) out += ',';
            // Dumping the key as a Json string gives it its quotes and escapes. Walking the member
            // list, instead of building a Json object, keeps the order and any repeated key.
            out += dump_json(Json(n.members[i].key));
            out += ':';
            write_exact(n.members[i].value, out);
        }
        out += '}';
        break;
    case json::Kind::UInt:
    case json::Kind::Int:
    case json::Kind::Float:
        // With its text at hand, 1.10 is written as 1.10 and not as 1.1. A number made in memory
        // has no text and falls through to the ordinary dump.
        if (!n.number_text.empty()) {
            out += n.number_text;
            break;
        }
        [[fallthrough]];
    default:
        out += dump_json(json::to_json(n));
    }
}

} // namespace

Json exact_value(const json::Node &n) {
    switch (n.kind) {
    case json::Kind::Float:
        if (!n.number_text.empty()) {
            // 0.10 becomes the four bytes of its text under the kExactNumber tag, so the trailing
            // zero survives where a double would drop it. Integers take the default branch and
            // stay numbers.
            return Json::binary(std::vector<std::uint8_t>(n.number_text.begin(), n.number_text.end()), kExactNumber);
        }
        return json::to_json(n);
    case json::Kind::Array:
    case json::Kind::Object: {
        std::string out;
        write_exact(n, out);
        return Json(out);
    }
    default:
        return json::to_json(n);
    }
}

BulkRows BulkRows::read_json(const json::Node &n) {
    // A table of the request's text is taken as it is.
    if (n.table) return BulkRows(n.table);
    if (!n.is_array()) json::fail_type(n, "a sequence");
    auto t = std::make_shared<json::Table>();
    for (const auto &given : n.items) {
        if (!given.is_array()) json::fail_type(given, "a sequence");
        // A row that is itself a large table of arrays: its values are arrays, written as JSON.
        std::optional<json::Node> arrays;
        if (given.table) json::expand_tables(arrays.emplace(given));
        // `row` may refer into `arrays`, which is therefore declared outside the `if` and lives
        // until this row is done.
        const json::Node &row = arrays ? *arrays : given;
        for (const auto &v : row.items) {
            switch (v.kind) {
            case json::Kind::Array:
            case json::Kind::Object: {
                // The nested value is written straight onto the end of the table's text, so its
                // start must be noted first. With 10 bytes already there, `[1,2]` fills offsets 10
                // to 14 and `begin` is 10.
                const std::size_t begin = t->text().size();
                write_exact(v, t->text());
                t->add_written(json::Kind::String, begin);
                break;
            }
            // Signed and unsigned integers need separate cases because the fallback for a missing
            // text reads a different field for each.
            case json::Kind::UInt:
                t->add(v.kind, false, v.number_text.empty() ? std::to_string(v.uint) : v.number_text);
                break;
            case json::Kind::Int:
                t->add(v.kind, false, v.number_text.empty() ? std::to_string(v.sint) : v.number_text);
                break;
            case json::Kind::Float:
                // A value made in memory has no text: its shortest JSON form stands for it.
                t->add(v.kind, false, v.number_text.empty() ? dump_json(json::to_json(v)) : v.number_text);
                break;
            default:
                t->add(v.kind, v.boolean, v.str);
            }
        }
        // Also reached for an empty inner array, which still ends a row of its own. Row widths are
        // not compared here, so rows of unequal length pass.
        t->end_row();
    }
    t->shrink_to_fit();
    return BulkRows(std::move(t));
}

Json bulk_value(const json::Table::Value &v) {
    switch (v.kind) {
    case json::Kind::Null:
        return nullptr;
    case json::Kind::Bool:
        return v.boolean;
    case json::Kind::String:
        // The text is copied out, so the Json does not depend on the table's storage.
        return std::string(v.text);
    case json::Kind::Float:
        // No check for an empty text as in exact_value: BulkRows::read_json gives a float made in
        // memory its JSON form when it fills the table.
        return Json::binary(std::vector<std::uint8_t>(v.text.begin(), v.text.end()), kExactNumber);
    default:
        return json::to_json(json::table_value(v));
    }
}

namespace {

// The position in this list ties three places together: index 3 is `alter_table` here,
// `AlterTable` in kVariants and case 3 in read_change. A new kind must take the same position in
// all of them.
constexpr std::array<std::string_view, 9> kKinds = {
    "update", "insert", "delete", "alter_table", "bulk_insert", "drop_table", "empty_table", "ddl", "rebuild_table"};
constexpr std::array<std::string_view, 9> kVariants = {"Update",    "Insert",     "Delete", "AlterTable",  "BulkInsert",
                                                       "DropTable", "EmptyTable", "Ddl",    "RebuildTable"};

// Being noreturn matters to read_change, which dereferences `tag` right after the check that calls
// this for a missing one.
[[noreturn]] void fail(const std::string &message) {
    throw json::ReadError(message, {});
}

std::string expected_kinds() {
    std::string out = "one of ";
    for (std::size_t i = 0; i < kKinds.size(); ++i) {
        if (i) out += ", ";
        out += fmt::format("`{}`", kKinds[i]);
    }
    return out;
}

// Reads the kind's members from `rest` (the object itself, or the array's elements after the
// type) in declaration order.
template <class T, class F>
T read_members(const json::Node &rest, std::size_t kind, std::vector<std::string_view> fields, F &&fill) {
    // Taken before `fields` is moved into the reader, after which its size can no longer be relied
    // on.
    const std::size_t count = fields.size();
    // Only a too-long array form is cut to its fields first; a record is read where it lies.
    std::optional<json::Node> cut;
    if (rest.is_array() && rest.items.size() > count) {
        cut.emplace();
        cut->kind = json::Kind::Array;
        cut->items.assign(rest.items.begin(), rest.items.begin() + static_cast<std::ptrdiff_t>(count));
    }
    json::RecordReader r(cut ? *cut : rest, fmt::format("struct variant Change::{}", kVariants[kind]),
                         std::move(fields));
    T out = fill(r);
    r.finish();
    // Checked after the members are read, so a bad member is reported ahead of a wrong length. An
    // update given eight values after its type has its first six read, then fails with "invalid
    // length 8, expected 6 elements in sequence".
    if (rest.is_array() && rest.items.size() > count)
        fail(fmt::format("invalid length {}, expected {} element{} in sequence", rest.items.size(), count,
                         count == 1 ? "" : "s"));
    return out;
}

using Strings = std::vector<std::string>;

// Declared ahead because Change::read_json, outside the unnamed namespace, calls it before its
// definition.
Change read_change(const json::Node &n);

} // namespace

// A tagged record is buffered before its members are read, so its errors carry no position.
Change Change::read_json(const json::Node &in) {
    try {
        return read_change(in);
    } catch (const json::ReadError &e) {
        throw json::ReadError(e.message(), {});
    }
}

namespace {

Change read_change(const json::Node &n) {
    if (n.table) {
        json::Node arrays = n;
        json::expand_tables(arrays);
        return read_change(arrays);
    }
    if (!n.is_object() && !n.is_array()) json::fail_type(n, "internally tagged enum Change");
    const json::Node *tag = nullptr;
    json::Node tail;
    if (n.is_object()) {
        tag = n.find("type");
    } else {
        if (!n.items.empty()) tag = &n.items[0];
        tail.kind = json::Kind::Array;
        // The array form without its type: `["empty_table","1","public","t"]` leaves
        // `["1","public","t"]`. An object is passed on whole instead, its `type` member included.
        if (n.items.size() > 1) tail.items.assign(n.items.begin() + 1, n.items.end());
    }
    const json::Node &rest = n.is_object() ? n : tail;
    // An empty array ends here too, as it has no first element to serve as the type.
    if (!tag) fail("missing field `type`");
    if (!tag->is_string()) json::fail_type(*tag, "variant identifier");
    std::size_t kind = 0;
    // An exact, case-sensitive match: "delete" stops at 2, while "Delete" runs to the end of the
    // list and is refused.
    while (kind < kKinds.size() && kKinds[kind] != tag->str)
        ++kind;
    if (kind == kKinds.size()) fail(fmt::format("unknown variant `{}`, expected {}", tag->str, expected_kinds()));

    // `i` is the position in the field list given to read_members, so that list and the indices
    // must change together.
    auto s = [](json::RecordReader &r, std::size_t i) { return r.required<std::string>(i); };
    using namespace change;
    switch (kind) {
    case 0:
        // Braced initialisers run left to right, so the members are read in the listed order and
        // the first one at fault is the one reported.
        return {read_members<Update>(
            rest, kind, {"id", "schema", "table", "primary_key", "old_data", "new_data"},
            [&](json::RecordReader &r) { return Update{s(r, 0), s(r, 1), s(r, 2), s(r, 3), s(r, 4), s(r, 5)}; })};
    case 1:
        return {read_members<Insert>(rest, kind, {"id", "schema", "table", "data"}, [&](json::RecordReader &r) {
            return Insert{s(r, 0), s(r, 1), s(r, 2), s(r, 3)};
        })};
    case 2:
        // old_data came later than the array form: only the object form carries it.
        if (rest.is_array())
            return {
                // A fifth value after the type is not taken as old_data: the field list holds four
                // names, so read_members refuses the array for its length.
                read_members<Delete>(rest, kind, {"id", "schema", "table", "primary_key"}, [&](json::RecordReader &r) {
                    return Delete{s(r, 0), s(r, 1), s(r, 2), s(r, 3), std::nullopt};
                })};
        return {read_members<Delete>(rest, kind, {"id", "schema", "table", "primary_key", "old_data"},
                                     [&](json::RecordReader &r) {
                                         return Delete{s(r, 0), s(r, 1), s(r, 2), s(r, 3), r.optional<std::string>(4)};
                                     })};
    case 3:
        return {read_members<AlterTable>(rest, kind, {"id", "schema", "table", "sql", "rollback_sql"},
                                         [&](json::RecordReader &r) {
                                             return AlterTable{s(r, 0), s(r, 1), s(r, 2), s(r, 3), s(r, 4)};
                                         })};
    case 4:
        return {read_members<BulkInsert>(rest, kind, {"id", "schema", "table", "columns", "rows"},
                                         [&](json::RecordReader &r) {
                                             BulkInsert b;
                                             b.id = s(r, 0);
                                             b.schema = s(r, 1);
                                             b.table = s(r, 2);
                                             // The column names and rows are read independently; a
                                             // row whose width differs from the column count is
                                             // only met when the insert runs.
                                             b.columns = r.required<Strings>(3);
                                             b.rows = r.required<BulkRows>(4);
                                             return b;
                                         })};
    case 5:
        // cascade came later than the array form: only the object form carries it.
        if (rest.is_array())
            return {read_members<DropTable>(rest, kind, {"id", "schema", "table"}, [&](json::RecordReader &r) {
                return DropTable{s(r, 0), s(r, 1), s(r, 2)};
            })};
        return {read_members<DropTable>(rest, kind, {"id", "schema", "table", "cascade"}, [&](json::RecordReader &r) {
            // An object without `cascade` reads as false, the same value the array form gets from
            // the struct's default.
            return DropTable{s(r, 0), s(r, 1), s(r, 2), r.optional<bool>(3).value_or(false)};
        })};
    case 6:
        return {read_members<EmptyTable>(rest, kind, {"id", "schema", "table"}, [&](json::RecordReader &r) {
            return EmptyTable{s(r, 0), s(r, 1), s(r, 2)};
        })};
    case 7:
        // The search path came later than the array form: only the object form carries it.
        if (rest.is_array())
            return {read_members<Ddl>(rest, kind, {"id", "sql"}, [&](json::RecordReader &r) {
                // Without a search path, PostgreSQL runs the text as one statement; a path given
                // in the object form makes it a script in its own transaction or savepoint.
                return Ddl{s(r, 0), s(r, 1), std::nullopt};
            })};
        return {read_members<Ddl>(rest, kind, {"id", "sql", "search_path"}, [&](json::RecordReader &r) {
            return Ddl{s(r, 0), s(r, 1), r.optional<std::string>(2)};
        })};
    // Index 8, as unknown types were refused above. A kind added to the lists without a case of
    // its own would land here and be read as a rebuild.
    default:
        // The table came later than the array form: only the object form names it.
        if (rest.is_array())
            return {read_members<RebuildTable>(rest, kind, {"id", "sql"}, [&](json::RecordReader &r) {
                // With no table named, pg_rebuild refuses the change, so on PostgreSQL a rebuild
                // has to come in the object form. The SQLite rebuild uses the script alone.
                return RebuildTable{s(r, 0), s(r, 1), std::nullopt, std::nullopt};
            })};
        return {read_members<RebuildTable>(rest, kind, {"id", "sql", "schema", "table"}, [&](json::RecordReader &r) {
            return RebuildTable{s(r, 0), s(r, 1), r.optional<std::string>(2), r.optional<std::string>(3)};
        })};
    }
}

} // namespace

} // namespace korvanta::tabledata
