// Table data on real SQLite files: Chinook pages with filters and sorts, row locators, every
// change kind and what a failure leaves behind, foreign-key previews.
#include "drivers/sqlite/sqlite.hpp"
#include "support/files.hpp"
#include "support/sqlite_fixtures.hpp"
#include "support/table_edits.hpp"
#include "support/test_app.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace korvanta;

namespace {

using test::read_file;

// Sends table-data commands to the app for a SQLite file and checks the JSON replies, the exact
// error texts and what the file holds afterwards. SetUp fills the file through a direct handle and
// then connects the app to it as "lite". Reads go through page or rows, edits through change, and
// query looks at the result over a connection of its own, so it sees committed data and not what
// the app still holds in an open transaction. Expected counts build on the seed of three artists,
// four albums and three loose rows plus whatever the same test changed earlier, so the order of
// steps within a test matters.
struct SqliteTableData : ::testing::Test {
    test::TestApp t;
    // Must stay below t: members are initialised in declaration order and the path is built from
    // t.dir.
    std::string path = (t.dir / "data.db").string();

    // The seed covers the edge cases used later: album 4 has an explicit NULL price, so the 0.99
    // default does not apply; album 3 has an empty blob, which is not NULL; loose has no key and
    // holds two equal rows, so a match on a = 1 is ambiguous; parentless names its parent table
    // without a column.
    void SetUp() override {
        auto db = sqlite::Db::open(path);
        db.exec("CREATE TABLE artist (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);"
                "CREATE TABLE album (id INTEGER PRIMARY KEY, title TEXT, artist_id INTEGER REFERENCES artist(id),"
                " price REAL DEFAULT 0.99, cover BLOB);"
                "CREATE TABLE loose (a, b TEXT);"
                "CREATE TABLE parentless (x INTEGER REFERENCES artist);"
                "CREATE VIEW album_view AS SELECT id, title FROM album;"
                "INSERT INTO artist VALUES (1, 'AC/DC'), (2, 'Accept'), (3, 'Aerosmith');"
                "INSERT INTO album VALUES (1, 'For Those About To Rock', 1, 9.5, x'010203'),"
                " (2, 'Let There Be Rock', 1, 8, NULL), (3, 'Balls to the Wall', 2, 7.25, x''),"
                " (4, 'Big Ones', 3, NULL, NULL);"
                "INSERT INTO loose VALUES (1, 'one'), (1, 'one'), (2, 'two');");
        test::connect_with(t, "lite", test::sqlite_config(path));
    }
    // Keys in extra are written over the defaults, so a caller adds the table, paging, filters or
    // sorts and could also replace the connection or schema.
    Json page(Json extra) {
        Json p{{"connectionId", "lite"}, {"schema", "main"}};
        for (auto &[k, v] : extra.items())
            p[k] = v;
        return t.ok("get_table_data", dump_json(p));
    }
    // Drops columns and totals for tests that look at row content and order alone. extra is taken
    // by value, so adding the table does not alter the caller's object.
    Json rows(const char *table, Json extra = Json::object()) {
        extra["table"] = table;
        return page(std::move(extra))["rows"];
    }
    // Folds both outcomes into one string, so a test compares a single value: "" for success,
    // otherwise the error text. A success must also carry a null value; a different one fails the
    // test, yet "" is still returned.
    std::string change(Json c) {
        auto out = t.call("execute_change", dump_json(Json{{"connectionId", "lite"}, {"change", c}}));
        if (out.ok) {
            EXPECT_EQ(out.value, Json(nullptr));
            return "";
        }
        return out.error;
    }
    // Opens a new connection per call, so a change left uncommitted by the app would not show up
    // here. Values are read as text, which is why expectations hold "5" for a count and "9.0" for
    // a REAL; no rows gives an empty array.
    Json query(const std::string &sql) {
        auto db = sqlite::Db::open(path);
        auto st = db.prepare(sql);
        Json out = Json::array();
        while (st.step()) {
            Json row = Json::array();
            // NULL becomes JSON null before any text is read, which keeps it apart from an empty
            // string in the expected values.
            for (int i = 0; i < st.column_count(); ++i)
                row.push_back(st.is_null(i) ? Json() : Json(st.get_text(i)));
            out.push_back(row);
        }
        return out;
    }
};

// The value is sent even for the "null" operator, which has no use for one, because a filter
// without that field is rejected while the arguments are decoded.
Json filter(const char *column, const char *op, const char *value) {
    return Json{{"id", "f"}, {"column", column}, {"operator", op}, {"value", value}};
}
// The order is passed on as written, so tests can try spellings such as "DESC" and "Desc".
Json sort(const char *column, const char *order) {
    return Json{{"id", "s"}, {"column", column}, {"order", order}};
}

} // namespace

