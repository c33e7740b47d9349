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

namespace korvanta::json {

namespace {

std::string with_pos(const std::string &message, Pos pos) {
    if (pos.line == 0) return message;
    return fmt::format("{} at line {} column {}", message, pos.line, pos.column);
}

constexpr int kMaxDepth = 128;

// Recursive-descent parser with the error texts and positions of a serde-style reader:
// line is 1-based, column counts the bytes consumed on the current line.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    Node parse_document() {
        skip_ws();
        Node n = parse_value(0);
        skip_ws();
        if (i_ < text_.size()) fail_peek("trailing characters");
        return n;
    }

private:
    std::string_view text_;
    std::size_t i_ = 0;
    std::uint32_t line_ = 1;
    std::uint32_t col_ = 0;

    Pos here() const { return {line_, col_}; }
    // Position of the next (peeked) byte.
    Pos peek_pos() const {
        if (i_ < text_.size() && text_[i_] == '\n') return {line_, col_ + 1};
        return {line_, col_ + 1};
    }
    [[noreturn]] void fail_at(const char *msg, Pos p) { throw ReadError(msg, p); }
    [[noreturn]] void fail_here(const char *msg) { fail_at(msg, here()); }
    [[noreturn]] void fail_peek(const char *msg) { fail_at(msg, peek_pos()); }

    bool eof() const { return i_ >= text_.size(); }
    char peek() const { return text_[i_]; }
    char eat() {
        char c = text_[i_++];
        if (c == '\n') {
            ++line_;
            col_ = 0;
        } else {
            ++col_;
        }
        return c;
    }
    void skip_ws() {
        while (!eof()) {
            char c = peek();
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                eat();
            } else {
                break;
            }
        }
    }

    Node parse_value(int depth) {
        if (eof()) fail_here("EOF while parsing a value");
        char c = peek();
        switch (c) {
        case 'n':
            return parse_ident("null", Kind::Null, false);
        case 't':
            return parse_ident("true", Kind::Bool, true);
        case 'f':
            return parse_ident("false", Kind::Bool, false);
        case '"': {
            Node n;
            n.from_text = true;
            n.kind = Kind::String;
            n.begin = peek_pos();
            n.str = parse_string();
            n.end = here();
            return n;
        }
        case '[':
            return parse_array(depth);
        case '{':
            return parse_object(depth);
        default:
            if (c == '-' || (c >= '0' && c <= '9')) return parse_number();
            fail_peek("expected value");
        }
    }

    Node parse_ident(const char *word, Kind kind, bool value) {
        Node n;
        n.from_text = true;
        n.kind = kind;
        n.boolean = value;
        n.begin = peek_pos();
        for (const char *p = word; *p; ++p) {
            if (eof()) fail_here("EOF while parsing a value");
            if (peek() != *p) fail_peek("expected ident");
            eat();
        }
        n.end = here();
        return n;
    }

    Node parse_number() {
        Node n;
        n.from_text = true;
        n.begin = peek_pos();
        std::size_t start = i_;
        bool neg = false;
        if (peek() == '-') {
            neg = true;
            eat();
        }
        if (eof()) fail_here("EOF while parsing a value");
        if (peek() == '0') {
            eat();
            if (!eof() && peek() >= '0' && peek() <= '9') fail_peek("invalid number");
        } else if (peek() >= '1' && peek() <= '9') {
            while (!eof() && peek() >= '0' && peek() <= '9')
                eat();
        } else {
            fail_peek("invalid number");
        }
        bool is_float = false;
        if (!eof() && peek() == '.') {
            is_float = true;
            eat();
            if (eof()) fail_here("EOF while parsing a value");
            if (!(peek() >= '0' && peek() <= '9')) fail_peek("invalid number");
            while (!eof() && peek() >= '0' && peek() <= '9')
                eat();
        }
        if (!eof() && (peek() == 'e' || peek() == 'E')) {
            is_float = true;
            eat();
            if (!eof() && (peek() == '+' || peek() == '-')) eat();
            if (eof()) fail_here("EOF while parsing a value");
            if (!(peek() >= '0' && peek() <= '9')) fail_peek("invalid number");
            while (!eof() && peek() >= '0' && peek() <= '9')
                eat();
        }
        std::string lexeme(text_.substr(start, i_ - start));
        n.end = here();
        if (!is_float) {
            errno = 0;
            if (neg) {
                long long v = std::strtoll(lexeme.c_str(), nullptr, 10);
                if (errno != ERANGE) {
                    if (v == 0) {
                        n.kind = Kind::UInt;
                        n.uint = 0;
                    } else {
                        n.kind = Kind::Int;
                        n.sint = v;
                    }
                    return n;
                }
            } else {
                unsigned long long v = std::strtoull(lexeme.c_str(), nullptr, 10);
                if (errno != ERANGE) {
                    n.kind = Kind::UInt;
                    n.uint = v;
                    return n;
                }
            }
        }
        double d = std::strtod(lexeme.c_str(), nullptr);
        if (std::isinf(d)) fail_at("number out of range", n.end);
        n.kind = Kind::Float;
        n.real = d;
        return n;
    }

    static void append_utf8(std::string &out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    std::uint32_t parse_hex4() {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            if (eof()) fail_here("EOF while parsing a string");
            char c = eat();
            v <<= 4;
            if (c >= '0' && c <= '9') {
                v |= static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                v |= static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                v |= static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                fail_here("invalid escape");
            }
        }
        return v;
    }

    // Length of a valid UTF-8 sequence starting at i_, or 0.
    std::size_t utf8_len() const { return decode_utf8(text_, i_).len; }

    std::string parse_string() {
        eat(); // opening quote
        std::string out;
        while (true) {
            if (eof()) fail_here("EOF while parsing a string");
            char c = peek();
            if (c == '"') {
                eat();
                return out;
            }
            if (c == '\\') {
                eat();
                if (eof()) fail_here("EOF while parsing a string");
                char e = eat();
                switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    std::uint32_t cp = parse_hex4();
                    if (cp >= 0xDC00 && cp <= 0xDFFF) fail_here("lone leading surrogate in hex escape");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (eof()) fail_here("EOF while parsing a string");
                        if (peek() != '\\') fail_here("unexpected end of hex escape");
                        eat();
                        if (eof()) fail_here("EOF while parsing a string");
                        if (peek() != 'u') fail_here("unexpected end of hex escape");
                        eat();
                        std::uint32_t lo = parse_hex4();
                        if (lo < 0xDC00 || lo > 0xDFFF) fail_here("lone leading surrogate in hex escape");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    }
                    append_utf8(out, cp);
                    break;
                }
                default:
                    fail_here("invalid escape");
                }
                continue;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                eat();
                fail_here("control character (\\u0000-\\u001F) found while parsing a string");
            }
            std::size_t len = utf8_len();
            if (len == 0) {
                eat();
                fail_here("invalid unicode code point");
            }
            for (std::size_t k = 0; k < len; ++k)
                out += eat();
        }
    }

    Node parse_array(int depth) {
        if (depth + 1 > kMaxDepth) fail_peek("recursion limit exceeded");
        Node n;
        n.from_text = true;
        n.kind = Kind::Array;
        n.begin = peek_pos();
        eat();
        skip_ws();
        if (eof()) fail_here("EOF while parsing a list");
        if (peek() == ']') {
            eat();
            n.end = here();
            return n;
        }
        while (true) {
            n.items.push_back(parse_value(depth + 1));
            skip_ws();
            if (eof()) fail_here("EOF while parsing a list");
            char c = peek();
            if (c == ',') {
                eat();
                skip_ws();
                if (!eof() && peek() == ']') fail_peek("trailing comma");
                continue;
            }
            if (c == ']') {
                eat();
                n.end = here();
                return n;
            }
            fail_peek("expected `,` or `]`");
        }
    }

    Node parse_object(int depth) {
        if (depth + 1 > kMaxDepth) fail_peek("recursion limit exceeded");
        Node n;
        n.from_text = true;
        n.kind = Kind::Object;
        n.begin = peek_pos();
        eat();
        skip_ws();
        if (eof()) fail_here("EOF while parsing an object");
        if (peek() == '}') {
            eat();
            n.end = here();
            return n;
        }
        while (true) {
            if (eof()) fail_here("EOF while parsing an object");
            if (peek() != '"') fail_peek("key must be a string");
            Member m;
            m.key = parse_string();
            m.key_end = here();
            skip_ws();
            if (eof()) fail_here("EOF while parsing an object");
            if (peek() != ':') fail_peek("expected `:`");
            eat();
            skip_ws();
            m.value = parse_value(depth + 1);
            n.members.push_back(std::move(m));
            skip_ws();
            if (eof()) fail_here("EOF while parsing an object");
            char c = peek();
            if (c == ',') {
                eat();
                skip_ws();
                if (!eof() && peek() == '}') fail_peek("trailing comma");
                continue;
            }
            if (c == '}') {
                eat();
                n.end = here();
                return n;
            }
            fail_peek("expected `,` or `}`");
        }
    }
};

} // namespace

