#pragma once
// One staged change as the pending-changes queue sends it: a record tagged by "type".
#include "util/json.hpp"
#include "util/json_read.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace korvanta::tabledata {

/// A value of a change as it will be bound, from its parsed form: a number that a 64-bit integer
/// holds exactly stays a number; any other number is kept as the text it was written with
/// (a JSON binary value tagged kExactNumber, which no parsed text can produce); an array or an
/// object becomes its compact JSON text, its numbers and members exactly as written.
Json exact_value(const json::Node &n);
/// The subtype of the binary values that carry a number's text.
inline constexpr std::uint8_t kExactNumber = 0x4e;
/// The subtype of the binary values that carry a binary column's bytes, read from their hex text.
inline constexpr std::uint8_t kBytes = 0x62;

/// A bulk insert's rows: per value its kind and its text, held as the request's table (shared
/// with the request, not copied). A number is the text it was written with; a nested array or
/// object is its compact JSON text, as a string.
class BulkRows {
public:
    BulkRows() = default;
    explicit BulkRows(std::shared_ptr<const json::Table> table) : table_(std::move(table)) {}
    /// The rows of a parsed array of arrays, a table or a tree; throws ReadError as a reader does.
    static BulkRows read_json(const json::Node &n);

    std::size_t size() const { return table_ ? table_->size() : 0; }
    bool empty() const { return size() == 0; }
    std::size_t width(std::size_t row) const { return table_->width(row); }
    json::Table::Value at(std::size_t row, std::size_t column) const { return table_->at(row, column); }

private:
    std::shared_ptr<const json::Table> table_;
};

/// A bulk insert's value as exact_value makes it from its parsed form.
Json bulk_value(const json::Table::Value &v);

namespace change {
// primary_key, old_data, new_data and data hold JSON text, read only when the change runs. An
// update's old_data (and a delete's, when given) are the values the user saw: the row must
// still hold them for the change to apply.
struct Update {
    std::string id, schema, table, primary_key, old_data, new_data;
};
struct Insert {
    std::string id, schema, table, data;
};
struct Delete {
    std::string id, schema, table, primary_key;
    /// Optional: JSON text of the row's values as the user saw them; the row must still hold them.
    std::optional<std::string> old_data;
};
struct AlterTable {
    std::string id, schema, table, sql, rollback_sql; // rollback_sql is carried, never run
};
struct BulkInsert {
    std::string id, schema, table;
    std::vector<std::string> columns;
    BulkRows rows;
};
struct DropTable {
    std::string id, schema, table;
    bool cascade = false; // the user acknowledged the dependents that go with it
};
struct EmptyTable {
    std::string id, schema, table;
};
struct Ddl {
    std::string id, sql;
    // Given, sql is a script whose statements take effect together, their bare names resolved in
    // this schema only while they run; the session's own search path is left as it was.
    std::optional<std::string> search_path;
};
struct RebuildTable {
    std::string id, sql;
    // The table being rebuilt; on PostgreSQL its readiness is checked again before the script runs.
    std::optional<std::string> schema, table;
};
} // namespace change

/// A staged change; read from an object with "type" anywhere in it, or from an array whose
/// first element is the type and the rest the kind's members in order.
struct Change {
    std::variant<change::Update, change::Insert, change::Delete, change::AlterTable, change::BulkInsert,
                 change::DropTable, change::EmptyTable, change::Ddl, change::RebuildTable>
        v;
    static Change read_json(const json::Node &n);
};

} // namespace korvanta::tabledata