TEST_F(SqliteTableData, PageColumnsCellsAndLocator) {
    // Comparing the dumped text rather than single fields also pins the names and order of the
    // keys in a column description.
    Json r = page({{"table", "album"}});
    EXPECT_EQ(dump_json(r["columns"][2]),
              R"({"name":"artist_id","data_type":"INTEGER","is_nullable":true,"is_pk":false,)"
              R"("is_fk":true,"fk_ref":["artist","id"],"default_value":null,"editable":true,)"
              R"("is_generated":false})");
    // The INTEGER PRIMARY KEY column is reported as not editable in a table page.
    EXPECT_EQ(r["columns"][0]["editable"], false);
    EXPECT_EQ(r["columns"][3]["default_value"], "0.99");
    EXPECT_EQ(r["total_rows"], 4);
    // The request named neither page nor size, so these two are the defaults: page 1 with 50 rows.
    EXPECT_EQ(r["page"], 1);
    EXPECT_EQ(r["page_size"], 50);
    EXPECT_EQ(r["execution_time_ms"], nullptr);
    // A blob is shown as \x followed by hex digits; the second backslash is JSON escaping. The
    // empty blob of album 3 becomes a bare \x and not null, so the two remain distinguishable.
    EXPECT_EQ(dump_json(r["rows"][0]), R"([1,"For Those About To Rock",1,9.5,"\\x010203"])");
    EXPECT_EQ(dump_json(r["rows"][2]), R"([3,"Balls to the Wall",2,7.25,"\\x"])");

    // Without a primary key every row ends with its rowid; a view gets none and edits nothing.
    Json loose = page({{"table", "loose"}});
    // The first two rows have equal cells, and the trailing 1 and 2 are all that tells them apart
    // for a later edit.
    EXPECT_EQ(dump_json(loose["rows"]), R"([[1,"one",1],[1,"one",2],[2,"two",3]])");
    // Column a is declared without a type and is reported as TEXT.
    EXPECT_EQ(loose["columns"][0]["data_type"], "TEXT");
    Json view = page({{"table", "album_view"}});
    // Two cells for the two selected columns: no locator has been appended.
    EXPECT_EQ(view["rows"][0].size(), 2u);
    for (const auto &c : view["columns"])
        EXPECT_EQ(c["editable"], false);
    // A reference to the parent's key without column names leaves the column unmarked.
    EXPECT_EQ(page({{"table", "parentless"}})["columns"][0]["is_fk"], false);

    // A page size of zero is accepted: no rows come back, but the columns and the full total still
    // do.
    Json none = page({{"table", "album"}, {"pageSize", 0}});
    EXPECT_EQ(none["rows"], Json::array());
    EXPECT_EQ(none["columns"].size(), 5u);
    EXPECT_EQ(none["total_rows"], 4);
    // Four albums at three per page leave one row for page 2.
    EXPECT_EQ(page({{"table", "album"}, {"page", 2}, {"pageSize", 3}})["rows"].size(), 1u);
}

