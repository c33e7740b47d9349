// Catalogue details against the real PostgreSQL: the schema graph, table columns, object lists,
// hypertables, table DDL through pg_dump and maintenance, on the Pagila schema and on small
// databases made for one edge case each.
#include "catalog/table_ddl.hpp"
#include "programs/tools.hpp"
#include "session/open_connection.hpp"
#include "support/pg_fixtures.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

using namespace korvanta;

namespace {

using test::pg_conn;
using test::read_file;

// Gives back a pointer into the given list, so the list must outlive it; passing a temporary would
// leave it dangling. The first match wins, and entries that lack the key are passed over. No match
// gives null, which is also how the tests state that something is left out of a list.
const Json *find_by(const Json &list, const char *key, const std::string &value) {
    for (const auto &e : list)
        if (e.contains(key) && e[key] == value) return &e;
    return nullptr;
}

// Keeps the order of the answer, so comparing the result with a fixed vector checks the sorting as
// well as the members. Each entry must hold the key as a string.
std::vector<std::string> names_of(const Json &list, const char *key = "name") {
    std::vector<std::string> out;
    for (const auto &e : list)
        out.push_back(e[key].get<std::string>());
    return out;
}

// The Pagila schema is loaded once for the whole program into a database owned by the test user.
struct PgDetails : test::PgAppTest {
    PgDetails() : PgAppTest("kvdet") {}
};

} // namespace

// ---- schema graph

TEST_F(PgDetails, SchemaGraphOfPagila) {
    KV_REQUIRE_PAGILA();
    connect("pg", pagila_name);
    // A missing schema, a null schema and "public" must all give the same graph: the body below
    // runs unchanged for each of the three, which pins "public" as the default.
    for (const Json &payload : {Json{{"connectionId", "pg"}}, Json{{"connectionId", "pg"}, {"schema", nullptr}},
                                Json{{"connectionId", "pg"}, {"schema", "public"}}}) {
        // The same expectations run three times; the trace tells in a failure message which
        // payload was in use.
        SCOPED_TRACE(dump_json(payload));
        Json g = ok("get_schema_graph", payload);
        auto names = names_of(g["tables"]);
        // std::string compares byte by byte, so this expects a byte order and not a language's
        // collation. SchemaGraphEdgeCases shows the difference: there "Zebra" comes before
        // "apple".
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
        // Partitioned parent and its partitions are tables, views are views; the materialised
        // view is left out.
        ASSERT_NE(find_by(g["tables"], "name", "payment"), nullptr);
        EXPECT_EQ((*find_by(g["tables"], "name", "payment"))["table_type"], "BASE TABLE");
        EXPECT_EQ((*find_by(g["tables"], "name", "payment_p2022_01"))["table_type"], "BASE TABLE");
        EXPECT_EQ((*find_by(g["tables"], "name", "film_list"))["table_type"], "VIEW");
        EXPECT_EQ(find_by(g["tables"], "name", "rental_by_category"), nullptr);

        // The reference points into g, as do the column references taken from it below, so g must
        // stay alive and unchanged while they are used.
        const Json &film = *find_by(g["tables"], "name", "film");
        EXPECT_EQ(film["schema"], "public");
        // The whole object is compared, so a field that is added, dropped or renamed in a graph
        // column fails here even when the values still agree.
        EXPECT_EQ(film["columns"][0], (Json{{"name", "film_id"},
                                            {"data_type", "integer"},
                                            {"is_pk", true},
                                            {"is_fk", false},
                                            {"is_unique", true},
                                            {"is_nullable", false},
                                            {"fk_ref", nullptr}}));
        const Json &title = *find_by(film["columns"], "name", "title");
        EXPECT_EQ(title["data_type"], "text");
        // A domain column keeps the domain's own name.
        EXPECT_EQ((*find_by(film["columns"], "name", "release_year"))["data_type"], "year");
        // In the graph a reference has three parts: schema, table, column. get_table_columns
        // answers the same key with two parts, without the schema, as TableColumnsOfPagila shows.
        EXPECT_EQ((*find_by(film["columns"], "name", "language_id"))["fk_ref"],
                  Json::array({"public", "language", "language_id"}));

        // Relationships follow the rows: table name, then column number; one per fk column.
        std::map<std::string, std::string> card;
        // Counts the columns flagged as foreign keys over all listed tables, partitions included.
        // Comparing the total with the number of relationships catches both a lost edge and one
        // that is listed twice, which the map below would hide because a repeated key overwrites
        // the earlier value.
        std::size_t fk_columns = 0;
        for (const auto &tbl : g["tables"])
            for (const auto &c : tbl["columns"])
                if (c["is_fk"].get<bool>()) ++fk_columns;
        EXPECT_EQ(g["relationships"].size(), fk_columns);
        for (const auto &r : g["relationships"])
            card[r["source_table"].get<std::string>() + "." + r["source_column"].get<std::string>()] =
                r["cardinality"].get<std::string>();
        // operator[] on the map makes an empty string for an edge that is missing, so a lost
        // relationship shows up as a failed comparison here. Both columns of film_actor are
        // expected as N:M, the link between two tables; for the single references below, a column
        // that may be null turns "1:N" into "0..N".
        EXPECT_EQ(card["film_actor.actor_id"], "N:M");
        EXPECT_EQ(card["film_actor.film_id"], "N:M");
        EXPECT_EQ(card["film_category.category_id"], "N:M");
        EXPECT_EQ(card["address.city_id"], "1:N");
        EXPECT_EQ(card["film.original_language_id"], "0..N");
    }
}

TEST_F(PgDetails, SchemaGraphEdgeCases) {
    std::string db = make_database("graph");
    // The names "Apple" and apple differ in case alone, which checks that they are neither folded
    // nor merged. The columns of pet cover one kind of reference each: required, optional,
    // optional but unique, and composite. Dropping junk leaves a gap in the server's column
    // numbers (c1 and c2 come after it), so numbers cannot be taken as list positions.
    conn(db)->exec_script(R"(
        CREATE TABLE "Zebra" (id int PRIMARY KEY);
        CREATE TABLE apple (id int PRIMARY KEY, code text UNIQUE);
        CREATE TABLE "Apple" (id int PRIMARY KEY REFERENCES apple(id));
        CREATE TABLE orders (id int PRIMARY KEY);
        CREATE TABLE order_item (order_id int REFERENCES orders(id), product_id int REFERENCES apple(id),
                                 PRIMARY KEY (order_id, product_id));
        CREATE TABLE pet (id int PRIMARY KEY, owner int NOT NULL REFERENCES apple(id),
                          vet int REFERENCES apple(id), tag text UNIQUE REFERENCES apple(code),
                          junk int, c1 int, c2 int);
        CREATE TABLE pair (x int, y int, PRIMARY KEY (x, y));
        ALTER TABLE pet ADD FOREIGN KEY (c1, c2) REFERENCES pair(x, y);
        ALTER TABLE pet DROP COLUMN junk, ADD COLUMN c3 int;
        CREATE SCHEMA other; CREATE TABLE other.remote (id int PRIMARY KEY REFERENCES public."Zebra"(id));
        CREATE SCHEMA "empty one";
        CREATE TABLE typed (v varchar(255), n numeric(10,2), a int[]);
    )");
    connect("pg", db);
    Json g = ok("get_schema_graph", {{"connectionId", "pg"}});
    // Capitals sort before small letters, as bytes do. The table other.remote is absent because no
    // schema was given and the default covers public alone.
    EXPECT_EQ(names_of(g["tables"]),
              (std::vector<std::string>{"Apple", "Zebra", "apple", "order_item", "orders", "pair", "pet", "typed"}));
    std::map<std::string, std::string> card;
    for (const auto &r : g["relationships"])
        card[r["source_table"].get<std::string>() + "." + r["source_column"].get<std::string>()] =
            r["cardinality"].get<std::string>();
    // How each value comes about: Apple.id is a primary key by itself, so one row meets one row.
    // The two columns of order_item together form its primary key and each refers to another
    // table, hence N:M. pet.owner is NOT NULL (1:N), pet.vet may be null (0..N), and pet.tag is
    // unique but may be null, so both sides are optional. Comparing the whole map also refuses
    // edges that nobody expects.
    EXPECT_EQ(card, (std::map<std::string, std::string>{{"Apple.id", "1:1"},
                                                        {"order_item.order_id", "N:M"},
                                                        {"order_item.product_id", "N:M"},
                                                        {"pet.owner", "1:N"},
                                                        {"pet.vet", "0..N"},
                                                        {"pet.tag", "0..1:0..1"},
                                                        {"pet.c1", "0..N"},
                                                        {"pet.c2", "0..N"}}));
    // A composite key: each member points at the referenced column of its own position.
    const Json *r1 = nullptr, *r2 = nullptr;
    // The column name is enough to find the two edges, since pet is the one table here with c1 and
    // c2. The pointers refer into g and stay good as long as its list is not changed.
    for (const auto &r : g["relationships"]) {
        if (r["source_column"] == "c1") r1 = &r;
        if (r["source_column"] == "c2") r2 = &r;
    }
    // Stops the test before the null pointers would be read, if either edge is missing.
    ASSERT_TRUE(r1 && r2);
    EXPECT_EQ((*r1)["target_column"], "x");
    EXPECT_EQ((*r2)["target_column"], "y");
    EXPECT_EQ((*r1)["target_table"], "pair");
    const Json &pet = *find_by(g["tables"], "name", "pet");
    // A dropped column is gone; the later column follows.
    EXPECT_EQ(names_of(pet["columns"]), (std::vector<std::string>{"id", "owner", "vet", "tag", "c1", "c2", "c3"}));
    // The unique flag is set although the column may be null: it speaks of the UNIQUE constraint,
    // not of whether a value is present.
    EXPECT_EQ((*find_by(pet["columns"], "name", "tag"))["is_unique"], true);
    const Json &typed = *find_by(g["tables"], "name", "typed");
    // The graph spells types with their modifiers and with the element type of an array.
    // get_table_columns differs for arrays, where it answers the plain word "ARRAY".
    EXPECT_EQ(typed["columns"][0]["data_type"], "character varying(255)");
    EXPECT_EQ(typed["columns"][1]["data_type"], "numeric(10,2)");
    EXPECT_EQ(typed["columns"][2]["data_type"], "integer[]");

    // A foreign key into another schema: the target is not among that schema's tables.
    Json o = ok("get_schema_graph", {{"connectionId", "pg"}, {"schema", "other"}});
    // Must be an ASSERT: the next check reads element 0, which an empty list does not have.
    ASSERT_EQ(o["relationships"].size(), 1u);
    EXPECT_EQ(o["relationships"][0], (Json{{"source_schema", "other"},
                                           {"source_table", "remote"},
                                           {"source_column", "id"},
                                           {"target_schema", "public"},
                                           {"target_table", "Zebra"},
                                           {"target_column", "id"},
                                           {"cardinality", "1:1"}}));
    // A schema that exists but is empty and one that does not exist get the same answer, not an
    // error. The text form is compared so that the order of the keys is pinned too, with tables
    // before relationships. The space in "empty one" passes the name check, unlike the "--" tried
    // in SchemaGraphFailures.
    EXPECT_EQ(dump_json(ok("get_schema_graph", {{"connectionId", "pg"}, {"schema", "empty one"}})),
              R"({"tables":[],"relationships":[]})");
    EXPECT_EQ(dump_json(ok("get_schema_graph", {{"connectionId", "pg"}, {"schema", "nowhere"}})),
              R"({"tables":[],"relationships":[]})");
}

