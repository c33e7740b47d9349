/*
 * Rewrites the header or the qualifiers of stored view and index definitions so that they fit the
 * target. PostgreSQL indexes and SQLite views go through a small cursor scanner: skip_space,
 * keyword and read_name share an index i that moves forward through the text, and callers save it
 * before trying an optional word. When the expected header is not found, the PostgreSQL function
 * returns its input and the SQLite one wraps it. MySQL text is instead copied in one pass that
 * tells string literals, backquoted names and other characters apart.
 */
#include "schemadiff/diff_view_sql.hpp"

#include "util/strings.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace korvanta::schemadiff {

namespace {

// Bytes from 0x80 up count, so a name in UTF-8 is not cut in the middle. The cast matters where
// char is signed and such bytes would be negative.
bool is_ident_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80 || c == '$';
}

// Comments count as space. An unclosed block comment runs to the end of the text, and i never
// passes s.size(), which the subtraction in keyword relies on.
void skip_space(std::string_view s, std::size_t &i) {
    while (i < s.size()) {
        char c = s[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
        } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
            while (i < s.size() && s[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            std::size_t end = s.find("*/", i + 2);
            i = end == std::string_view::npos ? s.size() : end + 2;
        } else {
            break;
        }
    }
}

// Matches without regard to ASCII case, so word must be given in capitals. On failure i may still
// have moved past leading space and comments, but not past any part of the word.
bool keyword(std::string_view s, std::size_t &i, std::string_view word) {
    skip_space(s, i);
    if (s.size() - i < word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k) {
        char c = s[i + k];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != word[k]) return false;
    }
    // The word must end here: TEMP does not match the start of TEMPORARY, so a caller can try one
    // after the other.
    if (i + word.size() < s.size() && is_ident_char(s[i + word.size()])) return false;
    i += word.size();
    return true;
}

/// Reads one name token (quoted in any of SQLite's styles, or bare) into `name`, unquoted.
bool read_name(std::string_view s, std::size_t &i, std::string &name) {
    skip_space(s, i);
    name.clear();
    if (i >= s.size()) return false;
    char open = s[i];
    char close = open == '[' ? ']' : open;
    if (open == '"' || open == '`' || open == '\'' || open == '[') {
        std::size_t j = i + 1;
        while (j < s.size()) {
            if (s[j] == close) {
                // A doubled quote stands for one quote inside the name, as in "a""b" for a"b.
                // Brackets have no such escape, so the first ] closes the name.
                if (close != ']' && j + 1 < s.size() && s[j + 1] == close) {
                    name += close;
                    j += 2;
                    continue;
                }
                i = j + 1;
                return true;
            }
            name += s[j++];
        }
        return false;
    }
    std::size_t j = i;
    while (j < s.size() && is_ident_char(s[j]))
        ++j;
    if (j == i) return false;
    name.assign(s.substr(i, j - i));
    i = j;
    return true;
}

} // namespace

std::string strip_trailing_semicolons(std::string_view s) {
    while (!s.empty() && s.back() == ';')
        s.remove_suffix(1);
    return std::string(s);
}

std::string pg_index_for_partitions(std::string_view definition) {
    std::size_t i = 0;
    if (!keyword(definition, i, "CREATE")) return std::string(definition);
    // UNIQUE is optional, so the cursor goes back when it is absent.
    std::size_t at = i;
    if (!keyword(definition, i, "UNIQUE")) i = at;
    std::string name;
    if (!keyword(definition, i, "INDEX") || !read_name(definition, i, name) || !keyword(definition, i, "ON"))
        return std::string(definition);
    // The cut starts right after ON: "CREATE INDEX i ON ONLY t (a)" becomes "CREATE INDEX i ON t
    // (a)".
    const std::size_t after_on = i;
    if (!keyword(definition, i, "ONLY")) return std::string(definition);
    skip_space(definition, i);
    return fmt::format("{} {}", definition.substr(0, after_on), definition.substr(i));
}

std::string requalify_mysql_names(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\'' || c == '"') {
            // A string literal, copied whole: backslash escapes and doubled quotes stay inside.
            std::size_t j = i + 1;
            while (j < text.size()) {
                if (text[j] == '\\') {
                    j += 2;
                    continue;
                }
                if (text[j] == c) {
                    if (j + 1 < text.size() && text[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // Steps past the closing quote. The clamp covers an unclosed literal and a backslash
            // as the last character, where j is already at or beyond the end.
            j = std::min(j + 1, text.size());
            out.append(text.substr(i, j - i));
            i = j;
            continue;
        }
        if (c == '`') {
            std::string name;
            std::size_t j = i + 1;
            while (j < text.size()) {
                if (text[j] == '`') {
                    if (j + 1 < text.size() && text[j + 1] == '`') {
                        name += '`';
                        j += 2;
                        continue;
                    }
                    break;
                }
                name += text[j++];
            }
            j = std::min(j + 1, text.size());
            // Only a schema qualifier: the name right before a full stop that does not itself follow
            // one (in `s`.`s`.`id` the second is a table named like the schema).
            const bool follows_dot = i > 0 && text[i - 1] == '.';
            // With from = shop and to = copy, `shop`.`t` becomes `copy`.`t`, while an alias `shop`
            // with no full stop after it stays. The comparison uses the unescaped name, so
            // backquotes in to are doubled again below.
            if (name == from && !follows_dot && j < text.size() && text[j] == '.') {
                out += '`';
                for (char n : to) {
                    if (n == '`') out += '`';
                    out += n;
                }
                out += '`';
            } else {
                out.append(text.substr(i, j - i));
            }
            // The full stop is left for the next round, which copies it; the name after it then
            // sees it at text[i - 1].
            i = j;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

std::string sqlite_create_view_sql(std::string_view q, std::string_view view_name, std::string_view stored) {
    std::size_t i = 0;
    bool plain = true;
    bool ok = keyword(stored, i, "CREATE");
    if (ok && (keyword(stored, i, "TEMP") || keyword(stored, i, "TEMPORARY"))) plain = false;
    ok = ok && keyword(stored, i, "VIEW");
    if (ok) {
        // A failed match may have consumed IF or NOT, so the cursor returns to where the view's
        // name can be read.
        std::size_t before_if = i;
        if (keyword(stored, i, "IF") && keyword(stored, i, "NOT") && keyword(stored, i, "EXISTS"))
            plain = false;
        else
            i = before_if;
    }
    std::string name;
    ok = ok && read_name(stored, i, name);
    if (ok) {
        // Looks ahead with a copy, so i stays right behind the name when no full stop follows.
        std::size_t at = i;
        skip_space(stored, at);
        if (at < stored.size() && stored[at] == '.') {
            i = at + 1;
            ok = read_name(stored, i, name);
            plain = false;
        }
    }
    if (!ok) return fmt::format("CREATE VIEW {} AS {};", q, strip_trailing_semicolons(stored));
    if (plain && name == view_name) return strip_trailing_semicolons(trim(stored)) + ";";
    // What follows the name is kept, including a column list: "CREATE TEMP VIEW v(a) AS SELECT 1"
    // becomes "CREATE VIEW q (a) AS SELECT 1;" for q.
    std::string rest = strip_trailing_semicolons(trim(stored.substr(i)));
    return fmt::format("CREATE VIEW {} {};", q, rest);
}

} // namespace korvanta::schemadiff
