/*
 * Feeds an object kind and a JSON request to build_pg_object_ddl and compares the returned
 * PostgreSQL statements, or the text of the thrown Error, character for character; no database is
 * involved. Small helpers wrap an action object in the outer fields its kind needs, and run()
 * walks a table of such cases. Two tests go around run(): one calls the value validators directly,
 * the other needs a pattern because its output holds a random salt. Several cases carry two bad
 * values at once, so they also pin the order in which the checks are made.
 */
#include "objects/ddl/pg_object_ddl.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

using namespace korvanta;
using namespace korvanta::objects;

namespace {

// A case expects either statements or an error, and an empty error means the build must succeed.
// Empty statements with an empty error are a valid expectation too: the request is accepted and
// there is nothing to execute, as when a table edit changes no column.
struct Case {
    const char *name;
    const char *kind;
    std::string params;
    std::vector<std::string> statements; // empty with an error
    std::string error = "";
};

// Builds every case and compares one of two outcomes. EXPECT does not stop the loop, so one
// failing case leaves the later ones running, and the trace adds the case name to the failure
// message.
void run(const std::vector<Case> &cases) {
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The request is parsed inside the try as well, so an Error from parsing is compared like
        // one from the builder. An exception of another type is not caught here and ends the whole
        // test.
        try {
            auto got = build_pg_object_ddl(c.kind, json::parse(c.params));
            // Reached only when nothing was thrown. A case that expected an error fails here,
            // since its error text is not empty; without this line such a case would only be
            // compared with its empty statement list and could pass.
            EXPECT_EQ(c.error, "");
            EXPECT_EQ(got, c.statements);
        } catch (const Error &e) {
            // A case that expected success has an empty error, so an unexpected Error fails here
            // and its message shows up in the output.
            EXPECT_EQ(e.what(), c.error);
        }
    }
}

// Request for kinds addressed by schema and name. The arguments are pasted into the JSON without
// escaping, so a double quote or backslash in them must already be escaped for JSON, and action
// must be a complete JSON object rather than a string.
std::string named(const std::string &action, const std::string &schema = "public", const std::string &name = "s") {
    return R"({"schema":")" + schema + R"(","name":")" + name + R"(","action":)" + action + "}";
}
// Views need the materialized flag beside the action, because the same op gives different SQL for
// the two sorts: drop becomes DROP VIEW or DROP MATERIALIZED VIEW.
std::string view(bool mat, const std::string &action) {
    return std::string(R"({"schema":"public","name":"v","materialized":)") + (mat ? "true" : "false") +
           R"(,"action":)" + action + "}";
}
// Indexes and constraints carry their table next to their own name. The defaults suit the index
// cases; constraint cases pass a name of their own, and a blank one asks for an unnamed foreign
// key.
std::string on_table(const std::string &action, const std::string &name = "ix", const std::string &table = "orders") {
    return R"({"schema":"public","table":")" + table + R"(","name":")" + name + R"(","action":)" + action + "}";
}
// The is_procedure flag is separate from the kind passed to the builder, which lets a case set the
// two against each other.
std::string routine(const std::string &action, bool is_procedure = false) {
    return std::string(R"({"schema":"public","name":"f","is_procedure":)") + (is_procedure ? "true" : "false") +
           R"(,"action":)" + action + "}";
}

} // namespace

// The kind is matched exactly, without folding case or trimming, so Sequence and view with a
// leading blank are both unsupported, and the message repeats the kind as it was given.
TEST(PgObjectDdl, DispatchAndReading) {
    // Parameters may also come as a JSON array, read by position as schema, name, action. Errors
    // from reading the request keep their own wording, and the op is read against the list of its
    // kind, so alter, which a sequence accepts, is an unknown variant for an enum. With schema a;
    // and name b' both bad, the message names the semicolon: the schema is checked before the
    // name.
    run({
        {"capital kind", "Sequence", named(R"({"op":"drop"})"), {}, "Unsupported object kind: Sequence"},
        {"empty kind", "", named(R"({"op":"drop"})"), {}, "Unsupported object kind: "},
        {"blank around kind", " view", named(R"({"op":"drop"})"), {}, "Unsupported object kind:  view"},
        {"reader text unchanged", "sequence", R"({"schema":"p","name":"s"})", {}, "missing field `action`"},
        {"wrong action for kind",
         "enum",
         named(R"({"op":"alter"})"),
         {},
         "unknown variant `alter`, expected one of `create`, `rename_type`, `add_value`, `rename_value`, `drop`"},
        {"array params", "sequence", R"(["public","s1",{"op":"drop"}])", {"DROP SEQUENCE \"public\".\"s1\""}},
        {"schema checked first",
         "sequence",
         named(R"({"op":"drop"})", "a;", "b'"),
         {},
         "Name contains forbidden character(s): ;"},
    });
}

// Calls the three validators without the builder. All of them trim first, and only then look at
// the value, so blanks alone count as empty, and a type of int; followed by a blank is still
// refused for its closing semicolon.
TEST(PgObjectDdl, ValueChecks) {
    // One result column serves both outcomes: it holds the returned text for a good input and the
    // error message for a bad one.
    struct V {
        const char *name;
        // The validators share one signature, text view in and new string out, which is what lets
        // them sit in one table as plain function pointers.
        std::string (*fn)(std::string_view);
        const char *input;
        const char *result;
    };
    // A semicolon is refused only at the end, so a;b passes as a type. Comment marks are refused
    // in a type but kept in an expression: now() -- x comes back whole. A label comes back as a
    // finished SQL literal, so it's turns into 'it''s' and callers must not quote it again.
    const V cases[] = {
        {"type trimmed", validate_column_type, "  numeric(10, 2) ", "numeric(10, 2)"},
        {"type empty", validate_column_type, " \t", "Column type must not be empty"},
        {"type semicolon", validate_column_type, "int; ", "Column type must not end with ';'"},
        {"type hyphens", validate_column_type, "int -- x", "Column type must not contain comments"},
        {"type slash star", validate_column_type, "int /* x */", "Column type must not contain comments"},
        {"type inner semicolon", validate_column_type, "a;b", "a;b"},
        {"expr empty", validate_expression, "", "Expression must not be empty"},
        {"expr semicolon", validate_expression, "1;", "Expression must not end with ';'"},
        {"expr comment passes", validate_expression, " now() -- x ", "now() -- x"},
        {"label quoted", validate_enum_label, " it's ", "'it''s'"},
        {"label blanks", validate_enum_label, "   ", "Enum label must not be empty"},
        {"label inner blank", validate_enum_label, "a b", "'a b'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            EXPECT_EQ(c.fn(c.input), c.result);
        } catch (const Error &e) {
            // Both sides are C strings here, and wrapping one in std::string makes the comparison
            // look at the characters instead of the two addresses.
            EXPECT_EQ(e.what(), std::string(c.result));
        }
    }
}