TEST_F(PgDetails, SchemaGraphCompositeKeys) {
    std::string db = make_database("graphkeys");
    // The table pair carries two keys over the same two columns in opposite order, (x, y) and (y,
    // x), so a lookup that goes by table order instead of key order gives a wrong partner. The
    // column z adds a key of one column as the contrast.
    conn(db)->exec_script(R"(
        CREATE TABLE pair (x int, y int, z int, PRIMARY KEY (x, y), UNIQUE (y, x), UNIQUE (z));
        -- The referenced key's column order differs from the table's: pairing goes by position.
        CREATE TABLE swapped (p int, q int, FOREIGN KEY (p, q) REFERENCES pair(y, x));
        -- Members of a two-column UNIQUE and of a wider foreign key are not one-to-one.
        CREATE TABLE member (id int PRIMARY KEY, a int NOT NULL, b int, UNIQUE (a, b),
                             FOREIGN KEY (a, b) REFERENCES pair(x, y));
        CREATE TABLE ext (id int PRIMARY KEY, k int, FOREIGN KEY (id, k) REFERENCES pair(x, y));
        -- One column that alone is a UNIQUE key: one-to-one.
        CREATE TABLE single (id int PRIMARY KEY, z int NOT NULL UNIQUE REFERENCES pair(z));
    )");
    connect("pg", db);
    Json g = ok("get_schema_graph", {{"connectionId", "pg"}});
    std::map<std::string, std::string> edges;
    for (const auto &r : g["relationships"])
        edges[r["source_table"].get<std::string>() + "." + r["source_column"].get<std::string>()] =
            r["target_table"].get<std::string>() + "." + r["target_column"].get<std::string>() + " " +
            r["cardinality"].get<std::string>();
    // The foreign key of swapped lists (p, q) against (y, x): p is first and takes y, q is second
    // and takes x. By table order it would be the other way round. ext.id is a primary key alone
    // but just half of a two-column reference, so it stays 1:N; ext.k and member.b may be null and
    // become 0..N. single.z is NOT NULL and unique by itself, which makes it 1:1.
    EXPECT_EQ(edges, (std::map<std::string, std::string>{{"ext.id", "pair.x 1:N"},
                                                         {"ext.k", "pair.y 0..N"},
                                                         {"member.a", "pair.x 1:N"},
                                                         {"member.b", "pair.y 0..N"},
                                                         {"single.z", "pair.z 1:1"},
                                                         {"swapped.p", "pair.y 0..N"},
                                                         {"swapped.q", "pair.x 0..N"}}));
    const Json &member = *find_by(g["tables"], "name", "member");
    // A column counts as unique here when it belongs to a UNIQUE key of two columns, even though
    // its own values may repeat. The flag therefore cannot decide the cardinality: member.a has it
    // and is still 1:N.
    EXPECT_EQ((*find_by(member["columns"], "name", "a"))["is_unique"], true);
    EXPECT_EQ((*find_by(member["columns"], "name", "a"))["fk_ref"], Json::array({"public", "pair", "x"}));
    EXPECT_EQ((*find_by(member["columns"], "name", "b"))["fk_ref"], Json::array({"public", "pair", "y"}));
}

TEST_F(PgDetails, SchemaGraphFailures) {
    // The schema check runs before the lookup: an unknown id still hears about the name.
    EXPECT_EQ(err("get_schema_graph", {{"connectionId", "nope"}, {"schema", "a--b"}}), "Invalid schema name: a--b");
    EXPECT_EQ(err("get_schema_graph", {{"connectionId", "nope"}, {"schema", ""}}), "Schema name cannot be empty");
    // Without a schema there is no name to refuse, so the request gets as far as the connection
    // lookup and fails there.
    EXPECT_EQ(err("get_schema_graph", {{"connectionId", "nope"}}), "Connection not found");

    std::string db = make_database("graphfail");
    connect("pg", db);
    int pid = 0;
    {
        // The registry is locked just for this block. The guard has to be gone before the command
        // below runs, since that command looks up the same registry to find its connection.
        auto reg = t.app->state().open_connections.lock();
        pid = std::get<session::PostgresConnection>(*reg->peek("pg")).client->backend_pid();
    }
    // The kill comes from a separate session in another database, because the app's own session is
    // the target. Parameters travel as text, hence the cast to int. The app is not told: its entry
    // stays registered, and the loss shows up when the next statement is sent.
    conn(s.db)->exec_params("SELECT pg_terminate_backend($1::int)", {std::to_string(pid)});
    // The detailed form: the kind and, for a server report, its fields.
    std::string e = err("get_schema_graph", {{"connectionId", "pg"}});
    // rfind with position 0 tests whether the text starts with the prefix. The remainder is left
    // open, and printed on failure, because it depends on how the broken session is reported. The
    // object lists answer a shorter text, as ListFailuresAnswerTheKindText shows.
    EXPECT_EQ(e.rfind("Error { kind: ", 0), 0u) << e;
}

// ---- table columns

namespace {
// Builds one complete expected entry of get_table_columns, so that a test can compare a column in
// one go. The is_fk flag is derived from whether fk_ref is null, which keeps the two from
// contradicting each other. The last two fields are constants because the command answers them so
// even for a generated column.
Json column(const char *name, const char *type, bool nullable, bool pk, Json fk_ref, Json default_value) {
    return Json{{"name", name},
                {"data_type", type},
                {"is_nullable", nullable},
                {"is_pk", pk},
                {"is_fk", !fk_ref.is_null()},
                {"fk_ref", fk_ref},
                {"default_value", default_value},
                {"editable", true},
                {"is_generated", false}};
}
} // namespace

TEST_F(PgDetails, TableColumnsOfPagila) {
    KV_REQUIRE_PAGILA();
    connect("pg", pagila_name);
    Json cols = ok("get_table_columns", {{"connectionId", "pg"}, {"schema", "public"}, {"table", "film"}});
    // The order is that of the columns in the table, and the checks below rely on it by using
    // positions: 3 is release_year, 4 is language_id, 10 is rating, 12 is special_features and 14
    // is length_hours.
    EXPECT_EQ(names_of(cols),
              (std::vector<std::string>{"film_id", "title", "description", "release_year", "language_id",
                                        "original_language_id", "rental_duration", "rental_rate", "length",
                                        "replacement_cost", "rating", "last_update", "special_features", "fulltext",
                                        "length_hours"}));
    // The default is the server's expression as text, not a value. The sequence carries no schema
    // in it because public is on the search path.
    EXPECT_EQ(cols[0], column("film_id", "integer", false, true, nullptr, "nextval('film_film_id_seq'::regclass)"));
    EXPECT_EQ(cols[2], column("description", "text", true, false, nullptr, nullptr));
    // A domain reports its base type, an enum its own name, an array the word for arrays.
    EXPECT_EQ(cols[3]["data_type"], "integer");
    // Two parts, table and column; the schema of the referenced table is not part of this answer.
    EXPECT_EQ(cols[4],
              column("language_id", "integer", false, false, Json::array({"language", "language_id"}), nullptr));
    EXPECT_EQ(cols[10]["data_type"], "mpaa_rating");
    EXPECT_EQ(cols[10]["default_value"], "'G'::mpaa_rating");
    EXPECT_EQ(cols[12]["data_type"], "ARRAY");
    // A generated column is still editable and not marked generated.
    EXPECT_EQ(cols[14]["editable"], true);
    EXPECT_EQ(cols[14]["is_generated"], false);

    // A view: columns like a table's, without keys.
    Json view = ok("get_table_columns", {{"connectionId", "pg"}, {"schema", "public"}, {"table", "film_list"}});
    // An empty answer would let the loop below pass without checking a single column.
    ASSERT_FALSE(view.empty());
    for (const auto &c : view) {
        EXPECT_EQ(c["is_pk"], false);
        EXPECT_EQ(c["is_fk"], false);
    }
    // An unknown table, an unknown schema and a schema in the wrong case all give an empty list
    // instead of an error. The last one shows that names are matched exactly and not folded to
    // small letters.
    for (auto [schema, table] : {std::pair{"public", "nope"}, std::pair{"nope", "film"}, std::pair{"PUBLIC", "film"}})
        EXPECT_EQ(ok("get_table_columns", {{"connectionId", "pg"}, {"schema", schema}, {"table", table}}),
                  Json::array());
}

