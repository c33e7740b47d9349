// Table data against the real MariaDB: pages with metadata from information_schema, MySQL
// filter rules, row edits by key, bulk inserts (also beyond one statement's placeholder limit),
// table changes and previews; errors sanitised.
#include "support/maria_fixtures.hpp"
#include "support/table_edits.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

using namespace korvanta;

namespace {

// Fixture with a database of its own. The tests change data through the app's commands and check
// the outcome with query(), which uses the separate admin connection and so sees only what the app
// has committed.
struct MariaTableData : test::MariaAppTest {
    // The process id in the database name keeps test runs on the same server apart.
    MariaTableData() : MariaAppTest(fmt::format("kvtd{}", getpid())) {}

    void SetUp() override {
        KV_REQUIRE_SERVERS();
        make_database();
        // The artist table comes before album, which refers to it. The loose table has no key and
        // holds two equal rows for the ambiguous cases, and the backtick in the odd name is
        // doubled as MySQL requires. The comma in the loop body joins two calls into one
        // statement, so each one runs with the right database selected.
        for (const char *sql : {
                 "CREATE TABLE artist (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(50) NOT NULL UNIQUE) "
                 "ENGINE=InnoDB",
                 "CREATE TABLE album (album_id INT PRIMARY KEY, title VARCHAR(100), artist_id INT DEFAULT 1,"
                 " meta JSON, doubled INT AS (album_id * 2) VIRTUAL, price DECIMAL(5,2),"
                 " FOREIGN KEY (artist_id) REFERENCES artist (id)) ENGINE=InnoDB",
                 "CREATE TABLE loose (a INT, b TEXT) ENGINE=InnoDB",
                 "CREATE TABLE `odd``name` (`c``1` INT PRIMARY KEY, v TEXT) ENGINE=InnoDB",
                 "CREATE TABLE wide (id INT PRIMARY KEY, x INT, y VARCHAR(20)) ENGINE=InnoDB",
                 "INSERT INTO artist VALUES (1, 'AC/DC'), (2, 'Accept'), (3, 'Aerosmith')",
                 "INSERT INTO album (album_id, title, artist_id, meta, price) VALUES (10, 'Rock', 1, '{\"a\": 1}', "
                 "9.50),"
                 " (11, 'Let There Be Rock', 1, NULL, 8), (12, 'Balls', 2, '[1]', NULL)",
                 "INSERT INTO loose VALUES (1, 'one'), (1, 'one')",
                 "INSERT INTO `odd``name` VALUES (5, 'five')",
             })
            admin->query(fmt::format("USE `{}`", db)), admin->query(sql);
        // The app's session starts in the server's usual database, not in the one made above.
        // Commands therefore have to name the schema, which page() and change() add.
        connect("my", s.db);
    }
    // Takes the request by value and fills in the connection and the schema, so a test states only
    // what it is about. A command that fails is reported by ok().
    Json page(Json p) {
        p["connectionId"] = "my";
        p["schema"] = db;
        return t.ok("get_table_data", dump_json(p));
    }
    // Gives back the error text, or an empty string on success, so comparing with "" checks
    // success and prints the error when there is one. Changes that name no table, such as ddl, get
    // no schema.
    std::string change(Json c) {
        if (c.contains("table")) c["schema"] = db;
        auto out = t.call("execute_change", dump_json(Json{{"connectionId", "my"}, {"change", c}}));
        return out.ok ? "" : out.error;
    }
    // Turns a result into JSON rows of text or null. Numbers therefore appear quoted in the
    // expected values, for example [["1"]] for a count of one.
    Json query(const std::string &sql) {
        admin->query(fmt::format("USE `{}`", db));
        mysql::Rows r = admin->query(sql);
        Json out = Json::array();
        for (const auto &row : r.rows) {
            Json a = Json::array();
            for (const auto &c : row)
                a.push_back(c ? Json(*c) : Json());
            out.push_back(a);
        }
        return out;
    }
};

Json filter(const char *column, const char *op, const char *value) {
    return Json{{"id", "f"}, {"column", column}, {"operator", op}, {"value", value}};
}

} // namespace