TEST_F(SqliteTableData, FiltersAndSorts) {
    // ids are compared in order, so they check sorting as well as filtering. total is the count
    // after filtering. A nullptr for filters or sorts is sent as JSON null, not left out.
    struct Case {
        const char *name;
        Json filters, sorts;
        std::vector<int> ids;
        int total;
    };
    // In the price case 9.5 and 8 pass 7.5, while 7.25 and NULL do not. "B_g" finds "Big Ones"
    // because the underscore stands for one character. The ignored filters leave all four rows,
    // although id = 1 would have kept one. In the last case artist_id descending gives 4, 3 and
    // then a tie between 1 and 2; "Desc" is dropped, since id descending would put 2 first, and
    // title ascending settles it as 1, 2.
    const Case kCases[] = {
        {"eq", Json::array({filter("artist_id", "eq", "1")}), nullptr, {1, 2}, 2},
        {"contains, sorted desc",
         Json::array({filter("title", "contains", "rock")}),
         Json::array({sort("id", "desc")}),
         {2, 1},
         2},
        {"gt as numbers", Json::array({filter("price", "gt", "7.5")}), nullptr, {1, 2}, 2},
        {"null", Json::array({filter("price", "null", "")}), nullptr, {4}, 1},
        {"underscore is a wildcard", Json::array({filter("title", "starts", "B_g")}), nullptr, {4}, 1},
        {"unsafe column and unknown operator ignored",
         Json::array({filter("title\" OR 1=1 --", "eq", "x"), filter("id", "EQ", "1")}),
         nullptr,
         {1, 2, 3, 4},
         4},
        {"sort by two, unusable ones dropped",
         nullptr,
         Json::array({sort("artist_id", "DESC"), sort("id", "Desc"), sort("title", "asc")}),
         {4, 3, 1, 2},
         4},
    };
    for (const auto &c : kCases) {
        // Names the case in a failure message, since all cases share the same assertions.
        SCOPED_TRACE(c.name);
        Json extra{{"table", "album"}, {"filters", c.filters}, {"sorts", c.sorts}};
        Json r = page(extra);
        std::vector<int> ids;
        // The first cell is the id, because album declares that column first.
        for (const auto &row : r["rows"])
            ids.push_back(row[0].get<int>());
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(r["total_rows"], c.total);
    }
    // album has no column a, yet the missing field is what gets reported: the arguments are
    // decoded before the table is looked at.
    EXPECT_EQ(
        t.err(
            "get_table_data",
            R"({"connectionId":"lite","schema":"main","table":"album","filters":[{"id":"1","column":"a","operator":"eq"}]})"),
        "invalid args `filters` for command `get_table_data`: missing field `value`");
    // A rule may also be written as an array, in which case its fields are counted by position;
    // two elements are one short of the three needed.
    EXPECT_EQ(t.err("get_table_data", R"({"connectionId":"lite","schema":"main","table":"album","sorts":[["1","a"]]})"),
              "invalid args `sorts` for command `get_table_data`: invalid length 2, expected struct SortRule with 3 "
              "elements");
    EXPECT_EQ(t.err("get_table_data", R"({"connectionId":"gone","schema":"main","table":"album"})"),
              "Connection not found");
    EXPECT_EQ(t.err("get_table_data", R"({"connectionId":"lite","schema":"main","table":"nope"})"),
              "no such table: main.nope");
}

