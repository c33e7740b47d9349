/*
 * Renders query rows as the bytes of a CSV, JSON Lines or JSON file, appending to a string the
 * caller owns. Column names are prepared once in ExportColumns, and each row then passes through
 * format_export_cells, which format_export_row also reaches by wrapping Json cells. CSV text is
 * scanned, guarded against formulas and quoted, while JSON text is checked as UTF-8 and escaped.
 * Nothing is remembered between calls, so the caller writes the opening first, tells which row is
 * the first, and writes the closing for JSON.
 */
#include "query/export_format.hpp"

#include "results/cells.hpp"
#include "util/error.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <map>

namespace korvanta::query {

ExportFormat parse_export_format(std::string_view text) {
    if (text == "csv") return ExportFormat::Csv;
    if (text == "jsonl") return ExportFormat::Jsonl;
    if (text == "json") return ExportFormat::Json;
    throw Error(fmt::format("unsupported export format: {} (csv | jsonl | json)", text));
}

namespace {

// Whether the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        // Bounds for the second byte, narrowed below for four lead bytes: E0 and F0 exclude
        // overlong forms, ED excludes surrogates, F4 excludes values past U+10FFFF. ED A0 80 would
        // be U+D800, and A0 lies above the 9F limit, so it is refused.
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused here, before its later bytes are
        // read.
        if (i + len > n) return false;
        const auto c1 = static_cast<unsigned char>(s[i + 1]);
        if (c1 < lo || c1 > hi) return false;
        for (std::size_t k = 2; k < len; ++k) {
            const auto ck = static_cast<unsigned char>(s[i + k]);
            if (ck < 0x80 || ck > 0xBF) return false;
        }
        i += len;
    }
    return true;
}

// Expects valid UTF-8, since bytes from 0x80 up are copied through unchecked. Plain bytes are
// copied in runs: for a"b the quote at index 1 flushes "a", writes the escape and sets run to 2,
// and the append after the loop adds "b".
void append_json_string_valid(std::string &out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run = 0; // start of the pending run of plain bytes
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Without the unsigned cast, non-ASCII bytes could be negative where char is signed and
        // would be taken for control characters.
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    out.append(s.data() + run, s.size() - run);
    out.push_back('"');
}

void append_json_string(std::string &out, std::string_view s) {
    if (valid_utf8(s))
        append_json_string_valid(out, s);
    else
        append_json_string_valid(out, utf8_lossy(s));
}

// The text a CSV cell starts from (before the formula guard and quoting).
std::string_view cell_text(const Json &v, std::string &scratch) {
    // The returned view borrows either from `v` or from `scratch`, so both must outlive it, and
    // the next call with the same scratch invalidates it. Null and an empty string both give an
    // empty text.
    if (v.is_null()) return {};
    if (v.is_string()) return v.get_ref<const std::string &>();
    scratch.clear();
    append_json_value(scratch, v);
    return scratch;
}

bool formula_start(char c) {
    return c == '\t' || c == '\r' || c == '+' || c == '-' || c == '=' || c == '@';
}

// What a cell's bytes ask for: quotes (a comma, double quote, LF or CR) and a UTF-8 check (a byte
// past ASCII). Eight bytes at a time: a field is one pass over its text, never a search per byte.
struct CsvScan {
    bool quote = false;
    bool non_ascii = false;
};

