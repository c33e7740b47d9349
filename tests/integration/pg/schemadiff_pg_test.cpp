// compare_schemas against the real PostgreSQL: two databases whose schema "app" differs in
// every kind of object; the synchronisation SQL applied to the target, then compared again.
#include "drivers/pg/pg.hpp"
#include "schemadiff/readers.hpp"
#include "session/open_connection.hpp"
#include "support/diff_items.hpp"
#include "support/pg_fixtures.hpp"
#include "support/servers.hpp"
#include "support/test_app.hpp"
#include "util/process.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace korvanta;

namespace {

// The source side is the wanted state. The apostrophe in 'it''s' checks that labels are quoted
// again in generated SQL, and ticket_seq differs from the target's in four properties at once. A
// table without columns is not reported: app.no_columns is missing from both the expected items
// and the snapshot's table list below, although the target lacks it.
constexpr const char *kSourceDdl = R"sql(
CREATE SCHEMA app;
CREATE TYPE app.mood AS ENUM ('sad', 'ok', 'happy');
CREATE TYPE app.color AS ENUM ('red', 'it''s');
CREATE SEQUENCE app.ticket_seq START 100 INCREMENT 5 MAXVALUE 100000 CYCLE;
CREATE TABLE app.users (id integer PRIMARY KEY, email varchar(200) NOT NULL, age integer DEFAULT 18, mood app.mood,
  CONSTRAINT users_email_key UNIQUE (email), CONSTRAINT users_age_check CHECK (age > 0));
CREATE INDEX users_age_idx ON app.users (age, id);
CREATE TABLE app.orders (id bigint PRIMARY KEY, user_id integer NOT NULL REFERENCES app.users (id) ON DELETE CASCADE,
  total numeric(10,2) NOT NULL DEFAULT 0);
CREATE UNIQUE INDEX orders_user_total ON app.orders (user_id, total);
CREATE TABLE app.no_columns ();
CREATE VIEW app.adults AS SELECT id, age FROM app.users WHERE age >= 18;
CREATE MATERIALIZED VIEW app.order_totals AS SELECT user_id, sum(total) AS s FROM app.orders GROUP BY user_id;
)sql";

// The target holds an older variant of the same schema, so that one comparison yields added,
// changed and removed objects. 'happy' is missing from the end of mood, which lets a plain ADD
// VALUE without BEFORE or AFTER restore the label order. app.orders is absent altogether, so its
// index and foreign key have to arrive as items of their own.
constexpr const char *kTargetDdl = R"sql(
CREATE SCHEMA app;
CREATE TYPE app.mood AS ENUM ('sad', 'ok');
CREATE TYPE app.legacy AS ENUM ('x');
CREATE SEQUENCE app.ticket_seq START 1;
CREATE SEQUENCE app.old_seq;
CREATE TABLE app.users (id integer PRIMARY KEY, email varchar(100), age integer, legacy text, mood app.mood,
  CONSTRAINT users_age_check CHECK (age > 1));
CREATE INDEX users_age_idx ON app.users (age);
CREATE INDEX users_email_idx ON app.users (email);
CREATE TABLE app.audit (id int);
CREATE VIEW app.adults AS SELECT id, age FROM app.users WHERE age >= 21;
)sql";

// Each test gets two fresh databases, filled from the scripts above, and two saved connections to
// them. The connections are saved but not opened here, because one test is about what happens when
// they are closed; the others call open first.
struct PgSchemaDiff : ::testing::Test {
    test::TestApp t;
    test::PgServer s = test::pg_server();
    // The process id keeps test processes that run at the same time on one server out of each
    // other's databases.
    std::string src_db = fmt::format("kvdiff_src_{}", getpid());
    std::string tgt_db = fmt::format("kvdiff_tgt_{}", getpid());
    std::string src_id, tgt_id;
    // GoogleTest calls TearDown even when SetUp ended early, so this flag tells it whether both
    // databases were created and there is anything to clean up.
    bool made = false;

    void SetUp() override {
        KV_REQUIRE_SERVERS();
        // Databases are created and dropped from a session on the server's configured database,
        // since PostgreSQL refuses to drop the one a session is connected to. Neither statement
        // may run inside a transaction block, so each is sent on its own.
        auto c = conn(s.db);
        for (const auto &db : {src_db, tgt_db}) {
            // A process id can come round again, so databases left by an interrupted run may still
            // carry these names. FORCE ends sessions still attached to them, which would otherwise
            // make the drop fail.
            c->exec_params(fmt::format("DROP DATABASE IF EXISTS \"{}\" WITH (FORCE)", db));
            c->exec_params(fmt::format("CREATE DATABASE \"{}\"", db));
        }
        made = true;
        conn(src_db)->exec_script(kSourceDdl);
        conn(tgt_db)->exec_script(kTargetDdl);
        src_id = saved("source", src_db);
        tgt_id = saved("target", tgt_db);
    }
    void TearDown() override {
        if (!made) return;
        // The application's sessions are closed through its own command before the databases go,
        // so that the forced drop does not cut connections the registry still lists as open.
        for (const auto &id : t.app->state().open_connections.lock()->ids())
            t.ok("db_disconnect", dump_json(Json{{"connectionId", id}}));
        auto c = conn(s.db);
        for (const auto &db : {src_db, tgt_db})
            c->exec_params(fmt::format("DROP DATABASE IF EXISTS \"{}\" WITH (FORCE)", db));
    }

