// The object designer's commands through the dispatcher: lookups, argument reading, the
// PostgreSQL-only refusals, and the SQLite table statements and rebuilds on real files.
#include "drivers/sqlite/sqlite.hpp"
#include "support/round_trip.hpp"
#include "support/sqlite_fixtures.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace korvanta;

namespace {

// The tests below drive commands through ok and err and then look at the file itself with rows, so
// an answer is checked against what is really stored.
struct ObjectsCommands : test::SqliteAppTest {

    // Rows of one query on a file, each row's cells joined with "|".
    static std::vector<std::string> rows(const std::string &path, const std::string &sql) {
        // Each call opens the file anew, so it sees what has been committed and not the state of
        // the app's own connection.
        auto db = sqlite::Db::open(path);
        auto st = db.prepare(sql);
        std::vector<std::string> out;
        while (st.step()) {
            std::string row;
            // The separator is put before every cell but the first, and a NULL becomes the word
            // NULL: the cells 2, 'bob' and NULL give "2|bob|NULL". A text cell holding NULL would
            // look the same.
            for (int c = 0; c < st.column_count(); ++c)
                row += (c ? "|" : "") + st.get_opt_text(c).value_or("NULL");
            out.push_back(row);
        }
        return out;
    }
};

// One column as the designer sends it. A key column is made non-nullable here, so a test that
// needs the key as SQLite reports it must set "nullable" back to true.
Json col(const std::string &name, const std::string &type, bool pk = false, bool autoinc = false) {
    return Json{{"name", name},   {"type", type}, {"nullable", !pk}, {"is_pk", pk}, {"auto_increment", autoinc},
                {"unique", false}};
}

} // namespace

// The connection is looked up before the values are judged. Several payloads are wrong in other
// ways too (newColumns is 5, the object type is "bogus", the role is a single quote), and still
// the missing connection is what gets reported.
TEST_F(ObjectsCommands, UnknownConnection) {
    struct Case {
        const char *cmd;
        Json payload;
    };
    const Json id = "nope";
    const Case kCases[] = {
        {"build_object_ddl", {{"connectionId", id}, {"kind", "table"}, {"params", Json::object()}}},
        {"build_rebuild_script", {{"connectionId", id}, {"schema", "s"}, {"table", "t"}, {"newColumns", 5}}},
        {"get_table_rebuild_readiness", {{"connectionId", id}, {"schema", "s"}, {"table", "t"}}},
        {"get_object_ddl", {{"connectionId", id}, {"schema", "s"}, {"objectType", "view"}, {"name", "v"}}},
        {"get_object_ddl", {{"connectionId", id}, {"schema", "s"}, {"objectType", "table"}, {"name", "v"}}},
        {"create_schema", {{"connectionId", id}, {"name", "s"}}},
        {"rename_schema", {{"connectionId", id}, {"oldName", "a"}, {"newName", "b"}}},
        {"drop_schema", {{"connectionId", id}, {"name", "s"}, {"cascade", true}}},
        {"search_objects", {{"connectionId", id}, {"schema", "s"}, {"query", "q"}}},
        {"get_object_dependencies", {{"connectionId", id}, {"schema", "s"}, {"objectType", "bogus"}, {"name", "n"}}},
        {"get_available_extensions", {{"connectionId", id}}},
        {"get_roles", {{"connectionId", id}}},
        {"get_role_privileges", {{"connectionId", id}, {"role", "'"}}},
        {"get_tablespaces", {{"connectionId", id}}},
    };
    for (const auto &c : kCases) {
        // Some commands appear twice, so the trace carries the payload as well as the name to tell
        // which entry failed.
        SCOPED_TRACE(std::string(c.cmd) + " " + dump_json(c.payload));
        EXPECT_EQ(err(c.cmd, c.payload), "Connection not found");
    }
}

// Arguments are read one by one and the first bad one is named. With "table" set to 1 and
// newColumns absent, the error is about "table". No connection "x" exists either, so these errors
// also show that reading the arguments comes before the lookup.
TEST_F(ObjectsCommands, ArgumentsAreReadInOrder) {
    test::expect_refusals(
        t,
        {
            {"build_object_ddl",
             {{"connectionId", "x"}, {"kind", "table"}},
             "invalid args `params` for command `build_object_ddl`: command build_object_ddl missing required key "
             "params"},
            {"build_rebuild_script",
             {{"connectionId", "x"}, {"schema", "s"}, {"table", 1}},
             "invalid args `table` for command `build_rebuild_script`: invalid type: integer `1`, expected a string"},
            {"drop_schema",
             {{"connectionId", "x"}, {"name", "s"}},
             "invalid args `cascade` for command `drop_schema`: command drop_schema missing required key cascade"},
            {"drop_schema",
             {{"connectionId", "x"}, {"name", "s"}, {"cascade", "yes"}},
             "invalid args `cascade` for command `drop_schema`: invalid type: string \"yes\", expected a boolean"},
            {"rename_schema",
             {{"connectionId", "x"}, {"newName", "b"}},
             "invalid args `oldName` for command `rename_schema`: command rename_schema missing required key oldName"},
            {"get_object_ddl",
             {{"connectionId", "x"}, {"schema", "s"}, {"name", "n"}},
             "invalid args `objectType` for command `get_object_ddl`: command get_object_ddl missing required key "
             "objectType"},
            {"get_role_privileges",
             {{"connectionId", "x"}},
             "invalid args `role` for command `get_role_privileges`: command get_role_privileges missing required key "
             "role"},
        });
}

