// Catalogue details on real SQLite files: the schema graph of Chinook and of edge-case tables, the
// stored table DDL, and the empty lists and refusals of the PostgreSQL-only details.
#include "drivers/sqlite/sqlite.hpp"
#include "support/files.hpp"
#include "support/sqlite_fixtures.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

using namespace korvanta;

namespace {

using test::read_file;

// The result points into `list`, so the list has to outlive it, and it is null when no entry
// matches. The first match wins. Entries without the key are passed over before the lookup,
// because a const Json object must not be indexed with a key it lacks.
const Json *find_by(const Json &list, const char *key, const std::string &value) {
    for (const auto &e : list)
        if (e.contains(key) && e[key] == value) return &e;
    return nullptr;
}

// The empty struct only gives these tests their own suite name; connecting, making files and
// calling commands come from the base fixture.
struct SqliteDetails : test::SqliteAppTest {};

} // namespace

TEST_F(SqliteDetails, SchemaGraphOfChinook) {
    const char *fixtures = std::getenv("KV_FIXTURES");
    // The check has to come before the path is built below, since a std::string cannot be made
    // from a null pointer.
    if (!fixtures) GTEST_SKIP() << "KV_FIXTURES is not set";
    connect("lite", make_file("chinook.db", read_file(std::string(fixtures) + "/chinook/Chinook_Sqlite.sql")));
    Json g = ok("get_schema_graph", {{"connectionId", "lite"}, {"schema", "main"}});
    std::vector<std::string> names;
    for (const auto &tbl : g["tables"])
        names.push_back(tbl["name"].get<std::string>());
    // Comparing vectors fixes the order as well as the set, so the graph has to list the tables by
    // name.
    EXPECT_EQ(names, (std::vector<std::string>{"Album", "Artist", "Customer", "Employee", "Genre", "Invoice",
                                               "InvoiceLine", "MediaType", "Playlist", "PlaylistTrack", "Track"}));
    // A reference into `g`, which stays alive and unchanged to the end of the test.
    const Json &album = *find_by(g["tables"], "name", "Album");
    EXPECT_EQ(album["schema"], "main");
    EXPECT_EQ(album["table_type"], "TABLE");
    // The whole object is compared, so an extra or missing key fails as well as a wrong value.
    // `is_unique` is true here because AlbumId is the primary key.
    EXPECT_EQ(album["columns"][0], (Json{{"name", "AlbumId"},
                                         {"data_type", "INTEGER"},
                                         {"is_pk", true},
                                         {"is_fk", false},
                                         {"is_unique", true},
                                         {"is_nullable", false},
                                         {"fk_ref", nullptr}}));
    EXPECT_EQ(album["columns"][1]["data_type"], "NVARCHAR(160)");
    // `fk_ref` is the triple of schema, table and column; a column that refers to nothing has null
    // there, as AlbumId does above.
    EXPECT_EQ(album["columns"][2]["fk_ref"], Json::array({"main", "Artist", "ArtistId"}));

    std::map<std::string, std::string> card;
    // Keyed as "table.column", for example "Album.ArtistId". A relationship absent from the graph
    // reads back as an empty string through operator[], so it fails the comparisons below instead
    // of passing unnoticed.
    for (const auto &r : g["relationships"])
        card[r["source_table"].get<std::string>() + "." + r["source_column"].get<std::string>()] =
            r["cardinality"].get<std::string>();
    // The left side tells whether the referring column may be null: a NOT NULL column gives "1:N",
    // a nullable one "0..N".
    EXPECT_EQ(card["Album.ArtistId"], "1:N");
    EXPECT_EQ(card["Track.AlbumId"], "0..N");
    // Composite primary key members are not one-to-one on their own, and never "N:M" on SQLite.
    EXPECT_EQ(card["PlaylistTrack.PlaylistId"], "1:N");
    EXPECT_EQ(card["PlaylistTrack.TrackId"], "1:N");
    EXPECT_EQ(card["Employee.ReportsTo"], "0..N");
}

