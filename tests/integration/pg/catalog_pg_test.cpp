// Catalogue lists against the real PostgreSQL: Chinook, every kind of relation, and a database
// with hundreds of schemas and thousands of tables.
#include "session/open_connection.hpp"
#include "support/json_lists.hpp"
#include "support/pg_fixtures.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

using namespace korvanta;

namespace {

using test::strings;
using test::table;

// Our sessions go first when it ends, so the databases can be dropped.
struct PgCatalog : test::PgAppTest {
    PgCatalog() : PgAppTest("kvcat") {}
};

} // namespace

TEST_F(PgCatalog, Chinook) {
    // Chinook is loaded beforehand and only read here. The name comes from the environment, so the
    // test is skipped, not failed, where the variable is not set.
    const char *chinook = std::getenv("KV_PG_CHINOOK_DB");
    if (!chinook) GTEST_SKIP() << "KV_PG_CHINOOK_DB is not set";
    connect("pg", chinook);

    // The list covers the whole server, where databases of other tests may exist too, so only
    // order and membership are checked, not an exact list.
    auto dbs = strings(ok("get_databases", {{"connectionId", "pg"}}));
    EXPECT_TRUE(std::is_sorted(dbs.begin(), dbs.end()));
    for (const char *want : {"postgres", "testdb", chinook})
        EXPECT_NE(std::find(dbs.begin(), dbs.end(), want), dbs.end()) << want;
    // Every PostgreSQL cluster is created with these two templates, so finding one here means that
    // the filter on template databases is gone.
    for (const char *never : {"template0", "template1"})
        EXPECT_EQ(std::find(dbs.begin(), dbs.end(), never), dbs.end()) << never;

    // An exact match: pg_catalog and information_schema exist in this database as well and must
    // not be listed.
    EXPECT_EQ(ok("get_schemas", {{"connectionId", "pg"}}), Json::array({"public"}));

    // Written in the order the command must return, sorted by name; a name that is a prefix of
    // another comes first, as invoice before invoice_line.
    Json expected = Json::array();
    for (const char *n : {"album", "artist", "customer", "employee", "genre", "invoice", "invoice_line", "media_type",
                          "playlist", "playlist_track", "track"})
        expected.push_back(table(n, "public", "BASE TABLE"));
    // A missing schema, a null one and "public" must all give the same list.
    for (const Json &payload : {Json{{"connectionId", "pg"}}, Json{{"connectionId", "pg"}, {"schema", nullptr}},
                                Json{{"connectionId", "pg"}, {"schema", "public"}}}) {
        SCOPED_TRACE(dump_json(payload));
        // Compared as dumped text, so a difference that shows only in the serialized form fails
        // too.
        EXPECT_EQ(dump_json(ok("get_tables", payload)), dump_json(expected));
    }
    // An empty text is a schema of its own, which has nothing.
    EXPECT_EQ(ok("get_tables", {{"connectionId", "pg"}, {"schema", ""}}), Json::array());
}

TEST_F(PgCatalog, KindsOfRelationsAndSchemaNames) {
    std::string db = make_database("kinds");
    {
        // Both setup sessions live in this block only; everything they create is committed before
        // the application connects.
        auto c = conn(db);
        // The schema names cover upper case with a space, non-ASCII letters and a single quote.
        // The default schema gets relations of many kinds side by side, so that one list shows
        // which kinds are admitted.
        c->exec_script("CREATE SCHEMA \"Mixed Case\"; CREATE SCHEMA \"ünï\"; CREATE SCHEMA \"o'neil\";"
                       "CREATE TABLE b_table (id int); CREATE TABLE \"A upper\" (id int);"
                       "CREATE VIEW c_view AS SELECT 1 AS one; CREATE MATERIALIZED VIEW m_view AS SELECT 1 AS one;"
                       "CREATE TABLE p_parent (id int) PARTITION BY RANGE (id);"
                       "CREATE TABLE p_child PARTITION OF p_parent FOR VALUES FROM (0) TO (10);"
                       "CREATE SEQUENCE a_seq; CREATE TYPE a_type AS (x int);"
                       "CREATE TABLE \"Mixed Case\".inner_t (id int); CREATE TABLE \"o'neil\".quoted (id int);");
        // A foreign table needs a wrapper, which only a superuser may create; granted so that the
        // catalogue would show it to our user if the list admitted that kind.
        auto su = conn(db, true);
        // The user name is put in double quotes because it is spliced into the SQL as an
        // identifier, where a parameter cannot be used.
        su->exec_script(fmt::format("CREATE FOREIGN DATA WRAPPER kv_fdw; CREATE SERVER kv_srv FOREIGN DATA WRAPPER "
                                    "kv_fdw; CREATE FOREIGN TABLE public.f_table (a int) SERVER kv_srv;"
                                    "GRANT SELECT ON public.f_table TO \"{}\";",
                                    s.user));
    }
    connect("pg", db);
    // Our own session keeps a temporary schema while the lists run; system schemas never show.
    auto other = conn(db);
    // The server makes a session's temporary schema at its first temporary object, so opening the
    // session alone would not put one in the catalogue. The session has to stay open until the
    // last list is read.
    other->exec_params("CREATE TEMP TABLE scratch (id int)");

    EXPECT_EQ(ok("get_schemas", {{"connectionId", "pg"}}), Json::array({"Mixed Case", "o'neil", "public", "ünï"}));

    // A partitioned parent and its partition both count as BASE TABLE. The materialized view
    // m_view, the sequence a_seq, the composite type a_type and the foreign table f_table live in
    // the same schema and must be absent.
    Json pub = Json::array({table("A upper", "public", "BASE TABLE"), table("b_table", "public", "BASE TABLE"),
                            table("c_view", "public", "VIEW"), table("p_child", "public", "BASE TABLE"),
                            table("p_parent", "public", "BASE TABLE")});
    EXPECT_EQ(dump_json(ok("get_tables", {{"connectionId", "pg"}})), dump_json(pub));
    EXPECT_EQ(ok("get_tables", {{"connectionId", "pg"}, {"schema", "Mixed Case"}}),
              Json::array({table("inner_t", "Mixed Case", "BASE TABLE")}));
    // The schema travels as a parameter: a quote in it is only a character.
    EXPECT_EQ(ok("get_tables", {{"connectionId", "pg"}, {"schema", "o'neil"}}),
              Json::array({table("quoted", "o'neil", "BASE TABLE")}));
    // Schema names match by exact case, and a name that matches nothing gives an empty list, not
    // an error.
    EXPECT_EQ(ok("get_tables", {{"connectionId", "pg"}, {"schema", "mixed case"}}), Json::array());
}

