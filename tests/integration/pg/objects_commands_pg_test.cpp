// The object designer's commands against a real PostgreSQL server: search, dependencies and
// copy-as-DDL over the Pagila schema, schema statements, rebuild scripts that the queue then
// runs, roles, privileges and tablespaces.
#include "support/pg_fixtures.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

using namespace korvanta;

namespace {

using test::pg_conn;
using test::pg_dump_schema;
using test::read_file;

// An element of the list that has every member of `item` with its value (others may be beside them).
bool matches(const Json &element, const Json &item) {
    // When either side is not an object, the two are compared whole. That lets the same helper
    // look for a plain string or a null in a list.
    if (!element.is_object() || !item.is_object()) return element == item;
    // The check runs one way: each member of `item` must be in `element`, but not the reverse. So
    // {"deptype":"n","name":"uses_text"} accepts an element that also has a class, a schema and a
    // label, and an empty `item` accepts any object. The lookup by `contains` has to come before
    // the index, because reading an absent key of a const Json is not allowed.
    for (const auto &[key, value] : item.items())
        if (!element.contains(key) || element[key] != value) return false;
    return true;
}

// True as soon as one element fits. It says nothing about further elements or about how often the
// item occurs, so a test that cares about duplicates counts with `matches` itself, and one that
// cares about the full content compares the lists with EXPECT_EQ.
bool contains(const Json &list, const Json &item) {
    return std::any_of(list.begin(), list.end(), [&](const Json &e) { return matches(e, item); });
}

// Builds the complete form of one search result. The search tests compare these with whole answers
// or whole elements, so a member added to the command's results would make them fail until it is
// added here too.
Json hit(const std::string &name, const std::string &schema, const std::string &type) {
    return Json{{"name", name}, {"schema", schema}, {"object_type", type}};
}
// Builds the four members expected of a dependency. Answers may carry more, such as a label, which
// is why most tests look for it through `contains`. The schema tests compare it exactly, since a
// schema's dependencies are expected to have these four members and nothing else.
Json dep(const std::string &deptype, const std::string &cls, const std::string &name, const Json &schema = "public") {
    return Json{{"deptype", deptype}, {"class", cls}, {"name", name}, {"schema", schema}};
}

// Pagila is loaded once for the program into a database owned by the test user.
struct PgObjectsCommands : test::PgAppTest {
    PgObjectsCommands() : PgAppTest("kvobjc") {}

    // Roles belong to the whole server and not to one database, so removing a test's database
    // would leave them behind. make_role adds each name here and TearDown goes through the list.
    std::vector<std::string> roles; // roles to drop at the end

    // The order matters. The app's connections are closed first, then what the test made is
    // dropped, and the roles go last: PostgreSQL refuses to drop a role that still owns an object
    // or holds a privilege in some database, and several tests give their roles both.
    void TearDown() override {
        // Without servers there is nothing to clean up and nothing to connect to, so the method
        // has to leave before it opens its own connection.
        if (test::servers_missing()) return;
        disconnect_all();
        auto c = conn(s.db, true);
        drop_made(*c);
        // IF EXISTS is needed because a listed role may be gone already: the password test drops
        // the role it has just registered and relies on a built statement to create it again.
        for (const auto &r : roles)
            c->exec_params(fmt::format("DROP ROLE IF EXISTS \"{}\"", r));
    }

    // A role the test login is a member of, which may create in `db`'s public schema.
    std::string make_owner_role(const std::string &db, const std::string &tag) {
        // Both grants are what ALTER TABLE ... OWNER TO asks for when an ordinary login runs it:
        // the login must be a member of the new owner, and the new owner must be allowed to create
        // in the table's schema. The schema privilege lives in one database, so the superuser
        // connection is opened to `db` and not to the default one.
        std::string owner = make_role(tag);
        conn(db, true)->exec_script(
            fmt::format("GRANT \"{0}\" TO \"{1}\"; GRANT CREATE ON SCHEMA public TO \"{0}\"", owner, s.user));
        return owner;
    }
    // The rebuild script of public.t that puts its columns as `cols` says.
    std::string rebuild_script(const Json &cols) {
        // Only builds the text; the table is left alone until the script goes through run_rebuild.
        // The test must have opened the connection "pg" before and its table must be public.t.
        // `cols` lists all columns in the wanted order, not just the ones that move.
        return ok("build_rebuild_script",
                  {{"connectionId", "pg"}, {"schema", "public"}, {"table", "t"}, {"newColumns", cols}})
            .get<std::string>();
    }
    // The script staged as the one "rebuild_table" change of public.t, as the queue sends it.
    Json run_rebuild(const std::string &script) {
        // The change names its schema and table beside the SQL because the backend checks once
        // more, at run time, that the table can be rebuilt. Without those names it refuses the
        // change. A successful run answers null.
        return ok("execute_change",
                  {{"connectionId", "pg"},
                   {"change",
                    {{"type", "rebuild_table"}, {"id", "r"}, {"schema", "public"}, {"table", "t"}, {"sql", script}}}});
    }
    // The column names of public.t in their order, joined by commas.
    static std::vector<std::string> column_order(pg::Conn &c) {
        // The aggregate folds all columns into one row, so the result is a list with a single
        // string, such as {"id,name"}. Positive attnum leaves out the system columns, and
        // attisdropped leaves out columns that were dropped but still have a catalog row.
        return column(c, "SELECT string_agg(attname, ',' ORDER BY attnum) FROM pg_attribute WHERE attrelid = "
                         "'public.t'::regclass AND attnum > 0 AND NOT attisdropped");
    }
    // Creates a role whose name carries the tag and the process id, for example
    // kvobjc_reader_4242, so that two runs on one server do not collide. `options` is pasted
    // behind the name as written. The name is quoted, so tags may have capitals and blanks, but a
    // double quote in a tag would not be doubled.
    std::string make_role(const std::string &tag, const std::string &options = "") {
        std::string name = fmt::format("kvobjc_{}_{}", tag, getpid());
        auto c = conn(s.db, true);
        // An aborted run may have left a role of the same name when the process id comes round
        // again, and CREATE ROLE would then fail.
        c->exec_params(fmt::format("DROP ROLE IF EXISTS \"{}\"", name));
        c->exec_params(fmt::format("CREATE ROLE \"{}\" {}", name, options));
        // Registered only after the creation went through, so a role that could not be made is not
        // queued for the cleanup.
        roles.push_back(name);
        return name;
    }
    // Returns the first column of every row as text; further columns are ignored, so queries that
    // need several values glue them together in SQL. A null comes back as the word NULL, the same
    // as a string with that content.
    static std::vector<std::string> column(pg::Conn &c, const std::string &sql,
                                           const std::vector<std::optional<std::string>> &args = {}) {
        pg::Result r;
        // A failing query is recorded against the test with its SQL and the server's message, and
        // the caller goes on with an empty list. Callers that need a first element use at(0),
        // which throws on the empty list and ends the test there.
        try {
            r = c.exec_params(sql, args);
        } catch (const pg::Error &e) {
            ADD_FAILURE() << sql << "\n  -> " << e.message();
            return {};
        }
        std::vector<std::string> out;
        for (int i = 0; i < r.rows(); ++i)
            out.push_back(r.text(i, 0).value_or("NULL"));
        return out;
    }
};

} // namespace

// ---- search

TEST_F(PgObjectsCommands, SearchFindsNamesOfOneSchemaInAnyCase) {
    // Each object here tests one rule of the search. UNIQUE (n) makes a constraint and an index of
    // one name, so orders_n_key is expected under both types. The foreign key of `lines` has
    // "order" in its name and must still be missing. The schema `other` repeats two names to show
    // that the search stays within the schema asked for.
    std::string db = make_database("search");
    conn(db)->exec_script(
        "CREATE TABLE orders (id int PRIMARY KEY, n int CONSTRAINT ord_positive CHECK (n > 0), UNIQUE (n));"
        "CREATE TABLE lines (id int, order_id int REFERENCES orders(id));"
        "CREATE FUNCTION reorder() RETURNS int LANGUAGE sql AS 'SELECT 1';"
        "CREATE FUNCTION ord_sfunc(int, int) RETURNS int LANGUAGE sql AS 'SELECT $1 + $2';"
        "CREATE AGGREGATE ord_sum(int) (SFUNC = ord_sfunc, STYPE = int);"
        "CREATE VIEW ord_view AS SELECT id FROM orders;"
        "CREATE MATERIALIZED VIEW ord_mat AS SELECT id FROM orders;"
        "CREATE SEQUENCE ord_seq; CREATE TYPE ord_state AS ENUM ('a');"
        "CREATE INDEX ord_idx ON orders (n);"
        "CREATE FUNCTION trg() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NEW; END';"
        "CREATE TRIGGER ord_trg BEFORE INSERT ON orders FOR EACH ROW EXECUTE FUNCTION trg();"
        "CREATE SCHEMA other; CREATE TABLE other.orders (id int); CREATE FUNCTION other.reorder() RETURNS int "
        "LANGUAGE sql AS 'SELECT 1';");
    connect("pg", db);

    // The query is in capitals while the objects are in lower case, and it may sit anywhere in the
    // name: "ORD" finds `reorder` in the middle. The function trg does not contain it and must
    // stay out.
    Json hits = ok("search_objects", {{"connectionId", "pg"}, {"schema", "public"}, {"query", "ORD"}});
    // Ordered by type, then name; the aggregate has no hit type and is left out; the primary key,
    // the foreign key and its internal triggers are never found.
    Json expected = Json::array({
        hit("ord_positive", "public", "CONSTRAINT"),
        hit("orders_n_key", "public", "CONSTRAINT"),
        hit("ord_state", "public", "ENUM"),
        hit("ord_sfunc", "public", "FUNCTION"),
        hit("reorder", "public", "FUNCTION"),
        hit("ord_idx", "public", "INDEX"),
        hit("orders_n_key", "public", "INDEX"),
        hit("orders_pkey", "public", "INDEX"),
        hit("ord_mat", "public", "MATERIALIZED VIEW"),
        hit("ord_seq", "public", "SEQUENCE"),
        hit("orders", "public", "TABLE"),
        hit("ord_trg", "public", "TRIGGER"),
        hit("ord_view", "public", "VIEW"),
    });
    // The dumps are compared instead of the values so that a failure prints one member per line
    // and the difference can be found. The comparison also fixes the order of the hits.
    EXPECT_EQ(hits.dump(1), expected.dump(1));

    // Values are bound: quotes and LIKE wildcards are plain text.
    for (const char *q : {"'", "%", "_x", "') OR 1=1 --"}) {
        // As patterns these texts would find something: "%" fits each name, and "_x" fits the "dx"
        // of ord_idx. As plain text none of the names contains them, so an empty list shows that
        // they were not read as patterns.
        SCOPED_TRACE(q);
        EXPECT_EQ(ok("search_objects", {{"connectionId", "pg"}, {"schema", "public"}, {"query", q}}), Json::array());
    }
    // By name alone `orders` would come before `reorder`. The function is first because the type
    // is the leading sort key and FUNCTION sorts before TABLE.
    EXPECT_EQ(ok("search_objects", {{"connectionId", "pg"}, {"schema", "other"}, {"query", "or"}}),
              Json::array({hit("reorder", "other", "FUNCTION"), hit("orders", "other", "TABLE")}));
    // A schema that does not exist gives an empty list and not an error. The query is empty here,
    // which elsewhere matches every name, so it is the schema that rules everything out.
    EXPECT_EQ(ok("search_objects", {{"connectionId", "pg"}, {"schema", "nosuch"}, {"query", ""}}), Json::array());
}

// The database holds 141 objects that an empty query matches: 70 constraints, the table `base` and
// 70 numbered tables. The answer must stop at 100 of them, and it must be the first 100 in sort
// order, not any 100.
TEST_F(PgObjectsCommands, SearchAnswersTheFirstHundred) {
    std::string db = make_database("search100");
    // The tables have no primary key, so no indexes come into the list and the positions checked
    // below depend on constraints and tables alone.
    std::string sql = "CREATE TABLE base (id int);";
    // The numbers are padded to three digits so that the alphabetical order equals the numeric
    // one: c002 comes before c010, where c2 would come after c10.
    for (int i = 0; i < 70; ++i)
        sql += fmt::format("CREATE TABLE t{:03} (id int); ALTER TABLE base ADD CONSTRAINT c{:03} CHECK (id > {});", i,
                           i, i);
    conn(db)->exec_script(sql);
    connect("pg", db);
    Json hits = ok("search_objects", {{"connectionId", "pg"}, {"schema", "public"}, {"query", ""}});
    // This has to be an ASSERT, because the checks that follow read fixed positions up to 99 and
    // would run past the end of a shorter list.
    ASSERT_EQ(hits.size(), 100u);
    // The constraints take positions 0 to 69 and `base` takes 70. The numbered tables start at 71
    // with t000, so position 99 holds number 99 - 71 = 28.
    EXPECT_EQ(hits[0], hit("c000", "public", "CONSTRAINT"));
    EXPECT_EQ(hits[69], hit("c069", "public", "CONSTRAINT"));
    EXPECT_EQ(hits[70], hit("base", "public", "TABLE"));
    EXPECT_EQ(hits[99], hit("t028", "public", "TABLE"));
}

// ---- dependencies