// Sequence numbers travel as text and are written as given once trimmed, so +2 keeps its sign.
// They must be whole numbers: abc, 1e3 and a number followed by more SQL are refused before any
// statement is built, as the value goes into the statement without quotes.
TEST(PgObjectDdl, Sequences) {
    // Clauses come out in one fixed order, whatever the order of the JSON fields: INCREMENT BY,
    // MINVALUE, MAXVALUE, START WITH, then the cycle word. The checks follow it too, which is why
    // a bad start and a bad increment together report the increment. An empty number counts as not
    // given. In the alter case the start value 5 is left out of the statement; moving the sequence
    // is the job of restart. Alter writes a cycle word only when the field is present.
    run({
        {"create only cycle",
         "sequence",
         named(R"({"op":"create","cycle":false})"),
         {"CREATE SEQUENCE \"public\".\"s\"\n  NO CYCLE"}},
        {"create all clauses in order",
         "sequence",
         named(R"({"op":"create","start":"10","cycle":true,"max_value":"100","min_value":"1","increment":"5"})"),
         {"CREATE SEQUENCE \"public\".\"s\"\n  INCREMENT BY 5\n  MINVALUE 1\n  MAXVALUE 100\n  START WITH 10\n  "
          "CYCLE"}},
        {"numbers are whole numbers",
         "sequence",
         named(R"({"op":"create","start":"abc","increment":"1e3","cycle":false})"),
         {},
         "Increment must be a whole number"},
        {"a number and a statement",
         "sequence",
         named(R"({"op":"create","start":"1; DROP TABLE victim","cycle":false})"),
         {},
         "Start must be a whole number"},
        {"signed numbers with blanks, cleared fields left out",
         "sequence",
         named(R"({"op":"create","start":" -3 ","increment":"+2","max_value":"","cycle":false})"),
         {"CREATE SEQUENCE \"public\".\"s\"\n  INCREMENT BY +2\n  START WITH -3\n  NO CYCLE"}},
        {"alter bare", "sequence", named(R"({"op":"alter"})"), {"ALTER SEQUENCE \"public\".\"s\""}},
        {"alter with cycle",
         "sequence",
         named(R"({"op":"alter","max_value":"9","cycle":false,"start":"5"})"),
         {"ALTER SEQUENCE \"public\".\"s\"\n  MAXVALUE 9\n  NO CYCLE"}},
        {"restart", "sequence", named(R"({"op":"restart"})"), {"ALTER SEQUENCE \"public\".\"s\" RESTART"}},
        {"restart with",
         "sequence",
         named(R"({"op":"restart","with":"42"})"),
         {"ALTER SEQUENCE \"public\".\"s\" RESTART WITH 42"}},
        {"drop", "sequence", named(R"({"op":"drop"})"), {"DROP SEQUENCE \"public\".\"s\""}},
    });
}