TEST_F(PgDetails, TableColumnsForeignKeysRepeat) {
    std::string db = make_database("cols");
    // Column a takes part in two foreign keys, one of them composite, so that its rows multiply.
    // The name "Child" and its column "Id" need quotes, which also has to show in the text of the
    // serial default.
    conn(db)->exec_script(R"(
        CREATE TABLE pair (x int, y int, PRIMARY KEY (x, y));
        CREATE TABLE one (id int PRIMARY KEY);
        CREATE TABLE "Child" (a int, b int, "Id" serial PRIMARY KEY, FOREIGN KEY (a, b) REFERENCES pair(x, y),
                              FOREIGN KEY (a) REFERENCES one(id));
    )");
    connect("pg", db);
    Json cols = ok("get_table_columns", {{"connectionId", "pg"}, {"schema", "public"}, {"table", "Child"}});
    // a: twice for the composite key (once per referenced column) and once for its own key.
    std::multiset<std::string> a_refs, b_refs;
    // Collected in multisets because a repeated column gives several entries: the number of copies
    // counts, their order among themselves does not. Column a gives three, x and y from the
    // composite key and id from its own; column b gives two.
    for (const auto &c : cols) {
        if (c["name"] == "a") a_refs.insert(dump_json(c["fk_ref"]));
        if (c["name"] == "b") b_refs.insert(dump_json(c["fk_ref"]));
    }
    EXPECT_EQ(a_refs, (std::multiset<std::string>{R"(["one","id"])", R"(["pair","x"])", R"(["pair","y"])"}));
    EXPECT_EQ(b_refs, (std::multiset<std::string>{R"(["pair","x"])", R"(["pair","y"])"}));
    // "Id" is declared last and appears in one foreign key less than the others, namely none, so
    // it is one entry at the end. The inner quotes belong to the default: the sequence name has
    // capitals and the server has to quote it.
    EXPECT_EQ(cols.back(), column("Id", "integer", false, true, nullptr, "nextval('\"Child_Id_seq\"'::regclass)"));
}

// ---- object lists

TEST_F(PgDetails, ObjectListsOfPagila) {
    KV_REQUIRE_PAGILA();
    connect("pg", pagila_name);
    const Json pub{{"connectionId", "pg"}};

    Json idx = ok("get_indexes", pub);
    // The exact number ties this test to the Pagila schema in use. It has to be changed along with
    // any change to the indexes of that schema.
    EXPECT_EQ(idx.size(), 163u);
    auto idx_names = names_of(idx);
    EXPECT_TRUE(std::is_sorted(idx_names.begin(), idx_names.end()));
    const Json &ft = *find_by(idx, "name", "film_fulltext_idx");
    EXPECT_EQ(ft["table"], "film");
    EXPECT_EQ(ft["method"], "gist");
    EXPECT_EQ(ft["columns"], Json::array({"fulltext"}));
    // A null tablespace means the database's default one, not that the value is unknown.
    EXPECT_EQ(ft["tablespace"], nullptr);
    // Just the kind of value is checked, because the size in bytes depends on how the server
    // stores the index.
    EXPECT_TRUE(ft["size_bytes"].is_number_integer());
    EXPECT_EQ(ft["definition"], "CREATE INDEX film_fulltext_idx ON public.film USING gist (fulltext)");
    const Json &pk = *find_by(idx, "name", "film_actor_pkey");
    EXPECT_EQ(pk["is_unique"], true);
    // The order is that of the key, which matters for a composite index: actor_id leads.
    EXPECT_EQ(pk["columns"], Json::array({"actor_id", "film_id"}));

    // The domain's check constraint belongs to no table and is left out.
    EXPECT_EQ(ok("get_constraints", pub), Json::array());

    Json fns = ok("get_functions", pub);
    auto fn_names = names_of(fns);
    // Trigger functions such as last_updated are listed with the others.
    EXPECT_EQ(fn_names, (std::vector<std::string>{"_group_concat", "film_in_stock", "film_not_in_stock",
                                                  "get_customer_balance", "inventory_held_by_customer",
                                                  "inventory_in_stock", "last_day", "last_updated", "rewards_report"}));
    const Json &fis = *find_by(fns, "name", "film_in_stock");
    // Types, names and modes are parallel lists: entry i of each describes the same argument. The
    // out argument p_film_count is therefore in all three, as the third entry, and not left to
    // return_type alone.
    EXPECT_EQ(fis["argument_types"], Json::array({"integer", "integer", "integer"}));
    EXPECT_EQ(fis["argument_names"], Json::array({"p_film_id", "p_store_id", "p_film_count"}));
    EXPECT_EQ(fis["argument_modes"], Json::array({"in", "in", "out"}));
    EXPECT_EQ(fis["kind"], "f");
    EXPECT_EQ(fis["return_type"], "integer");
    // The source is a full statement that could be run again, not the bare body. Checking its
    // start is enough to tell the two apart without copying the whole function here.
    EXPECT_EQ(fis["source"].get<std::string>().rfind("CREATE OR REPLACE FUNCTION public.film_in_stock(", 0), 0u);
    const Json &lu = *find_by(fns, "name", "last_updated");
    EXPECT_EQ(lu["return_type"], "trigger");
    // A function without arguments answers three empty lists, not null, so a reader can loop over
    // them without a special case.
    EXPECT_EQ(lu["argument_types"], Json::array());
    EXPECT_EQ(lu["argument_names"], Json::array());
    EXPECT_EQ(lu["argument_modes"], Json::array());
    EXPECT_EQ(lu["language"], "plpgsql");
    // Unnamed arguments: types without names.
    const Json &gc = *find_by(fns, "name", "_group_concat");
    EXPECT_EQ(gc["argument_types"], Json::array({"text", "text"}));
    EXPECT_EQ(gc["argument_names"], Json::array());

    Json trg = ok("get_triggers", pub);
    EXPECT_EQ(trg.size(), 16u);
    // The full statement is too long to repeat, so the expected object borrows that field from the
    // answer itself; this comparison therefore says nothing about it, and the prefix check below
    // does. "O" is the server's code for a trigger that is enabled in the normal way, while "D"
    // stands for a disabled one.
    EXPECT_EQ(trg[0], (Json{{"name", "film_fulltext_trigger"},
                            {"schema", "pg_catalog"},
                            {"table_schema", "public"},
                            {"table_name", "film"},
                            {"event_manipulation", "INSERT OR UPDATE"},
                            {"action_timing", "BEFORE"},
                            {"action_orientation", "ROW"},
                            {"action_statement", trg[0]["action_statement"]},
                            {"enabled", "O"}}));
    // The trigger function lives in pg_catalog: schema is the function's, not the table's.
    EXPECT_EQ(trg[0]["action_statement"].get<std::string>().rfind("CREATE TRIGGER film_fulltext_trigger", 0), 0u);
    const Json &upd = trg[1];
    EXPECT_EQ(upd["name"], "last_updated");
    EXPECT_EQ(upd["event_manipulation"], "UPDATE");

    Json seqs = ok("get_sequences", pub);
    const Json &cs = *find_by(seqs, "name", "customer_customer_id_seq");
    // The numbers are texts: the maximum 9223372036854775807 is 2^63 - 1, beyond what a reader
    // that keeps JSON numbers as doubles can hold exactly. The current value "0" lies below the
    // minimum of 1, so it cannot be a number that was handed out; it stands for a sequence that
    // has not been used.
    EXPECT_EQ(cs, (Json{{"name", "customer_customer_id_seq"},
                        {"schema", "public"},
                        {"start_value", "1"},
                        {"min_value", "1"},
                        {"max_value", "9223372036854775807"},
                        {"increment", "1"},
                        {"current_value", "0"},
                        {"cycle", false}}));

    EXPECT_EQ(ok("get_enums", pub), Json::array({Json{{"name", "mpaa_rating"},
                                                      {"schema", "public"},
                                                      {"labels", Json::array({"G", "PG", "PG-13", "R", "NC-17"})}}}));
    EXPECT_EQ(ok("get_extensions", pub), Json::array({Json{{"name", "plpgsql"},
                                                           {"schema", "pg_catalog"},
                                                           {"version", "1.0"},
                                                           {"comment", "PL/pgSQL procedural language"}}}));
}

