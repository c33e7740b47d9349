/*
 * Turns MySQL and MariaDB result cells into JSON values and describes their columns, working from
 * the protocol type number and flags of the field. mysql_row_to_json walks a row and hands a cell
 * that has a field to mysql_cell_to_json, which tests for NULL, JSON, BIT and raw bytes in that
 * order before falling back to text. No state is kept between calls, so a row must come with the
 * fields of its own result.
 */
#include "results/mysql_cells.hpp"

#include "results/json_cell.hpp"
#include "util/hex.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

namespace korvanta::query {

namespace {

constexpr unsigned kUnsignedFlag = 32, kBinaryFlag = 128, kEnumFlag = 256;

bool is_string_type(int t) {
    switch (t) {
    case 15:  // VARCHAR
    case 253: // VAR_STRING
    case 254: // STRING
    case 247: // ENUM
    case 248: // SET
    case 249: // TINY_BLOB
    case 250: // MEDIUM_BLOB
    case 251: // LONG_BLOB
    case 252: // BLOB
    case 245: // JSON
        return true;
    default:
        return false;
    }
}

} // namespace

std::string mysql_type_text(const mysql::Field &f) {
    const bool uns = (f.flags & kUnsignedFlag) != 0;
    const bool bin = (f.flags & kBinaryFlag) != 0;
    auto with_sign = [&](const char *base) { return uns ? std::string(base) + " UNSIGNED" : std::string(base); };
    switch (f.type) {
    case 0:
    case 246:
        return "DECIMAL";
    case 1:
        // Length is tested before the sign, so a TINYINT of length 1 is BOOLEAN even with the
        // unsigned flag; length 4 with flag 32 gives TINYINT UNSIGNED.
        if (f.length == 1) return "BOOLEAN";
        return with_sign("TINYINT");
    case 2:
        return with_sign("SMALLINT");
    case 3:
        return with_sign("INT");
    case 4:
        return "FLOAT";
    case 5:
        return "DOUBLE";
    case 6:
        return "NULL";
    case 7:
        return "TIMESTAMP";
    case 8:
        return with_sign("BIGINT");
    case 9:
        return with_sign("MEDIUMINT");
    case 10:
        return "DATE";
    case 11:
        return "TIME";
    case 12:
        return "DATETIME";
    case 13:
        return "YEAR";
    case 15:
    case 253:
        return bin ? "VARBINARY" : "VARCHAR";
    case 16:
        return "BIT";
    case 245:
        return "JSON";
    case 247:
        return "ENUM";
    case 248:
        return "SET";
    case 249:
        return bin ? "TINYBLOB" : "TINYTEXT";
    case 250:
        return bin ? "MEDIUMBLOB" : "MEDIUMTEXT";
    case 251:
        return bin ? "LONGBLOB" : "LONGTEXT";
    case 252:
        return bin ? "BLOB" : "TEXT";
    case 254:
        // The binary flag wins: type 254 with flags 384 (128 + 256) is BINARY, with 256 alone
        // ENUM, with neither CHAR.
        if (bin) return "BINARY";
        if (f.flags & kEnumFlag) return "ENUM";
        return "CHAR";
    case 255:
        return "GEOMETRY";
    default:
        return fmt::format("UNKNOWN({})", f.type);
    }
}

bool mysql_bytes_column(const mysql::Field &f) {
    // Both tests are needed: a type outside the list stays text even when the field counts as
    // binary.
    if (!f.is_binary()) return false;
    switch (f.type) {
    case 15:  // VARCHAR
    case 253: // VAR_STRING
    case 254: // STRING
    case 249: // TINY_BLOB
    case 250: // MEDIUM_BLOB
    case 251: // LONG_BLOB
    case 252: // BLOB
    case 255: // GEOMETRY
        return true;
    default:
        return false;
    }
}

std::vector<ColumnInfo> mysql_column_info(const std::vector<mysql::Field> &fields) {
    std::vector<ColumnInfo> out;
    out.reserve(fields.size());
    for (const auto &f : fields)
        out.push_back(result_column(f.name, mysql_type_text(f)));
    return out;
}

Json mysql_cell_to_json(const mysql::Field &f, bool json_column, const std::optional<std::string> &cell) {
    if (!cell) return nullptr;
    // The caller's json_column mark works for a field of another type too, and it wins over the
    // BIT and bytes handling below.
    if (json_column || f.type == 245) return parse_json_or_text(*cell);
    if (f.type == 16) {
        // BIT arrives as its bytes, most significant first: shown as the number they make.
        std::uint64_t v = 0;
        // The bytes 01 02 give (1 << 8) | 2 = 258; an empty cell gives 0.
        for (unsigned char c : *cell)
            v = (v << 8) | c;
        // Up to 2^53 - 1 a double holds the integer exactly; a larger value goes out as decimal
        // text so that no digit is rounded.
        if (v <= 9007199254740991ULL) return v;
        return std::to_string(v);
    }
    if (mysql_bytes_column(f)) return hex_bytes_text(*cell);
    return utf8_lossy(*cell);
}

Json mysql_row_to_json(const std::vector<mysql::Field> &fields, const std::vector<bool> &json_columns,
                       const std::vector<std::optional<std::string>> &row) {
    Json a = Json::array();
    a.get_ref<Json::array_t &>().reserve(row.size());
    for (std::size_t i = 0; i < row.size(); ++i) {
        // Cells beyond the field list still get an entry, as text or null, so the array is as long
        // as the row.
        if (i < fields.size())
            a.push_back(mysql_cell_to_json(fields[i], i < json_columns.size() && json_columns[i], row[i]));
        else
            a.push_back(row[i] ? Json(utf8_lossy(*row[i])) : Json());
    }
    return a;
}

std::string mysql_text(const mysql::Field &f, const std::optional<std::string> &cell) {
    // NULL and a column that is not a string type both give "", so a caller cannot tell them from
    // an empty text.
    if (!cell || !is_string_type(f.type)) return {};
    return utf8_lossy(*cell);
}

} // namespace korvanta::query