    // The caller owns the returned session. It is separate from the ones in the application's
    // registry, so a SET or BEGIN here does not affect the session that compare_schemas or
    // execute_change uses, and the other way round.
    std::unique_ptr<pg::Conn> conn(const std::string &db) const { return test::pg_conn(s, db); }
    // Stores a connection through the application's own command and returns the id it was given.
    // The later commands refer to a side by this id.
    std::string saved(const std::string &name, const std::string &db) {
        Json in{{"name", name},       {"db_type", "postgresql"}, {"host", s.host},          {"port", s.port},
                {"username", s.user}, {"database", db},          {"tag_ids", Json::array()}};
        return t.ok("create_connection", dump_json(Json{{"input", in}}))["id"].get<std::string>();
    }
    // The database passed here decides what the session reads, even when the connection was saved
    // with another one. The tests that compare two schemas of one database depend on that.
    void open(const std::string &id, const std::string &db) { test::connect_with(t, id, test::server_config(s, db)); }
    // The direction matters: the items describe how to turn the target into the source, so their
    // SQL is meant for the target. Both connections must be open already.
    Json compare(const std::string &src_schema = "app", const std::string &tgt_schema = "app") {
        return t.ok("compare_schemas", dump_json(Json{{"sourceConnectionId", src_id},
                                                      {"sourceSchema", src_schema},
                                                      {"targetConnectionId", tgt_id},
                                                      {"targetSchema", tgt_schema}}));
    }
    // Takes the ids as arguments, so that a test can swap the two sides and see which one the
    // error names.
    std::string compare_err(const std::string &a, const std::string &b) {
        return t.err("compare_schemas", dump_json(Json{{"sourceConnectionId", a},
                                                       {"sourceSchema", "app"},
                                                       {"targetConnectionId", b},
                                                       {"targetSchema", "app"}}));
    }
    // The server's own schema-only dump of one schema, its name written "S".
    std::string dump(const std::string &db, const std::string &schema) const {
        SpawnOptions o;
        o.argv = {"pg_dump",
                  "--host=" + s.host,
                  fmt::format("--port={}", s.port),
                  "--username=" + s.user,
                  "--schema-only",
                  "--schema=" + schema,
                  db};
        o.env = {{"PGPASSWORD", s.password}};
        auto out = run_process(std::move(o));
        // This expectation does not end the function: after a failed pg_dump the partial output is
        // still returned, and the test goes on with the failure recorded.
        EXPECT_TRUE(out.status.success()) << out.err;
        std::string text;
        std::size_t at = 0;
        // Splits the output into lines with or without a final newline. For "a\nb" the first round
        // takes "a" and moves to 2, the second finds no newline, takes "b" and moves to the end; a
        // trailing newline adds no empty line.
        while (at < out.out.size()) {
            std::size_t end = out.out.find('\n', at);
            std::string line = out.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? out.out.size() : end + 1;
            if (line.rfind("\\restrict ", 0) == 0 || line.rfind("\\unrestrict ", 0) == 0) continue; // a random key
            // Replaces every occurrence, so "kv_src_s.q" and "kv_tgt_s.q" both become "S.q" and
            // the dumps of two schemas can be compared as text. The search starts again from the
            // beginning of the line each time and ends when the name is gone, so the name must not
            // be contained in "S" itself. It matches inside longer words too.
            for (std::size_t p; (p = line.find(schema)) != std::string::npos;)
                line.replace(p, schema.size(), "S");
            text += line + "\n";
        }
        return text;
    }
    // Runs the statements of the chosen items on the target, in item order, one batch each (as
    // the pending-changes queue does).
    void apply(const Json &items, bool destructive) {
        // One session serves all the items, because many of them begin with SET search_path and
        // end with RESET: the statements between rely on a setting made by an earlier batch.
        auto c = conn(tgt_db);
        for (const auto &item : items) {
            if (item["destructive"].get<bool>() != destructive) continue;
            for (const auto &sql : item["sync_sql"]) {
                try {
                    c->exec_script(sql.get<std::string>());
                } catch (const pg::Error &e) {
                    // FAIL returns from this function only. The remaining statements are skipped,
                    // but the calling test continues with its next comparison.
                    FAIL() << sql.get<std::string>() << ": " << schemadiff::pg_error_text(e);
                }
            }
        }
    }
};

using test::summary;

