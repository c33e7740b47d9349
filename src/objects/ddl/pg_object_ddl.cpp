/*
 * Builds PostgreSQL statements as text from typed requests; nothing here runs them.
 * build_pg_object_ddl checks the kind, reads the JSON into that kind's parameter struct and hands
 * it to one builder, which quotes the object name and visits the action variant to format the
 * result. The returned Statements are in the order they must run, and input that a check refuses
 * throws before a list is returned. role_edit_ddl is a separate entry that also takes the role's
 * current state to work out what changes; table_edit likewise compares two column lists.
 */
#include "objects/ddl/pg_object_ddl.hpp"

#include "objects/ddl/keywords.hpp"
#include "objects/ddl/role_password.hpp"
#include "sql/expression.hpp"
#include "sql/identifiers.hpp"
#include "sql/quote.hpp"
#include "util/error.hpp"
#include "util/strings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace korvanta::objects {

using sql::quote_ident;
using sql::quote_idents;
using sql::validate_identifier;
using sql::validated_quote_qualified;

namespace {

// Merges several lambdas into one callable for std::visit: the using-declaration puts their call
// operators in one overload set, so the active alternative picks the matching lambda. An action
// type that no lambda accepts fails to compile.
template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// Only doubles the quotes: it's becomes it''s. The surrounding quotes are left to the caller, who
// must add them.
std::string doubled_quotes(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out;
}

std::string column_list(const std::vector<std::string> &columns) {
    return join(quote_idents(columns), ", ");
}

std::string ascii_upper(std::string s) {
    for (auto &c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// "schema"."table" after validating both.
std::string table_reference(std::string_view schema, std::string_view table) {
    validate_identifier(schema);
    validate_identifier(table);
    return quote_ident(schema) + "." + quote_ident(table);
}

// A dollar-quote tag that the body cannot end early: "$$" unless the body would close it.
std::string dollar_tag(std::string_view body) {
    // The tag is appended and searched for: it must first appear exactly where the body ends. That
    // also catches a match across the seam: the body `x$` plus `$$` holds `$$` at 1 instead of 2.
    auto closes_early = [&](const std::string &tag) {
        std::string probe = std::string(body) + tag;
        return probe.find(tag) != body.size();
    };
    // Tried in turn: $$, $body$, $body1$, $body2$ and so on. The search ends because a finite body
    // can hold only finitely many tags.
    std::string tag = "$$";
    for (int n = 0; closes_early(tag); ++n)
        tag = n == 0 ? "$body$" : fmt::format("$body{}$", n);
    return tag;
}

std::string default_field(std::string_view column) {
    return fmt::format("default of column {}", column);
}

// A trigger argument as one string literal; one typed as a literal already stays as typed.
std::string trigger_argument(std::string_view arg) {
    std::string_view a = trim_unicode_whitespace(arg);
    if (a.size() >= 2 && a.front() == '\'' && a.back() == '\'') {
        bool whole = true; // every inner quote doubled
        // Steps over doubled quotes in pairs: 'it''s' passes and stays as typed. In 'a'' the
        // second quote of the pair is the closing one, so the bounds test fails and the whole text
        // is quoted as a plain string.
        for (std::size_t i = 1; i + 1 < a.size() && whole; ++i)
            if (a[i] == '\'') whole = a[++i] == '\'' && i + 1 < a.size();
        if (whole) return std::string(a);
    }
    return sql::quote_literal(a);
}

} // namespace

std::string validate_column_type(std::string_view type) {
    std::string t(trim_unicode_whitespace(type));
    if (t.empty()) throw Error("Column type must not be empty");
    if (t.back() == ';') throw Error("Column type must not end with ';'");
    // A comment opener would swallow the text that follows the type in the statement, such as NOT
    // NULL or a DEFAULT clause.
    if (t.find("--") != std::string::npos || t.find("/*") != std::string::npos)
        throw Error("Column type must not contain comments");
    return t;
}

std::string validate_expression(std::string_view expression) {
    std::string e(trim_unicode_whitespace(expression));
    if (e.empty()) throw Error("Expression must not be empty");
    if (e.back() == ';') throw Error("Expression must not end with ';'");
    return e;
}

// Trims and runs the basic checks first, so require_one_expression sees the same text that is
// returned. `field` names the slot the text is meant for.
std::string validate_expression(std::string_view expression, std::string_view field) {
    std::string e = validate_expression(expression);
    sql::require_one_expression(e, field);
    return e;
}

// This also converts: the result is the label as a complete SQL literal, trimmed and with quotes
// doubled, so ` it's ` becomes 'it''s'. Callers write it as it is and must not quote it again.
std::string validate_enum_label(std::string_view label) {
    std::string l(trim_unicode_whitespace(label));
    if (l.empty()) throw Error("Enum label must not be empty");
    return "'" + doubled_quotes(l) + "'";
}

// ---- sequences, enums, views, extensions ----

Statements sequence_ddl(const SequenceParams &p) {
    const std::string q = validated_quote_qualified(p.schema, p.name);
    // Appends one optional clause on its own line. The number is checked as whole first because it
    // goes into the statement unquoted; an increment of ` 5 ` adds INCREMENT BY 5.
    auto clause = [](std::string &s, const char *word, const std::optional<std::string> &v, const char *field) {
        // A cleared field says nothing.
        if (!v || trim_unicode_whitespace(*v).empty()) return;
        sql::require_whole_number(*v, field);
        s += fmt::format("\n  {} {}", word, trim_unicode_whitespace(*v));
    };
    return std::visit(Overloaded{
                          [&](const sequence_action::Create &a) {
                              std::string s = "CREATE SEQUENCE " + q;
                              clause(s, "INCREMENT BY", a.increment, "Increment");
                              clause(s, "MINVALUE", a.min_value, "Min value");
                              clause(s, "MAXVALUE", a.max_value, "Max value");
                              clause(s, "START WITH", a.start, "Start");
                              s += a.cycle ? "\n  CYCLE" : "\n  NO CYCLE";
                              return Statements{s};
                          },
                          [&](const sequence_action::Alter &a) {
                              std::string s = "ALTER SEQUENCE " + q;
                              clause(s, "INCREMENT BY", a.increment, "Increment");
                              clause(s, "MINVALUE", a.min_value, "Min value");
                              clause(s, "MAXVALUE", a.max_value, "Max value");
                              // Unset means unchanged, so the clause is left out. Create has a
                              // plain bool instead and spells out one of the two forms each time.
                              if (a.cycle) s += *a.cycle ? "\n  CYCLE" : "\n  NO CYCLE";
                              return Statements{s};
                          },
                          [&](const sequence_action::Restart &a) {
                              // A blank value counts as none, and plain RESTART makes the server
                              // go back to the start value stored with the sequence.
                              const bool with = a.with && !trim_unicode_whitespace(*a.with).empty();
                              if (with) sql::require_whole_number(*a.with, "Restart with");
                              return Statements{with ? fmt::format("ALTER SEQUENCE {} RESTART WITH {}", q,
                                                                   trim_unicode_whitespace(*a.with))
                                                     : fmt::format("ALTER SEQUENCE {} RESTART", q)};
                          },
                          [&](const sequence_action::Drop &) { return Statements{"DROP SEQUENCE " + q}; },
                      },
                      p.action.v);
}

Statements enum_ddl(const EnumParams &p) {
    const std::string q = validated_quote_qualified(p.schema, p.name);
    return std::visit(Overloaded{
                          [&](const enum_action::Create &a) {
                              std::vector<std::string> labels;
                              for (const auto &l : a.labels)
                                  labels.push_back(validate_enum_label(l));
                              return Statements{fmt::format("CREATE TYPE {} AS ENUM ({})", q, join(labels, ", "))};
                          },
                          [&](const enum_action::RenameType &a) {
                              validate_identifier(a.new_name);
                              return Statements{fmt::format("ALTER TYPE {} RENAME TO {}", q, quote_ident(a.new_name))};
                          },
                          [&](const enum_action::AddValue &a) {
                              std::string value = validate_enum_label(a.value);
                              std::string option = a.if_not_exists ? " IF NOT EXISTS" : "";
                              std::string position;
                              // A position is written only when exactly one neighbour is given;
                              // otherwise the clause is left out and the server puts the value at
                              // the end. Example: value `b`, after `a` gives ADD VALUE 'b' AFTER
                              // 'a'.
                              if (a.before && !a.after) position = " BEFORE " + validate_enum_label(*a.before);
                              if (a.after && !a.before) position = " AFTER " + validate_enum_label(*a.after);
                              return Statements{
                                  fmt::format("ALTER TYPE {} ADD VALUE{} {}{}", q, option, value, position)};
                          },
                          [&](const enum_action::RenameValue &a) {
                              std::string from = validate_enum_label(a.from);
                              std::string to = validate_enum_label(a.to);
                              return Statements{fmt::format("ALTER TYPE {} RENAME VALUE {} TO {}", q, from, to)};
                          },
                          [&](const enum_action::Drop &) { return Statements{"DROP TYPE " + q}; },
                      },
                      p.action.v);
}

Statements view_ddl(const ViewParams &p) {
    const std::string q = validated_quote_qualified(p.schema, p.name);
    const bool mat = p.materialized;
    auto create = [&](const std::string &definition) {
        return mat ? fmt::format("CREATE MATERIALIZED VIEW {} AS\n{}", q, definition)
                   : fmt::format("CREATE OR REPLACE VIEW {} AS\n{}", q, definition);
    };
    return std::visit(
        Overloaded{
            [&](const view_action::Create &a) { return Statements{create(a.definition)}; },
            [&](const view_action::Replace &a) {
                // PostgreSQL has no CREATE OR REPLACE for materialized views, so the old one is
                // dropped first. The two statements must run in this order; the drop has no
                // CASCADE and is refused while other objects depend on the view. Indexes and
                // grants on the old view go with it.
                if (mat) return Statements{"DROP MATERIALIZED VIEW " + q, create(a.definition)};
                return Statements{create(a.definition)};
            },
            [&](const view_action::Refresh &) {
                // Only a materialized view stores rows, so a plain one has nothing to refresh.
                if (!mat) throw Error("Cannot REFRESH a non-materialized view");
                return Statements{"REFRESH MATERIALIZED VIEW " + q};
            },
            [&](const view_action::Drop &) { return Statements{(mat ? "DROP MATERIALIZED VIEW " : "DROP VIEW ") + q}; },
        },
        p.action.v);
}

Statements extension_ddl(const ExtensionParams &p) {
    validate_identifier(p.schema);
    validate_identifier(p.name);
    // Extension names are unique within a database and take no schema prefix; p.schema is written
    // only by Create, as the place for the extension's objects. It is validated for every action
    // all the same, so it must be a valid name even for Drop.
    const std::string name = quote_ident(p.name);
    const std::string schema = quote_ident(p.schema);
    return std::visit(
        Overloaded{
            [&](const extension_action::Create &a) {
                if (!a.version)
                    return Statements{fmt::format("CREATE EXTENSION IF NOT EXISTS {} WITH SCHEMA {}", name, schema)};
                // The version is free text such as 1.2, so it is written as a literal with doubled
                // quotes and not as an identifier.
                return Statements{fmt::format("CREATE EXTENSION IF NOT EXISTS {} WITH SCHEMA {} VERSION '{}'", name,
                                              schema, doubled_quotes(*a.version))};
            },
            [&](const extension_action::SetSchema &a) {
                validate_identifier(a.new_schema);
                return Statements{fmt::format("ALTER EXTENSION {} SET SCHEMA {}", name, quote_ident(a.new_schema))};
            },
            [&](const extension_action::Drop &) { return Statements{"DROP EXTENSION " + name}; },
            [&](const extension_action::Update &a) {
                // Without a version the server moves to the default version named in the
                // extension's control file.
                if (!a.version) return Statements{"ALTER EXTENSION " + name + " UPDATE"};
                return Statements{fmt::format("ALTER EXTENSION {} UPDATE TO '{}'", name, doubled_quotes(*a.version))};
            },
        },
        p.action.v);
}

// ---- indexes and constraints ----

Statements index_ddl(const IndexParams &p) {
    const std::string table = table_reference(p.schema, p.table);
    validate_identifier(p.name);
    const std::string name = quote_ident(p.name);
    return std::visit(Overloaded{
                          [&](const index_action::Create &a) {
                              if (a.columns.empty()) throw Error("Index requires at least one column");
                              std::string columns = column_list(a.columns);
                              std::string unique = a.unique ? "UNIQUE " : "";
                              std::string using_clause;
                              // A blank method leaves the choice to the server, whose default is
                              // btree. A given one is unquoted in the statement and therefore must
                              // pass plain_word.
                              if (!trim_unicode_whitespace(a.method).empty())
                                  using_clause = " USING " + plain_word("method", a.method);
                              std::string where;
                              // A blank predicate means an index over all rows, otherwise a
                              // partial one over those that match. Example: name `i`, table `s.t`,
                              // column `a`, predicate `a > 0` gives CREATE INDEX "i" ON "s"."t"
                              // ("a") WHERE a > 0.
                              if (a.predicate && !trim_unicode_whitespace(*a.predicate).empty())
                                  where = " WHERE " + validate_expression(*a.predicate, "index predicate");
                              return Statements{fmt::format("CREATE {}INDEX {} ON {}{} ({}){}", unique, name, table,
                                                            using_clause, columns, where)};
                          },
                          [&](const index_action::Drop &) {
                              // An index lives in the schema of its table, so the table's schema
                              // qualifies it here; CREATE INDEX takes the bare name and puts the
                              // index there itself.
                              return Statements{fmt::format("DROP INDEX {}.{}", quote_ident(p.schema), name)};
                          },
                      },
                      p.action.v);
}

namespace {

// ON DELETE / ON UPDATE, each one of the five referential actions.
std::string referential_actions(const TableForeignKey &fk) {
    std::string s;
    // Shared by table_create and constraint_ddl. An unset action writes nothing, which the server
    // treats as NO ACTION.
    if (fk.on_delete) s += " ON DELETE " + referential_action("on_delete", *fk.on_delete);
    if (fk.on_update) s += " ON UPDATE " + referential_action("on_update", *fk.on_update);
    return s;
}

} // namespace

Statements constraint_ddl(const ConstraintParams &p) {
    const std::string table = table_reference(p.schema, p.table);
    // Validation is delayed until an action asks for the name, because a foreign key may come
    // without one and must not be refused for it.
    auto named = [&]() {
        validate_identifier(p.name);
        return quote_ident(p.name);
    };
    return std::visit(
        Overloaded{
            [&](const constraint_action::Check &a) {
                std::string name = named();
                std::string expr = validate_expression(a.expression, "CHECK expression");
                return Statements{fmt::format("ALTER TABLE {} ADD CONSTRAINT {} CHECK ({})", table, name, expr)};
            },
            [&](const constraint_action::Unique &a) {
                if (a.columns.empty()) throw Error("UNIQUE constraint requires a column");
                std::string name = named();
                return Statements{
                    fmt::format("ALTER TABLE {} ADD CONSTRAINT {} UNIQUE ({})", table, name, column_list(a.columns))};
            },
            [&](const constraint_action::PrimaryKey &a) {
                if (a.columns.empty()) throw Error("PRIMARY KEY requires a column");
                std::string name = named();
                return Statements{fmt::format("ALTER TABLE {} ADD CONSTRAINT {} PRIMARY KEY ({})", table, name,
                                              column_list(a.columns))};
            },
            [&](const constraint_action::ForeignKey &a) {
                // Only emptiness is checked; that both lists have the same length is left for the
                // server to enforce.
                if (a.columns.empty() || a.ref_columns.empty())
                    throw Error("FOREIGN KEY requires source and referenced columns");
                std::string ref = table_reference(a.ref_schema, a.ref_table);
                std::string name_clause;
                // Without a name the CONSTRAINT part is omitted and the server generates one.
                if (!trim_unicode_whitespace(p.name).empty()) name_clause = "CONSTRAINT " + named() + " ";
                std::string s = fmt::format("ALTER TABLE {} ADD {}FOREIGN KEY ({}) REFERENCES {} ({})", table,
                                            name_clause, column_list(a.columns), ref, column_list(a.ref_columns));
                s += referential_actions(a);
                // initially_deferred counts only for a deferrable key: alone it writes nothing,
                // since a constraint that is not deferrable cannot start out deferred.
                if (a.deferrable.value_or(false))
                    s += a.initially_deferred.value_or(false) ? " DEFERRABLE INITIALLY DEFERRED"
                                                              : " DEFERRABLE INITIALLY IMMEDIATE";
                return Statements{s};
            },
            [&](const constraint_action::Drop &) {
                std::string name = named();
                return Statements{fmt::format("ALTER TABLE {} DROP CONSTRAINT {}", table, name)};
            },
        },
        p.action.v);
}

// ---- functions, procedures, triggers ----

Statements routine_ddl(const FunctionParams &p, bool procedure) {
    // One builder serves both kinds: `procedure` swaps the keyword and suppresses RETURNS, which a
    // procedure cannot have.
    const std::string keyword = procedure ? "PROCEDURE" : "FUNCTION";
    const std::string q = validated_quote_qualified(p.schema, p.name);
    return std::visit(
        Overloaded{
            [&](const function_action::CreateOrReplace &a) {
                std::vector<std::string> args;
                for (const auto &arg : a.args) {
                    // Mode, name and type are checked in that order. An argument may be nameless,
                    // and a name is written unquoted, hence plain_word. Example: mode `out`, name
                    // `total`, type `integer` gives `OUT total integer`; mode IN would add no
                    // prefix.
                    std::string prefix = argument_mode_prefix(arg.mode);
                    std::string name = trim_unicode_whitespace(arg.name).empty()
                                           ? std::string()
                                           : plain_word("argument name", arg.name);
                    // `args` holds the arguments finished so far, so size() + 1 is the 1-based
                    // position of this one, matching the numbering in Drop.
                    sql::require_one_expression(arg.type, fmt::format("type of argument {}", args.size() + 1));
                    args.push_back(fmt::format("{}{} {}", prefix, name, arg.type));
                }
                if (!procedure && a.return_type) sql::require_one_expression(*a.return_type, "Return type");
                std::string returns = (!procedure && a.return_type) ? " RETURNS " + *a.return_type : "";
                std::string volatility;
                // Only these three upper-case words are written; another value leaves the clause
                // out and the server assumes VOLATILE.
                if (a.volatility &&
                    (*a.volatility == "VOLATILE" || *a.volatility == "STABLE" || *a.volatility == "IMMUTABLE"))
                    volatility = " " + *a.volatility;
                std::string strict = a.strict ? " STRICT" : "";
                const std::string language = plain_word("language", a.language);
                // The body is copied unchanged between two equal tags, so quotes in it need no
                // doubling. The tag depends on the body and has to be worked out from the exact
                // text that is written.
                const std::string tag = dollar_tag(a.body);
                return Statements{fmt::format("CREATE OR REPLACE {} {}({}){} LANGUAGE {}{}{} AS {}{}{}", keyword, q,
                                              join(args, ", "), returns, language, volatility, strict, tag, a.body,
                                              tag)};
            },
            [&](const function_action::Drop &a) {
                // The types pick the overload: each stays one type, so none can add a CASCADE.
                for (std::size_t i = 0; i < a.arg_types.size(); ++i)
                    sql::require_one_expression(a.arg_types[i], fmt::format("type of argument {}", i + 1));
                // An empty list still writes the parentheses, which selects the overload without
                // arguments.
                return Statements{fmt::format("DROP {} {}({})", keyword, q, join(a.arg_types, ", "))};
            },
        },
        p.action.v);
}

Statements trigger_ddl(const TriggerParams &p) {
    // A trigger has no schema of its own: p.schema is the schema of the table in every action,
    // while the function may live elsewhere and brings its own.
    validate_identifier(p.schema);
    validate_identifier(p.name);
    const std::string schema = quote_ident(p.schema);
    const std::string name = quote_ident(p.name);
    return std::visit(
        Overloaded{
            [&](const trigger_action::Create &a) {
                validate_identifier(a.table);
                validate_identifier(a.function_schema);
                validate_identifier(a.function_name);
                std::string timing = trigger_timing(a.timing);
                std::string events = trigger_events(a.events);
                // Only STATEMENT, in whatever case, selects statement level; an empty or other
                // value falls back to ROW. The server's own default is STATEMENT, so the clause
                // has to be written for row level.
                std::string rows = ascii_upper(std::string(trim_unicode_whitespace(a.orientation))) == "STATEMENT"
                                       ? "FOR EACH STATEMENT"
                                       : "FOR EACH ROW";
                std::string when;
                // The comma expression runs the check first and then yields the condition, which
                // is written untrimmed inside its own parentheses.
                if (a.when && !trim_unicode_whitespace(*a.when).empty())
                    when = " WHEN (" + (sql::require_one_expression(*a.when, "trigger WHEN condition"), *a.when) + ")";
                // Trigger arguments are string constants: each is written as one literal.
                std::vector<std::string> trigger_args;
                for (const auto &arg : a.function_args)
                    trigger_args.push_back(trigger_argument(arg));
                std::string function = quote_ident(a.function_schema) + "." + quote_ident(a.function_name);
                return Statements{fmt::format("CREATE TRIGGER {} {} {} ON {}.{} {}{} EXECUTE FUNCTION {}({})", name,
                                              timing, events, schema, quote_ident(a.table), rows, when, function,
                                              join(trigger_args, ", "))};
            },
            [&](const trigger_action::Enable &a) {
                return Statements{
                    fmt::format("ALTER TABLE {}.{} ENABLE TRIGGER {}", schema, quote_ident(a.table), name)};
            },
            [&](const trigger_action::Disable &a) {
                return Statements{
                    fmt::format("ALTER TABLE {}.{} DISABLE TRIGGER {}", schema, quote_ident(a.table), name)};
            },
            [&](const trigger_action::Drop &a) {
                return Statements{fmt::format("DROP TRIGGER {} ON {}.{}", name, schema, quote_ident(a.table))};
            },
        },
        p.action.v);
}

// ---- tables ----

std::string pg_column_definition(const TableColumn &c) {
    // Gives the text of one column for both CREATE TABLE and ADD COLUMN. Primary-key membership is
    // not written here; table_create gathers it into a clause of its own.
    validate_identifier(c.name);
    std::string type = validate_column_type(c.type);
    sql::require_one_expression(type, fmt::format("type of column {}", c.name));
    std::string s = quote_ident(c.name) + " " + type;
    if (c.unique.value_or(false)) s += " UNIQUE";
    if (!c.nullable) s += " NOT NULL";
    // Example: name `n`, type `integer`, not nullable, default `0` gives "n" integer NOT NULL
    // DEFAULT 0.
    if (c.default_value) s += " DEFAULT " + validate_expression(*c.default_value, default_field(c.name));
    return s;
}

namespace {

Statements table_create(const std::string &q, const table_action::Create &a) {
    if (a.columns.empty()) throw Error("CREATE TABLE requires at least one column");
    for (std::size_t i = 0; i < a.columns.size(); ++i) {
        validate_identifier(a.columns[i].name);
        // Compares each name with those before it. The match is exact: quoted names keep their
        // case, so `Id` and `id` are two columns.
        for (std::size_t j = 0; j < i; ++j)
            if (a.columns[j].name == a.columns[i].name)
                throw Error(fmt::format("Duplicate column name: {}", a.columns[i].name));
    }
    std::vector<std::string> defs;
    std::vector<std::string> pk;
    for (const auto &c : a.columns)
        defs.push_back(pg_column_definition(c));
    // Key columns are collected in list order into one table-level clause, because a key may span
    // several columns and a table can have only one PRIMARY KEY: flags on `a` and `b` give PRIMARY
    // KEY ("a", "b").
    for (const auto &c : a.columns)
        if (c.is_pk) pk.push_back(quote_ident(c.name));
    if (!pk.empty()) defs.push_back("PRIMARY KEY (" + join(pk, ", ") + ")");
    // Foreign keys follow the columns as unnamed table constraints, so the server picks their
    // names. DEFERRABLE alone means INITIALLY IMMEDIATE, the same result constraint_ddl spells
    // out.
    for (const auto &fk : a.foreign_keys) {
        if (fk.columns.empty() || fk.ref_columns.empty())
            throw Error("FOREIGN KEY requires source and referenced columns");
        for (const auto &c : fk.columns)
            validate_identifier(c);
        for (const auto &c : fk.ref_columns)
            validate_identifier(c);
        validate_identifier(fk.ref_schema);
        validate_identifier(fk.ref_table);
        std::string s = fmt::format("FOREIGN KEY ({}) REFERENCES {}.{} ({})", column_list(fk.columns),
                                    quote_ident(fk.ref_schema), quote_ident(fk.ref_table), column_list(fk.ref_columns));
        s += referential_actions(fk);
        if (fk.deferrable.value_or(false)) {
            s += " DEFERRABLE";
            if (fk.initially_deferred.value_or(false)) s += " INITIALLY DEFERRED";
        }
        defs.push_back(s);
    }
    std::string stmt = fmt::format("CREATE TABLE {} (\n  {}\n)", q, join(defs, ",\n  "));
    if (a.tablespace) {
        validate_identifier(*a.tablespace);
        stmt += " TABLESPACE " + quote_ident(*a.tablespace);
    }
    return {stmt};
}

// A pair of names that table_edit takes for the same column, matched because both stand at the
// same index in the two lists.
struct Rename {
    std::string old_name, new_name;
    std::size_t position;
};

// Turns the difference between two column lists into ALTER TABLE statements, in this order:
// renames, additions, changes to columns present in both, drops. Columns are matched by name, and
// by position only to find renames. Equal lists give an empty result. Example: old `id, nm`, new
// `id, name, age`, with `nm` and `name` alike, gives a rename of `nm` to `name` and then ADD
// COLUMN for `age`.
Statements table_edit(const std::string &q, const table_action::Edit &a) {
    const auto &now = a.columns;
    const auto &old = a.old_columns;
    // The new columns are checked up front, including unchanged ones, so a bad name or type is
    // refused before the comparison starts.
    for (const auto &c : now) {
        validate_identifier(c.name);
        validate_column_type(c.type);
    }
    // Names of old columns not yet claimed by a rename. The rename loop removes each one it
    // claims, and the ADD loop below reads what is left.
    std::set<std::string> old_names;
    for (const auto &c : old)
        old_names.insert(c.name);
    // A rename only when the old name is gone from the new list: a new column placed above a kept
    // one of the same type is an added column, never the kept one renamed.
    auto kept_in_new = [&](const std::string &name) {
        return std::any_of(now.begin(), now.end(), [&](const TableColumn &c) { return c.name == name; });
    };
    std::vector<Rename> renames;
    for (std::size_t i = 0; i < now.size(); ++i) {
        const auto &c = now[i];
        // Only a new name standing where an old column stood can be a rename; past the end of the
        // old list it is an addition.
        if (old_names.count(c.name) || i >= old.size()) continue;
        const auto &o = old[i];
        if (!old_names.count(o.name) || kept_in_new(o.name)) continue;
        // Type, nullability and default must all agree as well. A column that got a new name and a
        // new type at once is treated as an added column plus a dropped one, and its data is not
        // carried over.
        if (trim_unicode_whitespace(o.type) == trim_unicode_whitespace(c.type) && o.nullable == c.nullable &&
            o.default_value == c.default_value) {
            renames.push_back({o.name, c.name, i});
            old_names.erase(o.name);
        }
    }
    auto renamed_to = [&](const std::string &name) {
        return std::any_of(renames.begin(), renames.end(), [&](const Rename &r) { return r.new_name == name; });
    };
    auto renamed_from = [&](const std::string &name) {
        return std::any_of(renames.begin(), renames.end(), [&](const Rename &r) { return r.old_name == name; });
    };

    Statements out;
    for (const auto &r : renames)
        out.push_back(
            fmt::format("ALTER TABLE {} RENAME COLUMN {} TO {}", q, quote_ident(r.old_name), quote_ident(r.new_name)));
    for (const auto &c : now) {
        if (old_names.count(c.name) || renamed_to(c.name)) continue;
        out.push_back(fmt::format("ALTER TABLE {} ADD COLUMN {}", q, pg_column_definition(c)));
    }
    for (const auto &c : now) {
        // Looks up the old column by name. A renamed column is not found and is skipped, which
        // loses nothing because a rename requires equal type, nullability and default.
        auto o = std::find_if(old.begin(), old.end(), [&](const TableColumn &x) { return x.name == c.name; });
        if (o == old.end()) continue;
        const std::string col = quote_ident(c.name);
        if (trim_unicode_whitespace(o->type) != trim_unicode_whitespace(c.type))
            out.push_back(fmt::format("ALTER TABLE {} ALTER COLUMN {} TYPE {}", q, col, validate_column_type(c.type)));
        // Defaults are compared as text, without trimming. One that was removed is dropped, a new
        // or different one is set, and two equal or two absent ones write nothing.
        if (o->default_value && !c.default_value) {
            out.push_back(fmt::format("ALTER TABLE {} ALTER COLUMN {} DROP DEFAULT", q, col));
        } else if (c.default_value && o->default_value != c.default_value) {
            out.push_back(fmt::format("ALTER TABLE {} ALTER COLUMN {} SET DEFAULT {}", q, col,
                                      validate_expression(*c.default_value, default_field(c.name))));
        }
        if (!o->nullable && c.nullable)
            out.push_back(fmt::format("ALTER TABLE {} ALTER COLUMN {} DROP NOT NULL", q, col));
        // The server refuses this while rows hold a null in the column.
        if (o->nullable && !c.nullable)
            out.push_back(fmt::format("ALTER TABLE {} ALTER COLUMN {} SET NOT NULL", q, col));
    }
    for (const auto &o : old) {
        // A renamed column is missing from the new list under its old name, so without the
        // renamed_from test it would also get a DROP COLUMN for a name that no longer exists.
        bool kept = std::any_of(now.begin(), now.end(), [&](const TableColumn &c) { return c.name == o.name; });
        if (kept || renamed_from(o.name)) continue;
        out.push_back(fmt::format("ALTER TABLE {} DROP COLUMN {}", q, quote_ident(o.name)));
    }
    return out;
}

Statements table_options(const std::string &q, const table_action::Options &a) {
    Statements out;
    if (a.tablespace) {
        validate_identifier(*a.tablespace);
        out.push_back(fmt::format("ALTER TABLE {} SET TABLESPACE {}", q, quote_ident(*a.tablespace)));
    }
    // FORCE only extends the policies to the table's owner and does not switch row security on, so
    // `force` writes ENABLE first and then FORCE. A value other than the three tested here writes
    // nothing.
    if (a.rls == "enable" || a.rls == "force")
        out.push_back(fmt::format("ALTER TABLE {} ENABLE ROW LEVEL SECURITY", q));
    if (a.rls == "force") out.push_back(fmt::format("ALTER TABLE {} FORCE ROW LEVEL SECURITY", q));
    if (a.rls == "disable") out.push_back(fmt::format("ALTER TABLE {} DISABLE ROW LEVEL SECURITY", q));
    return out;
}

} // namespace

Statements table_ddl(const TableParams &p) {
    const std::string q = validated_quote_qualified(p.schema, p.name);
    return std::visit(Overloaded{
                          [&](const table_action::Create &a) { return table_create(q, a); },
                          [&](const table_action::Edit &a) { return table_edit(q, a); },
                          [&](const table_action::Options &a) { return table_options(q, a); },
                          [&](const table_action::Drop &) { return Statements{"DROP TABLE " + q}; },
                      },
                      p.action.v);
}

// ---- roles and privileges ----

namespace {

// Builds the attribute list for Create and for Edit in role_ddl. Flags other than inherit are
// written only when on; CREATE ROLE takes the missing ones as off. INHERIT is on by default there,
// so its negative form has to be written too.
std::string role_options(const role_action::Attributes &a) {
    std::vector<std::string> words;
    if (a.login) words.emplace_back("LOGIN");
    if (a.superuser) words.emplace_back("SUPERUSER");
    if (a.createdb) words.emplace_back("CREATEDB");
    if (a.createrole) words.emplace_back("CREATEROLE");
    words.emplace_back(a.inherit ? "INHERIT" : "NOINHERIT");
    if (a.replication) words.emplace_back("REPLICATION");
    if (a.bypassrls) words.emplace_back("BYPASSRLS");
    words.push_back(fmt::format("CONNECTION LIMIT {}", a.connection_limit));
    // The password goes out as its SCRAM verifier, so the preview, the queue and the server log
    // never hold it; the server accepts a verifier in place of the text.
    if (!a.password.empty())
        words.push_back(fmt::format("PASSWORD '{}'", doubled_quotes(role_password_text(a.password))));
    if (!a.valid_until.empty()) words.push_back(fmt::format("VALID UNTIL '{}'", doubled_quotes(a.valid_until)));
    return join(words, " ");
}

// The class is one privilege_words knows; a table takes no keyword.
std::string privilege_target(const role_action::PrivilegeChange &a) {
    validate_identifier(a.object_name);
    // Databases and schemas sit in no schema, so object_schema is ignored for them and they return
    // before it is read.
    if (a.object_class == "database") return "DATABASE " + quote_ident(a.object_name);
    if (a.object_class == "schema") return "SCHEMA " + quote_ident(a.object_name);
    std::string target = quote_ident(a.object_name);
    if (a.object_schema) {
        validate_identifier(*a.object_schema);
        target = quote_ident(*a.object_schema) + "." + target;
    }
    if (a.object_class == "sequence") return "SEQUENCE " + target;
    if (a.object_class == "routine") return "ROUTINE " + target;
    // A class not matched above ends here as a table. Callers must run privilege_words first,
    // which refuses an unknown class; otherwise a misspelled one would be written as a table.
    return target;
}

} // namespace

Statements role_ddl(const RoleParams &p) {
    if (!p.name.empty()) validate_identifier(p.name);
    const std::string role = quote_ident(p.name);
    return std::visit(
        Overloaded{
            [&](const role_action::Create &a) {
                Statements out{fmt::format("CREATE ROLE {} {}", role, role_options(a))};
                // The role has to exist before the grants run, so they follow it. Each GRANT makes
                // the new role a member of `m`, not `m` a member of the new role.
                for (const auto &m : a.members) {
                    validate_identifier(m);
                    out.push_back(fmt::format("GRANT {} TO {}", quote_ident(m), role));
                }
                return out;
            },
            [&](const role_action::Edit &a) {
                return Statements{fmt::format("ALTER ROLE {} {}", role, role_options(a))};
            },
            [&](const role_action::Drop &) { return Statements{"DROP ROLE " + role}; },
            [&](const role_action::Grant &a) {
                validate_identifier(a.grantee);
                // Has to come before privilege_target, which takes an unknown class for a table.
                // Example: `select` and `insert` on table `t` in `s` for `r` give GRANT SELECT,
                // INSERT ON "s"."t" TO "r".
                std::string words = join(privilege_words(a.object_class, a.privileges), ", ");
                std::string target = privilege_target(a);
                return Statements{fmt::format("GRANT {} ON {} TO {}{}", words, target, quote_ident(a.grantee),
                                              a.grant_option ? " WITH GRANT OPTION" : "")};
            },
            [&](const role_action::Revoke &a) {
                validate_identifier(a.grantee);
                std::string words = join(privilege_words(a.object_class, a.privileges), ", ");
                std::string target = privilege_target(a);
                // With grant_option set, only the right to pass the privilege on is withdrawn; the
                // privilege itself stays.
                return Statements{fmt::format("REVOKE{} {} ON {} FROM {}", a.grant_option ? " GRANT OPTION FOR" : "",
                                              words, target, quote_ident(a.grantee))};
            },
        },
        p.action.v);
}

// Writes an ALTER ROLE for the attributes that differ from `current`, then GRANT and REVOKE for
// changed memberships. If nothing differs and no password is given, the result is empty. `current`
// must match the server: a stale value hides a change or writes one that is not needed.
Statements role_edit_ddl(const RoleParams &p, const RoleState &current) {
    const auto *edit = std::get_if<role_action::Edit>(&p.action.v);
    if (!edit) throw Error("role_edit_ddl needs an edit action");
    validate_identifier(p.name);
    for (const auto &m : edit->members)
        validate_identifier(m);
    const std::string role = quote_ident(p.name);

    std::vector<std::string> words;
    // Adds a word only on a difference: wanted false and held true gives NOLOGIN, while equal
    // values add nothing.
    auto flag = [&](bool wanted, bool held, const char *word) {
        if (wanted != held) words.push_back(std::string(wanted ? "" : "NO") + word);
    };
    flag(edit->login, current.login, "LOGIN");
    flag(edit->superuser, current.superuser, "SUPERUSER");
    flag(edit->createdb, current.createdb, "CREATEDB");
    flag(edit->createrole, current.createrole, "CREATEROLE");
    flag(edit->inherit, current.inherit, "INHERIT");
    flag(edit->replication, current.replication, "REPLICATION");
    flag(edit->bypassrls, current.bypassrls, "BYPASSRLS");
    if (edit->connection_limit != current.connection_limit)
        words.push_back(fmt::format("CONNECTION LIMIT {}", edit->connection_limit));
    // The present password is not part of the comparison: a non-empty new one is sent each time,
    // and an empty one leaves the password unchanged.
    if (!edit->password.empty())
        words.push_back(fmt::format("PASSWORD '{}'", doubled_quotes(role_password_text(edit->password))));
    // An expiry cannot be reset to none; infinity is the server's "never".
    if (!current.same_expiry)
        words.push_back(fmt::format("VALID UNTIL '{}'",
                                    edit->valid_until.empty() ? "infinity" : doubled_quotes(edit->valid_until)));

    Statements out;
    // A membership edit alone leaves `words` empty and needs just the grants and revokes below.
    if (!words.empty()) out.push_back(fmt::format("ALTER ROLE {} {}", role, join(words, " ")));
    auto holds = [](const std::vector<std::string> &list, const std::string &name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    // Names granted so far, so that a member listed twice is granted once.
    std::vector<std::string> granted;
    for (const auto &m : edit->members) {
        if (holds(current.member_of, m) || holds(granted, m)) continue;
        granted.push_back(m);
        out.push_back(fmt::format("GRANT {} TO {}", quote_ident(m), role));
    }
    // Memberships missing from the request are revoked, except those in roles starting with `pg_`,
    // PostgreSQL's reserved prefix for its predefined roles; these stay even when the request does
    // not list them.
    for (const auto &m : current.member_of)
        if (m.rfind("pg_", 0) != 0 && !holds(edit->members, m))
            out.push_back(fmt::format("REVOKE {} FROM {}", quote_ident(m), role));
    return out;
}

// ---- dispatch ----

Statements build_pg_object_ddl(std::string_view kind, const json::Node &params) {
    // The kinds that get past the check below. A new kind needs an entry here and a branch further
    // down; with the entry alone it would fall through to the last return and be read as a role.
    static const std::vector<std::string_view> kKinds = {"sequence", "enum",       "view",     "extension",
                                                         "index",    "constraint", "function", "procedure",
                                                         "trigger",  "table",      "role"};
    if (std::find(kKinds.begin(), kKinds.end(), kind) == kKinds.end())
        throw Error(fmt::format("Unsupported object kind: {}", kind));
    // A json::ReadError is rethrown as Error, so a caller handles one type whether the JSON cannot
    // be read or a builder refuses a value.
    try {
        if (kind == "sequence") return sequence_ddl(read_params<SequenceParams>(params));
        if (kind == "enum") return enum_ddl(read_params<EnumParams>(params));
        if (kind == "view") return view_ddl(read_params<ViewParams>(params));
        if (kind == "extension") return extension_ddl(read_params<ExtensionParams>(params));
        if (kind == "index") return index_ddl(read_params<IndexParams>(params));
        if (kind == "constraint") return constraint_ddl(read_params<ConstraintParams>(params));
        if (kind == "function" || kind == "procedure")
            return routine_ddl(read_params<FunctionParams>(params), kind == "procedure");
        if (kind == "trigger") return trigger_ddl(read_params<TriggerParams>(params));
        if (kind == "table") return table_ddl(read_params<TableParams>(params));
        // The only kind left is role. It goes to role_ddl, which works without the role's present
        // state; role_edit_ddl needs a RoleState as well and is not reached from here.
        return role_ddl(read_params<RoleParams>(params));
    } catch (const json::ReadError &e) {
        throw Error(e.message());
    }
}

} // namespace korvanta::objects
