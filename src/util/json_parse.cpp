// The strict JSON text parser behind json::parse: positions and error texts of a serde-style
// reader. The readers of typed values live in json_read.cpp.
#include "util/json_read.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace korvanta::json {

namespace {

// The outermost array or object is read at depth 0, so 128 nested levels pass and the 129th is
// refused. The bound keeps the recursion through parse_value from exhausting the stack on a long
// run of '['.
constexpr int kMaxDepth = 128;

// Recursive-descent parser with the error texts and positions of a serde-style reader:
// line is 1-based, column counts the bytes consumed on the current line.
class Parser {
public:
    // The parser holds a view of the text, which must stay alive until parsing ends.
    explicit Parser(std::string_view text, const ParseOptions &options = {})
        : text_(text), exact_numbers_(options.exact_numbers), table_values_(options.table_values) {}

    // Exactly one value may stand in the text, with blanks around it. Empty or blank text fails in
    // parse_value with the end-of-input error.
    Node parse_document() {
        skip_ws();
        Node n = parse_value(0);
        skip_ws();
        if (i_ < text_.size()) fail_peek("trailing characters");
        return n;
    }

private:
    std::string_view text_;
    // When set, a number too large for a double is accepted, since its written digits are kept
    // beside the converted value.
    bool exact_numbers_ = false;
    // The fewest values an array of arrays must hold to be stored as a Table; 0 turns tables off.
    std::size_t table_values_ = 0;
    // The offset, line and column describe one position and must change together. eat() advances
    // them, and read_table puts all three back when it gives up.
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
    // Reports the last consumed byte, used at the end of the text or after the bad byte was eaten.
    // fail_peek reports the byte not yet eaten: in "[1 2]" the '2' is refused at column 4, while
    // "[1" ends at column 2.
    [[noreturn]] void fail_here(const char *msg) { fail_at(msg, here()); }
    [[noreturn]] void fail_peek(const char *msg) { fail_at(msg, peek_pos()); }

    bool eof() const { return i_ >= text_.size(); }
    char peek() const { return text_[i_]; }
    // The one way to move forward, so that line and column stay right. Like peek(), it does no
    // bounds check: callers test eof() first or have already seen the byte.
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

    // Chooses the reader from the first byte alone. The caller has skipped the blanks before the
    // value and skips those after it. depth is the number of arrays and objects already open
    // around the value.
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

    // Compares byte by byte so that an error points at the first wrong letter: "nul" fails at its
    // end, "nuxl" at the 'x'. What follows the word is left for the caller to judge, so "nullx"
    // fails there.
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

    // One number before it becomes a Node or a table value. text is a view into the input; of the
    // three value fields only the one that kind names is meaningful.
    struct Number {
        Kind kind = Kind::UInt;
        std::string_view text;
        std::uint64_t uint = 0;
        std::int64_t sint = 0;
        double real = 0;
    };