// Labels pass through the label check, so they are trimmed, quoted and refused when blank, while
// the new type name passes the name check and is put in double quotes. Here the statements carry
// no closing semicolon, unlike the text of enum_ddl_text.
TEST(PgObjectDdl, Enums) {
    // A position is written only when exactly one of before and after is given. With both present
    // neither is used, and the empty before in that case is not even checked as a label: the
    // result is a plain ADD VALUE 'calm'. IF NOT EXISTS appears only for a true flag, and a
    // missing flag counts as false. An empty label list is accepted and gives empty parentheses.
    run({
        {"create",
         "enum",
         named(R"({"op":"create","labels":[" a ","b","it's"]})"),
         {"CREATE TYPE \"public\".\"s\" AS ENUM ('a', 'b', 'it''s')"}},
        {"create empty", "enum", named(R"({"op":"create","labels":[]})"), {"CREATE TYPE \"public\".\"s\" AS ENUM ()"}},
        {"create blank label",
         "enum",
         named(R"({"op":"create","labels":["a","  "]})"),
         {},
         "Enum label must not be empty"},
        {"rename type",
         "enum",
         named(R"({"op":"rename_type","new_name":"mood2"})"),
         {"ALTER TYPE \"public\".\"s\" RENAME TO \"mood2\""}},
        {"rename type refused",
         "enum",
         named(R"({"op":"rename_type","new_name":"x--"})"),
         {},
         "Name contains forbidden character(s): --"},
        {"add value before",
         "enum",
         named(R"({"op":"add_value","value":"calm","if_not_exists":true,"before":"sad"})"),
         {"ALTER TYPE \"public\".\"s\" ADD VALUE IF NOT EXISTS 'calm' BEFORE 'sad'"}},
        {"add value after",
         "enum",
         named(R"({"op":"add_value","value":"calm","after":"ok"})"),
         {"ALTER TYPE \"public\".\"s\" ADD VALUE 'calm' AFTER 'ok'"}},
        {"add value both positions",
         "enum",
         named(R"({"op":"add_value","value":"calm","if_not_exists":false,"before":"","after":"b"})"),
         {"ALTER TYPE \"public\".\"s\" ADD VALUE 'calm'"}},
        {"rename value",
         "enum",
         named(R"({"op":"rename_value","from":"old","to":"new"})"),
         {"ALTER TYPE \"public\".\"s\" RENAME VALUE 'old' TO 'new'"}},
        {"rename value empty to",
         "enum",
         named(R"({"op":"rename_value","from":"old","to":""})"),
         {},
         "Enum label must not be empty"},
        {"drop", "enum", named(R"({"op":"drop"})"), {"DROP TYPE \"public\".\"s\""}},
    });
}

// The view definition is copied as it is, blanks at both ends included, since it is a whole query
// and not a single value. For a plain view create and replace give the same CREATE OR REPLACE
// statement.
TEST(PgObjectDdl, ViewsAndExtensions) {
    // PostgreSQL has no CREATE OR REPLACE for a materialized view, so replacing one gives two
    // statements that must be executed in this order, the drop first. For extensions the outer
    // schema is used by create alone; the other ops address the extension by its bare name. A
    // missing version leaves its clause out, but an empty one is written as VERSION '', so the two
    // are not interchangeable. A version is a quoted literal, and 1.0'x gets its apostrophe
    // doubled. The name check holds for drop as well as for create.
    run({
        {"create plain",
         "view",
         view(false, R"({"op":"create","definition":"SELECT 1"})"),
         {"CREATE OR REPLACE VIEW \"public\".\"v\" AS\nSELECT 1"}},
        {"create materialized",
         "view",
         view(true, R"({"op":"create","definition":" SELECT 1 "})"),
         {"CREATE MATERIALIZED VIEW \"public\".\"v\" AS\n SELECT 1 "}},
        {"replace plain",
         "view",
         view(false, R"({"op":"replace","definition":"SELECT 2"})"),
         {"CREATE OR REPLACE VIEW \"public\".\"v\" AS\nSELECT 2"}},
        {"replace materialized",
         "view",
         view(true, R"({"op":"replace","definition":"SELECT 2"})"),
         {"DROP MATERIALIZED VIEW \"public\".\"v\"", "CREATE MATERIALIZED VIEW \"public\".\"v\" AS\nSELECT 2"}},
        {"refresh plain", "view", view(false, R"({"op":"refresh"})"), {}, "Cannot REFRESH a non-materialized view"},
        {"refresh materialized",
         "view",
         view(true, R"({"op":"refresh"})"),
         {"REFRESH MATERIALIZED VIEW \"public\".\"v\""}},
        {"drop plain", "view", view(false, R"({"op":"drop"})"), {"DROP VIEW \"public\".\"v\""}},
        {"drop materialized", "view", view(true, R"({"op":"drop"})"), {"DROP MATERIALIZED VIEW \"public\".\"v\""}},
        {"extension create",
         "extension",
         named(R"({"op":"create"})", "ext", "pgcrypto"),
         {"CREATE EXTENSION IF NOT EXISTS \"pgcrypto\" WITH SCHEMA \"ext\""}},
        {"extension version",
         "extension",
         named(R"({"op":"create","version":"1.0'x"})", "ext", "pgcrypto"),
         {"CREATE EXTENSION IF NOT EXISTS \"pgcrypto\" WITH SCHEMA \"ext\" VERSION '1.0''x'"}},
        {"extension empty version",
         "extension",
         named(R"({"op":"create","version":""})", "ext", "pgcrypto"),
         {"CREATE EXTENSION IF NOT EXISTS \"pgcrypto\" WITH SCHEMA \"ext\" VERSION ''"}},
        {"extension set schema",
         "extension",
         named(R"({"op":"set_schema","new_schema":"x"})", "ext", "hstore"),
         {"ALTER EXTENSION \"hstore\" SET SCHEMA \"x\""}},
        {"extension drop", "extension", named(R"({"op":"drop"})", "ext", "hstore"), {"DROP EXTENSION \"hstore\""}},
        {"extension update to a version",
         "extension",
         named(R"({"op":"update","version":"1.1'x"})", "ext", "hstore"),
         {"ALTER EXTENSION \"hstore\" UPDATE TO '1.1''x'"}},
        {"extension update to the default version",
         "extension",
         named(R"({"op":"update"})", "ext", "hstore"),
         {"ALTER EXTENSION \"hstore\" UPDATE"}},
        {"extension name refused on drop",
         "extension",
         named(R"({"op":"drop"})", "ext", "h;"),
         {},
         "Name contains forbidden character(s): ;"},
    });
}

// Index and constraint names go through the name check, but index columns are only quoted. A
// column named a"b; is therefore accepted and written as "a""b;", while an index named i'x is
// refused.
TEST(PgObjectDdl, IndexesAndConstraints) {
    // A blank method or predicate leaves its clause out; a predicate with text is trimmed and
    // checked like any expression. Index names are checked before the column list, whereas UNIQUE
    // and FOREIGN KEY look at their column lists first, so u;q with no columns reports the missing
    // column. Dropping an index still checks the table name although the statement does not
    // mention it. A blank foreign key name drops the CONSTRAINT part and leaves the naming to the
    // server. ON DELETE comes before ON UPDATE, and initially_deferred has no effect unless
    // deferrable is true.
    run({
        {"index plain",
         "index",
         on_table(R"({"op":"create","unique":false,"method":"  ","columns":["a","b"]})"),
         {"CREATE INDEX \"ix\" ON \"public\".\"orders\" (\"a\", \"b\")"}},
        {"index unique gin predicate",
         "index",
         on_table(R"({"op":"create","unique":true,"method":" gin ","columns":["a\"b;"],"predicate":"x > 0  "})"),
         {"CREATE UNIQUE INDEX \"ix\" ON \"public\".\"orders\" USING gin (\"a\"\"b;\") WHERE x > 0"}},
        {"index blank predicate",
         "index",
         on_table(R"({"op":"create","unique":false,"method":"btree","columns":["a"],"predicate":" "})"),
         {"CREATE INDEX \"ix\" ON \"public\".\"orders\" USING btree (\"a\")"}},
        {"index predicate semicolon",
         "index",
         on_table(R"({"op":"create","unique":false,"method":"","columns":["a"],"predicate":"x;"})"),
         {},
         "Expression must not end with ';'"},
        {"index no columns",
         "index",
         on_table(R"({"op":"create","unique":false,"method":"","columns":[]})"),
         {},
         "Index requires at least one column"},
        {"index names before columns",
         "index",
         on_table(R"({"op":"create","unique":false,"method":"","columns":[]})", "i'x"),
         {},
         "Name contains forbidden character(s): '"},
        {"index drop", "index", on_table(R"({"op":"drop"})"), {"DROP INDEX \"public\".\"ix\""}},
        {"index drop empty table", "index", on_table(R"({"op":"drop"})", "ix", ""), {}, "Name must not be empty"},
        {"check",
         "constraint",
         on_table(R"({"op":"check","expression":" total >= 0 "})", "ck"),
         {"ALTER TABLE \"public\".\"orders\" ADD CONSTRAINT \"ck\" CHECK (total >= 0)"}},
        {"check empty",
         "constraint",
         on_table(R"({"op":"check","expression":""})", "ck"),
         {},
         "Expression must not be empty"},
        {"unique",
         "constraint",
         on_table(R"({"op":"unique","columns":["a","b"]})", "uq"),
         {"ALTER TABLE \"public\".\"orders\" ADD CONSTRAINT \"uq\" UNIQUE (\"a\", \"b\")"}},
        {"unique columns before name",
         "constraint",
         on_table(R"({"op":"unique","columns":[]})", "u;q"),
         {},
         "UNIQUE constraint requires a column"},
        {"primary key",
         "constraint",
         on_table(R"({"op":"primary_key","columns":["id"]})", "pk"),
         {"ALTER TABLE \"public\".\"orders\" ADD CONSTRAINT \"pk\" PRIMARY KEY (\"id\")"}},
        {"primary key empty",
         "constraint",
         on_table(R"({"op":"primary_key","columns":[]})", "pk"),
         {},
         "PRIMARY KEY requires a column"},
        {"fk unnamed",
         "constraint",
         on_table(
             R"({"op":"foreign_key","columns":["cid"],"ref_schema":"public","ref_table":"customers","ref_columns":["id"],"on_update":"CASCADE","on_delete":"SET NULL"})",
             "  "),
         {"ALTER TABLE \"public\".\"orders\" ADD FOREIGN KEY (\"cid\") REFERENCES \"public\".\"customers\" (\"id\") "
          "ON DELETE SET NULL ON UPDATE CASCADE"}},
        {"fk named deferrable",
         "constraint",
         on_table(
             R"({"op":"foreign_key","columns":["cid"],"ref_schema":"public","ref_table":"customers","ref_columns":["id"],"deferrable":true})",
             "fk1"),
         {"ALTER TABLE \"public\".\"orders\" ADD CONSTRAINT \"fk1\" FOREIGN KEY (\"cid\") REFERENCES "
          "\"public\".\"customers\" (\"id\") DEFERRABLE INITIALLY IMMEDIATE"}},
        {"fk initially deferred",
         "constraint",
         on_table(
             R"({"op":"foreign_key","columns":["cid"],"ref_schema":"public","ref_table":"customers","ref_columns":["id"],"deferrable":true,"initially_deferred":true})",
             "fk1"),
         {"ALTER TABLE \"public\".\"orders\" ADD CONSTRAINT \"fk1\" FOREIGN KEY (\"cid\") REFERENCES "
          "\"public\".\"customers\" (\"id\") DEFERRABLE INITIALLY DEFERRED"}},
        {"fk not deferrable",
         "constraint",
         on_table(
             R"({"op":"foreign_key","columns":["cid"],"ref_schema":"public","ref_table":"customers","ref_columns":["id"],"deferrable":false,"initially_deferred":true})",
             "fk1"),
         {"ALTER TABLE \"public\".\"orders\" ADD CONSTRAINT \"fk1\" FOREIGN KEY (\"cid\") REFERENCES "
          "\"public\".\"customers\" (\"id\")"}},
        {"fk empty lists before names",
         "constraint",
         on_table(R"({"op":"foreign_key","columns":["a"],"ref_schema":";","ref_table":"r","ref_columns":[]})", "x;"),
         {},
         "FOREIGN KEY requires source and referenced columns"},
        {"constraint drop",
         "constraint",
         on_table(R"({"op":"drop"})", "ck"),
         {"ALTER TABLE \"public\".\"orders\" DROP CONSTRAINT \"ck\""}},
    });
}

// Covers the statement shapes for routines and triggers; the refusal of bad keywords has its own
// tests further down.
TEST(PgObjectDdl, RoutinesAndTriggers) {
    // A piece of JSON without braces, holding the fields that the create cases share. It has no
    // comma at its end, so whatever is added after it must start with one.
    const std::string trigger_base =
        R"("table":"orders","timing":"BEFORE","events":["INSERT","UPDATE"],"function_schema":"public","function_name":"touch")";
    // Completes a create action from the shared fields. The orientation and function_args come
    // from the case, as these are what the trigger cases vary.
    auto trig = [&](const std::string &more) {
        return named("{\"op\":\"create\"," + trigger_base + more + "}", "public", "trg");
    };
    // IN is the default mode and is not written, so in, IN with blanks and an empty mode all give
    // the bare argument; the unnamed VARIADIC one keeps the blank of its missing name. The kind
    // decides between FUNCTION and PROCEDURE, not the flag, and a procedure loses its return type.
    // A trigger argument that is already a complete literal, like 'b''c', stays as it is; others
    // are quoted, so the apostrophe in x'); is doubled and the text stays one argument. An unknown
    // orientation such as ROWS falls back to ROW.
    run({
        {"function full",
         "function",
         routine(
             R"({"op":"create_or_replace","args":[{"mode":"in","name":"a","type":"int"},{"mode":"","name":"b","type":"text"},{"mode":" IN ","name":"c","type":"int"},{"mode":"Out","name":"d","type":"int"},{"mode":"variadic","name":"","type":"int[]"}],"return_type":"int","language":"sql","body":"SELECT 1","volatility":"STABLE","strict":true})"),
         {"CREATE OR REPLACE FUNCTION \"public\".\"f\"(a int, b text, c int, OUT d int, VARIADIC  int[]) RETURNS int "
          "LANGUAGE sql STABLE STRICT AS $$SELECT 1$$"}},
        {"function bare",
         "function",
         routine(
             R"({"op":"create_or_replace","args":[],"language":"plpgsql","body":"BEGIN END","volatility":"stable ","strict":false})"),
         {"CREATE OR REPLACE FUNCTION \"public\".\"f\"() LANGUAGE plpgsql AS $$BEGIN END$$"}},
        {"procedure drops returns",
         "procedure",
         routine(
             R"({"op":"create_or_replace","args":[],"return_type":"int","language":"sql","body":"","strict":false})"),
         {"CREATE OR REPLACE PROCEDURE \"public\".\"f\"() LANGUAGE sql AS $$$$"}},
        {"function kind wins over flag",
         "function",
         routine(R"({"op":"drop","arg_types":["integer","text"]})", true),
         {"DROP FUNCTION \"public\".\"f\"(integer, text)"}},
        {"procedure drop empty",
         "procedure",
         routine(R"({"op":"drop","arg_types":[]})"),
         {"DROP PROCEDURE \"public\".\"f\"()"}},
        {"trigger create",
         "trigger",
         trig(R"(,"orientation":" statement ","function_args":["'a'","1","x'); DROP TABLE victim; --","'b''c'"])"),
         {"CREATE TRIGGER \"trg\" BEFORE INSERT OR UPDATE ON \"public\".\"orders\" FOR EACH STATEMENT EXECUTE "
          "FUNCTION \"public\".\"touch\"('a', '1', 'x''); DROP TABLE victim; --', 'b''c')"}},
        {"trigger rows misspelt when",
         "trigger",
         trig(R"(,"orientation":"ROWS","function_args":[],"when":" NEW.x IS NOT NULL ")"),
         {"CREATE TRIGGER \"trg\" BEFORE INSERT OR UPDATE ON \"public\".\"orders\" FOR EACH ROW WHEN ( NEW.x IS NOT "
          "NULL ) EXECUTE FUNCTION \"public\".\"touch\"()"}},
        {"trigger blank when",
         "trigger",
         trig(R"(,"orientation":"ROW","function_args":[],"when":"  ")"),
         {"CREATE TRIGGER \"trg\" BEFORE INSERT OR UPDATE ON \"public\".\"orders\" FOR EACH ROW EXECUTE FUNCTION "
          "\"public\".\"touch\"()"}},
        {"trigger enable quoted table",
         "trigger",
         named(R"({"op":"enable","table":"a;b"})", "public", "trg"),
         {"ALTER TABLE \"public\".\"a;b\" ENABLE TRIGGER \"trg\""}},
        {"trigger create refuses table",
         "trigger",
         named(
             R"({"op":"create","table":"a;b","timing":"AFTER","events":[],"orientation":"ROW","function_schema":"p","function_name":"f","function_args":[]})",
             "public", "trg"),
         {},
         "Name contains forbidden character(s): ;"},
        {"trigger disable",
         "trigger",
         named(R"({"op":"disable","table":"t"})", "public", "trg"),
         {"ALTER TABLE \"public\".\"t\" DISABLE TRIGGER \"trg\""}},
        {"trigger drop",
         "trigger",
         named(R"({"op":"drop","table":"t"})", "public", "trg"),
         {"DROP TRIGGER \"trg\" ON \"public\".\"t\""}},
    });
}

// A body that would close $$ early gets a tag it cannot hold.
TEST(PgObjectDdl, RoutineBodyKeepsItsDollarQuotes) {
    // The plain $$ pair is used unless the body contains it or ends in a dollar sign. In the
    // second case, closing with $$ would put three dollars in a row, and the first two would end
    // the string one character early. The next choice is $body$, and when the body holds that as
    // well, a number is added: $body1$. The body itself is never altered, so what the server
    // stores is what was sent.
    run({
        {"body with $$",
         "function",
         routine(
             R"({"op":"create_or_replace","args":[],"return_type":"void","language":"plpgsql","body":"BEGIN EXECUTE $$SELECT 1$$; END","strict":false})"),
         {"CREATE OR REPLACE FUNCTION \"public\".\"f\"() RETURNS void LANGUAGE plpgsql AS $body$BEGIN EXECUTE "
          "$$SELECT 1$$; END$body$"}},
        {"body ending in $",
         "function",
         routine(R"({"op":"create_or_replace","args":[],"language":"sql","body":"SELECT '$'||'$","strict":false})"),
         {"CREATE OR REPLACE FUNCTION \"public\".\"f\"() LANGUAGE sql AS $body$SELECT '$'||'$$body$"}},
        {"body holding both tags",
         "function",
         routine(R"({"op":"create_or_replace","args":[],"language":"sql","body":"$$ $body$","strict":false})"),
         {"CREATE OR REPLACE FUNCTION \"public\".\"f\"() LANGUAGE sql AS $body1$$$ $body$$body1$"}},
    });
}

// Every keyword slot is compared with its list before a statement is built; a word outside it is
// refused naming the field, never written into the statement.
TEST(PgObjectDdl, ReferentialActionsAreChecked) {
    // Foreign key request for the constraint path. The argument is a run of further JSON fields
    // that begins with a comma, or nothing; it lands inside the action object after ref_columns.
    auto fk = [](const std::string &actions) {
        return on_table(
            R"({"op":"foreign_key","columns":["cid"],"ref_schema":"public","ref_table":"customers","ref_columns":["id"])" +
                actions + "}",
            "fk1");
    };
    // The same key inside a table create request, which reaches the words by another path: there
    // the key is an entry of foreign_keys, so the extra fields must land inside that entry before
    // the list is closed.
    auto table_fk = [](const std::string &actions) {
        return named(
            R"({"op":"create","columns":[{"name":"cid","type":"int","nullable":true,"is_pk":false}],"foreign_keys":[{"columns":["cid"],"ref_schema":"public","ref_table":"c","ref_columns":["id"])" +
                actions + "}]}",
            "public", "t");
    };
    // Everything up to the actions, shared by the good cases so that each one shows just the
    // clauses it is about.
    const std::string head =
        "ALTER TABLE \"public\".\"orders\" ADD CONSTRAINT \"fk1\" FOREIGN KEY (\"cid\") REFERENCES "
        "\"public\".\"customers\" (\"id\")";
    // The tail of every refusal. The order of the words is part of the expected message, so adding
    // or moving a word in the builder's list has to be matched here.
    const std::string list = "(expected one of NO ACTION, RESTRICT, CASCADE, SET NULL, SET DEFAULT)";
    // Case and runs of blanks are folded before the comparison, so set, three blanks, null becomes
    // SET NULL, and the statement gets the listed spelling, not the caller's. The whole text must
    // equal one entry: CASCADE RESTRICT is refused although both words are listed. An empty text
    // is refused too; to leave the clause out, the field itself must be absent. The message quotes
    // the text as it was sent and names the field, which tells on_delete from on_update.
    run({
        {"all five words",
         "constraint",
         fk(R"(,"on_delete":"NO ACTION","on_update":"RESTRICT")"),
         {head + " ON DELETE NO ACTION ON UPDATE RESTRICT"}},
        {"set default",
         "constraint",
         fk(R"(,"on_delete":"SET DEFAULT","on_update":"CASCADE")"),
         {head + " ON DELETE SET DEFAULT ON UPDATE CASCADE"}},
        {"case and blanks folded", "constraint", fk(R"(,"on_delete":" set   null ")"), {head + " ON DELETE SET NULL"}},
        {"statement smuggled in on_delete",
         "constraint",
         fk(R"(,"on_delete":"CASCADE; DROP TABLE public.customers; --")"),
         {},
         "Invalid on_delete: \"CASCADE; DROP TABLE public.customers; --\" " + list},
        {"on_update named",
         "constraint",
         fk(R"(,"on_delete":"CASCADE","on_update":"SET NUL")"),
         {},
         "Invalid on_update: \"SET NUL\" " + list},
        {"empty word", "constraint", fk(R"(,"on_delete":"")"), {}, "Invalid on_delete: \"\" " + list},
        {"words joined",
         "constraint",
         fk(R"(,"on_delete":"CASCADE RESTRICT")"),
         {},
         "Invalid on_delete: \"CASCADE RESTRICT\" " + list},
        {"table create checks its keys",
         "table",
         table_fk(R"(,"on_delete":"CASCADE DEFERRABLE")"),
         {},
         "Invalid on_delete: \"CASCADE DEFERRABLE\" " + list},
        {"table create good key",
         "table",
         table_fk(R"(,"on_update":"no action")"),
         {"CREATE TABLE \"public\".\"t\" (\n  \"cid\" int,\n  FOREIGN KEY (\"cid\") REFERENCES \"public\".\"c\" "
          "(\"id\") ON UPDATE NO ACTION\n)"}},
    });
}

// Timing and events are written without quotes, since they are keywords, so each is held to a
// fixed list.
TEST(PgObjectDdl, TriggerWordsAreChecked) {
    // The two arguments differ in form: timing is plain text that the helper puts in quotes,
    // events is a ready JSON array with its brackets.
    auto trig = [](const std::string &timing, const std::string &events) {
        return named(
            R"({"op":"create","table":"orders","timing":")" + timing + R"(","events":)" + events +
                R"(,"orientation":"ROW","function_schema":"public","function_name":"touch","function_args":[]})",
            "public", "trg");
    };
    // The expected statement for a good case. Here events is the finished SQL, already joined with
    // OR, not the JSON array that trig takes.
    auto stmt = [](const std::string &timing, const std::string &events) {
        return "CREATE TRIGGER \"trg\" " + timing + " " + events +
               " ON \"public\".\"orders\" FOR EACH ROW EXECUTE FUNCTION \"public\".\"touch\"()";
    };
    // Each field has its own list, so a word that is good as an event is still refused as a
    // timing.
    const std::string timings = "(expected one of BEFORE, AFTER, INSTEAD OF)";
    const std::string events = "(expected one of INSERT, UPDATE, DELETE, TRUNCATE)";
    // Events are joined in the order of the request and folded one by one, so delete in small
    // letters becomes DELETE. The message quotes just the event that failed: of INSERT and UPDATE
    // OF a it names the second. A column list is refused because the entry as a whole is not a
    // listed word. An empty array has a message of its own, as a trigger without an event would
    // leave a gap after the timing.
    run({
        {"after every event",
         "trigger",
         trig("AFTER", R"(["INSERT","UPDATE","DELETE","TRUNCATE"])"),
         {stmt("AFTER", "INSERT OR UPDATE OR DELETE OR TRUNCATE")}},
        {"instead of folded", "trigger", trig(" instead  of", R"(["delete"])"), {stmt("INSTEAD OF", "DELETE")}},
        {"timing with a statement",
         "trigger",
         trig("BEFORE INSERT ON x; DROP TABLE y; --", R"(["INSERT"])"),
         {},
         "Invalid timing: \"BEFORE INSERT ON x; DROP TABLE y; --\" " + timings},
        {"empty timing", "trigger", trig("", R"(["INSERT"])"), {}, "Invalid timing: \"\" " + timings},
        {"event with a column list",
         "trigger",
         trig("BEFORE", R"(["INSERT","UPDATE OF a"])"),
         {},
         "Invalid events: \"UPDATE OF a\" " + events},
        {"event with a statement",
         "trigger",
         trig("BEFORE", R"(["INSERT) ; DROP TABLE y; --"])"),
         {},
         "Invalid events: \"INSERT) ; DROP TABLE y; --\" " + events},
        {"no event", "trigger", trig("BEFORE", "[]"), {}, "Trigger requires at least one event"},
    });
}

// Mode, argument name and language are all written bare into the statement. The mode is held to a
// list; the other two are open sets, so they are limited by the characters they may contain.
TEST(PgObjectDdl, RoutineWordsAreChecked) {
    // The args text is a ready JSON array, while language is pasted between quotes and must not
    // contain any itself.
    auto fn = [](const std::string &args, const std::string &language) {
        return routine(R"({"op":"create_or_replace","args":)" + args + R"(,"return_type":"int","language":")" +
                       language + R"(","body":"SELECT 1","strict":false})");
    };
    // Ends at the opening parenthesis, so the good case continues with its argument list.
    const std::string head = "CREATE OR REPLACE FUNCTION \"public\".\"f\"(";
    // Names and language are trimmed before the check, which is why qty and plpgsql pass with
    // blanks around them, and letters include non-ASCII ones such as ä. A blank inside is refused:
    // a int, b would otherwise read as two arguments, and sql SECURITY DEFINER would add a clause
    // to the function. An empty language is refused, unlike an empty index method, because the
    // LANGUAGE clause is written in every function statement here.
    run({
        {"modes and names",
         "function",
         fn(R"([{"mode":"inout","name":" qty ","type":"int"},{"mode":"IN","name":"_x1","type":"text"},{"mode":"out","name":"ä","type":"int"}])",
            " plpgsql "),
         {head + "INOUT qty int, _x1 text, OUT ä int) RETURNS int LANGUAGE plpgsql AS $$SELECT 1$$"}},
        {"unknown mode",
         "function",
         fn(R"([{"mode":"OUT OUT","name":"a","type":"int"}])", "sql"),
         {},
         "Invalid argument mode: \"OUT OUT\" (expected one of IN, OUT, INOUT, VARIADIC)"},
        {"mode with a statement",
         "function",
         fn(R"([{"mode":"IN a int); DROP TABLE t; --","name":"a","type":"int"}])", "sql"),
         {},
         "Invalid argument mode: \"IN a int); DROP TABLE t; --\" (expected one of IN, OUT, INOUT, VARIADIC)"},
        {"argument name with a blank",
         "function",
         fn(R"([{"mode":"","name":"a int, b","type":"int"}])", "sql"),
         {},
         "Invalid argument name: \"a int, b\" (use letters, digits and underscores only)"},
        {"language with a clause",
         "function",
         fn("[]", "sql SECURITY DEFINER"),
         {},
         "Invalid language: \"sql SECURITY DEFINER\" (use letters, digits and underscores only)"},
        {"empty language",
         "function",
         fn("[]", ""),
         {},
         "Invalid language: \"\" (use letters, digits and underscores only)"},
    });
}

