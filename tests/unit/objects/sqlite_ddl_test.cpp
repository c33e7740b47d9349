/*
 * Checks how SQLite tables are created, edited, rebuilt and read back, first as SQL text and then
 * on database files in a temporary folder. The text tests compare a wanted column list with the
 * current one and expect either short ALTER statements or a rebuild through the table _kv_t_tmp.
 * The file tests read the columns from the database, pass them to the edit functions, run the
 * result and read the table again. The last test drives the same work from JSON requests and also
 * asks whether a table can be rebuilt. Helpers at the top build columns, turn query results into
 * text and run statements in order.
 */
#include "drivers/sqlite/sqlite.hpp"
#include "objects/ddl/sqlite_table_ddl.hpp"
#include "objects/table_designer.hpp"
#include "support/error_text.hpp"
#include "support/temp_dir.hpp"
#include "util/error.hpp"
#include "util/strings.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace korvanta;
using namespace korvanta::objects;

namespace korvanta::objects {
// GoogleTest finds this printer by argument-dependent lookup, so it has to sit in the namespace of
// SqliteColumn; elsewhere a failed comparison would not use it. A missing default prints as "-",
// which keeps it apart from an empty default text.
void PrintTo(const SqliteColumn &c, std::ostream *os) {
    *os << "{" << c.name << " | " << c.type << " | null=" << c.nullable << " | def=" << c.default_value.value_or("-")
        << " | pk=" << c.is_pk << " | ai=" << c.auto_increment << " | uq=" << c.unique << "}";
}
} // namespace korvanta::objects

namespace {

// The arguments follow the field order of SqliteColumn, on which the brace initialisation depends.
// With the later ones left out, the column is nullable, has no default and is neither key nor
// unique: col("b", "TEXT") stands for a plain b TEXT.
SqliteColumn col(std::string name, std::string type, bool nullable = true, std::optional<std::string> def = {},
                 bool pk = false, bool ai = false, bool unique = false) {
    return SqliteColumn{std::move(name), std::move(type), nullable, std::move(def), pk, ai, unique};
}

using Statements = std::vector<std::string>;

// Statements, or {"error: …"}.
const auto run = test::statements_or_error;

// Reads a whole result as text so that it can be compared with nested string lists. SQL NULL
// becomes the word NULL, so a stored text of the same spelling would look alike; the test data
// avoids that text.
std::vector<std::vector<std::string>> rows(sqlite::Db &db, const std::string &sql) {
    std::vector<std::vector<std::string>> out;
    auto st = db.prepare(sql);
    while (st.step()) {
        std::vector<std::string> row;
        for (int i = 0; i < st.column_count(); ++i)
            row.push_back(st.is_null(i) ? "NULL" : st.get_text(i));
        out.push_back(row);
    }
    return out;
}

// The order of the list matters: in a rebuild, the copy needs the new table and the final rename
// needs the old table to be gone.
void apply_all(sqlite::Db &db, const Statements &stmts) {
    for (const auto &s : stmts)
        db.exec(s);
}

} // namespace