TEST_F(PgDetails, ObjectListsEdgeCases) {
    std::string db = make_database("objs");
    // The order matters in places. The constraint t_a_unique has to exist before u is created,
    // because a reference to t(a) needs a key on a alone and t_ab covers two columns. The sequence
    // is drawn from twice so that its current value differs from its start. The label 'happy' is
    // added last but placed in the middle, which separates sort order from creation order.
    conn(db)->exec_script(R"(
        CREATE SCHEMA "Side Schema";
        CREATE TABLE t (a int, b int, c text, CONSTRAINT t_ab UNIQUE (a, b) DEFERRABLE, CONSTRAINT t_a_pos CHECK (a > 0),
                        CONSTRAINT t_pk PRIMARY KEY (c));
        ALTER TABLE t ADD CONSTRAINT t_a_unique UNIQUE (a);
        CREATE TABLE u (id int REFERENCES t(a),
                        EXCLUDE USING btree (id WITH =));
        ALTER TABLE u ADD CONSTRAINT u_chk CHECK (id <> 7) NOT VALID;
        CREATE INDEX t_expr ON t (lower(c));
        CREATE INDEX t_incl ON t (b) INCLUDE (c);
        CREATE FUNCTION f_over(int) RETURNS int LANGUAGE sql AS 'SELECT $1';
        CREATE FUNCTION f_over(text) RETURNS text LANGUAGE sql AS 'SELECT $1';
        CREATE FUNCTION f_var(VARIADIC xs int[]) RETURNS int LANGUAGE sql AS 'SELECT 1';
        CREATE FUNCTION f_tab(n int) RETURNS TABLE (x int, y text) LANGUAGE sql AS 'SELECT 1, ''a''';
        CREATE FUNCTION f_inout(INOUT v int) LANGUAGE sql AS 'SELECT v';
        CREATE PROCEDURE p_proc(a int) LANGUAGE sql AS 'SELECT 1';
        CREATE FUNCTION trg_fn() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NEW; END';
        CREATE TRIGGER z_ins_upd AFTER INSERT OR UPDATE ON t FOR EACH STATEMENT EXECUTE FUNCTION trg_fn();
        CREATE TRIGGER z_upd_del BEFORE UPDATE OR DELETE ON t FOR EACH ROW EXECUTE FUNCTION trg_fn();
        CREATE TRIGGER z_trunc AFTER TRUNCATE ON t FOR EACH STATEMENT EXECUTE FUNCTION trg_fn();
        ALTER TABLE t DISABLE TRIGGER z_trunc;
        CREATE VIEW v AS SELECT a FROM t;
        CREATE TRIGGER z_instead INSTEAD OF INSERT ON v FOR EACH ROW EXECUTE FUNCTION trg_fn();
        CREATE SEQUENCE "Side Schema"."Mixed_Seq" START 5 INCREMENT 3 MINVALUE 2 MAXVALUE 100 CYCLE;
        SELECT nextval('"Side Schema"."Mixed_Seq"'); SELECT nextval('"Side Schema"."Mixed_Seq"');
        CREATE TYPE "Side Schema".empty_enum AS ENUM ();
        CREATE TYPE "Side Schema".mood AS ENUM ('sad', 'ok');
        ALTER TYPE "Side Schema".mood ADD VALUE 'happy' BEFORE 'ok';
        CREATE TRIGGER side_trg AFTER DELETE ON t FOR EACH ROW EXECUTE FUNCTION trg_fn();
    )");
    connect("pg", db);
    const Json pub{{"connectionId", "pg"}};

    Json idx = ok("get_indexes", pub);
    // An index on an expression has no plain column to name, so the list is empty and the
    // expression is found in the definition.
    EXPECT_EQ(find_by(idx, "name", "t_expr")->at("columns"), Json::array());
    EXPECT_EQ(find_by(idx, "name", "t_expr")->at("definition"),
              "CREATE INDEX t_expr ON public.t USING btree (lower(c))");
    // The INCLUDE column is listed after the key column, so the list holds the columns stored in
    // the index and not strictly those it is ordered by. The definition tells them apart.
    EXPECT_EQ(find_by(idx, "name", "t_incl")->at("columns"), Json::array({"b", "c"}));
    EXPECT_EQ(find_by(idx, "name", "t_ab")->at("columns"), Json::array({"a", "b"}));

    Json cons = ok("get_constraints", pub);
    // The primary key t_pk and the foreign key of u are missing on purpose: this list covers
    // CHECK, UNIQUE and EXCLUSION. The order is by bytes, where "_" comes before "b", so
    // t_a_unique precedes t_ab. The name u_id_excl was made by the server for the constraint that
    // the script leaves unnamed. The positions used below depend on this order.
    EXPECT_EQ(names_of(cons), (std::vector<std::string>{"t_a_pos", "t_a_unique", "t_ab", "u_chk", "u_id_excl"}));
    EXPECT_EQ(cons[0], (Json{{"name", "t_a_pos"},
                             {"schema", "public"},
                             {"table", "t"},
                             {"contype", "CHECK"},
                             {"definition", "CHECK ((a > 0))"},
                             {"deferrable", false},
                             {"validated", true},
                             {"columns", Json::array({"a"})}}));
    EXPECT_EQ(cons[2]["contype"], "UNIQUE");
    EXPECT_EQ(cons[2]["columns"], Json::array({"a", "b"}));
    EXPECT_EQ(cons[2]["deferrable"], true);
    // u_chk was added as NOT VALID, so the server enforces it for new rows but has not checked the
    // rows already there.
    EXPECT_EQ(cons[3]["validated"], false);
    EXPECT_EQ(cons[4]["contype"], "EXCLUSION");

    Json fns = ok("get_functions", pub);
    // The two overloads share a name, so sorting by name does not settle which comes first. Their
    // types are gathered and sorted here to keep the check free of that order.
    std::vector<std::string> over_types;
    for (const auto &f : fns)
        if (f["name"] == "f_over") over_types.push_back(f["argument_types"][0].get<std::string>());
    std::sort(over_types.begin(), over_types.end());
    EXPECT_EQ(over_types, (std::vector<std::string>{"integer", "text"}));
    // find_by returns whichever overload is listed first; that is good enough here because neither
    // of them names its argument.
    EXPECT_EQ(find_by(fns, "name", "f_over")->at("argument_names"), Json::array());
    EXPECT_EQ(find_by(fns, "name", "f_var")->at("argument_modes"), Json::array({"variadic"}));
    // A variadic argument reports the array type it is declared with, not the type of a single
    // element.
    EXPECT_EQ(find_by(fns, "name", "f_var")->at("argument_types"), Json::array({"integer[]"}));
    // The result columns of RETURNS TABLE follow the real arguments in all three lists and are
    // marked "table". A caller who wants to know what to pass must skip them: f_tab takes n and
    // nothing else.
    EXPECT_EQ(find_by(fns, "name", "f_tab")->at("argument_modes"), Json::array({"in", "table", "table"}));
    EXPECT_EQ(find_by(fns, "name", "f_tab")->at("argument_types"), Json::array({"integer", "integer", "text"}));
    EXPECT_EQ(find_by(fns, "name", "f_tab")->at("argument_names"), Json::array({"n", "x", "y"}));
    EXPECT_EQ(find_by(fns, "name", "f_inout")->at("argument_modes"), Json::array({"inout"}));
    EXPECT_EQ(find_by(fns, "name", "p_proc")->at("kind"), "p");
    EXPECT_EQ(find_by(fns, "name", "p_proc")->at("return_type"), "void");

    Json trg = ok("get_triggers", pub);
    // Sorted by name across tables, with the trigger on the view v among those on t.
    EXPECT_EQ(names_of(trg), (std::vector<std::string>{"side_trg", "z_ins_upd", "z_instead", "z_trunc", "z_upd_del"}));
    struct Want {
        const char *name, *events, *timing, *orientation, *enabled;
    };
    // The events come in a fixed order and not as they were written: z_upd_del is declared as
    // UPDATE OR DELETE and answered as "DELETE OR UPDATE". A disabled trigger such as z_trunc
    // stays in the list and differs in its enabled code.
    const Want kWant[] = {
        {"z_ins_upd", "INSERT OR UPDATE", "AFTER", "STATEMENT", "O"},
        {"z_upd_del", "DELETE OR UPDATE", "BEFORE", "ROW", "O"},
        {"z_trunc", "TRUNCATE", "AFTER", "STATEMENT", "D"},
        {"z_instead", "INSERT", "INSTEAD OF", "ROW", "O"},
    };
    for (const auto &w : kWant) {
        SCOPED_TRACE(w.name);
        const Json &tr = *find_by(trg, "name", w.name);
        EXPECT_EQ(tr["event_manipulation"], w.events);
        EXPECT_EQ(tr["action_timing"], w.timing);
        EXPECT_EQ(tr["action_orientation"], w.orientation);
        EXPECT_EQ(tr["enabled"], w.enabled);
    }
    EXPECT_EQ(find_by(trg, "name", "z_instead")->at("table_name"), "v");

    // A schema off the search path, a sequence with capitals: its own current value.
    const Json side{{"connectionId", "pg"}, {"schema", "Side Schema"}};
    // With START 5 and INCREMENT 3, the first nextval gives 5 and the second 8, so the current
    // value is the number last handed out and not the one to come next, which would be 11.
    EXPECT_EQ(ok("get_sequences", side), Json::array({Json{{"name", "Mixed_Seq"},
                                                           {"schema", "Side Schema"},
                                                           {"start_value", "5"},
                                                           {"min_value", "2"},
                                                           {"max_value", "100"},
                                                           {"increment", "3"},
                                                           {"current_value", "8"},
                                                           {"cycle", true}}}));
    // The labels follow their sort order: sad, then happy, then ok, although happy was added after
    // the other two. A type without labels must still be listed, with an empty list; a query that
    // joins types to their labels would lose it.
    EXPECT_EQ(
        ok("get_enums", side),
        Json::array(
            {Json{{"name", "empty_enum"}, {"schema", "Side Schema"}, {"labels", Json::array()}},
             Json{{"name", "mood"}, {"schema", "Side Schema"}, {"labels", Json::array({"sad", "happy", "ok"})}}}));
    // Triggers are listed under the table's schema.
    EXPECT_EQ(ok("get_triggers", side), Json::array());

    // The empty text is a schema of its own, with nothing in it.
    for (const char *cmd :
         {"get_indexes", "get_constraints", "get_functions", "get_triggers", "get_sequences", "get_enums"}) {
        SCOPED_TRACE(cmd);
        // Here the empty schema name is accepted and matches nothing, whereas get_schema_graph
        // refuses it as an error. It must not be treated as missing either, since a missing or
        // null schema means public, as the next check confirms.
        EXPECT_EQ(ok(cmd, {{"connectionId", "pg"}, {"schema", ""}}), Json::array());
        EXPECT_EQ(ok(cmd, {{"connectionId", "pg"}, {"schema", nullptr}}), ok(cmd, pub));
        EXPECT_EQ(err(cmd, {{"connectionId", "nope"}}), "Connection not found");
    }
    EXPECT_EQ(err("get_extensions", {{"connectionId", "nope"}}), "Connection not found");
}

