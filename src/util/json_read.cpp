#include "util/json_read.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace korvanta::json {

namespace {

std::string with_pos(const std::string &message, Pos pos) {
    if (pos.line == 0) return message;
    return fmt::format("{} at line {} column {}", message, pos.line, pos.column);
}

} // namespace

// The base class gets the text with its position, while message_ keeps the bare text, so a caller
// can use either.
ReadError::ReadError(const std::string &message, Pos pos)
    : Error(with_pos(message, pos)), message_(message), pos_(pos) {}

std::string error_text(const ReadError &e) {
    return e.what();
}

// The caller keeps row and column within size() and width(row). Offsets are stored as ends only,
// so a value begins where the one before it ended. For the rows ["ab",5] and [true], text_ is
// "ab5" and ends_ is 2, 3, 3: at(0, 1) gives i = 1 and the text from 2 to 3, "5". The returned
// text is a view into text_, so adding values later can invalidate it.
Table::Value Table::at(std::size_t row, std::size_t column) const {
    const std::size_t i = row_begin(row) + column;
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    Value v;
    v.text = std::string_view(text_).substr(begin, ends_[i] - begin);
    switch (kinds_[i]) {
    case Tag::Null:
        break;
    case Tag::False:
    case Tag::True:
        v.kind = Kind::Bool;
        v.boolean = kinds_[i] == Tag::True;
        break;
    case Tag::UInt:
        v.kind = Kind::UInt;
        break;
    case Tag::Int:
        v.kind = Kind::Int;
        break;
    case Tag::Float:
        v.kind = Kind::Float;
        break;
    case Tag::String:
        v.kind = Kind::String;
        break;
    }
    return v;
}

// Records the current end of text_ as the end of the new value, so the value's text must be in
// place before this call. kinds_ and ends_ grow together and share one index.
void Table::push(Tag tag) {
    // Offsets of 32 bits: a request's text is far below 4 GiB (the transports refuse larger ones).
    if (text_.size() > std::numeric_limits<std::uint32_t>::max()) throw Error("a table of more than 4 GiB of text");
    kinds_.push_back(tag);
    ends_.push_back(static_cast<std::uint32_t>(text_.size()));
}

Table::Tag Table::tag_of(Kind kind, bool boolean) {
    switch (kind) {
    case Kind::Bool:
        return boolean ? Tag::True : Tag::False;
    case Kind::UInt:
        return Tag::UInt;
    case Kind::Int:
        return Tag::Int;
    case Kind::Float:
        return Tag::Float;
    case Kind::String:
        return Tag::String;
    default:
        return Tag::Null;
    }
}

void Table::add(Kind kind, bool boolean, std::string_view text) {
    const Tag tag = tag_of(kind, boolean);
    // Relies on the order of Tag: Null, False and True come before UInt and hold no text, so their
    // begin and end offsets are equal.
    if (tag >= Tag::UInt) text_.append(text);
    push(tag);
}

void Table::add_written(Kind kind, std::size_t begin) {
    const Tag tag = tag_of(kind, false);
    // For a kind without text, whatever the caller appended from begin on is dropped; otherwise it
    // would count as this value's text.
    if (tag < Tag::UInt) text_.resize(begin);
    push(tag);
}

void Table::shrink_to_fit() {
    text_.shrink_to_fit();
    ends_.shrink_to_fit();
    kinds_.shrink_to_fit();
    row_ends_.shrink_to_fit();
}

Node table_value(const Table::Value &v) {
    Node n;
    n.kind = v.kind;
    n.boolean = v.boolean;
    switch (v.kind) {
    case Kind::String:
        n.str = std::string(v.text);
        break;
    case Kind::UInt:
    case Kind::Int:
    case Kind::Float: {
        // The text was read as this kind of number already: it converts without failing.
        n.number_text = std::string(v.text);
        // The copy supplies the terminating zero that the view lacks. Without it, "12" followed in
        // the table by "34" would be converted as 1234.
        const char *text = n.number_text.c_str();
        if (v.kind == Kind::Int) {
            n.sint = std::strtoll(text, nullptr, 10);
        } else if (v.kind == Kind::Float) {
            // A number too large for a double becomes infinity here, and number_text still holds
            // its digits.
            n.real = std::strtod(text, nullptr);
        } else if (*text != '-') { // "-0" is the unsigned 0
            n.uint = std::strtoull(text, nullptr, 10);
        }
        break;
    }
    default:
        break;
    }
    return n;
}

