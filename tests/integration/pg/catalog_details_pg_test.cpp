// Catalogue details against the real PostgreSQL: the schema graph, table columns, object lists,
// hypertables, table DDL through pg_dump and maintenance, on the Pagila schema and on small
// databases made for one edge case each.
#include "drivers/pg/pg.hpp"
#include "session/open_connection.hpp"
#include "support/servers.hpp"
#include "support/test_app.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

using namespace korvanta;

namespace {

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::unique_ptr<pg::Conn> pg_conn(const test::PgServer &s, const std::string &db, bool super = false) {
    pg::ConnectParams p;
    p.host = s.host;
    p.port = s.port;
    p.user = super ? s.superuser : s.user;
    p.password = super ? s.superpassword : s.password;
    p.dbname = db;
    return pg::Conn::connect(p);
}

// The Pagila schema, loaded once for the whole program into a database owned by the test user.
std::string pagila_db;

const Json *find_by(const Json &list, const char *key, const std::string &value) {
    for (const auto &e : list)
        if (e.contains(key) && e[key] == value) return &e;
    return nullptr;
}

std::vector<std::string> names_of(const Json &list, const char *key = "name") {
    std::vector<std::string> out;
    for (const auto &e : list)
        out.push_back(e[key].get<std::string>());
    return out;
}

struct PgDetails : ::testing::Test {
    test::TestApp t;
    test::PgServer s = test::pg_server();
    std::vector<std::string> made; // databases to drop at the end

    static void TearDownTestSuite() {
        if (pagila_db.empty()) return;
        auto c = pg_conn(test::pg_server(), test::pg_server().db);
        c->exec_params(fmt::format("DROP DATABASE IF EXISTS \"{}\" WITH (FORCE)", pagila_db));
        pagila_db.clear();
    }

    void SetUp() override { KV_REQUIRE_SERVERS(); }
    void TearDown() override {
        if (made.empty()) return;
        for (const auto &id : t.app->state().open_connections.lock()->ids())
            t.ok("db_disconnect", dump_json(Json{{"connectionId", id}}));
        auto c = conn(s.db);
        for (const auto &db : made)
            c->exec_params(fmt::format("DROP DATABASE IF EXISTS \"{}\" WITH (FORCE)", db));
    }

    std::unique_ptr<pg::Conn> conn(const std::string &db, bool super = false) const { return pg_conn(s, db, super); }
    std::string make_database(const std::string &tag) {
        std::string name = fmt::format("kvdet_{}_{}", tag, getpid());
        auto c = conn(s.db);
        c->exec_params(fmt::format("DROP DATABASE IF EXISTS \"{}\" WITH (FORCE)", name));
        c->exec_params(fmt::format("CREATE DATABASE \"{}\"", name));
        made.push_back(name);
        return name;
    }
    std::string pagila() {
        if (!pagila_db.empty()) return pagila_db;
        const char *fixtures = std::getenv("KV_FIXTURES");
        if (!fixtures) return {};
        std::string name = fmt::format("kvdet_pagila_{}", getpid());
        auto c = conn(s.db);
        c->exec_params(fmt::format("DROP DATABASE IF EXISTS \"{}\" WITH (FORCE)", name));
        c->exec_params(fmt::format("CREATE DATABASE \"{}\"", name));
        pagila_db = name;
        // The dump gives its objects to "postgres"; our user owns them instead, so that the
        // information schema and pg_dump show them to it.
        std::string sql = read_file(std::string(fixtures) + "/pagila/pagila-schema.sql");
        for (std::size_t at = 0; (at = sql.find("OWNER TO postgres;", at)) != std::string::npos;)
            sql.replace(at, 18, fmt::format("OWNER TO \"{}\";", s.user)), at += 10;
        conn(name)->exec_script(sql);
        return name;
    }

    void connect(const std::string &id, const std::string &db) {
        Json cfg{{"db_type", "postgresql"}, {"host", s.host},         {"port", s.port},
                 {"username", s.user},      {"password", s.password}, {"database", db}};
        ASSERT_EQ(t.ok("db_connect", dump_json(Json{{"connectionId", id}, {"config", cfg}})), Json(nullptr));
    }
    Json ok(const std::string &cmd, const Json &payload) { return t.ok(cmd, dump_json(payload)); }
    std::string err(const std::string &cmd, const Json &payload) { return t.err(cmd, dump_json(payload)); }
};

#define REQUIRE_PAGILA()                                                                                               \
    std::string pagila_name = pagila();                                                                                \
    if (pagila_name.empty()) GTEST_SKIP() << "KV_FIXTURES is not set"

} // namespace

// ---- schema graph

