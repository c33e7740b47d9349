/*
 * Plans SQLite table changes as lists of statements, which the caller runs in the order given. An
 * edit compares the current columns with the wanted ones by position and becomes plain ALTER TABLE
 * statements where those suffice, otherwise a rebuild. A rebuild tokenizes the stored CREATE TABLE
 * text to collect the clauses that SqliteColumn does not hold, then writes a scratch table, copies
 * the rows, drops the old table and takes over its name. Indexes, triggers and column renames
 * follow once the final name is in place. Creating a new table shares the same text writer, with
 * foreign keys as its carried clauses.
 */
#include "objects/ddl/sqlite_table_ddl.hpp"

#include "objects/ddl/keywords.hpp"
#include "sql/expression.hpp"
#include "sql/identifiers.hpp"
#include "sql/quote.hpp"
#include "util/error.hpp"
#include "util/strings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace korvanta::objects {

using sql::quote_ident;
using sql::quote_idents;
using sql::quote_literal;
using sql::validate_identifier;

namespace {

// SQLite accepts AUTOINCREMENT on nothing but an INTEGER PRIMARY KEY, so a flagged column of type
// "INT" is written as an ordinary column. Blanks and letter case in the type do not matter.
bool is_autoincrement_column(const SqliteColumn &c) {
    return c.auto_increment && c.is_pk && ascii_iequals(trim_unicode_whitespace(c.type), "integer");
}

bool has_name(const std::vector<SqliteColumn> &cols, const std::string &name) {
    return std::any_of(cols.begin(), cols.end(), [&](const SqliteColumn &c) { return c.name == name; });
}

// A default is written as it is typed, so it must stay one expression there.
std::string checked_default(const SqliteColumn &c) {
    sql::require_one_expression(*c.default_value, fmt::format("default of column {}", c.name));
    return *c.default_value;
}

// Meant for columns that passed the in-place test of sqlite_edit_table_sql: SQLite refuses to add
// a NOT NULL column without a default.
std::string add_column_sql(std::string_view table, const SqliteColumn &c) {
    validate_identifier(c.name);
    validate_sqlite_type(c.type);
    std::string s = fmt::format("ALTER TABLE \"main\".{} ADD COLUMN {} {}", quote_ident(table), quote_ident(c.name),
                                trim_unicode_whitespace(c.type));
    if (!c.nullable) s += " NOT NULL";
    if (c.default_value) s += " DEFAULT " + checked_default(c);
    return s;
}

// ---- reading a stored CREATE TABLE text ----

struct Token {
    // Numbers are Word tokens, since digits are word characters; Literal is for single-quoted
    // text. `begin` and `end` are byte offsets into the source, with `end` just past the token.
    enum Kind { Word, Quoted, Literal, Open, Close, Comma, Other } kind;
    std::size_t begin, end;
};

bool word_char(char c) {
    // The cast is needed because isalnum is undefined for negative values. Bytes from 0x80 up
    // count as word characters, which keeps a UTF-8 name in one token.
    auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
}

// SQLite's lexical shapes, enough to find clause boundaries: comments and blanks are skipped,
// quoted names and literals are single tokens.
std::vector<Token> tokenize(std::string_view s) {
    std::vector<Token> out;
    std::size_t i = 0;
    // Starts on the opening quote and leaves `i` just past the closing one. With `doubled`, a
    // repeated quote belongs to the content, so 'it''s' is one token of seven characters. A quote
    // that is not closed runs to the end of the text.
    auto quoted = [&](char close, Token::Kind kind, bool doubled) {
        std::size_t b = i++;
        while (i < s.size()) {
            if (s[i] == close) {
                if (doubled && i + 1 < s.size() && s[i + 1] == close) {
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            ++i;
        }
        out.push_back({kind, b, i});
    };
    while (i < s.size()) {
        char c = s[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
            while (i < s.size() && s[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            std::size_t e = s.find("*/", i + 2);
            // A block comment without an end swallows the rest of the text, as it does in SQLite.
            i = e == std::string_view::npos ? s.size() : e + 2;
        } else if (c == '\'') {
            quoted('\'', Token::Literal, true);
        } else if (c == '"' || c == '`') {
            quoted(c, Token::Quoted, true);
        } else if (c == '[') {
            // Brackets have no doubled form: the first ] ends the name.
            quoted(']', Token::Quoted, false);
        } else if (c == '(' || c == ')' || c == ',') {
            out.push_back({c == '(' ? Token::Open : c == ')' ? Token::Close : Token::Comma, i, i + 1});
            ++i;
        } else if (word_char(c)) {
            std::size_t b = i;
            while (i < s.size() && word_char(s[i]))
                ++i;
            out.push_back({Token::Word, b, i});
        } else {
            out.push_back({Token::Other, i, i + 1});
            ++i;
        }
    }
    return out;
}

// A tokenized statement with helpers that work on token indexes. `text` is a view and the tokens
// are offsets into it, so the source string must outlive this object and the slices taken from it.
struct Sql {
    std::string_view text;
    std::vector<Token> tokens;

    std::string_view raw(std::size_t t) const { return text.substr(tokens[t].begin, tokens[t].end - tokens[t].begin); }
    std::string upper(std::size_t t) const {
        std::string w(raw(t));
        for (auto &ch : w)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return w;
    }
    // An index past the end is simply false, which lets callers look ahead without a check. Quoted
    // tokens do not match, so a column named "check" is not mistaken for the keyword.
    bool is(std::size_t t, std::string_view word) const {
        return t < tokens.size() && tokens[t].kind == Token::Word && ascii_iequals(raw(t), word);
    }
    // A name as SQLite reads it: quotes removed, doubled quotes undone.
    std::string name(std::size_t t) const {
        std::string_view r = raw(t);
        if (tokens[t].kind != Token::Quoted || r.size() < 2) return std::string(r);
        char q = r.front();
        std::string out;
        // The loop leaves out the outer quotes and steps over the second of a doubled pair: "a""b"
        // becomes a"b. Bracketed names are copied as they are.
        for (std::size_t i = 1; i + 1 < r.size(); ++i) {
            out += r[i];
            if (q != '[' && r[i] == q && i + 2 < r.size() && r[i + 1] == q) ++i;
        }
        return out;
    }
    // The token after the group opened at `open`.
    std::size_t after_group(std::size_t open) const {
        // `open` must be the index of an opening parenthesis. If its partner is absent, the result
        // is the token count, so loops that continue from it still end.
        int depth = 0;
        for (std::size_t t = open; t < tokens.size(); ++t) {
            if (tokens[t].kind == Token::Open) ++depth;
            if (tokens[t].kind == Token::Close && --depth == 0) return t + 1;
        }
        return tokens.size();
    }
    // Source text from token `a` to just before token `b`.
    std::string_view slice(std::size_t a, std::size_t b) const {
        // The text runs to the end of token b - 1, not to the start of token b. A comment after
        // the last token is therefore left behind, while comments between the tokens are copied
        // with the line break that ends them. `b` must be greater than `a`.
        std::size_t from = tokens[a].begin;
        std::size_t to = b < tokens.size() ? tokens[b - 1].end : tokens.back().end;
        return text.substr(from, to - from);
    }
    // The first names of the comma-separated items of the group opened at `open`.
    std::vector<std::string> group_names(std::size_t open) const {
        // Takes a name when it is the first token of an item and ignores what follows up to the
        // next comma at the same level: (a COLLATE NOCASE, b DESC) gives a and b.
        std::vector<std::string> out;
        std::size_t end = after_group(open) - 1;
        bool take = true;
        int depth = 0;
        for (std::size_t t = open + 1; t < end; ++t) {
            auto k = tokens[t].kind;
            if (k == Token::Open) ++depth;
            if (k == Token::Close) --depth;
            if (depth == 0 && k == Token::Comma) {
                take = true;
                continue;
            }
            if (take && depth == 0 && (k == Token::Word || k == Token::Quoted)) out.push_back(name(t));
            take = false;
        }
        return out;
    }
};

// What a rebuild keeps of the old table beyond what SqliteColumn holds.
struct CarriedClauses {
    std::map<std::string, std::string> column_suffix; // CHECK and COLLATE of a column, by column
    std::vector<std::string> table_clauses;           // CHECK, FOREIGN KEY and multi-column UNIQUE
    std::string options;                              // WITHOUT ROWID, STRICT
    std::map<std::string, std::string> generated;     // a generated column's whole definition, by name
    std::vector<std::string> key_order;               // the stored key's columns in key order
    /// Generated columns to write, each after the plain column it followed (or first).
    std::vector<SqliteTableShape::Generated> generated_after;
};

// True for an empty `wanted`, so an index that lists no columns is kept by the rebuild.
bool contains_all(const std::set<std::string> &names, const std::vector<std::string> &wanted) {
    return std::all_of(wanted.begin(), wanted.end(), [&](const std::string &n) { return names.count(n) > 0; });
}

// Column-level REFERENCES runs up to the next column constraint; NULL and DEFAULT after SET and
// DEFERRABLE after NOT belong to it.
bool ends_references(const Sql &q, std::size_t t) {
    if (q.tokens[t].kind != Token::Word) return false;
    std::string w = q.upper(t);
    std::string prev = t > 0 && q.tokens[t - 1].kind == Token::Word ? q.upper(t - 1) : "";
    // In REFERENCES p(id) ON DELETE SET NULL NOT NULL, the first NULL follows SET and stays with
    // the reference, while NOT ends it because DEFERRABLE does not come next.
    if (w == "NULL" || w == "DEFAULT") return prev != "SET";
    if (w == "NOT") return !q.is(t + 1, "DEFERRABLE");
    return w == "CONSTRAINT" || w == "PRIMARY" || w == "UNIQUE" || w == "CHECK" || w == "COLLATE" ||
           w == "REFERENCES" || w == "GENERATED" || w == "AS";
}

// Collects what one column definition holds beyond the SqliteColumn fields, starting after the
// name at `first`. CHECK and COLLATE are put in a suffix for the same column; REFERENCES becomes a
// table-level foreign key. NOT NULL, DEFAULT, UNIQUE and PRIMARY KEY are passed over, because
// create_table_text writes them from the column's fields and copying them would write them twice.
void carry_column(const Sql &q, std::size_t first, std::size_t last, const std::string &column, CarriedClauses &out) {
    std::string suffix;
    std::string constraint_name; // "CONSTRAINT x " waiting for its clause
    for (std::size_t t = first + 1; t < last;) {
        // Groups such as the (10) of VARCHAR(10) or a default in parentheses are jumped over, so
        // words inside them are not read as clauses.
        if (q.tokens[t].kind == Token::Open) {
            t = q.after_group(t);
            continue;
        }
        if (q.is(t, "CONSTRAINT") && t + 1 < last) {
            constraint_name = std::string(q.slice(t, t + 2)) + " ";
            t += 2;
            continue;
        }
        if (q.is(t, "CHECK") && t + 1 < last && q.tokens[t + 1].kind == Token::Open) {
            std::size_t end = q.after_group(t + 1);
            suffix += " " + constraint_name + std::string(q.slice(t, end));
            constraint_name.clear();
            t = end;
            continue;
        }
        if (q.is(t, "COLLATE") && t + 1 < last) {
            suffix += " " + std::string(q.slice(t, t + 2));
            t += 2;
            continue;
        }
        if (q.is(t, "REFERENCES")) {
            // The clause reaches to the next column constraint or the end of the column. For a
            // column pid, CONSTRAINT fk REFERENCES p(id) ON DELETE CASCADE turns into CONSTRAINT
            // fk FOREIGN KEY (pid) REFERENCES p(id) ON DELETE CASCADE, with pid quoted.
            std::size_t end = t + 1;
            while (end < last) {
                if (q.tokens[end].kind == Token::Open) {
                    end = q.after_group(end);
                    continue;
                }
                if (ends_references(q, end)) break;
                ++end;
            }
            out.table_clauses.push_back(constraint_name + "FOREIGN KEY (" + quote_ident(column) + ") " +
                                        std::string(q.slice(t, end)));
            constraint_name.clear();
            t = end;
            continue;
        }
        // Another word uses up the waiting name. In CONSTRAINT nn NOT NULL CHECK (a > 0), nn
        // belongs to NOT NULL and must not end up on the CHECK.
        if (q.tokens[t].kind == Token::Word) constraint_name.clear();
        ++t;
    }
    if (!suffix.empty()) out.column_suffix[column] = suffix;
}

void carry_table_constraint(const Sql &q, std::size_t first, std::size_t last, const std::set<std::string> &kept,
                            CarriedClauses &out) {
    // `t` looks past an optional CONSTRAINT name to find the kind, while the slices begin at
    // `first`, so the name travels with the clause.
    std::size_t t = first;
    if (q.is(t, "CONSTRAINT")) t += 2;
    if (t >= last) return;
    if (q.is(t, "CHECK")) {
        out.table_clauses.emplace_back(q.slice(first, last));
    } else if (q.is(t, "UNIQUE") && t + 1 < last && q.tokens[t + 1].kind == Token::Open) {
        // A single-column UNIQUE travels as the column's own flag.
        auto cols = q.group_names(t + 1);
        // UNIQUE (a, b) is dropped when b is removed: SQLite would refuse a CREATE TABLE whose
        // constraint names an absent column. The foreign key branch applies the same test to its
        // own columns.
        if (cols.size() > 1 && contains_all(kept, cols)) out.table_clauses.emplace_back(q.slice(first, last));
    } else if (q.is(t, "FOREIGN") && q.is(t + 1, "KEY") && t + 2 < last && q.tokens[t + 2].kind == Token::Open) {
        if (contains_all(kept, q.group_names(t + 2))) out.table_clauses.emplace_back(q.slice(first, last));
    }
    // PRIMARY KEY comes from the columns' key flags.
}

// The clauses of `create_sql` that apply to the columns in `kept`, and the definitions of the
// generated columns named in `generated`.
CarriedClauses carried_clauses(std::string_view create_sql, const std::set<std::string> &kept,
                               const std::set<std::string> &generated = {}) {
    CarriedClauses out;
    Sql q{create_sql, tokenize(create_sql)};
    // The first parenthesis token opens the column list; one inside a quoted table name is part of
    // that name's token. Text without a parenthesis, such as an empty one, carries nothing.
    std::size_t open = 0;
    while (open < q.tokens.size() && q.tokens[open].kind != Token::Open)
        ++open;
    if (open >= q.tokens.size()) return out;
    std::size_t close = q.after_group(open) - 1;
    if (close + 1 < q.tokens.size()) out.options = std::string(q.slice(close + 1, q.tokens.size()));

    // Sorts one item of the column list into a table constraint, a generated column, which is
    // copied whole, or a kept column. A column in neither set is being removed, and its clauses go
    // with it.
    auto item = [&](std::size_t first, std::size_t last) {
        if (first >= last) return;
        static const char *const kTableConstraint[] = {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN"};
        bool is_constraint = std::any_of(std::begin(kTableConstraint), std::end(kTableConstraint),
                                         [&](const char *w) { return q.is(first, w); });
        if (is_constraint) {
            carry_table_constraint(q, first, last, kept, out);
            return;
        }
        std::string column = q.name(first);
        if (generated.count(column))
            out.generated[column] = std::string(q.slice(first, last));
        else if (kept.count(column))
            carry_column(q, first, last, column, out);
    };
    std::size_t first = open + 1;
    int depth = 0;
    // Commas split items at depth zero alone: a DECIMAL(10,2), b INT is two items, because the
    // comma inside the type is at depth one.
    for (std::size_t t = open + 1; t < close; ++t) {
        auto k = q.tokens[t].kind;
        if (k == Token::Open) ++depth;
        if (k == Token::Close) --depth;
        if (depth == 0 && k == Token::Comma) {
            item(first, t);
            first = t + 1;
        }
    }
    // No comma follows the last item, so the loop does not reach it.
    item(first, close);
    return out;
}

// The designer edits neither AUTOINCREMENT nor UNIQUE of an existing column; the file knows them.
std::vector<SqliteColumn> with_file_flags(const std::vector<SqliteColumn> &current, std::vector<SqliteColumn> wanted) {
    // Flags are added and not cleared, and columns are matched by name. A renamed column therefore
    // finds its flags once it is back under its old name, as the rebuild arranges.
    for (auto &w : wanted)
        for (const auto &c : current)
            if (c.name == w.name) {
                w.auto_increment = w.auto_increment || c.auto_increment;
                w.unique = w.unique || c.unique;
            }
    return wanted;
}

struct ColumnRename {
    std::string from, to;
};

// A rename keeps its position, type, default and nullability, and neither name lives on in the
// other list (two columns trading places is a reorder, not a rename).
std::vector<ColumnRename> positional_renames(const std::vector<SqliteColumn> &current,
                                             const std::vector<SqliteColumn> &wanted) {
    std::vector<ColumnRename> out;
    for (std::size_t i = 0; i < std::min(current.size(), wanted.size()); ++i) {
        const auto &c = current[i];
        const auto &w = wanted[i];
        if (c.name == w.name) continue;
        // Columns (a, b) changed to (a, c) give the rename b to c when the other attributes agree.
        // If the type changes as well, b counts as removed and c as new, and b's values are not
        // copied.
        if (c.type == w.type && c.default_value == w.default_value && c.nullable == w.nullable &&
            !has_name(current, w.name) && !has_name(wanted, c.name))
            out.push_back({c.name, w.name});
    }
    return out;
}

// Writes the statement for both new and rebuilt tables. The order of `defs` matters: SQLite wants
// every column definition before the first table constraint, so the key and the carried clauses
// are appended last.
std::string create_table_text(std::string_view table, const std::vector<SqliteColumn> &columns,
                              const CarriedClauses &carried) {
    validate_identifier(table);
    for (const auto &c : columns) {
        validate_identifier(c.name);
        validate_sqlite_type(c.type);
    }
    std::vector<std::string> defs;
    std::vector<std::string> pk;
    std::set<std::string> placed;
    // Writes the generated columns recorded as following `after`, in their stored order. Those
    // without a definition in the old text are skipped, and `placed` keeps each from being written
    // a second time.
    auto generated_after = [&](const std::string &after) {
        for (const auto &g : carried.generated_after) {
            auto def = carried.generated.find(g.name);
            if (def == carried.generated.end() || placed.count(g.name)) continue;
            if (g.after == after) {
                defs.push_back(def->second);
                placed.insert(g.name);
            }
        }
    };
    // An empty `after` marks generated columns that stood before the first plain column.
    generated_after("");
    for (const auto &c : columns) {
        auto suffix = carried.column_suffix.find(c.name);
        const std::string extra = suffix == carried.column_suffix.end() ? "" : suffix->second;
        // AUTOINCREMENT has to stand in the column definition itself. The column is kept out of
        // `pk`, since a second PRIMARY KEY clause would make the statement fail.
        if (is_autoincrement_column(c)) {
            defs.push_back(quote_ident(c.name) + " INTEGER PRIMARY KEY AUTOINCREMENT" + extra);
            generated_after(c.name);
            continue;
        }
        std::string d = quote_ident(c.name) + " " + std::string(trim_unicode_whitespace(c.type));
        if (!c.nullable) d += " NOT NULL";
        if (c.default_value) d += " DEFAULT " + checked_default(c);
        if (c.unique && !c.is_pk) d += " UNIQUE";
        if (c.is_pk) pk.push_back(c.name);
        defs.push_back(d + extra);
        generated_after(c.name);
    }
    // Generated columns whose neighbour is gone go last.
    for (const auto &g : carried.generated_after)
        if (auto def = carried.generated.find(g.name); def != carried.generated.end() && !placed.count(g.name))
            defs.push_back(def->second);
    // The stored key keeps its order (it is the order of a WITHOUT ROWID table's rows); new key
    // columns follow in column order.
    std::stable_sort(pk.begin(), pk.end(), [&](const std::string &a, const std::string &b) {
        // Names outside the stored key all rank at its length, and the stable sort leaves them in
        // column order. With a stored key (b, a) and key columns a, b, c, the result is b, a, c.
        auto rank = [&](const std::string &n) {
            auto it = std::find(carried.key_order.begin(), carried.key_order.end(), n);
            return it - carried.key_order.begin();
        };
        return rank(a) < rank(b);
    });
    // One clause serves single and composite keys. In an ordinary rowid table, a lone INTEGER
    // column named here is still an alias of the rowid.
    if (!pk.empty()) defs.push_back("PRIMARY KEY (" + join(quote_idents(pk), ", ") + ")");
    for (const auto &clause : carried.table_clauses)
        defs.push_back(clause);
    std::string out = fmt::format("CREATE TABLE \"main\".{} ({})", quote_ident(table), join(defs, ", "));
    if (!carried.options.empty()) out += " " + carried.options;
    return out;
}

std::string foreign_key_clause(const TableForeignKey &fk) {
    if (fk.columns.empty() || fk.ref_columns.empty()) throw Error("FOREIGN KEY requires source and referenced columns");
    for (const auto &c : fk.columns)
        validate_identifier(c);
    for (const auto &c : fk.ref_columns)
        validate_identifier(c);
    validate_identifier(fk.ref_table);
    // A SQLite foreign key names a table of its own database.
    if (!fk.ref_schema.empty() && fk.ref_schema != "main")
        throw Error(fmt::format("A foreign key on SQLite must reference a table in main, not {}", fk.ref_schema));
    // The referenced table is written without "main", because SQLite's REFERENCES takes no schema
    // qualifier.
    std::string s = fmt::format("FOREIGN KEY ({}) REFERENCES {} ({})", join(quote_idents(fk.columns), ", "),
                                quote_ident(fk.ref_table), join(quote_idents(fk.ref_columns), ", "));
    if (fk.on_delete) s += " ON DELETE " + referential_action("on_delete", *fk.on_delete);
    if (fk.on_update) s += " ON UPDATE " + referential_action("on_update", *fk.on_update);
    // `initially_deferred` has an effect only together with `deferrable`. DEFERRABLE alone leaves
    // the check immediate, which is SQLite's default.
    if (fk.deferrable.value_or(false))
        s += fk.initially_deferred.value_or(false) ? " DEFERRABLE INITIALLY DEFERRED" : " DEFERRABLE";
    return s;
}

} // namespace

// The type goes into the statement unquoted, so a semicolon or a comment opener in it throws. An
// empty type throws as well, although SQLite itself would accept a column without one.
void validate_sqlite_type(std::string_view type) {
    std::string t = to_lower(trim_unicode_whitespace(type));
    if (t.empty()) throw Error("column type is required");
    for (std::string_view bad : {";", "--", "/*"})
        if (t.find(bad) != std::string::npos) throw Error("invalid characters in type");
}

std::string sqlite_create_table_sql(std::string_view table, const std::vector<SqliteColumn> &columns,
                                    const std::vector<TableForeignKey> &foreign_keys) {
    CarriedClauses clauses;
    validate_identifier(table);
    for (const auto &c : columns) {
        validate_identifier(c.name);
        validate_sqlite_type(c.type);
    }
    // Foreign keys use the slot for carried clauses, which puts them after all columns and the
    // key.
    for (const auto &fk : foreign_keys)
        clauses.table_clauses.push_back(foreign_key_clause(fk));
    return create_table_text(table, columns, clauses);
}

// Rebuilds from columns alone: with no stored text, indexes or triggers in the shape, none of
// those are written again.
std::vector<std::string> sqlite_rebuild_table_sql(std::string_view table, const std::vector<SqliteColumn> &columns) {
    SqliteTableShape shape;
    shape.columns = columns;
    return sqlite_rebuild_table_sql(table, shape, columns);
}

std::vector<std::string> sqlite_rebuild_table_sql(std::string_view table, const SqliteTableShape &current,
                                                  const std::vector<SqliteColumn> &columns) {
    validate_identifier(table);
    const std::string scratch = fmt::format("_kv_{}_tmp", table);
    std::set<std::string> old_names;
    bool had_autoincrement = false;
    for (const auto &c : current.columns) {
        old_names.insert(c.name);
        had_autoincrement = had_autoincrement || c.auto_increment;
    }
    // The new table is built under the old names of renamed columns, so the copy, the carried
    // clauses, indexes and triggers all still match; SQLite's RENAME COLUMN comes last.
    const std::vector<ColumnRename> renames = positional_renames(current.columns, columns);
    // With columns a, b, c of equal type changed to a, x, position alone reads as b renamed to x
    // and c removed, but c may be the renamed one. Guessing wrong would keep the wrong values, so
    // the edit is refused.
    if (!renames.empty() && columns.size() < current.columns.size())
        throw Error("Rename columns and remove columns in separate edits: which column was renamed and which removed "
                    "cannot be told apart");
    std::vector<SqliteColumn> under_old_names = columns;
    for (const auto &r : renames)
        for (auto &w : under_old_names)
            if (w.name == r.to) w.name = r.from;
    std::vector<SqliteColumn> wanted = with_file_flags(current.columns, under_old_names);
    std::set<std::string> kept;
    std::vector<std::string> shared;
    // `shared` lists the columns present on both sides, once each and in the new order. Added
    // columns are left out, so the copied rows take their default or null.
    for (const auto &w : wanted)
        if (old_names.count(w.name) && kept.insert(w.name).second) shared.push_back(w.name);
    // The counter is carried when the old table had one to carry and the new table still uses it.
    const bool autoincrement =
        had_autoincrement &&
        std::any_of(wanted.begin(), wanted.end(), [](const SqliteColumn &c) { return is_autoincrement_column(c); });

    std::set<std::string> generated;
    for (const auto &g : current.generated)
        generated.insert(g.name);
    CarriedClauses carried = carried_clauses(current.create_sql, kept, generated);
    carried.key_order = current.primary_key;
    carried.generated_after = current.generated;
    // Indexes may name generated columns; those stay.
    std::set<std::string> indexable = kept;
    indexable.insert(generated.begin(), generated.end());

    std::vector<std::string> out;
    out.push_back(create_table_text(scratch, wanted, carried));
    // The same list names the target and source columns, so values are matched by name even when
    // the order changes.
    const std::string list = join(quote_idents(shared), ", ");
    if (!shared.empty())
        out.push_back(fmt::format("INSERT INTO \"main\".{} ({}) SELECT {} FROM \"main\".{}", quote_ident(scratch), list,
                                  list, quote_ident(table)));
    if (autoincrement) {
        // The counter moves with the table, so ids of deleted rows are not handed out again.
        out.push_back(
            fmt::format("DELETE FROM \"main\".\"sqlite_sequence\" WHERE \"name\" = {}", quote_literal(scratch)));
        // Copying the rows has already made a counter entry for the scratch table, hence the
        // delete before this insert. With ids up to 7 but an old counter of 12, the next id stays
        // 13. This must come before the DROP, which removes the old table's entry; the RENAME then
        // moves the new entry to the final name.
        out.push_back(
            fmt::format("INSERT INTO \"main\".\"sqlite_sequence\" (\"name\", \"seq\") SELECT {}, \"seq\" FROM "
                        "\"main\".\"sqlite_sequence\" WHERE \"name\" = {}",
                        quote_literal(scratch), quote_literal(table)));
    }
    // Dropping frees the name for the RENAME and takes the old indexes and triggers with it, which
    // is why they are created again afterwards.
    out.push_back(fmt::format("DROP TABLE \"main\".{}", quote_ident(table)));
    out.push_back(fmt::format("ALTER TABLE \"main\".{} RENAME TO {}", quote_ident(scratch), quote_ident(table)));
    // An index on a column that is gone goes with it, as a dropped column's index does.
    for (const auto &ix : current.indexes)
        if (contains_all(indexable, ix.columns)) out.push_back(ix.sql);
    for (const auto &tr : current.triggers)
        out.push_back(tr);
    // SQLite's RENAME COLUMN also rewrites the name inside the table's constraints, indexes and
    // triggers, all of which were just created with the old one.
    for (const auto &r : renames)
        out.push_back(fmt::format("ALTER TABLE \"main\".{} RENAME COLUMN {} TO {}", quote_ident(table),
                                  quote_ident(r.from), quote_ident(r.to)));
    return out;
}

// Without the stored text, a rebuild reached from here keeps the columns and their flags but no
// other clauses, indexes or triggers.
std::vector<std::string> sqlite_edit_table_sql(std::string_view table, const std::vector<SqliteColumn> &current,
                                               const std::vector<SqliteColumn> &wanted) {
    SqliteTableShape shape;
    shape.columns = current;
    return sqlite_edit_table_sql(table, shape, wanted);
}

std::vector<std::string> sqlite_edit_table_sql(std::string_view table, const SqliteTableShape &shape,
                                               const std::vector<SqliteColumn> &requested) {
    const auto &current = shape.columns;
    const std::vector<SqliteColumn> wanted = with_file_flags(current, requested);
    const std::vector<ColumnRename> renames = positional_renames(current, wanted);
    // The current table as it would look after the renames, so that a column whose name alone
    // changed compares equal below.
    std::vector<SqliteColumn> renamed = current;
    for (auto &c : renamed)
        for (const auto &r : renames)
            if (c.name == r.from) c.name = r.to;

    // In place when the renamed table is a prefix of the wanted one and every further column can
    // be added by ALTER TABLE (nullable or with a default, no key, no UNIQUE).
    auto same = [](const SqliteColumn &a, const SqliteColumn &b) {
        // Types are compared as text, so "int" against "INT" counts as a change and leads to a
        // rebuild.
        return a.name == b.name && a.type == b.type && a.nullable == b.nullable && a.default_value == b.default_value &&
               a.is_pk == b.is_pk && a.unique == b.unique;
    };
    // Fewer wanted columns means a removal, which goes to the rebuild.
    bool in_place = wanted.size() >= renamed.size();
    for (std::size_t i = 0; in_place && i < renamed.size(); ++i)
        in_place = same(renamed[i], wanted[i]);
    for (std::size_t i = renamed.size(); in_place && i < wanted.size(); ++i) {
        const auto &w = wanted[i];
        in_place = (w.nullable || w.default_value) && !w.is_pk && !w.unique;
    }
    // An empty list means there is nothing to run.
    if (in_place && renames.empty() && wanted.size() == renamed.size()) return {};
    if (in_place) {
        std::vector<std::string> out;
        for (const auto &r : renames)
            out.push_back(fmt::format("ALTER TABLE \"main\".{} RENAME COLUMN {} TO {}", quote_ident(table),
                                      quote_ident(r.from), quote_ident(r.to)));
        for (std::size_t i = renamed.size(); i < wanted.size(); ++i)
            out.push_back(add_column_sql(table, wanted[i]));
        return out;
    }

    // Anything else is a rebuild, which carries renamed columns' values under their new names.
    return sqlite_rebuild_table_sql(table, shape, wanted);
}

} // namespace korvanta::objects
