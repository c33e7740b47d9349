// The object designer's statements run on a real PostgreSQL server, one staged statement at a time
// as the pending-changes queue runs them, in a scratch database.
#include "drivers/pg/pg.hpp"
#include "objects/ddl/pg_object_ddl.hpp"
#include "objects/ddl/pg_rebuild.hpp"
#include "objects/ddl/schema_sql.hpp"
#include "objects/table_designer.hpp"
#include "session/pg_connect.hpp"
#include "support/servers.hpp"
#include "util/error.hpp"
#include "util/json_read.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace korvanta;
using namespace korvanta::objects;

namespace {

// Opens a session to the named database on the shared test server, as the superuser or as the
// ordinary login. The caller owns the connection, and dropping the pointer ends it.
std::unique_ptr<pg::Conn> connect(const std::string &db, bool super) {
    auto s = test::pg_server();
    session::DbConfig c;
    c.db_type = "postgresql";
    c.host = s.host;
    c.port = s.port;
    c.username = super ? s.superuser : s.user;
    c.password = super ? s.superpassword : s.password;
    c.database = db;
    return session::connect_postgres_plain(session::pg_settings_from_config(c));
}

// Gives each test an empty database of its own. The name carries the process id, so test processes
// running side by side do not collide, while tests within one process reuse the name one after
// another.
struct PgObjects : ::testing::Test {
    void SetUp() override {
        KV_REQUIRE_SERVERS();
        // PostgreSQL cannot drop the database a session is connected to, so this session stays in
        // the server's standing database and creates the scratch one from outside.
        admin = connect(test::pg_server().db, false);
        db_name = "kv_objects_" + std::to_string(::getpid());
        // A run that died may have left a database with the same name. The name is only lowercase
        // letters, underscores and digits, so it needs no quoting here.
        admin->exec_params("DROP DATABASE IF EXISTS " + db_name);
        admin->exec_params("CREATE DATABASE " + db_name);
        // The ordinary login has just created this database and so owns it, which lets the tests
        // create schemas and trusted extensions without superuser rights.
        conn = connect(db_name, false);
    }
    void TearDown() override {
        // Must come before the drop, since the test's own session would otherwise still be using
        // the database. FORCE then ends whatever other sessions remain.
        conn.reset();
        // admin is null when SetUp stopped before its first connect, and then there is no scratch
        // database to remove.
        if (!admin) return;
        try {
            // As superuser: a superuser session of the test may still be ending on the server.
            connect(test::pg_server().db, true)->exec_params("DROP DATABASE IF EXISTS " + db_name + " WITH (FORCE)");
        } catch (const pg::Error &e) {
            ADD_FAILURE() << "dropping the scratch database: " << e.message();
        }
    }

    // Builds and runs each statement as its own staged change.
    void stage(pg::Conn &c, const char *kind, const std::string &params) {
        // Several calls in a test report failures from the same lines below, so the trace adds the
        // request's JSON to show which one failed.
        SCOPED_TRACE(params);
        std::vector<std::string> stmts;
        try {
            // The whole list is built before anything runs, so a request that fails to build
            // changes nothing on the server. FAIL returns from this helper only: the calling test
            // carries on with its next step.
            stmts = build_pg_object_ddl(kind, json::parse(params));
        } catch (const std::exception &e) {
            FAIL() << "build failed: " << e.what();
        }
        // Statements go out in list order, each in its own call. A failed one is recorded and the
        // later ones still run, so one early failure can bring further ones after it.
        for (const auto &s : stmts) {
            try {
                c.exec_script(s);
            } catch (const pg::Error &e) {
                ADD_FAILURE() << s << "\n  -> " << e.message();
            }
        }
    }
    // Runs the change as the ordinary login that owns the scratch database. Steps that need more
    // rights pass a superuser connection to the other overload.
    void stage(const char *kind, const std::string &params) { stage(*conn, kind, params); }

    // Returns the first column of every row in result order, or an empty vector for no rows. An
    // SQL null becomes the text NULL, so it shows up in a comparison instead of vanishing.
    std::vector<std::string> column(const std::string &sql, const std::vector<std::optional<std::string>> &args = {}) {
        auto r = conn->exec_params(sql, args);
        std::vector<std::string> out;
        for (int i = 0; i < r.rows(); ++i)
            out.push_back(r.text(i, 0).value_or("NULL"));
        return out;
    }

    // admin works from outside the scratch database and conn inside it, so only conn has to be
    // closed before the drop.
    std::unique_ptr<pg::Conn> admin, conn;
    // Set once in SetUp and read again by tests that open a second session to the same database.
    std::string db_name;
};

using Strings = std::vector<std::string>;

} // namespace