TEST_F(PgObjectsCommands, DependenciesOfPagilaObjects) {
    KV_REQUIRE_PAGILA();
    connect("pg", pagila_name);
    // Asks for the objects that depend on the named one. The type is passed as the test writes it;
    // "Table", "enum" and "SCHEMA" below show that this command takes any case.
    auto deps = [&](const char *type, const char *name, const char *schema = "public") {
        return ok("get_object_dependencies",
                  {{"connectionId", "pg"}, {"schema", schema}, {"objectType", type}, {"name", name}});
    };

    // The letters are those of pg_depend: "n" is a normal dependency, which makes a plain DROP
    // fail, and "a" an automatic one, which goes with the object by itself. So a view and another
    // table's foreign key are expected as "n", while the table's own index, primary key and
    // trigger are "a".
    Json actor = deps("Table", "actor");
    SCOPED_TRACE(actor.dump(1));
    for (const Json &d : {dep("n", "pg_class", "actor_info"), dep("n", "pg_constraint", "film_actor_actor_id_fkey"),
                          dep("a", "pg_class", "idx_actor_last_name"), dep("a", "pg_constraint", "actor_pkey"),
                          dep("a", "pg_trigger", "last_updated")})
        EXPECT_TRUE(contains(actor, d)) << d.dump();
    // Ordered by type letter, then name.
    EXPECT_TRUE(std::is_sorted(actor.begin(), actor.end(), [](const Json &a, const Json &b) {
        return a["deptype"].get<std::string>() < b["deptype"].get<std::string>();
    }));

    // The enum's dependent is really a column of `film`, but it is reported as the table that
    // holds the column.
    EXPECT_TRUE(contains(deps("enum", "mpaa_rating"), dep("n", "pg_class", "film")));
    // Function and trigger share the name last_updated here, so the class pg_trigger is what tells
    // that the dependent was found and not the object itself.
    EXPECT_TRUE(contains(deps("function", "last_updated"), dep("n", "pg_trigger", "last_updated")));

    // For a schema the `name` member says which one, and the `schema` member plays no part, hence
    // the filler text. The class carries the relation's kind letter behind a colon: r for a table,
    // v for a view, m for a materialized view, S for a sequence and i for an index.
    Json schema = deps("SCHEMA", "public", "ignored");
    for (const Json &d : {dep("n", "pg_class: r", "actor"), dep("n", "pg_class: v", "actor_info"),
                          dep("n", "pg_class: m", "rental_by_category"), dep("n", "pg_class: S", "actor_actor_id_seq"),
                          dep("n", "pg_class: i", "actor_pkey")})
        EXPECT_TRUE(contains(schema, d)) << d.dump();

    // A type the command does not know is refused by name. That differs from a known type with an
    // unknown object, where the lookup must give exactly one row and zero rows is an error instead
    // of an empty list. Callers can so tell "nothing depends on it" from "no such object".
    EXPECT_EQ(err("get_object_dependencies",
                  {{"connectionId", "pg"}, {"schema", "public"}, {"objectType", "role"}, {"name", "x"}}),
              "Unsupported object type: role");
    EXPECT_EQ(err("get_object_dependencies",
                  {{"connectionId", "pg"}, {"schema", "public"}, {"objectType", "table"}, {"name", "nosuch"}}),
              "query returned an unexpected number of rows");
    // The wrong schema finds nothing either: names and schemas are matched as bound values.
    EXPECT_EQ(
        err("get_object_dependencies",
            {{"connectionId", "pg"}, {"schema", "public' OR '1'='1"}, {"objectType", "table"}, {"name", "actor"}}),
        "query returned an unexpected number of rows");
}

TEST_F(PgObjectsCommands, DependentsAreNamedByBareNameAndSchema) {
    // The names are chosen so that PostgreSQL has to quote them when it prints them: blanks and
    // capitals in the table, in one schema and in its views. One view reads another view, so that
    // a view is also tested as the object depended on.
    std::string db = make_database("depnames");
    conn(db)->exec_script(R"(
        CREATE SCHEMA "Odd Schema";
        CREATE TABLE "Base T" (id int PRIMARY KEY, n int);
        CREATE VIEW "Odd Schema"."My View" AS SELECT id FROM "Base T";
        CREATE VIEW plain_view AS SELECT id, n FROM "Base T";
        CREATE VIEW "Odd Schema"."Second" AS SELECT id FROM "Odd Schema"."My View";
        CREATE FUNCTION "Odd Schema".uses_base() RETURNS "Base T" LANGUAGE sql AS 'SELECT * FROM "Base T" LIMIT 1';
    )");
    connect("pg", db);
    // The name is passed bare, as Base T without quotes; quoting is not the caller's task here.
    auto deps = [&](const char *schema, const char *type, const char *name) {
        return ok("get_object_dependencies",
                  {{"connectionId", "pg"}, {"schema", schema}, {"objectType", type}, {"name", name}});
    };
    Json base = deps("public", "table", "Base T");
    SCOPED_TRACE(base.dump(1));
    // The views' rewrite rules name the views themselves, never their regclass rendering.
    for (const Json &d : {dep("n", "pg_class", "My View", "Odd Schema"), dep("n", "pg_class", "plain_view"),
                          dep("a", "pg_constraint", "Base T_pkey")})
        EXPECT_TRUE(contains(base, d)) << d.dump();
    // plain_view reads two of the table's columns and is still one dependent.
    EXPECT_EQ(std::count_if(base.begin(), base.end(),
                            [](const Json &d) { return matches(d, dep("n", "pg_class", "plain_view")); }),
              1);
    // Printed by PostgreSQL as a relation, the view would read "Odd Schema"."My View", with quotes
    // and a dot. Looking for either character in all names finds such a rendering for dependents
    // not listed above as well.
    for (const auto &d : base) {
        EXPECT_EQ(d["name"].get<std::string>().find('"'), std::string::npos) << d.dump();
        EXPECT_EQ(d["name"].get<std::string>().find('.'), std::string::npos) << d.dump();
    }
    // The dependent and the object live in the same odd schema, so the schema name must be matched
    // on the way in and reported on the way out.
    EXPECT_TRUE(contains(deps("Odd Schema", "view", "My View"), dep("n", "pg_class", "Second", "Odd Schema")));
}

// Same-named triggers of different tables and overloads of one function are each reached by their
// identity (the trigger's table, the input argument types); dependents carry a label that names
// them as the user knows them, automatic ones among them.
TEST_F(PgObjectsCommands, ObjectsAreReachedByTheirIdentity) {
    KV_REQUIRE_PAGILA();
    std::string db = make_database("ident");
    // Three pairs of objects share a name: two functions f, two triggers `stamp` and two
    // constraints `positive`. The definitions differ in a detail, such as id > 0 against id > 1,
    // so that the copied text shows which of the two was reached.
    conn(db)->exec_script(R"(
        CREATE FUNCTION f(a int) RETURNS int LANGUAGE sql AS 'SELECT a';
        CREATE FUNCTION f(a text, b int) RETURNS text LANGUAGE sql AS 'SELECT a';
        CREATE VIEW uses_text AS SELECT f('x', 1) AS v;
        CREATE FUNCTION touch() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NEW; END';
        CREATE TABLE one (id serial PRIMARY KEY, CONSTRAINT positive CHECK (id > 0));
        CREATE TABLE two (id int, CONSTRAINT positive CHECK (id > 1));
        CREATE TRIGGER stamp BEFORE INSERT ON one FOR EACH ROW EXECUTE FUNCTION touch();
        CREATE TRIGGER stamp AFTER DELETE ON two FOR EACH ROW EXECUTE FUNCTION touch();
    )");
    connect("pg", db);
    // The base request has only type, schema and name. `identity` is merged into it and adds the
    // member that makes the object unique: the table for triggers and constraints, the argument
    // types for functions. An empty object leaves the request as it was.
    auto ddl = [&](const char *type, const char *name, const Json &identity) {
        Json payload{{"connectionId", "pg"}, {"schema", "public"}, {"objectType", type}, {"name", name}};
        payload.update(identity);
        return ok("get_object_ddl", payload).get<std::string>();
    };
    auto deps = [&](const char *type, const char *name, const Json &identity) {
        Json payload{{"connectionId", "pg"}, {"schema", "public"}, {"objectType", type}, {"name", name}};
        payload.update(identity);
        return ok("get_object_dependencies", payload);
    };
    // `contains` is a part of the expected text that occurs in just one of the two same-named
    // objects. The full text is not compared here.
    struct Case {
        const char *type, *name;
        Json identity;
        std::string contains;
    };
    // Argument types are given under PostgreSQL's own names, without parameter names and joined by
    // a bare comma: f(a text, b int) is reached as "text,integer".
    const Case kCases[] = {
        {"trigger", "stamp", {{"table", "one"}}, "BEFORE INSERT ON public.one"},
        {"trigger", "stamp", {{"table", "two"}}, "AFTER DELETE ON public.two"},
        {"constraint", "positive", {{"table", "one"}}, "\"one\" ADD CONSTRAINT \"positive\" CHECK ((id > 0))"},
        {"constraint", "positive", {{"table", "two"}}, "\"two\" ADD CONSTRAINT \"positive\" CHECK ((id > 1))"},
        {"function", "f", {{"arguments", "integer"}}, "f(a integer)"},
        {"function", "f", {{"arguments", "text,integer"}}, "f(a text, b integer)"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.identity.dump());
        std::string text = ddl(c.type, c.name, c.identity);
        EXPECT_NE(text.find(c.contains), std::string::npos) << text;
    }
    // Triggers called `stamp` exist, but none on a table `three`. The error shows that the table
    // narrows the lookup and is not just a hint for choosing between several hits.
    EXPECT_EQ(err("get_object_ddl", {{"connectionId", "pg"},
                                     {"schema", "public"},
                                     {"objectType", "trigger"},
                                     {"name", "stamp"},
                                     {"table", "three"}}),
              "query returned an unexpected number of rows");

    // Only the overload the view uses has it as a dependent.
    EXPECT_EQ(deps("function", "f", {{"arguments", "integer"}}), Json::array());
    // The overload with the int argument has an empty list above, so this one entry proves that
    // the view is tied to f(text, integer) and not to the name f.
    Json used = deps("function", "f", {{"arguments", "text,integer"}});
    EXPECT_TRUE(contains(used, Json{{"deptype", "n"}, {"name", "uses_text"}, {"label", "view public.uses_text"}}))
        << used.dump(1);

    // A sequence's dependents: the column default that uses it (normal) and the column that owns it
    // (automatic, gone with the drop by itself).
    Json seq = deps("sequence", "one_id_seq", Json::object());
    // A column default is an object of its own in the catalog, of class pg_attrdef, and has no
    // name. It is reported under the name of its column, here `id`, and the label gives the full
    // path.
    EXPECT_TRUE(contains(
        seq,
        Json{{"deptype", "n"}, {"class", "pg_attrdef"}, {"name", "id"}, {"label", "default of column public.one.id"}}))
        << seq.dump(1);
    // Seen from the table the same sequence is an automatic dependent, because the serial column
    // owns it and it is dropped with the table. The trigger is automatic for the same reason,
    // though it too has a label of its own.
    Json table = deps("table", "one", Json::object());
    EXPECT_TRUE(contains(table, Json{{"deptype", "a"}, {"label", "trigger stamp on public.one"}})) << table.dump(1);
    EXPECT_TRUE(contains(table, Json{{"deptype", "a"}, {"label", "sequence public.one_id_seq"}})) << table.dump(1);
}

// The list depends on what is installed on the server, so the test checks its shape, its order and
// the one extension that ships with every normal PostgreSQL. As plpgsql is also created by default
// in new databases, finding it shows that extensions already in use are not left out.
TEST_F(PgObjectsCommands, AvailableExtensions) {
    connect("pg", s.db);
    Json list = ok("get_available_extensions", {{"connectionId", "pg"}});
    ASSERT_FALSE(list.empty());
    bool plpgsql = false;
    std::string previous;
    for (const auto &e : list) {
        // The count fixes the members to name, schema, version and comment. It is an ASSERT
        // because the lines below read them by name.
        ASSERT_EQ(e.size(), 4u);
        EXPECT_EQ(e["schema"], "");
        EXPECT_TRUE(e["version"].is_string());
        EXPECT_TRUE(e["comment"].is_string() || e["comment"].is_null());
        plpgsql = plpgsql || e["name"] == "plpgsql";
        // `previous` starts empty, and an empty string sorts before every name, so the first round
        // passes. The comparison goes byte by byte, which is the order the list has to follow.
        EXPECT_LE(previous, e["name"].get<std::string>());
        previous = e["name"].get<std::string>();
    }
    EXPECT_TRUE(plpgsql);
}

// ---- copy-as-DDL