ReadError::ReadError(const std::string &message, Pos pos)
    : Error(with_pos(message, pos)), message_(message), pos_(pos) {}

std::string error_text(const ReadError &e) {
    return e.what();
}

const Node *Node::find(std::string_view key) const {
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        if (it->key == key) return &it->value;
    return nullptr;
}

Node parse(std::string_view text) {
    return Parser(text).parse_document();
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

RecordReader::RecordReader(const Node &n, std::string expecting, std::vector<std::string_view> fields)
    : node_(n), expecting_(std::move(expecting)), fields_(std::move(fields)) {
    if (!n.is_object() && !n.is_array()) fail_type(n, expecting_);
    if (n.is_object()) {
        member_of_field_.assign(fields_.size(), -1);
        for (std::size_t m = 0; m < n.members.size(); ++m) {
            auto it = std::find(fields_.begin(), fields_.end(), n.members[m].key);
            if (it == fields_.end()) continue;
            auto f = static_cast<std::size_t>(it - fields_.begin());
            if (member_of_field_[f] >= 0) {
                // A second occurrence: text readers refuse it, in-memory values cannot have it.
                note(m, ReadError(fmt::format("duplicate field `{}`", fields_[f]), n.members[m].key_end));
                continue;
            }
            member_of_field_[f] = static_cast<int>(m);
        }
    }
}

const Node *RecordReader::value_of(std::size_t field) const {
    if (node_.is_object()) {
        int m = member_of_field_[field];
        return m < 0 ? nullptr : &node_.members[static_cast<std::size_t>(m)].value;
    }
    return field < node_.items.size() ? &node_.items[field] : nullptr;
}

std::size_t RecordReader::index_of(std::size_t field) const {
    if (node_.is_object()) return static_cast<std::size_t>(member_of_field_[field]);
    return field;
}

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
    note(node_.items.size(), ReadError(fmt::format("invalid length {}, expected {}", node_.items.size(), exp), p));
}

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
    if (first_missing_) {
        Pos p = node_.from_text ? node_.end : Pos{};
        throw ReadError(fmt::format("missing field `{}`", fields_[*first_missing_]), p);
    }
}

} // namespace korvanta::json