// Takes one schema from creation to removal. The steps build on each other: orders needs the enum
// type and customers, and the later edits need the row inserted in between, so they cannot be
// reordered freely.
TEST_F(PgObjects, SchemaEnumSequenceAndTableStatementsRun) {
    // The space makes this name valid only as a quoted identifier. Renaming it to shop lets the
    // checks below write the schema without quotes.
    conn->exec_script(create_schema_sql("shop floor"));
    conn->exec_script(rename_schema_sql("shop floor", "shop"));

    // The label with spaces around it must be stored as plain ok, because the next step places a
    // value before ok. The apostrophe in the last label checks that literals are escaped.
    stage("enum", R"J({"schema":"shop","name":"mood","action":{"op":"create","labels":["sad"," ok ","it's"]}})J");
    stage(
        "enum",
        R"J({"schema":"shop","name":"mood","action":{"op":"add_value","value":"calm","if_not_exists":true,"before":"ok"}})J");
    stage("enum", R"J({"schema":"shop","name":"mood","action":{"op":"rename_value","from":"sad","to":"blue"}})J");
    stage("enum", R"J({"schema":"shop","name":"mood","action":{"op":"rename_type","new_name":"feeling"}})J");
    // enum_range lists labels in sort order, not in the order they were added. The list goes from
    // sad, ok, it's to sad, calm, ok, it's, and the rename then turns sad into blue in place.
    // Reading it through feeling also proves the type rename.
    EXPECT_EQ(column("SELECT unnest(enum_range(NULL::shop.feeling))::text"), (Strings{"blue", "calm", "ok", "it's"}));

    stage(
        "sequence",
        R"J({"schema":"shop","name":"ticket","action":{"op":"create","increment":"5","min_value":"1","max_value":"1000","start":"10","cycle":true}})J");
    // Only the increment and the cycle flag are sent, so the bounds given at creation must stay as
    // they were.
    stage("sequence", R"J({"schema":"shop","name":"ticket","action":{"op":"alter","increment":"2","cycle":false}})J");
    stage("sequence", R"J({"schema":"shop","name":"ticket","action":{"op":"restart","with":"100"}})J");
    // A restart makes the given number the next one handed out, so the first call returns 100
    // rather than 102. The second adds the altered increment of 2, and the original start of 10 no
    // longer matters.
    EXPECT_EQ(column("SELECT nextval('shop.ticket')::text || ',' || nextval('shop.ticket')::text"), Strings{"100,102"});

    stage("table", R"J({"schema":"shop","name":"customers","action":{"op":"create","columns":[
        {"name":"id","type":"serial","nullable":false,"is_pk":true},
        {"name":"email","type":"text","nullable":false,"is_pk":false,"unique":true}]}})J");
    // The foreign key has no name, so the server picks orders_customer_id_fkey. That name matters
    // later, when a second unnamed key is added on the same column.
    stage("table", R"J({"schema":"shop","name":"orders","action":{"op":"create","columns":[
        {"name":"id","type":"bigserial","nullable":false,"is_pk":true},
        {"name":"customer_id","type":"integer","nullable":true,"is_pk":false},
        {"name":"total","type":"numeric(10, 2)","nullable":false,"default":"0","is_pk":false},
        {"name":"mood","type":"shop.feeling","nullable":true,"is_pk":false}],
        "foreign_keys":[{"columns":["customer_id"],"ref_schema":"shop","ref_table":"customers","ref_columns":["id"],
                         "on_delete":"SET NULL","deferrable":true,"initially_deferred":true}]}})J");
    // The first serial id in customers is 1, which the orders row refers to. This row gives the
    // edit below real data to convert and keep.
    conn->exec_script("INSERT INTO shop.customers (email) VALUES ('a@x'); INSERT INTO shop.orders (customer_id, total) "
                      "VALUES (1, 5)");

    // Rename total to amount, retype customer_id, add a note, drop mood, tighten nullability.
    stage("table", R"J({"schema":"shop","name":"orders","action":{"op":"edit",
        "old_columns":[
          {"name":"id","type":"bigserial","nullable":false,"is_pk":true},
          {"name":"customer_id","type":"integer","nullable":true,"is_pk":false},
          {"name":"total","type":"numeric(10, 2)","nullable":false,"default":"0","is_pk":false},
          {"name":"mood","type":"shop.feeling","nullable":true,"is_pk":false}],
        "columns":[
          {"name":"id","type":"bigserial","nullable":false,"is_pk":true},
          {"name":"customer_id","type":"bigint","nullable":false,"is_pk":false},
          {"name":"amount","type":"numeric(10, 2)","nullable":false,"default":"0","is_pk":false},
          {"name":"note","type":"text","nullable":true,"default":"'none'","is_pk":false}]}})J");
    // bigserial is shorthand for bigint with a sequence default, so the catalogue reports id as
    // bigint. The new note column comes last because PostgreSQL appends added columns.
    EXPECT_EQ(column("SELECT column_name || ':' || data_type FROM information_schema.columns WHERE table_schema = "
                     "'shop' AND table_name = 'orders' ORDER BY ordinal_position"),
              (Strings{"id:bigint", "customer_id:bigint", "amount:numeric", "note:text"}));
    // Tells a rename from a drop and add: a recreated amount would hold its default 0.00, while
    // the kept value prints as 5.00. For note the reverse holds: the existing row has none only
    // because a new column is filled from its default.
    EXPECT_EQ(column("SELECT amount::text || '/' || note FROM shop.orders"), Strings{"5.00/none"});

    stage("table", R"J({"schema":"shop","name":"orders","action":{"op":"options","rls":"force"}})J");
    // PostgreSQL keeps two flags, one for enabling row security and one for applying it to the
    // table's owner as well. The force option has to set both.
    EXPECT_EQ(column("SELECT relrowsecurity::text || relforcerowsecurity::text FROM pg_class WHERE relname = 'orders'"),
              Strings{"truetrue"});
    stage("table", R"J({"schema":"shop","name":"orders","action":{"op":"options","rls":"disable"}})J");

    // The method and the predicate carry stray spaces on purpose. They must still give a valid
    // statement.
    stage(
        "index",
        R"J({"schema":"shop","table":"orders","name":"orders_big","action":{"op":"create","unique":false,"method":" btree ","columns":["amount","id"],"predicate":"amount > 100 "}})J");
    // An empty method must still give a statement that runs, with the server's default index type.
    stage(
        "index",
        R"J({"schema":"shop","table":"customers","name":"customers_email_lower","action":{"op":"create","unique":true,"method":"","columns":["email"]}})J");
    // The server prints the index from its parsed form, not from the text sent. The literal 100 is
    // therefore shown with a cast to numeric, the type of amount.
    EXPECT_EQ(
        column("SELECT indexdef FROM pg_indexes WHERE indexname = 'orders_big'"),
        Strings{"CREATE INDEX orders_big ON shop.orders USING btree (amount, id) WHERE (amount > (100)::numeric)"});
    stage("index", R"J({"schema":"shop","table":"orders","name":"orders_big","action":{"op":"drop"}})J");

    stage(
        "constraint",
        R"J({"schema":"shop","table":"orders","name":"orders_amount_check","action":{"op":"check","expression":"amount >= 0"}})J");
    stage(
        "constraint",
        R"J({"schema":"shop","table":"orders","name":"orders_note_key","action":{"op":"unique","columns":["note","id"]}})J");
    // A name made of a single space counts as no name, so the server chooses one.
    stage(
        "constraint",
        R"J({"schema":"shop","table":"orders","name":" ","action":{"op":"foreign_key","columns":["customer_id"],"ref_schema":"shop","ref_table":"customers","ref_columns":["id"],"on_delete":"CASCADE","on_update":"NO ACTION","deferrable":true}})J");
    // The first key outlived the change of its column to bigint, still with its deferred setting.
    // Its name was taken, so the second became orders_customer_id_fkey1. NO ACTION is the default,
    // which the server leaves out when it prints a constraint.
    EXPECT_EQ(column("SELECT conname || ' ' || pg_get_constraintdef(oid) FROM pg_constraint WHERE conrelid = "
                     "'shop.orders'::regclass AND contype = 'f' ORDER BY conname"),
              (Strings{"orders_customer_id_fkey FOREIGN KEY (customer_id) REFERENCES shop.customers(id) ON DELETE SET "
                       "NULL DEFERRABLE INITIALLY DEFERRED",
                       "orders_customer_id_fkey1 FOREIGN KEY (customer_id) REFERENCES shop.customers(id) ON DELETE "
                       "CASCADE DEFERRABLE"}));
    stage("constraint", R"J({"schema":"shop","table":"orders","name":"orders_note_key","action":{"op":"drop"}})J");

    stage("table", R"J({"schema":"shop","name":"orders","action":{"op":"drop"}})J");
    stage("sequence", R"J({"schema":"shop","name":"ticket","action":{"op":"drop"}})J");
    stage("enum", R"J({"schema":"shop","name":"feeling","action":{"op":"drop"}})J");
    // customers and its index are still in the schema, so a plain DROP SCHEMA would be refused.
    // The true argument has to make the drop cascade.
    conn->exec_script(drop_schema_sql("shop", true));
    EXPECT_TRUE(column("SELECT nspname FROM pg_namespace WHERE nspname = 'shop'").empty());
}

