/*
 * Turns comparison findings into JSON and builds the SQL fragments that sync statements are made
 * of. A snapshot's engine text first goes through dialect_of, and the short dialect name it gives
 * is what the column builder branches on. For MySQL the builder hands everything after the type to
 * mysql_column_tail; for SQLite it asks sqlite_literal_default whether a default needs
 * parentheses. Types, collations, defaults and expressions are pasted in as the snapshot holds
 * them, while names, enum labels and MySQL comments are quoted here. No state is kept between
 * calls.
 */
#include "schemadiff/result.hpp"
#include "sql/quote.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace korvanta::schemadiff {

// The JSON keys are "old" and "new", shorter than the field names, so renaming a field here does
// not rename its key.
void to_json(Json &j, const DiffDetail &d) {
    j = Json::object();
    j["label"] = d.label;
    j["old"] = d.old_value;
    j["new"] = d.new_value;
}

void to_json(Json &j, const DiffItem &d) {
    j = Json::object();
    j["object_type"] = d.object_type;
    j["name"] = d.name;
    j["kind"] = d.kind;
    j["detail"] = d.detail;
    j["sync_sql"] = d.sync_sql;
    j["destructive"] = d.destructive;
}

void to_json(Json &j, const SchemaDiffResult &r) {
    j = Json::object();
    j["items"] = r.items;
    j["source_label"] = r.source_label;
    j["target_label"] = r.target_label;
    j["truncated"] = r.truncated;
}

// The match is exact and case-sensitive: "MySQL" would come out as "postgresql".
std::string dialect_of(std::string_view engine) {
    if (engine == "mysql" || engine == "mariadb") return "mysql";
    if (engine == "sqlite") return "sqlite";
    return "postgresql";
}