TEST_F(PgDetails, FunctionArgumentTypesPairWithNamesAndModes) {
    std::string db = make_database("args");
    // PostgreSQL keeps the input arguments of a function in one catalogue list and all arguments,
    // with the out ones, in another. For f_mixed the first holds integer, numeric, bigint[] and
    // the second integer, text, numeric, bigint[]. Pairing the shorter list with the names a, b,
    // c, d would give b the type of c, so the cases below mix the modes.
    conn(db)->exec_script(R"(
        CREATE FUNCTION f_mixed(a int, OUT b text, INOUT c numeric, VARIADIC d bigint[]) LANGUAGE sql
            AS 'SELECT ''x''::text, 1::numeric';
        CREATE FUNCTION f_outs(OUT x date, OUT y boolean) LANGUAGE sql AS 'SELECT now()::date, true';
        CREATE FUNCTION f_table(k text) RETURNS TABLE (id bigint, label varchar) LANGUAGE sql AS 'SELECT 1::bigint, k';
        CREATE FUNCTION f_plain(int, text) RETURNS int LANGUAGE sql AS 'SELECT $1';
        CREATE PROCEDURE p_out(IN a int, OUT total numeric) LANGUAGE plpgsql AS 'BEGIN total := a; END';
    )");
    connect("pg", db);
    Json fns = ok("get_functions", {{"connectionId", "pg"}});
    struct Case {
        const char *name;
        Json types, names, modes;
    };
    // f_plain is the one case where the lists differ in length: two types, but no names and no
    // modes. A reader may pair the lists by position just when they are filled.
    const Case kCases[] = {
        {"f_mixed",
         {"integer", "text", "numeric", "bigint[]"},
         {"a", "b", "c", "d"},
         {"in", "out", "inout", "variadic"}},
        {"f_outs", {"date", "boolean"}, {"x", "y"}, {"out", "out"}},
        {"f_table", {"text", "bigint", "character varying"}, {"k", "id", "label"}, {"in", "table", "table"}},
        {"f_plain", {"integer", "text"}, Json::array(), Json::array()},
        {"p_out", {"integer", "numeric"}, {"a", "total"}, {"in", "out"}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const Json *f = find_by(fns, "name", c.name);
        // Guards the reads through the pointer below. An ASSERT leaves the whole test, so the
        // cases after a missing function are not tried.
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->at("argument_types"), c.types);
        EXPECT_EQ(f->at("argument_names"), c.names);
        EXPECT_EQ(f->at("argument_modes"), c.modes);
    }
}

TEST_F(PgDetails, SequencesTheUserMayNotReadStayListed) {
    std::string db = make_database("seqpriv");
    // Roles belong to the whole server and not to one database, so the process id keeps two runs
    // at the same time from sharing one. An id can come round again, which is why a role left from
    // an earlier run is dropped before the new one is created.
    std::string role = fmt::format("kvdet_seqreader_{}", getpid());
    std::string password = "Seq-reader-pw-1";
    auto su = conn(db, true);
    su->exec_params(fmt::format("DROP ROLE IF EXISTS \"{}\"", role));
    su->exec_params(fmt::format("CREATE ROLE \"{}\" LOGIN PASSWORD '{}'", role, password));
    // A guard, so that the clean-up also runs when an ASSERT below leaves the test early. The
    // function it runs refers to the local names db and role, which are declared before it and so
    // outlive it.
    struct DropRole {
        std::function<void()> f;
        ~DropRole() { f(); }
    } drop_role{[&] {
        // The order is needed. The app's sessions are closed first. The database goes next,
        // because the server refuses to drop a role that still has rights on objects, and those
        // grants vanish with the database.
        for (const auto &id : t.app->state().open_connections.lock()->ids())
            t.ok("db_disconnect", dump_json(Json{{"connectionId", id}}));
        // A database cannot be dropped from a session connected to it, hence the connection to
        // s.db. WITH (FORCE) ends sessions that remain, among them su, which is declared earlier
        // and so is still open when this guard runs.
        auto c = conn(s.db, true);
        c->exec_params(fmt::format("DROP DATABASE IF EXISTS \"{}\" WITH (FORCE)", db));
        made.clear();
        c->exec_params(fmt::format("DROP ROLE IF EXISTS \"{}\"", role));
    }};
    // Three levels of rights on three sequences: SELECT, which allows reading the current value;
    // UPDATE, which allows drawing numbers but not reading; and none. Each has its own settings,
    // so that mixed-up rows would show.
    conn(db)->exec_script(fmt::format(R"(
        CREATE SEQUENCE a_readable START 10; SELECT nextval('a_readable');
        CREATE SEQUENCE b_update_only START 3 INCREMENT 2;
        CREATE SEQUENCE c_no_rights MAXVALUE 50 CYCLE;
        GRANT SELECT ON SEQUENCE a_readable TO "{0}";
        GRANT UPDATE ON SEQUENCE b_update_only TO "{0}";
    )",
                                      role));
    // The connection is opened by hand, as the new role, because the rights of the user who logs
    // in are what is tested.
    Json cfg{{"db_type", "postgresql"}, {"host", s.host},       {"port", s.port},
             {"username", role},        {"password", password}, {"database", db}};
    ASSERT_EQ(t.ok("db_connect", dump_json(Json{{"connectionId", "reader"}, {"config", cfg}})), Json(nullptr));

    Json seqs = ok("get_sequences", {{"connectionId", "reader"}});
    // All three sequences are listed with their settings, and what the role may not read is null.
    // That differs from the "0" of an unused sequence: b_update_only has never been drawn from
    // either, but the role cannot know it. For a_readable, START 10 and one nextval give 10.
    EXPECT_EQ(seqs, Json::array({Json{{"name", "a_readable"},
                                      {"schema", "public"},
                                      {"start_value", "10"},
                                      {"min_value", "1"},
                                      {"max_value", "9223372036854775807"},
                                      {"increment", "1"},
                                      {"current_value", "10"},
                                      {"cycle", false}},
                                 Json{{"name", "b_update_only"},
                                      {"schema", "public"},
                                      {"start_value", "3"},
                                      {"min_value", "1"},
                                      {"max_value", "9223372036854775807"},
                                      {"increment", "2"},
                                      {"current_value", nullptr},
                                      {"cycle", false}},
                                 Json{{"name", "c_no_rights"},
                                      {"schema", "public"},
                                      {"start_value", "1"},
                                      {"min_value", "1"},
                                      {"max_value", "50"},
                                      {"increment", "1"},
                                      {"current_value", nullptr},
                                      {"cycle", true}}}));
}

TEST_F(PgDetails, ListFailuresAnswerTheKindText) {
    std::string db = make_database("lockd");
    // The setting is a default for new sessions of this database, so it has to be in place before
    // the app connects. Without the limit, the commands below would wait for the lock that this
    // very test holds and never return.
    conn(db)->exec_params(fmt::format("ALTER DATABASE \"{}\" SET lock_timeout = '50ms'", db));
    connect("pg", db);
    {
        auto su = conn(db, true);
        // The transaction is left open on purpose, so that su keeps the lock through the loop.
        // ACCESS EXCLUSIVE conflicts even with plain reads, so a statement in another session that
        // has to read pg_class runs into its lock timeout.
        su->exec_script("BEGIN; LOCK TABLE pg_catalog.pg_class IN ACCESS EXCLUSIVE MODE;");
        for (const char *cmd :
             {"get_indexes", "get_constraints", "get_functions", "get_triggers", "get_sequences", "get_enums"}) {
            SCOPED_TRACE(cmd);
            // Just the short kind of the error is answered, without the server's message about the
            // timeout. get_schema_graph gives the detailed form instead.
            EXPECT_EQ(err(cmd, {{"connectionId", "pg"}}), "db error");
        }
        EXPECT_EQ(err("get_table_columns", {{"connectionId", "pg"}, {"schema", "public"}, {"table", "x"}}), "db error");
        // Frees the catalogue before the next part, which needs a working connection to take down.
        su->exec_script("ROLLBACK");
    }
    int pid = 0;
    {
        auto reg = t.app->state().open_connections.lock();
        pid = std::get<session::PostgresConnection>(*reg->peek("pg")).client->backend_pid();
    }
    conn(s.db)->exec_params("SELECT pg_terminate_backend($1::int)", {std::to_string(pid)});
    // The order of these two checks matters. The first statement after the kill finds the session
    // broken while it talks to the server; after that the client knows it is closed and the second
    // one fails at once, with another text.
    EXPECT_EQ(err("get_extensions", {{"connectionId", "pg"}}), "error communicating with the server");
    EXPECT_EQ(err("get_enums", {{"connectionId", "pg"}}), "connection closed");
    // A dead session is not removed from the registry, so its id is still known and the commands
    // answer a connection error, not "Connection not found".
    EXPECT_TRUE(t.app->state().open_connections.lock()->contains("pg"));
}

// ---- hypertables