TEST_F(PgObjectsCommands, CopyAsDdlOfPagilaObjects) {
    KV_REQUIRE_PAGILA();
    connect("pg", pagila_name);
    auto ddl = [&](const std::string &type, const std::string &name, const std::string &schema = "public") {
        return ok("get_object_ddl", {{"connectionId", "pg"}, {"schema", schema}, {"objectType", type}, {"name", name}})
            .get<std::string>();
    };
    // Searching backwards from position 0 can only find the prefix at the very start, so this is a
    // test for "begins with" that does not scan the rest of the text.
    auto starts = [](const std::string &s, const std::string &p) { return s.rfind(p, 0) == 0; };

    // The labels come in the order in which the enum declares them, which is also their sort order
    // in PostgreSQL, and not alphabetically.
    EXPECT_EQ(ddl("enum", "mpaa_rating"),
              "CREATE TYPE \"public\".\"mpaa_rating\" AS ENUM ('G', 'PG', 'PG-13', 'R', 'NC-17');");
    // All options are written out, even those at their default, such as the largest bigint as
    // MAXVALUE. There is no closing semicolon here, nor on the constraint and the trigger below,
    // while the enum and the extension have one. Code that joins such texts has to add its own.
    EXPECT_EQ(ddl("sequence", "actor_actor_id_seq"),
              "CREATE SEQUENCE \"public\".\"actor_actor_id_seq\"\n  AS bigint\n  INCREMENT BY "
              "1\n  MINVALUE 1\n  MAXVALUE 9223372036854775807\n  START WITH "
              "1\n  CACHE 1\n  NO CYCLE");
    EXPECT_EQ(ddl("extension", "plpgsql", "pg_catalog"),
              "CREATE EXTENSION IF NOT EXISTS \"plpgsql\" WITH SCHEMA \"pg_catalog\" VERSION '1.0';");
    // The altered table is quoted and has its schema, but the referenced table is plain `actor`.
    // That part is PostgreSQL's own text, which leaves out the schema of a table the search path
    // finds.
    EXPECT_EQ(ddl("constraint", "film_actor_actor_id_fkey"),
              "ALTER TABLE \"public\".\"film_actor\" ADD CONSTRAINT \"film_actor_actor_id_fkey\" FOREIGN KEY "
              "(actor_id) REFERENCES actor(actor_id) ON UPDATE CASCADE ON DELETE RESTRICT");
    // For views only the beginning is compared, as the body is what the server prints from its
    // stored query. The head of the statement and the first words of the body are enough to show
    // that the two were joined rightly.
    std::string view = ddl("view", "actor_info");
    EXPECT_TRUE(starts(view, "CREATE OR REPLACE VIEW \"public\".\"actor_info\" AS\n SELECT a.actor_id,")) << view;
    std::string mat = ddl("materialized view", "rental_by_category");
    EXPECT_TRUE(starts(mat, "CREATE MATERIALIZED VIEW \"public\".\"rental_by_category\" AS\n SELECT")) << mat;
    std::string index = ddl("index", "idx_actor_last_name");
    EXPECT_TRUE(starts(index, "CREATE INDEX idx_actor_last_name ON public.actor USING btree (last_name)")) << index;
    EXPECT_EQ(ddl("trigger", "film_fulltext_trigger"),
              "CREATE TRIGGER film_fulltext_trigger BEFORE INSERT OR UPDATE ON public.film FOR EACH ROW EXECUTE "
              "FUNCTION tsvector_update_trigger('fulltext', 'pg_catalog.english', 'title', 'description')");
    // Both kinds reach the same function, and the text says FUNCTION in either case. The statement
    // follows what the object is and not the word in the request.
    for (const char *kind : {"function", "procedure"}) {
        std::string fn = ddl(kind, "last_day");
        EXPECT_TRUE(starts(fn, "CREATE OR REPLACE FUNCTION public.last_day(timestamp with time zone)")) << fn;
    }
    // Tables take the table DDL road (pg_dump of the saved connection).
    Json input{{"name", "ddl"},      {"db_type", "postgresql"}, {"host", s.host},          {"port", s.port},
               {"username", s.user}, {"database", pagila_name}, {"tag_ids", Json::array()}};
    // This road needs more than an open connection: a stored record, its password stored by a
    // separate command, and then a live connection under the record's own id. "pg" above is open
    // but has no such record.
    std::string saved = ok("create_connection", {{"input", input}})["id"].get<std::string>();
    ok("save_connection_password", {{"connectionId", saved}, {"password", s.password}});
    connect(saved, pagila_name);
    for (const char *type : {"table", "TABLE"}) {
        std::string table = ok("get_object_ddl",
                               {{"connectionId", saved}, {"schema", "public"}, {"objectType", type}, {"name", "actor"}})
                                .get<std::string>();
        // The name is unquoted because the text is pg_dump's, which quotes only where it must. A
        // failure prints no more than the first 400 characters.
        EXPECT_NE(table.find("CREATE TABLE public.actor ("), std::string::npos) << table.substr(0, 400);
    }

    struct Case {
        const char *type, *name, *text;
    };
    // "Table" is refused, although "table" and "TABLE" were both accepted above. A view and a
    // materialized view are different types: asking for one under the other's type finds no row,
    // even though an object of that name exists.
    const Case kCases[] = {
        {"Table", "actor", "Unsupported object type for DDL: Table"},
        {"role", "postgres", "Unsupported object type for DDL: role"},
        {"materialized view", "actor_info", "query returned an unexpected number of rows"},
        {"view", "rental_by_category", "query returned an unexpected number of rows"},
        {"enum", "nosuch", "query returned an unexpected number of rows"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(err("get_object_ddl",
                      {{"connectionId", "pg"}, {"schema", "public"}, {"objectType", c.type}, {"name", c.name}}),
                  c.text);
    }
}

// The names contain a double quote, and the labels hold a quote, a comma, the word NULL and
// braces. These are the characters with a meaning of their own in PostgreSQL's array notation, so
// a list of labels taken apart at its commas would come out wrong.
TEST_F(PgObjectsCommands, CopyAsDdlQuotesAndRoundTrips) {
    std::string db = make_database("ddlquote");
    auto c = conn(db);
    c->exec_script("CREATE SCHEMA \"we\"\"ird\"; CREATE TYPE \"we\"\"ird\".\"mo\"\"od\" AS ENUM ('it''s', 'a,b', "
                   "'NULL', '{x}');"
                   "CREATE TYPE empty_enum AS ENUM ();"
                   "CREATE SEQUENCE \"we\"\"ird\".cyc INCREMENT BY -2 MINVALUE -100 MAXVALUE 10 START WITH 4 CYCLE;");
    connect("pg", db);
    auto ddl = [&](const std::string &type, const std::string &name, const std::string &schema) {
        return ok("get_object_ddl", {{"connectionId", "pg"}, {"schema", schema}, {"objectType", type}, {"name", name}})
            .get<std::string>();
    };
    // The names are passed as the catalog holds them, with a single double quote. The doubled form
    // belongs to the SQL text and appears only in the answer.
    std::string mood = ddl("enum", "mo\"od", "we\"ird");
    EXPECT_EQ(mood, "CREATE TYPE \"we\"\"ird\".\"mo\"\"od\" AS ENUM ('it''s', 'a,b', 'NULL', '{x}');");
    // An enum without labels is legal in PostgreSQL, and the statement must keep its empty
    // parentheses.
    EXPECT_EQ(ddl("enum", "empty_enum", "public"), "CREATE TYPE \"public\".\"empty_enum\" AS ENUM ();");
    // The sequence counts down with limits on both sides of zero, so signs, MINVALUE, MAXVALUE and
    // CYCLE all differ from the defaults.
    std::string seq = ddl("sequence", "cyc", "we\"ird");
    EXPECT_EQ(seq, "CREATE SEQUENCE \"we\"\"ird\".\"cyc\"\n  AS bigint\n  INCREMENT BY -2\n  MINVALUE -100\n  "
                   "MAXVALUE 10\n  START WITH 4\n  CACHE 1\n  CYCLE");

    // The texts re-create what they were read from.
    c->exec_script("DROP TYPE \"we\"\"ird\".\"mo\"\"od\"; DROP SEQUENCE \"we\"\"ird\".cyc;");
    c->exec_script(mood);
    c->exec_script(seq);
    EXPECT_EQ(column(*c, "SELECT unnest(enum_range(NULL::\"we\"\"ird\".\"mo\"\"od\"))::text"),
              (std::vector<std::string>{"it's", "a,b", "NULL", "{x}"}));
    // The first value is 4, the sequence's start. Its other limits are -100 and 10, so a lost
    // START WITH would show at once.
    EXPECT_EQ(column(*c, "SELECT nextval('\"we\"\"ird\".cyc')"), std::vector<std::string>{"4"});
}

// Each object dropped and made again from its copied DDL alone leaves the server's dump as it was:
// an integer sequence with its cache and owner column, commented views, indexes and constraints,
// a materialized view with its index, an aggregate and a domain's constraint.
TEST_F(PgObjectsCommands, CopiedDdlRecreatesTheObjectAsDumped) {
    std::string db = make_database("ddlround");
    auto c = conn(db);
    // Each object can be dropped without CASCADE, which the drop statements below rely on. t_seq
    // is owned by t.id but no default uses it. The comments are there because a copied definition
    // that left them out would still run and only the dump would show the loss.
    c->exec_script(R"(
        CREATE TABLE t (id int, v text, CONSTRAINT t_v_check CHECK (v <> ''));
        CREATE SEQUENCE t_seq AS integer INCREMENT BY 3 CACHE 20 OWNED BY t.id;
        COMMENT ON SEQUENCE t_seq IS 'ids';
        COMMENT ON CONSTRAINT t_v_check ON t IS 'not blank';
        CREATE INDEX t_v_idx ON t (lower(v)) WHERE id > 0; COMMENT ON INDEX t_v_idx IS 'by v';
        CREATE VIEW tv AS SELECT id, v FROM t; COMMENT ON VIEW tv IS 'the view'; COMMENT ON COLUMN tv.v IS 'value';
        CREATE MATERIALIZED VIEW tm AS SELECT id FROM t; CREATE UNIQUE INDEX tm_id ON tm (id);
        COMMENT ON MATERIALIZED VIEW tm IS 'kept';
        CREATE FUNCTION cat(a text, b text) RETURNS text LANGUAGE sql IMMUTABLE AS 'SELECT a || b';
        CREATE AGGREGATE concat_all(text) (SFUNC = cat, STYPE = text, INITCOND = '');
        CREATE DOMAIN small AS int CONSTRAINT small_range CHECK (VALUE < 100);
    )");
    connect("pg", db);
    // Taken once, before anything is dropped. All cases are measured against this one text, so
    // each case has to leave the database exactly as the next one expects it.
    const std::string dump = pg_dump_schema(s, db);
    auto ddl = [&](const char *type, const char *name, const Json &identity = Json::object()) {
        Json payload{{"connectionId", "pg"}, {"schema", "public"}, {"objectType", type}, {"name", name}};
        payload.update(identity);
        return ok("get_object_ddl", payload).get<std::string>();
    };
    struct Case {
        const char *type, *name;
        Json identity;
        const char *drop;
    };
    // Each case pairs the request for an object with the statement that removes it. `small_range`
    // belongs to a domain and not to a table, so it is asked for without the member that t_v_check
    // needs. Dropping `tm` takes its unique index along, so the copied text of the view has to
    // bring the index back.
    const Case kCases[] = {
        {"sequence", "t_seq", Json::object(), "DROP SEQUENCE t_seq"},
        {"constraint", "t_v_check", {{"table", "t"}}, "ALTER TABLE t DROP CONSTRAINT t_v_check"},
        {"index", "t_v_idx", Json::object(), "DROP INDEX t_v_idx"},
        {"view", "tv", Json::object(), "DROP VIEW tv"},
        {"materialized view", "tm", Json::object(), "DROP MATERIALIZED VIEW tm"},
        {"aggregate", "concat_all", {{"arguments", "text"}}, "DROP AGGREGATE concat_all(text)"},
        {"constraint", "small_range", Json::object(), "ALTER DOMAIN small DROP CONSTRAINT small_range"},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.name);
        // The text must be read before the drop, since the command builds it from the live object.
        std::string text = ddl(k.type, k.name, k.identity);
        SCOPED_TRACE(text);
        // An error is noted and the loop moves on, so the remaining objects are still tried. If
        // the drop had gone through by then, the object stays missing and the next dump comparison
        // will fail as well.
        try {
            c->exec_script(k.drop);
            c->exec_script(text);
        } catch (const pg::Error &e) {
            ADD_FAILURE() << e.message();
            continue;
        }
        // An ASSERT, because after one difference all later cases would be compared with a state
        // that the database no longer has.
        ASSERT_EQ(pg_dump_schema(s, db), dump);
    }
}

namespace {

// A dump's statements: each ends with ";" at the end of a line; what carries no definition
// (comments, SET, the dump's restrict keys, blank lines) is left out.
std::vector<std::string> dump_statements(const std::string &dump) {
    // Collects lines until one ends with a semicolon, then stores them as one statement. The cut
    // goes by line ends and does not know quotes, so it suits statements without such a line
    // inside, like domains and table definitions. Function texts are taken from the copy command
    // instead. Text after the last semicolon is not returned.
    std::vector<std::string> out;
    std::string current;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);) {
        // Lines are skipped only while no statement is open. Inside one, an empty line or a line
        // that starts with "--" belongs to the definition and has to be kept. Leaving out the
        // search path setting works because pg_dump writes its names with their schema.
        if (current.empty() && (line.empty() || line.rfind("--", 0) == 0 || line.rfind("SET ", 0) == 0 ||
                                line.rfind("SELECT pg_catalog.set_config", 0) == 0 || line.rfind("\\", 0) == 0))
            continue;
        current += current.empty() ? line : "\n" + line;
        if (!line.empty() && line.back() == ';') {
            out.push_back(current);
            current.clear();
        }
    }
    return out;
}

bool starts_with(const std::string &s, const std::string &prefix) {
    return s.rfind(prefix, 0) == 0;
}

// Declared ahead because the next test uses it, while the definition stands further down beside
// the rebuild tests. Both places are in the unnamed namespace, which is one and the same
// throughout the file.
std::vector<std::string> dump_lines(const std::string &dump);

} // namespace