TEST_F(PgObjects, ViewRoutineTriggerAndExtensionStatementsRun) {
    conn->exec_script("CREATE TABLE public.items (id int PRIMARY KEY, name text, touched int DEFAULT 0)");
    conn->exec_script("INSERT INTO public.items VALUES (1, 'a'), (2, 'b')");

    stage(
        "view",
        R"J({"schema":"public","name":"item_names","materialized":false,"action":{"op":"create","definition":"SELECT name FROM public.items"}})J");
    // The new column goes after the existing one because CREATE OR REPLACE VIEW accepts added
    // columns only at the end of the list.
    stage(
        "view",
        R"J({"schema":"public","name":"item_names","materialized":false,"action":{"op":"replace","definition":"SELECT name, id FROM public.items"}})J");
    stage(
        "view",
        R"J({"schema":"public","name":"item_count","materialized":true,"action":{"op":"create","definition":"SELECT count(*) AS n FROM public.items"}})J");
    // The materialized view was filled when the table had two rows, so it can show 3 only if the
    // refresh really ran.
    conn->exec_script("INSERT INTO public.items VALUES (3, 'c')");
    stage("view", R"J({"schema":"public","name":"item_count","materialized":true,"action":{"op":"refresh"}})J");
    EXPECT_EQ(column("SELECT n::text FROM public.item_count"), Strings{"3"});
    // PostgreSQL has no CREATE OR REPLACE for materialized views, so this change needs a different
    // route from that of the plain view.
    stage(
        "view",
        R"J({"schema":"public","name":"item_count","materialized":true,"action":{"op":"replace","definition":"SELECT max(id) AS n FROM public.items"}})J");
    EXPECT_EQ(column("SELECT n::text FROM public.item_count"), Strings{"3"});
    stage("view", R"J({"schema":"public","name":"item_count","materialized":true,"action":{"op":"drop"}})J");
    stage("view", R"J({"schema":"public","name":"item_names","materialized":false,"action":{"op":"drop"}})J");

    // A body with its own $$ quoting.
    stage("function", R"J({"schema":"public","name":"label","is_procedure":false,"action":{"op":"create_or_replace",
        "args":[{"mode":"in","name":"n","type":"int"},{"mode":"variadic","name":"parts","type":"text[]"}],
        "return_type":"text","language":"plpgsql","volatility":"IMMUTABLE","strict":true,
        "body":"DECLARE r text; BEGIN EXECUTE $$SELECT $1 || '-' || array_to_string($2, ',')$$ INTO r USING n, parts; RETURN r; END"}})J");
    // The variadic parameter gathers x and y into one array, joined as x,y behind the 7 and the
    // dash. The body holds its own dollar quotes, so the statement around it must be quoted in a
    // way they do not end.
    EXPECT_EQ(column("SELECT public.label(7, 'x', 'y')"), Strings{"7-x,y"});
    // Procedures take no RETURNS clause, so the void return type must stay out of the statement.
    // The empty argument mode must be accepted too.
    stage("procedure", R"J({"schema":"public","name":"bump","is_procedure":true,"action":{"op":"create_or_replace",
        "args":[{"mode":"","name":"by","type":"int"}],"return_type":"void","language":"sql","strict":false,
        "body":"UPDATE public.items SET touched = touched + by"}})J");
    conn->exec_script("CALL public.bump(2)");
    // All three rows started at 0 and gained 2 each, which makes 6.
    EXPECT_EQ(column("SELECT sum(touched)::text FROM public.items"), Strings{"6"});

    // A trigger function declares no parameters. Its arguments arrive as text in TG_ARGV, counted
    // from 0, hence the cast to int.
    stage("function", R"J({"schema":"public","name":"touch","is_procedure":false,"action":{"op":"create_or_replace",
        "args":[],"return_type":"trigger","language":"plpgsql","strict":false,
        "body":"BEGIN NEW.touched := NEW.touched + TG_ARGV[0]::int; RETURN NEW; END"}})J");
    // The orientation is lowercase here and must be accepted just like the uppercase ROW used
    // elsewhere.
    stage("trigger",
          R"J({"schema":"public","name":"items_touch","action":{"op":"create","table":"items","timing":"BEFORE",
        "events":["INSERT","UPDATE"],"orientation":"row","function_schema":"public","function_name":"touch",
        "function_args":["10"],"when":"NEW.id > 0"}})J");
    // Setting a column to itself still counts as an update, so the row trigger fires: 2 from the
    // procedure plus 10 from the trigger argument gives 12.
    conn->exec_script("UPDATE public.items SET name = name WHERE id = 1");
    EXPECT_EQ(column("SELECT touched::text FROM public.items WHERE id = 1"), Strings{"12"});
    stage("trigger", R"J({"schema":"public","name":"items_touch","action":{"op":"disable","table":"items"}})J");
    conn->exec_script("UPDATE public.items SET name = name WHERE id = 1");
    // With the trigger disabled the same update adds nothing. Had it fired, the value would be 22.
    EXPECT_EQ(column("SELECT touched::text FROM public.items WHERE id = 1"), Strings{"12"});
    stage("trigger", R"J({"schema":"public","name":"items_touch","action":{"op":"enable","table":"items"}})J");
    // The trigger goes before its function, because PostgreSQL refuses to drop a function that a
    // trigger still uses.
    stage("trigger", R"J({"schema":"public","name":"items_touch","action":{"op":"drop","table":"items"}})J");
    stage("function",
          R"J({"schema":"public","name":"touch","is_procedure":false,"action":{"op":"drop","arg_types":[]}})J");
    // Functions can be overloaded, so a drop names the argument types. The variadic parameter is
    // given by its array type, text[].
    stage(
        "function",
        R"J({"schema":"public","name":"label","is_procedure":false,"action":{"op":"drop","arg_types":["int","text[]"]}})J");
    stage("procedure",
          R"J({"schema":"public","name":"bump","is_procedure":true,"action":{"op":"drop","arg_types":["int"]}})J");

    // Moving a trusted extension needs the owner of its objects, the bootstrap superuser.
    auto super = connect(db_name, true);
    conn->exec_script("CREATE SCHEMA ext");
    // citext is a trusted extension, so the database owner can install it without being superuser
    // and becomes the owner of the extension itself.
    stage("extension", R"J({"schema":"public","name":"citext","action":{"op":"create"}})J");
    stage(*super, "extension",
          R"J({"schema":"public","name":"citext","action":{"op":"set_schema","new_schema":"ext"}})J");
    EXPECT_EQ(column("SELECT n.nspname FROM pg_extension e JOIN pg_namespace n ON e.extnamespace = n.oid WHERE "
                     "e.extname = 'citext'"),
              Strings{"ext"});
    stage("extension", R"J({"schema":"ext","name":"citext","action":{"op":"drop"}})J");
    EXPECT_TRUE(column("SELECT extname FROM pg_extension WHERE extname = 'citext'").empty());
}