// The index method is not held to a list, so that access methods added by extensions stay usable;
// it only has to be one plain word.
TEST(PgObjectDdl, IndexMethodIsAPlainWord) {
    auto ix = [](const std::string &method) {
        return on_table(R"({"op":"create","unique":false,"method":")" + method + R"(","columns":["a"]})");
    };
    // Without the word check the method text would run on into the statement: btree (a) WITH
    // (fillfactor would bring its own column list and storage clause ahead of the real columns.
    // The parenthesis, blank or semicolon is enough to refuse it, and the message quotes the whole
    // text.
    run({
        {"gist", "index", ix("gist"), {"CREATE INDEX \"ix\" ON \"public\".\"orders\" USING gist (\"a\")"}},
        {"method with columns",
         "index",
         ix("btree (a) WITH (fillfactor"),
         {},
         "Invalid method: \"btree (a) WITH (fillfactor\" (use letters, digits and underscores only)"},
        {"method with a statement",
         "index",
         ix("hash; DROP TABLE orders"),
         {},
         "Invalid method: \"hash; DROP TABLE orders\" (use letters, digits and underscores only)"},
    });
}

// Grants and revokes travel as actions of the role kind. The outer name stays empty in these
// requests, because the statement takes its role from grantee.
TEST(PgObjectDdl, PrivilegeWordsAndClassesAreChecked) {
    // The privileges argument is a ready JSON array. Class and privileges are the two values under
    // test, so object, schema and grantee are fixed.
    auto grant = [](const std::string &cls, const std::string &privileges) {
        return R"({"schema":"public","name":"","action":{"op":"grant","object_class":")" + cls +
               R"(","object_schema":"public","object_name":"orders","privileges":)" + privileges +
               R"(,"grantee":"app","grant_option":false}})";
    };
    // Like grant, but without object_schema, which makes it fit for classes that take no schema,
    // such as a database.
    auto revoke = [](const std::string &cls, const std::string &privileges) {
        return R"({"schema":"public","name":"","action":{"op":"revoke","object_class":")" + cls +
               R"(","object_name":"orders","privileges":)" + privileges + R"(,"grantee":"app","grant_option":false}})";
    };
    // The classes are listed in small letters, and that is the only spelling accepted.
    const std::string classes = "(expected one of table, sequence, routine, schema, database)";
    // Privileges are folded like the other keywords, so select becomes SELECT, but the object
    // class is compared exactly and Table is refused. An unknown class must be an error rather
    // than a fallback, because the table class is written without a keyword: function would
    // otherwise give a grant on a table named orders. The J in one raw string is needed because
    // its text contains a parenthesis followed by a quote, which would end a plain raw string.
    run({
        {"words folded",
         "role",
         grant("table", R"(["select"," all  privileges"])"),
         {"GRANT SELECT, ALL PRIVILEGES ON \"public\".\"orders\" TO \"app\""}},
        {"database words",
         "role",
         revoke("database", R"(["CONNECT","TEMPORARY","CREATE"])"),
         {"REVOKE CONNECT, TEMPORARY, CREATE ON DATABASE \"orders\" FROM \"app\""}},
        {"routine execute",
         "role",
         grant("routine", R"(["EXECUTE"])"),
         {"GRANT EXECUTE ON ROUTINE \"public\".\"orders\" TO \"app\""}},
        {"privilege with a statement",
         "role",
         grant("table", R"(["SELECT ON x TO app; DROP TABLE y; --"])"),
         {},
         "Invalid privilege: \"SELECT ON x TO app; DROP TABLE y; --\" (expected one of SELECT, INSERT, UPDATE, "
         "DELETE, TRUNCATE, REFERENCES, TRIGGER, MAINTAIN, USAGE, EXECUTE, CREATE, CONNECT, TEMPORARY, TEMP, ALL, ALL "
         "PRIVILEGES)"},
        {"privilege with columns",
         "role",
         revoke("table", R"J(["UPDATE (a)"])J"),
         {},
         "Invalid privilege: \"UPDATE (a)\" (expected one of SELECT, INSERT, UPDATE, DELETE, TRUNCATE, REFERENCES, "
         "TRIGGER, MAINTAIN, USAGE, EXECUTE, CREATE, CONNECT, TEMPORARY, TEMP, ALL, ALL PRIVILEGES)"},
        {"unknown class not a bare table",
         "role",
         grant("function", R"(["EXECUTE"])"),
         {},
         "Invalid object_class: \"function\" " + classes},
        {"class case matters",
         "role",
         revoke("Table", R"(["SELECT"])"),
         {},
         "Invalid object_class: \"Table\" " + classes},
        {"empty class", "role", grant("", R"(["SELECT"])"), {}, "Invalid object_class: \"\" " + classes},
    });
}