// Pagila made again in an empty database from the DDL the app copies (domains, which the Objects
// view does not list, from pg_dump): enums, sequences, functions, the aggregate, tables with their
// keys and partitions, indexes, triggers, views and the materialized view. The new database's
// dump is the original's, ordering aside (the schema's own settings are the new database's).
TEST_F(PgObjectsCommands, PagilaIsMadeAgainFromCopiedDdl) {
    KV_REQUIRE_PAGILA();
    connect("pg", pagila_name);
    Json input{{"name", "ddl"},      {"db_type", "postgresql"}, {"host", s.host},          {"port", s.port},
               {"username", s.user}, {"database", pagila_name}, {"tag_ids", Json::array()}};
    // The test works with two connections to one database. "pg" serves the copies read from the
    // catalog, while the saved one is needed for tables, whose text comes from pg_dump and so
    // needs a stored record with a password.
    std::string saved = ok("create_connection", {{"input", input}})["id"].get<std::string>();
    ok("save_connection_password", {{"connectionId", saved}, {"password", s.password}});
    connect(saved, pagila_name);
    const Json pub{{"connectionId", "pg"}, {"schema", "public"}};
    // The connection id is a parameter because tables need the saved connection and everything
    // else uses "pg". The trace put up inside names the object whose copy failed, and it ends with
    // each call.
    auto ddl = [&](const std::string &id, const std::string &type, const std::string &name,
                   const Json &identity = Json::object()) {
        Json payload{{"connectionId", id}, {"schema", "public"}, {"objectType", type}, {"name", name}};
        payload.update(identity);
        SCOPED_TRACE(payload.dump());
        return ok("get_object_ddl", payload).get<std::string>();
    };
    // A direct connection for facts read straight from the catalog: the aggregates, the
    // materialized views and which indexes belong to keys.
    auto source = conn(pagila_name);
    const std::string original = pg_dump_schema(s, pagila_name);

    // Gathers the statements of all objects in no usable order; the loops further down find a
    // working order by trying. Domains are the one kind taken from the dump itself.
    std::vector<std::string> statements;
    for (const auto &st : dump_statements(original))
        if (starts_with(st, "CREATE DOMAIN")) statements.push_back(st);
    for (const auto &e : ok("get_enums", pub))
        statements.push_back(ddl("pg", "enum", e["name"]));
    for (const auto &q : ok("get_sequences", pub))
        statements.push_back(ddl("pg", "sequence", q["name"]));
    // A function is identified by its input arguments alone, so the types have to be filtered
    // before they are joined. With types [integer, integer, integer] and modes [i, i, o] the
    // request carries "integer,integer".
    for (const auto &f : ok("get_functions", pub)) {
        std::string kind = f["kind"] == "p" ? "procedure" : "function";
        std::vector<std::string> inputs;
        const auto &modes = f["argument_modes"];
        for (std::size_t i = 0; i < f["argument_types"].size(); ++i) {
            // The list of modes may be shorter than the list of types or empty, and a missing mode
            // counts as "in". The test below takes the modes as catalog letters and as words. What
            // is left out are the output and result-table columns, which PostgreSQL does not use
            // to tell overloads apart.
            std::string mode = i < modes.size() ? modes[i].get<std::string>() : "i";
            if (mode == "i" || mode == "b" || mode == "v" || mode == "in" || mode == "inout" || mode == "variadic")
                inputs.push_back(f["argument_types"][i]);
        }
        statements.push_back(ddl("pg", kind, f["name"], {{"arguments", fmt::format("{}", fmt::join(inputs, ","))}}));
    }
    for (const auto &agg : column(*source, "SELECT proname || '|' || oidvectortypes(proargtypes) FROM pg_proc WHERE "
                                           "prokind = 'a' AND pronamespace = 'public'::regnamespace")) {
        // `column` gives back one value per row, so the query packs name and argument types into
        // one string. The part before the first bar is the name and the rest is the argument list.
        auto bar = agg.find('|');
        statements.push_back(ddl("pg", "aggregate", agg.substr(0, bar), {{"arguments", agg.substr(bar + 1)}}));
    }
    // A table's copied DDL brings its columns, keys, partitions and owner; its indexes and
    // triggers come from their own copied DDL.
    for (const auto &t : ok("get_tables", pub)) {
        // The table list also contains views. They are copied as views over "pg" and must not
        // reach the pg_dump branch below.
        if (t["table_type"] == "VIEW") {
            statements.push_back(ddl("pg", "view", t["name"]));
            continue;
        }
        // The indexes and triggers in a table's text are dropped here because their own copies are
        // added later; with both, the second creation would fail. Statements such as ALTER INDEX
        // stay, as they attach the index of a partition to that of its parent.
        for (const auto &st : dump_statements(ddl(saved, "table", t["name"])))
            if (!starts_with(st, "CREATE INDEX") && !starts_with(st, "CREATE UNIQUE INDEX") &&
                !starts_with(st, "CREATE TRIGGER"))
                statements.push_back(st);
    }
    for (const auto &m : column(*source, "SELECT matviewname FROM pg_matviews WHERE schemaname = 'public'"))
        statements.push_back(ddl("pg", "materialized view", m));
    // Adding a primary key, a unique or an exclusion constraint creates an index with the
    // constraint's name. Those indexes must not be copied a second time. Foreign keys also point
    // to an index, but it belongs to the referenced table, so the query leaves their type out.
    const auto key_indexes = column(*source, "SELECT conname FROM pg_constraint WHERE conindid <> 0 AND contype IN "
                                             "('p', 'u', 'x') AND connamespace = 'public'::regnamespace");
    // Two groups are passed over: indexes that come with a key, and indexes on materialized views,
    // recognised by relkind "m" of the table they belong to. The copy of a materialized view
    // already brings its own indexes.
    for (const auto &i : ok("get_indexes", pub))
        if (std::find(key_indexes.begin(), key_indexes.end(), i["name"]) == key_indexes.end() &&
            column(*source,
                   "SELECT relkind FROM pg_class WHERE oid = (SELECT indrelid FROM pg_index WHERE "
                   "indexrelid = to_regclass($1))",
                   {"public." + i["name"].get<std::string>()}) != std::vector<std::string>{"m"})
            statements.push_back(ddl("pg", "index", i["name"]));
    // Trigger names repeat in Pagila, where last_updated stands on several tables, so each copy is
    // asked for together with its table.
    for (const auto &tr : ok("get_triggers", pub))
        statements.push_back(ddl("pg", "trigger", tr["name"], {{"table", tr["table_name"]}}));

    // Made as a restore makes them: objects first, then keys, indexes and triggers (a partition
    // attached after its parent has a key would get a key of its own); within each, in whatever
    // order the objects allow, a statement that needs another waiting for a later round.
    std::string copy = make_database("pagila_copy");
    // All statements go through this one connection, because the setting in the next line lasts
    // only for its session.
    auto target = conn(copy);
    // With the check off, PostgreSQL accepts a function whose body names a table that does not
    // exist yet. Otherwise functions and tables could wait for each other for ever.
    target->exec_script("SET check_function_bodies = false");
    // Tells the second phase from the first by the text. Keys are recognised by the line break and
    // four blanks that pg_dump puts before ADD CONSTRAINT. A CHECK inside CREATE TABLE does not
    // have that form and stays with its table.
    auto post_data = [](const std::string &st) {
        return st.find("\n    ADD CONSTRAINT") != std::string::npos || starts_with(st, "CREATE INDEX") ||
               starts_with(st, "CREATE UNIQUE INDEX") || starts_with(st, "ALTER INDEX") ||
               starts_with(st, "CREATE TRIGGER");
    };
    // The phase is a filter over the same list: `false` takes the objects, `true` the keys,
    // indexes and triggers. The second phase does not begin until the first has nothing left.
    for (bool post : {false, true}) {
        std::vector<std::string> pending;
        for (const auto &st : statements)
            if (post_data(st) == post) pending.push_back(st);
        std::string last_error;
        // Each round tries everything still open and keeps what failed. If A needs B and B needs C
        // and they stand in that order, the first round makes C, the second B and the third A.
        while (!pending.empty()) {
            std::vector<std::string> later;
            for (const auto &st : pending) {
                // Any error sends a statement to the next round, whatever its cause. A statement
                // that is really broken is noticed by the end of the loop, when no round can
                // finish it.
                try {
                    target->exec_script(st);
                } catch (const pg::Error &e) {
                    later.push_back(st);
                    last_error = e.message();
                }
            }
            // A round without a single success would repeat for ever, since nothing has changed
            // for the next one. In all other cases the list gets shorter, so the loop ends.
            if (later.size() == pending.size()) break;
            pending.swap(later);
        }
        ASSERT_TRUE(pending.empty()) << pending.size() << " statements failed, e.g.\n"
                                     << pending.front() << "\n  -> " << last_error;
    }

    // Lines about the schema public itself are taken out, because the new database brought its
    // own. The rest is sorted by dump_lines, as the objects were made in another order than in the
    // original.
    auto comparable = [](const std::string &dump) {
        std::vector<std::string> out;
        for (auto &line : dump_lines(dump))
            if (line.find("SCHEMA public") == std::string::npos) out.push_back(line);
        return out;
    };
    EXPECT_EQ(comparable(pg_dump_schema(s, copy)), comparable(original));
}

// An extension moved to another version stays the same extension: its statement is an update in
// place, run through the queue like any staged statement.
TEST_F(PgObjectsCommands, ExtensionVersionChangesInPlace) {
    std::string db = make_database("extupd");
    auto c = conn(db);
    c->exec_script("CREATE EXTENSION hstore VERSION '1.4'");
    connect("pg", db);
    // The oid stands for the identity of the extension. Dropping and creating it again would reach
    // version 1.5 too, but under a new oid.
    const char *kIdentity = "SELECT oid::text || ':' || extversion FROM pg_extension WHERE extname = 'hstore'";
    // Has the form "16400:1.4". The last check keeps the part before the colon and puts 1.5 behind
    // it, so that "16400:1.5" is expected.
    const std::string before = column(*c, kIdentity).at(0);
    Json statements = ok(
        "build_object_ddl",
        {{"connectionId", "pg"},
         {"kind", "extension"},
         {"params", {{"schema", "public"}, {"name", "hstore"}, {"action", {{"op", "update"}, {"version", "1.5"}}}}}});
    // An ASSERT, since the statement is taken from position 0 right after. It is one ALTER and not
    // a DROP with a CREATE, which would take columns of the extension's types along.
    ASSERT_EQ(statements, Json::array({"ALTER EXTENSION \"hstore\" UPDATE TO '1.5'"}));
    EXPECT_EQ(ok("execute_change",
                 {{"connectionId", "pg"}, {"change", {{"type", "ddl"}, {"id", "x"}, {"sql", statements[0]}}}}),
              Json(nullptr));
    EXPECT_EQ(column(*c, kIdentity), std::vector<std::string>{before.substr(0, before.find(':')) + ":1.5"});
}

// ---- schema statements

TEST_F(PgObjectsCommands, SchemaStatementsRunAtOnce) {
    std::string db = make_database("schemas");
    connect("pg", db);
    auto c = conn(db);
    // The underscore is escaped because LIKE would otherwise take it for any character and hide a
    // schema such as "pgx". The server's own schemas and `public` are left out, so the list holds
    // just what this test made.
    auto schemas = [&] {
        return column(*c, "SELECT nspname FROM pg_namespace WHERE nspname NOT LIKE 'pg\\_%' AND nspname NOT IN "
                          "('information_schema', 'public') ORDER BY nspname");
    };

    EXPECT_EQ(ok("create_schema", {{"connectionId", "pg"}, {"name", "Sales"}}), Json(nullptr));
    // The blanks belong to the name. They must survive the way to the server, as a trimmed name
    // would later fail to match the schema it came from.
    EXPECT_EQ(ok("create_schema", {{"connectionId", "pg"}, {"name", " padded "}}), Json(nullptr));
    EXPECT_EQ(schemas(), (std::vector<std::string>{" padded ", "Sales"}));

    // The server's message comes through with its quotes escaped by a backslash, which is why the
    // expected piece has \" around the name. The length limit shows that the message is kept
    // short.
    std::string again = err("create_schema", {{"connectionId", "pg"}, {"name", "Sales"}});
    EXPECT_NE(again.find("schema \\\"Sales\\\" already exists"), std::string::npos) << again;
    EXPECT_LE(again.size(), 400u);

    EXPECT_EQ(ok("rename_schema", {{"connectionId", "pg"}, {"oldName", "Sales"}, {"newName", "sales 2"}}),
              Json(nullptr));
    EXPECT_EQ(schemas(), (std::vector<std::string>{" padded ", "sales 2"}));

    // One schema gets a table and the other a function, to show what the dependency list of a
    // schema counts.
    c->exec_script("CREATE TABLE \"sales 2\".t (id int); CREATE FUNCTION \" padded \".f() RETURNS int LANGUAGE sql "
                   "AS 'SELECT 1'");
    // The drop flow: a schema's relations are its dependencies; functions are not listed.
    EXPECT_EQ(ok("get_object_dependencies",
                 {{"connectionId", "pg"}, {"schema", "x"}, {"objectType", "schema"}, {"name", "sales 2"}}),
              Json::array({dep("n", "pg_class: r", "t", "sales 2")}));
    EXPECT_EQ(ok("get_object_dependencies",
                 {{"connectionId", "pg"}, {"schema", "x"}, {"objectType", "schema"}, {"name", " padded "}}),
              Json::array());

    // Without cascade the server refuses, as the schema still has a table in it, and the list
    // afterwards proves that nothing was dropped. The same request with cascade goes through and
    // takes the table along.
    std::string refused = err("drop_schema", {{"connectionId", "pg"}, {"name", "sales 2"}, {"cascade", false}});
    EXPECT_NE(refused.find("cannot drop schema"), std::string::npos) << refused;
    EXPECT_EQ(schemas(), (std::vector<std::string>{" padded ", "sales 2"}));
    EXPECT_EQ(ok("drop_schema", {{"connectionId", "pg"}, {"name", "sales 2"}, {"cascade", true}}), Json(nullptr));
    EXPECT_EQ(schemas(), std::vector<std::string>{" padded "});

    // Renaming something that is not there passes on the server's error instead of doing nothing.
    std::string missing = err("rename_schema", {{"connectionId", "pg"}, {"oldName", "nosuch"}, {"newName", "x"}});
    EXPECT_NE(missing.find("schema \\\"nosuch\\\" does not exist"), std::string::npos) << missing;
}

// ---- rebuild

TEST_F(PgObjectsCommands, RebuildScriptRestoresEverythingWhenRun) {
    std::string db = make_database("rebuild");
    std::string reader = make_role("reader");
    auto c = conn(db);
    // The table has references in all directions: to `parent`, to itself, and from `child`. All
    // three are needed, because a rebuild replaces the table and has to give each of them the new
    // one. The rows include nulls and a row that points to another row of the same table.
    c->exec_script(fmt::format(
        "CREATE TABLE parent (id int PRIMARY KEY);"
        "CREATE TABLE t (id serial PRIMARY KEY, code text NOT NULL UNIQUE, qty int CHECK (qty >= 0), parent_id int "
        "REFERENCES parent(id), self_id int REFERENCES t(id));"
        "CREATE INDEX t_qty_idx ON t (qty);"
        "CREATE TABLE child (id int, t_id int REFERENCES t(id));"
        "GRANT SELECT, UPDATE ON t TO \"{0}\" WITH GRANT OPTION; GRANT SELECT ON t TO PUBLIC;"
        "INSERT INTO parent VALUES (1); INSERT INTO t (code, qty, parent_id) VALUES ('a', 1, 1), ('b', 2, NULL);"
        "UPDATE t SET self_id = 1 WHERE id = 2; INSERT INTO child VALUES (9, 2);",
        reader));
    connect("pg", db);

    auto tc = [](const char *name, const char *type, bool nullable, bool pk, Json def = nullptr) {
        return Json{{"name", name}, {"type", type}, {"nullable", nullable}, {"is_pk", pk}, {"default", def}};
    };
    // All five columns in a new order, with the same types, null rules and defaults as before. The
    // blanks around "integer" are on purpose: they do not count as a change of type.
    Json cols = Json::array({tc("code", "text", false, false),
                             tc("id", " integer ", false, true, "nextval('t_id_seq'::regclass)"),
                             tc("self_id", "integer", true, false), tc("qty", "integer", true, false),
                             tc("parent_id", "integer", true, false)});
    Json payload{{"connectionId", "pg"}, {"schema", "public"}, {"table", "t"}, {"newColumns", cols}};

    EXPECT_EQ(ok("get_table_rebuild_readiness", {{"connectionId", "pg"}, {"schema", "public"}, {"table", "t"}}),
              (Json{{"ok", true}, {"reasons", Json::array()}}));
    // The script is built once and run further down on a separate connection, so it has to be
    // complete in itself.
    std::string script = ok("build_rebuild_script", payload).get<std::string>();
    SCOPED_TRACE(script);
    EXPECT_EQ(script.back(), ';');
    // Privileges granted to everyone come back too.
    EXPECT_NE(script.find("GRANT SELECT ON \"public\".\"t\" TO PUBLIC;"), std::string::npos);
    EXPECT_EQ(column_order(*c), std::vector<std::string>{"id,code,qty,parent_id,self_id"})
        << "building must not change the table";

    // The queue runs the script as one batch.
    try {
        c->exec_script(script);
    } catch (const pg::Error &e) {
        FAIL() << e.message();
    }
    EXPECT_EQ(column_order(*c), std::vector<std::string>{"code,id,self_id,qty,parent_id"});
    // concat_ws leaves nulls out. Row 1 has no self_id and gives a|1|1|1, from code, id, qty and
    // parent_id. Row 2 has no parent_id and gives b|2|1|2, from code, id, self_id and qty.
    EXPECT_EQ(column(*c, "SELECT concat_ws('|', code, id, self_id, qty, parent_id) FROM t ORDER BY id"),
              (std::vector<std::string>{"a|1|1|1", "b|2|1|2"}));
    // The constraints must come back under their old names. While old and new table exist side by
    // side, PostgreSQL would pick other names for unnamed ones, and this list would show it.
    EXPECT_EQ(
        column(*c, "SELECT conname || ':' || contype::text FROM pg_constraint WHERE conrelid = 't'::regclass ORDER BY "
                   "conname"),
        (std::vector<std::string>{"t_code_key:u", "t_parent_id_fkey:f", "t_pkey:p", "t_qty_check:c",
                                  "t_self_id_fkey:f"}));
    EXPECT_EQ(column(*c, "SELECT indexrelid::regclass::text FROM pg_index WHERE indrelid = 't'::regclass ORDER BY 1"),
              (std::vector<std::string>{"t_code_key", "t_pkey", "t_qty_idx"}));
    // The key of the other table that points here has to be made again too. Dropping the old table
    // takes that key away, though `child` itself is not being rebuilt.
    EXPECT_EQ(column(*c, "SELECT conname FROM pg_constraint WHERE conrelid = 'child'::regclass"),
              std::vector<std::string>{"child_t_id_fkey"});
    // The grant option is part of the check, as a privilege can come back while the right to pass
    // it on is lost.
    EXPECT_EQ(column(*c,
                     "SELECT string_agg(privilege_type || ':' || is_grantable, ',' ORDER BY privilege_type) FROM "
                     "information_schema.table_privileges WHERE table_name = 't' AND grantee = $1",
                     {reader}),
              std::vector<std::string>{"SELECT:YES,UPDATE:YES"});
    EXPECT_EQ(column(*c, "SELECT string_agg(privilege_type, ',') FROM information_schema.table_privileges WHERE "
                         "table_name = 't' AND grantee = 'PUBLIC'"),
              std::vector<std::string>{"SELECT"});
    // The sequence must belong to the new column again. If it still belonged to the old one, it
    // would have been dropped with the old table.
    EXPECT_EQ(column(*c, "SELECT pg_get_serial_sequence('t', 'id')"), std::vector<std::string>{"public.t_id_seq"});
    // The id is 3, so the sequence went on after the two existing rows instead of starting over.
    // The dash stands for a null qty, as that column has no default.
    EXPECT_EQ(column(*c, "INSERT INTO t (code) VALUES ('c') RETURNING id::text || ':' || coalesce(qty::text, '-')"),
              std::vector<std::string>{"3:-"});
}