TEST_F(PgDetails, HypertablesWithoutTheExtension) {
    std::string db = make_database("nots");
    connect("pg", db);
    // The second payload names a schema that does not exist. The answer is the same, because
    // without the extension the schema plays no part.
    for (const Json &payload : {Json{{"connectionId", "pg"}}, Json{{"connectionId", "pg"}, {"schema", "x"}}}) {
        // A missing extension is a normal answer with a reason, not an error. Comparing the text
        // pins the order of the keys as well.
        EXPECT_EQ(dump_json(ok("get_hypertables", payload)),
                  R"({"available":false,"reason":"TimescaleDB extension is not installed","items":[]})");
    }
    EXPECT_EQ(err("get_hypertables", {{"connectionId", "nope"}}), "Connection not found");
}

// TimescaleDB is not packaged for this system: its catalogue entry and information views are
// stood in for by a pg_extension row and two tables of the same shape, so that the real server
// runs the real statements.
TEST_F(PgDetails, HypertablesFromTheInformationViews) {
    std::string db = make_database("ts");
    {
        auto su = conn(db, true);
        // Needs the privileged connection, as it writes to pg_catalog. Because that user then owns
        // the new tables, the grants at the end are what lets the app's user read them. The rows
        // cover one case each: metrics has all values and three chunks, Events has nulls and no
        // chunk, and far lies in another schema.
        su->exec_script(fmt::format(R"(
            INSERT INTO pg_catalog.pg_extension (oid, extname, extowner, extnamespace, extrelocatable, extversion)
                VALUES (987654, 'timescaledb', 10, 'public'::regnamespace, false, '2.0');
            CREATE SCHEMA timescaledb_information;
            CREATE TABLE timescaledb_information.hypertables (hypertable_schema name, hypertable_name name,
                                                              num_dimensions smallint, compression_enabled boolean);
            CREATE TABLE timescaledb_information.chunks (hypertable_schema name, hypertable_name name);
            CREATE TABLE public.metrics (t timestamptz, v float8);
            INSERT INTO public.metrics SELECT now(), g FROM generate_series(1, 1000) g;
            CREATE TABLE public."Events" (t timestamptz);
            CREATE SCHEMA other; CREATE TABLE other.far (t timestamptz);
            INSERT INTO timescaledb_information.hypertables VALUES ('public', 'metrics', 2, true),
                ('public', 'Events', NULL, NULL), ('other', 'far', 1, false);
            INSERT INTO timescaledb_information.chunks VALUES ('public', 'metrics'), ('public', 'metrics'),
                ('public', 'metrics'), ('other', 'far');
            GRANT USAGE ON SCHEMA timescaledb_information TO "{0}";
            GRANT SELECT ON ALL TABLES IN SCHEMA timescaledb_information TO "{0}";
            GRANT SELECT ON ALL TABLES IN SCHEMA other TO "{0}";
            GRANT USAGE ON SCHEMA other TO "{0}";
        )",
                                    s.user));
    }
    connect("pg", db);
    Json r = ok("get_hypertables", {{"connectionId", "pg"}});
    EXPECT_EQ(r["available"], true);
    EXPECT_EQ(r["reason"], nullptr);
    ASSERT_EQ(r["items"].size(), 2u);
    // Nulls from the view become 0 and false, and a hypertable without chunk rows counts 0 instead
    // of dropping out of the list. Its size is 0 because an empty table without indexes takes up
    // no pages.
    EXPECT_EQ(r["items"][0], (Json{{"name", "Events"},
                                   {"schema", "public"},
                                   {"num_dimensions", 0},
                                   {"compression_enabled", false},
                                   {"num_chunks", 0},
                                   {"total_size_bytes", 0}}));
    EXPECT_EQ(r["items"][1]["name"], "metrics");
    EXPECT_EQ(r["items"][1]["num_dimensions"], 2);
    EXPECT_EQ(r["items"][1]["compression_enabled"], true);
    EXPECT_EQ(r["items"][1]["num_chunks"], 3);
    // The exact size is the server's business, but it must exceed one page of 8192 bytes. A row
    // takes 24 bytes of header, 16 of data and 4 for its line pointer, so 1000 rows need about
    // 44000 bytes.
    EXPECT_GT(r["items"][1]["total_size_bytes"].get<std::int64_t>(), 8192);

    EXPECT_EQ(ok("get_hypertables", {{"connectionId", "pg"}, {"schema", "other"}})["items"].size(), 1u);
    // With the extension present, a schema without hypertables is still "available", with no
    // reason and no items. That keeps "nothing here" apart from "not installed".
    EXPECT_EQ(dump_json(ok("get_hypertables", {{"connectionId", "pg"}, {"schema", "nothing"}})),
              R"({"available":true,"reason":null,"items":[]})");

    // The app's session stays open: the server checks rights for each statement, so the change
    // takes effect on the next call.
    conn(db, true)->exec_params(
        fmt::format("REVOKE SELECT ON ALL TABLES IN SCHEMA timescaledb_information FROM \"{}\"", s.user));
    // Unlike the object lists, this command puts its own words in front and keeps the server's
    // message, so the user can see which right is missing.
    EXPECT_EQ(err("get_hypertables", {{"connectionId", "pg"}}),
              "TimescaleDB introspection failed: db error: ERROR: permission denied for table hypertables");
}

// ---- maintenance

TEST_F(PgDetails, Maintenance) {
    std::string db = make_database("maint");
    // Inside SQL quotes a doubled quote stands for one, so the last table is really named
    // a"b.c%d\ü. The C++ strings below spell that same name with their own escapes.
    conn(db)->exec_script(R"(CREATE SCHEMA "Sales"; CREATE TABLE "Sales"."Orders" (id int PRIMARY KEY);
                             CREATE TABLE public.users (id int); CREATE INDEX users_id ON public.users (id);
                             CREATE TABLE public."a""b.c%d\ü" (id int);)");
    connect("pg", db);
    struct Case {
        const char *action, *schema, *table, *message;
    };
    const Case kCases[] = {
        {"vacuum", "public", "users", "VACUUM completed on public.users"},
        {"analyze", "public", "users", "ANALYZE completed on public.users"},
        {"reindex", "public", "users", "REINDEX TABLE completed on public.users"},
        {"vacuum", "Sales", "Orders", "VACUUM completed on Sales.Orders"},
        // Quotes, dots, percent signs, backslashes: the name is quoted, never refused.
        {"vacuum", "public", "a\"b.c%d\\ü", "VACUUM completed on public.a\"b.c%d\\ü"},
        {"analyze", "public", "a\"b.c%d\\ü", "ANALYZE completed on public.a\"b.c%d\\ü"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.message);
        // Names are passed as they are, without quotes, and the message repeats them that way. The
        // quoting is done by the command for its statement alone.
        Json r = ok("run_maintenance",
                    {{"connectionId", "pg"}, {"schema", c.schema}, {"table", c.table}, {"action", c.action}});
        EXPECT_EQ(r["message"], c.message);
        // A quick run can round down to 0 milliseconds, so zero is allowed.
        EXPECT_GE(r["duration_ms"].get<std::int64_t>(), 0);
        EXPECT_EQ(r.begin().key(), "duration_ms");
    }
    // The server saw the exact table: ANALYZE of "Sales"."Orders" leaves its statistics time.
    ok("run_maintenance", {{"connectionId", "pg"}, {"schema", "Sales"}, {"table", "Orders"}, {"action", "analyze"}});
    // last_analyze records a manual ANALYZE and not the automatic one, which has a column of its
    // own. The cases above ran a VACUUM on this table and no ANALYZE, so a value here comes from
    // the call just made.
    auto check = conn(db)->exec_params(
        "SELECT last_analyze IS NOT NULL FROM pg_stat_user_tables WHERE schemaname = 'Sales' AND relname = 'Orders'");
    ASSERT_EQ(check.rows(), 1);
    EXPECT_EQ(check.text(0, 0), std::optional<std::string>("t"));

    struct Bad {
        const char *name;
        Json payload;
        const char *error;
    };
    // Each payload carries more than one mistake where it can, so the error shows which check
    // comes first: the connection, then the schema, then the table, then the action. The first
    // case has all four wrong and reports the id. Actions are matched in small letters alone, and
    // a table the server does not know passes all these checks and fails there.
    const Bad kBad[] = {
        {"unknown id",
         {{"connectionId", "x"}, {"schema", ""}, {"table", ""}, {"action", "no"}},
         "Connection not found"},
        {"blank schema before bad action",
         {{"connectionId", "pg"}, {"schema", " "}, {"table", "t"}, {"action", "no"}},
         "Name must not be empty"},
        {"table checked after schema",
         {{"connectionId", "pg"}, {"schema", "public"}, {"table", ""}, {"action", "no"}},
         "Name must not be empty"},
        {"action case",
         {{"connectionId", "pg"}, {"schema", "public"}, {"table", "users"}, {"action", "VACUUM"}},
         "Unknown maintenance action: VACUUM"},
        {"dropped table",
         {{"connectionId", "pg"}, {"schema", "public"}, {"table", "gone"}, {"action", "vacuum"}},
         "db error"},
    };
    for (const auto &b : kBad) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(err("run_maintenance", b.payload), b.error);
    }

    // A table the user may not maintain (a shared catalogue: superuser only, even for the
    // database's owner): the server skips it with a warning, which is the failure.
    EXPECT_EQ(err("run_maintenance",
                  {{"connectionId", "pg"}, {"schema", "pg_catalog"}, {"table", "pg_database"}, {"action", "vacuum"}}),
              "VACUUM did not run on pg_catalog.pg_database: WARNING: skipping \"pg_database\" --- only superuser "
              "can vacuum it");
    // The statement itself succeeds on the server; the warning is the one sign that nothing was
    // done. The wording after the colon is the server's, so this expectation depends on its
    // version and language.
    EXPECT_EQ(err("run_maintenance",
                  {{"connectionId", "pg"}, {"schema", "pg_catalog"}, {"table", "pg_database"}, {"action", "analyze"}}),
              "ANALYZE did not run on pg_catalog.pg_database: WARNING: skipping \"pg_database\" --- only superuser "
              "can analyze it");
    // An earlier statement's warnings are not this one's.
    ok("execute_query", {{"connectionId", "pg"}, {"query", "DO $$ BEGIN RAISE WARNING 'skipping nothing'; END $$"}});
    // The warning raised just before starts with the same word as the server's own skip warnings.
    // Had it been kept from the earlier statement, this VACUUM would be reported as not run.
    EXPECT_EQ(ok("run_maintenance",
                 {{"connectionId", "pg"}, {"schema", "public"}, {"table", "users"}, {"action", "vacuum"}})["message"],
              "VACUUM completed on public.users");
}