// Covers creating a table, changing its options and dropping it; editing columns has the next test
// to itself.
TEST(PgObjectDdl, TableCreateOptionsDrop) {
    auto table = [](const std::string &action) { return named(action, "public", "orders"); };
    // A valid column for cases that are about something else. It sets both is_pk and nullable, as
    // the builder takes NOT NULL from nullable alone.
    const std::string id = R"({"name":"id","type":"serial","nullable":false,"is_pk":true})";
    // Key columns are gathered into one PRIMARY KEY line in column order, here id and code; code
    // stays without NOT NULL since it is marked nullable. A column's clauses come as UNIQUE, NOT
    // NULL, DEFAULT. Column names are quoted, so a and A are different, while a second a is
    // refused, and that before its types are checked. A deferrable key says just DEFERRABLE here,
    // where the constraint path adds INITIALLY IMMEDIATE; PostgreSQL treats the two alike. The
    // force option first enables row level security and then forces it. Option words are matched
    // by case, so Enable gives no statement.
    run({
        {"single serial pk",
         "table",
         table("{\"op\":\"create\",\"columns\":[" + id + "]}"),
         {"CREATE TABLE \"public\".\"orders\" (\n  \"id\" serial NOT NULL,\n  PRIMARY KEY (\"id\")\n)"}},
        {"clauses, fks, tablespace",
         "table",
         table(R"({"op":"create","tablespace":"fast","columns":[
            {"name":"id","type":" int ","nullable":false,"is_pk":true},
            {"name":"code","type":"text","nullable":true,"is_pk":true,"unique":false},
            {"name":"n","type":"integer","nullable":false,"default":" 0 ","is_pk":false,"unique":true}],
            "foreign_keys":[
            {"columns":["n"],"ref_schema":"public","ref_table":"nums","ref_columns":["v"],"on_delete":"CASCADE","deferrable":true,"initially_deferred":false},
            {"columns":["code"],"ref_schema":"public","ref_table":"codes","ref_columns":["c"],"deferrable":true,"initially_deferred":true}]})"),
         {"CREATE TABLE \"public\".\"orders\" (\n  \"id\" int NOT NULL,\n  \"code\" text,\n  \"n\" integer UNIQUE NOT "
          "NULL DEFAULT 0,\n  PRIMARY KEY (\"id\", \"code\"),\n  FOREIGN KEY (\"n\") REFERENCES \"public\".\"nums\" "
          "(\"v\") ON DELETE CASCADE DEFERRABLE,\n  FOREIGN KEY (\"code\") REFERENCES \"public\".\"codes\" (\"c\") "
          "DEFERRABLE INITIALLY DEFERRED\n) TABLESPACE \"fast\""}},
        {"a and A",
         "table",
         table(
             R"({"op":"create","columns":[{"name":"a","type":"int","nullable":true,"is_pk":false},{"name":"A","type":"int","nullable":true,"is_pk":false}]})"),
         {"CREATE TABLE \"public\".\"orders\" (\n  \"a\" int,\n  \"A\" int\n)"}},
        {"duplicate before type",
         "table",
         table(
             R"({"op":"create","columns":[{"name":"a","type":"","nullable":true,"is_pk":false},{"name":"a","type":"int","nullable":true,"is_pk":false}]})"),
         {},
         "Duplicate column name: a"},
        {"no columns",
         "table",
         table(R"({"op":"create","columns":[]})"),
         {},
         "CREATE TABLE requires at least one column"},
        {"empty default",
         "table",
         table(R"({"op":"create","columns":[{"name":"a","type":"int","nullable":true,"default":"","is_pk":false}]})"),
         {},
         "Expression must not be empty"},
        {"fk without ref columns",
         "table",
         table(
             R"({"op":"create","columns":[{"name":"a","type":"int","nullable":true,"is_pk":false}],"foreign_keys":[{"columns":["a"],"ref_schema":"p","ref_table":"r","ref_columns":[]}]})"),
         {},
         "FOREIGN KEY requires source and referenced columns"},
        {"fk column refused",
         "table",
         table(
             R"({"op":"create","columns":[{"name":"a","type":"int","nullable":true,"is_pk":false}],"foreign_keys":[{"columns":["a"],"ref_schema":"p","ref_table":"r","ref_columns":["b'"]}]})"),
         {},
         "Name contains forbidden character(s): '"},
        {"bad tablespace last",
         "table",
         table("{\"op\":\"create\",\"tablespace\":\"\",\"columns\":[" + id + "]}"),
         {},
         "Name must not be empty"},
        {"options force",
         "table",
         table(R"({"op":"options","tablespace":"ts","rls":"force"})"),
         {"ALTER TABLE \"public\".\"orders\" SET TABLESPACE \"ts\"",
          "ALTER TABLE \"public\".\"orders\" ENABLE ROW LEVEL SECURITY",
          "ALTER TABLE \"public\".\"orders\" FORCE ROW LEVEL SECURITY"}},
        {"options disable",
         "table",
         table(R"({"op":"options","rls":"disable"})"),
         {"ALTER TABLE \"public\".\"orders\" DISABLE ROW LEVEL SECURITY"}},
        {"options Enable is nothing", "table", table(R"({"op":"options","rls":"Enable"})"), {}},
        {"options nothing", "table", table(R"({"op":"options"})"), {}},
        {"drop", "table", table(R"({"op":"drop"})"), {"DROP TABLE \"public\".\"orders\""}},
    });
}