CsvScan csv_scan(std::string_view t) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
    // Non-zero when some byte of `w` equals `b` (exact as a yes/no answer).
    auto has = [](std::uint64_t w, unsigned char b) {
        // A matching byte becomes 0 in x, and subtracting 1 sets its high bit; ~x discards bytes
        // whose high bit was set already. A borrow may also flag the byte above a match (x bytes
        // 00 then 01 flag both), but never without a real match, so only zero or non-zero may be
        // read from the result.
        const std::uint64_t x = w ^ (kOnes * b);
        return (x - kOnes) & ~x & kHighs;
    };
    std::uint64_t quote = 0, high = 0;
    const char *p = t.data();
    const std::size_t n = t.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        // Copied with memcpy because the text may start at any address. Byte order doesn't matter,
        // as the result only says whether a byte occurs somewhere.
        std::memcpy(&w, p + i, 8);
        quote |= has(w, ',') | has(w, '"') | has(w, '\n') | has(w, '\r');
        high |= w & kHighs;
    }
    CsvScan r{quote != 0, high != 0};
    // The last bytes that don't fill a word, or the whole text when it is shorter than eight
    // bytes.
    for (; i < n; ++i) {
        const char c = p[i];
        r.quote |= c == ',' || c == '"' || c == '\n' || c == '\r';
        r.non_ascii |= static_cast<unsigned char>(c) >= 0x80;
    }
    return r;
}

// The caller must pass quote = true for text holding a comma, double quote, LF or CR, since the
// unquoted path copies it as it stands.
void write_csv_field(std::string &out, std::string_view text, bool guard, bool quote) {
    if (!quote) {
        if (guard) out.push_back('\'');
        out.append(text);
        return;
    }
    // The apostrophe goes inside the quotes so that it belongs to the cell's value: =a"b with the
    // guard becomes "'=a""b".
    out.push_back('"');
    if (guard) out.push_back('\'');
    // Runs up to and including each double quote, which is then doubled.
    for (std::size_t from = 0;;) {
        // When the text ends in a double quote, `from` equals its size: the search finds nothing
        // and an empty rest is appended.
        const std::size_t q = text.find('"', from);
        if (q == std::string_view::npos) {
            out.append(text.substr(from));
            break;
        }
        out.append(text.substr(from, q + 1 - from));
        out.push_back('"');
        from = q + 1;
    }
    out.push_back('"');
}

void append_csv_text(std::string &out, std::string_view text, bool guarded = true) {
    const bool guard = guarded && !text.empty() && formula_start(text.front());
    write_csv_field(out, text, guard, csv_scan(text).quote);
}

// A driver's text, which may not be valid UTF-8: replaced as a Json text of it would be.
void append_csv_raw_text(std::string &out, std::string_view text, bool guarded) {
    // One scan answers both questions, so pure ASCII text skips the UTF-8 check. Repaired text is
    // scanned anew by append_csv_text.
    const CsvScan scan = csv_scan(text);
    if (scan.non_ascii && !valid_utf8(text)) {
        append_csv_text(out, utf8_lossy(text), guarded);
        return;
    }
    const bool guard = guarded && !text.empty() && formula_start(text.front());
    write_csv_field(out, text, guard, scan.quote);
}

template <typename Int> void append_integer(std::string &out, Int v) {
    // The longest 64-bit values, signed or unsigned, take 20 characters, so the conversion cannot
    // run out of room. No terminator is written; r.ptr marks the end.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

ExportCell cell_at(std::span<const ExportCell> cells, std::size_t i) {
    return i < cells.size() ? cells[i] : ExportCell::null();
}

} // namespace

void append_json_value(std::string &out, const Json &v) {
    switch (v.type()) {
    case Json::value_t::null:
        out += "null";
        break;
    case Json::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        break;
    case Json::value_t::number_integer:
        append_integer(out, v.get<std::int64_t>());
        break;
    // Kept apart from the signed case because values above the signed maximum would change:
    // 18446744073709551615 read as int64 would print as -1.
    case Json::value_t::number_unsigned:
        append_integer(out, v.get<std::uint64_t>());
        break;
    case Json::value_t::string:
        append_json_string(out, v.get_ref<const std::string &>());
        break;
    default:
        out += dump_json(v);
        break; // floats, arrays, objects: the JSON library's own form
    }
}

