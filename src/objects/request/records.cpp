/*
 * Reads the column, argument and foreign-key records that sit inside editor requests. Each reader
 * lists its wire names in a fixed order and fetches them by index, which lets read_record accept
 * both objects and arrays. The readers do not normalise their input: nested in a request they rely
 * on the caller having done so, while the two column-list functions at the end do it themselves.
 */
#include "objects/request/records.hpp"

#include "objects/request/reading.hpp"

namespace korvanta::objects {

// The order is tied to the offsets in read_foreign_key_fields; moving a name here without its
// offset would put values into the wrong members.
const std::vector<std::string_view> kForeignKeyFields = {"columns",   "ref_schema", "ref_table",  "ref_columns",
                                                         "on_delete", "on_update",  "deferrable", "initially_deferred"};

// The defaults in the struct do not make nullable or is_pk optional: both must be in the request.
TableColumn TableColumn::read_json(const json::Node &n) {
    return read_record<TableColumn>(n, "TableColumn", {"name", "type", "nullable", "default", "is_pk", "unique"},
                                    [](json::RecordReader &r) {
                                        TableColumn c;
                                        c.name = r.required<std::string>(0);
                                        c.type = r.required<std::string>(1);
                                        c.nullable = r.required<bool>(2);
                                        c.default_value = r.optional<std::string>(3);
                                        c.is_pk = r.required<bool>(4);
                                        // Stays optional in the result, so a request that leaves
                                        // unique out can be told from one that sets it to false.
                                        c.unique = r.optional<bool>(5);
                                        return c;
                                    });
}

SqliteColumn SqliteColumn::read_json(const json::Node &n) {
    // Noted before reading because the callback gets only the reader, not the node. An object
    // without auto_increment yields false, while an array that stops after is_pk is an error.
    const bool positional = n.is_array();
    return read_record<SqliteColumn>(
        n, "SqliteColumn", {"name", "type", "nullable", "default", "is_pk", "auto_increment", "unique"},
        [positional](json::RecordReader &r) {
            SqliteColumn c;
            c.name = r.required<std::string>(0);
            c.type = r.required<std::string>(1);
            c.nullable = r.required<bool>(2);
            c.default_value = r.optional<std::string>(3);
            c.is_pk = r.required<bool>(4);
            // The defaults fill absent members only; the positional form gives all seven.
            c.auto_increment = positional ? r.required<bool>(5) : r.with_default<bool>(5, false);
            c.unique = positional ? r.required<bool>(6) : r.with_default<bool>(6, false);
            return c;
        });
}

// Lets a larger record place these eight fields after its own. With first at 1, columns is read at
// 1 and initially_deferred at 8.
TableForeignKey read_foreign_key_fields(json::RecordReader &r, std::size_t first) {
    TableForeignKey fk;
    fk.columns = r.required<std::vector<std::string>>(first + 0);
    fk.ref_schema = r.required<std::string>(first + 1);
    fk.ref_table = r.required<std::string>(first + 2);
    fk.ref_columns = r.required<std::vector<std::string>>(first + 3);
    fk.on_delete = r.optional<std::string>(first + 4);
    fk.on_update = r.optional<std::string>(first + 5);
    // Both deferral settings keep three states, absent, false and true, so an unstated choice is
    // not turned into an explicit one.
    fk.deferrable = r.optional<bool>(first + 6);
    fk.initially_deferred = r.optional<bool>(first + 7);
    return fk;
}

TableForeignKey TableForeignKey::read_json(const json::Node &n) {
    // read_record takes the field list by value and moves from its own copy, so the shared
    // constant stays intact between calls.
    return read_record<TableForeignKey>(n, "TableForeignKey", kForeignKeyFields,
                                        [](json::RecordReader &r) { return read_foreign_key_fields(r, 0); });
}

// All three members are required, so an argument without a name still has to send the name member,
// for example as an empty text.
FunctionArg FunctionArg::read_json(const json::Node &n) {
    return read_record<FunctionArg>(n, "FunctionArg", {"mode", "name", "type"}, [](json::RecordReader &r) {
        FunctionArg a;
        a.mode = r.required<std::string>(0);
        a.name = r.required<std::string>(1);
        a.type = r.required<std::string>(2);
        return a;
    });
}

// For lists that do not pass through read_params, hence the normalising here. Read errors leave as
// json::ReadError; converting them is up to the caller.
std::vector<TableColumn> read_table_columns(const json::Node &n) {
    return json::read<std::vector<TableColumn>>(plain_value(n));
}

// Elements may be objects or arrays, and the defaults for auto_increment and unique apply to the
// objects alone.
std::vector<SqliteColumn> read_sqlite_columns(const json::Node &n) {
    return json::read<std::vector<SqliteColumn>>(plain_value(n));
}

} // namespace korvanta::objects