// A statement smuggled into a keyword slot would run with the staged change (the queue runs each
// change as a script). Each request is refused at build time and the table it aims at survives.
TEST_F(PgObjects, SmuggledKeywordsNeverReachTheServer) {
    // noop exists so that the trigger requests below would form valid SQL if their text were
    // passed through. The drop behind it would then really run and not be hidden by an earlier
    // error.
    conn->exec_script("CREATE TABLE public.victim (id int PRIMARY KEY); CREATE TABLE public.child (vid int); "
                      "CREATE FUNCTION public.noop() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RETURN NEW; END$$");
    struct Smuggled {
        const char *kind;
        std::string params;
    };
    // Each case fills a different slot: delete action, trigger timing, trigger event, index
    // method, function language and privilege. The text completes the statement, adds a drop of
    // victim and comments out the rest. For the index, btree (vid) finishes the CREATE INDEX
    // before the semicolon.
    const Smuggled cases[] = {
        {"constraint",
         R"J({"schema":"public","table":"child","name":"fk","action":{"op":"foreign_key","columns":["vid"],
             "ref_schema":"public","ref_table":"victim","ref_columns":["id"],"on_delete":"CASCADE; DROP TABLE public.victim; --"}})J"},
        {"trigger", R"J({"schema":"public","name":"t1","action":{"op":"create","table":"child",
             "timing":"BEFORE INSERT ON public.child FOR EACH ROW EXECUTE FUNCTION public.noop(); DROP TABLE public.victim; --",
             "events":["INSERT"],"orientation":"ROW","function_schema":"public","function_name":"noop","function_args":[]}})J"},
        {"trigger", R"J({"schema":"public","name":"t2","action":{"op":"create","table":"child","timing":"BEFORE",
             "events":["INSERT ON public.child FOR EACH ROW EXECUTE FUNCTION public.noop(); DROP TABLE public.victim; --"],
             "orientation":"ROW","function_schema":"public","function_name":"noop","function_args":[]}})J"},
        {"index", R"J({"schema":"public","table":"child","name":"ix","action":{"op":"create","unique":false,
             "method":"btree (vid); DROP TABLE public.victim; --","columns":["vid"]}})J"},
        {"function",
         R"J({"schema":"public","name":"f","is_procedure":false,"action":{"op":"create_or_replace","args":[],
             "return_type":"int","language":"sql AS $$SELECT 1$$; DROP TABLE public.victim; --","body":"SELECT 1","strict":false}})J"},
        {"role",
         R"J({"schema":"public","name":"","action":{"op":"grant","object_class":"table","object_schema":"public",
             "object_name":"child","privileges":["SELECT ON public.child TO PUBLIC; DROP TABLE public.victim; --"],
             "grantee":"public","grant_option":false}})J"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.params);
        try {
            // Whatever gets built is also run, so a request that is wrongly accepted has its real
            // effect and the count below shows it.
            for (const auto &s : build_pg_object_ddl(c.kind, json::parse(c.params)))
                conn->exec_script(s);
            ADD_FAILURE() << "built and ran";
        } catch (const Error &e) {
            // Searching backwards from position 0 can match only at the very start, so this is a
            // prefix test. An Error raised for some other reason, with a different message, fails
            // the case.
            EXPECT_EQ(std::string(e.what()).rfind("Invalid ", 0), 0u) << e.what();
        } catch (const pg::Error &e) {
            ADD_FAILURE() << "reached the server: " << e.message();
        }
        // Checked after every case, whichever way it ended. The table's primary key index is also
        // in pg_class but under another name, so the count is exactly 1.
        EXPECT_EQ(column("SELECT count(*)::text FROM pg_class WHERE relname = 'victim'"), Strings{"1"});
    }
}