// The listing reads the catalogue directly; it must give exactly the rows information_schema.tables
// gives for base tables and views, the visibility rule by privileges included.
TEST_F(PgCatalog, ListingMatchesInformationSchema) {
    std::string db = make_database("visible");
    {
        // The superuser owns everything in vis, so our user sees there only what a grant opens.
        auto su = conn(db, true);
        // One relation for each way to become visible: INSERT on a table, UPDATE on a single
        // column, TRIGGER on a view. The relations without a grant must stay hidden, though USAGE
        // on the schema is given. The materialized view and the sequence are granted but are of
        // kinds the list leaves out. For vis this comes to by_column, granted and trigger_only.
        su->exec_script(fmt::format(
            "CREATE SCHEMA vis; GRANT USAGE ON SCHEMA vis TO \"{0}\";"
            "CREATE TABLE vis.hidden (id int); CREATE TABLE vis.granted (id int); CREATE TABLE vis.by_column (id int);"
            "CREATE VIEW vis.hidden_view AS SELECT 1 AS one; CREATE VIEW vis.trigger_only AS SELECT 1 AS one;"
            "CREATE MATERIALIZED VIEW vis.mat AS SELECT 1 AS one; CREATE SEQUENCE vis.seq;"
            "CREATE TABLE vis.parted (id int) PARTITION BY LIST (id); CREATE TABLE vis.\"Zed\" (id int);"
            "GRANT INSERT ON vis.granted TO \"{0}\"; GRANT UPDATE (id) ON vis.by_column TO \"{0}\";"
            "GRANT TRIGGER ON vis.trigger_only TO \"{0}\"; GRANT SELECT ON vis.mat TO \"{0}\";"
            "GRANT SELECT ON vis.seq TO \"{0}\";",
            s.user));
        // These two are visible through ownership, with no grant at all.
        conn(db)->exec_script("CREATE TABLE vis_own (id int); CREATE VIEW vis_own_view AS SELECT 1 AS one;");
    }
    connect("pg", db);
    // The reference query must run as the ordinary user: information_schema filters by the
    // privileges of the current role, and a superuser would get the hidden relations too.
    auto c = conn(db);
    c->exec_params("CREATE TEMP TABLE scratch (id int)");
    for (const char *schema : {"vis", "public"}) {
        SCOPED_TRACE(schema);
        // The type filter drops what information_schema.tables also reports, such as foreign and
        // temporary tables.
        pg::Result r = c->exec_params("SELECT table_name, table_schema, table_type FROM information_schema.tables "
                                      "WHERE table_schema = $1 AND table_type IN ('BASE TABLE', 'VIEW') "
                                      "ORDER BY table_name",
                                      {std::string(schema)});
        Json expected = Json::array();
        for (int i = 0; i < r.rows(); ++i)
            expected.push_back(table(*r.text(i, 0), *r.text(i, 1), r.text(i, 2)->c_str()));
        EXPECT_EQ(dump_json(ok("get_tables", {{"connectionId", "pg"}, {"schema", schema}})), dump_json(expected));
    }
}

TEST_F(PgCatalog, OnlySystemSchemas) {
    std::string db = make_database("bare");
    // With public gone, only system schemas are left in this database.
    conn(db)->exec_params("DROP SCHEMA public");
    connect("pg", db);
    EXPECT_EQ(ok("get_schemas", {{"connectionId", "pg"}}), Json::array());
    // Without a schema the command falls back to public, which does not exist here; the answer is
    // still an empty list, not an error.
    EXPECT_EQ(ok("get_tables", {{"connectionId", "pg"}}), Json::array());
    auto dbs = strings(ok("get_databases", {{"connectionId", "pg"}}));
    EXPECT_NE(std::find(dbs.begin(), dbs.end(), db), dbs.end());
}