namespace {
Node table_rows(const Table &t) {
    Node n;
    n.kind = Kind::Array;
    n.items.reserve(t.size());
    for (std::size_t r = 0; r < t.size(); ++r) {
        Node &row = n.items.emplace_back();
        row.kind = Kind::Array;
        row.items.reserve(t.width(r));
        for (std::size_t c = 0; c < t.width(r); ++c)
            row.items.push_back(table_value(t.at(r, c)));
    }
    return n;
}
} // namespace

void expand_tables(Node &n) {
    if (n.table) {
        // Moving the pointer out clears n.table, which makes the node an ordinary array. The table
        // itself is const and may be shared with copies of this node, so its values are copied out
        // and it stays unchanged.
        std::shared_ptr<const Table> t = std::move(n.table);
        n.items = std::move(table_rows(*t).items);
        // The new rows hold only scalars, so there is nothing deeper to expand.
        return;
    }
    for (auto &item : n.items)
        expand_tables(item);
    for (auto &m : n.members)
        expand_tables(m.value);
}

bool has_tables(const Node &n) {
    if (n.table) return true;
    return std::any_of(n.items.begin(), n.items.end(), [](const Node &i) { return has_tables(i); }) ||
           std::any_of(n.members.begin(), n.members.end(), [](const Member &m) { return has_tables(m.value); });
}

// Searching from the back makes the last duplicate win, in line with to_json, where later members
// overwrite earlier ones. The pointer refers into members and is valid only while that vector is
// unchanged.
const Node *Node::find(std::string_view key) const {
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        if (it->key == key) return &it->value;
    return nullptr;
}

Node from_json(const Json &j) {
    Node n;
    switch (j.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        n.kind = Kind::Null;
        break;
    case Json::value_t::boolean:
        n.kind = Kind::Bool;
        n.boolean = j.get<bool>();
        break;
    case Json::value_t::number_unsigned:
        n.kind = Kind::UInt;
        n.uint = j.get<std::uint64_t>();
        break;
    case Json::value_t::number_integer: {
        auto v = j.get<std::int64_t>();
        // Keeps the rule that UInt holds integers from 0 up and Int only negative ones: a signed 5
        // becomes UInt 5. read_integer depends on this when it picks which bound to check.
        if (v < 0) {
            n.kind = Kind::Int;
            n.sint = v;
        } else {
            n.kind = Kind::UInt;
            n.uint = static_cast<std::uint64_t>(v);
        }
        break;
    }
    case Json::value_t::number_float:
        n.kind = Kind::Float;
        n.real = j.get<double>();
        break;
    case Json::value_t::string:
        n.kind = Kind::String;
        n.str = j.get<std::string>();
        break;
    case Json::value_t::array:
        n.kind = Kind::Array;
        for (const auto &e : j)
            n.items.push_back(from_json(e));
        break;
    case Json::value_t::object:
        n.kind = Kind::Object;
        for (auto it = j.begin(); it != j.end(); ++it)
            n.members.push_back({it.key(), from_json(it.value()), {}});
        break;
    case Json::value_t::binary:
        n.kind = Kind::Null;
        break;
    }
    return n;
}

Json to_json(const Node &n) {
    switch (n.kind) {
    case Kind::Null:
        return nullptr;
    case Kind::Bool:
        return n.boolean;
    case Kind::UInt:
        return n.uint;
    case Kind::Int:
        return n.sint;
    case Kind::Float:
        return n.real;
    case Kind::String:
        return n.str;
    case Kind::Array: {
        // Expands into a temporary node and leaves n as it is. That node has no table, so the
        // recursion takes the ordinary path below.
        if (n.table) return to_json(table_rows(*n.table));
        Json a = Json::array();
        for (const auto &e : n.items)
            a.push_back(to_json(e));
        return a;
    }
    case Kind::Object: {
        Json o = Json::object();
        for (const auto &m : n.members)
            o[m.key] = to_json(m.value);
        return o;
    }
    }
    return nullptr;
}

// Walks the string by code point, not by byte, so a multi-byte character is copied or escaped as a
// whole.
std::string debug_string(std::string_view s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        Utf8Char ch = decode_utf8(s, i);
        if (ch.len == 0) { // not UTF-8 (parsed JSON never holds such bytes): kept as it is
            out += s[i++];
            continue;
        }
        switch (ch.cp) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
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
        case '\0':
            out += "\\0";
            break;
        default:
            if (is_escaped_in_description(ch.cp)) {
                out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(ch.cp));
            } else {
                out.append(s, i, ch.len);
            }
        }
        i += ch.len;
    }
    out += '"';
    return out;
}