// Roles belong to the whole server, so dropping the scratch database does not remove them. The
// test adds the process id to their names and drops them itself at the end.
TEST_F(PgObjects, RoleStatementsRun) {
    auto super = connect(db_name, true);
    const std::string suffix = std::to_string(::getpid());
    // The new role's name has spaces, so every statement must quote it. The group's name is a
    // plain identifier because the test pastes it into SQL directly.
    const std::string member_of = "kv_readers_" + suffix, role = "kv role " + suffix;
    super->exec_script("CREATE ROLE " + member_of);
    conn->exec_script("CREATE TABLE public.secrets (id int)");
    // Builds the middle of a role action and ends with a comma. The text in more must therefore
    // start with a key and close the action object, and the caller adds the last brace of the
    // request.
    auto attrs = [](bool login, bool inherit, const std::string &more) {
        return std::string(R"J("login":)J") + (login ? "true" : "false") +
               R"J(,"superuser":false,"createdb":true,"createrole":false,"inherit":)J" + (inherit ? "true" : "false") +
               R"J(,"replication":false,"bypassrls":false,)J" + more;
    };
    stage(*super, "role",
          R"J({"schema":"public","name":")J" + role + R"J(","action":{"op":"create",)J" +
              attrs(true, false,
                    R"J("connection_limit":3,"valid_until":"2030-01-01","password":"it's secret","members":[")J" +
                        member_of + R"J("]})J") +
              "}");
    auto r =
        super->exec_params("SELECT rolcanlogin::text, rolinherit::text, rolcreatedb::text, rolconnlimit::text, "
                           "to_char(rolvaliduntil AT TIME ZONE 'UTC', 'YYYY-MM-DD') FROM pg_roles WHERE rolname = $1",
                           {role});
    // Stops the test if the role is missing, since the reads below take row 0 for granted.
    ASSERT_EQ(r.rows(), 1);
    EXPECT_EQ(r.text(0, 0), "true");
    EXPECT_EQ(r.text(0, 1), "false");
    EXPECT_EQ(r.text(0, 2), "true");
    EXPECT_EQ(r.text(0, 3), "3");
    // The password went out as a verifier; logging in with the text itself works.
    {
        auto sv = test::pg_server();
        session::DbConfig c;
        c.db_type = "postgresql";
        c.host = sv.host;
        c.port = sv.port;
        c.username = role;
        // The apostrophe has to survive both the JSON request and the SQL statement for this login
        // to work.
        c.password = "it's secret";
        c.database = db_name;
        auto as_role = session::connect_postgres_plain(session::pg_settings_from_config(c));
        EXPECT_EQ(as_role->exec_params("SELECT current_user::text").text(0, 0), role);
        auto stored = super->exec_params("SELECT left(rolpassword, 19) FROM pg_authid WHERE rolname = $1", {role});
        // The first 19 characters cover the method, the iteration count and the colon. The salt
        // follows and differs from run to run, so it is left out of the comparison.
        EXPECT_EQ(stored.text(0, 0), "SCRAM-SHA-256$4096:");
    }
    // MEMBER asks about membership alone. The role was created without inherit, so a check for
    // privileges in immediate use would be the wrong question here.
    auto m = super->exec_params("SELECT pg_has_role($1, $2, 'MEMBER')::text", {role, member_of});
    EXPECT_EQ(m.text(0, 0), "true");

    // Reverses both flags and lifts the connection limit, for which PostgreSQL uses -1.
    stage(*super, "role",
          R"J({"schema":"public","name":")J" + role + R"J(","action":{"op":"edit",)J" +
              attrs(false, true, R"J("connection_limit":-1,"valid_until":"","password":"","members":[]})J") + "}");
    auto e = super->exec_params("SELECT rolcanlogin::text, rolinherit::text, rolconnlimit::text FROM pg_roles WHERE "
                                "rolname = $1",
                                {role});
    EXPECT_EQ(e.text(0, 0), "true"); // a false flag leaves the attribute as it was
    EXPECT_EQ(e.text(0, 1), "true");
    EXPECT_EQ(e.text(0, 2), "-1");

    // Builds a grant or revoke request. A null schema leaves the key out altogether, privs is
    // pasted in as a ready JSON array, and the role goes in as grantee while the outer name stays
    // empty.
    auto privilege = [&](const char *op, const std::string &cls, const char *schema, const std::string &name,
                         const char *privs, bool option) {
        return std::string(R"J({"schema":"public","name":"","action":{"op":")J") + op + R"J(","object_class":")J" +
               cls + "\"," + (schema ? std::string(R"J("object_schema":")J") + schema + "\"," : "") +
               R"J("object_name":")J" + name + R"J(","privileges":)J" + privs + R"J(,"grantee":")J" + role +
               R"J(","grant_option":)J" + (option ? "true" : "false") + "}}";
    };
    stage(*super, "role", privilege("grant", "table", "public", "secrets", R"J(["SELECT","INSERT"])J", true));
    stage(*super, "role", privilege("grant", "schema", nullptr, "public", R"J(["USAGE"])J", false));
    // A database lies in no schema, so the schema given here must not reach the statement.
    stage(*super, "role", privilege("grant", "database", "ignored;", db_name, R"J(["CONNECT"])J", false));
    // The view lists table privileges only, so the schema and database grants do not appear.
    // Sorting inside string_agg makes the text the same on every run.
    auto g = super->exec_params("SELECT string_agg(privilege_type || ':' || is_grantable, ',' ORDER BY privilege_type) "
                                "FROM information_schema.table_privileges WHERE grantee = $1",
                                {role});
    EXPECT_EQ(g.text(0, 0), "INSERT:YES,SELECT:YES");
    // In a revoke, a true grant option takes away only the right to pass the privilege on. INSERT
    // therefore stays and turns from YES to NO, while the next call, with false, removes SELECT
    // entirely.
    stage(*super, "role", privilege("revoke", "table", "public", "secrets", R"J(["INSERT"])J", true));
    stage(*super, "role", privilege("revoke", "table", "public", "secrets", R"J(["SELECT"])J", false));
    auto g2 =
        super->exec_params("SELECT string_agg(privilege_type || ':' || is_grantable, ',' ORDER BY privilege_type) "
                           "FROM information_schema.table_privileges WHERE grantee = $1",
                           {role});
    EXPECT_EQ(g2.text(0, 0), "INSERT:NO");

    // PostgreSQL refuses to drop a role that still holds privileges, so each remaining grant is
    // taken back first.
    stage(*super, "role", privilege("revoke", "table", "public", "secrets", R"J(["INSERT"])J", false));
    stage(*super, "role", privilege("revoke", "schema", nullptr, "public", R"J(["USAGE"])J", false));
    stage(*super, "role", privilege("revoke", "database", nullptr, db_name, R"J(["CONNECT"])J", false));
    stage(*super, "role", R"J({"schema":"public","name":")J" + role + R"J(","action":{"op":"drop"}})J");
    super->exec_script("DROP ROLE " + member_of);
    EXPECT_TRUE(super->exec_params("SELECT 1 FROM pg_roles WHERE rolname = $1", {role}).rows() == 0);
}