TEST(SqliteTableDdl, Create) {
    struct Case {
        const char *name;
        std::string table;
        std::vector<SqliteColumn> columns;
        Statements want;
    };
    // In the first case the flags ask for NOT NULL and UNIQUE too, but an autoincrement key is
    // written as INTEGER PRIMARY KEY AUTOINCREMENT alone. AUTOINCREMENT works in SQLite just on an
    // INTEGER primary key, so the flag is dropped for TEXT and the key moves to a table clause.
    // With two keys, a and b are listed together in that clause, b loses its own UNIQUE, and its
    // type " text " is trimmed to text.
    const Case cases[] = {
        {"autoincrement",
         "t",
         {col("id", "INTEGER", false, {}, true, true, true)},
         {"CREATE TABLE \"main\".\"t\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT)"}},
        {"two key columns",
         "t",
         {col("a", "int", false, {}, true), col("b", " text ", true, {}, true, false, true)},
         {"CREATE TABLE \"main\".\"t\" (\"a\" int NOT NULL, \"b\" text, PRIMARY KEY (\"a\", \"b\"))"}},
        {"autoincrement on text ignored",
         "t",
         {col("id", "TEXT", true, {}, true, true)},
         {"CREATE TABLE \"main\".\"t\" (\"id\" TEXT, PRIMARY KEY (\"id\"))"}},
        {"default and unique",
         "t",
         {col("n", "varchar(20)", false, "'x'", false, false, true)},
         {"CREATE TABLE \"main\".\"t\" (\"n\" varchar(20) NOT NULL DEFAULT 'x' UNIQUE)"}},
        {"semicolon type", "t", {col("n", "int;")}, {"error: invalid characters in type"}},
        {"comment type", "t", {col("n", "int /* x */")}, {"error: invalid characters in type"}},
        {"blank type", "t", {col("n", "  ")}, {"error: column type is required"}},
        {"bad name", "t", {col("n'", "int")}, {"error: Name contains forbidden character(s): '"}},
        {"bad table", "t;", {col("n", "int")}, {"error: Name contains forbidden character(s): ;"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The single statement is wrapped in a list so that it has the same type as a refusal,
        // which comes back as a list holding one "error: …" entry.
        EXPECT_EQ(run([&] { return Statements{sqlite_create_table_sql(c.table, c.columns)}; }), c.want);
    }
}

TEST(SqliteTableDdl, EditAndRebuild) {
    // The current table that the wanted lists below are compared with: a is the key, b a plain
    // text column.
    const std::vector<SqliteColumn> ab = {col("a", "INTEGER", false, {}, true), col("b", "TEXT")};
    // The four steps of a rebuild, in the order they must keep: create under the temporary name,
    // copy the rows, drop the old table, take over its name. The copy names its columns on both
    // sides, so the values of a and b follow their names although the new table stores b first.
    const Statements rebuild_ba = {
        "CREATE TABLE \"main\".\"_kv_t_tmp\" (\"b\" TEXT, \"a\" INTEGER NOT NULL, PRIMARY KEY (\"a\"))",
        "INSERT INTO \"main\".\"_kv_t_tmp\" (\"b\", \"a\") SELECT \"b\", \"a\" FROM \"main\".\"t\"",
        "DROP TABLE \"main\".\"t\"", "ALTER TABLE \"main\".\"_kv_t_tmp\" RENAME TO \"t\""};
    struct Case {
        const char *name;
        std::vector<SqliteColumn> wanted;
        Statements want;
    };
    // A new name at an old position with the same type reads as a rename: b TEXT to c TEXT gives
    // one RENAME COLUMN. Columns added at the end give one ADD COLUMN each. SQLite refuses to add
    // a NOT NULL column without a default, so that case takes the rebuild path, as do a reorder, a
    // type change and a removal. With b TEXT to c BLOB the type differs too, so b counts as
    // dropped and c as new, and the copy carries a alone.
    const Case cases[] = {
        {"rename second", {ab[0], col("c", "TEXT")}, {"ALTER TABLE \"main\".\"t\" RENAME COLUMN \"b\" TO \"c\""}},
        {"append nullable", {ab[0], ab[1], col("n", " REAL ")}, {"ALTER TABLE \"main\".\"t\" ADD COLUMN \"n\" REAL"}},
        {"append not null with default",
         {ab[0], ab[1], col("n", "INT", false, "0")},
         {"ALTER TABLE \"main\".\"t\" ADD COLUMN \"n\" INT NOT NULL DEFAULT 0"}},
        {"append two",
         {ab[0], ab[1], col("n", "INT"), col("m", "TEXT", true, "'x'")},
         {"ALTER TABLE \"main\".\"t\" ADD COLUMN \"n\" INT",
          "ALTER TABLE \"main\".\"t\" ADD COLUMN \"m\" TEXT DEFAULT 'x'"}},
        {"rename and append",
         {ab[0], col("c", "TEXT"), col("n", "INT")},
         {"ALTER TABLE \"main\".\"t\" RENAME COLUMN \"b\" TO \"c\"",
          "ALTER TABLE \"main\".\"t\" ADD COLUMN \"n\" INT"}},
        {"append bad type", {ab[0], ab[1], col("n", "INT;")}, {"error: invalid characters in type"}},
        {"reorder is a rebuild", {ab[1], ab[0]}, rebuild_ba},
        {"append not null without default",
         {ab[0], ab[1], col("n", "INT", false)},
         {"CREATE TABLE \"main\".\"_kv_t_tmp\" (\"a\" INTEGER NOT NULL, \"b\" TEXT, \"n\" INT NOT NULL, PRIMARY KEY "
          "(\"a\"))",
          "INSERT INTO \"main\".\"_kv_t_tmp\" (\"a\", \"b\") SELECT \"a\", \"b\" FROM \"main\".\"t\"",
          "DROP TABLE \"main\".\"t\"", "ALTER TABLE \"main\".\"_kv_t_tmp\" RENAME TO \"t\""}},
        {"type change",
         {ab[0], col("b", "BLOB")},
         {"CREATE TABLE \"main\".\"_kv_t_tmp\" (\"a\" INTEGER NOT NULL, \"b\" BLOB, PRIMARY KEY (\"a\"))",
          "INSERT INTO \"main\".\"_kv_t_tmp\" (\"a\", \"b\") SELECT \"a\", \"b\" FROM \"main\".\"t\"",
          "DROP TABLE \"main\".\"t\"", "ALTER TABLE \"main\".\"_kv_t_tmp\" RENAME TO \"t\""}},
        {"remove column",
         {ab[0]},
         {"CREATE TABLE \"main\".\"_kv_t_tmp\" (\"a\" INTEGER NOT NULL, PRIMARY KEY (\"a\"))",
          "INSERT INTO \"main\".\"_kv_t_tmp\" (\"a\") SELECT \"a\" FROM \"main\".\"t\"", "DROP TABLE \"main\".\"t\"",
          "ALTER TABLE \"main\".\"_kv_t_tmp\" RENAME TO \"t\""}},
        // A rename among other changes: the new table is built and filled under the old name, and
        // SQLite renames the column afterwards, so its values stay with it.
        {"rename with a type change elsewhere",
         {col("x", "INTEGER", false, {}, true), col("b", "BLOB")},
         {"CREATE TABLE \"main\".\"_kv_t_tmp\" (\"a\" INTEGER NOT NULL, \"b\" BLOB, PRIMARY KEY (\"a\"))",
          "INSERT INTO \"main\".\"_kv_t_tmp\" (\"a\", \"b\") SELECT \"a\", \"b\" FROM \"main\".\"t\"",
          "DROP TABLE \"main\".\"t\"", "ALTER TABLE \"main\".\"_kv_t_tmp\" RENAME TO \"t\"",
          "ALTER TABLE \"main\".\"t\" RENAME COLUMN \"a\" TO \"x\""}},
        // With a column fewer, a rename and a removal cannot be told apart.
        {"rename and remove",
         {col("x", "INTEGER", false, {}, true)},
         {"error: Rename columns and remove columns in separate edits: which column was renamed and which removed "
          "cannot be told apart"}},
        {"a dropped column and a new one of another type",
         {ab[0], col("c", "BLOB")},
         {"CREATE TABLE \"main\".\"_kv_t_tmp\" (\"a\" INTEGER NOT NULL, \"c\" BLOB, PRIMARY KEY (\"a\"))",
          "INSERT INTO \"main\".\"_kv_t_tmp\" (\"a\") SELECT \"a\" FROM \"main\".\"t\"", "DROP TABLE \"main\".\"t\"",
          "ALTER TABLE \"main\".\"_kv_t_tmp\" RENAME TO \"t\""}},
        {"nothing changed", ab, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run([&] { return sqlite_edit_table_sql("t", ab, c.wanted); }), c.want);
    }
    // Called directly with just the wanted columns, the rebuild gives the same statements as the
    // reorder case above, which shows that the edit path adds nothing of its own for a reorder.
    EXPECT_EQ(run([&] { return sqlite_rebuild_table_sql("t", {ab[1], ab[0]}); }), rebuild_ba);
    EXPECT_EQ(run([&] { return sqlite_rebuild_table_sql("t'", ab); }),
              Statements{"error: Name contains forbidden character(s): '"});
}

// What the column list does not hold comes from the stored CREATE text, indexes and triggers.
TEST(SqliteTableDdl, RebuildCarriesTheTableClauses) {
    // The shape holds four things a rebuild draws on: the stored CREATE text, the current columns,
    // the indexes and the triggers. The test fills it by hand, so no database is needed.
    SqliteTableShape shape;
    // The text is chosen to be hard to split. The first line's comment contains a comma and
    // parentheses that must not count as separators, names appear bare, in double quotes and in
    // brackets, and the NOT NULL of "p id" comes after its foreign key clause, so the two have to
    // be pulled apart.
    shape.create_sql = "CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, -- the key, (with a comma)\n"
                       "  code TEXT NOT NULL CONSTRAINT code_len CHECK (length(code) > 0) COLLATE NOCASE,\n"
                       "  \"p id\" INT REFERENCES p(id) ON DELETE SET NULL DEFERRABLE INITIALLY DEFERRED NOT NULL,\n"
                       "  a INT, [b] INT DEFAULT 0 CHECK (b >= 0), CHECK (a <> b), UNIQUE (a, b), UNIQUE (code),\n"
                       "  CONSTRAINT two FOREIGN KEY (a, b) REFERENCES q (x, y) ON UPDATE CASCADE) STRICT";
    // UNIQUE (code) covers a single column, so it is held as the unique flag of code and comes out
    // as a column UNIQUE in the new table, not as a second table clause. UNIQUE (a, b) sets no
    // flag and stays a table clause.
    shape.columns = {col("id", "INTEGER", true, {}, true, true), col("code", "TEXT", false, {}, false, false, true),
                     col("p id", "INT", false), col("a", "INT"), col("b", "INT", true, "0")};
    // An index is paired with the columns it names. The one on lower(code) is an expression and
    // lists none, so dropping a removes t_a but leaves t_lower.
    shape.indexes = {{"CREATE INDEX t_a ON t (a)", {"a"}}, {"CREATE INDEX t_lower ON t (lower(code))", {}}};
    shape.triggers = {"CREATE TRIGGER t_touch AFTER UPDATE ON t BEGIN SELECT 1; END"};
    const auto &c = shape.columns;
    // The designer's rows know neither AUTOINCREMENT nor UNIQUE; the file does.
    auto plain = [](SqliteColumn x) {
        x.auto_increment = false;
        x.unique = false;
        return x;
    };
    const std::string tail = "DROP TABLE \"main\".\"t\"";
    // SQLite keeps the AUTOINCREMENT counter in sqlite_sequence under the table's name and deletes
    // that row when the table is dropped, so the counter must be copied to the temporary name
    // before the DROP; the final rename then carries it over. The DELETE first clears the row that
    // copying the data may have made. If the largest id left is 3 but the counter stands at 9,
    // copying rows alone would hand out 4 next, where the old table would give 10.
    const std::string counter_keep =
        "DELETE FROM \"main\".\"sqlite_sequence\" WHERE \"name\" = '_kv_t_tmp'|"
        "INSERT INTO \"main\".\"sqlite_sequence\" (\"name\", \"seq\") SELECT '_kv_t_tmp', \"seq\" FROM "
        "\"main\".\"sqlite_sequence\" WHERE \"name\" = 't'";
    struct Case {
        const char *name;
        std::vector<SqliteColumn> wanted;
        std::string want; // the statements joined with "|"
    };
    // The first case sends the columns with both flags off and still expects AUTOINCREMENT and
    // UNIQUE back, taken from the shape. The inline reference of "p id" returns as a FOREIGN KEY
    // clause that names the column, with its ON DELETE and DEFERRABLE parts intact. Indexes and
    // triggers come last, because dropping the old table removes them and their text refers to t,
    // a name that the new table has just after the rename. In the second case, leaving out a also
    // removes UNIQUE (a, b), the key named two and the index t_a.
    const Case kCases[] = {
        {"reorder keeps everything",
         {plain(c[4]), plain(c[1]), plain(c[0]), plain(c[3]), plain(c[2])},
         "CREATE TABLE \"main\".\"_kv_t_tmp\" (\"b\" INT DEFAULT 0 CHECK (b >= 0), \"code\" TEXT NOT NULL UNIQUE "
         "CONSTRAINT code_len CHECK (length(code) > 0) COLLATE NOCASE, \"id\" INTEGER PRIMARY KEY AUTOINCREMENT, "
         "\"a\" INT, \"p id\" INT NOT NULL, FOREIGN KEY (\"p id\") REFERENCES p(id) ON DELETE SET NULL DEFERRABLE "
         "INITIALLY DEFERRED, CHECK (a <> b), UNIQUE (a, b), CONSTRAINT two FOREIGN KEY (a, b) REFERENCES q (x, y) ON "
         "UPDATE CASCADE) STRICT|"
         "INSERT INTO \"main\".\"_kv_t_tmp\" (\"b\", \"code\", \"id\", \"a\", \"p id\") SELECT \"b\", \"code\", "
         "\"id\", \"a\", \"p id\" FROM \"main\".\"t\"|" +
             counter_keep + "|" + tail +
             "|ALTER TABLE \"main\".\"_kv_t_tmp\" RENAME TO \"t\"|CREATE INDEX t_a ON t (a)|"
             "CREATE INDEX t_lower ON t (lower(code))|CREATE TRIGGER t_touch AFTER UPDATE ON t BEGIN SELECT 1; END"},
        {"a dropped column takes its keys and index along",
         {c[0], c[1], c[2], c[4]},
         "CREATE TABLE \"main\".\"_kv_t_tmp\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"code\" TEXT NOT NULL UNIQUE "
         "CONSTRAINT code_len CHECK (length(code) > 0) COLLATE NOCASE, \"p id\" INT NOT NULL, \"b\" INT DEFAULT 0 "
         "CHECK (b >= 0), FOREIGN KEY (\"p id\") REFERENCES p(id) ON DELETE SET NULL DEFERRABLE INITIALLY DEFERRED, "
         "CHECK (a <> b)) STRICT|"
         "INSERT INTO \"main\".\"_kv_t_tmp\" (\"id\", \"code\", \"p id\", \"b\") SELECT \"id\", \"code\", \"p id\", "
         "\"b\" FROM \"main\".\"t\"|" +
             counter_keep + "|" + tail +
             "|ALTER TABLE \"main\".\"_kv_t_tmp\" RENAME TO \"t\"|CREATE INDEX t_lower ON t (lower(code))|"
             "CREATE TRIGGER t_touch AFTER UPDATE ON t BEGIN SELECT 1; END"},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(join(sqlite_rebuild_table_sql("t", shape, k.wanted), "|"), k.want);
    }
}

TEST(SqliteTableDdl, ReadTable) {
    // The folder is declared before the database so that it is destroyed after it, once the
    // connection object is gone.
    test::TempDir dir;
    auto db = sqlite::Db::open((dir / "t.db").string());
    // The quote in the table name checks that the reader copes with it when it looks the table up.
    // The columns cover the less obvious readings: id is a key without NOT NULL and so reads as
    // nullable, a and b share a UNIQUE that makes neither unique alone, and note has no declared
    // type, which reads as an empty string.
    db.exec("CREATE TABLE \"it's\" (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL DEFAULT 'x', "
            "code text UNIQUE, a INT, b INT, note, UNIQUE (a, b))");
    // Both columns of a composite key are marked as key, but neither as unique, since just the
    // pair has to be distinct.
    db.exec("CREATE TABLE plain (k integer, v text, PRIMARY KEY (k, v))");
    const std::vector<SqliteColumn> want = {col("id", "INTEGER", true, {}, true, true, false),
                                            col("name", "TEXT", false, "'x'"),
                                            col("code", "TEXT", true, {}, false, false, true),
                                            col("a", "INT"),
                                            col("b", "INT"),
                                            col("note", "")};
    EXPECT_EQ(read_sqlite_table(db, "it's"), want);
    // SQLite stores the standard type names in capitals.
    const std::vector<SqliteColumn> plain = {col("k", "INTEGER", true, {}, true), col("v", "TEXT", true, {}, true)};
    EXPECT_EQ(read_sqlite_table(db, "plain"), plain);
    // A table that does not exist gives an empty list and no error, so a caller can take an empty
    // list as the sign of absence.
    EXPECT_TRUE(read_sqlite_table(db, "missing").empty());
}

// The statements run on a real file and keep every value in its column.
TEST(SqliteTableDdl, StatementsApply) {
    test::TempDir dir;
    auto db = sqlite::Db::open((dir / "t.db").string());
    apply_all(db, {sqlite_create_table_sql("t", {col("a", "INTEGER", false, {}, true), col("b", "TEXT"),
                                                 col("c", "TEXT", true, {}, false, false, true)})});
    db.exec("INSERT INTO t VALUES (1, 'one', 'x'), (2, 'two', 'y')");

    // The columns come from the file and not from the list used above, so the edit compares
    // against what SQLite really stored.
    auto current = read_sqlite_table(db, "t");
    // Renames b to bb and appends n. Because n has a default, it can be NOT NULL without a
    // rebuild, and both existing rows read as 7.
    apply_all(db, sqlite_edit_table_sql("t", current,
                                        {current[0], col("bb", "TEXT"), current[2], col("n", "INT", false, "7")}));
    EXPECT_EQ(rows(db, "SELECT a, bb, c, n FROM t ORDER BY a"),
              (std::vector<std::vector<std::string>>{{"1", "one", "x", "7"}, {"2", "two", "y", "7"}}));

    current = read_sqlite_table(db, "t");
    // The entries here are n, bb, a, c and m; the call below picks them as n, a, bb, m, c. Putting
    // the new m between old columns makes this a rebuild, since ADD COLUMN can just append.
    std::vector<SqliteColumn> reordered = {current[3], current[1], current[0], current[2], col("m", "TEXT")};
    apply_all(db, sqlite_edit_table_sql("t", current,
                                        {reordered[0], reordered[2], reordered[1], col("m", "TEXT"), reordered[3]}));
    // SELECT * returns the stored column order, so the comparison covers both the new positions
    // and the values. m was not in the old table and is NULL in both rows.
    EXPECT_EQ(rows(db, "SELECT * FROM t ORDER BY a"),
              (std::vector<std::vector<std::string>>{{"7", "1", "one", "NULL", "x"}, {"7", "2", "two", "NULL", "y"}}));
    // The rebuilt table keeps its key and its single-column UNIQUE.
    auto after = read_sqlite_table(db, "t");
    // Stops the test here if the count is wrong, because the checks below index into the list up
    // to position 4.
    ASSERT_EQ(after.size(), 5u);
    EXPECT_TRUE(after[1].is_pk);
    EXPECT_TRUE(after[4].unique);
    // The temporary name must be gone after the final rename, otherwise the next rebuild of t
    // could not create its table.
    EXPECT_TRUE(rows(db, "SELECT name FROM sqlite_master WHERE name='_kv_t_tmp'").empty());
}

// The SQLite branch of build_object_ddl and build_rebuild_script, against a real file.
TEST(SqliteTableDesigner, RequestsOnAFile) {
    test::TempDir dir;
    auto db = sqlite::Db::open((dir / "t.db").string());
    db.exec("CREATE TABLE t (a INTEGER NOT NULL, b TEXT, PRIMARY KEY (a)); "
            "CREATE TABLE counters (id INTEGER PRIMARY KEY AUTOINCREMENT, n INT)");
    // Runs a request given as JSON text against the open file; a refusal comes back as a list with
    // one "error: …" entry.
    auto ddl = [&](const std::string &params) {
        return run([&] { return build_sqlite_table_ddl(db, json::parse(params)); });
    };
    // Compared with the stored a and b, this list has c in second place with the same type, so it
    // describes a rename. The objects carry no default, which the parser accepts.
    const char *cols = R"([{"name":"a","type":"INTEGER","nullable":false,"is_pk":true},
                           {"name":"c","type":"TEXT","nullable":true,"is_pk":false}])";
    // The schema in the request has no effect: the statement is still qualified with "main".
    EXPECT_EQ(ddl(std::string(R"({"schema":"ignored","name":"t","action":{"op":"edit","columns":)") + cols + "}}"),
              Statements{"ALTER TABLE \"main\".\"t\" RENAME COLUMN \"b\" TO \"c\""});
    EXPECT_EQ(
        ddl(R"({"name":"n","action":{"op":"create","columns":[{"name":"x","type":"int","nullable":true,"is_pk":false}]}})"),
        Statements{"CREATE TABLE \"main\".\"n\" (\"x\" int)"});
    // The four rebuild statements, then the rename of b to c.
    EXPECT_EQ(ddl(std::string(R"({"name":"t","action":{"op":"rebuild","columns":)") + cols + "}}").size(), 5u);
    EXPECT_EQ(ddl(R"({"name":"t","action":{"op":"drop"}})"), Statements{"error: unknown op drop"});

    auto script = [&](const std::string &table, const std::string &cols_json) {
        return test::result_or_error([&] { return build_sqlite_rebuild_script(db, table, json::parse(cols_json)); });
    };
    // The script joins the statements with a semicolon and a line break and puts no semicolon
    // after the last one.
    EXPECT_EQ(script("t", R"([{"name":"b","type":"TEXT","nullable":true,"is_pk":false},
                              {"name":"a","type":"INTEGER","nullable":false,"is_pk":true}])"),
              "CREATE TABLE \"main\".\"_kv_t_tmp\" (\"b\" TEXT, \"a\" INTEGER NOT NULL, PRIMARY KEY (\"a\"));\n"
              "INSERT INTO \"main\".\"_kv_t_tmp\" (\"b\", \"a\") SELECT \"b\", \"a\" FROM \"main\".\"t\";\n"
              "DROP TABLE \"main\".\"t\";\nALTER TABLE \"main\".\"_kv_t_tmp\" RENAME TO \"t\"");
    // Bad input is told apart by level: null fails because the columns are not a list, while
    // ["id"] is a list whose element is not an object.
    EXPECT_EQ(script("t", "null"), "error: invalid type: null, expected a sequence");
    EXPECT_EQ(script("t", R"(["id"])"), "error: invalid type: string \"id\", expected struct SqliteColumn");
    // An AUTOINCREMENT table is rebuilt with its key form and its counter.
    std::string counters = script("counters", R"([{"name":"n","type":"INT","nullable":true,"is_pk":false},
                              {"name":"id","type":"INTEGER","nullable":true,"is_pk":true}])");
    EXPECT_NE(counters.find("\"id\" INTEGER PRIMARY KEY AUTOINCREMENT"), std::string::npos) << counters;
    EXPECT_NE(counters.find("sqlite_sequence"), std::string::npos) << counters;
    EXPECT_EQ(script("nosuch", "[]"), "error: Cannot rebuild: table does not exist");

    db.exec("CREATE VIEW tv AS SELECT a FROM t; CREATE TABLE g (a INT, b INT GENERATED ALWAYS AS (a * 2))");
    struct Case {
        const char *table;
        const char *want;
    };
    // A missing table and a view are refused with a reason, in the answer itself and not as an
    // error.
    const Case kReady[] = {
        {"counters", R"({"ok":true,"reasons":[]})"},
        {"t", R"({"ok":true,"reasons":[]})"},
        {"nosuch", R"({"ok":false,"reasons":["table does not exist"]})"},
        {"tv", R"({"ok":false,"reasons":["relation is a view"]})"},
        {"g", R"({"ok":true,"reasons":[]})"}, // generated columns travel with the rebuild
    };
    for (const auto &c : kReady) {
        SCOPED_TRACE(c.table);
        EXPECT_EQ(dump_json(Json(sqlite_table_rebuild_readiness(db, c.table))), c.want);
    }
}