std::string format_float(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    // Shortest digits that round-trip.
    char buf[40];
    // Tries one significant digit, then two, and stops at the first text that reads back as the
    // same double. Seventeen digits are enough for any finite double, so the loop ends with an
    // exact text in buf.
    for (int prec = 1; prec <= 17; ++prec) {
        std::snprintf(buf, sizeof buf, "%.*e", prec - 1, d);
        if (std::strtod(buf, nullptr) == d) break;
    }
    // buf: [-]d.ddde[+-]XX
    std::string s(buf);
    bool neg = s[0] == '-';
    if (neg) s.erase(0, 1);
    auto epos = s.find('e');
    int exp = std::atoi(s.c_str() + epos + 1);
    std::string digits;
    for (std::size_t k = 0; k < epos; ++k)
        if (s[k] != '.') digits += s[k];
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string out;
    int k = exp + 1; // position of the decimal point relative to digits
    // Exponents from -5 to 15 are written out, others in exponent form. 1500 gives digits "15",
    // exp 3 and k 4, so two zeros are added: "1500.0". 0.00015 has exp -4 and k -3, so three zeros
    // go before the digits. 1e16 stays "1e16".
    if (exp >= -5 && exp < 16) {
        if (k <= 0) {
            out = "0." + std::string(static_cast<std::size_t>(-k), '0') + digits;
        } else if (static_cast<std::size_t>(k) >= digits.size()) {
            out = digits + std::string(static_cast<std::size_t>(k) - digits.size(), '0') + ".0";
        } else {
            out = digits.substr(0, static_cast<std::size_t>(k)) + "." + digits.substr(static_cast<std::size_t>(k));
        }
    } else {
        out = digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += "e" + std::to_string(exp);
    }
    return neg ? "-" + out : out;
}

std::string describe(const Node &n) {
    switch (n.kind) {
    case Kind::Null:
        return "null";
    case Kind::Bool:
        return fmt::format("boolean `{}`", n.boolean ? "true" : "false");
    case Kind::UInt:
        return fmt::format("integer `{}`", n.uint);
    case Kind::Int:
        return fmt::format("integer `{}`", n.sint);
    case Kind::Float:
        return fmt::format("floating point `{}`", format_float(n.real));
    case Kind::String:
        return "string " + debug_string(n.str);
    case Kind::Array:
        return "sequence";
    case Kind::Object:
        return "map";
    }
    return "null";
}

// A value made from memory or from a table has no position, and the empty one returned here keeps
// the " at line" suffix off the message.
Pos error_pos(const Node &n) {
    if (!n.from_text) return {};
    return (n.kind == Kind::Array || n.kind == Kind::Object) ? n.begin : n.end;
}

void fail_type(const Node &n, std::string_view expected) {
    throw ReadError(fmt::format("invalid type: {}, expected {}", describe(n), expected), error_pos(n));
}

void fail_value(const Node &n, std::string_view expected) {
    throw ReadError(fmt::format("invalid value: {}, expected {}", describe(n), expected), error_pos(n));
}

std::string Read<std::string>::read(const Node &n) {
    if (n.kind != Kind::String) fail_type(n, "a string");
    return n.str;
}

bool Read<bool>::read(const Node &n) {
    if (n.kind != Kind::Bool) fail_type(n, "a boolean");
    return n.boolean;
}

// Integers are accepted as well; beyond 2^53 the conversion may round them.
double Read<double>::read(const Node &n) {
    switch (n.kind) {
    case Kind::Float:
        return n.real;
    case Kind::UInt:
        return static_cast<double>(n.uint);
    case Kind::Int:
        return static_cast<double>(n.sint);
    default:
        fail_type(n, "f64");
    }
}

// Each kind needs one bound only, since UInt is never negative and Int always is. For an 8-bit
// unsigned target, lo is 0 and hi is 255: 300 fails against hi and -1 against lo, both as invalid
// values, while 5.0 is a Float and fails as an invalid type. A hi above the signed 64-bit maximum
// would not fit the result, which is why Read<T> returns a full unsigned 64-bit value before
// calling this.
std::int64_t read_integer(const Node &n, std::int64_t lo, std::uint64_t hi, std::string_view name) {
    if (n.kind == Kind::UInt) {
        if (n.uint > hi) fail_value(n, name);
        return static_cast<std::int64_t>(n.uint);
    }
    if (n.kind == Kind::Int) {
        if (n.sint < lo) fail_value(n, name);
        return n.sint;
    }
    fail_type(n, name);
}