TEST_F(PgObjects, ReadinessFlags) {
    conn->exec_script(
        "CREATE TABLE public.plain (id int); "
        "CREATE TABLE public.busy (id int GENERATED ALWAYS AS IDENTITY, v int); "
        "CREATE FUNCTION public.noop() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RETURN NEW; END$$; "
        "CREATE TRIGGER busy_noop BEFORE INSERT ON public.busy FOR EACH ROW EXECUTE FUNCTION public.noop(); "
        "CREATE TABLE public.parted (k int) PARTITION BY RANGE (k); "
        "CREATE TABLE public.part1 PARTITION OF public.parted FOR VALUES FROM (0) TO (10); "
        "CREATE TABLE public.guarded (id int); CREATE POLICY p ON public.guarded USING (true)");
    // Besides returning the reasons, this checks on every call that ok is true exactly when the
    // list is empty. The comparisons below match whole lists, so an extra reason fails them too.
    auto reasons = [&](const std::string &table) {
        auto r = pg_table_rebuild_readiness(*conn, "public", table);
        EXPECT_EQ(r.ok, r.reasons.empty());
        return r.reasons;
    };
    EXPECT_EQ(reasons("plain"), Strings{});
    // The script carries triggers, identity columns and policies.
    EXPECT_EQ(reasons("busy"), Strings{});
    // PostgreSQL records a partition as an inheritance child of its parent, which is why part1
    // gets this reason. The parent must report only that it is partitioned, although it has a
    // child.
    EXPECT_EQ(reasons("part1"), Strings{"table participates in inheritance"});
    EXPECT_EQ(reasons("parted"), Strings{"table is partitioned"});
    EXPECT_EQ(reasons("guarded"), Strings{});
}