TEST_F(SqliteTableData, RowEdits) {
    // The key, old and new values travel as JSON text inside the JSON change. An empty old_data
    // names no seen values, so the key alone has to match. The apostrophe in the title checks that
    // it reaches the table as data.
    EXPECT_EQ(change({{"type", "update"},
                      {"id", "ch-1"},
                      {"schema", "main"},
                      {"table", "album"},
                      {"primary_key", R"({"id":4})"},
                      {"old_data", "{}"},
                      {"new_data", R"({"title":"O'Big","price":null})"}}),
              "");
    EXPECT_EQ(query("SELECT title, price FROM album WHERE id = 4"), Json::parse(R"([["O'Big",null]])"));
    EXPECT_EQ(change({{"type", "insert"},
                      {"id", "ch-2"},
                      {"schema", "main"},
                      {"table", "artist"},
                      {"data", R"({"name":"Björk","id":10})"}}),
              "");
    // An insert without values is valid and creates a row from the column defaults: NULL title,
    // price 0.99. It is the fifth album, which the count at the end of this test relies on.
    EXPECT_EQ(change({{"type", "insert"}, {"id", "ch-3"}, {"schema", "main"}, {"table", "album"}, {"data", "{}"}}), "");
    EXPECT_EQ(query("SELECT count(*), max(price) FROM album WHERE title IS NULL"), Json::parse(R"([["1","0.99"]])"));
    // The row locator of a table without a key, and a shared one.
    EXPECT_EQ(change({{"type", "delete"},
                      {"id", "4"},
                      {"schema", "main"},
                      {"table", "loose"},
                      {"primary_key", R"({"rowid":3})"}}),
              "");
    // a = 1 matches the two equal rows, so the edit is refused instead of changing both.
    EXPECT_EQ(change({{"type", "update"},
                      {"id", "5"},
                      {"schema", "main"},
                      {"table", "loose"},
                      {"primary_key", R"({"a":1})"},
                      {"old_data", "{}"},
                      {"new_data", R"({"b":"changed"})"}}),
              "ambiguous row match");
    EXPECT_EQ(
        change(
            {{"type", "delete"}, {"id", "6"}, {"schema", "main"}, {"table", "loose"}, {"primary_key", R"({"a":1})"}}),
        "ambiguous row match");
    EXPECT_EQ(query("SELECT a, b FROM loose ORDER BY rowid"), Json::parse(R"([["1","one"],["1","one"]])"))
        << "an ambiguous edit is undone";

    struct Case {
        const char *name;
        Json change;
        const char *error;
    };
    // A key that finds no row and a key that is NULL get different errors. With both the key and
    // the new values malformed, the key is reported, so it is parsed first. Constraint errors come
    // back in SQLite's own words.
    const Case kCases[] = {
        {"gone row",
         {{"type", "delete"}, {"id", "1"}, {"schema", "main"}, {"table", "album"}, {"primary_key", R"({"id":99})"}},
         "row was modified or removed by another session"},
        {"null locator",
         {{"type", "delete"}, {"id", "1"}, {"schema", "main"}, {"table", "album"}, {"primary_key", R"({"id":null})"}},
         "the row has no usable key: its key column id is NULL"},
        {"empty locator",
         {{"type", "delete"}, {"id", "1"}, {"schema", "main"}, {"table", "album"}, {"primary_key", "{}"}},
         "cannot delete a row without a primary key or row locator"},
        {"bad key text first",
         {{"type", "update"},
          {"id", "1"},
          {"schema", "main"},
          {"table", "album"},
          {"primary_key", "{"},
          {"old_data", "{}"},
          {"new_data", "[1]"}},
         "invalid change JSON: EOF while parsing an object at line 1 column 1"},
        {"not an object",
         {{"type", "insert"}, {"id", "1"}, {"schema", "main"}, {"table", "album"}, {"data", "[1]"}},
         "change JSON must be an object"},
        {"constraint",
         {{"type", "insert"}, {"id", "1"}, {"schema", "main"}, {"table", "artist"}, {"data", R"({"name":"Accept"})"}},
         "UNIQUE constraint failed: artist.name"},
        {"empty set list",
         {{"type", "update"},
          {"id", "1"},
          {"schema", "main"},
          {"table", "album"},
          {"primary_key", R"({"id":1})"},
          {"old_data", "{}"},
          {"new_data", "{}"}},
         "near \"WHERE\": syntax error"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(change(c.change), c.error);
    }
    // Four seeded albums plus the one inserted from defaults: no failing case removed or added a
    // row.
    EXPECT_EQ(query("SELECT count(*) FROM album"), Json::parse(R"([["5"]])"));
}

TEST_F(SqliteTableData, TableChanges) {
    // The schema sent is "other", which the fixture never creates, and the rows still reach
    // artist.
    auto bulk = [&](Json columns, Json rows) {
        return change({{"type", "bulk_insert"},
                       {"id", "b"},
                       {"schema", "other"},
                       {"table", "artist"},
                       {"columns", columns},
                       {"rows", rows}});
    };
    EXPECT_EQ(bulk(Json::array({"id", "name"}), Json::parse(R"([[20,"x"],[21,"y"]])")), "");
    // Row numbers in the error start at 1. Row 22 was fine on its own but must vanish with the
    // failing batch, as the id check below shows.
    EXPECT_EQ(bulk(Json::array({"id", "name"}), Json::parse(R"([[22,"z"],[23,"Accept"],[24,"w"]])")),
              "row 2: UNIQUE constraint failed: artist.name");
    // The number of values is checked row by row against the column list, so the valid row 25
    // comes first and has to be undone too.
    EXPECT_EQ(bulk(Json::array({"id", "name"}), Json::parse(R"([[25,"v"],[26]])")),
              "row 2: Wrong number of parameters passed to query. Got 1, needed 2");
    EXPECT_EQ(bulk(Json::array({"name"}), Json::parse(R"([["u","extra"]])")),
              "row 1: Wrong number of parameters passed to query. Got 2, needed 1");
    // A batch without rows counts as success.
    EXPECT_EQ(bulk(Json::array({"name"}), Json::array()), "");
    // Just 20 and 21 from the first batch remain; 22 and 25 would appear here if a failed batch
    // kept its earlier rows.
    EXPECT_EQ(query("SELECT id FROM artist WHERE id >= 20 ORDER BY id"), Json::parse(R"([["20"],["21"]])"));

    // The table field is filled in because the change carries one; what happens is decided by the
    // sql text, which here creates other tables.
    auto sql_change = [&](const char *type, const std::string &sql) {
        return change(
            {{"type", type}, {"id", "d"}, {"schema", "main"}, {"table", "loose"}, {"sql", sql}, {"rollback_sql", ""}});
    };
    const std::string one_statement = "Only one statement is allowed here; the text holds more than one";
    EXPECT_EQ(sql_change("ddl", ""), "");
    EXPECT_EQ(sql_change("ddl", "CREATE TABLE d1 (a); CREATE TABLE d2 (a)"), "");
    // A failing script leaves nothing of itself behind, whatever its kind.
    EXPECT_EQ(sql_change("ddl", "CREATE TABLE d3 (a); CREATE TABLE d3 (a)"), "table d3 already exists");
    // The whole text is refused before its first statement takes effect. Otherwise a1 would exist
    // already and the next step, which creates it again, would fail.
    EXPECT_EQ(sql_change("alter_table", "CREATE TABLE a1 (a); CREATE TABLE a2 (a)"), one_statement);
    // A trailing comment and a lone semicolon do not count as a second statement.
    EXPECT_EQ(sql_change("alter_table", "CREATE TABLE a1 (a); -- done\n ;"), "");
    // r1 and r2 are created before the third statement fails, so both have to be rolled back; r3
    // is never reached.
    EXPECT_EQ(sql_change("rebuild_table",
                         "CREATE TABLE r1 (a); CREATE TABLE r2 (a); CREATE TABLE r1 (a); CREATE TABLE r3 (a)"),
              "table r1 already exists");
    // The pattern picks two-character names made of a, d or r and a digit. a1, d1 and d2 come from
    // successful scripts; a2, d3, r1 and r2 would betray a partly applied one. The inner ORDER BY
    // fixes the order of the joined names.
    EXPECT_EQ(query("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE name GLOB '[adr][0-9]' "
                    "ORDER BY name)"),
              Json::parse(R"([["a1,d1,d2"]])"));

    // Emptying deletes the rows and keeps the table, which the count right after needs in order to
    // run at all.
    EXPECT_EQ(change({{"type", "empty_table"}, {"id", "e"}, {"schema", "main"}, {"table", "loose"}}), "");
    EXPECT_EQ(query("SELECT count(*) FROM loose"), Json::parse(R"([["0"]])"));
    // The sql field holds text that is not valid SQL, and the drop succeeds, so that text is not
    // executed for this kind.
    EXPECT_EQ(change({{"type", "drop_table"}, {"id", "e"}, {"schema", "main"}, {"table", "loose"}, {"sql", "ignored"}}),
              "");
    EXPECT_EQ(query("SELECT count(*) FROM sqlite_master WHERE name = 'loose'"), Json::parse(R"([["0"]])"));
    // Dropping a table that is gone is an error, not a silent success.
    EXPECT_EQ(change({{"type", "drop_table"}, {"id", "e"}, {"schema", "main"}, {"table", "loose"}}),
              "no such table: main.loose");
    EXPECT_EQ(t.err("execute_change", R"({"connectionId":"gone","change":{"type":"ddl","id":"1","sql":"x"}})"),
              "Connection not found");
    // The kind is matched with its exact case, so "Update" is unknown, and the message lists the
    // accepted names.
    EXPECT_EQ(t.err("execute_change", R"({"connectionId":"lite","change":{"type":"Update"}})"),
              "invalid args `change` for command `execute_change`: unknown variant `Update`, expected one of `update`, "
              "`insert`, `delete`, `alter_table`, `bulk_insert`, `drop_table`, `empty_table`, `ddl`, `rebuild_table`");
    // The connection stays usable: no transaction of ours is left open.
    EXPECT_EQ(
        change(
            {{"type", "insert"}, {"id", "1"}, {"schema", "main"}, {"table", "artist"}, {"data", R"({"name":"last"})"}}),
        "");
    // Seen from a second connection, so the insert was committed and not left in an open
    // transaction.
    EXPECT_EQ(query("SELECT count(*) FROM artist WHERE name = 'last'"), Json::parse(R"([["1"]])"));
}

TEST_F(SqliteTableData, ForeignKeyPreview) {
    auto preview = [&](const char *table, const char *column, const char *value) {
        return t.ok(
            "get_fk_preview",
            dump_json(Json{
                {"connectionId", "lite"}, {"schema", "main"}, {"table", table}, {"column", column}, {"value", value}}));
    };
    // The value arrives as the text "2" and still finds the integer id 2; the reply is the whole
    // parent row in the shape of a table page.
    Json r = preview("artist", "id", "2");
    EXPECT_EQ(dump_json(r["rows"]), R"([[2,"Accept"]])");
    EXPECT_EQ(r["columns"].size(), 2u);
    // Unlike in a table page, where album's id is not editable, the key column of a preview is
    // reported as editable.
    EXPECT_EQ(r["columns"][0]["editable"], true);
    EXPECT_EQ(r["total_rows"], 1);
    EXPECT_EQ(r["page"], 1);
    EXPECT_EQ(r["page_size"], 1);
    // A dangling reference is not an error: no rows and a total of 0, with the columns still
    // described.
    Json none = preview("artist", "id", "42");
    EXPECT_EQ(none["rows"], Json::array());
    EXPECT_EQ(none["columns"].size(), 2u);
    EXPECT_EQ(none["total_rows"], 0);
    EXPECT_EQ(preview("loose", "a", "1")["columns"][0]["data_type"], "TEXT");
    EXPECT_EQ(
        t.err("get_fk_preview", R"({"connectionId":"lite","schema":"main","table":"nope","column":"id","value":"1"})"),
        "no such table: main.nope");
}

TEST_F(SqliteTableData, Chinook) {
    const char *fixtures = std::getenv("KV_FIXTURES");
    // The sample data lives outside the test, so without the variable the test is skipped rather
    // than failed.
    if (!fixtures) GTEST_SKIP() << "KV_FIXTURES is not set";
    std::string chinook = (t.dir / "chinook.db").string();
    {
        // The handle sits in its own block, so the file is filled and closed before the app
        // connects to it.
        auto db = sqlite::Db::open(chinook);
        db.exec(read_file(std::string(fixtures) + "/chinook/Chinook_Sqlite.sql"));
    }
    // For SQLite the file path goes into the host field of the config.
    Json p{{"connectionId", "chinook"}, {"config", {{"db_type", "sqlite"}, {"host", chinook}}}};
    // Asserted rather than expected, because nothing below makes sense without the connection.
    ASSERT_EQ(t.ok("db_connect", dump_json(p)), Json(nullptr));
    Json r =
        t.ok("get_table_data", R"({"connectionId":"chinook","schema":"main","table":"Track","page":3,"pageSize":100,)"
                               R"("filters":[{"id":"1","column":"GenreId","operator":"eq","value":"1"}],)"
                               R"("sorts":[{"id":"2","column":"Milliseconds","order":"desc"}]})");
    // The total counts every matching track, while the page holds 100: page 3 at that size covers
    // matches 201 to 300.
    EXPECT_EQ(r["total_rows"], 1297);
    EXPECT_EQ(r["rows"].size(), 100u);
    EXPECT_EQ(r["page"], 3);
    EXPECT_EQ(r["columns"][2]["fk_ref"], Json::array({"Album", "AlbumId"}));
    EXPECT_EQ(r["columns"][3]["fk_ref"], Json::array({"MediaType", "MediaTypeId"}));
    // Compares neighbours in column 6, Milliseconds. Equal lengths may follow one another, hence
    // greater or equal.
    for (std::size_t i = 1; i < r["rows"].size(); ++i)
        EXPECT_GE(r["rows"][i - 1][6].get<std::int64_t>(), r["rows"][i][6].get<std::int64_t>());
}

TEST_F(SqliteTableData, ChangesInsideTheEditorsTransaction) {
    // The query editor shares the connection: our changes neither commit nor end its transaction.
    t.ok("execute_query", R"({"connectionId":"lite","query":"BEGIN"})");
    // The delete matches two rows and has to take itself back without ending the surrounding
    // transaction.
    EXPECT_EQ(
        change(
            {{"type", "delete"}, {"id", "1"}, {"schema", "main"}, {"table", "loose"}, {"primary_key", R"({"a":1})"}}),
        "ambiguous row match");
    // Row 7 goes in before row 8 fails on the duplicate name, so the batch undoes part of the open
    // transaction and leaves the rest standing.
    EXPECT_EQ(change({{"type", "bulk_insert"},
                      {"id", "2"},
                      {"schema", "main"},
                      {"table", "artist"},
                      {"columns", {"id", "name"}},
                      {"rows", Json::parse(R"([[7,"seven"],[8,"Accept"]])")}}),
              "row 2: UNIQUE constraint failed: artist.name");
    // Had an earlier failure ended the transaction, this insert would commit by itself and row 9
    // would survive the ROLLBACK below.
    EXPECT_EQ(change({{"type", "insert"},
                      {"id", "3"},
                      {"schema", "main"},
                      {"table", "artist"},
                      {"data", R"({"id":9,"name":"nine"})"}}),
              "");
    // SQLite refuses ROLLBACK when no transaction is open, so this step also depends on the one
    // from BEGIN still being there.
    t.ok("execute_query", R"({"connectionId":"lite","query":"ROLLBACK"})");
    EXPECT_EQ(query("SELECT count(*) FROM artist WHERE id IN (7, 8, 9)"), Json::parse(R"([["0"]])"));
    EXPECT_EQ(query("SELECT count(*) FROM loose"), Json::parse(R"([["3"]])"));

    EXPECT_EQ(t.err("execute_change", R"({"connectionId":"lite"})"),
              "invalid args `change` for command `execute_change`: command execute_change missing required key change");
    // The value must be a string even for an integer column; a JSON number is rejected, not
    // converted.
    EXPECT_EQ(
        t.err("get_fk_preview", R"({"connectionId":"lite","schema":"main","table":"artist","column":"id","value":2})"),
        "invalid args `value` for command `get_fk_preview`: invalid type: integer `2`, expected a string");
}

// Without sort rules a page follows the primary key, else the rowid, even where the table's own
// scan would follow an index.
TEST_F(SqliteTableData, PagesWithoutSortRulesFollowTheKeyElseTheRowid) {
    // coded is filled out of key order, with v recording the order of insertion. The index on (b,
    // a) holds both columns of indexed, so SQLite could answer from it alone and return x, y, z
    // instead of rowid order.
    sqlite::Db::open(path).exec("CREATE TABLE coded (code TEXT PRIMARY KEY, v INTEGER);"
                                "INSERT INTO coded VALUES ('c', 1), ('a', 2), ('b', 3);"
                                "CREATE TABLE indexed (a INTEGER, b TEXT);"
                                "CREATE INDEX indexed_b_a ON indexed (b, a);"
                                "INSERT INTO indexed VALUES (1, 'z'), (2, 'y'), (3, 'x');");
    EXPECT_EQ(rows("coded"), Json::parse(R"([["a",2],["b",3],["c",1]])"));
    // In key order the rows are a, b, c, so the second page of two starts at c; insertion order
    // would have put b there.
    EXPECT_EQ(rows("coded", {{"page", 2}, {"pageSize", 2}}), Json::parse(R"([["c",1]])"));
    EXPECT_EQ(rows("indexed"), Json::parse(R"([[1,"z",1],[2,"y",2],[3,"x",3]])"));
    // A sort rule still decides.
    EXPECT_EQ(rows("indexed", {{"sorts", Json::array({sort("b", "asc")})}}),
              Json::parse(R"([[3,"x",3],[2,"y",2],[1,"z",1]])"));
}

// The locator also matches the values the user saw in the changed columns.
TEST_F(SqliteTableData, EditsMatchTheValuesTheUserSaw) {
    // Fixes everything but the key, the seen values and the new ones, the three parts these cases
    // vary. The table is album in each.
    auto upd = [](const char *pk, const char *old_data, const char *new_data) {
        return Json{{"type", "update"},  {"id", "ch-1"},         {"schema", "main"},    {"table", "album"},
                    {"primary_key", pk}, {"old_data", old_data}, {"new_data", new_data}};
    };
    EXPECT_EQ(change(upd(R"({"id":2})", R"({"price":8,"title":"Let There Be Rock"})", R"({"price":9,"title":"L"})")),
              "");
    // Changed meanwhile by another connection: one UPDATE, so neither column is written.
    sqlite::Db::open(path).exec("UPDATE album SET title = 'theirs' WHERE id = 2");
    // The seen price 9 still matches but the title is now "theirs", so the row is not found and
    // the new price is not written either.
    EXPECT_EQ(change(upd(R"({"id":2})", R"({"price":9,"title":"L"})", R"({"price":10,"title":"mine"})")),
              "row was modified or removed by another session");
    EXPECT_EQ(query("SELECT title, price FROM album WHERE id = 2"), Json::parse(R"([["theirs","9.0"]])"));
    // A seen null matches null only.
    EXPECT_EQ(change(upd(R"({"id":4})", R"({"price":null})", R"({"price":1})")), "");
    // The step before set the price from NULL to 1, so repeating the edit with the seen null no
    // longer matches.
    EXPECT_EQ(change(upd(R"({"id":4})", R"({"price":null})", R"({"price":2})")),
              "row was modified or removed by another session");
    // Row 3 of loose holds "two", so "drei" is the outdated value and "two" the one that matches.
    test::expect_delete_checks_seen([&](Json c) { return change(std::move(c)); }, "main", "loose", R"({"rowid":3})",
                                    R"({"b":"drei"})", R"({"b":"two"})");
    // One of three rows is gone: the row was deleted once its seen value agreed.
    EXPECT_EQ(query("SELECT count(*) FROM loose"), Json::parse(R"([["2"]])"));
}

// The seen values compare byte for byte, whatever the column's collation; the key as SQLite does.
TEST_F(SqliteTableData, SeenValuesCompareExactly) {
    // Under NOCASE a plain comparison treats "abc" and "ABC" as equal, so a change of case made by
    // someone else would go unnoticed if seen values followed the column's collation.
    sqlite::Db::open(path).exec("CREATE TABLE ci (k TEXT PRIMARY KEY, v TEXT COLLATE NOCASE);"
                                "INSERT INTO ci VALUES ('k1', 'abc'), ('k2', 'abc'), ('k3', 'abc'), ('k4', 'e')");
    // The two callbacks write and read v by key over direct connections, so the shared check can
    // change a row behind the app's back and look at the outcome.
    test::expect_seen_compared_exactly([&](Json c) { return change(std::move(c)); }, "main", "ci",
                                       [&](const std::string &k, const std::string &v) {
                                           auto st =
                                               sqlite::Db::open(path).prepare("UPDATE ci SET v = ?1 WHERE k = ?2");
                                           st.bind(1, v);
                                           st.bind(2, k);
                                           st.run();
                                       },
                                       [&](const std::string &k) {
                                           auto db = sqlite::Db::open(path);
                                           auto st = db.prepare("SELECT v FROM ci WHERE k = ?1");
                                           st.bind(1, k);
                                           // A missing row gives a marker text, so a deleted row
                                           // can be told from one that still has its value.
                                           return st.step() ? st.get_text(0) : std::string("(gone)");
                                       });
}

// A name with a quote, a dot, a percent sign and a backslash is listed, dumped, paged and edited.
TEST_F(SqliteTableData, OddTableName) {
    sqlite::Db::open(path).exec(R"(CREATE TABLE "a""b.c%d\" (id INTEGER PRIMARY KEY, "v""w" TEXT);
                                   INSERT INTO "a""b.c%d\" VALUES (1, 'one'), (2, 'two');)");
    // The shared constant has to spell the same name as the CREATE above, or the lookups below
    // would ask for a different table.
    const std::string &name = test::kOddTableName;
    test::expect_listed(t, "lite", "main", name);
    // The definition comes back with the quoting it was created with and without the closing
    // semicolon.
    EXPECT_EQ(t.ok("get_table_ddl", dump_json(Json{{"connectionId", "lite"}, {"schema", "main"}, {"table", name}})),
              R"(CREATE TABLE "a""b.c%d\" (id INTEGER PRIMARY KEY, "v""w" TEXT))");
    EXPECT_EQ(rows(name.c_str(), {{"filters", Json::array({filter("id", "eq", "2")})}}), Json::parse(R"([[2,"two"]])"));
    test::expect_odd_name_edits([&](Json c) { return change(std::move(c)); }, "main");
    // Of the two rows, id 1 is gone and id 2 now reads "zwei", so both a delete and an update
    // reached the oddly named table.
    EXPECT_EQ(query(R"(SELECT id, "v""w" FROM "a""b.c%d\")"), Json::parse(R"([["2","zwei"]])"));
}

TEST_F(SqliteTableData, ShownValuesWriteBackUnchanged) {
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, and the other integer is the
    // lowest 64-bit value. 1e999 overflows to infinity. Column n has no type, so SQLite stores
    // what it is given without converting it.
    sqlite::Db::open(path).exec(
        "CREATE TABLE back (id INTEGER PRIMARY KEY, n, r REAL);"
        "INSERT INTO back VALUES (1, 9007199254740993, 1e999), (2, -9223372036854775808, -1e999);");
    Json before = rows("back", {{"sorts", Json::array({sort("id", "asc")})}});
    // Integers that a double might round are shown as strings, and infinities as "Inf" and "-Inf",
    // since JSON has no number for them.
    EXPECT_EQ(dump_json(before), R"([[1,"9007199254740993","Inf"],[2,"-9223372036854775808","-Inf"]])");
    for (int id : {1, 2}) {
        // Rows are sorted by id from 1, so id - 1 is the index of the row. The cell is sent back
        // exactly as it was shown, still a string.
        Json shown{{"n", before[id - 1][1]}};
        // In the fmt pattern a doubled brace stands for a literal one, so id 1 gives the key
        // {"id":1}.
        EXPECT_EQ(change({{"type", "update"},
                          {"id", "ch-1"},
                          {"schema", "main"},
                          {"table", "back"},
                          {"primary_key", fmt::format(R"({{"id":{}}})", id)},
                          {"old_data", "{}"},
                          {"new_data", dump_json(shown)}}),
                  "");
    }
    // Written back as the integers they are, not as text (the column has no type to convert them).
    EXPECT_EQ(query("SELECT typeof(n), n FROM back ORDER BY id"),
              Json::parse(R"([["integer","9007199254740993"],["integer","-9223372036854775808"]])"));
}