    // Reads a number as written, with the same checks and errors wherever it stands.
    Number read_number() {
        // The grammar is checked by hand first, because the C conversions below accept forms JSON
        // forbids, such as a leading '+' or hex digits.
        std::size_t start = i_;
        bool neg = false;
        if (peek() == '-') {
            neg = true;
            eat();
        }
        if (eof()) fail_here("EOF while parsing a value");
        // A leading zero must stand alone: "0" and "0.5" pass, while "01" is refused at the '1'.
        if (peek() == '0') {
            eat();
            if (!eof() && peek() >= '0' && peek() <= '9') fail_peek("invalid number");
        } else if (peek() >= '1' && peek() <= '9') {
            while (!eof() && peek() >= '0' && peek() <= '9')
                eat();
        } else {
            fail_peek("invalid number");
        }
        // A fraction or an exponent makes the number a Float even when its value is whole, so
        // "1.0" and "1e2" don't become integers.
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
        Number n;
        n.text = text_.substr(start, i_ - start);
        // The digits end where the text goes on, so they are copied for the C conversions.
        char small[32];
        std::string large;
        const char *digits = small;
        // The strict comparison leaves room for the terminator: up to 31 characters fit in the
        // stack buffer, and longer numbers go to a string, which must live until the conversions
        // are done.
        if (n.text.size() < sizeof small) {
            std::memcpy(small, n.text.data(), n.text.size());
            small[n.text.size()] = '\0';
        } else {
            large = std::string(n.text);
            digits = large.c_str();
        }
        if (!is_float) {
            // The conversions set errno on overflow but never clear it, so an old ERANGE would
            // otherwise be taken for theirs.
            errno = 0;
            if (neg) {
                long long v = std::strtoll(digits, nullptr, 10);
                if (errno != ERANGE) {
                    // "-0" becomes UInt with value 0, so that Int is used for negative values
                    // only. The sign survives in text.
                    if (v == 0) {
                        n.kind = Kind::UInt;
                    } else {
                        n.kind = Kind::Int;
                        n.sint = v;
                    }
                    return n;
                }
            } else {
                // The full unsigned 64-bit range stays exact: 18446744073709551615 is a UInt,
                // while one more sets ERANGE and falls through to the double below.
                unsigned long long v = std::strtoull(digits, nullptr, 10);
                if (errno != ERANGE) {
                    n.kind = Kind::UInt;
                    n.uint = v;
                    return n;
                }
            }
        }
        // Reached by fractions, exponents and integers outside 64 bits. A double may round these,
        // but text still holds the digits as written.
        double d = std::strtod(digits, nullptr);
        // Overflow shows as infinity, for example with "1e999". Underflow toward zero isn't an
        // error.
        if (std::isinf(d) && !exact_numbers_) fail_here("number out of range");
        n.kind = Kind::Float;
        n.real = d;
        return n;
    }

    Node parse_number() {
        Node n;
        n.from_text = true;
        n.begin = peek_pos();
        Number v = read_number();
        n.end = here();
        n.kind = v.kind;
        n.uint = v.uint;
        n.sint = v.sint;
        n.real = v.real;
        // Copied because v.text only views the input, which the Node may outlive.
        n.number_text = std::string(v.text);
        return n;
    }

    // Encodes a code point in one to four bytes: 0xE9 gives C3 A9 and 0x20AC gives E2 82 AC.
    // Surrogates must be refused or combined beforehand, as nothing here checks for them.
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
        std::string out;
        parse_string_to(out);
        return out;
    }

