#pragma once
// The Objects panel's lists of one PostgreSQL schema: indexes, constraints, functions and
// procedures, triggers, sequences, enums, and the database's installed extensions. One catalogue
// query per list; SQLite answers empty lists, MySQL/MariaDB a refusal per kind.
#include "catalog/frame.hpp"
#include "util/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::catalog {

struct IndexInfo {
    std::string name, schema, table, definition;
    bool is_unique = false;
    std::string method;
    std::vector<std::string> columns;
    std::optional<std::int64_t> size_bytes;
    std::optional<std::string> tablespace; // null: the database's default
};

struct ConstraintInfo {
    std::string name, schema, table;
    std::string contype; // "CHECK", "UNIQUE", "EXCLUSION"
    std::string definition;
    bool deferrable = false;
    bool validated = false;
    std::vector<std::string> columns;
};

struct FunctionInfo {
    std::string name, schema, return_type;
    std::vector<std::string> argument_types; // every argument, paired with names and modes by position
    std::vector<std::string> argument_names; // every argument; empty when none is named
    /// "in", "out", "inout", "variadic" or "table" per argument; empty when all are inputs.
    std::vector<std::string> argument_modes;
    std::string language;
    std::optional<std::string> source;
    std::string kind; // "f" function, "p" procedure
};

struct TriggerInfo {
    std::string name;
    std::string schema; // of the trigger's function
    std::string table_schema, table_name;
    std::string event_manipulation; // e.g. "INSERT OR UPDATE"
    std::string action_timing;      // "BEFORE", "AFTER", "INSTEAD OF"
    std::string action_orientation; // "ROW", "STATEMENT"
    std::string action_statement;   // the CREATE TRIGGER text
    std::string enabled;            // "O", "D", "R", "A"
};

struct SequenceInfo {
    std::string name, schema, start_value, min_value, max_value, increment;
    std::optional<std::string> current_value; // null: the user may not read the sequence
    bool cycle = false;
};

struct EnumInfo {
    std::string name, schema;
    std::vector<std::string> labels;
};

struct ExtensionInfo {
    std::string name, schema, version;
    std::optional<std::string> comment;
};

void to_json(Json &j, const IndexInfo &v);
void to_json(Json &j, const ConstraintInfo &v);
void to_json(Json &j, const FunctionInfo &v);
void to_json(Json &j, const TriggerInfo &v);
void to_json(Json &j, const SequenceInfo &v);
void to_json(Json &j, const EnumInfo &v);
void to_json(Json &j, const ExtensionInfo &v);

/// Splits "a, f(b, c), d" at commas outside parentheses, each piece trimmed; an empty piece
/// between two commas stays, a trailing empty piece does not. The depth is not clamped.
std::vector<std::string> split_top_level_commas(std::string_view text);
/// The elements of a PostgreSQL text[] in its text form ("{a,\"b c\"}"); NULL elements are left out.
std::vector<std::string> parse_pg_text_array(std::string_view text);
/// "c" CHECK, "u" UNIQUE, "x" EXCLUSION; other texts unchanged.
std::string constraint_type_word(std::string_view contype);
/// The server's one-letter argument mode as the word the function form uses ("i" -> "in", ...).
std::string argument_mode_word(std::string_view mode);

// The commands; schema nullopt means "public". Lookup failure: "Connection not found".
std::vector<IndexInfo> get_indexes(OpenConnections &open, const std::string &connection_id,
                                   const std::optional<std::string> &schema);
std::vector<ConstraintInfo> get_constraints(OpenConnections &open, const std::string &connection_id,
                                            const std::optional<std::string> &schema);
std::vector<FunctionInfo> get_functions(OpenConnections &open, const std::string &connection_id,
                                        const std::optional<std::string> &schema);
std::vector<TriggerInfo> get_triggers(OpenConnections &open, const std::string &connection_id,
                                      const std::optional<std::string> &schema);
std::vector<SequenceInfo> get_sequences(OpenConnections &open, const std::string &connection_id,
                                        const std::optional<std::string> &schema);
std::vector<EnumInfo> get_enums(OpenConnections &open, const std::string &connection_id,
                                const std::optional<std::string> &schema);
std::vector<ExtensionInfo> get_extensions(OpenConnections &open, const std::string &connection_id);

} // namespace korvanta::catalog