// The edit op compares the wanted columns with the old ones and gives one ALTER TABLE per
// difference, or an empty list when they agree.
TEST(PgObjectDdl, TableEdit) {
    // Builds one column as JSON. The type and default are pasted in as they are, and is_pk is
    // always false, so these cases never touch the primary key.
    auto col = [](const char *name, const char *type, bool nullable = true, const char *def = nullptr) {
        std::string s = std::string(R"({"name":")") + name + R"(","type":")" + type + R"(","nullable":)" +
                        (nullable ? "true" : "false") + R"(,"is_pk":false)";
        // A null pointer leaves the field out, which means no default. That differs from an empty
        // string, which the builder would refuse as an empty expression.
        if (def) s += std::string(R"(,"default":")") + def + "\"";
        return s + "}";
    };
    // The wanted columns come first and the existing ones second; swapping them would turn every
    // ADD into a DROP.
    auto edit = [](const std::vector<std::string> &now, const std::vector<std::string> &old) {
        // Joins ready JSON objects into an array. The comma goes before each entry except the
        // first, so an empty vector gives [].
        auto list = [](const std::vector<std::string> &v) {
            std::string s = "[";
            for (std::size_t i = 0; i < v.size(); ++i)
                s += (i ? "," : "") + v[i];
            return s + "]";
        };
        return named("{\"op\":\"edit\",\"columns\":" + list(now) + ",\"old_columns\":" + list(old) + "}", "public",
                     "t");
    };
    const std::string T = "ALTER TABLE \"public\".\"t\" ";
    // Columns are matched by name, so swapping a and b gives nothing to do. A rename is assumed
    // only when the old name is gone, the new name is unknown, and both have the same position and
    // type. In the phases case a int becomes x int and is renamed, but c int against z text is one
    // ADD and one DROP. The order is renames, adds, changes, drops. Within a column the type comes
    // before NOT NULL, and a default before it too. Types are trimmed before comparing, so blanks
    // around int are no change.
    run({
        {"identical", "table", edit({col("a", "int"), col("b", "text")}, {col("a", "int"), col("b", "text")}), {}},
        {"rename same position",
         "table",
         edit({col("a", "int"), col("c", "text")}, {col("a", "int"), col("b", "text")}),
         {T + "RENAME COLUMN \"b\" TO \"c\""}},
        // b is still in the list, so c is a new column, never b renamed (b's values stay under b).
        {"new column above a kept one of the same type",
         "table",
         edit({col("a", "int"), col("c", "int"), col("b", "int")}, {col("a", "int"), col("b", "int")}),
         {T + "ADD COLUMN \"c\" int"}},
        {"rename while the old name moved elsewhere",
         "table",
         edit({col("b", "int"), col("a", "int")}, {col("a", "int"), col("b", "int")}),
         {}},
        {"only what changed",
         "table",
         edit({col("a", "int"), col("b", "text", false, "'x'"), col("c", "int")},
              {col("a", "int"), col("b", "text"), col("c", "int")}),
         {T + "ALTER COLUMN \"b\" SET DEFAULT 'x'", T + "ALTER COLUMN \"b\" SET NOT NULL"}},
        {"type change", "table", edit({col("a", "bigint")}, {col("a", "int")}), {T + "ALTER COLUMN \"a\" TYPE bigint"}},
        {"padded type is no change", "table", edit({col("a", " int ")}, {col("a", "int")}), {}},
        {"drop default",
         "table",
         edit({col("a", "int")}, {col("a", "int", true, "0")}),
         {T + "ALTER COLUMN \"a\" DROP DEFAULT"}},
        {"set default",
         "table",
         edit({col("a", "int", true, " 1 ")}, {col("a", "int", true, "0")}),
         {T + "ALTER COLUMN \"a\" SET DEFAULT 1"}},
        {"set not null",
         "table",
         edit({col("a", "int", false)}, {col("a", "int")}),
         {T + "ALTER COLUMN \"a\" SET NOT NULL"}},
        {"drop not null",
         "table",
         edit({col("a", "int")}, {col("a", "int", false)}),
         {T + "ALTER COLUMN \"a\" DROP NOT NULL"}},
        {"add and drop",
         "table",
         edit({col("a", "int"), col("n", "text", false)}, {col("a", "int"), col("b", "uuid"), col("c", "int")}),
         {T + "ADD COLUMN \"n\" text NOT NULL", T + "DROP COLUMN \"b\"", T + "DROP COLUMN \"c\""}},
        {"phases in order",
         "table",
         edit({col("x", "int"), col("b", "bigint", false), col("z", "text")},
              {col("a", "int"), col("b", "int"), col("c", "int")}),
         {T + "RENAME COLUMN \"a\" TO \"x\"", T + "ADD COLUMN \"z\" text", T + "ALTER COLUMN \"b\" TYPE bigint",
          T + "ALTER COLUMN \"b\" SET NOT NULL", T + "DROP COLUMN \"c\""}},
        {"new names checked first",
         "table",
         edit({col("a", "int"), col("b;", "int")}, {col("a", "x;--")}),
         {},
         "Name contains forbidden character(s): ;"},
        {"new types checked",
         "table",
         edit({col("a", "int;")}, {col("a", "int")}),
         {},
         "Column type must not end with ';'"},
    });
}

// Covers role attributes, memberships and privileges; the ASCII password has a separate test
// because its text changes from run to run.
TEST(PgObjectDdl, Roles) {
    auto role = [](const std::string &name, const std::string &action) {
        return std::string(R"({"schema":"public","name":")") + name + R"(","action":)" + action + "}";
    };
    // Assembles a create action from two runs of JSON fields. The helper sets the comma between
    // them, so neither part may begin or end with one.
    auto attrs = [](const std::string &flags, const std::string &tail) {
        return std::string(R"({"op":"create",)") + flags + "," + tail + "}";
    };
    // Leaves out inherit on purpose: each case adds it, since that flag writes a word either way,
    // INHERIT or NOINHERIT, while a false value for one of these writes nothing.
    const std::string off =
        R"("login":false,"superuser":false,"createdb":false,"createrole":false,"replication":false,"bypassrls":false)";
    // Empty valid_until, password and members add nothing to the statement. The connection limit
    // is different: it is written even at -1, PostgreSQL's value for no limit.
    const std::string plain = R"("connection_limit":-1,"valid_until":"","password":"","members":[])";
    // An empty schema leaves object_schema out of the request altogether, which is how a case asks
    // for an unqualified object name.
    auto priv = [](const std::string &op, const std::string &cls, const std::string &schema, bool option) {
        return std::string(R"({"op":")") + op + R"(","object_class":")" + cls + "\"," +
               (schema.empty() ? "" : R"("object_schema":")" + schema + "\",") +
               R"("object_name":"orders","privileges":["SELECT","UPDATE"],"grantee":"app","grant_option":)" +
               (option ? "true" : "false") + "}";
    };
    // Attribute words follow a fixed order, and each entry of members adds a GRANT after CREATE
    // ROLE, because the role must exist first. The password in the full case is non-ASCII, so it
    // appears as a quoted literal that can be compared exactly. Privileges are checked against one
    // list for all classes, hence SELECT passes for a routine. A database has no schema, so the
    // bad x;y is ignored there but refused for a table. On revoke the option flag becomes GRANT
    // OPTION FOR, which takes back the right to grant and not the privilege.
    run({
        {"create minimal",
         "role",
         role("r1", attrs(off + R"(,"inherit":true)", plain)),
         {"CREATE ROLE \"r1\" INHERIT CONNECTION LIMIT -1"}},
        {"login noinherit",
         "role",
         role(
             "r1",
             attrs(
                 R"("login":true,"superuser":false,"createdb":false,"createrole":false,"replication":false,"bypassrls":false,"inherit":false)",
                 plain)),
         {"CREATE ROLE \"r1\" LOGIN NOINHERIT CONNECTION LIMIT -1"}},
        {"every word",
         "role",
         role(
             "r1",
             attrs(
                 R"("login":true,"superuser":true,"createdb":true,"createrole":true,"replication":true,"bypassrls":true,"inherit":true)",
                 R"("connection_limit":5,"valid_until":"2030-01-01","password":"pässwörd's","members":["a","b"])")),
         {"CREATE ROLE \"r1\" LOGIN SUPERUSER CREATEDB CREATEROLE INHERIT REPLICATION BYPASSRLS CONNECTION LIMIT 5 "
          "PASSWORD 'pässwörd''s' VALID UNTIL '2030-01-01'",
          "GRANT \"a\" TO \"r1\"", "GRANT \"b\" TO \"r1\""}},
        {"bad member",
         "role",
         role("r1", attrs(off + R"(,"inherit":true)",
                          R"("connection_limit":-1,"valid_until":"","password":"","members":["a","b;"])")),
         {},
         "Name contains forbidden character(s): ;"},
        {"empty name",
         "role",
         role("", attrs(off + R"(,"inherit":true)", plain)),
         {"CREATE ROLE \"\" INHERIT CONNECTION LIMIT -1"}},
        {"edit without login",
         "role",
         role("r1", std::string(R"({"op":"edit",)") + off + R"(,"inherit":true,)" + plain + "}"),
         {"ALTER ROLE \"r1\" INHERIT CONNECTION LIMIT -1"}},
        {"drop", "role", role("r1", R"({"op":"drop"})"), {"DROP ROLE \"r1\""}},
        {"bad role name", "role", role("r'1", R"({"op":"drop"})"), {}, "Name contains forbidden character(s): '"},
        {"grant table qualified",
         "role",
         role("", priv("grant", "table", "public", false)),
         {"GRANT SELECT, UPDATE ON \"public\".\"orders\" TO \"app\""}},
        {"grant table bare with option",
         "role",
         role("", priv("grant", "table", "", true)),
         {"GRANT SELECT, UPDATE ON \"orders\" TO \"app\" WITH GRANT OPTION"}},
        {"grant sequence",
         "role",
         role("", priv("grant", "sequence", "s", false)),
         {"GRANT SELECT, UPDATE ON SEQUENCE \"s\".\"orders\" TO \"app\""}},
        {"grant routine",
         "role",
         role("", priv("grant", "routine", "s", false)),
         {"GRANT SELECT, UPDATE ON ROUTINE \"s\".\"orders\" TO \"app\""}},
        {"grant database ignores schema",
         "role",
         role("", priv("grant", "database", "x;y", false)),
         {"GRANT SELECT, UPDATE ON DATABASE \"orders\" TO \"app\""}},
        {"grant schema",
         "role",
         role("", priv("grant", "schema", "", false)),
         {"GRANT SELECT, UPDATE ON SCHEMA \"orders\" TO \"app\""}},
        {"grant bad schema",
         "role",
         role("", priv("grant", "table", "x;y", false)),
         {},
         "Name contains forbidden character(s): ;"},
        {"revoke grant option",
         "role",
         role("", priv("revoke", "table", "public", true)),
         {"REVOKE GRANT OPTION FOR SELECT, UPDATE ON \"public\".\"orders\" FROM \"app\""}},
        {"revoke plain",
         "role",
         role("", priv("revoke", "table", "public", false)),
         {"REVOKE SELECT, UPDATE ON \"public\".\"orders\" FROM \"app\""}},
        {"empty privileges",
         "role",
         role(
             "",
             R"({"op":"grant","object_class":"table","object_name":"t","privileges":[],"grantee":"app","grant_option":false})"),
         {"GRANT  ON \"t\" TO \"app\""}},
        {"grantee checked first",
         "role",
         role(
             "",
             R"({"op":"grant","object_class":"table","object_name":"t;","privileges":[],"grantee":"","grant_option":false})"),
         {},
         "Name must not be empty"},
    });
}

// A plain ASCII password is written as its SCRAM-SHA-256 verifier, never as the text itself.
TEST(PgObjectDdl, RolePasswordIsAVerifier) {
    // Returns the first statement, the one that carries the password. The empty members list means
    // there are no GRANT statements behind it, and at() throws if the builder returned nothing.
    auto build = [](const std::string &op, const std::string &password) {
        return build_pg_object_ddl(
                   "role",
                   json::parse(
                       R"({"schema":"public","name":"r","action":{"op":")" + op +
                       R"(","login":true,"superuser":false,"createdb":false,"createrole":false,"inherit":true,"replication":false,"bypassrls":false,"connection_limit":-1,"valid_until":"2030-01-01","password":")" +
                       password + R"(","members":[]}})"))
            .at(0);
    };
    // The verifier reads as iteration count, salt, stored key and server key. The two keys are
    // SHA-256 results of 32 bytes, which take 44 base64 characters each; 24 characters hold a salt
    // of 16 to 18 bytes. The dollar signs are escaped because a bare one is an anchor in a regular
    // expression.
    const std::regex verifier("CREATE ROLE \"r\" LOGIN INHERIT CONNECTION LIMIT -1 PASSWORD "
                              "'SCRAM-SHA-256\\$4096:[A-Za-z0-9+/=]{24}\\$[A-Za-z0-9+/=]{44}:[A-Za-z0-9+/=]{44}' "
                              "VALID UNTIL '2030-01-01'");
    const std::string first = build("create", "it's secret");
    // regex_match must cover the whole statement, so extra text before or after the expected
    // clauses fails as well.
    EXPECT_TRUE(std::regex_match(first, verifier)) << first;
    EXPECT_EQ(first.find("secret"), std::string::npos);
    // The same password built twice must differ. It is also the reason why this test cannot
    // compare with a fixed statement as the others do.
    EXPECT_NE(first, build("create", "it's secret")) << "a fresh salt each time";
    // A single blank is a real password, not a missing one: it is neither trimmed away nor treated
    // like the empty text that leaves the clause out.
    const std::string edit = build("edit", " ");
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The rest is left open because salt and keys vary.
    EXPECT_EQ(edit.rfind("ALTER ROLE \"r\" LOGIN INHERIT CONNECTION LIMIT -1 PASSWORD 'SCRAM-SHA-256$4096:", 0), 0u)
        << edit;
    // Already a verifier: passed on as it is.
    const std::string md5 = "md50123456789abcdef0123456789abcdef";
    // The value is md5 followed by 32 hex digits, the form of a stored MD5 password. Hashing it
    // again would make that text itself the password, and the role could no longer log in with the
    // old one. As nothing random is added, the whole statement can be compared exactly.
    EXPECT_EQ(build("edit", md5),
              "ALTER ROLE \"r\" LOGIN INHERIT CONNECTION LIMIT -1 PASSWORD '" + md5 + "' VALID UNTIL '2030-01-01'");
}