TEST_F(PgCatalog, HundredsOfSchemasThousandsOfTables) {
    std::string db = make_database("many");
    // Collects the expected names while they are created: these two and s000 to s299, 302 in all.
    std::vector<std::string> schemas{"public", "wide"};
    {
        auto c = conn(db);
        c->exec_params("CREATE SCHEMA wide");
        for (int i = 0; i < 300; ++i) {
            schemas.push_back(fmt::format("s{:03}", i));
            std::string sql = fmt::format("CREATE SCHEMA {0};", schemas.back());
            for (int k = 0; k < 5; ++k)
                sql += fmt::format("CREATE TABLE {}.t{} (id int);", schemas.back(), k);
            sql += fmt::format("CREATE VIEW {}.v AS SELECT 1 AS one;", schemas.back());
            c->exec_script(sql);
        }
        // Twenty scripts of 100 tables: statements sent as one script share a transaction, and
        // each new table holds a lock until it ends, so a single script of 2000 could exhaust the
        // server's lock table. Chunk 3 with k 7 makes w0307.
        for (int chunk = 0; chunk < 20; ++chunk) {
            std::string sql;
            for (int k = 0; k < 100; ++k)
                sql += fmt::format("CREATE TABLE wide.w{:04} (id int);", chunk * 100 + k);
            c->exec_script(sql);
        }
    }
    // Gives public, s000 to s299, wide: the order the command must return.
    std::sort(schemas.begin(), schemas.end());
    connect("pg", db);

    EXPECT_EQ(strings(ok("get_schemas", {{"connectionId", "pg"}})), schemas);
    Json wide = ok("get_tables", {{"connectionId", "pg"}, {"schema", "wide"}});
    // Fatal on purpose: with a wrong count, the comparison by index below would mean little.
    ASSERT_EQ(wide.size(), 2000u);
    // Zero padding makes name order equal to number order, so row 307 must be w0307. The fatal
    // check stops at the first wrong row; otherwise one lost table would report every row after
    // it.
    for (std::size_t i = 0; i < wide.size(); ++i)
        ASSERT_EQ(wide[i], table(fmt::format("w{:04}", i), "wide", "BASE TABLE")) << i;
    // Tables and views are sorted together by name, not grouped by kind.
    EXPECT_EQ(ok("get_tables", {{"connectionId", "pg"}, {"schema", "s150"}}),
              Json::array({table("t0", "s150", "BASE TABLE"), table("t1", "s150", "BASE TABLE"),
                           table("t2", "s150", "BASE TABLE"), table("t3", "s150", "BASE TABLE"),
                           table("t4", "s150", "BASE TABLE"), table("v", "s150", "VIEW")}));
}

TEST_F(PgCatalog, ClientErrorTextUnchanged) {
    // A server error: the display text names only its kind, no server message and no prefix.
    std::string db = make_database("locked");
    // A database setting applies to sessions started afterwards, so this comes before connect.
    // Without the timeout, get_schemas would wait forever for a lock that this same thread
    // releases only later.
    conn(db)->exec_params(fmt::format("ALTER DATABASE \"{}\" SET lock_timeout = '50ms'", db));
    connect("pg", db);
    {
        auto su = conn(db, true);
        // The transaction is left open to keep the lock, which conflicts even with a plain read of
        // pg_namespace.
        su->exec_script("BEGIN; LOCK TABLE pg_catalog.pg_namespace IN ACCESS EXCLUSIVE MODE;");
        EXPECT_EQ(err("get_schemas", {{"connectionId", "pg"}}), "db error");
        su->exec_script("ROLLBACK");
    }
    // The same session works again once the lock is gone: a server error does not cost the
    // connection.
    EXPECT_EQ(ok("get_schemas", {{"connectionId", "pg"}}), Json::array({"public"}));

    // A session the server ended.
    int pid = 0;
    {
        // The guard holds the registry lock, so the block ends before any further command runs.
        auto reg = t.app->state().open_connections.lock();
        pid = std::get<session::PostgresConnection>(*reg->peek("pg")).client->backend_pid();
    }
    conn(s.db)->exec_params("SELECT pg_terminate_backend($1::int)", {std::to_string(pid)});
    // The order matters: the first command after the termination meets the broken link, while
    // those after it find a client already known to be closed and give another text.
    EXPECT_EQ(err("get_schemas", {{"connectionId", "pg"}}), "error communicating with the server");
    for (const char *cmd : {"get_databases", "get_tables"}) {
        SCOPED_TRACE(cmd);
        EXPECT_EQ(err(cmd, {{"connectionId", "pg"}}), "connection closed");
    }
    // A failure leaves the connection registered; nothing reconnects it.
    EXPECT_TRUE(t.app->state().open_connections.lock()->contains("pg"));
}