    // Appends the string's characters to `out`.
    void parse_string_to(std::string &out) {
        eat(); // opening quote
        while (true) {
            if (eof()) fail_here("EOF while parsing a string");
            char c = peek();
            if (c == '"') {
                eat();
                return;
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
                    // A low surrogate can't come first, so it is refused before a pair is looked
                    // for.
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
            // The cast matters where char is signed: bytes of multi-byte characters would be
            // negative and pass for control characters.
            if (static_cast<unsigned char>(c) < 0x20) {
                eat();
                fail_here("control character (\\u0000-\\u001F) found while parsing a string");
            }
            // Raw text is copied only as whole valid UTF-8 sequences, so bad bytes never reach the
            // result. Each byte goes through eat(), since columns count bytes, not characters.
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
        // Checked before the bracket is eaten, so the error points at the bracket that goes too
        // deep.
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
        // The table is tried once, before any item is stored. When read_table declines, the
        // position is back at the first element and the loop below reads the same bytes as a tree.
        if (table_values_ != 0 && peek() == '[' && read_table(n, depth)) return n;
        while (true) {
            n.items.push_back(parse_value(depth + 1));
            skip_ws();
            if (eof()) fail_here("EOF while parsing a list");
            char c = peek();
            if (c == ',') {
                eat();
                skip_ws();
                // Caught here because parse_value would call the ']' an expected value. If the
                // text ends after the comma, parse_value reports that.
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

    // At the first element of an array: reads an array of arrays of scalars into a table when it
    // has enough values. Anything else (or a failure of the array's form) puts the reading back
    // to the first element, for the tree to be read from there with its own errors.
    bool read_table(Node &n, int depth) {
        // Only the reading position needs saving: rows go into a separate Table, and n is changed
        // only on success.
        const std::size_t at = i_;
        const std::uint32_t line = line_, col = col_;
        auto t = std::make_shared<Table>();
        // An array that is well formed but too small is read twice. With a minimum of 1000,
        // [[1,2],[3,4]] holds 4 values, so the table is dropped and the tree is built.
        if (read_rows(*t, depth) && t->values() >= table_values_) {
            t->shrink_to_fit();
            n.table = std::move(t);
            n.end = here();
            return true;
        }
        i_ = at;
        line_ = line;
        col_ = col;
        return false;
    }

    // From the first row's '[' through the closing ']' of the table.
    bool read_rows(Table &t, int depth) {
        // The rows lie one level below this array, so this is the check parse_array would make for
        // them. Returning false lets the tree reading raise the depth error at the right bracket.
        if (depth + 2 > kMaxDepth) return false;
        while (true) {
            eat(); // the row's '['
            skip_ws();
            if (eof()) return false;
            // An empty row is allowed and still ends with end_row, so rows may differ in length.
            if (peek() != ']') {
                while (true) {
                    if (!read_scalar(t)) return false;
                    skip_ws();
                    if (eof()) return false;
                    if (peek() == ']') break;
                    if (peek() != ',') return false;
                    eat();
                    skip_ws();
                    // A trailing comma makes the table give up; the tree reading then meets the
                    // same comma and reports it.
                    if (eof() || peek() == ']') return false;
                }
            }
            eat(); // the row's ']'
            t.end_row();
            skip_ws();
            if (eof()) return false;
            if (peek() == ']') {
                eat();
                return true;
            }
            if (peek() != ',') return false;
            eat();
            skip_ws();
            if (eof() || peek() != '[') return false;
        }
    }

    // Adds one value to the table, or returns false with nothing eaten when an array, an object or
    // an unknown byte stands here. A fault inside a word, number or string throws at once instead:
    // the tree reading uses the same readers and would fail at the same place.
    bool read_scalar(Table &t) {
        const char c = peek();
        switch (c) {
        case 'n':
            // Called to check and consume the word; the Node it returns isn't needed.
            parse_ident("null", Kind::Null, false);
            t.add(Kind::Null, false, {});
            return true;
        case 't':
            parse_ident("true", Kind::Bool, true);
            t.add(Kind::Bool, true, {});
            return true;
        case 'f':
            parse_ident("false", Kind::Bool, false);
            t.add(Kind::Bool, false, {});
            return true;
        case '"': {
            // The offset is taken before the string is appended, so it marks where this value's
            // text begins.
            const std::size_t begin = t.text().size();
            parse_string_to(t.text());
            t.add_written(Kind::String, begin);
            return true;
        }
        default:
            if (c != '-' && (c < '0' || c > '9')) return false;
            const Number v = read_number();
            t.add(v.kind, false, v.text);
            return true;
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
            // Needed on each round: after a comma the text may end, and peek() must not run past
            // it.
            if (eof()) fail_here("EOF while parsing an object");
            if (peek() != '"') fail_peek("key must be a string");
            Member m;
            m.key = parse_string();
            // Taken right after the closing quote, before any blanks or the colon.
            m.key_end = here();
            skip_ws();
            if (eof()) fail_here("EOF while parsing an object");
            if (peek() != ':') fail_peek("expected `:`");
            eat();
            skip_ws();
            m.value = parse_value(depth + 1);
            // Members keep the order of the text, and a repeated key is stored again rather than
            // refused or merged.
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

Node parse(std::string_view text) {
    return Parser(text).parse_document();
}

Node parse(std::string_view text, const ParseOptions &options) {
    return Parser(text, options).parse_document();
}

// Accepts numbers beyond a double's range, such as "1e999", for callers that use the digits as
// written. The other options keep their defaults.
Node parse_exact(std::string_view text) {
    return Parser(text, {.exact_numbers = true}).parse_document();
}

} // namespace korvanta::json