// ---- table DDL

namespace {

// A tunnel registered under a connection id, listening nowhere: only its local port is read.
struct PortOnlyTunnel : session::SshTunnel {
    explicit PortOnlyTunnel(std::uint16_t p) : port(p) {}
    std::uint16_t local_port() const override { return port; }
    std::uint16_t port;
};

// PATH pointed at an empty folder for the life of the guard, so no system pg_dump is found.
struct NoSystemTools {
    std::string old;
    explicit NoSystemTools(const std::filesystem::path &empty) {
        const char *p = std::getenv("PATH");
        old = p ? p : "";
        std::filesystem::create_directories(empty);
        // The environment belongs to the whole process, so the change reaches whatever is started
        // while the guard lives. The guard must therefore outlive the calls that depend on it.
        setenv("PATH", empty.c_str(), 1);
    }
    ~NoSystemTools() { setenv("PATH", old.c_str(), 1); }
};

// A bundled stand-in for pg_dump that writes back what it was given.
void install_echo_pg_dump(const std::filesystem::path &resources) {
    // The script prints one argument per line, then the password line if PGPASSWORD is set at all,
    // even to nothing, then the TLS settings. It answers --version separately, without echoing. An
    // argument that contains "fail" in its double quotes, such as --table="public"."fail", makes
    // it write credentials to standard error and exit with 3. It uses shell built-ins alone,
    // because it runs while PATH points to an empty folder.
    auto dir = resources / "pg_tools";
    std::filesystem::create_directories(dir);
    auto path = dir / "pg_dump";
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before it is made executable and run. A file still open for writing could not be started.
    std::ofstream(path) << R"(#!/bin/sh
if [ "$1" = "--version" ]; then echo "pg_dump (PostgreSQL) 15"; exit 0; fi
for a in "$@"; do printf '%s\n' "$a"; done
if [ "${PGPASSWORD+set}" = set ]; then printf 'PGPASSWORD=[%s]\n' "$PGPASSWORD"; fi
printf 'TLS=[%s %s %s %s]\n' "$PGSSLMODE" "$PGSSLROOTCERT" "$PGSSLCERT" "$PGSSLKEY"
case "$*" in *'"fail"'*) printf 'boom for postgresql://u:pw@h:1/db password=hunter2 end\n' >&2; exit 3;; esac
)";
    chmod(path.c_str(), 0755);
}

} // namespace

struct PgTableDdl : PgDetails {
    // A saved connection, its stored password (when given), and the open connection under its id.
    std::string open_saved(const std::string &db, Json fields, const std::optional<std::string> &password) {
        // The given fields are laid over these defaults, so a test can replace the host as well as
        // add a port, a user or a database.
        Json input{{"name", "ddl"}, {"db_type", "postgresql"}, {"host", s.host}, {"tag_ids", Json::array()}};
        for (auto &[k, v] : fields.items())
            input[k] = v;
        std::string id = ok("create_connection", {{"input", input}})["id"].get<std::string>();
        if (password) ok("save_connection_password", {{"connectionId", id}, {"password", *password}});
        // The live session takes its settings from the fixture and the db argument, not from the
        // record just saved. The tests use this to make the two disagree and see which one pg_dump
        // follows.
        connect(id, db);
        return id;
    }
    Json ddl(const std::string &id, const char *schema, const char *table) {
        return ok("get_table_ddl", {{"connectionId", id}, {"schema", schema}, {"table", table}});
    }
};

TEST_F(PgTableDdl, RealPgDumpOfPagila) {
    KV_REQUIRE_PAGILA();
    std::string id =
        open_saved(pagila_name, {{"port", s.port}, {"username", s.user}, {"database", pagila_name}}, s.password);
    std::string text = ddl(id, "public", "film").get<std::string>();
    EXPECT_NE(text.find("CREATE TABLE public.film ("), std::string::npos) << text.substr(0, 400);
    EXPECT_NE(text.find("film_fulltext_trigger"), std::string::npos);
    // Ownership is left out of the dump, so the text can be run by a user who lacks the original
    // owner's role.
    EXPECT_EQ(text.find("OWNER TO"), std::string::npos);
    EXPECT_GT(text.size(), 400u); // answered whole, not cut like an error

    // pg_dump's own failure: its standard error is the answer.
    std::string e = err("get_table_ddl", {{"connectionId", id}, {"schema", "public"}, {"table", "no_such"}});
    EXPECT_NE(e.find("no matching tables were found"), std::string::npos) << e;

    // The live session, not the saved record, says where to connect: the record's port is closed
    // and names another database, and a tunnel registered under a direct connection's id is no
    // way to it either.
    std::string via = open_saved(
        pagila_name, {{"host", "localhost"}, {"port", test::closed_port()}, {"username", s.user}, {"database", "x"}},
        s.password);
    EXPECT_NE(ddl(via, "public", "film").get<std::string>().find("CREATE TABLE public.film ("), std::string::npos);
    // A dump that went by way of this tunnel would meet a closed port and fail, so success shows
    // that the tunnel was ignored.
    t.app->state().ssh_tunnels.lock()->insert_ssh_tunnel(via, std::make_unique<PortOnlyTunnel>(test::closed_port()));
    EXPECT_NE(ddl(via, "public", "film").get<std::string>().find("CREATE TABLE public.film ("), std::string::npos);
}

TEST_F(PgTableDdl, ArgumentsEnvironmentAndFailures) {
    std::string db = make_database("ddl");
    NoSystemTools no_path(t.dir / "empty-bin");
    const auto resources = t.app->resource_dir();

    // Nothing on PATH and nothing bundled.
    std::string bare = open_saved(db, {{"port", s.port}, {"username", s.user}, {"database", db}}, s.password);
    EXPECT_EQ(err("get_table_ddl", {{"connectionId", bare}, {"schema", "public"}, {"table", "t"}}),
              "pg_dump not found. Install PostgreSQL client tools or use the bundled tools to copy table schema.");

    // Installed while the app runs, after a failed lookup. The next call finds it, so an earlier
    // miss must not be remembered.
    install_echo_pg_dump(resources);
    // A path with no file behind it. Handing it over for the password file and the certificates
    // keeps the client library from picking up files in the home folder of whoever runs the test.
    const std::string none = "/nonexistent/korvanta-no-file";
    auto expected = [&](const std::string &db_name, const std::string &pattern, const std::string &password) {
        return fmt::format("--dbname=host='{}' port='{}' user='{}' dbname='{}' connect_timeout='10' "
                           "passfile='{}' gssencmode='disable'\n--schema-only\n--no-owner\n--table={}\n"
                           "--no-password\nPGPASSWORD=[{}]\nTLS=[disable {} {} {}]\n",
                           s.host, s.port, s.user, db_name, none, pattern, password, none, none, none);
    };
    // The schema has a space, and the table looks like an option with a wildcard. Since the
    // pattern is quoted and joined to --table= in one argument, it can be read neither as an
    // option nor as a pattern.
    EXPECT_EQ(ddl(bare, "My Schema", "-t*").get<std::string>(), expected(db, R"("My Schema"."-t*")", s.password));

    // No password stored: the one the session was opened with. A saved record that names no user
    // or database, or another one: the live connection's.
    std::string session_only = open_saved(db, {{"port", s.port}, {"database", "elsewhere"}}, std::nullopt);
    EXPECT_EQ(ddl(session_only, "public", "t").get<std::string>(), expected(db, R"("public"."t")", s.password));

    // A switch to another database (a new db_connect under the same id) is what pg_dump reads.
    std::string other = make_database("ddl2");
    connect(session_only, other);
    // The quote inside the name is doubled for the pattern, and the dot and percent sign need
    // nothing beyond the outer quotes. The database name has changed to the new one.
    EXPECT_EQ(ddl(session_only, "public", "a\"b.c%d").get<std::string>(),
              expected(other, R"("public"."a""b.c%d")", s.password));

    // A tunnel under the id of a direct connection changes nothing.
    t.app->state().ssh_tunnels.lock()->insert_ssh_tunnel(bare, std::make_unique<PortOnlyTunnel>(40123));
    EXPECT_EQ(ddl(bare, "public", "t").get<std::string>(), expected(db, R"("public"."t")", s.password));

    // A failing run: its standard error, sanitised.
    EXPECT_EQ(err("get_table_ddl", {{"connectionId", bare}, {"schema", "public"}, {"table", "fail"}}),
              "boom for [redacted-url:///db [redacted] end\n");

    // Open without a saved record: the live settings are all it needs.
    connect("unsaved", db);
    EXPECT_EQ(ddl("unsaved", "public", "t").get<std::string>(), expected(db, R"("public"."t")", s.password));
    // An id with no live connection is refused, even though the program is now available.
    EXPECT_EQ(err("get_table_ddl", {{"connectionId", "nope"}, {"schema", "public"}, {"table", "t"}}),
              "Connection not found");
}