// Later columns overwrite earlier ones in the map, so names id, name, id give the members id from
// column 2 and name from column 1, while CSV still writes all three. Keys are escaped here once
// instead of for every row.
ExportColumns::ExportColumns(std::vector<std::string> names) : names_(std::move(names)) {
    std::map<std::string, std::size_t> last; // std::string compares bytes as unsigned chars
    for (std::size_t i = 0; i < names_.size(); ++i)
        last[names_[i]] = i;
    members_.reserve(last.size());
    for (const auto &[name, column] : last) {
        Member m;
        append_json_string(m.key, name);
        m.key.push_back(':');
        m.column = column;
        members_.push_back(std::move(m));
    }
}

std::string csv_cell(const Json &value, bool number) {
    std::string out;
    append_csv_cell(out, value, number);
    return out;
}

void append_csv_cell(std::string &out, const Json &value, bool number) {
    std::string scratch;
    // Only text can be taken for a formula: "-5.00" of a numeric column stays a number.
    append_csv_text(out, cell_text(value, scratch), value.is_string() && !number);
}

// Header names count as text whatever their column's type, so a column named -x is written as '-x.
void write_csv_opening(std::string &out, const ExportColumns &columns) {
    out += "\xEF\xBB\xBF";
    const auto &names = columns.names();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out.push_back(',');
        append_csv_text(out, names[i]);
    }
    out.push_back('\n');
}

void write_json_opening(std::string &out) {
    out.push_back('[');
}

// The last row leaves its line open, so the bracket follows it directly. An export without rows
// reads "[]" and a line feed.
void write_json_closing(std::string &out) {
    out += "]\n";
}

void format_export_cells(std::string &out, ExportFormat format, const ExportColumns &columns,
                         std::span<const ExportCell> cells, bool first_row, const NumberCells &numbers) {
    if (format == ExportFormat::Csv) {
        // Shared by the row's cells; each text is appended before the next cell_text call
        // overwrites it.
        std::string scratch;
        // Counting columns rather than cells gives every row the same number of fields: surplus
        // cells are ignored, and null or missing ones leave nothing between the commas.
        for (std::size_t i = 0; i < columns.names_.size(); ++i) {
            if (i) out.push_back(',');
            const ExportCell cell = cell_at(cells, i);
            // Only text can be taken for a formula: "-5.00" of a numeric column stays a number.
            const bool number = i < numbers.size() && numbers[i];
            if (cell.kind == ExportCell::Kind::Text)
                append_csv_raw_text(out, cell.text, !number);
            else if (cell.kind == ExportCell::Kind::Value)
                append_csv_text(out, cell_text(*cell.value, scratch), cell.value->is_string() && !number);
        }
        out.push_back('\n');
        return;
    }
    // The separator precedes a row instead of following it, so no comma is left before the closing
    // bracket.
    if (format == ExportFormat::Json && !first_row) out += ",\n";
    out.push_back('{');
    for (std::size_t k = 0; k < columns.members_.size(); ++k) {
        if (k) out.push_back(',');
        const auto &m = columns.members_[k];
        out += m.key;
        // Members are in name order, so the cell is looked up by the member's own column, not by
        // k.
        const ExportCell cell = cell_at(cells, m.column);
        if (cell.kind == ExportCell::Kind::Text)
            append_json_string(out, cell.text);
        else if (cell.kind == ExportCell::Kind::Value)
            append_json_value(out, *cell.value);
        else
            out += "null";
    }
    out.push_back('}');
    if (format == ExportFormat::Jsonl) out.push_back('\n');
}

// The cells only point into `row`, which must stay unchanged during the call. A row that isn't an
// array yields no cells, so every column is written as null.
void format_export_row(std::string &out, ExportFormat format, const ExportColumns &columns, const Json &row,
                       bool first_row, const NumberCells &numbers) {
    std::vector<ExportCell> cells;
    if (row.is_array()) {
        cells.reserve(row.size());
        for (const Json &v : row)
            cells.push_back(ExportCell::of_value(v));
    }
    format_export_cells(out, format, columns, cells, first_row, numbers);
}

} // namespace korvanta::query