TEST_F(PgObjectsCommands, RebuildRefusals) {
    std::string db = make_database("rebuildno");
    // `t` is plain and can be rebuilt. `odd` has an identity column, a trigger and a policy, which
    // do not stand in the way. `part` is partitioned, which does.
    conn(db)->exec_script("CREATE TABLE t (id integer, name text);"
                          "CREATE TABLE odd (id int GENERATED ALWAYS AS IDENTITY, v int);"
                          "CREATE FUNCTION trg() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NEW; END';"
                          "CREATE TRIGGER odd_trg BEFORE INSERT ON odd FOR EACH ROW EXECUTE FUNCTION trg();"
                          "ALTER TABLE odd ENABLE ROW LEVEL SECURITY; CREATE POLICY p ON odd USING (true);"
                          "CREATE TABLE part (id int) PARTITION BY RANGE (id);");
    connect("pg", db);
    // There is no "default" member here, unlike in the other tests. The request is accepted
    // without it, and a missing default counts as none.
    auto tc = [](const char *name, const char *type) {
        return Json{{"name", name}, {"type", type}, {"nullable", true}, {"is_pk", false}};
    };
    const std::string preserve = "Reorder must preserve column names and types; undo attribute changes or stage a diff";
    struct Case {
        const char *name;
        Json new_columns;
        std::string text;
    };
    // The table has id integer and name text, both nullable and without defaults, and each list
    // departs from that in one point. Type names are compared with their case, so "Integer" is a
    // change. The entry that is no list fails while the request is read, before any comparison,
    // and so has another text.
    const Case kCases[] = {
        {"type in another case", Json::array({tc("name", "text"), tc("id", "Integer")}), preserve},
        {"a column dropped", Json::array({tc("name", "text")}), preserve},
        {"a column renamed", Json::array({tc("nom", "text"), tc("id", "integer")}), preserve},
        {"not a list", Json::object(), "invalid type: map, expected a sequence"},
        // A reorder moves columns and changes nothing else of them.
        {"bad default",
         Json::array({Json{{"name", "name"}, {"type", "text"}, {"nullable", true}, {"is_pk", false}, {"default", "1;"}},
                      tc("id", "integer")}),
         preserve},
        {"a default added",
         Json::array(
             {Json{{"name", "name"}, {"type", "text"}, {"nullable", true}, {"is_pk", false}, {"default", "'x'"}},
              tc("id", "integer")}),
         preserve},
        {"NOT NULL added",
         Json::array(
             {Json{{"name", "name"}, {"type", "text"}, {"nullable", false}, {"is_pk", false}}, tc("id", "integer")}),
         preserve},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(err("build_rebuild_script",
                      {{"connectionId", "pg"}, {"schema", "public"}, {"table", "t"}, {"newColumns", c.new_columns}}),
                  c.text);
    }

    // Triggers, policies and identity columns are carried by the script.
    EXPECT_EQ(ok("get_table_rebuild_readiness", {{"connectionId", "pg"}, {"schema", "public"}, {"table", "odd"}}),
              (Json{{"ok", true}, {"reasons", Json::array()}}));
    // A refusal is an ordinary answer here, with ok set to false and the reasons listed. Only
    // building and running turn it into an error.
    EXPECT_EQ(ok("get_table_rebuild_readiness", {{"connectionId", "pg"}, {"schema", "public"}, {"table", "part"}}),
              (Json{{"ok", false}, {"reasons", {"table is partitioned"}}}));

    // The backend holds to the readiness itself, when the script is built and again when it runs.
    EXPECT_EQ(err("build_rebuild_script", {{"connectionId", "pg"},
                                           {"schema", "public"},
                                           {"table", "part"},
                                           {"newColumns", Json::array({tc("id", "integer")})}}),
              "Cannot rebuild: table is partitioned");
    Json cols = Json::array({tc("name", "text"), tc("id", "integer")});
    // Built while the table can still be rebuilt. The same text is then sent three times as the
    // surroundings change, which shows that the check at run time looks at the live table and not
    // at what was true when the script was made.
    std::string script = rebuild_script(cols);
    auto run = [&](const Json &change) { return err("execute_change", {{"connectionId", "pg"}, {"change", change}}); };
    // Opens a new connection each time, so what it reads is what other sessions see.
    auto order = [&] { return column_order(*conn(db)); };
    EXPECT_EQ(run({{"type", "rebuild_table"}, {"id", "r"}, {"sql", script}}),
              "Cannot rebuild: the change does not name its table");
    // The view appears after the script was built. The rebuild has to be refused now, with the
    // view named, and the column order must still be the old one.
    conn(db)->exec_script("CREATE VIEW tv AS SELECT id FROM t");
    EXPECT_EQ(run({{"type", "rebuild_table"}, {"id", "r"}, {"schema", "public"}, {"table", "t"}, {"sql", script}}),
              "Cannot rebuild: views depend on the table: public.tv");
    EXPECT_EQ(order(), std::vector<std::string>{"id,name"});
    conn(db)->exec_script("DROP VIEW tv");
    // With the view gone the unchanged script runs, so the refusals before left nothing behind
    // that would get in its way.
    EXPECT_EQ(run_rebuild(script), Json(nullptr));
    EXPECT_EQ(order(), std::vector<std::string>{"name,id"});
}

// A reorder of a table whose columns carry type modifiers, arrays and a type of another schema,
// owned by another role and granted per privilege, staged as one "rebuild_table" change: every
// row keeps its values, format_type of every column, the owner and every grant stay as they were.
TEST_F(PgObjectsCommands, RebuildKeepsFullTypesGrantsAndOwner) {
    std::string db = make_database("rbtypes");
    std::string owner = make_owner_role(db, "owner");
    std::string a = make_role("ga");
    std::string b = make_role("gb");
    auto super = conn(db, true);
    auto c = conn(db);
    // Double braces are needed for fmt: '{{x,y}}' reaches the server as '{x,y}'. The grants mix
    // privileges with and without the grant option for the same role, so a rebuild that treats a
    // role's privileges as one block would be caught. The owner is changed last, after the test
    // login has made and filled the table.
    c->exec_script(fmt::format(
        "CREATE SCHEMA other; CREATE TYPE other.mood AS ENUM ('ok', 'sad');"
        "CREATE TABLE t (id serial PRIMARY KEY, name varchar(50) NOT NULL, price numeric(10,2), code char(3),"
        " tags text[], mood other.mood, at timestamp(3) with time zone);"
        "INSERT INTO t (name, price, code, tags, mood, at) VALUES ('one', 1.5, 'abc', '{{x,y}}', 'sad', "
        "'2024-01-02 03:04:05.678+00'), ('two', NULL, 'de', NULL, 'ok', NULL);"
        "GRANT SELECT ON t TO \"{1}\" WITH GRANT OPTION; GRANT INSERT, UPDATE ON t TO \"{1}\";"
        "GRANT UPDATE ON t TO \"{2}\" WITH GRANT OPTION; GRANT DELETE ON t TO \"{2}\"; GRANT SELECT ON t TO PUBLIC;"
        "ALTER TABLE t OWNER TO \"{0}\"",
        owner, a, b));
    connect("pg", db);
    // Sorted by column name and not by position, so the text is the same before and after a
    // reorder unless a type has changed.
    const char *kTypes = "SELECT string_agg(attname || ' ' || format_type(atttypid, atttypmod), ', ' ORDER BY attname) "
                         "FROM pg_attribute WHERE attrelid = 'public.t'::regclass AND attnum > 0 AND NOT attisdropped";
    // The grantor is part of each entry. A grant made again by another role would look the same to
    // its receiver but differ here.
    const char *kGrants =
        "SELECT string_agg(grantor || '>' || grantee || ':' || privilege_type || ':' || is_grantable, "
        "',' ORDER BY grantee, privilege_type, grantor) FROM information_schema.role_table_grants "
        "WHERE table_schema = 'public' AND table_name = 't'";
    // The columns are named one by one, because `SELECT *` would follow the new order. The time is
    // turned to UTC so that the session's time zone has no influence.
    const char *kRows = "SELECT concat_ws('|', id, name, price, code, tags, mood, at AT TIME ZONE 'UTC') FROM t ORDER "
                        "BY id";
    // The three lists are read before the rebuild and serve as the expected values afterwards.
    const auto types = column(*c, kTypes);
    const auto grants = column(*c, kGrants);
    const auto data = column(*c, kRows);

    // The designer's rows as information_schema names the types; the scratch table takes the full ones.
    auto tc = [](const char *name, const char *type, bool nullable = true, Json def = nullptr) {
        return Json{{"name", name}, {"type", type}, {"nullable", nullable}, {"is_pk", false}, {"default", def}};
    };
    Json id = tc("id", "integer", false, "nextval('t_id_seq'::regclass)");
    id["is_pk"] = true;
    // These names are shorter than the real types: "numeric" stands for numeric(10,2), "ARRAY" for
    // text[] and "mood" for a type in the schema `other`. The script must take the types from the
    // catalog, as a table made from the names in this list would lose the precision or not be
    // created at all.
    Json cols =
        Json::array({tc("at", "timestamp with time zone"), tc("mood", "mood"), tc("tags", "ARRAY"),
                     tc("code", "character(3)"), tc("price", "numeric"), tc("name", "character varying", false), id});
    EXPECT_EQ(ok("get_table_rebuild_readiness", {{"connectionId", "pg"}, {"schema", "public"}, {"table", "t"}}),
              (Json{{"ok", true}, {"reasons", Json::array()}}));
    std::string script = rebuild_script(cols);
    SCOPED_TRACE(script);
    // Sent by hand instead of through run_rebuild because it also has an empty rollback_sql, which
    // must not disturb the change.
    EXPECT_EQ(ok("execute_change", {{"connectionId", "pg"},
                                    {"change",
                                     {{"type", "rebuild_table"},
                                      {"id", "r"},
                                      {"schema", "public"},
                                      {"table", "t"},
                                      {"sql", script},
                                      {"rollback_sql", ""}}}}),
              Json(nullptr));

    EXPECT_EQ(column_order(*c), std::vector<std::string>{"at,mood,tags,code,price,name,id"});
    EXPECT_EQ(column(*c, kTypes), types);
    EXPECT_EQ(column(*c, kRows), data);
    EXPECT_EQ(column(*c, kGrants), grants);
    EXPECT_EQ(column(*c, "SELECT pg_get_userbyid(relowner) FROM pg_class WHERE oid = 'public.t'::regclass"),
              std::vector<std::string>{owner});
    EXPECT_EQ(column(*c, "SELECT pg_get_serial_sequence('public.t', 'id')"),
              std::vector<std::string>{"public.t_id_seq"});
}

