#pragma once
// Strict JSON input. Every argument and record the system reads goes through here, so the
// reader's texts ("invalid type: ..., expected ...", "missing field `x`", ...) live in one place.
#include "util/error.hpp"
#include "util/json.hpp"

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace korvanta::json {

enum class Kind : std::uint8_t { Null, Bool, UInt, Int, Float, String, Array, Object };

struct Pos {
    std::uint32_t line = 0; // 0: no position (value did not come from text)
    std::uint32_t column = 0;
};

struct Member;

/// An array of arrays of scalars held compactly: per value its kind and its text, the rows one
/// after the other. A large table of a request (an import's rows) costs about its text this way,
/// where a tree of nodes costs many times that.
class Table {
public:
    struct Value {
        Kind kind = Kind::Null; // Null, Bool, UInt, Int, Float or String
        bool boolean = false;
        std::string_view text; // a string's characters, a number as written; empty otherwise
    };

    std::size_t size() const { return row_ends_.size(); }
    bool empty() const { return row_ends_.empty(); }
    std::size_t values() const { return kinds_.size(); }
    std::size_t width(std::size_t row) const { return row_ends_[row] - row_begin(row); }
    Value at(std::size_t row, std::size_t column) const;

    /// Appends a value to the row being made; end_row closes it.
    void add(Kind kind, bool boolean, std::string_view text);
    /// As add, for a number or string whose text the caller has appended to text() from `begin` on.
    void add_written(Kind kind, std::size_t begin);
    std::string &text() { return text_; }
    void end_row() { row_ends_.push_back(static_cast<std::uint32_t>(kinds_.size())); }
    void shrink_to_fit();
    bool operator==(const Table &) const = default;

private:
    enum class Tag : std::uint8_t { Null, False, True, UInt, Int, Float, String };
    std::size_t row_begin(std::size_t row) const { return row == 0 ? 0 : row_ends_[row - 1]; }
    static Tag tag_of(Kind kind, bool boolean);
    void push(Tag tag);

    std::string text_;                    // every value's text, one after the other
    std::vector<std::uint32_t> ends_;     // per value: where its text ends in text_
    std::vector<Tag> kinds_;              // per value
    std::vector<std::uint32_t> row_ends_; // per row: the index after its last value
};

/// A parsed JSON value. Objects keep every member in input order, duplicates included.
struct Node {
    Kind kind = Kind::Null;
    bool boolean = false;
    bool from_text = false;
    std::uint64_t uint = 0; // Kind::UInt: integers >= 0
    std::int64_t sint = 0;  // Kind::Int: negative integers
    double real = 0;
    std::string str;
    std::vector<Node> items;
    std::vector<Member> members;
    std::string number_text; // numbers read from text: the number exactly as written
    Pos begin;               // first byte of the value
    Pos end;                 // last byte of the value
    /// An array read as a table (parse with ParseOptions::table_values): its rows, `items` empty.
    std::shared_ptr<const Table> table;

    bool is_null() const { return kind == Kind::Null; }
    bool is_object() const { return kind == Kind::Object; }
    bool is_array() const { return kind == Kind::Array; }
    bool is_string() const { return kind == Kind::String; }
    /// The member's value; with duplicates the last one wins.
    const Node *find(std::string_view key) const;
};

struct Member {
    std::string key;
    Node value;
    Pos key_end;
};

/// A reader failure: the message, and where in the text it happened (when from text).
class ReadError : public Error {
public:
    ReadError(const std::string &message, Pos pos);
    const std::string &message() const { return message_; }
    Pos pos() const { return pos_; }

private:
    std::string message_;
    Pos pos_;
};

struct ParseOptions {
    /// A number too large for a double is kept (as infinity, with its text) rather than refused.
    bool exact_numbers = false;
    /// When not 0: an array of arrays of scalars with at least this many values is read into
    /// Node::table, its values without positions; a smaller one is read as usual.
    std::size_t table_values = 0;
};

/// Parses JSON text; syntax errors end with " at line L column C".
Node parse(std::string_view text);
Node parse(std::string_view text, const ParseOptions &options);
/// As parse, but a number too large for a double is kept (as infinity, with its text) rather
/// than refused: for values that are handed on as written.
Node parse_exact(std::string_view text);
/// The value of a table read from text, as parse would have made it (without positions).
Node table_value(const Table::Value &v);
/// Replaces every table in the tree by the arrays it stands for.
void expand_tables(Node &n);
/// Whether the tree holds a table.
bool has_tables(const Node &n);
/// Builds a node from an in-memory value (no positions, no duplicates).
Node from_json(const Json &j);
/// The plain JSON value of a node (with duplicates the last member wins).
Json to_json(const Node &n);

/// How a found value is named in type errors: "null", "integer `5`", "string \"a\"", ...
std::string describe(const Node &n);
/// Rust-style Debug rendering of a string, quotes included.
std::string debug_string(std::string_view s);
/// "floating point" rendering: shortest round-trip digits, always with a point or exponent.
std::string format_float(double d);

[[noreturn]] void fail_type(const Node &n, std::string_view expected);
[[noreturn]] void fail_value(const Node &n, std::string_view expected);
/// Error position for a value: scalars at their last byte, containers at their first.
Pos error_pos(const Node &n);

template <class T> struct Read; // specialised per type below; records provide `static T read_json(const Node&)`

template <class T>
concept HasReadJson = requires(const Node &n) {
    { T::read_json(n) } -> std::same_as<T>;
};

template <class T> T read(const Node &n) {
    if constexpr (HasReadJson<T>) {
        return T::read_json(n);
    } else {
        return Read<T>::read(n);
    }
}

template <> struct Read<std::string> { static std::string read(const Node &n); };
template <> struct Read<bool> { static bool read(const Node &n); };
template <> struct Read<double> { static double read(const Node &n); };
template <> struct Read<Json> {
    static Json read(const Node &n) { return to_json(n); }
};
template <> struct Read<Node> {
    static Node read(const Node &n) { return n; }
};

/// Integer reading with serde's names: "i64", "u16", ...
std::int64_t read_integer(const Node &n, std::int64_t lo, std::uint64_t hi, std::string_view name);

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) struct Read<T> {
    static constexpr const char *name() {
        if constexpr (std::is_signed_v<T>) {
            return sizeof(T) == 8 ? "i64" : sizeof(T) == 4 ? "i32" : sizeof(T) == 2 ? "i16" : "i8";
        } else {
            return sizeof(T) == 8 ? "u64" : sizeof(T) == 4 ? "u32" : sizeof(T) == 2 ? "u16" : "u8";
        }
    }
    static T read(const Node &n) {
        if constexpr (std::is_same_v<T, std::uint64_t>) {
            if (n.kind == Kind::UInt) return n.uint;
        }
        return static_cast<T>(read_integer(n, static_cast<std::int64_t>(std::numeric_limits<T>::min()),
                                           static_cast<std::uint64_t>(std::numeric_limits<T>::max()), name()));
    }
};