TEST_F(MariaTableData, PageColumnsAndRules) {
    Json r = page({{"table", "album"}});
    std::string flags;
    // Packs three flags into a short text for each column: + or - for editable, then g for
    // generated and k for part of the key. The key album_id thus reads album_id-k, and the
    // computed column reads doubled-g.
    for (const auto &c : r["columns"])
        flags += c["name"].get<std::string>() + (c["editable"].get<bool>() ? "+" : "-") +
                 (c["is_generated"].get<bool>() ? "g" : "") + (c["is_pk"].get<bool>() ? "k" : "") + " ";
    EXPECT_EQ(flags, "album_id-k title+ artist_id+ meta+ doubled-g price+ ");
    // Compared as text, so the order of the fields counts as well as their values.
    EXPECT_EQ(dump_json(r["columns"][2]),
              R"({"name":"artist_id","data_type":"int","is_nullable":true,"is_pk":false,)"
              R"("is_fk":true,"fk_ref":["artist","id"],"default_value":"1","editable":true,)"
              R"("is_generated":false})");
    EXPECT_EQ(r["total_rows"], 3);
    // No locator cell on MySQL; the first column orders a table without an "id" column.
    EXPECT_EQ(r["rows"][0].size(), 6u);
    EXPECT_EQ(r["rows"][0][0], "10");
    EXPECT_EQ(r["rows"][0][5], "9.50");

    // A null for filters or sorts is sent as it is and must act like none at all.
    struct Case {
        const char *name;
        Json filters, sorts;
        std::vector<std::string> ids;
    };
    // The pattern ignores letter case, so rock finds both Rock and Let There Be Rock. The operator
    // like is not known and falls back to equality, which leaves only row 12 with artist 2. Above
    // 8.5 only the price 9.50 remains: 8.00 is too small and NULL never compares as greater.
    const Case kCases[] = {
        {"pattern", Json::array({filter("title", "contains", "rock")}), nullptr, {"10", "11"}},
        {"unknown operator is equality", Json::array({filter("artist_id", "like", "2")}), nullptr, {"12"}},
        {"null", Json::array({filter("price", "null", "ignored")}), nullptr, {"12"}},
        {"gt by the server's rules", Json::array({filter("price", "gt", "8.5")}), nullptr, {"10"}},
        {"value with a quote stays a value", Json::array({filter("title", "eq", "x' OR '1'='1")}), nullptr, {}},
        {"sorted, Desc counts as desc",
         nullptr,
         Json::array({{{"id", "s"}, {"column", "album_id"}, {"order", "Desc"}}}),
         {"12", "11", "10"}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        Json p = page({{"table", "album"}, {"filters", c.filters}, {"sorts", c.sorts}});
        std::vector<std::string> ids;
        for (const auto &row : p["rows"])
            ids.push_back(row[0].get<std::string>());
        EXPECT_EQ(ids, c.ids);
        // The total counts the rows that pass the filters, not the rows of the table.
        EXPECT_EQ(p["total_rows"], c.ids.size());
    }
    // Pages count from 1. Three artists in pages of two leave only the third on page 2.
    EXPECT_EQ(page({{"table", "artist"}, {"page", 2}, {"pageSize", 2}})["rows"], Json::parse(R"([["3","Aerosmith"]])"));
    // Both the table and the column name contain a backtick, so this fails if either is quoted
    // without doubling it.
    Json odd = page({{"table", "odd`name"}, {"filters", Json::array({filter("c`1", "eq", "5")})}});
    EXPECT_EQ(odd["rows"], Json::parse(R"([["5","five"]])"));
    // MySQL keeps rules on any column and quotes them; the server's error is sanitised.
    EXPECT_EQ(
        t.err("get_table_data", dump_json(Json{{"connectionId", "my"},
                                               {"schema", db},
                                               {"table", "album"},
                                               {"filters", Json::array({filter("password=hunter2", "eq", "x")})}})),
        "ERROR 1054 (42S22): Unknown column '[redacted] in 'WHERE'");
    EXPECT_EQ(t.err("get_table_data", dump_json(Json{{"connectionId", "my"}, {"schema", db}, {"table", "nope"}})),
              fmt::format("ERROR 1146 (42S02): Table '{}.nope' doesn't exist", db));
}

TEST_F(MariaTableData, RowEdits) {
    // The key and the values travel as JSON texts inside the JSON change. The old data is empty
    // here, so the key alone finds the row; EditsMatchTheValuesTheUserSaw covers the other case.
    auto upd = [](const char *table, const char *pk, const char *values) {
        return Json{{"type", "update"},  {"id", "1"},        {"table", table},
                    {"primary_key", pk}, {"old_data", "{}"}, {"new_data", values}};
    };
    // The key is the text "10" for an INT column, as a page shows it, while the price is a number
    // and meta an object. The object has to reach the JSON column as its JSON text.
    EXPECT_EQ(change(upd("album", R"({"album_id":"10"})", R"({"title":"O'Rock","price":1.25,"meta":{"b":[true]}})")),
              "");
    EXPECT_EQ(query("SELECT title, price, meta FROM album WHERE album_id = 10"),
              Json::parse(R"([["O'Rock","1.25","{\"b\":[true]}"]])"));
    // The title already has this value, so the server changes nothing. The edit still succeeds
    // because matched rows are counted, not changed ones; otherwise it would look like a row that
    // has gone.
    EXPECT_EQ(change(upd("album", R"({"album_id":10})", R"({"title":"O'Rock"})")), "")
        << "unchanged values still match";
    EXPECT_EQ(change({{"type", "insert"}, {"id", "2"}, {"table", "artist"}, {"data", R"({"name":"Björk"})"}}), "");
    // An insert without values is allowed and gives a row of defaults, here NULL in both columns.
    EXPECT_EQ(change({{"type", "insert"}, {"id", "3"}, {"table", "loose"}, {"data", "{}"}}), "");
    EXPECT_EQ(query("SELECT count(*) FROM loose WHERE a IS NULL"), Json::parse(R"([["1"]])"));
    EXPECT_EQ(change({{"type", "delete"}, {"id", "4"}, {"table", "album"}, {"primary_key", R"({"album_id":12})"}}), "");
    // A key shared by two rows: rolled back and reported, both rows stay.
    EXPECT_EQ(change({{"type", "delete"}, {"id", "5"}, {"table", "loose"}, {"primary_key", R"({"a":1})"}}),
              "ambiguous row match");
    EXPECT_EQ(change(upd("loose", R"({"a":1})", R"({"b":"x"})")), "ambiguous row match");
    // Both rows still hold their old text, so neither the delete nor the update above kept any
    // part of its work.
    EXPECT_EQ(query("SELECT count(*) FROM loose WHERE a = 1 AND b = 'one'"), Json::parse(R"([["2"]])"));

    struct Case {
        const char *name;
        Json change;
        const char *error;
    };
    // An edit without a key is refused with its own message, since MySQL offers no other row
    // address to fall back on. Key 99 matches no row and reads the same as a row removed by
    // someone else.
    const Case kCases[] = {
        {"no key", upd("loose", "{}", R"({"b":"x"})"), "cannot update a row without a primary key (MySQL has no ctid)"},
        {"no key delete",
         {{"type", "delete"}, {"id", "1"}, {"table", "loose"}, {"primary_key", "{}"}},
         "cannot delete a row without a primary key (MySQL has no ctid)"},
        {"gone row", upd("album", R"({"album_id":99})", R"({"title":"x"})"),
         "row was modified or removed by another session"},
        {"generated column", upd("album", R"({"album_id":10})", R"({"doubled":1})"),
         "ERROR 1906 (HY000): The value specified for generated column 'doubled' in table 'album' has been ignored"},
        {"duplicate",
         {{"type", "insert"}, {"id", "1"}, {"table", "artist"}, {"data", R"({"name":"Accept"})"}},
         "ERROR 1062 (23000): Duplicate entry 'Accept' for key 'name'"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(change(c.change), c.error);
    }
}

TEST_F(MariaTableData, ImportsRefuseCoercedValuesAndNameTheFilesRow) {
    auto bulk = [&](const std::string &table, Json columns, Json rows) {
        return change({{"type", "bulk_insert"}, {"id", "b"}, {"table", table}, {"columns", columns}, {"rows", rows}});
    };
    // The ids run from 1 to 100,000 except that row 50,000 repeats id 1, so the clash lies deep
    // inside the import and its row number has to be worked out across many rows.
    Json dup = Json::array();
    for (int i = 1; i <= 100000; ++i)
        dup.push_back(Json::array({i == 50000 ? 1 : i, std::to_string(i)}));
    struct Case {
        const char *name;
        Json rows;
        std::string error; // {t}: the table
        // How many rows come before the failing one, as text. The ids count up from 1, so the same
        // number is also the highest id that stays.
        std::string landed;
    };
    const Case kCases[] = {
        {"a text in an integer column", Json::parse(R"([[1,"5"],[2,"abc"],[3,"7"]])"),
         "row 2: ERROR 1366 (22007): Incorrect integer value: 'abc' for column `{db}`.`{t}`.`n`", "1"},
        {"a duplicate key at row 50,000 of 100,000", dup,
         "row 50000: ERROR 1062 (23000): Duplicate entry '1' for key 'PRIMARY'", "49999"},
        {"a number too large", Json::parse(R"([[1,"1"],[2,"99999999999"]])"),
         "row 2: ERROR 1264 (22003): Out of range value for column 'n'", "1"},
    };
    // InnoDB can roll an import back and MyISAM cannot, so the same bad rows must lead to two
    // different outcomes, each with its own message.
    for (const char *engine : {"InnoDB", "MyISAM"}) {
        const std::string table = fmt::format("imp_{}", engine);
        admin->query(fmt::format("USE `{}`", db));
        admin->query(fmt::format("CREATE TABLE {} (id INT PRIMARY KEY, n INT) ENGINE={}", table, engine));
        for (const auto &c : kCases) {
            SCOPED_TRACE(fmt::format("{}: {}", engine, c.name));
            // Empties the table between cases, because on MyISAM the rows of the last case are
            // still there and would clash with the next.
            admin->query(fmt::format("DELETE FROM {}", table));
            std::string want = c.error;
            // Fills in the names by hand, 4 characters for {db} and 3 for {t}. The braces are
            // searched for and not formatted, so texts without them pass through unchanged.
            if (auto at = want.find("{db}"); at != std::string::npos) want.replace(at, 4, db);
            if (auto at = want.find("{t}"); at != std::string::npos) want.replace(at, 3, table);
            const bool rolls_back = std::string(engine) == "InnoDB";
            // On an engine without rollback the error also has to say what stayed. For the second
            // case that is 49999 of 100000 rows, for the other two 1 of 3 and 1 of 2.
            if (!rolls_back)
                want += fmt::format(" (the table's engine cannot roll back: {} of {} rows were inserted and stay in "
                                    "the table)",
                                    c.landed, c.rows.size());
            // The row number counts from 1 within the whole import, not within the statement that
            // happened to carry the row.
            EXPECT_EQ(bulk(table, Json::array({"id", "n"}), c.rows), want);
            // What stays is what the answer says: nothing on InnoDB, the rows before the failing one on MyISAM.
            EXPECT_EQ(query(fmt::format("SELECT COUNT(*), COALESCE(MAX(id), 0) FROM {}", table)),
                      Json::array({Json::array({rolls_back ? "0" : c.landed, rolls_back ? "0" : c.landed})}));
        }
    }
}

TEST_F(MariaTableData, ImportedBitTextsAreTheNumbersTheyName) {
    admin->query(fmt::format("USE `{}`", db));
    admin->query("CREATE TABLE bits (id INT PRIMARY KEY, b BIT(64), s BIT(3)) ENGINE=InnoDB");
    // A BIT column takes a string as raw bytes, so the text "5" would be stored as the character's
    // code, 53, unless it is turned into a number first. 18446744073709551615 is 2^64 - 1 and
    // fills all 64 bits.
    EXPECT_EQ(change({{"type", "bulk_insert"},
                      {"id", "b"},
                      {"table", "bits"},
                      {"columns", {"id", "b", "s"}},
                      {"rows", Json::parse(R"([[1,"1","0"],[2,"5","7"],[3,"18446744073709551615",null]])")}}),
              "");
    // The casts make the server print the bits as decimal digits instead of sending them as raw
    // bytes.
    EXPECT_EQ(query("SELECT id, CAST(b AS UNSIGNED), CAST(s AS UNSIGNED) FROM bits ORDER BY id"),
              Json::parse(R"([["1","1","0"],["2","5","7"],["3","18446744073709551615",null]])"));
    // A number the column cannot hold is refused, not cut.
    EXPECT_EQ(change({{"type", "bulk_insert"},
                      {"id", "b"},
                      {"table", "bits"},
                      {"columns", {"id", "s"}},
                      {"rows", Json::parse(R"([[4,"8"]])")}}),
              "row 1: ERROR 1406 (22001): Data too long for column 's'");
    // The value 8 needs four bits and the column has three, so its row was refused and the first
    // three rows are all there is.
    EXPECT_EQ(query("SELECT COUNT(*) FROM bits"), Json::parse(R"([["3"]])"));
}

TEST_F(MariaTableData, TableChanges) {
    auto bulk = [&](const char *table, Json columns, Json rows) {
        return change({{"type", "bulk_insert"}, {"id", "b"}, {"table", table}, {"columns", columns}, {"rows", rows}});
    };
    EXPECT_EQ(bulk("artist", Json::array({"id", "name"}), Json::parse(R"([[20,"x"],[21,null]])")),
              "row 2: ERROR 1048 (23000): Column 'name' cannot be null");
    // Ids 20 and 21 can be used again only because the failed import above took its first row back
    // with it. The JSON value true is stored as 1.
    EXPECT_EQ(bulk("artist", Json::array({"id", "name"}), Json::parse(R"([[20,"x"],[21,true]])")), "");
    EXPECT_EQ(query("SELECT id, name FROM artist WHERE id >= 20 ORDER BY id"),
              Json::parse(R"([["20","x"],["21","1"]])"));
    // Empty columns or empty rows are refused by the app with one message, before there is any
    // statement the server could reject.
    EXPECT_EQ(bulk("artist", Json::array(), Json::parse("[[1]]")), "bulk insert requires non-empty columns and rows");
    EXPECT_EQ(bulk("artist", Json::array({"name"}), Json::array()), "bulk insert requires non-empty columns and rows");

    // 30,000 rows of 3 columns are more placeholders than one statement may hold.
    Json rows = Json::array();
    // Three columns make 90,000 placeholders against a limit of 65,535, so at most 21,845 rows fit
    // into one statement and the import has to be split.
    for (int i = 0; i < 30000; ++i)
        rows.push_back(Json::array({i, i * 2, fmt::format("row {}", i)}));
    Json failing = rows;
    // Id 0 comes a second time as row 30,001, which falls into a later statement than row 1. The
    // rollback must then also undo the earlier statements that had succeeded.
    failing.push_back(Json::array({0, 0, "duplicate key"}));
    EXPECT_EQ(bulk("wide", Json::array({"id", "x", "y"}), failing),
              "row 30001: ERROR 1062 (23000): Duplicate entry '0' for key 'PRIMARY'");
    EXPECT_EQ(query("SELECT count(*) FROM wide"), Json::parse(R"([["0"]])")) << "nothing of a failed import remains";
    EXPECT_EQ(bulk("wide", Json::array({"id", "x", "y"}), rows), "");
    // The values of x are twice the ids 0 to 29,999, so they add up to 29,999 * 30,000 =
    // 899,970,000. The names compare as text, which puts row 9999 after row 29999.
    EXPECT_EQ(query("SELECT count(*), sum(x), max(y) FROM wide"), Json::parse(R"([["30000","899970000","row 9999"]])"));

    // Both kinds are refused whatever the SQL is.
    for (const char *type : {"ddl", "rebuild_table"}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(change({{"type", type}, {"id", "d"}, {"sql", ""}}), "Object management is PostgreSQL-only");
    }
    // The SQL is sent as written, so it has to name the database itself; the schema field of the
    // change does not alter the text.
    EXPECT_EQ(change({{"type", "alter_table"},
                      {"id", "a"},
                      {"table", "loose"},
                      {"sql", fmt::format("ALTER TABLE `{}`.loose ADD COLUMN c INT", db)},
                      {"rollback_sql", ""}}),
              "");
    // DATABASE() is the test's database because query() selects it first. The table had two
    // columns, so a third shows that the change went through.
    EXPECT_EQ(
        query(
            "SELECT count(*) FROM information_schema.columns WHERE table_name = 'loose' AND table_schema = DATABASE()"),
        Json::parse(R"([["3"]])"));
    EXPECT_EQ(change({{"type", "empty_table"}, {"id", "e"}, {"table", "wide"}}), "");
    EXPECT_EQ(query("SELECT count(*) FROM wide"), Json::parse(R"([["0"]])"));
    // The second drop must fail with the server's message, which shows that the first one really
    // removed the table and that a missing table is not passed over in silence.
    EXPECT_EQ(change({{"type", "drop_table"}, {"id", "e"}, {"table", "odd`name"}}), "");
    EXPECT_EQ(change({{"type", "drop_table"}, {"id", "e"}, {"table", "odd`name"}}),
              fmt::format("ERROR 1051 (42S02): Unknown table '{}.odd`name'", db));
}

TEST_F(MariaTableData, ForeignKeyPreview) {
    // Returns the whole outcome instead of an error text, since the tests below need the rows as
    // well as the failure.
    auto preview = [&](const char *table, const char *column, const char *value) {
        return t.call(
            "get_fk_preview",
            dump_json(
                Json{{"connectionId", "my"}, {"schema", db}, {"table", table}, {"column", column}, {"value", value}}));
    };
    auto found = preview("artist", "id", "2");
    ASSERT_TRUE(found.ok) << found.error;
    EXPECT_EQ(found.value["rows"], Json::parse(R"([["2","Accept"]])"));
    EXPECT_EQ(found.value["total_rows"], 1);
    EXPECT_EQ(found.value["columns"][0]["editable"], false);
    // A value that no row has is not an error: the answer has no rows but still both columns, so
    // there is something to show as a header.
    auto none = preview("artist", "id", "7");
    ASSERT_TRUE(none.ok);
    EXPECT_EQ(none.value["rows"], Json::array());
    EXPECT_EQ(none.value["total_rows"], 0);
    EXPECT_EQ(none.value["columns"].size(), 2u);
    auto odd = preview("odd`name", "c`1", "5");
    ASSERT_TRUE(odd.ok) << odd.error;
    EXPECT_EQ(odd.value["rows"], Json::parse(R"([["5","five"]])"));
    auto missing = preview("nope", "id", "1");
    ASSERT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, fmt::format("ERROR 1146 (42S02): Table '{}.nope' doesn't exist", db));
}

// Keys are compared exactly, never through a double: BIGINT beyond 2^53 and long DECIMAL keys,
// sent as the text the grid received.
TEST_F(MariaTableData, KeysCompareExactly) {
    // 9007199254740992 is 2^53, and the next integer has no double of its own and rounds to the
    // same one, so a comparison as doubles would take both keys for equal. The decimal keys differ
    // only in their 22nd digit, and the times only by a microsecond.
    for (const char *sql : {
             "CREATE TABLE big_keys (id BIGINT PRIMARY KEY, v TEXT) ENGINE=InnoDB",
             "INSERT INTO big_keys VALUES (9007199254740992, 'a'), (9007199254740993, 'b')",
             "CREATE TABLE dec_keys (k DECIMAL(30,2) PRIMARY KEY, v TEXT) ENGINE=InnoDB",
             "INSERT INTO dec_keys VALUES (12345678901234567890.01, 'a'), (12345678901234567890.02, 'b')",
             "CREATE TABLE at_keys (at DATETIME(6) PRIMARY KEY, f FLOAT, v TEXT) ENGINE=InnoDB",
             "INSERT INTO at_keys VALUES ('2024-01-02 03:04:05.000001', 0.1, 'a'), ('2024-01-02 03:04:05', 0.1, 'b')",
         })
        query(sql);
    auto upd = [](const char *table, const char *pk, const char *old_data, const char *values) {
        return Json{{"type", "update"},     {"id", "1"},         {"table", table}, {"primary_key", pk},
                    {"old_data", old_data}, {"new_data", values}};
    };
    // Exactly one row may match. If the key went through a double it could match both rows or the
    // wrong one, and the check below would find another row changed.
    EXPECT_EQ(change(upd("big_keys", R"({"id":"9007199254740993"})", R"({"v":"b"})", R"({"v":"B"})")), "");
    EXPECT_EQ(change(upd("dec_keys", R"({"k":"12345678901234567890.01"})", R"({"v":"a"})", R"({"v":"A"})")), "");
    // A FLOAT keeps only the nearest single-precision value to 0.1, so comparing it with the exact
    // number 0.1 finds nothing. The text the user saw must still match it.
    EXPECT_EQ(change(upd("at_keys", R"({"at":"2024-01-02 03:04:05"})", R"({"f":"0.1","v":"b"})", R"({"v":"B"})")), "");
    EXPECT_EQ(query("SELECT v FROM big_keys ORDER BY id"), Json::parse(R"([["a"],["B"]])"));
    EXPECT_EQ(query("SELECT v FROM dec_keys ORDER BY k"), Json::parse(R"([["A"],["b"]])"));
    // The whole second sorts before the one with a microsecond more, so the edited row comes
    // first.
    EXPECT_EQ(query("SELECT v FROM at_keys ORDER BY at"), Json::parse(R"([["B"],["a"]])"));
    // Here the key is a bare JSON number and not text, and it must be just as exact.
    EXPECT_EQ(
        change({{"type", "delete"}, {"id", "2"}, {"table", "big_keys"}, {"primary_key", R"({"id":9007199254740992})"}}),
        "");
    EXPECT_EQ(query("SELECT id FROM big_keys"), Json::parse(R"([["9007199254740993"]])"));
}

// The locator also matches the values the user saw in the changed columns.
TEST_F(MariaTableData, EditsMatchTheValuesTheUserSaw) {
    // Unlike the helper in RowEdits, this one passes the old data, so the edit holds both the key
    // and the values last seen.
    auto upd = [](const char *pk, const char *old_data, const char *values) {
        return Json{{"type", "update"},     {"id", "1"},         {"table", "album"}, {"primary_key", pk},
                    {"old_data", old_data}, {"new_data", values}};
    };
    // The price was inserted as 8 but a DECIMAL(5,2) shows it as 8.00, so that is the text the
    // user saw and sends back.
    EXPECT_EQ(change(upd(R"({"album_id":"11"})", R"({"price":"8.00","title":"Let There Be Rock"})",
                         R"({"price":"9.00","title":"L"})")),
              "");
    // Changed meanwhile by another session: one UPDATE, so neither column is written.
    query("UPDATE album SET title = 'theirs' WHERE album_id = 11");
    // The price still matches but the title does not, and one mismatch is enough to refuse the
    // whole edit. The price of 9.00 below shows that it was not written alone.
    EXPECT_EQ(change(upd(R"({"album_id":"11"})", R"({"price":"9.00","title":"L"})", R"({"price":1,"title":"mine"})")),
              "row was modified or removed by another session");
    EXPECT_EQ(query("SELECT title, price FROM album WHERE album_id = 11"), Json::parse(R"([["theirs","9.00"]])"));
    // A seen null matches null only.
    EXPECT_EQ(change(upd(R"({"album_id":"12"})", R"({"price":null})", R"({"price":"1.50"})")), "");
    // The edit before has just set the price to 1.50, so the same seen null no longer matches.
    // Only a null test can find the row the first time, since = NULL is never true in SQL.
    EXPECT_EQ(change(upd(R"({"album_id":"12"})", R"({"price":null})", R"({"price":"2.50"})")),
              "row was modified or removed by another session");
    Json del{{"type", "delete"},
             {"id", "2"},
             {"table", "album"},
             {"primary_key", R"({"album_id":"12"})"},
             {"old_data", R"({"price":"2.50"})"}};
    // Deletes check the old values too. The price is 1.50, so a delete that saw 2.50 is refused,
    // and the same one goes through once the seen value is right.
    EXPECT_EQ(change(del), "row was modified or removed by another session");
    del["old_data"] = R"({"price":"1.50"})";
    EXPECT_EQ(change(del), "");
    EXPECT_EQ(query("SELECT count(*) FROM album WHERE album_id = 12"), Json::parse(R"([["0"]])"));
}

// Pages of a sort with ties, and of a table without a key, hold every row once.
TEST_F(MariaTableData, PagesWithTiesHoldEachRowOnce) {
    // One table with a key and one without. With a key, ties can be settled by it; without one,
    // the other columns have to give the rows a fixed order, or a row could appear on two pages or
    // on none.
    query("CREATE TABLE tied_keyed (id INT PRIMARY KEY, n INT, grp INT, f VARCHAR(5)) ENGINE=InnoDB");
    query("CREATE TABLE tied_heap (n INT, grp INT, f VARCHAR(5) COLLATE utf8mb4_general_ci) ENGINE=InnoDB");
    query("INSERT INTO tied_heap VALUES " + test::tied_rows_values());
    // The id runs against n, so n = 1 gets id 1000. An order by id is then easy to tell from the
    // order in which the rows were made.
    query("INSERT INTO tied_keyed SELECT 1001 - n, n, grp, f FROM tied_heap");
    // The heap's rows differ in n alone, so a default order on grp ties them in sevenths.
    query("ALTER TABLE tied_heap MODIFY n INT AFTER f");
    test::expect_tied_pages_hold_each_row_once(t, "my", db);
}

// The seen values compare byte for byte on a _ci, PAD SPACE column; the key as the server does.
TEST_F(MariaTableData, SeenValuesCompareExactly) {
    // This collation treats abc and ABC as equal and ignores spaces at the end. A plain comparison
    // would accept a seen value that differs from the stored one in just those ways.
    query("CREATE TABLE ci (k VARCHAR(10) PRIMARY KEY, v VARCHAR(20) CHARACTER SET utf8mb4 COLLATE "
          "utf8mb4_general_ci) ENGINE=InnoDB");
    query("INSERT INTO ci VALUES ('k1', 'abc'), ('k2', 'abc'), ('k3', 'abc'), ('k4', 'e')");
    // The shared check gets three ways to reach the table: apply a change through the app,
    // overwrite a value as another session would, and read a value back.
    test::expect_seen_compared_exactly(
        [&](Json c) { return change(std::move(c)); }, db, "ci",
        [&](const std::string &k, const std::string &v) {
            admin->query(fmt::format("USE `{}`", db));
            // Bound values, so quotes or odd bytes in the test's texts need no escaping.
            admin->execute("UPDATE ci SET v = ? WHERE k = ?", {mysql::Param(v), mysql::Param(k)});
        },
        [&](const std::string &k) {
            admin->query(fmt::format("USE `{}`", db));
            // A missing row and a NULL value both read as (gone), which lets the check compare
            // plain strings.
            mysql::Rows r = admin->execute("SELECT v FROM ci WHERE k = ?", {mysql::Param(k)});
            return r.rows.empty() || !r.rows[0][0] ? std::string("(gone)") : *r.rows[0][0];
        });
}

// A name with a quote, a dot, a percent sign and a backslash is listed, dumped, paged and edited.
TEST_F(MariaTableData, OddTableName) {
    query("CREATE TABLE `a\"b.c%d\\` (id INT PRIMARY KEY, `v\"w` TEXT) ENGINE=InnoDB");
    query("INSERT INTO `a\"b.c%d\\` VALUES (1, 'one'), (2, 'two')");
    const std::string name = "a\"b.c%d\\";
    Json tables = t.ok("get_tables", dump_json(Json{{"connectionId", "my"}, {"schema", db}}));
    bool listed = false;
    // Looks through the whole list instead of stopping, and on failure the list itself is printed.
    for (const auto &tb : tables)
        listed = listed || tb["name"] == name;
    EXPECT_TRUE(listed) << dump_json(tables);
    std::string ddl = t.ok("get_table_ddl", dump_json(Json{{"connectionId", "my"}, {"schema", db}, {"table", name}}))
                          .get<std::string>();
    // The definition has to open with the exact name. A name used as a printf format would lose
    // its %d, and one split at the dot would lose its first half.
    EXPECT_EQ(ddl.rfind("CREATE TABLE `a\"b.c%d\\` (", 0), 0u) << ddl;
    EXPECT_EQ(page({{"table", name}, {"filters", Json::array({filter("id", "eq", "2")})}})["rows"],
              Json::parse(R"([["2","two"]])"));
    // The column name holds a quote as well, so it is escaped once inside the JSON text of the old
    // and the new data and must come out as v"w in the SQL.
    EXPECT_EQ(change({{"type", "update"},
                      {"id", "1"},
                      {"table", name},
                      {"primary_key", R"({"id":"2"})"},
                      {"old_data", R"({"v\"w":"two"})"},
                      {"new_data", R"({"v\"w":"zwei"})"}}),
              "");
    EXPECT_EQ(change({{"type", "delete"}, {"id", "2"}, {"table", name}, {"primary_key", R"({"id":"1"})"}}), "");
    EXPECT_EQ(query("SELECT id, `v\"w` FROM `a\"b.c%d\\`"), Json::parse(R"([["2","zwei"]])"));
}

TEST_F(MariaTableData, NumbersReachTheServerDigitForDigit) {
    admin->query(fmt::format("USE `{}`", db));
    admin->query("CREATE TABLE exact (id INT PRIMARY KEY, d DECIMAL(65,30), u BIGINT UNSIGNED, j JSON) ENGINE=InnoDB");
    admin->query("INSERT INTO exact (id) VALUES (1)");
    // The decimal has 35 digits before the point and 30 after it, all 65 the column can hold, and
    // the unsigned value is 2^64 - 1. Both are bare JSON numbers, and a double keeps only about 17
    // digits, so they must never be parsed into one.
    EXPECT_EQ(change({{"type", "update"},
                      {"id", "ch-1"},
                      {"table", "exact"},
                      {"primary_key", R"({"id":1})"},
                      {"old_data", "{}"},
                      {"new_data", R"({"d":12345678901234567890123456789012345.123456789012345678901234567891,)"
                                   R"("u":18446744073709551615,"j":{"v":12345678901234567890123}})"}}),
              "");
    // The casts let the server print the stored values itself, so the comparison is digit by digit
    // and not with a number the client has already converted.
    EXPECT_EQ(query("SELECT CAST(d AS CHAR), CAST(u AS CHAR), JSON_EXTRACT(j, '$.v') FROM exact"),
              Json::parse(R"([["12345678901234567890123456789012345.123456789012345678901234567891",)"
                          R"("18446744073709551615","12345678901234567890123"]])"));
}

TEST_F(MariaTableData, BitValuesShownAsTheirNumber) {
    admin->query(fmt::format("USE `{}`", db));
    admin->query("CREATE TABLE bits (id INT PRIMARY KEY, b BIT(12)) ENGINE=InnoDB");
    admin->query("INSERT INTO bits VALUES (1, b'101000000101')");
    Json r = page({{"table", "bits"}});
    // The bits 101000000101 are 2048 + 512 + 4 + 1 = 2565. The value comes as a JSON number, while
    // the id beside it is text.
    EXPECT_EQ(dump_json(r["rows"]), R"([["1",2565]])");
    // Sends the cell back just as the page showed it. The number must become the same twelve bits
    // again, so that saving a value nobody changed does not alter the row.
    EXPECT_EQ(change({{"type", "update"},
                      {"id", "ch-1"},
                      {"table", "bits"},
                      {"primary_key", R"({"id":1})"},
                      {"old_data", "{}"},
                      {"new_data", dump_json(Json{{"b", r["rows"][0][1]}})}}),
              "");
    EXPECT_EQ(query("SELECT BIN(b) FROM bits"), Json::parse(R"([["101000000101"]])"));
}