namespace {

// The designer's rows of a table as it sends them for a reorder, in the given order.
Json designer_columns(test::PgAppTest &f, const std::string &table, const std::vector<std::string> &order) {
    // Reads the live columns and gives them the member names the rebuild expects, for example
    // data_type as type. Going through the command keeps defaults and null rules exactly as the
    // server reports them, so the reorder changes nothing else. "pg" must be connected.
    Json live = f.ok("get_table_columns", {{"connectionId", "pg"}, {"schema", "public"}, {"table", table}});
    Json out = Json::array();
    // Walks the wanted order outside and the live columns inside, so the result follows `order`. A
    // name the table does not have adds nothing, without an error, and for that reason the caller
    // checks the size.
    for (const auto &name : order)
        for (const auto &c : live)
            if (c["name"] == name)
                out.push_back({{"name", c["name"]},
                               {"type", c["data_type"]},
                               {"nullable", c["is_nullable"]},
                               {"default", c["default_value"]},
                               {"is_pk", c["is_pk"]}});
    return out;
}

// A dump's lines with the trailing commas of list items taken off, sorted: equal for two schemas
// that differ only in the order of things.
std::vector<std::string> dump_lines(const std::string &dump) {
    // A column that moves away from the end of a table gains a comma, and the one that takes its
    // place loses it. Without the commas "id integer," and "id integer" are the same line. Sorting
    // then removes the order itself. What is left is which lines there are and how often.
    std::vector<std::string> out;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == ',') line.pop_back();
        out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// A reorder of a table holding every kind of definition pg_dump shows of a table (identity,
// generated, serial and collated columns, defaults, keys both ways, expression and partial
// indexes, clustering, storage parameters, statistics targets, storage, column options, extended
// statistics, replica identity, triggers one of them disabled, forced row-level security with its
// policies, comments on all of them, table and column grants, another owner) staged as one
// "rebuild_table" change: the database's dump is the same but for the order, every row keeps its
// values, and both sequences go on where they stood.
TEST_F(PgObjectsCommands, RebuildKeepsEverythingPgDumpShows) {
    std::string db = make_database("rbfull");
    std::string owner = make_owner_role(db, "fowner");
    std::string reader = make_role("freader");
    auto super = conn(db, true);
    auto c = conn(db);
    // The identity counts 10, 15, 20 and the serial column 1, 2, 3 for the first three rows. Row c
    // is deleted and row d gets 25 and 4, which leaves a gap. A rebuild that numbers rows again or
    // sets the sequences by counting would be found out. The trigger is created after the rows, so
    // their notes have no "!" yet.
    c->exec_script(fmt::format(
        R"SQL(CREATE TABLE parent (id int PRIMARY KEY); INSERT INTO parent VALUES (1), (2);
CREATE FUNCTION touch() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN NEW.note := NEW.note || '!'; RETURN NEW; END$$;
CREATE TABLE t (
  id int GENERATED ALWAYS AS IDENTITY (START WITH 10 INCREMENT BY 5) PRIMARY KEY,
  serial_no serial,
  name text COLLATE "C" NOT NULL,
  note varchar(40) DEFAULT 'n/a',
  qty int NOT NULL DEFAULT 0 CONSTRAINT t_qty_check CHECK (qty >= 0),
  total numeric(10,2) GENERATED ALWAYS AS (qty * 1.5) STORED,
  parent_id int REFERENCES parent(id) ON DELETE SET NULL,
  code char(3) UNIQUE,
  "Odd Col" text
) WITH (fillfactor = 70, autovacuum_enabled = false, toast.autovacuum_enabled = false);
INSERT INTO t (name, note, qty, parent_id, code, "Odd Col") VALUES ('b', 'x', 1, 1, 'abc', 'o'),
  ('a', NULL, 0, NULL, NULL, NULL), ('c', 'z', 7, 2, 'def', 'p');
DELETE FROM t WHERE name = 'c';
INSERT INTO t (name, qty) VALUES ('d', 3);
CREATE UNIQUE INDEX t_lower_name ON t (lower(name)) WHERE qty > 0;
CREATE INDEX t_qty ON t (qty);
ALTER TABLE t CLUSTER ON t_qty;
ALTER TABLE t REPLICA IDENTITY FULL;
ALTER TABLE t ALTER COLUMN note SET STATISTICS 500;
ALTER TABLE t ALTER COLUMN name SET STORAGE MAIN;
ALTER TABLE t ALTER COLUMN note SET (n_distinct = 50);
CREATE STATISTICS t_stats (dependencies) ON qty, parent_id FROM t;
CREATE TRIGGER t_touch BEFORE INSERT OR UPDATE ON t FOR EACH ROW EXECUTE FUNCTION touch();
CREATE TRIGGER t_off AFTER DELETE ON t FOR EACH ROW EXECUTE FUNCTION touch();
ALTER TABLE t DISABLE TRIGGER t_off;
ALTER TABLE t ENABLE ROW LEVEL SECURITY; ALTER TABLE t FORCE ROW LEVEL SECURITY;
CREATE POLICY t_read ON t FOR SELECT TO "{1}" USING (qty > 0);
CREATE POLICY t_all ON t AS RESTRICTIVE USING (true) WITH CHECK (qty < 1000);
COMMENT ON TABLE t IS 'the table'; COMMENT ON COLUMN t.name IS 'who''s';
COMMENT ON CONSTRAINT t_qty_check ON t IS 'never negative'; COMMENT ON INDEX t_qty IS 'by qty';
COMMENT ON TRIGGER t_touch ON t IS 'marks'; COMMENT ON POLICY t_read ON t IS 'readers';
COMMENT ON STATISTICS t_stats IS 'stats';
GRANT SELECT ON t TO "{1}"; GRANT UPDATE (note) ON t TO "{1}";
GRANT INSERT (name, qty) ON t TO "{1}" WITH GRANT OPTION; GRANT SELECT (code) ON t TO PUBLIC;
CREATE TABLE child (id int, t_id int REFERENCES t(id)); INSERT INTO child VALUES (1, 10);
COMMENT ON CONSTRAINT child_t_id_fkey ON child IS 'child key';
ALTER TABLE t OWNER TO "{0}"; ALTER TABLE child OWNER TO "{0}";)SQL",
        owner, reader));
    connect("pg", db);
    // The superuser reads past the policies.
    const char *kRows = "SELECT concat_ws('|', id, serial_no, name, note, qty, total, parent_id, code, \"Odd Col\") "
                        "FROM t ORDER BY id";
    // Reads both sequences directly, since asking with nextval would move them. is_called is
    // included because the same last_value gives another next number depending on it.
    const char *kSequences = "SELECT (SELECT last_value || ':' || is_called FROM t_id_seq) || ',' || (SELECT "
                             "last_value || ':' || is_called FROM t_serial_no_seq)";
    // Rows, sequences and dump are three separate records. The dump has only definitions, so a
    // lost row or a sequence set back would not show in it.
    const auto rows = column(*super, kRows);
    const auto sequences = column(*super, kSequences);
    const auto dump = pg_dump_schema(s, db);
    ASSERT_EQ(rows.size(), 3u);

    EXPECT_EQ(ok("get_table_rebuild_readiness", {{"connectionId", "pg"}, {"schema", "public"}, {"table", "t"}}),
              (Json{{"ok", true}, {"reasons", Json::array()}}));
    // All nine columns in a mixed order, with the identity column and the generated one in the
    // middle and the first place taken by a name that needs quotes.
    Json cols = designer_columns(*this, "t",
                                 {"Odd Col", "code", "total", "name", "id", "qty", "parent_id", "note", "serial_no"});
    // Guards against a misspelled name in the list above, which would drop out silently and make
    // the rebuild fail for another reason.
    ASSERT_EQ(cols.size(), 9u);
    std::string script = rebuild_script(cols);
    SCOPED_TRACE(script);
    EXPECT_EQ(pg_dump_schema(s, db), dump) << "building must not change the table";
    EXPECT_EQ(run_rebuild(script), Json(nullptr));

    EXPECT_EQ(column_order(*c), std::vector<std::string>{"Odd Col,code,total,name,id,qty,parent_id,note,serial_no"});
    const std::string after = pg_dump_schema(s, db);
    // Proves that the reorder took place. The sorted comparison in the next line would pass just
    // as well if nothing had happened.
    EXPECT_NE(after, dump) << "the columns' order shows in the dump";
    EXPECT_EQ(dump_lines(after), dump_lines(dump)) << after;
    // The trigger `touch` adds "!" to a note on each insert. Equal rows therefore also show that
    // it did not fire while the rebuild copied them, and that the generated totals came out the
    // same.
    EXPECT_EQ(column(*super, kRows), rows);
    EXPECT_EQ(column(*super, kSequences), sequences);
    // The last values were 25 and 4, so the next row gets 30 and 5. The note is the default n/a
    // with the "!" of the trigger, which shows that it works again. This insert has to come last,
    // as it changes both rows and sequences.
    EXPECT_EQ(column(*super, "INSERT INTO t (name, qty) VALUES ('e', 2) RETURNING id || ':' || serial_no || ':' || "
                             "note"),
              std::vector<std::string>{"30:5:n/a!"});
}

TEST_F(PgObjectsCommands, RebuildReadinessOfWhatCannotBeRebuilt) {
    std::string db = make_database("rbready");
    // Each table has exactly one feature that stands in the way of a rebuild. Keeping them apart
    // lets each answer be compared as a list of one reason.
    conn(db)->exec_script("CREATE TABLE base (id int, during tstzrange);"
                          "CREATE VIEW base_v AS SELECT id FROM base;"
                          "CREATE MATERIALIZED VIEW base_m AS SELECT id FROM base;"
                          "CREATE TABLE booked (room int, during tstzrange, EXCLUDE USING gist (during WITH &&));"
                          "CREATE TABLE ruled (id int); CREATE RULE ruled_no AS ON DELETE TO ruled DO INSTEAD NOTHING;"
                          "CREATE TABLE pubd (id int PRIMARY KEY); CREATE PUBLICATION pubd_pub FOR TABLE pubd;"
                          "CREATE TYPE shape AS (id int); CREATE TABLE typed OF shape;"
                          "CREATE TABLE rowtyped (id int); CREATE TABLE holder (r rowtyped);");
    connect("pg", db);
    struct Case {
        const char *table;
        std::vector<std::string> reasons;
    };
    // A table that does not exist is reported as a reason too, not as an error. Dependent views
    // are put into a single reason, sorted by name and with their schema, and materialized views
    // count among them.
    const Case kCases[] = {
        {"nosuch", {"table does not exist"}},
        {"base_v", {"relation is a view"}},
        {"base_m", {"relation is a materialized view"}},
        {"booked", {"table has exclusion constraints"}},
        {"base", {"views depend on the table: public.base_m, public.base_v"}},
        {"ruled", {"table has rules"}},
        {"pubd", {"table is published"}},
        {"typed", {"table is a typed table"}},
        {"rowtyped", {"other objects use the table's row type"}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.table);
        Json reasons = Json::array();
        for (const auto &r : c.reasons)
            reasons.push_back(r);
        // The whole answer is compared, so a second reason that should not be there fails the case
        // as well.
        EXPECT_EQ(ok("get_table_rebuild_readiness", {{"connectionId", "pg"}, {"schema", "public"}, {"table", c.table}}),
                  (Json{{"ok", false}, {"reasons", reasons}}));
    }
}

TEST_F(PgObjectsCommands, TableForeignKeys) {
    std::string db = make_database("tfk");
    // Two keys with different actions, one over a single column and one over two, the latter into
    // another schema. `other_t` has a key to the same `q` and must not show up in the answer for
    // "my t".
    conn(db)->exec_script("CREATE SCHEMA ref; CREATE TABLE ref.p (a int, b int, PRIMARY KEY (a, b));"
                          "CREATE TABLE q (id int PRIMARY KEY);"
                          "CREATE TABLE \"my t\" (x int, y int, q_id int REFERENCES q ON DELETE SET NULL,"
                          " CONSTRAINT two FOREIGN KEY (x, y) REFERENCES ref.p (a, b) ON UPDATE CASCADE);"
                          "CREATE TABLE other_t (q_id int REFERENCES q);");
    connect("pg", db);
    // The actions are spelled out even where the SQL named none: the first key has NO ACTION for
    // updates, though its definition does not mention it. The first key also gives no target
    // column, and the answer has the primary key `id` of q. In the second one x belongs to a and y
    // to b, by position.
    Json want = Json::parse(R"J([
        {"name":"my t_q_id_fkey","columns":["q_id"],"ref_schema":"public","ref_table":"q","ref_columns":["id"],
         "on_update":"NO ACTION","on_delete":"SET NULL",
         "definition":"FOREIGN KEY (q_id) REFERENCES q(id) ON DELETE SET NULL"},
        {"name":"two","columns":["x","y"],"ref_schema":"ref","ref_table":"p","ref_columns":["a","b"],
         "on_update":"CASCADE","on_delete":"NO ACTION",
         "definition":"FOREIGN KEY (x, y) REFERENCES ref.p(a, b) ON UPDATE CASCADE"}
    ])J");
    EXPECT_EQ(ok("get_table_foreign_keys", {{"connectionId", "pg"}, {"schema", "public"}, {"table", "my t"}}), want);
    // A table name that exists in another schema finds nothing here, and the answer is an empty
    // list.
    EXPECT_EQ(ok("get_table_foreign_keys", {{"connectionId", "pg"}, {"schema", "ref"}, {"table", "my t"}}),
              Json::array());
}

// ---- statements are built, not run

TEST_F(PgObjectsCommands, BuildObjectDdlExecutesNothing) {
    std::string db = make_database("build");
    connect("pg", db);
    Json params{{"schema", "public"}, {"name", "s1"}, {"action", {{"op", "create"}, {"start", "5"}, {"cycle", false}}}};
    Json stmts = ok("build_object_ddl", {{"connectionId", "pg"}, {"kind", "sequence"}, {"params", params}});
    ASSERT_FALSE(stmts.empty());
    // Counted over a new connection after the statements were built. A zero means that no sequence
    // s1 has been created, so building is separate from running.
    EXPECT_EQ(column(*conn(db), "SELECT count(*) FROM pg_class WHERE relname = 's1'"), std::vector<std::string>{"0"});
    // The kind must be written in small letters. Unlike in the dependency command, "Sequence" is
    // not taken for "sequence".
    EXPECT_EQ(err("build_object_ddl", {{"connectionId", "pg"}, {"kind", "Sequence"}, {"params", params}}),
              "Unsupported object kind: Sequence");
    // The name is refused before any statement is built, and the message says which character was
    // the reason.
    Json bad{{"schema", "public"}, {"name", "s;1"}, {"action", {{"op", "drop"}}}};
    EXPECT_EQ(err("build_object_ddl", {{"connectionId", "pg"}, {"kind", "sequence"}, {"params", bad}}),
              "Name contains forbidden character(s): ;");
}