template <class T> struct Read<std::optional<T>> {
    static std::optional<T> read(const Node &n) {
        if (n.is_null()) return std::nullopt;
        return json::read<T>(n);
    }
};

template <class T> struct Read<std::vector<T>> {
    static std::vector<T> read(const Node &n) {
        if (n.table) {
            Node rows = n;
            expand_tables(rows);
            return read(rows);
        }
        if (!n.is_array()) fail_type(n, "a sequence");
        std::vector<T> out;
        out.reserve(n.items.size());
        for (const auto &item : n.items)
            out.push_back(json::read<T>(item));
        return out;
    }
};

template <class T> struct Read<std::map<std::string, T>> {
    static std::map<std::string, T> read(const Node &n) {
        if (!n.is_object()) fail_type(n, "a map");
        std::map<std::string, T> out;
        for (const auto &m : n.members)
            out[m.key] = json::read<T>(m.value);
        return out;
    }
};

/// Reads a record given as an object (by field name) or as an array (fields in declaration
/// order), reporting the same first error as a derived reader would: the earliest failing
/// value in input order, then the first missing field in declaration order.
class RecordReader {
public:
    /// `expecting` is the record's type text, e.g. "struct ConnectionInput".
    RecordReader(const Node &n, std::string expecting, std::vector<std::string_view> fields);
    RecordReader(const RecordReader &) = delete;
    RecordReader &operator=(const RecordReader &) = delete;

    template <class T> T required(std::size_t field) { return get<T>(field, Missing::Fail, T{}); }
    /// Absent or null reads as nullopt (in array form the element must still be there).
    template <class T> std::optional<T> optional(std::size_t field) {
        return get<std::optional<T>>(field, Missing::DefaultInObject, std::nullopt);
    }
    /// Absent (also a short array) reads as the default.
    template <class T> T with_default(std::size_t field, T def) {
        return get<T>(field, Missing::Default, std::move(def));
    }
    /// Whether the field was given at all.
    bool present(std::size_t field) const { return value_of(field) != nullptr; }
    /// Throws the first error found, if any. Call once after reading every field.
    void finish();

private:
    enum class Missing { Fail, Default, DefaultInObject };

    template <class T> T get(std::size_t field, Missing missing, T def) {
        const Node *v = value_of(field);
        if (!v) {
            if (missing == Missing::Fail || (missing == Missing::DefaultInObject && !node_.is_object()))
                note_missing(field);
            return def;
        }
        try {
            return json::read<T>(*v);
        } catch (const ReadError &e) {
            note(index_of(field), e);
            return def;
        }
    }
    const Node *value_of(std::size_t field) const;
    std::size_t index_of(std::size_t field) const;
    void note(std::size_t index, const ReadError &e);
    void note_missing(std::size_t field);

    std::optional<Node> expanded_; // a record given as a table, as arrays
    const Node &node_;
    std::string expecting_;
    std::vector<std::string_view> fields_;
    std::vector<int> member_of_field_; // object form: member index per field, -1 when absent
    std::optional<std::pair<std::size_t, ReadError>> first_;
    std::optional<std::size_t> first_missing_;
};

/// Reads T from JSON text; the error text ends with the position ("... at line 1 column 5").
template <class T> T read_text(std::string_view text) {
    Node n = parse(text);
    return read<T>(n);
}

/// The full text of a reader failure, with its position when it came from text.
std::string error_text(const ReadError &e);

} // namespace korvanta::json