// Three steps in a fixed order: the name, the connection, the engine. A bad name is reported even
// for "nope", which is not connected, and on "lite" a bad name hides the engine refusal. In a
// rename the old name is judged first, so "a--b" is reported and the empty new name is not.
TEST_F(ObjectsCommands, SchemaNamesAreCheckedBeforeTheLookup) {
    // A real SQLite connection is needed for the cases that get past the name check and the lookup
    // to the engine check.
    connect("lite", make_file("a.db", "CREATE TABLE t (id INTEGER);"));
    test::expect_refusals(
        t,
        {
            {"create_schema", {{"connectionId", "nope"}, {"name", " \t "}}, "Name must not be empty"},
            {"create_schema", {{"connectionId", "lite"}, {"name", "a;b"}}, "Name contains forbidden character(s): ;"},
            {"rename_schema",
             {{"connectionId", "nope"}, {"oldName", "a--b"}, {"newName", ""}},
             "Name contains forbidden character(s): --"},
            {"rename_schema",
             {{"connectionId", "nope"}, {"oldName", "ok"}, {"newName", "x'y"}},
             "Name contains forbidden character(s): '"},
            {"drop_schema",
             {{"connectionId", "nope"}, {"name", "a/*b"}, {"cascade", false}},
             "Name contains forbidden character(s): /*"},
            // A good name on SQLite reaches the engine check.
            {"create_schema", {{"connectionId", "lite"}, {"name", "Sales"}}, "Schema CRUD is PostgreSQL-only"},
            {"rename_schema",
             {{"connectionId", "lite"}, {"oldName", "a"}, {"newName", "b"}},
             "Schema CRUD is PostgreSQL-only"},
            {"drop_schema",
             {{"connectionId", "lite"}, {"name", "main"}, {"cascade", true}},
             "Schema CRUD is PostgreSQL-only"},
        });
}

// Each refusal has its own wording, so a changed message shows up here. For get_object_ddl the
// object type decides: "view", "bogus" and the mixed-case "Table" are refused, while "table" and
// "TABLE" are answered further down.
TEST_F(ObjectsCommands, PostgresOnlyFeaturesOnSqlite) {
    connect("lite", make_file("a.db", "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT);"));
    test::expect_refusals(
        t, {
               {"get_object_dependencies",
                {{"connectionId", "lite"}, {"schema", "main"}, {"objectType", "table"}, {"name", "t"}},
                "Dependencies are PostgreSQL-only"},
               {"get_available_extensions", {{"connectionId", "lite"}}, "Extensions are PostgreSQL-only"},
               {"get_roles", {{"connectionId", "lite"}}, "Roles are PostgreSQL-only"},
               // The engine comes before the role name.
               {"get_role_privileges", {{"connectionId", "lite"}, {"role", "a;b"}}, "Privileges are PostgreSQL-only"},
               {"get_tablespaces", {{"connectionId", "lite"}}, "Tablespaces are PostgreSQL-only"},
               {"get_object_ddl",
                {{"connectionId", "lite"}, {"schema", "main"}, {"objectType", "view"}, {"name", "t"}},
                "Copy-as-DDL is PostgreSQL-only"},
               {"get_object_ddl",
                {{"connectionId", "lite"}, {"schema", "main"}, {"objectType", "Table"}, {"name", "t"}},
                "Copy-as-DDL is PostgreSQL-only"},
               {"get_object_ddl",
                {{"connectionId", "lite"}, {"schema", "main"}, {"objectType", "bogus"}, {"name", "t"}},
                "Copy-as-DDL is PostgreSQL-only"},
           });
    // A search is not refused on SQLite; it finds nothing, even though the query matches the name
    // of the table t.
    EXPECT_EQ(ok("search_objects", {{"connectionId", "lite"}, {"schema", "main"}, {"query", "t"}}), Json::array());
    // Both spellings return the CREATE statement exactly as it was typed when the file was made,
    // with no added quotes or schema name.
    for (const char *type : {"table", "TABLE"}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(
            ok("get_object_ddl", {{"connectionId", "lite"}, {"schema", "main"}, {"objectType", type}, {"name", "t"}}),
            "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)");
    }
}