// The rebuild script from the real catalogue reorders the columns and restores keys, indexes,
// foreign keys both ways, grants and sequence ownership.
TEST_F(PgObjects, RebuildScriptReordersColumns) {
    // Covers the links a rebuild has to keep: pets points to owners and to itself, visits points
    // to pets, and id draws on an owned sequence. The two pets receive ids 1 and 2, and visits
    // refers to the first.
    conn->exec_script(
        "CREATE TABLE public.owners (id int PRIMARY KEY); INSERT INTO public.owners VALUES (1); "
        "CREATE TABLE public.pets (id serial PRIMARY KEY, name text NOT NULL, owner_id int REFERENCES public.owners, "
        "age int CHECK (age >= 0), parent_id int REFERENCES public.pets, UNIQUE (name, owner_id)); "
        "CREATE INDEX pets_age_idx ON public.pets (age); "
        "CREATE TABLE public.visits (pet_id int REFERENCES public.pets(id)); "
        "INSERT INTO public.pets (name, owner_id, age) VALUES ('rex', 1, 3), ('tom', 1, 5); "
        "INSERT INTO public.visits VALUES (1)");
    auto super = connect(db_name, true);
    // Creating roles is left to the superuser session. The table's owner then makes the grant,
    // with the grant option so that its survival can be checked as well.
    super->exec_script("CREATE ROLE kv_vet_" + std::to_string(::getpid()));
    conn->exec_script("GRANT SELECT, UPDATE ON public.pets TO kv_vet_" + std::to_string(::getpid()) +
                      " WITH GRANT OPTION");
    // The same five columns in a new order. id is listed as integer with a nextval default, the
    // form the catalogue holds for serial, and the spaces around one integer must not count as a
    // type change.
    const char *reordered = R"J([
        {"name":"name","type":"text","nullable":false,"is_pk":false},
        {"name":"age","type":" integer ","nullable":true,"is_pk":false},
        {"name":"id","type":"integer","nullable":false,"default":"nextval('pets_id_seq'::regclass)","is_pk":true},
        {"name":"parent_id","type":"integer","nullable":true,"is_pk":false},
        {"name":"owner_id","type":"integer","nullable":true,"is_pk":false}])J";
    // This list both leaves out columns and changes a type. It must be refused while building,
    // before there is any script to run.
    try {
        (void)build_pg_rebuild_script(
            *conn, "public", "pets",
            json::parse(R"J([{"name":"name","type":"varchar","nullable":false,"is_pk":false}])J"));
        ADD_FAILURE() << "a changed column list was accepted";
    } catch (const Error &e) {
        EXPECT_STREQ(e.what(), "Reorder must preserve column names and types; undo attribute changes or stage a diff");
    }
    EXPECT_TRUE(pg_table_rebuild_readiness(*conn, "public", "pets").ok);

    // This call only returns text; the table changes when the script is run below. The sequence
    // must be detached first, because PostgreSQL drops an owned sequence along with its table.
    const std::string script = build_pg_rebuild_script(*conn, "public", "pets", json::parse(reordered));
    // The self-reference stays with the table's own keys; only visits' key is dropped and re-added.
    EXPECT_EQ(
        script.rfind("ALTER SEQUENCE \"public\".\"pets_id_seq\" OWNED BY NONE;\nALTER TABLE \"public\".\"visits\" "
                     "DROP CONSTRAINT \"visits_pet_id_fkey\";\nCREATE TABLE",
                     0),
        0u)
        << script;
    // The script runs in a single call. On failure the test ends here with the script printed,
    // since every check below needs the rebuilt table.
    try {
        conn->exec_script(script);
    } catch (const pg::Error &e) {
        FAIL() << script << "\n  -> " << e.message();
    }

    EXPECT_EQ(column("SELECT string_agg(column_name, ',' ORDER BY ordinal_position) FROM information_schema.columns "
                     "WHERE table_name = 'pets'"),
              Strings{"name,age,id,parent_id,owner_id"});
    // Shows that values followed their column names. A copy by position would have put them into
    // the wrong columns.
    EXPECT_EQ(column("SELECT name || ':' || age || ':' || id FROM public.pets ORDER BY id"),
              (Strings{"rex:3:1", "tom:5:2"}));
    // The five are the primary key, the unique key, the check on age and the foreign keys to
    // owners and to pets itself.
    EXPECT_EQ(column("SELECT count(*)::text FROM pg_constraint WHERE conrelid = 'public.pets'::regclass"),
              Strings{"5"});
    // The primary key and the unique key bring one index each, and pets_age_idx is the third.
    EXPECT_EQ(column("SELECT count(*)::text FROM pg_indexes WHERE tablename = 'pets'"), Strings{"3"});
    // The key from visits was dropped to free the old table and must come back exactly once.
    EXPECT_EQ(column("SELECT count(*)::text FROM pg_constraint WHERE conrelid = 'public.visits'::regclass"),
              Strings{"1"});
    // Returns the name only if the sequence is owned by the column again, so it proves that the
    // detachment at the start of the script was undone.
    EXPECT_EQ(column("SELECT pg_get_serial_sequence('public.pets', 'id')"), Strings{"public.pets_id_seq"});
    // The default must go on with the old sequence, which has already given out 1 and 2. A fresh
    // sequence would give 1 and clash with an existing row.
    conn->exec_script("INSERT INTO public.pets (name) VALUES ('new')");
    EXPECT_EQ(column("SELECT max(id)::text FROM public.pets"), Strings{"3"});
    EXPECT_EQ(column("SELECT string_agg(privilege_type || ':' || is_grantable, ',' ORDER BY privilege_type) FROM "
                     "information_schema.table_privileges WHERE table_name = 'pets' AND grantee LIKE 'kv_vet_%'"),
              Strings{"SELECT:YES,UPDATE:YES"});
    // The tables go first, because the role cannot be dropped while it holds grants on pets.
    // Naming both tables in one statement also settles the key between them.
    conn->exec_script("DROP TABLE public.visits, public.pets");
    super->exec_script("DROP ROLE kv_vet_" + std::to_string(::getpid()));
}