namespace {

// Changes only the bytes A to Z, whatever the locale, and keeps the length, so an offset found in
// the lowered copy is valid in the original text.
std::string to_lower_ascii(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// False for an empty text; the number test below relies on this to turn down "." and "1e".
bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

// Starts with a space or is empty, so it can be appended straight to the type. A generated column
// gets only its expression and storage word from the first branch; nullability, default,
// AUTO_INCREMENT and ON UPDATE belong to ordinary columns.
std::string mysql_column_tail(const SnapshotColumn &c) {
    std::string def;
    const std::string extra = to_lower_ascii(c.extra);
    if (!c.collation.empty()) def += " COLLATE " + c.collation;
    if (!c.generation_expression.empty()) {
        bool stored = extra.find("stored") != std::string::npos || extra.find("persistent") != std::string::npos;
        def += fmt::format(" AS ({}) {}", c.generation_expression, stored ? "STORED" : "VIRTUAL");
    } else {
        def += c.nullable ? " NULL" : " NOT NULL";
        if (c.default_value) def += fmt::format(" DEFAULT {}", *c.default_value);
        if (extra.find("auto_increment") != std::string::npos) def += " AUTO_INCREMENT";
        // The position comes from the lowered copy, but the text is cut from the original to keep
        // its case. For "DEFAULT_GENERATED on update CURRENT_TIMESTAMP" the match is at 18, and
        // skipping the 10 characters of "on update " leaves CURRENT_TIMESTAMP.
        if (auto at = extra.find("on update "); at != std::string::npos)
            def += fmt::format(" ON UPDATE {}", c.extra.substr(at + 10));
    }
    if (!c.check.empty()) def += fmt::format(" CHECK ({})", c.check);
    if (!c.comment.empty()) {
        std::string lit = "'";
        // Backslashes are doubled as well as quotes, because MySQL by default reads a backslash in
        // a string as an escape: it's becomes 'it''s'.
        for (char ch : c.comment) {
            if (ch == '\\' || ch == '\'') lit += ch;
            lit += ch;
        }
        def += " COMMENT " + lit + "'";
    }
    return def;
}

// Tries the forms in turn: parentheses, string or blob, keyword, then number. The empty text
// returns first, since front() must not be called on an empty view.
bool sqlite_literal_default(std::string_view text) {
    std::string_view t = text;
    if (t.empty()) return true;
    if (t.front() == '(') {
        // Already an expression in its parentheses only when they close at the very end.
        int depth = 0;
        bool quoted = false;
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (t[i] == '\'') quoted = !quoted; // a doubled quote toggles twice
            if (quoted) continue;
            if (t[i] == '(') ++depth;
            // The parenthesis that closes the first one decides. "(1)+(2)" closes at index 2 of 7
            // characters, so it is not one enclosed expression and still needs its own pair.
            if (t[i] == ')' && --depth == 0) return i + 1 == t.size();
        }
        return false;
    }
    // One quoted string (doubled quotes inside), or a blob literal.
    auto one_string = [](std::string_view q) {
        if (q.size() < 2 || q.front() != '\'') return false;
        for (std::size_t i = 1; i < q.size(); ++i)
            if (q[i] == '\'') {
                // A doubled quote stays inside the string. The first single one ends it and must
                // be the last character, so 'it''s' passes and 'a'||'b' does not.
                if (i + 1 < q.size() && q[i + 1] == '\'') {
                    ++i;
                    continue;
                }
                return i + 1 == q.size();
            }
        return false;
    };
    if (one_string(t)) return true;
    if ((t.front() == 'x' || t.front() == 'X') && one_string(t.substr(1))) return true;
    const std::string lower = to_lower_ascii(std::string(t));
    for (const char *word : {"null", "true", "false", "current_time", "current_date", "current_timestamp"})
        if (lower == word) return true;
    if (t.front() == '-' || t.front() == '+') t.remove_prefix(1);
    // A number: digits with at most one point and an exponent, or a hexadecimal integer.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        return std::all_of(t.begin() + 2, t.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    // For "-1.5e-3" the sign is already gone: the mantissa is "1.5", the exponent "3" once its own
    // sign is dropped, and the digits tested are "15". A second point stays in the digits and
    // fails the test.
    std::string_view mantissa = t.substr(0, t.find_first_of("eE"));
    std::string_view exponent = mantissa.size() < t.size() ? t.substr(mantissa.size() + 1) : std::string_view();
    if (!exponent.empty() && (exponent.front() == '-' || exponent.front() == '+')) exponent.remove_prefix(1);
    const std::size_t point = mantissa.find('.');
    std::string digits(mantissa.substr(0, point));
    if (point != std::string_view::npos) digits += mantissa.substr(point + 1);
    return all_digits(digits) && (mantissa.size() == t.size() || all_digits(exponent));
}

// Expects a name as dialect_of returns it; "mariadb" would miss the MySQL branch. With SQLite, a
// default of datetime('now') is written as DEFAULT (datetime('now')), while 0 or CURRENT_TIMESTAMP
// stays bare.
std::string column_definition_sql(std::string_view dialect, const SnapshotColumn &c) {
    std::string out = fmt::format("{} {}", sql::quote_ident(sql::dialect_of(dialect), c.name), c.data_type);
    if (dialect == "mysql") return out + mysql_column_tail(c);
    if (!c.collation.empty()) out += " COLLATE " + c.collation;
    if (!c.generation_expression.empty())
        out += fmt::format(" GENERATED ALWAYS AS ({}) STORED", c.generation_expression);
    if (!c.identity.empty()) out += fmt::format(" GENERATED {} AS IDENTITY", c.identity);
    if (!c.nullable) out += " NOT NULL";
    if (c.default_value) {
        // SQLite takes an expression default only in parentheses; its catalogue gives it bare.
        if (dialect == "sqlite" && !sqlite_literal_default(*c.default_value))
            out += fmt::format(" DEFAULT ({})", *c.default_value);
        else
            out += " DEFAULT " + *c.default_value;
    }
    return out;
}

// Without BEFORE or AFTER, PostgreSQL puts the new label last in the enum's order, and without IF
// NOT EXISTS the statement fails when the label is already there.
std::string enum_add_value_sql(std::string_view dialect, std::string_view schema, std::string_view enum_name,
                               std::string_view label) {
    return fmt::format("ALTER TYPE {}.{} ADD VALUE {};", sql::quote_ident(sql::dialect_of(dialect), schema),
                       sql::quote_ident(sql::dialect_of(dialect), enum_name), sql::quote_literal(label));
}

// The braces fill DiffItem by position, so this order must follow the struct's field order.
DiffItem make_diff_item(std::string object_type, std::string name, std::string kind, std::vector<DiffDetail> detail,
                        std::vector<std::string> sync_sql, bool destructive) {
    return DiffItem{std::move(object_type), std::move(name),     std::move(kind),
                    std::move(detail),      std::move(sync_sql), destructive};
}

// All three arguments are strings, so swapping the old and new value would still compile; the
// target's value comes first.
DiffDetail make_diff_detail(std::string label, std::string old_value, std::string new_value) {
    return DiffDetail{std::move(label), std::move(old_value), std::move(new_value)};
}

std::string join_list(const std::vector<std::string> &parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += ", ";
        out += parts[i];
    }
    return out;
}

} // namespace korvanta::schemadiff
