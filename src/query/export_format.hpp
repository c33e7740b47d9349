#pragma once
// The byte layout of query export files: CSV (with a UTF-8 byte-order mark), JSON Lines and JSON.
// Everything appends to a text buffer, so the same code serves the file writer and the tests.
#include "util/json.hpp"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::query {

enum class ExportFormat { Csv, Jsonl, Json };

/// "csv", "jsonl" or "json", letter case counting; anything else throws korvanta::Error.
ExportFormat parse_export_format(std::string_view text);

struct ExportCell;

/// The result columns as the export writes them: the names in order for CSV, and for the JSON
/// formats the members sorted by name (byte order), a repeated name keeping its last column.
class ExportColumns {
public:
    ExportColumns() = default;
    explicit ExportColumns(std::vector<std::string> names);
    bool empty() const { return names_.empty(); }
    const std::vector<std::string> &names() const { return names_; }

private:
    friend void format_export_cells(std::string &, ExportFormat, const ExportColumns &, std::span<const ExportCell>,
                                    bool, const std::vector<bool> &);
    struct Member {
        std::string key; // the escaped name with its quotes and the colon
        std::size_t column;
    };
    std::vector<std::string> names_;
    std::vector<Member> members_;
};

/// The text of one CSV cell: null empty, text as it is, anything else its compact JSON; a text
/// cell starting with a tab, CR, "+", "-", "=" or "@" gets a leading apostrophe (spreadsheets
/// would run it as a formula), while numbers are written as they are (a JSON number, or a text
/// with `number` set: a server's numeric column); quoted when it holds a comma, double quote, LF
/// or CR.
std::string csv_cell(const Json &value, bool number = false);
/// Appends `cell` rendered as csv_cell does, without building a copy for plain texts.
void append_csv_cell(std::string &out, const Json &value, bool number = false);

/// The byte-order mark and the header line.
void write_csv_opening(std::string &out, const ExportColumns &columns);
void write_json_opening(std::string &out);
void write_json_closing(std::string &out);

/// Which cells of a row hold numbers written as text (by position; missing = not a number).
using NumberCells = std::vector<bool>;

/// One cell as a driver hands it over, with no Json row in between: SQL null, a text (the
/// server's bytes, invalid UTF-8 replaced by U+FFFD when written) or any other value.
struct ExportCell {
    enum class Kind { Null, Text, Value };
    Kind kind = Kind::Null;
    std::string_view text;
    const Json *value = nullptr;

    static ExportCell null() { return {}; }
    static ExportCell of_text(std::string_view t) { return {Kind::Text, t, nullptr}; }
    static ExportCell of_value(const Json &v) { return {Kind::Value, {}, &v}; }
};

/// One data row of cells (missing trailing cells count as null); the same bytes as
/// format_export_row writes for the cells' Json values.
void format_export_cells(std::string &out, ExportFormat format, const ExportColumns &columns,
                         std::span<const ExportCell> cells, bool first_row, const NumberCells &numbers = {});

/// One data row (a JSON array of cells; missing trailing cells count as null).
void format_export_row(std::string &out, ExportFormat format, const ExportColumns &columns, const Json &row,
                       bool first_row, const NumberCells &numbers = {});

/// Appends a JSON value compactly: strings escaped as JSON requires (invalid UTF-8 replaced by
/// U+FFFD), every other character as UTF-8.
void append_json_value(std::string &out, const Json &value);

} // namespace korvanta::query