TEST_F(PgTableDdl, RealPgDumpThroughAnSshTunnel) {
    KV_REQUIRE_PAGILA();
    test::SshServer ssh = test::ssh_server();
    // The tunnel checks the server against ~/.ssh/known_hosts: a private HOME that knows it.
    std::optional<std::string> old_home;
    // The value is kept as an optional because an unset HOME and an empty one are different
    // states, and the guard below restores whichever it was.
    if (const char *h = std::getenv("HOME")) old_home = h;
    auto home = t.dir / "home";
    std::filesystem::create_directories(home / ".ssh");
    std::filesystem::copy_file(ssh.known_hosts, home / ".ssh/known_hosts");
    // Has to be set before db_connect opens the tunnel, as that is when the server's key is looked
    // up.
    setenv("HOME", home.c_str(), 1);
    struct Restore {
        std::optional<std::string> v;
        ~Restore() { v ? setenv("HOME", v->c_str(), 1) : unsetenv("HOME"); }
    } restore{old_home};

    // The saved host cannot be reached: only the tunnel leads to the server.
    Json input{{"name", "ssh"},      {"db_type", "postgresql"}, {"host", "kv-nowhere.invalid"}, {"port", s.port},
               {"username", s.user}, {"database", pagila_name}, {"tag_ids", Json::array()}};
    std::string id = ok("create_connection", {{"input", input}})["id"].get<std::string>();
    ok("save_connection_password", {{"connectionId", id}, {"password", s.password}});
    // The live settings name the real host and the SSH server. The saved record has the
    // unreachable host and knows nothing of SSH, so a dump that went by the record would fail.
    Json cfg{{"db_type", "postgresql"},
             {"host", s.host},
             {"port", s.port},
             {"username", s.user},
             {"password", s.password},
             {"database", pagila_name},
             {"ssh_host", ssh.host},
             {"ssh_port", ssh.port},
             {"ssh_user", ssh.user},
             {"ssh_auth_method", "key"},
             {"ssh_private_key_path", ssh.key}};
    ASSERT_EQ(ok("db_connect", {{"connectionId", id}, {"config", cfg}}), Json(nullptr));
    // Makes sure there is a tunnel at all. Without this check, a session opened directly to s.host
    // would let the dump below succeed and prove nothing.
    ASSERT_TRUE(t.app->state().ssh_tunnels.lock()->ssh_tunnel_port(id).has_value());

    EXPECT_NE(ddl(id, "public", "actor").get<std::string>().find("CREATE TABLE public.actor ("), std::string::npos);
    // The saved record and its password remain after the disconnect, yet the next call is refused:
    // the DDL command needs a live connection.
    ok("db_disconnect", {{"connectionId", id}});
    EXPECT_EQ(err("get_table_ddl", {{"connectionId", id}, {"schema", "public"}, {"table", "actor"}}),
              "Connection not found");
}

namespace {

// ~/.ssh/known_hosts that knows the test SSH server, in a private HOME for the guard's life.
struct KnownSshHome {
    std::optional<std::string> old;
    KnownSshHome(const std::filesystem::path &home, const std::string &known_hosts) {
        if (const char *h = std::getenv("HOME")) old = h;
        std::filesystem::create_directories(home / ".ssh");
        // Overwriting allows the same folder to be used again; without the option, copying onto an
        // existing file throws.
        std::filesystem::copy_file(known_hosts, home / ".ssh/known_hosts",
                                   std::filesystem::copy_options::overwrite_existing);
        setenv("HOME", home.c_str(), 1);
    }
    // Sets the old value again, or removes HOME if it was not set before.
    ~KnownSshHome() { old ? setenv("HOME", old->c_str(), 1) : unsetenv("HOME"); }
};

} // namespace

// pg_dump reaches the server the way the session does: verify-full TLS with a client certificate
// (the certificate user has no password and may log in only so), directly and through the SSH
// tunnel, where loopback is dialled and the certificate is checked against the host name.
TEST_F(PgTableDdl, RealPgDumpOverVerifiedTlsDirectAndThroughTheSshTunnel) {
    std::string db = make_database("tls");
    // The grant comes last because ALL TABLES covers just the tables that exist at that moment.
    // The certificate user needs SELECT since pg_dump locks a table before describing it. mixedXY
    // is the bait: it would match mixed*? if those characters were taken as wildcards.
    conn(db)->exec_script(fmt::format(
        R"(CREATE TABLE public."a""b.c%d" (id int PRIMARY KEY, "v""w" text);
           CREATE TABLE public."mixed*?" (id int); CREATE TABLE public."mixedXY" (id int);
           CREATE TABLE public.ab (id int);
           GRANT SELECT ON ALL TABLES IN SCHEMA public TO "{}";)",
        s.cert_user));
    const std::string certs = test::certs_dir();
    // These TLS settings go to the live session alone; the saved record below has none of them. A
    // dump that succeeds must therefore have taken the mode and the certificate files from the
    // session.
    Json tls{{"db_type", "postgresql"},
             {"host", "localhost"},
             {"port", s.port},
             {"username", s.cert_user},
             {"database", db},
             {"ssl_mode", "verify-full"},
             {"ssl_ca_path", certs + "/ca.crt"},
             {"ssl_cert_path", certs + "/client.crt"},
             {"ssl_key_path", certs + "/client.key"}};
    Json input{{"name", "tls"},           {"db_type", "postgresql"}, {"host", "localhost"},     {"port", s.port},
               {"username", s.cert_user}, {"database", db},          {"tag_ids", Json::array()}};
    std::string id = ok("create_connection", {{"input", input}})["id"].get<std::string>();
    auto dump_of = [&](const char *table) { return ddl(id, "public", table).get<std::string>(); };
    // Kept as one function so that the direct connection and the one through the tunnel are held
    // to the same expectations.
    auto check_dumps = [&] {
        std::string odd = dump_of("a\"b.c%d");
        EXPECT_NE(odd.find(R"(CREATE TABLE public."a""b.c%d" ()"), std::string::npos) << odd;
        EXPECT_EQ(odd.find("mixed"), std::string::npos);
        std::string star = dump_of("mixed*?");
        EXPECT_NE(star.find(R"(CREATE TABLE public."mixed*?" ()"), std::string::npos) << star;
        EXPECT_EQ(star.find("mixedXY"), std::string::npos) << "the pattern characters are the name's own";
    };

    ASSERT_EQ(ok("db_connect", {{"connectionId", id}, {"config", tls}}), Json(nullptr));
    check_dumps();

    test::SshServer ssh = test::ssh_server();
    // Must be in place before the second db_connect, which checks the SSH server's key, and it
    // stays until the end of the test.
    KnownSshHome home(t.dir / "home", ssh.known_hosts);
    // The same settings plus SSH, under the same id, so the new session takes the place of the
    // direct one. The host stays "localhost", the name that the certificate is checked against.
    Json via = tls;
    via["ssh_host"] = ssh.host;
    via["ssh_port"] = ssh.port;
    via["ssh_user"] = ssh.user;
    via["ssh_auth_method"] = "key";
    via["ssh_private_key_path"] = ssh.key;
    ASSERT_EQ(ok("db_connect", {{"connectionId", id}, {"config", via}}), Json(nullptr));
    ASSERT_TRUE(t.app->state().ssh_tunnels.lock()->ssh_tunnel_port(id).has_value());
    check_dumps();

    // The tunnel gone while the connection stays registered: pg_dump never dials its old port.
    t.app->state().ssh_tunnels.lock()->remove_ssh_tunnel(id);
    // The session's settings still say SSH, so a missing tunnel is an error and not a reason to
    // dial the host directly. This is the reverse of a direct connection, where a tunnel under the
    // same id is ignored.
    EXPECT_EQ(err("get_table_ddl", {{"connectionId", id}, {"schema", "public"}, {"table", "ab"}}),
              "pg_dump needs the connection's SSH tunnel, which is closed: reconnect and try again");
}

// A dump that cannot finish (the table is locked by another session) is killed after the limit.
TEST_F(PgTableDdl, PgDumpIsStoppedAfterItsTimeLimit) {
    std::string db = make_database("slow");
    auto holder = conn(db);
    // Created in a statement of its own before the transaction begins, so the table is committed
    // and pg_dump can see it.
    holder->exec_script("CREATE TABLE held (id int)");
    // pg_dump takes a shared lock on the tables it dumps, which conflicts with ACCESS EXCLUSIVE.
    // It will wait as long as this transaction stays open.
    holder->exec_script("BEGIN; LOCK TABLE held IN ACCESS EXCLUSIVE MODE;");
    const pg::ConnectParams p = test::pg_params(s, db);
    // Resolved as the app does it, so the test works with either a bundled or an installed
    // pg_dump.
    const std::string program = programs::resolve_pg_tool(t.app->resource_dir(), "pg_dump").path;
    try {
        // Called directly and not through the command, because this is where a short limit can be
        // passed in.
        catalog::copy_table_schema_pg_dump("public", "held", p, program, std::chrono::milliseconds(1500));
        // Reached when the call returns normally, which would mean that the lock did not hold the
        // dump back. Without this line the test would pass in that case.
        ADD_FAILURE() << "the dump finished although the table was locked";
    } catch (const Error &e) {
        // The limit is 1500 ms and the message says 1 s: the time is given in whole seconds,
        // rounded down.
        EXPECT_EQ(std::string(e.what()), "pg_dump did not finish within 1 s and was stopped");
    }
    // Ends the transaction and with it the lock. The call that follows passes no limit and so runs
    // with the default one.
    holder->exec_script("ROLLBACK");
    // With the lock gone the same call dumps the table.
    EXPECT_NE(catalog::copy_table_schema_pg_dump("public", "held", p, program).find("CREATE TABLE public.held ("),
              std::string::npos);
}