namespace {
// Copies the node only when it is a table, so an ordinary record is read in place.
std::optional<Node> expanded(const Node &n) {
    if (!n.table) return std::nullopt;
    Node copy = n;
    expand_tables(copy);
    return copy;
}
} // namespace

// node_ refers either to expanded_ or to the caller's node, so expanded_ has to be declared and
// initialised first, and the caller's node must outlive the reader. A node that is neither object
// nor array throws at once, since no field could be read from it.
RecordReader::RecordReader(const Node &in, std::string expecting, std::vector<std::string_view> fields)
    : expanded_(expanded(in)), node_(expanded_ ? *expanded_ : in), expecting_(std::move(expecting)),
      fields_(std::move(fields)) {
    const Node &n = node_;
    if (!n.is_object() && !n.is_array()) fail_type(n, expecting_);
    if (n.is_object()) {
        member_of_field_.assign(fields_.size(), -1);
        for (std::size_t m = 0; m < n.members.size(); ++m) {
            auto it = std::find(fields_.begin(), fields_.end(), n.members[m].key);
            // Members with unknown names are skipped without an error.
            if (it == fields_.end()) continue;
            auto f = static_cast<std::size_t>(it - fields_.begin());
            if (member_of_field_[f] >= 0) {
                // A second occurrence: text readers refuse it, in-memory values cannot have it.
                note(m, ReadError(fmt::format("duplicate field `{}`", fields_[f]), n.members[m].key_end));
                continue;
            }
            // Holds the first occurrence; a repeated one is noted as an error at its own index and
            // does not replace it.
            member_of_field_[f] = static_cast<int>(m);
        }
    }
}

// Null means that the field is absent: no such member in an object, or an array too short to reach
// it.
const Node *RecordReader::value_of(std::size_t field) const {
    if (node_.is_object()) {
        int m = member_of_field_[field];
        return m < 0 ? nullptr : &node_.members[static_cast<std::size_t>(m)].value;
    }
    return field < node_.items.size() ? &node_.items[field] : nullptr;
}

// Gives the place in the input by which errors are ranked. In object form it may be called only
// for a field that value_of found, since an absent one has index -1.
std::size_t RecordReader::index_of(std::size_t field) const {
    if (node_.is_object()) return static_cast<std::size_t>(member_of_field_[field]);
    return field;
}

// Fields are read in the caller's order, but the error with the lowest input index is kept. If
// member 2 fails first and member 1 later, member 1 is reported. On equal indexes the earlier note
// stays.
void RecordReader::note(std::size_t index, const ReadError &e) {
    if (!first_ || index < first_->first) first_.emplace(index, e);
}

void RecordReader::note_missing(std::size_t field) {
    if (node_.is_object()) {
        if (!first_missing_ || field < *first_missing_) first_missing_ = field;
        return;
    }
    // Array form: the record ends early.
    std::size_t n = fields_.size();
    std::string exp = fmt::format("{} with {} element{}", expecting_, n, n == 1 ? "" : "s");
    Pos p = node_.from_text ? node_.end : Pos{};
    // The index is one past the last element, so a failure in an element that is there takes
    // precedence. With two fields and the array [1], this notes "invalid length 1" at index 1.
    note(node_.items.size(), ReadError(fmt::format("invalid length {}, expected {}", node_.items.size(), exp), p));
}

// An array longer than the field list is noted at the index of its first extra element, so it too
// yields to a failure in an earlier element.
void RecordReader::finish() {
    if (node_.is_array() && node_.items.size() > fields_.size()) {
        std::size_t extra_at = fields_.size();
        if (node_.from_text) {
            Pos p = node_.items[extra_at].begin;
            // The reader stops at the comma before the first extra element.
            note(extra_at, ReadError("trailing characters", p));
        } else {
            note(extra_at,
                 ReadError(fmt::format("invalid length {}, expected fewer elements in array", node_.items.size()), {}));
        }
    }
    if (first_) throw first_->second;
    // Absent fields of an object have no place in the input, so they are reported only when
    // nothing else failed, the lowest field index first.
    if (first_missing_) {
        Pos p = node_.from_text ? node_.end : Pos{};
        throw ReadError(fmt::format("missing field `{}`", fields_[*first_missing_]), p);
    }
}

} // namespace korvanta::json