// Sends table requests to build_object_ddl and compares the statements or the error text word for
// word. The command only writes SQL, so one file can serve all cases without any of them
// disturbing the next.
TEST_F(ObjectsCommands, SqliteTableRequests) {
    std::string path = make_file("a.db", "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT);");
    connect("lite", path);
    // SQLite reports an INTEGER PRIMARY KEY column as nullable.
    Json id_as_read = col("id", "INTEGER", true);
    // The edit case compares these columns with the file's. With this set, id counts as unchanged
    // and only the new column age is left to add; in the rebuild case id is written without NOT
    // NULL.
    id_as_read["nullable"] = true;
    struct Case {
        const char *name;
        Json params;
        std::string text; // error text, or the statements joined with "\n"
        // Chooses whether text is compared with the error or with the joined statements.
        bool fails;
    };
    // The first cases pin the order of the checks: action, op, the shape of the columns, then the
    // name. So columns given as "x" are reported although the name is missing as well. In the
    // foreign key cases the action is matched without regard to case ("cascade" is written as
    // CASCADE), and text that is not one of the listed actions is refused, not copied into the
    // statement. A rebuild takes four statements: create a scratch table, copy the rows by column
    // name, drop the old table, rename the scratch table.
    const Case kCases[] = {
        {"no action, no name", {{"schema", "main"}}, "missing action", true},
        {"action without op", {{"name", "t"}, {"action", {{"columns", Json::array()}}}}, "missing op", true},
        {"op not a text", {{"name", "t"}, {"action", {{"op", 1}}}}, "missing op", true},
        {"bad columns before the missing name",
         {{"action", {{"op", "create"}, {"columns", "x"}}}},
         "invalid type: string \"x\", expected a sequence",
         true},
        {"no name", {{"action", {{"op", "create"}}}}, "missing name", true},
        {"capital op", {{"name", "t"}, {"action", {{"op", "Create"}}}}, "unknown op Create", true},
        {"bad name",
         {{"name", "a;b"}, {"action", {{"op", "create"}, {"columns", {col("id", "integer", true)}}}}},
         "Name contains forbidden character(s): ;",
         true},
        {"create; the request's schema is not consulted",
         {{"schema", "public"},
          {"name", "n"},
          {"action", {{"op", "create"}, {"columns", {col("id", "integer", true)}}}}},
         "CREATE TABLE \"main\".\"n\" (\"id\" integer NOT NULL, PRIMARY KEY (\"id\"))",
         false},
        {"edit: one appended column",
         {{"name", "t"},
          {"action", {{"op", "edit"}, {"columns", {id_as_read, col("name", "TEXT"), col("age", "int")}}}}},
         "ALTER TABLE \"main\".\"t\" ADD COLUMN \"age\" int",
         false},
        {"create keeps its foreign keys",
         {{"name", "kid"},
          {"action",
           {{"op", "create"},
            {"columns", {col("id", "integer", true), col("t_id", "INTEGER")}},
            {"foreign_keys",
             {{{"columns", {"t_id"}},
               {"ref_schema", "main"},
               {"ref_table", "t"},
               {"ref_columns", {"id"}},
               {"on_delete", "cascade"},
               {"on_update", "NO ACTION"},
               {"deferrable", false}}}}}}},
         "CREATE TABLE \"main\".\"kid\" (\"id\" integer NOT NULL, \"t_id\" INTEGER, PRIMARY KEY (\"id\"), FOREIGN "
         "KEY (\"t_id\") REFERENCES \"t\" (\"id\") ON DELETE CASCADE ON UPDATE NO ACTION)",
         false},
        {"a foreign key's action is one of SQLite's own",
         {{"name", "kid"},
          {"action",
           {{"op", "create"},
            {"columns", {col("t_id", "INTEGER")}},
            {"foreign_keys",
             {{{"columns", {"t_id"}},
               {"ref_schema", "main"},
               {"ref_table", "t"},
               {"ref_columns", {"id"}},
               {"on_delete", "CASCADE); DROP TABLE t; --"}}}}}}},
         "Invalid on_delete: \"CASCADE); DROP TABLE t; --\" (expected one of NO ACTION, RESTRICT, CASCADE, SET NULL, "
         "SET DEFAULT)",
         true},
        {"a foreign key into another schema",
         {{"name", "kid"},
          {"action",
           {{"op", "create"},
            {"columns", {col("t_id", "INTEGER")}},
            {"foreign_keys",
             {{{"columns", {"t_id"}}, {"ref_schema", "public"}, {"ref_table", "t"}, {"ref_columns", {"id"}}}}}}}},
         "A foreign key on SQLite must reference a table in main, not public",
         true},
        {"rebuild",
         {{"name", "t"}, {"action", {{"op", "rebuild"}, {"columns", {col("name", "TEXT"), id_as_read}}}}},
         "CREATE TABLE \"main\".\"_kv_t_tmp\" (\"name\" TEXT, \"id\" INTEGER, PRIMARY KEY (\"id\"))\n"
         "INSERT INTO \"main\".\"_kv_t_tmp\" (\"name\", \"id\") SELECT \"name\", \"id\" FROM \"main\".\"t\"\n"
         "DROP TABLE \"main\".\"t\"\n"
         "ALTER TABLE \"main\".\"_kv_t_tmp\" RENAME TO \"t\"",
         false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        Json payload{{"connectionId", "lite"}, {"kind", "table"}, {"params", c.params}};
        // An expected error has no statement list to join, so the case ends here.
        if (c.fails) {
            EXPECT_EQ(err("build_object_ddl", payload), c.text);
            continue;
        }
        // A newline goes between statements and none after the last, which is how the expected
        // text is written: one statement stands alone, the rebuild's four take four lines.
        std::string joined;
        for (const auto &s : ok("build_object_ddl", payload))
            joined += (joined.empty() ? "" : "\n") + s.get<std::string>();
        EXPECT_EQ(joined, c.text);
    }
    // The SQLite designer makes tables only.
    for (const char *kind : {"index", "view", "Table"}) {
        // The kind is matched exactly, unlike the object type of get_object_ddl: "Table" with a
        // capital is turned away like an index or a view.
        SCOPED_TRACE(kind);
        EXPECT_EQ(err("build_object_ddl", {{"connectionId", "lite"},
                                           {"kind", kind},
                                           {"params", {{"name", "t"}, {"action", {{"op", "create"}}}}}}),
                  "Object management is PostgreSQL-only");
    }
    // Nothing ran: the file still holds its one table.
    EXPECT_EQ(rows(path, "SELECT name FROM sqlite_master WHERE type='table'"), std::vector<std::string>{"t"});
}

// Builds a rebuild script for a plain reorder, checks that building alone leaves the file as it
// was, then runs the script and checks both the column order and the rows.
TEST_F(ObjectsCommands, SqliteRebuildScriptRunsAndKeepsRows) {
    // Bob's age is NULL on purpose, so the copy has to carry a missing value as well as a number.
    std::string path = make_file("a.db", "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, age INT);"
                                         "INSERT INTO t VALUES (1, 'ann', 30), (2, 'bob', NULL);");
    connect("lite", path);
    // The same three columns as in the file, in the order age, id, name instead of id, name, age.
    Json cols = Json::array({col("age", "INT"), col("id", "INTEGER", true), col("name", "TEXT")});
    Json payload{{"connectionId", "lite"}, {"schema", "main"}, {"table", "t"}, {"newColumns", cols}};
    std::string script = ok("build_rebuild_script", payload).get<std::string>();
    // The statements come as one text, joined by a semicolon and a newline, with no semicolon
    // after the last. Code that appends to the script has to add its own.
    EXPECT_NE(script.find(";\n"), std::string::npos);
    EXPECT_NE(script.back(), ';');
    EXPECT_EQ(rows(path, "SELECT group_concat(name) FROM pragma_table_info('t')"),
              std::vector<std::string>{"id,name,age"})
        << "building must not change the file";

    // The queue runs the script as one batch.
    sqlite::Db::open(path).exec(script);
    EXPECT_EQ(rows(path, "SELECT group_concat(name) FROM pragma_table_info('t')"),
              std::vector<std::string>{"age,id,name"});
    // The copy goes by column name and not by position, so each value follows its column: the row
    // 1, 'ann', 30 is read back as 30, 1, 'ann'.
    EXPECT_EQ(rows(path, "SELECT age, id, name FROM t ORDER BY id"),
              (std::vector<std::string>{"30|1|ann", "NULL|2|bob"}));

    // The schema "x" does not exist in this file and the answer is still ok, so the schema name
    // plays no part in this check on SQLite.
    EXPECT_EQ(ok("get_table_rebuild_readiness", {{"connectionId", "lite"}, {"schema", "x"}, {"table", "t"}}),
              (Json{{"ok", true}, {"reasons", Json::array()}}));
}

// Covers what stops a rebuild script from being built, and two things that do not: AUTOINCREMENT
// on the table, and a new column the table does not have.
TEST_F(ObjectsCommands, SqliteRebuildRefusals) {
    // One file holds all three kinds of relation the cases need: a table with AUTOINCREMENT, one
    // without it, and a view.
    connect("lite", make_file("a.db", "CREATE TABLE auto (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT);"
                                      "CREATE TABLE plain (id INTEGER PRIMARY KEY, v TEXT);"
                                      "CREATE VIEW v AS SELECT id FROM plain;"));
    struct Case {
        const char *name;
        const char *table;
        Json new_columns;
        std::string text;
    };
    // The first two cases fail while the column list is being read, the next two when the table is
    // looked up, and the last when a column's type is checked, where a semicolon is not accepted.
    const Case kCases[] = {
        {"not a list", "plain", Json{{"name", "id"}}, "invalid type: map, expected a sequence"},
        {"element missing a field", "plain", Json::array({Json{{"name", "id"}, {"type", "INTEGER"}}}),
         "missing field `nullable`"},
        {"no such table", "nosuch", Json::array({col("id", "INTEGER", true)}), "Cannot rebuild: table does not exist"},
        {"a view", "v", Json::array({col("id", "INTEGER", true)}), "Cannot rebuild: relation is a view"},
        {"bad type", "plain", Json::array({col("id", "INTEGER;", true)}), "invalid characters in type"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            err("build_rebuild_script",
                {{"connectionId", "lite"}, {"schema", "main"}, {"table", c.table}, {"newColumns", c.new_columns}}),
            c.text);
    }
    // AUTOINCREMENT gives no reason against a rebuild.
    EXPECT_EQ(ok("get_table_rebuild_readiness", {{"connectionId", "lite"}, {"schema", "main"}, {"table", "auto"}}),
              (Json{{"ok", true}, {"reasons", Json::array()}}));
    // Readiness gives the bare reason as data, while build_rebuild_script reports the same view as
    // an error starting with "Cannot rebuild: ".
    EXPECT_EQ(ok("get_table_rebuild_readiness", {{"connectionId", "lite"}, {"schema", "main"}, {"table", "v"}}),
              (Json{{"ok", false}, {"reasons", {"relation is a view"}}}));
    // A column the table lacks is not refused; the copy step names it.
    std::string script = ok("build_rebuild_script", {{"connectionId", "lite"},
                                                     {"schema", "main"},
                                                     {"table", "plain"},
                                                     {"newColumns", {col("id", "INTEGER", true), col("zz", "TEXT")}}})
                             .get<std::string>();
    EXPECT_NE(script.find("\"zz\""), std::string::npos);
}

// A reorder staged as one "rebuild_table" change, run by the queue: every row keeps its values,
// and the table keeps its indexes, triggers, CHECKs, foreign keys in both directions, its
// AUTOINCREMENT counter and the views on it.
TEST_F(ObjectsCommands, SqliteRebuildRunKeepsWhatHangsOnTheTable) {
    // Row 3 is inserted and then deleted, so the AUTOINCREMENT counter stands at 3 while the
    // highest id left is 2. Only then can the test tell a counter that was kept from one worked
    // out again from the rows. The child rows point at ids 1 and 2 with ON DELETE CASCADE, so they
    // would vanish if dropping the old table counted as deleting its rows.
    std::string path = make_file(
        "road.db", "CREATE TABLE parent (id INTEGER PRIMARY KEY, name TEXT);"
                   "CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, code TEXT NOT NULL CHECK (length(code) > 1),"
                   " parent_id INT REFERENCES parent(id) ON DELETE CASCADE, qty INT DEFAULT 0, UNIQUE (code, qty));"
                   "CREATE INDEX t_qty ON t (qty);"
                   "CREATE TRIGGER t_log AFTER INSERT ON t BEGIN INSERT INTO log VALUES (NEW.id); END;"
                   "CREATE TABLE log (id INT);"
                   "CREATE TABLE child (t_id INT REFERENCES t(id) ON DELETE CASCADE);"
                   "CREATE VIEW t_codes AS SELECT code FROM t;"
                   "INSERT INTO parent VALUES (1, 'p');"
                   "INSERT INTO t (code, parent_id, qty) VALUES ('aa', 1, 5), ('bb', NULL, 6), ('cc', 1, 7);"
                   "DELETE FROM t WHERE id = 3;"
                   "INSERT INTO child VALUES (1), (2);");
    connect("lite", path);
    auto schema_of = [&](const char *sql) { return rows(path, sql); };
    // Lists type and name only, because the rebuild rewrites the text of t. Names starting with
    // sqlite_ are SQLite's own, such as the automatic index behind UNIQUE, and are left out.
    const char *kSchema = "SELECT type || ':' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY 1";
    // Turns each foreign key into one string, here "parent.parent_id>id:CASCADE", so that target,
    // columns and delete action are compared together.
    const char *kForeignKeys = "SELECT \"table\" || '.' || \"from\" || '>' || \"to\" || ':' || on_delete FROM "
                               "pragma_foreign_key_list('t')";
    // Both snapshots have to be taken before the change runs, since they are what the rebuilt
    // table is measured against.
    const auto objects_before = schema_of(kSchema);
    const auto fks_before = schema_of(kForeignKeys);

    EXPECT_EQ(ok("get_table_rebuild_readiness", {{"connectionId", "lite"}, {"schema", "main"}, {"table", "t"}}),
              (Json{{"ok", true}, {"reasons", Json::array()}}));
    // The rows as the designer loads them: no AUTOINCREMENT or UNIQUE marks.
    Json qty = col("qty", "INT");
    // A column's default is part of what the designer sends, so the 0 that the file declares for
    // qty is repeated here.
    qty["default"] = "0";
    Json code = col("code", "TEXT");
    // The file declares code NOT NULL, so the row says so too; the only intended change is the
    // order of the columns.
    code["nullable"] = false;
    // Nothing in these four columns mentions AUTOINCREMENT, the CHECK, UNIQUE or the foreign key.
    // Whatever of those is found after the run was therefore carried over from the existing table.
    Json cols = Json::array({qty, code, col("id", "INTEGER", true), col("parent_id", "INT")});
    std::string script =
        ok("build_rebuild_script", {{"connectionId", "lite"}, {"schema", "main"}, {"table", "t"}, {"newColumns", cols}})
            .get<std::string>();
    // The script goes through execute_change as a "rebuild_table" change and not through a plain
    // batch, so the run itself is tested along with the SQL. A null answer means success, and the
    // script is printed if there is an error.
    EXPECT_EQ(ok("execute_change", {{"connectionId", "lite"},
                                    {"change",
                                     {{"type", "rebuild_table"},
                                      {"id", "r"},
                                      {"schema", "main"},
                                      {"table", "t"},
                                      {"sql", script},
                                      {"rollback_sql", ""}}}}),
              Json(nullptr))
        << script;

    EXPECT_EQ(rows(path, "SELECT group_concat(name) FROM pragma_table_info('t')"),
              std::vector<std::string>{"qty,code,id,parent_id"});
    // The first row was id 1, 'aa', parent 1, quantity 5; in the new order it reads 5, aa, 1, 1.
    EXPECT_EQ(rows(path, "SELECT * FROM t ORDER BY id"), (std::vector<std::string>{"5|aa|1|1", "6|bb|2|NULL"}));
    // With foreign keys on, SQLite deletes a table's rows before dropping it, and ON DELETE
    // CASCADE would then empty child. Two rows left show that the drop ran without that.
    EXPECT_EQ(rows(path, "SELECT count(*) FROM child"), std::vector<std::string>{"2"})
        << "dropping the old table must not cascade to the children";
    EXPECT_EQ(schema_of(kSchema), objects_before);
    EXPECT_EQ(schema_of(kForeignKeys), fks_before);
    auto sql = rows(path, "SELECT sql FROM sqlite_master WHERE name = 't'");
    // Stops the test if t is gone, because the loop below reads sql[0].
    ASSERT_EQ(sql.size(), 1u);
    for (const char *kept : {"AUTOINCREMENT", "CHECK (length(code) > 1)", "UNIQUE (code, qty)"})
        EXPECT_NE(sql[0].find(kept), std::string::npos) << kept << " in " << sql[0];
    // The counter is still 3, although copying the ids 1 and 2 into a new table would by itself
    // leave it at 2.
    EXPECT_EQ(rows(path, "SELECT seq FROM sqlite_sequence WHERE name = 't'"), std::vector<std::string>{"3"});
    EXPECT_EQ(rows(path, "SELECT code FROM t_codes ORDER BY 1"), (std::vector<std::string>{"aa", "bb"}));

    // The connection works on as before: foreign keys on, the trigger and the counter in place.
    ok("execute_query", {{"connectionId", "lite"}, {"query", "INSERT INTO t (code) VALUES ('dd')"}});
    // The new id is 4, one past the kept counter; a counter rebuilt from the rows would have given
    // out 3 again.
    EXPECT_EQ(rows(path, "SELECT id FROM t WHERE code = 'dd'"), std::vector<std::string>{"4"});
    EXPECT_EQ(rows(path, "SELECT count(*) FROM log WHERE id = 4"), std::vector<std::string>{"1"});
    // No row of t has the id 99, so the insert is refused only if enforcement is on.
    EXPECT_EQ(err("execute_query", {{"connectionId", "lite"}, {"query", "INSERT INTO child VALUES (99)"}}),
              "FOREIGN KEY constraint failed");
}

// A rebuild that fails midway (a copy the new table refuses, or a foreign key left dangling)
// leaves the table as it was and no scratch table.
TEST_F(ObjectsCommands, SqliteRebuildFailureLeavesTheTable) {
    // Row 1 has a NULL in v, which is what makes the first case fail once v becomes NOT NULL. Both
    // rows point at parent 1, so the file starts with no dangling reference.
    std::string path = make_file("fail.db", "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                                            "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT, p INT REFERENCES parent);"
                                            "CREATE INDEX t_v ON t (v);"
                                            "INSERT INTO parent VALUES (1);"
                                            "INSERT INTO t VALUES (1, NULL, 1), (2, 'x', 1);");
    connect("lite", path);
    // Runs a script as a rebuild of t and returns the error, so every use of it expects the change
    // to fail.
    auto rebuild = [&](const std::string &script) {
        return err("execute_change", {{"connectionId", "lite"},
                                      {"change",
                                       {{"type", "rebuild_table"},
                                        {"id", "r"},
                                        {"schema", "main"},
                                        {"table", "t"},
                                        {"sql", script},
                                        {"rollback_sql", ""}}}});
    };
    // Includes the SQL text of each object, so a table put back under the same name with a
    // different definition would be noticed too.
    const auto before = rows(path, "SELECT type || ':' || name || ':' || sql FROM sqlite_master ORDER BY name");
    Json v = col("v", "TEXT");
    // The only real change to the table: the column may no longer hold the NULL that row 1 has in
    // it.
    v["nullable"] = false;
    struct Case {
        const char *name;
        // A function and not a text, so the script is built when its case runs, against the table
        // as the case before left it.
        std::function<std::string()> script;
        std::string error;
    };
    const Case kCases[] = {
        {"the copy breaks a NOT NULL",
         [&] {
             // This script comes from the real builder, which does not look at the rows; the NULL
             // is met only when the copy runs. The expected error speaks of t.v, the table the
             // user knows, and not of the scratch table the copy fills.
             return ok("build_rebuild_script",
                       {{"connectionId", "lite"},
                        {"schema", "main"},
                        {"table", "t"},
                        {"newColumns", Json::array({v, col("id", "INTEGER", true), col("p", "INT")})}})
                 .get<std::string>();
         },
         "NOT NULL constraint failed: t.v"},
        {"a dangling foreign key",
         [&] {
             // Written by hand to add a row that points at parent 7, which does not exist.
             // Enforcement is off during a rebuild, so the insert itself passes and the check of
             // the references is what has to catch it.
             return std::string("CREATE TABLE \"main\".\"_kv_t_tmp\" (id INTEGER PRIMARY KEY, v TEXT, p INT "
                                "REFERENCES parent);\nINSERT INTO \"main\".\"_kv_t_tmp\" VALUES (3, 'y', 7);\n"
                                "INSERT INTO \"main\".\"_kv_t_tmp\" SELECT * FROM t;\nDROP TABLE \"main\".\"t\";\n"
                                "ALTER TABLE \"main\".\"_kv_t_tmp\" RENAME TO \"t\"");
         },
         "FOREIGN KEY constraint failed: a row of t references a missing row of parent"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // The script is built first and then run, and the error must match exactly. The checks
        // after it are the same for both cases, as each failure has to leave the same file behind.
        EXPECT_EQ(rebuild(c.script()), c.error);
        EXPECT_EQ(rows(path, "SELECT type || ':' || name || ':' || sql FROM sqlite_master ORDER BY name"), before);
        // Row 3 of the second case must be gone as well, so the whole rebuild is undone and not
        // just its last step.
        EXPECT_EQ(rows(path, "SELECT * FROM t ORDER BY id"), (std::vector<std::string>{"1|NULL|1", "2|x|1"}));
        // Parent 42 does not exist. The refusal shows that a failed rebuild also turns enforcement
        // back on, and it keeps the row out, so the next case starts from the same two rows.
        EXPECT_EQ(err("execute_query", {{"connectionId", "lite"}, {"query", "INSERT INTO t VALUES (9, 'z', 42)"}}),
                  "FOREIGN KEY constraint failed")
            << "foreign keys are on again";
    }

    // Inside a transaction the user opened, foreign keys cannot be switched off: refused, not run.
    ok("execute_query", {{"connectionId", "lite"}, {"query", "BEGIN"}});
    // The script is a bare DROP TABLE on purpose: had any part of it run, the count below would
    // not find t.
    EXPECT_EQ(rebuild("DROP TABLE t"), "A table rebuild cannot run inside an open transaction while foreign keys "
                                       "are on; commit or roll back first");
    // Ends the user's transaction through the same connection that opened it; the refusal above
    // did not end it.
    ok("execute_query", {{"connectionId", "lite"}, {"query", "ROLLBACK"}});
    EXPECT_EQ(rows(path, "SELECT count(*) FROM t"), std::vector<std::string>{"2"});
}

// Reads the foreign keys of a table back as the designer needs them, for a single column, for a
// pair of columns and for a table that has none.
TEST_F(ObjectsCommands, SqliteTableForeignKeys) {
    // The key on q_id names no target column, which in SQLite means the primary key of q. The
    // other key spans two columns and must come back as one entry, not two.
    connect("lite", make_file("fk.db", "CREATE TABLE p (a INT, b INT, PRIMARY KEY (a, b));"
                                       "CREATE TABLE q (id INTEGER PRIMARY KEY);"
                                       "CREATE TABLE t (x INT, y INT, q_id INT REFERENCES q ON DELETE SET NULL,"
                                       " FOREIGN KEY (x, y) REFERENCES p (a, b) ON UPDATE CASCADE);"));
    // The unnamed target column is filled in as "id", an action the table does not state is given
    // as NO ACTION, and the name is empty as none was declared. The pair x, y keeps its order on
    // both sides, since x belongs to a and y to b.
    Json want = Json::parse(R"J([
        {"name":"","columns":["q_id"],"ref_schema":"main","ref_table":"q","ref_columns":["id"],
         "on_update":"NO ACTION","on_delete":"SET NULL",
         "definition":"FOREIGN KEY (\"q_id\") REFERENCES \"q\" (\"id\") ON UPDATE NO ACTION ON DELETE SET NULL"},
        {"name":"","columns":["x","y"],"ref_schema":"main","ref_table":"p","ref_columns":["a","b"],
         "on_update":"CASCADE","on_delete":"NO ACTION",
         "definition":"FOREIGN KEY (\"x\", \"y\") REFERENCES \"p\" (\"a\", \"b\") ON UPDATE CASCADE ON DELETE NO ACTION"}
    ])J");
    EXPECT_EQ(ok("get_table_foreign_keys", {{"connectionId", "lite"}, {"schema", "main"}, {"table", "t"}}), want);
    // Being referenced does not count: t points at q, but q itself has no foreign key, and the
    // answer is an empty list and not an error.
    EXPECT_EQ(ok("get_table_foreign_keys", {{"connectionId", "lite"}, {"schema", "main"}, {"table", "q"}}),
              Json::array());
    EXPECT_EQ(err("get_table_foreign_keys", {{"connectionId", "gone"}, {"schema", "main"}, {"table", "t"}}),
              "Connection not found");
}

