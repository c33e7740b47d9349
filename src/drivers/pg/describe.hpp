#pragma once
// Statement description without execution, and the per-connection cache of type names that
// result columns are described with.
#include "drivers/pg/pg.hpp"

#include <map>
#include <string>
#include <vector>

namespace korvanta::pg {

/// Parses and describes one statement (unnamed prepared statement) without running it: the
/// result holds the column names and types and no rows. Throws pg::Error.
Result describe_statement(Conn &c, const std::string &sql);

/// A type of the connected database that is not built in.
struct TypeInfo {
    std::string name;
    std::string schema;
    char kind = 'b'; // pg_type.typtype: b c d e p r m
    bool is_array = false;
};

/// Type names of one connection, looked up once per type (never per cell).
class TypeCache {
public:
    /// The entry of the type, or nullptr before it was loaded (or when the server has none).
    const TypeInfo *find(unsigned oid) const;
    /// Looks up in one query the types of `oids` that are not cached yet. Throws pg::Error.
    void load(Conn &c, const std::vector<unsigned> &oids);

private:
    std::map<unsigned, std::optional<TypeInfo>> types_;
};

} // namespace korvanta::pg