// Expression, number and argument fields are pasted into the statements as typed: a text that is
// more than one expression is refused naming its field, and nothing reaches the server.
TEST_F(PgObjectsCommands, ExpressionFieldsStayOneExpression) {
    std::string db = make_database("expr");
    conn(db)->exec_script("CREATE TABLE victim (x int); INSERT INTO victim VALUES (1);"
                          "CREATE TABLE orders (id int PRIMARY KEY, total int);"
                          "CREATE FUNCTION touch() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RETURN NEW; END$$;");
    connect("pg", db);
    // The dump holds the definitions only. The table `victim` also has one row, which is counted
    // apart at the end.
    const std::string before = test::pg_dump_schema(s, db);
    const char *kDrop = "DROP TABLE victim";
    // A nullable int column n whose default is the text under test. The id column below stays the
    // same in all cases, so the default of n is the only thing that can be refused.
    auto int_column = [](const std::string &def) {
        return Json{{"name", "n"}, {"type", "int"}, {"nullable", true}, {"default", def}, {"is_pk", false}};
    };
    Json id{{"name", "id"}, {"type", "int"}, {"nullable", false}, {"default", nullptr}, {"is_pk", true}};
    auto new_table = [&](const char *name, const std::string &def) {
        return Json{
            {"schema", "public"}, {"name", name}, {"action", {{"op", "create"}, {"columns", {id, int_column(def)}}}}};
    };
    // A row trigger on orders that runs touch() with `args` when `when` holds.
    auto new_trigger = [](const Json &args, const std::string &when) {
        return Json{{"schema", "public"},
                    {"name", "trg"},
                    {"action",
                     {{"op", "create"},
                      {"table", "orders"},
                      {"timing", "BEFORE"},
                      {"events", {"INSERT"}},
                      {"orientation", "ROW"},
                      {"function_schema", "public"},
                      {"function_name", "touch"},
                      {"function_args", args},
                      {"when", when}}}};
    };
    struct Case {
        const char *name, *kind;
        Json params;
        std::string error;
    };
    // The message depends on what breaks the expression first. In "1); DROP TABLE victim; --" the
    // closing parenthesis has no partner, so the parentheses are named although a semicolon
    // follows. "0; DROP TABLE victim" has none, and the semicolon is named. The E'' case needs the
    // backslash rule: E'\'' is a finished literal, and the later parenthesis stands outside. Read
    // without that rule, the quotes would pair differently and all of it would be one string.
    const Case kCases[] = {
        {"a new table's default", "table", new_table("t2", std::string("1); ") + kDrop + "; --"),
         "default of column n is not one expression: its parentheses do not balance"},
        {"an edited default", "table",
         Json{{"schema", "public"},
              {"name", "orders"},
              {"action",
               {{"op", "edit"},
                {"columns", {id, int_column(std::string("0; ") + kDrop)}},
                {"old_columns", {id, int_column("0")}}}}},
         "default of column n is not one expression: a semicolon ends the statement"},
        {"a CHECK", "constraint",
         Json{{"schema", "public"},
              {"table", "orders"},
              {"name", "ck"},
              {"action", {{"op", "check"}, {"expression", std::string("total > 0); ") + kDrop + "; --"}}}},
         "CHECK expression is not one expression: its parentheses do not balance"},
        {"an index predicate", "index",
         Json{{"schema", "public"},
              {"table", "orders"},
              {"name", "ix"},
              {"action",
               {{"op", "create"},
                {"unique", false},
                {"method", ""},
                {"columns", {"total"}},
                {"predicate", "total > 0 -- and the rest"}}}},
         "index predicate is not one expression: a comment hides the rest of the statement"},
        {"a trigger condition", "trigger",
         new_trigger(Json::array(), std::string("true) EXECUTE FUNCTION touch(); ") + kDrop + "; --"),
         "trigger WHEN condition is not one expression: its parentheses do not balance"},
        {"a quote escaped in an E'' literal", "trigger",
         new_trigger(Json::array(), "E'\\'' = '') EXECUTE FUNCTION touch() --'"),
         "trigger WHEN condition is not one expression: its parentheses do not balance"},
        {"a sequence number", "sequence",
         Json{{"schema", "public"},
              {"name", "s1"},
              {"action", {{"op", "create"}, {"start", std::string("1; ") + kDrop}, {"cycle", false}}}},
         "Start must be a whole number"},
        {"an argument type", "function",
         Json{{"schema", "public"},
              {"name", "f"},
              {"is_procedure", false},
              {"action",
               {{"op", "create_or_replace"},
                {"args",
                 {{{"mode", "in"},
                   {"name", "a"},
                   {"type", std::string("int) RETURNS int AS 'SELECT 1' LANGUAGE sql; ") + kDrop + "; --"}}}},
                {"return_type", "int"},
                {"language", "sql"},
                {"body", "SELECT 1"},
                {"strict", false}}}},
         "type of argument 1 is not one expression: its parentheses do not balance"},
        {"a dropped overload's argument type", "function",
         Json{{"schema", "public"},
              {"name", "touch"},
              {"is_procedure", false},
              {"action", {{"op", "drop"}, {"arg_types", {"integer) CASCADE --"}}}}},
         "type of argument 1 is not one expression: its parentheses do not balance"},
    };
    // The full message is compared, because it has to name the field, down to the column or the
    // number of the argument.
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(err("build_object_ddl", {{"connectionId", "pg"}, {"kind", c.kind}, {"params", c.params}}), c.error);
    }
    EXPECT_EQ(column(*conn(db), "SELECT count(*) FROM victim"), std::vector<std::string>{"1"});
    EXPECT_EQ(test::pg_dump_schema(s, db), before);

    // What is one expression still builds and runs: quotes, parentheses and a trigger argument
    // that looks like SQL stay literal.
    const std::pair<const char *, Json> kBuilds[] = {
        {"trigger", new_trigger(Json::array({std::string("x'); ") + kDrop + "; --"}), "(NEW.total > 0)")},
        {"table", new_table("t3", "length('a;b')")}};
    // The statements are really run, through the same change command the queue uses. Building
    // alone would not show that the quoted argument is read by the server as one value.
    for (const auto &[kind, params] : kBuilds) {
        for (const auto &sql : ok("build_object_ddl", {{"connectionId", "pg"}, {"kind", kind}, {"params", params}}))
            EXPECT_EQ(
                ok("execute_change",
                   {{"connectionId", "pg"},
                    {"change", {{"type", "ddl"}, {"id", "d"}, {"sql", sql}, {"schema", "public"}, {"table", ""}}}}),
                Json(nullptr));
    }
    // PostgreSQL stores trigger arguments as bytes with a zero byte after each one, shown here as
    // \000. One such end means one argument, with its quote, semicolon and dashes unchanged.
    EXPECT_EQ(column(*conn(db), "SELECT encode(tgargs, 'escape') FROM pg_trigger WHERE tgname = 'trg'"),
              std::vector<std::string>{"x'); DROP TABLE victim; --\\000"});
    // The server prints the default from its parsed form and adds the cast to text. The semicolon
    // inside the quotes is still part of the literal.
    EXPECT_EQ(column(*conn(db), "SELECT pg_get_expr(adbin, adrelid) FROM pg_attrdef WHERE adrelid = 't3'::regclass"),
              std::vector<std::string>{"length('a;b'::text)"});
    EXPECT_EQ(column(*conn(db), "SELECT count(*) FROM victim"), std::vector<std::string>{"1"});
}

// ---- roles, privileges, tablespaces

TEST_F(PgObjectsCommands, RolesWithAttributesAndMemberships) {
    std::string group = make_role("group");
    std::string mixed = make_role("Mixed");
    // Sets each of the attributes that is checked below to something else than its default. The
    // other two roles keep the defaults.
    std::string member = make_role("member", "LOGIN CREATEDB CONNECTION LIMIT 3 VALID UNTIL '2031-02-03 04:05:06+00'");
    {
        // The superuser makes the grants, and so it is expected as the grantor of the memberships
        // below.
        auto su = conn(s.db, true);
        su->exec_script(fmt::format("GRANT \"{0}\" TO \"{1}\" WITH ADMIN OPTION; GRANT pg_read_all_data TO \"{1}\";"
                                    "GRANT \"{0}\" TO \"{2}\";",
                                    group, member, mixed));
    }
    connect("pg", s.db);
    Json roles = ok("get_roles", {{"connectionId", "pg"}});
    // The server's predefined roles begin with pg_ and must not be in the list. They may still
    // appear inside `memberships`, as the member role shows further down.
    for (const auto &r : roles)
        EXPECT_NE(r["name"].get<std::string>().rfind("pg_", 0), 0u) << r["name"];
    // Gives null when the role is not listed. The check on the member role is an ASSERT for that
    // reason, as reading attributes from a null would hide the real cause.
    auto find = [&](const std::string &name) -> Json {
        for (const auto &r : roles)
            if (r["name"] == name) return r;
        return nullptr;
    };
    Json m = find(member);
    ASSERT_FALSE(m.is_null());
    // The keys are collected as the object yields them, so the comparison covers their order as
    // well as their names.
    std::vector<std::string> keys;
    for (auto it = m.begin(); it != m.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "superuser", "inherit", "create_db", "create_role", "can_login",
                                              "replication", "bypass_rls", "connection_limit", "valid_until",
                                              "memberships"}));
    EXPECT_EQ(m["can_login"], true);
    EXPECT_EQ(m["create_db"], true);
    EXPECT_EQ(m["superuser"], false);
    EXPECT_EQ(m["inherit"], true);
    EXPECT_EQ(m["connection_limit"], 3);
    ASSERT_TRUE(m["valid_until"].is_string());
    EXPECT_NE(m["valid_until"].get<std::string>().find("2031-02-03"), std::string::npos);
    // By granted role: the test group, then pg_read_all_data.
    ASSERT_EQ(m["memberships"].size(), 2u) << m.dump();
    // The entries are sorted by the granted role: kvobjc_group_... comes before pg_read_all_data.
    // The admin option was given for the first only.
    EXPECT_EQ(m["memberships"][0]["role"], group);
    EXPECT_EQ(m["memberships"][0]["member"], member);
    EXPECT_EQ(m["memberships"][0]["grantor"], s.superuser);
    EXPECT_EQ(m["memberships"][0]["admin_option"], true);
    EXPECT_EQ(m["memberships"][1]["role"], "pg_read_all_data");
    EXPECT_EQ(m["memberships"][1]["admin_option"], false);

    Json g = find(group);
    // A role made without options: no expiry is null, no connection limit is -1, and it cannot log
    // in, which is the default of CREATE ROLE.
    EXPECT_EQ(g["valid_until"], nullptr);
    EXPECT_EQ(g["connection_limit"], -1);
    EXPECT_EQ(g["can_login"], false);
    EXPECT_EQ(g["memberships"], Json::array());
    // Matched by plain names, so a member whose name needs quoting keeps its memberships.
    EXPECT_EQ(
        find(mixed)["memberships"],
        (Json::array({Json{{"role", group}, {"member", mixed}, {"grantor", s.superuser}, {"admin_option", false}}})));
}

// An edit is written against what the server holds: only the attributes that differ, either way,
// and only the memberships to add or to drop; the server's own pg_ memberships stay.
TEST_F(PgObjectsCommands, RoleEditWritesOnlyWhatDiffers) {
    std::string old_group = make_role("old group"), new_group = make_role("new group");
    std::string role =
        make_role("Report Reader", "LOGIN CREATEDB CONNECTION LIMIT 3 VALID UNTIL '2031-02-03 04:05:06+00'");
    auto su = conn(s.db, true);
    su->exec_script(fmt::format("GRANT \"{0}\" TO \"{1}\"; GRANT pg_read_all_data TO \"{1}\"", old_group, role));
    connect("pg", s.db);
    // Starts from a form that agrees with the role as it was created, and `attrs` replaces single
    // fields. The expiry is written as 05:05:06+01, the same moment as 04:05:06+00, so it must not
    // count as a difference. The empty password stands for no change. "members" is replaced as a
    // whole and not extended.
    auto edit = [&](Json attrs) {
        Json action{{"op", "edit"},          {"login", true},
                    {"superuser", false},    {"createdb", true},
                    {"createrole", false},   {"inherit", true},
                    {"replication", false},  {"bypassrls", false},
                    {"connection_limit", 3}, {"valid_until", "2031-02-03 05:05:06+01"},
                    {"password", ""},        {"members", {old_group}}};
        action.update(attrs);
        return Json{{"connectionId", "pg"},
                    {"kind", "role"},
                    {"params", {{"schema", "public"}, {"name", role}, {"action", action}}}};
    };
    const std::string q = "\"" + role + "\"";
    struct Case {
        const char *name;
        Json change;
        std::vector<std::string> expected;
    };
    // Changed attributes go into one ALTER ROLE, in a fixed order and whichever way they change.
    // An emptied expiry becomes 'infinity', because a date can be replaced but not removed. New
    // memberships are granted before old ones are revoked, and a group listed twice is granted
    // once. pg_read_all_data is not in any of the lists and is still not revoked.
    const Case kCases[] = {
        {"nothing differs (the same moment in another zone)", Json::object(), {}},
        {"login switched off", {{"login", false}}, {"ALTER ROLE " + q + " NOLOGIN"}},
        {"several attributes both ways",
         {{"createdb", false}, {"superuser", true}, {"inherit", false}, {"connection_limit", -1}},
         {"ALTER ROLE " + q + " SUPERUSER NOCREATEDB NOINHERIT CONNECTION LIMIT -1"}},
        {"expiry moved", {{"valid_until", "2032-01-01"}}, {"ALTER ROLE " + q + " VALID UNTIL '2032-01-01'"}},
        {"expiry emptied", {{"valid_until", ""}}, {"ALTER ROLE " + q + " VALID UNTIL 'infinity'"}},
        {"membership swapped",
         {{"members", {new_group}}},
         {"GRANT \"" + new_group + "\" TO " + q, "REVOKE \"" + old_group + "\" FROM " + q}},
        {"membership added twice",
         {{"members", {old_group, new_group, new_group}}},
         {"GRANT \"" + new_group + "\" TO " + q}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ok("build_object_ddl", edit(c.change)), Json(c.expected));
    }
    // The text is not a date, and the error has PostgreSQL's own wording for that. It appears
    // already while building, before a statement could be staged.
    EXPECT_NE(err("build_object_ddl", edit({{"valid_until", "soon"}})).find("invalid input syntax"), std::string::npos);
    Json missing = edit(Json::object());
    // Without a role on the server there is nothing to compare the form with, so an edit of an
    // unknown name is an error and not a list of all attributes.
    missing["params"]["name"] = "kv_no_such_role";
    EXPECT_EQ(err("build_object_ddl", missing), "Role not found: kv_no_such_role");

    // Run one edit the way the queue does and read the server back.
    for (const auto &stmt : ok("build_object_ddl", edit({{"login", false}, {"members", {new_group}}})))
        su->exec_script(stmt.get<std::string>());
    // The three values are joined without a separator: login false, createdb true and limit 3 give
    // "falsetrue3". Only the first was changed.
    EXPECT_EQ(column(*su,
                     "SELECT rolcanlogin::text || rolcreatedb::text || rolconnlimit FROM pg_roles WHERE rolname = $1",
                     {role}),
              std::vector<std::string>{"falsetrue3"});
    // The old group is gone, the new one is there, and the server's own role is still among them
    // though the form did not list it.
    EXPECT_EQ(column(*su,
                     "SELECT g.rolname FROM pg_auth_members a JOIN pg_roles g ON g.oid = a.roleid JOIN pg_roles m ON "
                     "m.oid = a.member WHERE m.rolname = $1 ORDER BY 1",
                     {role}),
              (std::vector<std::string>{new_group, "pg_read_all_data"}));
}