// Designer edits that need the rebuild, staged and run as the screen does, judged by the sqlite3
// shell: the schema it prints afterwards, every row through quote(), and the foreign-key and
// integrity checks. Renamed columns keep their values (an INTEGER PRIMARY KEY keeps its ids, so
// children keep their parents), generated columns and a WITHOUT ROWID key order survive, and a
// drop that would break a view is refused with the table left as it was.
TEST_F(ObjectsCommands, SqliteDesignerRebuildsAsTheShellSeesThem) {
    // Each case gets a file of its own. The flow is: create the file, load the table's page, apply
    // edit to the loaded columns, build the statements, run them as one change, then compare what
    // the shell prints.
    struct Case {
        const char *name;
        std::string setup;              // the file's tables, rows included
        std::string table;              // the table the designer edits
        std::function<Json(Json)> edit; // the designer's rows as loaded -> the rows staged
        std::string schema;             // .schema afterwards ("" = unchanged)
        std::string rows;               // quote() of every row afterwards, the query's own text first
        std::string error;              // the refusal, when the edit must not run
    };
    // Takes the rows by value and returns the altered copy, so the rows loaded from the page stay
    // as they were and can still be sent as the old columns.
    auto set = [](Json rows, std::size_t i, const char *key, Json value) {
        rows[i][key] = std::move(value);
        return rows;
    };
    // In the first case the ids 5, 7 and 12 have gaps and 7 was inserted last, so a copy that
    // numbered rows afresh would part children from parents. In the second, the generated columns
    // reappear in their original wording, without quotes, while the ordinary ones are written
    // anew. In the third, the key is (b, a) although the columns are a, b; the query has no ORDER
    // BY, so the rows come out in key order: x with 1, x with 2, then y with 1.
    const Case kCases[] = {
        {"a renamed key and a renamed nullable column, with NOT NULL set elsewhere",
         "CREATE TABLE parent (id INTEGER PRIMARY KEY, note TEXT, code TEXT);"
         "CREATE TABLE child (pid INT REFERENCES parent(id), what TEXT);"
         "INSERT INTO parent VALUES (5, 'five', 'a'), (9, NULL, 'b'), (12, 'twelve', 'c');"
         "DELETE FROM parent WHERE id = 9; INSERT INTO parent VALUES (7, 'seven', 'd');"
         "INSERT INTO child VALUES (5, 'x'), (7, 'y'), (12, 'z');",
         "parent",
         [&](Json r) {
             // Renames in place, so each column keeps its position. The child table never goes
             // through the designer, yet its REFERENCES clause is expected to follow from id to
             // key.
             r[0]["name"] = "key";
             r[1]["name"] = "memo";
             return set(r, 2, "nullable", false);
         },
         "CREATE TABLE child (pid INT REFERENCES parent(\"key\"), what TEXT);\n"
         "CREATE TABLE IF NOT EXISTS \"parent\" (\"key\" INTEGER, \"memo\" TEXT, \"code\" TEXT NOT NULL, PRIMARY "
         "KEY (\"key\"));\n",
         "SELECT quote(key), quote(memo), quote(code), quote(what) FROM child JOIN parent ON parent.key = child.pid "
         "ORDER BY parent.key\n5|'five'|'a'|'x'\n7|'seven'|'d'|'y'\n12|'twelve'|'c'|'z'",
         ""},
        {"generated columns and their index stay",
         "CREATE TABLE g (a INT, b INT, c INT GENERATED ALWAYS AS (a * 2) STORED, d TEXT AS (b || 'x'), e INT);"
         "CREATE INDEX g_c ON g (c);"
         "INSERT INTO g (a, b, e) VALUES (1, 2, 3), (4, 5, 6);",
         "g", [&](Json r) { return set(r, 1, "nullable", false); },
         "CREATE TABLE IF NOT EXISTS \"g\" (\"a\" INT, \"b\" INT NOT NULL, c INT GENERATED ALWAYS AS (a * 2) "
         "STORED, d TEXT AS (b || 'x'), \"e\" INT);\n"
         "CREATE INDEX g_c ON g (c);\n",
         "SELECT quote(a), quote(b), quote(c), quote(d), quote(e) FROM g ORDER BY a\n1|2|2|'2x'|3\n4|5|8|'5x'|6", ""},
        {"a WITHOUT ROWID key keeps its order",
         "CREATE TABLE w (a INT, b TEXT, v TEXT, PRIMARY KEY (b, a)) WITHOUT ROWID;"
         "INSERT INTO w VALUES (1, 'y', 'p'), (2, 'x', 'q'), (1, 'x', 'r');",
         "w", [&](Json r) { return set(r, 2, "default", "'none'"); },
         "CREATE TABLE IF NOT EXISTS \"w\" (\"a\" INT NOT NULL, \"b\" TEXT NOT NULL, \"v\" TEXT DEFAULT 'none', "
         "PRIMARY KEY (\"b\", \"a\")) WITHOUT ROWID;\n",
         "SELECT quote(a), quote(b), quote(v) FROM w\n1|'x'|'r'\n2|'x'|'q'\n1|'y'|'p'", ""},
        {"a drop that breaks a view",
         "CREATE TABLE s (a INT, b INT, c INT); CREATE VIEW sv AS SELECT a, b FROM s; INSERT INTO s VALUES (1, 2, 3);",
         "s",
         [&](Json r) {
             // Leaves out b, which the view sv reads. The statements are still built; the refusal
             // comes from running them, once the views are tried against the new table.
             return Json::array({r[0], r[2]});
         },
         "", "SELECT quote(a), quote(b), quote(c) FROM s\n1|2|3",
         "error in view sv after the rebuild: no such column: b"},
    };
    // Gives each case its own connection id and file name, d1 and d1.db for the first, so nothing
    // carries over between cases.
    int n = 0;
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string id = "d" + std::to_string(++n);
        const std::string path = make_file(id + ".db", c.setup);
        // Each call starts the sqlite3 program on the file, so the result is judged from outside
        // the app and only committed changes are seen. The program has to be installed where the
        // tests run.
        auto shell = [&](const std::string &sql) { return test::client_output({"sqlite3", "-batch", path, sql}); };
        // Taken before the app connects, so it also serves as the expected schema of a case whose
        // edit is refused.
        const std::string schema_before = shell(".schema");
        connect(id, path);
        // The rows as the designer loads them from the table's page.
        Json page = ok("get_table_data", {{"connectionId", id}, {"schema", "main"}, {"table", c.table}});
        Json loaded = Json::array();
        // The page and the designer use different keys for the same facts, such as data_type and
        // type, or is_nullable and nullable. Reading them from the page means that SQLite's own
        // view of the table is what gets edited.
        for (const auto &k : page["columns"])
            loaded.push_back({{"name", k["name"]},
                              {"type", k["data_type"]},
                              {"nullable", k["is_nullable"]},
                              {"default", k["default_value"]},
                              {"is_pk", k["is_pk"]}});
        // The old columns go along with the edited ones, which is where a rename can be seen: id
        // in one list, key in the other.
        Json params{{"schema", "main"},
                    {"name", c.table},
                    {"action", {{"op", "edit"}, {"columns", c.edit(loaded)}, {"old_columns", loaded}}}};
        // Joins the statements the way build_rebuild_script does, with a semicolon and a newline
        // between them and none at the end.
        std::string script;
        for (const auto &s : ok("build_object_ddl", {{"connectionId", id}, {"kind", "table"}, {"params", params}}))
            script += (script.empty() ? "" : ";\n") + s.get<std::string>();
        Json change{{"connectionId", id},
                    {"change",
                     {{"type", "rebuild_table"},
                      {"id", "r"},
                      {"schema", "main"},
                      {"table", c.table},
                      {"sql", script},
                      {"rollback_sql", ""}}}};
        if (c.error.empty())
            EXPECT_EQ(ok("execute_change", change), Json(nullptr)) << script;
        else
            EXPECT_EQ(err("execute_change", change), c.error) << script;
        // An empty schema in the case stands for no change at all, which is what the refused drop
        // has to leave behind.
        EXPECT_EQ(shell(".schema"), c.schema.empty() ? schema_before : c.schema);
        // The first line of rows is the query and the rest its expected output. For the table s
        // the query selects a, b and c, and the line after it is 1|2|3.
        const std::string query = c.rows.substr(0, c.rows.find('\n'));
        // The query is put back in front of the shell's output so that a mismatch prints both. The
        // extra newline matches the one the shell writes after its last row.
        EXPECT_EQ(query + "\n" + shell(query), c.rows + "\n");
        // This check prints a line for each dangling reference, so no output is the good result,
        // while the integrity check answers with the word ok.
        EXPECT_EQ(shell("PRAGMA foreign_key_check"), "");
        EXPECT_EQ(shell("PRAGMA integrity_check"), "ok\n");
    }
}