TEST_F(PgDetails, SchemaGraphOfPagila) {
    REQUIRE_PAGILA();
    connect("pg", pagila_name);
    for (const Json &payload : {Json{{"connectionId", "pg"}}, Json{{"connectionId", "pg"}, {"schema", nullptr}},
                                Json{{"connectionId", "pg"}, {"schema", "public"}}}) {
        SCOPED_TRACE(dump_json(payload));
        Json g = ok("get_schema_graph", payload);
        auto names = names_of(g["tables"]);
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
        // Partitioned parent and its partitions are tables, views are views; the materialised
        // view is left out.
        ASSERT_NE(find_by(g["tables"], "name", "payment"), nullptr);
        EXPECT_EQ((*find_by(g["tables"], "name", "payment"))["table_type"], "BASE TABLE");
        EXPECT_EQ((*find_by(g["tables"], "name", "payment_p2022_01"))["table_type"], "BASE TABLE");
        EXPECT_EQ((*find_by(g["tables"], "name", "film_list"))["table_type"], "VIEW");
        EXPECT_EQ(find_by(g["tables"], "name", "rental_by_category"), nullptr);

        const Json &film = *find_by(g["tables"], "name", "film");
        EXPECT_EQ(film["schema"], "public");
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
        EXPECT_EQ((*find_by(film["columns"], "name", "language_id"))["fk_ref"],
                  Json::array({"public", "language", "language_id"}));

        // Relationships follow the rows: table name, then column number; one per fk column.
        std::map<std::string, std::string> card;
        std::size_t fk_columns = 0;
        for (const auto &tbl : g["tables"])
            for (const auto &c : tbl["columns"])
                if (c["is_fk"].get<bool>()) ++fk_columns;
        EXPECT_EQ(g["relationships"].size(), fk_columns);
        for (const auto &r : g["relationships"])
            card[r["source_table"].get<std::string>() + "." + r["source_column"].get<std::string>()] =
                r["cardinality"].get<std::string>();
        EXPECT_EQ(card["film_actor.actor_id"], "N:M");
        EXPECT_EQ(card["film_actor.film_id"], "N:M");
        EXPECT_EQ(card["film_category.category_id"], "N:M");
        EXPECT_EQ(card["address.city_id"], "1:N");
        EXPECT_EQ(card["film.original_language_id"], "0..N");
    }
}

TEST_F(PgDetails, SchemaGraphEdgeCases) {
    std::string db = make_database("graph");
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
    EXPECT_EQ(names_of(g["tables"]),
              (std::vector<std::string>{"Apple", "Zebra", "apple", "order_item", "orders", "pair", "pet", "typed"}));
    std::map<std::string, std::string> card;
    for (const auto &r : g["relationships"])
        card[r["source_table"].get<std::string>() + "." + r["source_column"].get<std::string>()] =
            r["cardinality"].get<std::string>();
    EXPECT_EQ(card, (std::map<std::string, std::string>{{"Apple.id", "1:1"},
                                                        {"order_item.order_id", "N:M"},
                                                        {"order_item.product_id", "N:M"},
                                                        {"pet.owner", "1:N"},
                                                        {"pet.vet", "0..N"},
                                                        {"pet.tag", "0..1:0..1"},
                                                        {"pet.c1", "0..N"},
                                                        {"pet.c2", "0..N"}}));
    // A composite key: both members point at the one referenced column the catalogue gives first.
    const Json *r1 = nullptr, *r2 = nullptr;
    for (const auto &r : g["relationships"]) {
        if (r["source_column"] == "c1") r1 = &r;
        if (r["source_column"] == "c2") r2 = &r;
    }
    ASSERT_TRUE(r1 && r2);
    EXPECT_EQ((*r1)["target_column"], (*r2)["target_column"]);
    EXPECT_EQ((*r1)["target_table"], "pair");
    const Json &pet = *find_by(g["tables"], "name", "pet");
    // A dropped column is gone; the later column follows.
    EXPECT_EQ(names_of(pet["columns"]), (std::vector<std::string>{"id", "owner", "vet", "tag", "c1", "c2", "c3"}));
    EXPECT_EQ((*find_by(pet["columns"], "name", "tag"))["is_unique"], true);
    const Json &typed = *find_by(g["tables"], "name", "typed");
    EXPECT_EQ(typed["columns"][0]["data_type"], "character varying(255)");
    EXPECT_EQ(typed["columns"][1]["data_type"], "numeric(10,2)");
    EXPECT_EQ(typed["columns"][2]["data_type"], "integer[]");

    // A foreign key into another schema: the target is not among that schema's tables.
    Json o = ok("get_schema_graph", {{"connectionId", "pg"}, {"schema", "other"}});
    ASSERT_EQ(o["relationships"].size(), 1u);
    EXPECT_EQ(o["relationships"][0], (Json{{"source_schema", "other"},
                                           {"source_table", "remote"},
                                           {"source_column", "id"},
                                           {"target_schema", "public"},
                                           {"target_table", "Zebra"},
                                           {"target_column", "id"},
                                           {"cardinality", "1:1"}}));
    EXPECT_EQ(dump_json(ok("get_schema_graph", {{"connectionId", "pg"}, {"schema", "empty one"}})),
              R"({"tables":[],"relationships":[]})");
    EXPECT_EQ(dump_json(ok("get_schema_graph", {{"connectionId", "pg"}, {"schema", "nowhere"}})),
              R"({"tables":[],"relationships":[]})");
}

TEST_F(PgDetails, SchemaGraphFailures) {
    // The schema check runs before the lookup: an unknown id still hears about the name.
    EXPECT_EQ(err("get_schema_graph", {{"connectionId", "nope"}, {"schema", "a--b"}}), "Invalid schema name: a--b");
    EXPECT_EQ(err("get_schema_graph", {{"connectionId", "nope"}, {"schema", ""}}), "Schema name cannot be empty");
    EXPECT_EQ(err("get_schema_graph", {{"connectionId", "nope"}}), "Connection not found");

    std::string db = make_database("graphfail");
    connect("pg", db);
    int pid = 0;
    {
        auto reg = t.app->state().open_connections.lock();
        pid = std::get<session::PostgresConnection>(*reg->peek("pg")).client->backend_pid();
    }
    conn(s.db)->exec_params("SELECT pg_terminate_backend($1::int)", {std::to_string(pid)});
    // The detailed form: the kind and, for a server report, its fields.
    std::string e = err("get_schema_graph", {{"connectionId", "pg"}});
    EXPECT_EQ(e.rfind("Error { kind: ", 0), 0u) << e;
}
