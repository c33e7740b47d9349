/*
 * Builds the statements that change table data, and converts JSON values to the parameters each
 * engine's driver takes. An edit starts as JSON, is parsed into column and value pairs, has values
 * shown as text turned back by read_shown_values, and then goes through build_update, build_insert
 * or build_delete, which return SQL together with its parameters. Updates and deletes find their
 * row by its locator plus the values the user saw, so a row changed in between matches nothing and
 * check_single_row reports it. Numbered or not, placeholders and parameters are produced side by
 * side and must stay in the same order. The bulk builders return text alone.
 */
#include "tabledata/statements.hpp"

#include "sql/quote.hpp"
#include "tabledata/page_sql.hpp"
#include "util/error.hpp"
#include "util/hex.hpp"
#include "util/json_read.hpp"
#include "util/strings.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>

namespace korvanta::tabledata {

namespace {

// MySQL quotes names with backticks, the other two with double quotes; column_name makes the same
// choice, so the two have to agree.
std::string table_name(Engine e, const std::string &schema, const std::string &table) {
    return e == Engine::MySql ? sql::quote_mysql_qualified(schema, table) : sql::quote_qualified(schema, table);
}

std::string column_name(Engine e, const std::string &c) {
    return e == Engine::MySql ? sql::quote_backtick(c) : sql::quote_ident(c);
}

// Binary JSON values carry two different things here, told apart by subtype: raw bytes and the
// digits of an exact number. Testing is_binary alone would mix them up.
bool is_bytes(const Json &v) {
    return v.is_binary() && v.get_binary().has_subtype() && v.get_binary().subtype() == kBytes;
}

// The result points into the JSON value, so it is valid only while that value lives unchanged.
std::string_view bytes_of(const Json &v) {
    const auto &b = v.get_binary();
    return {reinterpret_cast<const char *>(b.data()), b.size()};
}

// MySQL/MariaDB bytes travel as hex digits: a text parameter would pass through the session's
// character set on its way to a binary column.
std::string hex_digits(const Json &v) {
    // Cuts the two leading characters off hex_bytes_text's result, since UNHEX takes bare digits.
    return hex_bytes_text(bytes_of(v)).substr(2);
}

std::string placeholder(Engine e, std::size_t n) {
    return e == Engine::Postgres ? fmt::format("${}", n) : std::string("?");
}

// The UNHEX here and the hex digits sent by as_text and json_to_mysql_param belong together;
// changing one side alone would store the digits themselves.
std::string placeholder(Engine e, std::size_t n, const Json &value) {
    if (e == Engine::MySql && is_bytes(value)) return "UNHEX(?)";
    return placeholder(e, n);
}

// "col = ph" items joined by `sep`, numbered on from `first`.
std::string assignments(Engine e, const ColumnValues &list, std::size_t first, const char *sep,
                        std::vector<Json> &params) {
    // On PostgreSQL with `first` 1 and the columns a and b this gives "a" = $1, "b" = $2. The
    // number and the parameter advance together, one per item.
    std::string out;
    std::size_t n = first;
    for (const auto &[col, value] : list) {
        if (!out.empty()) out += sep;
        out += column_name(e, col) + " = " + placeholder(e, n++, value);
        params.push_back(value);
    }
    return out;
}

std::string exact_number_text(const Json &v) {
    const auto &b = v.get_binary();
    return std::string(b.begin(), b.end());
}

bool is_exact_number(const Json &v) {
    return v.is_binary() && v.get_binary().has_subtype() && v.get_binary().subtype() == kExactNumber;
}

// A value compared through text on MySQL/MariaDB: never a double on the way.
Json as_text(const Json &v) {
    // The tests for exact numbers and bytes must come before dump_json, which is meant for what
    // remains. Booleans become "1" and "0" because MySQL stores them as numbers.
    if (v.is_null() || v.is_string()) return v;
    if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
    if (is_exact_number(v)) return exact_number_text(v);
    if (is_bytes(v)) return hex_digits(v);
    return dump_json(v);
}

// An empty type name counts as no type, which is how a type without a cast target is passed on.
// The pointer refers into the row and must not outlive it.
const std::string *type_of(const RowMatch &row, const std::string &column) {
    auto it = row.types.find(column);
    return it == row.types.end() || it->second.empty() ? nullptr : &it->second;
}

// The locator's equalities, then the seen values' null-safe comparisons, joined by " AND ".
std::string row_conditions(Engine e, const RowMatch &row, std::size_t first, std::vector<Json> &params) {
    // `first` is the number of the first placeholder to use, so an update can continue after its
    // SET list. Each condition text is formed with the current n before add raises it.
    std::string out;
    std::size_t n = first;
    auto add = [&](const std::string &cond, const Json &value) {
        if (!out.empty()) out += " AND ";
        out += cond;
        params.push_back(e == Engine::MySql ? as_text(value) : value);
        ++n;
    };
    for (const auto &[col, value] : row.locator) {
        // The type is looked up for MySQL alone, where the parameter travels as text: the cast
        // makes the comparison happen in the column's type. Bytes take UNHEX instead.
        const std::string *type = e == Engine::MySql && !is_bytes(value) ? type_of(row, col) : nullptr;
        std::string ph = type ? fmt::format("CAST(? AS {})", *type) : placeholder(e, n, value);
        add(column_name(e, col) + " = " + ph, value);
    }
    // A seen value may be NULL, and "= NULL" matches nothing. IS NOT DISTINCT FROM, IS and <=>
    // treat two NULLs as equal, so an unchanged NULL still matches.
    for (const auto &[col, value] : row.seen) {
        const std::string name = column_name(e, col);
        const std::string *type = type_of(row, col);
        switch (e) {
        case Engine::Postgres: {
            // Compared as the page read it: natively read types as themselves (json, which has no
            // equality, as jsonb), every other type through the text the page showed.
            // Texts compare byte for byte ("C"): a nondeterministic collation would take "ABC"
            // for "abc".
            std::string lower = type ? to_lower(*type) : std::string();
            // The order of the branches matters. json is in the native list, so it has to be
            // caught first. "character varying" is not in that list and already takes the ::text
            // branch; the bare branch for texts serves names such as "varchar" and "bpchar". With
            // no known type the last, plain comparison is used.
            const bool text = lower == "text" || lower == "character varying" || lower == "varchar" ||
                              lower == "character" || lower == "bpchar" || lower == "name";
            if (lower == "json")
                add(fmt::format("{}::jsonb IS NOT DISTINCT FROM ${}::jsonb", name, n), value);
            else if (type && !is_pg_native_type(*type))
                add(fmt::format("{}::text COLLATE \"C\" IS NOT DISTINCT FROM ${}", name, n), value);
            else if (text)
                add(fmt::format("{} COLLATE \"C\" IS NOT DISTINCT FROM ${}", name, n), value);
            else
                add(fmt::format("{} IS NOT DISTINCT FROM ${}", name, n), value);
            break;
        }
        case Engine::Sqlite:
            // Exactly what was seen: a NOCASE column would take "ABC" for "abc".
            add(name + " COLLATE BINARY IS ?", value);
            break;
        case Engine::MySql:
            // The parameter arrives in the session's character set and the column has its own, so
            // the value is converted before the bytes are compared. In a latin1 column "é" is one
            // byte, in utf8mb4 two; without CONVERT the same text would look different. The cast
            // to BINARY keeps a collation from treating "a" and "A" as equal.
            if (auto cs = row.charsets.find(col); cs != row.charsets.end() && !is_bytes(value)) {
                add(fmt::format("CAST({} AS BINARY) <=> CAST(CONVERT(? USING {}) AS BINARY)", name, cs->second), value);
                break;
            }
            add(name + " <=> " +
                    (is_bytes(value) ? std::string("UNHEX(?)")
                     : type          ? fmt::format("CAST(? AS {})", *type)
                                     : std::string("?")),
                value);
            break;
        }
    }
    return out;
}

// A NULL key value matches no row by equality: say so rather than blame another session.
void require_usable_key(const ColumnValues &locator) {
    for (const auto &[col, value] : locator)
        if (value.is_null()) throw Error(fmt::format("the row has no usable key: its key column {} is NULL", col));
}

} // namespace

// Gives the type to write inside CAST(? AS ...), or an empty string when the value should be
// compared without a cast. The data type selects the branch; the full column type supplies
// signedness and precision.
std::string mysql_cast_target(std::string_view data_type, std::string_view column_type) {
    const std::string t = to_lower(data_type);
    const std::string full = to_lower(column_type);
    // "(p,s)" or "(n)" of the column type, when it has one.
    auto args = [&]() -> std::string {
        // "decimal(10,2)" gives "(10,2)" and "datetime(6)" gives "(6)". The precision must be
        // kept: a bare DECIMAL has no decimal places and a bare DATETIME no fractions of a second,
        // so the cast value would no longer equal the stored one.
        auto open = full.find('('), close = full.find(')');
        if (open == std::string::npos || close == std::string::npos || close < open) return {};
        return full.substr(open, close - open + 1);
    };
    if (t == "bit") return "UNSIGNED";
    // "int(10) unsigned" gives UNSIGNED. A signed cast could not hold the upper half of BIGINT
    // UNSIGNED.
    if (t == "tinyint" || t == "smallint" || t == "mediumint" || t == "int" || t == "integer" || t == "bigint")
        return full.find("unsigned") != std::string::npos ? "UNSIGNED" : "SIGNED";
    if (t == "decimal" || t == "numeric" || t == "dec" || t == "fixed") return "DECIMAL" + args();
    if (t == "double" || t == "real" || t == "double precision") return "DOUBLE";
    if (t == "float") return "FLOAT";
    if (t == "date") return "DATE";
    if (t == "datetime" || t == "timestamp") return "DATETIME" + args();
    if (t == "time") return "TIME" + args();
    return {};
}

// Turns texts back into the values they stand for, in place. A value that is not a string, has no
// entry in `columns` or does not parse is left as it was.
void read_shown_values(ColumnValues &values, const ShownColumns &columns) {
    for (auto &[col, value] : values) {
        auto how = columns.find(col);
        if (!value.is_string() || how == columns.end()) continue;
        const auto &t = value.get_ref<const std::string &>();
        switch (how->second) {
        case ShownAs::Bytes:
            if (auto bytes = bytes_from_hex_text(t))
                value = Json::binary(std::vector<std::uint8_t>(bytes->begin(), bytes->end()), kBytes);
            break;
        case ShownAs::BitNumber: {
            std::uint64_t n = 0;
            auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
            // The whole text has to be one unsigned number: "12x", an empty text or a number
            // beyond 64 bits stays a string.
            if (ec == std::errc() && end == t.data() + t.size() && !t.empty()) value = n;
            break;
        }
        case ShownAs::SqliteNumber:
            // JSON has no infinity, so such a value can only arrive as one of these two texts.
            if (t == "Inf" || t == "-Inf")
                value =
                    t[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
            break;
        }
    }
}

// The order of the tests follows SQLite's own affinity rules, which look for parts of the declared
// type. INT is tested first, so "CHARINT" counts as a number. A type that is empty or blank counts
// as bytes, and unrecognised names fall through to number.
std::optional<ShownAs> sqlite_shown_as(std::string_view declared_type) {
    const std::string t = to_lower(declared_type);
    auto has = [&](const char *part) { return t.find(part) != std::string::npos; };
    if (has("int")) return ShownAs::SqliteNumber;
    if (has("char") || has("clob") || has("text")) return std::nullopt;
    if (has("blob") || t.find_first_not_of(" \t\r\n") == std::string::npos) return ShownAs::Bytes;
    return ShownAs::SqliteNumber;
}

std::optional<ShownAs> mysql_shown_as(std::string_view data_type) {
    const std::string t = to_lower(data_type);
    if (t == "binary" || t == "varbinary" || t == "tinyblob" || t == "blob" || t == "mediumblob" || t == "longblob")
        return ShownAs::Bytes;
    if (t == "bit") return ShownAs::BitNumber;
    return std::nullopt;
}

// {"b": 1, "a": 2} comes back as a, then b: the map sorts by name, so the same set of columns
// gives the same statement whatever order they were sent in. An empty object gives an empty list,
// which build_insert accepts.
ColumnValues parse_change_json(const std::string &text) {
    json::Node n;
    try {
        n = json::parse_exact(text);
    } catch (const json::ReadError &e) {
        throw Error(fmt::format("invalid change JSON: {}", e.what()));
    }
    if (!n.is_object()) throw Error("change JSON must be an object");
    std::map<std::string, Json> by_name; // byte order; the last of a repeated name wins
    for (const auto &m : n.members)
        by_name[m.key] = exact_value(m.value);
    return {by_name.begin(), by_name.end()};
}

BuiltStatement build_update(Engine e, const std::string &schema, const std::string &table, const RowMatch &row,
                            const ColumnValues &values) {
    // Checked before any SQL is formed. Without a locator the WHERE would rest on the seen values
    // alone, or be empty.
    if (row.locator.empty())
        throw Error(e == Engine::MySql ? "cannot update a row without a primary key (MySQL has no ctid)"
                                       : "cannot update a row without a primary key or row locator");
    require_usable_key(row.locator);
    BuiltStatement s;
    // SET is built before WHERE because both push onto the same parameter list, and SQLite and
    // MySQL bind by position. With two values the WHERE starts at number 3.
    std::string set = assignments(e, values, 1, ", ", s.params);
    std::string where = row_conditions(e, row, values.size() + 1, s.params);
    s.sql = fmt::format("UPDATE {} SET {} WHERE {}", table_name(e, schema, table), set, where);
    return s;
}

// Matches by locator alone: no seen values means no check for changes made in between, and no
// types means no casts.
BuiltStatement build_update(Engine e, const std::string &schema, const std::string &table, const ColumnValues &locator,
                            const ColumnValues &values) {
    return build_update(e, schema, table, RowMatch{locator, {}, {}, {}}, values);
}

// MySQL has no DEFAULT VALUES; there an empty list runs on to "() VALUES ()", which it accepts as
// a row of defaults.
BuiltStatement build_insert(Engine e, const std::string &schema, const std::string &table, const ColumnValues &values) {
    BuiltStatement s;
    if (values.empty() && e != Engine::MySql) {
        s.sql = fmt::format("INSERT INTO {} DEFAULT VALUES", table_name(e, schema, table));
        return s;
    }
    std::string cols, phs;
    std::size_t n = 1;
    for (const auto &[col, value] : values) {
        if (!cols.empty()) {
            cols += ", ";
            phs += ", ";
        }
        cols += column_name(e, col);
        phs += placeholder(e, n++, value);
        s.params.push_back(value);
    }
    s.sql = fmt::format("INSERT INTO {} ({}) VALUES ({})", table_name(e, schema, table), cols, phs);
    return s;
}

// With no SET list the numbering starts at 1. The seen values take part here as well, so a row
// that was changed since it was read is not deleted.
BuiltStatement build_delete(Engine e, const std::string &schema, const std::string &table, const RowMatch &row) {
    if (row.locator.empty())
        throw Error(e == Engine::MySql ? "cannot delete a row without a primary key (MySQL has no ctid)"
                                       : "cannot delete a row without a primary key or row locator");
    require_usable_key(row.locator);
    BuiltStatement s;
    std::string where = row_conditions(e, row, 1, s.params);
    s.sql = fmt::format("DELETE FROM {} WHERE {}", table_name(e, schema, table), where);
    return s;
}

BuiltStatement build_delete(Engine e, const std::string &schema, const std::string &table,
                            const ColumnValues &locator) {
    return build_delete(e, schema, table, RowMatch{locator, {}, {}, {}});
}

// Two columns and two rows give ($1, $2), ($3, $4), so values are bound row by row. PostgreSQL's
// protocol counts parameters in 16 bits, so the caller has to keep rows times columns at or below
// 65535.
std::string build_pg_bulk_insert(const std::string &schema, const std::string &table,
                                 const std::vector<std::string> &columns, std::size_t rows) {
    std::string cols;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i) cols += ", ";
        cols += sql::quote_ident(columns[i]);
    }
    std::string tuples;
    // Eight bytes cover the longest usual item, "$65535, ", and four cover the brackets and comma
    // between rows. It is an estimate to avoid regrowth, not a limit.
    tuples.reserve(rows * (columns.size() * 8 + 4));
    std::size_t next = 1;
    for (std::size_t r = 0; r < rows; ++r) {
        tuples += r ? ", (" : "(";
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i) tuples += ", ";
            tuples += '$';
            tuples += std::to_string(next++);
        }
        tuples += ')';
    }
    return fmt::format("INSERT INTO {} ({}) VALUES {}", sql::quote_qualified(schema, table), cols, tuples);
}