// A default is one expression: a text that would end the table statement, unbalance it or hide
// its rest is refused naming the column, before anything runs; quotes and parentheses inside
// one expression still build and run.
TEST_F(ObjectsCommands, SqliteDefaultsStayOneExpression) {
    // The table victim is there to be missed: several of the defaults below carry a DROP for it,
    // and its one row is counted at the end.
    const std::string path = make_file("victim.db", "CREATE TABLE victim (x INT); INSERT INTO victim VALUES (1);"
                                                    "CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT);");
    connect("lite", path);
    auto shell = [&](const std::string &sql) { return test::client_output({"sqlite3", "-batch", path, sql}); };
    const std::string schema_before = shell(".schema");
    Json id = col("id", "INTEGER", true);
    Json a = col("a", "TEXT");
    // Works on its own copy of the column, so a keeps its plain form and can be sent as the old
    // column beside the changed one.
    auto with_default = [](Json c, const std::string &d) {
        c["default"] = d;
        return c;
    };
    struct Case {
        const char *name;
        Json params;
        std::string error;
    };
    // The cases cover the three ways a default gets into SQL: a new table, an added column and a
    // rebuild. In the first, the text closes the column list after the 1 and turns the rest into a
    // comment; in the second, no parenthesis is needed, since ADD COLUMN ends with the default and
    // a semicolon is enough. Each message names the column and says which rule was broken.
    const Case kCases[] = {
        {"a new table",
         Json{{"name", "t2"},
              {"action",
               {{"op", "create"}, {"columns", {id, with_default(col("n", "INT"), "1); DROP TABLE victim; --")}}}}},
         "default of column n is not one expression: its parentheses do not balance"},
        {"an appended column",
         Json{{"name", "t"},
              {"action",
               {{"op", "edit"},
                {"columns", {id, a, with_default(col("n", "INT"), "0; DROP TABLE victim")}},
                {"old_columns", {id, a}}}}},
         "default of column n is not one expression: a semicolon ends the statement"},
        {"a rebuilt column",
         Json{{"name", "t"},
              {"action",
               {{"op", "edit"}, {"columns", {id, with_default(a, "'x' -- NOT NULL")}}, {"old_columns", {id, a}}}}},
         "default of column a is not one expression: a comment hides the rest of the statement"},
        {"an unclosed quote",
         Json{{"name", "t"}, {"action", {{"op", "rebuild"}, {"columns", {id, with_default(a, "'x")}}}}},
         "default of column a is not one expression: an unclosed quote hides the rest of the statement"},
        // SQLite has no dollar quotes: its own reading of the statement refuses it.
        {"a dollar quote",
         Json{{"name", "t"},
              {"action", {{"op", "rebuild"}, {"columns", {id, with_default(a, "$q$ ); DROP TABLE victim; $q$")}}}}},
         "default of column a is not one expression: near \"$q$\": syntax error"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // The refusal comes from building, so there is no script that could be handed to
        // execute_change.
        EXPECT_EQ(err("build_object_ddl", {{"connectionId", "lite"}, {"kind", "table"}, {"params", c.params}}),
                  c.error);
    }
    EXPECT_EQ(shell(".schema"), schema_before);

    // A semicolon inside a quoted text and nested parentheses are both fine here, so the check has
    // to read quotes and nesting and cannot just search for characters. SQLite itself wants the
    // outer parentheses around a default that is a function call.
    Json good{{"name", "t2"},
              {"action",
               {{"op", "create"}, {"columns", {id, with_default(col("n", "TEXT"), "(printf('%s;%s', 'a', 'b'))")}}}}};
    Json sql = ok("build_object_ddl", {{"connectionId", "lite"}, {"kind", "table"}, {"params", good}});
    // One statement is expected, and the size is checked first because sql[0] is run next.
    ASSERT_EQ(sql.size(), 1u);
    EXPECT_EQ(
        ok("execute_change", {{"connectionId", "lite"}, {"change", {{"type", "ddl"}, {"id", "d"}, {"sql", sql[0]}}}}),
        Json(nullptr));
    // Leaves n out, so SQLite has to work out the default for this row.
    shell("INSERT INTO t2 (id) VALUES (1)");
    // The format and its two arguments give 'a;b', which shows the semicolon was stored as text.
    // The count of 1 shows that victim still has its row after everything above.
    EXPECT_EQ(shell("SELECT quote(n) FROM t2; SELECT count(*) FROM victim"), "'a;b'\n1\n");
}