// Returns the first match, or null, as a pointer into items, so items must outlive it. Type, name
// and kind are not always unique: users.email has two "changed" items, and the lookup finds the
// destructive one because it is listed first.
const Json *find_item(const Json &items, const std::string &type, const std::string &name, const std::string &kind) {
    for (const auto &i : items)
        if (i["object_type"] == type && i["name"] == name && i["kind"] == kind) return &i;
    return nullptr;
}

} // namespace

// Compares three times: on the untouched target, after the items that lose nothing, and after the
// destructive rest. The last result must be empty, which proves that the generated SQL removes the
// differences and not merely that it runs.
TEST_F(PgSchemaDiff, ItemsThenSyncLeavesNothingToDo) {
    open(src_id, src_db);
    open(tgt_id, tgt_db);
    Json r = compare();
    EXPECT_EQ(r["source_label"], fmt::format("app (postgresql) · {}", src_id));
    EXPECT_EQ(r["target_label"], fmt::format("app (postgresql) · {}", tgt_id));
    EXPECT_EQ(r["truncated"], false);
    // These are the entries marked "!" in the full list below, in the same order. The list is used
    // again as the complete result of the second comparison.
    const std::vector<std::string> destructive_items = {
        "enum legacy removed !",
        "sequence old_seq removed !",
        "table audit removed !",
        "column users.email changed !",
        "column users.legacy removed !",
        "constraint users.users_age_check changed !",
        "index users.users_age_idx changed !",
        "index users.users_email_idx removed !",
    };
    // The order is part of the contract, as the items are applied from top to bottom. Types and
    // sequences precede the tables that may use them, the foreign key of orders comes after the
    // work on tables, columns and unique constraints, and views come last because they read from
    // the tables. users.email is split in two, so that the harmless part can be applied without
    // the destructive one.
    EXPECT_EQ(summary(r["items"]), (std::vector<std::string>{
                                       "enum color added",
                                       "enum legacy removed !",
                                       "enum mood changed",
                                       "sequence old_seq removed !",
                                       "sequence ticket_seq changed",
                                       "table audit removed !",
                                       "table orders added",
                                       "index orders.orders_user_total added",
                                       "column users.age changed",
                                       "column users.email changed !",
                                       "column users.email changed",
                                       "column users.legacy removed !",
                                       "constraint users.users_email_key added",
                                       "constraint users.users_age_check changed !",
                                       "index users.users_age_idx changed !",
                                       "index users.users_email_idx removed !",
                                       "constraint orders.orders_user_id_fkey added",
                                       "view adults changed",
                                       "view order_totals added",
                                   }));

    struct Case {
        const char *type, *name, *kind;
        Json detail;
        Json sql;
    };
    // In each detail "old" is the target's value and "new" the source's; added and removed objects
    // have none. 9223372036854775807 is the maximum that PostgreSQL gives an ascending bigint
    // sequence by default. Statements with copied expressions, such as defaults and checks, are
    // wrapped in SET and RESET search_path, while those built from quoted, qualified names, such
    // as the foreign key, stand alone. The check definition brings its own parentheses, hence the
    // doubled ones in CHECK ((age > 0)).
    const Case kCases[] = {
        {"enum", "color", "added", Json::array(), {"CREATE TYPE \"app\".\"color\" AS ENUM ('red', 'it''s');"}},
        {"enum",
         "mood",
         "changed",
         {{{"label", "added labels"}, {"old", ""}, {"new", "happy"}}},
         {"ALTER TYPE \"app\".\"mood\" ADD VALUE 'happy';"}},
        {"sequence",
         "ticket_seq",
         "changed",
         {{{"label", "start"}, {"old", "1"}, {"new", "100"}},
          {{"label", "increment"}, {"old", "1"}, {"new", "5"}},
          {{"label", "maximum"}, {"old", "9223372036854775807"}, {"new", "100000"}},
          {{"label", "cycle"}, {"old", "false"}, {"new", "true"}}},
         {"ALTER SEQUENCE \"app\".\"ticket_seq\" START WITH 100 INCREMENT BY 5 MAXVALUE 100000 CYCLE;"}},
        {"table",
         "orders",
         "added",
         Json::array(),
         {"SET search_path TO \"app\";",
          "CREATE TABLE \"app\".\"orders\" (\"id\" bigint NOT NULL, \"user_id\" integer NOT NULL, \"total\" "
          "numeric(10,2) NOT NULL DEFAULT 0, PRIMARY KEY (\"id\"));",
          "RESET search_path;"}},
        {"column",
         "users.age",
         "changed",
         {{{"label", "default"}, {"old", ""}, {"new", "18"}}},
         {"SET search_path TO \"app\";", "ALTER TABLE \"app\".\"users\" ALTER COLUMN \"age\" SET DEFAULT 18;",
          "RESET search_path;"}},
        {"constraint",
         "users.users_age_check",
         "changed",
         {{{"label", "definition"}, {"old", "(age > 1)"}, {"new", "(age > 0)"}}},
         {"SET search_path TO \"app\";", "ALTER TABLE \"app\".\"users\" DROP CONSTRAINT \"users_age_check\";",
          "ALTER TABLE \"app\".\"users\" ADD CONSTRAINT \"users_age_check\" CHECK ((age > 0));", "RESET search_path;"}},
        {"index", "users.users_email_idx", "removed", Json::array(), {"DROP INDEX \"app\".\"users_email_idx\";"}},
        {"constraint",
         "orders.orders_user_id_fkey",
         "added",
         Json::array(),
         {"ALTER TABLE \"app\".\"orders\" ADD CONSTRAINT \"orders_user_id_fkey\" FOREIGN KEY (\"user_id\") REFERENCES "
          "\"app\".\"users\" (\"id\") ON DELETE CASCADE ON UPDATE NO ACTION;"}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const Json *item = find_item(r["items"], c.type, c.name, c.kind);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ((*item)["detail"], c.detail);
        EXPECT_EQ((*item)["sync_sql"], c.sql);
    }

    // What the compare screen stages: the items that are not destructive. What is left after
    // them are exactly the destructive ones.
    apply(r["items"], false);
    Json second = compare();
    EXPECT_EQ(summary(second["items"]), destructive_items);
    // Each remaining item must equal its first version in full, SQL included: applying the others
    // may not change what a destructive item would do. For users.email the lookup meets the
    // destructive entry of the first comparison, which is the one still left.
    for (const auto &item : second["items"]) {
        const Json *first = find_item(r["items"], item["object_type"], item["name"], item["kind"]);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(item, *first);
    }
    apply(second["items"], true);
    EXPECT_EQ(compare()["items"], Json::array());
}

// Covers the two extremes: a schema compared with itself gives no items, and one compared with a
// missing schema gives nothing but additions.
TEST_F(PgSchemaDiff, SameSideAndMissingSchemas) {
    open(src_id, src_db);
    open(tgt_id, tgt_db);
    Json same = t.ok("compare_schemas", dump_json(Json{{"sourceConnectionId", src_id},
                                                       {"sourceSchema", "app"},
                                                       {"targetConnectionId", src_id},
                                                       {"targetSchema", "app"}}));
    EXPECT_EQ(same["items"], Json::array());
    // A label is made of schema, database type and connection id, so equal sides have equal
    // labels.
    EXPECT_EQ(same["source_label"], same["target_label"]);

    // A schema that does not exist reads as empty: every source object is added.
    Json r = compare("app", "nowhere");
    EXPECT_EQ(r["target_label"], fmt::format("nowhere (postgresql) · {}", tgt_id));
    for (const auto &item : r["items"])
        EXPECT_EQ(item["kind"], "added") << item.dump();
    // The loop above also passes on an empty list, so this check gives it meaning. It also has to
    // come before the access to the first item.
    ASSERT_FALSE(r["items"].empty());
    // The SQL carries the target's schema name, not the source's. color comes first because enums
    // lead the list and are sorted by name. The statement is only inspected here, not run.
    EXPECT_EQ(r["items"][0]["sync_sql"][0], "CREATE TYPE \"nowhere\".\"color\" AS ENUM ('red', 'it''s');");
}

TEST_F(PgSchemaDiff, ConnectionsMustBeOpen) {
    struct Case {
        const char *name;
        bool open_source, open_target;
        const char *error;
    };
    // With neither side open the source is the one named, so the source is checked first. The
    // target's message has no hint about the viewer.
    const Case kCases[] = {
        {"neither", false, false, "Source connection failed: not connected (open it in the DB viewer first)"},
        {"target only", false, true, "Source connection failed: not connected (open it in the DB viewer first)"},
        {"source only", true, false, "Target connection failed: not connected"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Closes what the previous case opened, so that a case depends on its two flags and not on
        // its place in the table.
        for (const auto &id : t.app->state().open_connections.lock()->ids())
            t.ok("db_disconnect", dump_json(Json{{"connectionId", id}}));
        if (c.open_source) open(src_id, src_db);
        if (c.open_target) open(tgt_id, tgt_db);
        EXPECT_EQ(compare_err(src_id, tgt_id), c.error);
    }
}

TEST_F(PgSchemaDiff, SnapshotQueryFailureNamesItsSide) {
    open(src_id, src_db);
    open(tgt_id, tgt_db);
    int pid = 0;
    {
        // The registry stays locked until the end of this block, and the pointer from peek is used
        // only within it. The block must end before compare_err, since the command needs the same
        // registry; only the process id is carried out.
        auto reg = t.app->state().open_connections.lock();
        auto *c = reg->peek(tgt_id);
        ASSERT_NE(c, nullptr);
        pid = std::get<session::PostgresConnection>(*c).client->backend_pid();
    }
    // Ends the server process from another session. The application is not told, so its registry
    // still lists the target as open and the failure shows up at the first catalogue query instead
    // of at the "not connected" check.
    conn(tgt_db)->exec_params("SELECT pg_terminate_backend($1::int)", {std::to_string(pid)});
    std::string e = compare_err(src_id, tgt_id);
    // rfind with position 0 can match only at the beginning, which makes this a prefix test. The
    // rest of the message is the wording of the lost connection and is left open.
    EXPECT_EQ(e.rfind("Target connection failed: columns query failed: ", 0), 0u) << e;
    // The source was read and the failure leaves the registry usable.
    EXPECT_EQ(compare_err(tgt_id, src_id).rfind("Source connection failed: columns query failed: ", 0), 0u);
}

// Calls the catalogue reader directly, without the command or a second schema, on objects added to
// the source script to cover its edge cases.
TEST_F(PgSchemaDiff, SnapshotReadsTheCatalogue) {
    auto c = conn(src_db);
    c->exec_script(
        "CREATE TABLE app.\"B\" (x int); CREATE TABLE app.a (x int, y int, UNIQUE (y, x));"
        "CREATE INDEX a_expr ON app.a ((x + 1)); CREATE TYPE app.empty_enum AS ENUM ();"
        "CREATE TABLE public.ext (id int PRIMARY KEY); CREATE TABLE app.ref (id int REFERENCES public.ext (id));");
    auto snap = schemadiff::pg_schema_snapshot(*c, "postgresql", "app");
    std::vector<std::string> tables;
    for (const auto &tb : snap.tables)
        tables.push_back(tb.name);
    // Capitals sort before small letters, so "B" precedes "a". The positions used below (1 for a,
    // 2 for orders, 3 for ref, 4 for users) depend on this order, and another table in the script
    // would shift them. public.ext is not listed, as it lies in another schema.
    EXPECT_EQ(tables, (std::vector<std::string>{"B", "a", "orders", "ref", "users"}));
    const auto &a = snap.tables[1];
    ASSERT_EQ(a.uniques.size(), 1u);
    // Columns appear in the order the constraint names them, not in the order of the table, where
    // x comes first.
    EXPECT_EQ(a.uniques[0].definition, "y, x");
    ASSERT_EQ(a.indexes.size(), 1u); // the UNIQUE constraint's index is not listed
    EXPECT_EQ(a.indexes[0].name, "a_expr");
    // The index is on the expression x + 1, so there is no plain column to name.
    EXPECT_TRUE(a.indexes[0].columns.empty());
    const auto &users = snap.tables[4];
    ASSERT_EQ(users.checks.size(), 1u);
    EXPECT_EQ(users.checks[0].definition, "(age > 0)"); // the CHECK keyword is cut off
    EXPECT_EQ(users.primary_key, std::vector<std::string>{"id"});
    const auto &orders = snap.tables[2];
    ASSERT_EQ(orders.foreign_keys.size(), 1u);
    EXPECT_EQ(orders.foreign_keys[0].ref_schema, "app");
    EXPECT_EQ(orders.foreign_keys[0].ref_table, "users");
    EXPECT_EQ(orders.foreign_keys[0].on_delete, "CASCADE");
    EXPECT_EQ(orders.foreign_keys[0].on_update, "NO ACTION");
    // A foreign key may leave the schema being read; the referenced schema is kept, so that such a
    // key still points to public.ext and not to a table of the same name in app.
    ASSERT_EQ(snap.tables[3].foreign_keys.size(), 1u);
    EXPECT_EQ(snap.tables[3].foreign_keys[0].ref_schema, "public");
    EXPECT_EQ(snap.tables[3].foreign_keys[0].ref_table, "ext");
    EXPECT_EQ(snap.tables[3].foreign_keys[0].ref_columns, std::vector<std::string>{"id"});
    std::vector<std::string> enums;
    for (const auto &e : snap.enums)
        enums.push_back(e.name);
    EXPECT_EQ(enums, (std::vector<std::string>{"color", "mood"})); // no labels: not listed
    // Plain and materialized views share one list, sorted by name, and are told apart by the flag:
    // adults is at 0, order_totals at 1.
    ASSERT_EQ(snap.views.size(), 2u);
    EXPECT_EQ(snap.views[1].name, "order_totals");
    EXPECT_TRUE(snap.views[1].materialized);
    // Indexes and constraints belong to their tables and do not count as objects.
    EXPECT_EQ(snap.object_count, snap.tables.size() + snap.views.size() + snap.sequences.size() + snap.enums.size());
}

namespace {

// A source schema with what plain tables lack, and an older target beside it in the same
// database: names of the source schema inside copied definitions would silently point there.
constexpr const char *kRichDdl = R"sql(
CREATE SCHEMA kv_src_s; CREATE SCHEMA kv_tgt_s; CREATE SCHEMA kv_third;
CREATE TABLE kv_third.codes (code text PRIMARY KEY);
CREATE DOMAIN kv_src_s.pos AS integer CHECK (VALUE > 0);
CREATE DOMAIN kv_tgt_s.pos AS integer CHECK (VALUE > 0);
CREATE TYPE kv_src_s.lvl AS ENUM ('low', 'high');
CREATE SEQUENCE kv_src_s.ticket MINVALUE 100 START 100;
CREATE TABLE kv_src_s.p (id int PRIMARY KEY, l kv_src_s.lvl DEFAULT 'low', s serial, d kv_src_s.pos,
  g int GENERATED ALWAYS AS (id * 2) STORED, i int GENERATED ALWAYS AS IDENTITY, c text COLLATE "C",
  code text REFERENCES kv_third.codes, t int DEFAULT nextval('kv_src_s.ticket'), CONSTRAINT p_id_check CHECK (id > 0));
CREATE TABLE kv_src_s.q (id int PRIMARY KEY, p_id int, tags text[], note text, w int DEFAULT 0,
  CONSTRAINT q_p_fkey FOREIGN KEY (p_id) REFERENCES kv_src_s.p (id) ON DELETE CASCADE, CONSTRAINT q_w_check CHECK (w >= 0));
CREATE INDEX q_lower ON kv_src_s.q (lower(note));
CREATE INDEX q_partial ON kv_src_s.q (p_id) WHERE p_id > 10;
CREATE INDEX q_desc ON kv_src_s.q (id DESC);
CREATE INDEX q_gin ON kv_src_s.q USING gin (tags);
CREATE TABLE kv_src_s.r (id int PRIMARY KEY, q_id int, CONSTRAINT r_q_fkey FOREIGN KEY (q_id) REFERENCES kv_src_s.q (id)
  ON DELETE SET NULL);
CREATE TABLE kv_src_s.m (k int PRIMARY KEY, v text, CONSTRAINT m_k_check CHECK (k >= 0)) PARTITION BY RANGE (k);
CREATE TABLE kv_src_s.m_low PARTITION OF kv_src_s.m FOR VALUES FROM (0) TO (100);
CREATE TABLE kv_src_s.m_high PARTITION OF kv_src_s.m FOR VALUES FROM (100) TO (200);
CREATE INDEX m_k ON kv_src_s.m (k);
CREATE VIEW kv_src_s.v AS SELECT p.id, p.l FROM kv_src_s.p JOIN kv_src_s.q ON q.p_id = p.id;
CREATE MATERIALIZED VIEW kv_src_s.mv AS SELECT count(*) AS n FROM kv_src_s.p;

CREATE SEQUENCE kv_tgt_s.ticket;
SELECT nextval('kv_tgt_s.ticket') FROM generate_series(1, 5);
CREATE TABLE kv_tgt_s.q (id int PRIMARY KEY, p_id int, tags text[], note text, CONSTRAINT q_w_check CHECK (id > 0));
CREATE INDEX q_lower ON kv_tgt_s.q (upper(note));
CREATE INDEX q_desc ON kv_tgt_s.q (id);
CREATE TABLE kv_tgt_s.r (id int PRIMARY KEY, q_id int, CONSTRAINT r_q_fkey FOREIGN KEY (q_id) REFERENCES kv_tgt_s.q (id));
)sql";

} // namespace

// Both schemas lie in one database, which makes a leftover source name dangerous in a quiet way:
// the SQL would run, but the new object would depend on kv_src_s. The exact statements are checked
// first, then all are run, and the result is judged by a new comparison and by pg_dump.
TEST_F(PgSchemaDiff, SyncLeavesTheTargetLikeTheSourceByPgDump) {
    conn(src_db)->exec_script(kRichDdl);
    open(src_id, src_db);
    test::connect_with(t, tgt_id, test::server_config(s, src_db)); // the same database, another schema
    Json r = compare("kv_src_s", "kv_tgt_s");

    struct Case {
        const char *type, *name, *kind;
        std::vector<std::string> sql;
    };
    // The serial column of p needs two steps: its default names p_s_seq, which must exist before
    // the table, while OWNED BY can only follow once the column exists. The target's ticket was
    // advanced to 5 by its script, below the new minimum of 100; the server would refuse that
    // change, so RESTART moves it to the new start of 100. Changed indexes and constraints are
    // dropped and created again under the same name.
    const Case kCases[] = {
        // Copied texts name the target's own objects: the search path makes them bare.
        {"table",
         "p",
         "added",
         {"SET search_path TO \"kv_tgt_s\";",
          "CREATE TABLE \"kv_tgt_s\".\"p\" (\"id\" integer NOT NULL, \"l\" lvl DEFAULT 'low'::lvl, \"s\" integer NOT "
          "NULL "
          "DEFAULT nextval('p_s_seq'::regclass), \"d\" pos, \"g\" integer GENERATED ALWAYS AS ((id * 2)) STORED, \"i\" "
          "integer GENERATED ALWAYS AS IDENTITY NOT NULL, \"c\" text COLLATE \"C\", \"code\" text, \"t\" integer "
          "DEFAULT "
          "nextval('ticket'::regclass), PRIMARY KEY (\"id\"));",
          "ALTER SEQUENCE \"kv_tgt_s\".\"p_s_seq\" OWNED BY \"kv_tgt_s\".\"p\".\"s\";", "RESET search_path;"}},
        {"table",
         "m_low",
         "added",
         {"SET search_path TO \"kv_tgt_s\";",
          "CREATE TABLE \"kv_tgt_s\".\"m_low\" PARTITION OF m FOR VALUES FROM (0) TO (100);", "RESET search_path;"}},
        {"index",
         "m.m_k",
         "added",
         {"SET search_path TO \"kv_tgt_s\";", "CREATE INDEX m_k ON m USING btree (k);", "RESET search_path;"}},
        {"sequence",
         "ticket",
         "changed",
         {"ALTER SEQUENCE \"kv_tgt_s\".\"ticket\" START WITH 100 MINVALUE 100 RESTART;"}},
        {"constraint",
         "q.q_p_fkey",
         "added",
         {"ALTER TABLE \"kv_tgt_s\".\"q\" ADD CONSTRAINT \"q_p_fkey\" FOREIGN KEY (\"p_id\") REFERENCES "
          "\"kv_tgt_s\".\"p\" (\"id\") ON DELETE CASCADE ON UPDATE NO ACTION;"}},
        {"index",
         "q.q_lower",
         "changed",
         {"SET search_path TO \"kv_tgt_s\";", "DROP INDEX \"kv_tgt_s\".\"q_lower\";",
          "CREATE INDEX q_lower ON q USING btree (lower(note));", "RESET search_path;"}},
        {"index",
         "q.q_desc",
         "changed",
         {"SET search_path TO \"kv_tgt_s\";", "DROP INDEX \"kv_tgt_s\".\"q_desc\";",
          "CREATE INDEX q_desc ON q USING btree (id DESC);", "RESET search_path;"}},
        {"constraint",
         "r.r_q_fkey",
         "changed",
         {"ALTER TABLE \"kv_tgt_s\".\"r\" DROP CONSTRAINT \"r_q_fkey\";",
          "ALTER TABLE \"kv_tgt_s\".\"r\" ADD CONSTRAINT \"r_q_fkey\" FOREIGN KEY (\"q_id\") REFERENCES "
          "\"kv_tgt_s\".\"q\" (\"id\") ON DELETE SET NULL ON UPDATE NO ACTION;"}},
        {"constraint",
         "q.q_w_check",
         "changed",
         {"SET search_path TO \"kv_tgt_s\";", "ALTER TABLE \"kv_tgt_s\".\"q\" DROP CONSTRAINT \"q_w_check\";",
          "ALTER TABLE \"kv_tgt_s\".\"q\" ADD CONSTRAINT \"q_w_check\" CHECK ((w >= 0));", "RESET search_path;"}},
        {"view",
         "v",
         "added",
         {"SET search_path TO \"kv_tgt_s\";",
          "CREATE VIEW \"kv_tgt_s\".\"v\" AS  SELECT p.id,\n    p.l\n   FROM (p\n     JOIN q ON ((q.p_id = p.id)));",
          "RESET search_path;"}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const Json *item = find_item(r["items"], c.type, c.name, c.kind);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ((*item)["sync_sql"], Json(c.sql));
    }
    // Two indexes of one name differing only in predicate or method are reported too.
    ASSERT_NE(find_item(r["items"], "index", "q.q_partial", "added"), nullptr);
    ASSERT_NE(find_item(r["items"], "index", "q.q_gin", "added"), nullptr);

    // Every statement, one at a time through the pending-changes queue's command.
    int n = 0;
    for (const auto &item : r["items"])
        for (const auto &sql : item["sync_sql"]) {
            // The counter gives each change its own id: d1, d2 and so on. Each statement is a
            // separate command on the same open connection, so a SET search_path still holds for
            // the statements that follow it until the RESET.
            Json change{{"type", "ddl"}, {"id", fmt::format("d{}", ++n)}, {"sql", sql}};
            auto out = t.call("execute_change", dump_json(Json{{"connectionId", tgt_id}, {"change", change}}));
            // Stops at the first failure, because later statements build on earlier ones and would
            // only add further errors.
            ASSERT_TRUE(out.ok) << sql.get<std::string>() << ": " << out.error;
        }
    // An empty result proves only that no difference is left in what the snapshot reads. The dumps
    // compared next come from PostgreSQL's own tool and would also show a difference that the
    // reader overlooks.
    EXPECT_EQ(compare("kv_src_s", "kv_tgt_s")["items"], Json::array());

    // The server's own dump of both schemas, schema names aside, is the same.
    EXPECT_EQ(dump(src_db, "kv_tgt_s"), dump(src_db, "kv_src_s"));
    // The partitions are the parent's: a row goes to its partition.
    auto c = conn(src_db);
    // 150 belongs to m_high, which covers 100 up to but not including 200. Had the tables been
    // created without being attached, the parent would have no partition to take the row.
    c->exec_params("INSERT INTO kv_tgt_s.m (k) VALUES (150)");
    EXPECT_EQ(c->exec_params("SELECT count(*) FROM kv_tgt_s.m_high").text(0, 0), std::optional<std::string>("1"));
}

// A staged item runs whole in one transaction with the target as its search path for that
// transaction only: the viewer's own path is the same afterwards, and a failure leaves nothing.
TEST_F(PgSchemaDiff, StagedItemKeepsTheSessionSearchPath) {
    open(src_id, src_db);
    test::connect_with(t, tgt_id, test::server_config(s, src_db)); // the same database, another schema
    // Differs from the default path, so a reset to the default would be noticed as well. kv_third
    // is not created in this test; PostgreSQL accepts missing schemas in a search path.
    const std::string path = R"("$user", public, kv_third)";
    // Runs SQL on the application's own target session, the one execute_change uses too. A SET or
    // BEGIN sent this way is therefore the state in which the staged item runs.
    auto viewer = [&](const std::string &sql) {
        return t.ok("execute_query", dump_json(Json{{"connectionId", tgt_id}, {"query", sql}}));
    };
    auto viewer_path = [&] { return viewer("SHOW search_path")["rows"][0][0]; };

    struct Case {
        const char *name;
        const char *target_ddl; // what the target holds when the item runs
        bool in_transaction;    // the query editor has a transaction open
        const char *error;      // empty: the item applies
    };
    // In the first case a plain table has taken the sequence's name. CREATE TABLE succeeds, since
    // a regclass default accepts any relation, and ALTER SEQUENCE then fails, so there is finished
    // work to roll back. The other cases supply an integer sequence, which is what a serial column
    // creates, so that the final dumps can match.
    const Case kCases[] = {
        // The table's default resolves to the plain table, so only the second statement fails.
        {"second statement fails", "CREATE TABLE kv_tgt_s.t_id_seq (x int);", false, "is not a sequence"},
        {"applies", "CREATE SEQUENCE kv_tgt_s.t_id_seq AS integer;", false, ""},
        {"applies inside the editor's transaction", "CREATE SEQUENCE kv_tgt_s.t_id_seq AS integer;", true, ""},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Rebuilds both schemas for each case from a session outside the application, so nothing
        // an earlier case applied remains.
        auto admin = conn(src_db);
        admin->exec_script("DROP SCHEMA IF EXISTS kv_src_s, kv_tgt_s CASCADE; CREATE SCHEMA kv_src_s; "
                           "CREATE SCHEMA kv_tgt_s; CREATE TABLE kv_src_s.t (id serial PRIMARY KEY, note text);");
        admin->exec_script(c.target_ddl);
        const Json r = compare("kv_src_s", "kv_tgt_s");
        const Json *item = find_item(r["items"], "table", "t", "added");
        ASSERT_NE(item, nullptr);
        // The four are SET search_path, CREATE TABLE, ALTER SEQUENCE ... OWNED BY and RESET. The
        // loop below counts on the first and last being the path lines.
        ASSERT_EQ((*item)["sync_sql"].size(), 4u) << dump_json((*item)["sync_sql"]);
        // As the queue stages it: the statements between the search path lines, one script.
        std::string sql;
        // Takes indexes 1 and 2 of the four. The path itself travels in the change's search_path
        // field instead.
        for (std::size_t i = 1; i + 1 < (*item)["sync_sql"].size(); ++i)
            sql += (*item)["sync_sql"][i].get<std::string>() + "\n";
        const std::string before = dump(src_db, "kv_tgt_s");

        // Set before BEGIN, so the path belongs to the session and not to the editor's
        // transaction.
        viewer("SET search_path TO " + path);
        if (c.in_transaction) viewer("BEGIN");
        Json change{{"type", "ddl"}, {"id", "d1"}, {"sql", sql}, {"search_path", "kv_tgt_s"}};
        auto out = t.call("execute_change", dump_json(Json{{"connectionId", tgt_id}, {"change", change}}));
        // Checked before the COMMIT as well as after it: inside the editor's transaction, a path
        // set for the transaction would otherwise stay in force until its end, so it has to be put
        // back as soon as the item is done.
        EXPECT_EQ(viewer_path(), Json(path));
        // pg_dump connects on its own and sees committed work only, so the transaction has to end
        // before the dumps are compared.
        if (c.in_transaction) viewer("COMMIT");
        EXPECT_EQ(viewer_path(), Json(path));
        if (*c.error) {
            EXPECT_FALSE(out.ok);
            EXPECT_NE(out.error.find(c.error), std::string::npos) << out.error;
            // The table created by the first statement must be gone again, which the unchanged
            // dump shows.
            EXPECT_EQ(dump(src_db, "kv_tgt_s"), before);
        } else {
            EXPECT_TRUE(out.ok) << out.error;
            EXPECT_EQ(dump(src_db, "kv_tgt_s"), dump(src_db, "kv_src_s"));
        }
    }
}