// Names no format, so the server expects the text format, which is what append_pg_copy_row writes.
std::string build_pg_copy(const std::string &schema, const std::string &table,
                          const std::vector<std::string> &columns) {
    std::string cols;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i) cols += ", ";
        cols += sql::quote_ident(columns[i]);
    }
    return fmt::format("COPY {} ({}) FROM STDIN", sql::quote_qualified(schema, table), cols);
}

// No text is copied: the result points into the value or at a fixed literal, so it must be used
// while the value lives. An empty optional means NULL, which differs from an empty text.
std::optional<std::string_view> bulk_param_text(const json::Table::Value &v) {
    switch (v.kind) {
    case json::Kind::Null:
        return std::nullopt;
    case json::Kind::Bool:
        return std::string_view(v.boolean ? "true" : "false");
    case json::Kind::UInt:
        // "-0" is the integer 0.
        if (v.text.starts_with('-')) return std::string_view("0");
        return v.text;
    default:
        return v.text;
    }
}

// Writes one line of COPY text: fields parted by tabs and ended by a newline, appended to `out` so
// that many rows can share a buffer. The values 1, null and "a" give 1, tab, \N, tab, a.
void append_pg_copy_row(std::string &out, const BulkRows &rows, std::size_t row) {
    for (std::size_t i = 0; i < rows.width(row); ++i) {
        if (i) out += '\t';
        const std::optional<std::string_view> text = bulk_param_text(rows.at(row, i));
        if (!text) {
            // Written past the escaping below. A text that itself reads \N has its backslash
            // doubled, so the two cannot be confused.
            out += "\\N";
            continue;
        }
        const std::string_view t = *text;
        // Start of the stretch not yet copied. For a text of "a", tab, "b", the tab at place 1
        // copies "a", adds the escape and moves the start to 2; the append after the loop copies
        // "b".
        std::size_t plain = 0;
        for (std::size_t k = 0; k < t.size(); ++k) {
            const char *escape = t[k] == '\\'   ? "\\\\"
                                 : t[k] == '\n' ? "\\n"
                                 : t[k] == '\r' ? "\\r"
                                 : t[k] == '\t' ? "\\t"
                                                : nullptr;
            if (!escape) continue;
            out.append(t, plain, k - plain);
            out += escape;
            plain = k + 1;
        }
        out.append(t, plain, std::string::npos);
    }
    out += '\n';
}