// Every password, ASCII or not, leaves as a SCRAM-SHA-256 verifier; building twice gives the same
// text (the preview and the staged statement agree), and the role logs in with the password.
TEST_F(PgObjectsCommands, RolePasswordsLeaveAsVerifiers) {
    connect("pg", s.db);
    auto su = conn(s.db, true);
    // The form in which PostgreSQL stores such a password: the method, 4096 rounds, the salt, and
    // two keys, each in Base64. A password set in this form is stored as it is, so the server does
    // not see the plain text.
    const std::regex verifier("PASSWORD 'SCRAM-SHA-256\\$4096:[A-Za-z0-9+/=]+\\$[A-Za-z0-9+/=]+:[A-Za-z0-9+/=]+'");
    struct Case {
        const char *tag;
        std::string password;
    };
    const Case kCases[] = {{"ascii", "it's secret"}, {"accents", "pässwörd"}, {"cjk", "密码 secret"}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.tag);
        // make_role is used here to get the role onto the cleanup list. It is dropped again at
        // once, because the statement under test must create it.
        std::string role = make_role(std::string("Pw ") + c.tag);
        su->exec_params(fmt::format("DROP ROLE \"{}\"", role));
        Json action{{"op", "create"},       {"login", true},          {"superuser", false},
                    {"createdb", false},    {"createrole", false},    {"inherit", true},
                    {"replication", false}, {"bypassrls", false},     {"connection_limit", -1},
                    {"valid_until", ""},    {"password", c.password}, {"members", Json::array()}};
        Json req{
            {"connectionId", "pg"}, {"kind", "role"}, {"params", {{"schema", ""}, {"name", role}, {"action", action}}}};
        Json first = ok("build_object_ddl", req);
        ASSERT_EQ(first.size(), 1u);
        const std::string stmt = first[0].get<std::string>();
        EXPECT_TRUE(std::regex_search(stmt, verifier)) << stmt;
        // The plain password must not be in the statement. "secret" covers the first and the third
        // case, and the bytes of "wörd" in UTF-8 cover the accented one.
        EXPECT_EQ(stmt.find("secret"), std::string::npos) << stmt;
        EXPECT_EQ(stmt.find("w\xc3\xb6rd"), std::string::npos) << stmt;
        // Equal requests must give equal texts, so the salt cannot be drawn anew for each call.
        // The next request changes the password by one character and must give another text, which
        // shows that the verifier depends on it.
        EXPECT_EQ(ok("build_object_ddl", req), first);
        Json other = req;
        other["params"]["action"]["password"] = c.password + "!";
        EXPECT_NE(ok("build_object_ddl", other), first);
        su->exec_script(stmt);
        // Edit carries the same verifier as a create of the same password would.
        action["op"] = "edit";
        // The role exists by now and all other fields agree with it, so the one statement expected
        // can only be about the password.
        req["params"]["action"] = action;
        Json edited = ok("build_object_ddl", req);
        ASSERT_EQ(edited.size(), 1u);
        EXPECT_TRUE(std::regex_search(edited[0].get<std::string>(), verifier)) << edited;

        // Connects with the plain password. This is the check that the verifier was worked out
        // rightly, since one of the right form but with wrong keys would pass the pattern above.
        pg::ConnectParams as_role;
        as_role.host = s.host;
        as_role.port = s.port;
        as_role.user = role;
        as_role.password = c.password;
        as_role.dbname = s.db;
        auto login = pg::Conn::connect(as_role);
        EXPECT_EQ(login->exec_params("SELECT current_user::text").text(0, 0), role);
    }
}

TEST_F(PgObjectsCommands, RolePrivilegesByClass) {
    std::string db = make_database("privs");
    std::string role = make_role("priv");
    // The function f has two overloads with the same grant, and app.untouched has no grant at all.
    // Each class gets at least one entry, some with and some without the grant option.
    conn(db)->exec_script(fmt::format(
        "CREATE SCHEMA app; CREATE TABLE app.items (id int); CREATE TABLE app.other (id int);"
        "CREATE SEQUENCE app.seq; CREATE SEQUENCE app.untouched;"
        "CREATE FUNCTION app.f(int) RETURNS int LANGUAGE sql AS 'SELECT 1';"
        "CREATE FUNCTION app.f(text) RETURNS int LANGUAGE sql AS 'SELECT 2';"
        "GRANT SELECT, INSERT ON app.items TO \"{0}\"; GRANT UPDATE ON app.other TO \"{0}\" WITH GRANT OPTION;"
        "GRANT USAGE ON SEQUENCE app.seq TO \"{0}\"; GRANT EXECUTE ON FUNCTION app.f(int), app.f(text) TO \"{0}\";"
        "GRANT USAGE ON SCHEMA app TO \"{0}\" WITH GRANT OPTION; GRANT CONNECT ON DATABASE \"{1}\" TO \"{0}\";",
        role, db));
    connect("pg", db);
    Json privs = ok("get_role_privileges", {{"connectionId", "pg"}, {"role", role}});
    SCOPED_TRACE(privs.dump(1));
    // Takes its own copy and sorts it, so that the order of several privileges within one entry
    // does not matter to the test.
    auto sorted = [](Json list) {
        std::vector<std::string> v;
        for (const auto &p : list)
            v.push_back(p.get<std::string>());
        std::sort(v.begin(), v.end());
        return v;
    };
    // Classes in the fixed order; the database entry is ours among any others.
    ASSERT_GE(privs.size(), 6u);
    // The two tables come first, sorted by name. Everything at a fixed position up to 4 belongs to
    // the schema `app`, which only this test has.
    EXPECT_EQ(privs[0]["object_class"], "table");
    EXPECT_EQ(privs[0]["schema"], "app");
    EXPECT_EQ(privs[0]["name"], "items");
    EXPECT_EQ(sorted(privs[0]["privileges"]), (std::vector<std::string>{"INSERT", "SELECT"}));
    EXPECT_EQ(privs[0]["grantable"], false);
    EXPECT_EQ(privs[1], (Json{{"object_class", "table"},
                              {"schema", "app"},
                              {"name", "other"},
                              {"privileges", {"UPDATE"}},
                              {"grantable", true}}));
    // Followed directly by the routine, so the sequence without a grant has no entry of its own.
    EXPECT_EQ(privs[2], (Json{{"object_class", "sequence"},
                              {"schema", "app"},
                              {"name", "seq"},
                              {"privileges", {"USAGE"}},
                              {"grantable", false}}));
    // Both overloads go into one entry, as it names the function without its arguments. That is
    // why EXECUTE is in the list twice.
    EXPECT_EQ(privs[3], (Json{{"object_class", "routine"},
                              {"schema", "app"},
                              {"name", "f"},
                              {"privileges", {"EXECUTE", "EXECUTE"}},
                              {"grantable", false}}));
    // A schema is not inside another schema, so that member is null and the name holds the schema
    // itself. The database entry below has the same form.
    EXPECT_EQ(privs[4], (Json{{"object_class", "schema"},
                              {"schema", nullptr},
                              {"name", "app"},
                              {"privileges", {"USAGE"}},
                              {"grantable", true}}));
    // Looked for anywhere in the list, since other databases of the server may have entries too.
    EXPECT_TRUE(contains(privs, Json{{"object_class", "database"},
                                     {"schema", nullptr},
                                     {"name", db},
                                     {"privileges", {"CONNECT"}},
                                     {"grantable", false}}));

    struct Case {
        const char *name;
        std::string role;
        Json expected; // a list, or an error text
    };
    // Blanks around a name are kept, so the first case is just another role that does not exist
    // and gives an empty list. A name of blanks alone counts as empty and is an error, as is a
    // forbidden character.
    const Case kCases[] = {
        {"untrimmed name matches no role", role + " ", Json::array()},
        {"unknown role", "kv_no_such_role", Json::array()},
        {"empty", "  ", "Name must not be empty"},
        {"quote", "a'b", "Name contains forbidden character(s): '"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        Json payload{{"connectionId", "pg"}, {"role", c.role}};
        // The type of `expected` decides which way a case goes: a string is the text of an error,
        // anything else the answer of a successful call.
        if (c.expected.is_string())
            EXPECT_EQ(err("get_role_privileges", payload), c.expected.get<std::string>());
        else
            EXPECT_EQ(ok("get_role_privileges", payload), c.expected);
    }
}

TEST_F(PgObjectsCommands, TableOptionsAsTheyStand) {
    std::string db = make_database("topt");
    conn(db)->exec_script(
        "CREATE TABLE plain_t (id int); CREATE TABLE on_t (id int); CREATE TABLE forced_t (id int);"
        "ALTER TABLE on_t ENABLE ROW LEVEL SECURITY;"
        "ALTER TABLE forced_t ENABLE ROW LEVEL SECURITY; ALTER TABLE forced_t FORCE ROW LEVEL SECURITY;"
        "CREATE VIEW v AS SELECT 1 AS x");
    connect("pg", db);
    struct Case {
        const char *table;
        const char *rls;
    };
    // Three states are told apart. "force" means that the policies bind the table's owner as well,
    // and it needs row-level security to be enabled first, as the setup of forced_t does.
    const Case kCases[] = {{"plain_t", "disable"}, {"on_t", "enable"}, {"forced_t", "force"}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.table);
        // A null tablespace means that the table follows its database. default_tablespace then
        // says which one that is.
        EXPECT_EQ(ok("get_table_options", {{"connectionId", "pg"}, {"schema", "public"}, {"table", c.table}}),
                  (Json{{"tablespace", nullptr}, {"default_tablespace", "pg_default"}, {"rls", c.rls}}));
    }
    // The view v exists, but it is not a table, so it gets the same answer as a name that is not
    // there at all.
    for (const char *table : {"nope", "v"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(err("get_table_options", {{"connectionId", "pg"}, {"schema", "public"}, {"table", table}}),
                  fmt::format("Table not found: public.{}", table));
    }

    // A table in a tablespace of its own names it, and the built move to the default clears it.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to prepare a tablespace folder";
    // The process id is part of the folder and of the tablespace name, so that two runs do not
    // meet in /tmp or on the server.
    std::filesystem::path dir = fmt::format("/tmp/kvobjc_topt_{}", getpid());
    std::filesystem::create_directories(dir);
    // PostgreSQL accepts a folder for a tablespace only if the account it runs under owns it. This
    // takes the server to run on the same machine as the user postgres.
    ASSERT_EQ(std::system(fmt::format("chown postgres '{}'", dir.string()).c_str()), 0);
    std::string space = fmt::format("kvobjc_topt_{}", getpid());
    auto su = conn(db, true);
    su->exec_params(fmt::format("CREATE TABLESPACE \"{}\" LOCATION '{}'", space, dir.string()));
    su->exec_params(fmt::format("ALTER TABLE plain_t SET TABLESPACE \"{}\"", space));
    // The answers are collected first, and the checks come after the cleanup. Tablespace and
    // folder belong to the server and the machine and not to the test database, so they have to be
    // removed whatever the checks say.
    Json where = ok("get_table_options", {{"connectionId", "pg"}, {"schema", "public"}, {"table", "plain_t"}});
    // The statements are built by the command and run one by one, since PostgreSQL does not allow
    // all work on tablespaces inside a transaction.
    Json back = ok(
        "build_object_ddl",
        {{"connectionId", "pg"},
         {"kind", "table"},
         {"params",
          {{"schema", "public"}, {"name", "plain_t"}, {"action", {{"op", "options"}, {"tablespace", "pg_default"}}}}}});
    for (const auto &sql : back)
        su->exec_params(sql.get<std::string>());
    Json after = ok("get_table_options", {{"connectionId", "pg"}, {"schema", "public"}, {"table", "plain_t"}});
    const auto stored = column(*su, "SELECT reltablespace FROM pg_class WHERE relname = 'plain_t'");
    // Works only if the table has really moved out, because a tablespace that still holds
    // something cannot be dropped.
    su->exec_params(fmt::format("DROP TABLESPACE \"{}\"", space));
    std::filesystem::remove_all(dir);
    EXPECT_EQ(where["tablespace"], space);
    EXPECT_EQ(after["tablespace"], nullptr);
    // A zero in reltablespace is how PostgreSQL stores "the default of the database". It agrees
    // with the null that the command reported.
    EXPECT_EQ(stored, std::vector<std::string>{"0"});
}

TEST_F(PgObjectsCommands, Tablespaces) {
    connect("pg", s.db);
    // Counts what the server already has, so the test also works on one with tablespaces of its
    // own.
    Json before = ok("get_tablespaces", {{"connectionId", "pg"}});
    // The built-in pg_default and pg_global must not be listed.
    for (const auto &ts : before)
        EXPECT_NE(ts["name"].get<std::string>().rfind("pg_", 0), 0u);

    // A user tablespace needs a folder the server owns; only root can hand one over.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to prepare a tablespace folder";
    std::filesystem::path dir = fmt::format("/tmp/kvobjc_ts_{}", getpid());
    std::filesystem::create_directories(dir);
    ASSERT_EQ(std::system(fmt::format("chown postgres '{}'", dir.string()).c_str()), 0);
    std::string name = fmt::format("kvobjc_ts_{}", getpid());
    auto su = conn(s.db, true);
    su->exec_params(fmt::format("CREATE TABLESPACE \"{}\" LOCATION '{}'", name, dir.string()));
    // Read while the tablespace exists, then the tablespace is dropped and its folder deleted
    // before the result is checked, so that a failed check leaves nothing behind.
    Json after = ok("get_tablespaces", {{"connectionId", "pg"}});
    su->exec_params(fmt::format("DROP TABLESPACE \"{}\"", name));
    std::filesystem::remove_all(dir);
    EXPECT_TRUE(contains(after, Json{{"name", name}})) << after.dump();
    // Exactly one more than before. The count holds as long as nobody else creates or drops a
    // tablespace on the server between the two calls.
    EXPECT_EQ(after.size(), before.size() + 1);
}