TEST_F(SqliteDetails, SchemaGraphEdgeCases) {
    // Each object has its own trap. The quote in "o'brien" breaks SQL that pastes the name between
    // quotes, AUTOINCREMENT makes SQLite add sqlite_sequence to the file, and "sqlitefoo" would be
    // caught by a LIKE pattern of 'sqlite_%', where the underscore stands for any one character.
    connect("lite", make_file("edge.db", R"(
        CREATE TABLE parent (id INTEGER PRIMARY KEY, code TEXT UNIQUE);
        CREATE TABLE "o'brien" (id INTEGER PRIMARY KEY, untyped, p INTEGER REFERENCES parent(id),
                                implicit INTEGER REFERENCES parent, u TEXT UNIQUE REFERENCES parent(code),
                                nn INTEGER NOT NULL REFERENCES parent(id));
        CREATE VIEW v AS SELECT id FROM parent;
        CREATE TABLE sqlitefoo (a);
        CREATE TABLE counter (id INTEGER PRIMARY KEY AUTOINCREMENT);
        INSERT INTO counter DEFAULT VALUES;
    )"));
    Json g = ok("get_schema_graph", {{"connectionId", "lite"}, {"schema", "main"}});
    std::vector<std::string> names;
    for (const auto &tbl : g["tables"])
        names.push_back(tbl["name"].get<std::string>());
    // sqlite_sequence is SQLite's own; "sqlitefoo" is the user's.
    EXPECT_EQ(names, (std::vector<std::string>{"counter", "o'brien", "parent", "sqlitefoo", "v"}));
    EXPECT_EQ((*find_by(g["tables"], "name", "v"))["table_type"], "VIEW");

    const Json &ob = *find_by(g["tables"], "name", "o'brien");
    // The column was declared without a type, and the graph reports TEXT for it rather than an
    // empty string.
    EXPECT_EQ((*find_by(ob["columns"], "name", "untyped"))["data_type"], "TEXT");
    // `REFERENCES parent` names no column, and SQLite then reports no target column for the key.
    // The graph treats such a column as an ordinary one, and the list of relationships below has
    // no entry for it either.
    const Json &implicit = *find_by(ob["columns"], "name", "implicit");
    EXPECT_EQ(implicit["is_fk"], false);
    EXPECT_EQ(implicit["fk_ref"], nullptr);
    // UNIQUE is not looked at on SQLite: is_unique follows the primary key only.
    EXPECT_EQ((*find_by(ob["columns"], "name", "u"))["is_unique"], false);

    // The array comparison fixes the order too: p, u and nn, as the table declares them. Column u
    // is UNIQUE and still gets "0..N", which is what a nullable column without the primary key
    // gets; nn is NOT NULL and gets "1:N".
    Json want = Json::array();
    for (auto [col, to, card] :
         {std::tuple{"p", "id", "0..N"}, std::tuple{"u", "code", "0..N"}, std::tuple{"nn", "id", "1:N"}})
        want.push_back(Json{{"source_schema", "main"},
                            {"source_table", "o'brien"},
                            {"source_column", col},
                            {"target_schema", "main"},
                            {"target_table", "parent"},
                            {"target_column", to},
                            {"cardinality", card}});
    EXPECT_EQ(g["relationships"], want);
}

TEST_F(SqliteDetails, SchemaGraphCompositeKeys) {
    // The foreign key of `swapped` names the target columns in the opposite order to pair's
    // primary key, so p must lead to y and q to x; pairing by key position would turn them round.
    // `ext` and `link` each meet only half of the one-to-one rule: ext.id is a whole primary key
    // inside a two-column foreign key, and link.a is a one-column foreign key on half of a primary
    // key.
    connect("lite", make_file("keys.db", R"(
        CREATE TABLE pair (x INTEGER NOT NULL, y INTEGER NOT NULL, PRIMARY KEY (x, y));
        CREATE TABLE swapped (p INTEGER, q INTEGER, FOREIGN KEY (p, q) REFERENCES pair(y, x));
        CREATE TABLE ext (id INTEGER PRIMARY KEY, k INTEGER, FOREIGN KEY (id, k) REFERENCES pair(x, y));
        CREATE TABLE link (a INTEGER NOT NULL REFERENCES pair(x), b INTEGER NOT NULL, PRIMARY KEY (a, b));
        CREATE TABLE one (id INTEGER PRIMARY KEY REFERENCES pair(x));
    )"));
    Json g = ok("get_schema_graph", {{"connectionId", "lite"}, {"schema", "main"}});
    // The map sorts by source column, so this test says nothing about the order of the edges, but
    // an extra or missing edge still fails. An entry reads like "one.id" to "pair.x 0..1:0..1".
    std::map<std::string, std::string> edges;
    for (const auto &r : g["relationships"])
        edges[r["source_table"].get<std::string>() + "." + r["source_column"].get<std::string>()] =
            r["target_table"].get<std::string>() + "." + r["target_column"].get<std::string>() + " " +
            r["cardinality"].get<std::string>();
    // One-to-one only where a one-column foreign key sits on the whole one-column primary key.
    EXPECT_EQ(edges, (std::map<std::string, std::string>{{"ext.id", "pair.x 0..N"},
                                                         {"ext.k", "pair.y 0..N"},
                                                         {"link.a", "pair.x 1:N"},
                                                         {"one.id", "pair.x 0..1:0..1"},
                                                         {"swapped.p", "pair.y 0..N"},
                                                         {"swapped.q", "pair.x 0..N"}}));
}

TEST_F(SqliteDetails, SchemaGraphSchemaAndLookup) {
    connect("lite", make_file("plain.db", "CREATE TABLE a (id INTEGER PRIMARY KEY);"));
    struct Case {
        const char *name;
        Json payload;
        std::string error;
    };
    // The cases also fix the order of the checks. "x;y" is not 'main' either, yet it is reported
    // as an invalid name, so the form of the name is checked before the SQLite rule. The unknown
    // id comes with a valid schema, so that only the lookup can fail.
    const Case kCases[] = {
        {"no schema is public", {{"connectionId", "lite"}}, "SQLite only supports schema 'main', got: public"},
        {"null is public",
         {{"connectionId", "lite"}, {"schema", nullptr}},
         "SQLite only supports schema 'main', got: public"},
        {"case matters",
         {{"connectionId", "lite"}, {"schema", "Main"}},
         "SQLite only supports schema 'main', got: Main"},
        {"bad name first", {{"connectionId", "lite"}, {"schema", "x;y"}}, "Invalid schema name: x;y"},
        {"unknown id", {{"connectionId", "gone"}, {"schema", "main"}}, "Connection not found"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(err("get_schema_graph", c.payload), c.error);
    }
}

TEST_F(SqliteDetails, TableDdlIsTheStoredText) {
    // The uneven spaces and the blank before the semicolon show whether the text is handed back
    // untouched. The index, trigger and view are there so that a lookup which ignores the object's
    // type or owner would return the wrong text.
    connect("lite", make_file("ddl.db", R"(
        CREATE TABLE "Items" (id INTEGER PRIMARY KEY,   name TEXT NOT NULL) ;
        CREATE INDEX items_name ON "Items"(name);
        CREATE TRIGGER items_t AFTER INSERT ON "Items" BEGIN SELECT 1; END;
        CREATE VIEW items_view AS SELECT * FROM "Items";
        CREATE TABLE "it's" (a);
    )"));
    struct Case {
        const char *name;
        std::string table;
        std::string ddl;   // when it succeeds
        std::string error; // when it fails
    };
    // Each case fills either `ddl` or `error`, and an empty `error` marks the ones that succeed.
    // The lookup compares names exactly: "items" fails although SQLite itself would accept it for
    // "Items" in a query.
    const Case kCases[] = {
        {"as written, no semicolon, no index or trigger", "Items",
         "CREATE TABLE \"Items\" (id INTEGER PRIMARY KEY,   name TEXT NOT NULL)", ""},
        {"quote in the name", "it's", "CREATE TABLE \"it's\" (a)", ""},
        {"letter case differs", "items", "", "table DDL not found for items: Query returned no rows"},
        {"a view", "items_view", "", "table DDL not found for items_view: Query returned no rows"},
        {"missing", "nope", "", "table DDL not found for nope: Query returned no rows"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // The schema argument is not used.
        for (const char *schema : {"main", "public"}) {
            // "public" is refused by get_schema_graph on the same kind of connection, but here it
            // must give the same answer as "main".
            Json p{{"connectionId", "lite"}, {"schema", schema}, {"table", c.table}};
            if (c.error.empty())
                EXPECT_EQ(ok("get_table_ddl", p), c.ddl);
            else
                EXPECT_EQ(err("get_table_ddl", p), c.error);
        }
    }
}

TEST_F(SqliteDetails, PostgresOnlyDetailsRefuseOrAnswerEmpty) {
    connect("lite", make_file("plain.db", "CREATE TABLE a (id INTEGER PRIMARY KEY); CREATE INDEX ai ON a(id);"));
    for (const char *cmd :
         {"get_indexes", "get_constraints", "get_functions", "get_triggers", "get_sequences", "get_enums"}) {
        SCOPED_TRACE(cmd);
        // `Json()` is null, so the four values cover a null, a fitting, a foreign and an empty
        // schema, all with the same empty answer.
        for (const Json &schema : {Json(), Json("main"), Json("public"), Json("")})
            EXPECT_EQ(ok(cmd, {{"connectionId", "lite"}, {"schema", schema}}), Json::array());
        // The connection is still looked up first, so an unknown id is an error and not an empty
        // list.
        EXPECT_EQ(err(cmd, {{"connectionId", "gone"}}), "Connection not found");
    }
    EXPECT_EQ(ok("get_extensions", {{"connectionId", "lite"}}), Json::array());
    // Compared as text, which fixes the order of the keys: available, reason, items.
    EXPECT_EQ(dump_json(ok("get_hypertables", {{"connectionId", "lite"}, {"schema", "main"}})),
              R"({"available":false,"reason":"Hypertables are a TimescaleDB (PostgreSQL) feature","items":[]})");
    EXPECT_EQ(err("get_table_columns", {{"connectionId", "lite"}, {"schema", "main"}, {"table", "a"}}),
              "Table columns are PostgreSQL-only");
    // The empty schema and table names do not change the answer: the refusal does not depend on
    // them.
    EXPECT_EQ(err("run_maintenance", {{"connectionId", "lite"}, {"schema", ""}, {"table", ""}, {"action", "x"}}),
              "Maintenance is PostgreSQL-only");
    // Arguments are read before anything runs.
    EXPECT_EQ(err("get_table_columns", {{"connectionId", "lite"}, {"schema", "main"}}),
              "invalid args `table` for command `get_table_columns`: command get_table_columns missing required key "
              "table");
}