// Holds one row, so it is meant to be run again with new values for each row. With no columns it
// has no placeholders and each run adds a row of defaults.
std::string build_sqlite_bulk_insert(const std::string &table, const std::vector<std::string> &columns) {
    if (columns.empty()) return fmt::format("INSERT INTO {} DEFAULT VALUES", sql::quote_qualified("main", table));
    std::string cols, phs;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i) {
            cols += ", ";
            phs += ", ";
        }
        cols += sql::quote_ident(columns[i]);
        phs += "?";
    }
    return fmt::format("INSERT INTO {} ({}) VALUES ({})", sql::quote_qualified("main", table), cols, phs);
}

// Stops after "VALUES " for the caller to append the row tuples, whose values must follow the
// order of `columns`.
std::string build_mysql_insert_head(const std::string &schema, const std::string &table,
                                    const std::vector<std::string> &columns) {
    std::string cols;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i) cols += ", ";
        cols += sql::quote_backtick(columns[i]);
    }
    return fmt::format("INSERT INTO {} ({}) VALUES ", sql::quote_mysql_qualified(schema, table), cols);
}

// SQLite's DROP TABLE knows no CASCADE, so the flag is for PostgreSQL alone.
std::string build_drop_table(const std::string &schema, const std::string &table, bool cascade) {
    return "DROP TABLE " + sql::quote_qualified(schema, table) + (cascade ? " CASCADE" : "");
}
// DELETE works on both engines, whereas SQLite has no TRUNCATE. It fires row-level delete triggers
// and can be rolled back with its transaction.
std::string build_empty_table(const std::string &schema, const std::string &table) {
    return "DELETE FROM " + sql::quote_qualified(schema, table);
}
std::string build_mysql_drop_table(const std::string &schema, const std::string &table) {
    return "DROP TABLE " + sql::quote_mysql_qualified(schema, table);
}
std::string build_mysql_empty_table(const std::string &schema, const std::string &table) {
    return "DELETE FROM " + sql::quote_mysql_qualified(schema, table);
}

// Unsigned is tested before integer, because is_number_integer is true for unsigned values too and
// reading a large one as signed would turn it negative. An empty optional stands for NULL.
std::optional<std::string> json_to_param_text(const Json &v) {
    if (v.is_null()) return std::nullopt;
    if (v.is_boolean()) return std::string(v.get<bool>() ? "true" : "false");
    if (v.is_string()) return v.get<std::string>();
    if (is_exact_number(v)) return exact_number_text(v);
    if (is_bytes(v)) return hex_bytes_text(bytes_of(v));
    if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
    if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
    return dump_json(v);
}

sqlite::Value json_to_sqlite_param(const Json &v) {
    if (v.is_null()) return std::monostate{};
    if (v.is_boolean()) return std::int64_t{v.get<bool>() ? 1 : 0};
    // SQLite integers are signed 64-bit. 9223372036854775807 still fits; 9223372036854775808 goes
    // in as a double, which may round larger values.
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(u);
        return static_cast<double>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) return v.get<double>();
    if (is_bytes(v)) {
        const auto &b = v.get_binary();
        return std::vector<std::uint8_t>(b.begin(), b.end());
    }
    if (is_exact_number(v)) {
        // REAL is all SQLite has for these; past the double range it keeps the text.
        std::string t = exact_number_text(v);
        // "1e400" overflows to infinity, so its text is kept rather than storing an infinity the
        // user never wrote.
        double d = std::strtod(t.c_str(), nullptr);
        if (std::isinf(d)) return t;
        return d;
    }
    if (v.is_string()) {
        // An integer beyond 2^53 is shown as its digits (JavaScript numbers would round it);
        // such a text, written back, is that integer again.
        const auto &t = v.get_ref<const std::string &>();
        std::int64_t n = 0;
        auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
        constexpr std::int64_t kSafe = 9007199254740991LL;
        // "9007199254740993" becomes an integer, while "42" stays text because a number that small
        // would have arrived as a number. Comparing the printed form with the input keeps texts
        // with leading zeros as they are.
        if (ec == std::errc() && end == t.data() + t.size() && (n > kSafe || n < -kSafe) && std::to_string(n) == t)
            return n;
        return t;
    }
    return dump_json(v);
}

// Close to the SQLite conversion, but large unsigned numbers and exact numbers lose nothing here,
// and digit strings stay strings.
mysql::Param json_to_mysql_param(const Json &v) {
    if (v.is_null()) return nullptr;
    if (v.is_boolean()) return std::int64_t{v.get<bool>() ? 1 : 0};
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(u);
        return u; // BIGINT UNSIGNED up to its maximum, exactly
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) return v.get<double>();
    // As text the server converts the digits to the column's type itself: DECIMAL(65,30) exactly.
    if (is_exact_number(v)) return exact_number_text(v);
    // These digits need the UNHEX(?) placeholder that goes with byte values on MySQL.
    if (is_bytes(v)) return hex_digits(v);
    if (v.is_string()) return v.get<std::string>();
    return dump_json(v);
}

// Takes the affected row count after an update or delete has run. When it throws for more than one
// row the change has already been made, so the caller must still be able to roll it back.
void check_single_row(std::uint64_t affected) {
    if (affected == 0) throw Error("row was modified or removed by another session");
    if (affected > 1) throw Error("ambiguous row match");
}

} // namespace korvanta::tabledata
