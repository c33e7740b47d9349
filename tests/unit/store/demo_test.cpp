#include "store/demo.hpp"

#include "sql/quote.hpp"
#include "store/connections.hpp"
#include "support/temp_dir.hpp"
#include "util/error.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace korvanta;
using namespace korvanta::store;

namespace {

// Reads the first column of the first row as a whole number. The step happens inside EXPECT_TRUE
// and is what fetches the row; a query without one fails the test with its SQL as the message.
std::int64_t scalar(sqlite::Db &db, const std::string &sql) {
    auto s = db.prepare(sql);
    EXPECT_TRUE(s.step()) << sql;
    return s.get_int(0);
}

std::vector<std::string> names(sqlite::Db &db, const std::string &type) {
    // The filter hides SQLite's own tables and automatic indexes. The order is alphabetical, so
    // expected lists must be sorted too.
    auto s = db.prepare("SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%' ORDER BY name");
    s.bind(1, type);
    std::vector<std::string> out;
    while (s.step())
        out.push_back(s.get_text(0));
    return out;
}

// Every row of every table without its time columns, as one text.
std::string contents_without_times(sqlite::Db &db) {
    std::string out;
    for (const auto &table : names(db, "table")) {
        std::vector<std::string> cols;
        auto info = db.prepare("SELECT name FROM pragma_table_info(?1)");
        info.bind(1, table);
        while (info.step()) {
            std::string c = info.get_text(0);
            // The length test must come first: for a shorter name, size() - 3 wraps round to a
            // huge number and substr throws.
            if (c.size() < 3 || c.substr(c.size() - 3) != "_at") cols.push_back(sql::quote_ident(c));
        }
        std::string list;
        // quote() writes each value as an SQL literal. Without it, one NULL would turn the whole
        // joined row into NULL. For id and name the list becomes quote("id") || '|' ||
        // quote("name").
        for (const auto &c : cols)
            list += (list.empty() ? "" : " || '|' || ") + std::string("quote(") + c + ")";
        // Ordering by rowid makes the text repeatable. A table declared WITHOUT ROWID would fail
        // here.
        auto rows = db.prepare("SELECT " + list + " FROM " + sql::quote_ident(table) + " ORDER BY rowid");
        out += table + "\n";
        while (rows.step())
            out += rows.get_text(0) + "\n";
    }
    return out;
}

struct DemoFixture : ::testing::Test {
    test::TempDir dir;
    // Built from dir, so dir has to be declared first.
    std::filesystem::path path = dir / "demo.db";

    // Gives a new handle on each call. Used as a temporary, it is gone at the end of the
    // statement, before the next call touches the file.
    sqlite::Db open() { return sqlite::Db::open(path.string()); }
};

} // namespace

TEST_F(DemoFixture, AFreshFileHasTheShopSchemaAndRows) {
    ensure_demo_db(path);
    auto db = open();
    EXPECT_EQ(scalar(db, "PRAGMA user_version"), 3);
    EXPECT_EQ(names(db, "table"), (std::vector<std::string>{"addresses", "app_settings", "audit_log", "categories",
                                                            "files", "marketing_campaigns", "order_items", "orders",
                                                            "page_views", "products", "users"}));
    EXPECT_EQ(names(db, "view"), std::vector<std::string>{"order_summary"});
    EXPECT_EQ(names(db, "index"),
              (std::vector<std::string>{"idx_audit_log_created_at", "idx_order_items_product_id", "idx_orders_status",
                                        "idx_orders_user_id", "idx_page_views_viewed_at"}));

    struct Count {
        const char *sql;
        std::int64_t expected;
    };
    // scalar reads whole numbers, so price and rating limits are compared in SQL, which returns 1
    // for true. Totals check each other: the roles add up to 2 + 2 + 15 + 1 = 20 users, and
    // json_valid is NULL for the one user without preferences, which leaves 19. The view has 50
    // rows for 50 orders and an item sum of 105 for 105 items, so it neither loses nor repeats
    // any. Where a count equals the whole table, as with the 50 order totals, the rule holds for
    // every row.
    const Count kCounts[] = {
        {"SELECT COUNT(*) FROM categories", 6},
        {"SELECT COUNT(*) FROM categories WHERE parent_id = 1", 2},
        {"SELECT COUNT(*) FROM users", 20},
        {"SELECT COUNT(*) FROM users WHERE role = 'admin'", 2},
        {"SELECT COUNT(*) FROM users WHERE role = 'moderator'", 2},
        {"SELECT COUNT(*) FROM users WHERE role = 'customer'", 15},
        {"SELECT COUNT(*) FROM users WHERE role = 'guest'", 1},
        {"SELECT COUNT(*) FROM users WHERE is_active = 0", 2},
        {"SELECT COUNT(*) FROM users WHERE phone IS NULL", 1},
        {"SELECT COUNT(*) FROM users WHERE preferences IS NULL", 1},
        {"SELECT COUNT(*) FROM users WHERE json_valid(preferences)", 19},
        {"SELECT COUNT(DISTINCT email) FROM users", 20},
        {"SELECT COUNT(*) FROM products", 24},
        {"SELECT COUNT(*) FROM products WHERE sku GLOB 'KV-[A-Z][A-Z][A-Z]-[0-9][0-9][0-9]'", 24},
        {"SELECT MIN(price) = 16.99 AND MAX(price) = 649.99 FROM products", 1},
        {"SELECT MIN(stock) = 0 AND MAX(stock) = 480 FROM products", 1},
        {"SELECT MIN(rating) = 4.0 AND MAX(rating) = 4.8 FROM products", 1},
        {"SELECT COUNT(*) FROM products WHERE discontinued = 1", 1},
        {"SELECT COUNT(*) FROM products WHERE json_valid(attributes)", 24},
        {"SELECT COUNT(*) FROM addresses", 23},
        {"SELECT COUNT(*) FROM (SELECT user_id, COUNT(*) AS n FROM addresses GROUP BY user_id HAVING n BETWEEN 1 AND "
         "3)",
         20},
        {"SELECT COUNT(*) FROM addresses WHERE country <> 'USA'", 9},
        {"SELECT COUNT(*) FROM files", 8},
        {"SELECT COUNT(*) FROM files WHERE typeof(content) = 'blob' AND size_bytes BETWEEN 4096 AND 28934", 8},
        {"SELECT COUNT(*) FROM files WHERE hex(substr(content, 1, 4)) = '89504E47'", 1},
        {"SELECT COUNT(*) FROM files WHERE hex(substr(content, 1, 4)) = '25504446'", 2},
        {"SELECT COUNT(*) FROM app_settings", 6},
        {"SELECT COUNT(*) FROM marketing_campaigns", 0},
        {"SELECT COUNT(*) FROM orders", 50},
        {"SELECT COUNT(*) FROM order_items", 105},
        {"SELECT COUNT(*) FROM page_views", 100},
        {"SELECT COUNT(*) FROM audit_log", 500},
        {"SELECT COUNT(*) FROM order_summary", 50},
        {"SELECT SUM(item_count) FROM order_summary", 105},
        // The generated rules, spot-checked.
        {"SELECT user_id FROM orders WHERE id = 36", 12},
        {"SELECT user_id FROM orders WHERE id = 50", 2},
        {"SELECT COUNT(*) FROM orders WHERE status = 'shipped'", 9},
        {"SELECT COUNT(*) FROM orders WHERE shipped_at IS NOT NULL", 21},
        {"SELECT COUNT(*) FROM orders WHERE notes IS NULL", 12},
        {"SELECT quantity FROM order_items WHERE order_id = 5 AND product_id = 5", 3},
        {"SELECT COUNT(*) FROM order_items oi JOIN products p ON p.id = oi.product_id WHERE oi.unit_price = p.price",
         105},
        {"SELECT COUNT(*) FROM orders o WHERE o.total = (SELECT ROUND(SUM(quantity * unit_price), 2) FROM "
         "order_items WHERE order_id = o.id)",
         50},
        {"SELECT COUNT(*) FROM orders o JOIN addresses a ON a.id = o.shipping_address_id AND a.user_id = o.user_id",
         50},
        {"SELECT shipping_address_id FROM orders WHERE id = 1", 1},
        {"SELECT COUNT(DISTINCT session_id) FROM page_views", 30},
        {"SELECT COUNT(*) FROM page_views WHERE url = '/products/2'", 1},
        {"SELECT COUNT(*) FROM page_views WHERE url = '/search?q=keyboard'", 10},
        {"SELECT COUNT(DISTINCT user_agent) FROM page_views", 6},
        {"SELECT COUNT(*) FROM audit_log WHERE user_id IS NULL", 55},
        {"SELECT COUNT(*) FROM audit_log WHERE details IS NULL", 71},
        {"SELECT json_extract(details, '$.row') FROM audit_log WHERE id = 10", 10},
        {"SELECT json_extract(details, '$.region') = 'us-east' FROM audit_log WHERE id = 10", 1},
        {"SELECT duration_ms FROM audit_log WHERE id = 100", 3700 % 2500},
        {"SELECT COUNT(*) FROM audit_log WHERE severity = 'critical'", 83},
    };
    for (const auto &c : kCounts) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(scalar(db, c.sql), c.expected);
    }
}

TEST_F(DemoFixture, EveryTimeLiesInThePast) {
    ensure_demo_db(path);
    auto db = open();
    // Each query counts the rows that break the rule, so 0 is a pass. A NULL time compares as NULL
    // and is not counted, so an order that has not shipped does no harm. The comparison is between
    // texts and relies on stored times having the layout of datetime(): year first, fixed width,
    // UTC.
    const char *kChecks[] = {
        "SELECT COUNT(*) FROM users WHERE created_at > datetime('now') OR updated_at > datetime('now') OR "
        "last_login_at > datetime('now')",
        "SELECT COUNT(*) FROM orders WHERE created_at > datetime('now') OR updated_at > datetime('now') OR "
        "shipped_at > datetime('now')",
        "SELECT COUNT(*) FROM page_views WHERE viewed_at > datetime('now')",
        "SELECT COUNT(*) FROM audit_log WHERE created_at > datetime('now')",
        "SELECT COUNT(*) FROM files WHERE uploaded_at > datetime('now')",
        "SELECT COUNT(*) FROM categories WHERE created_at > datetime('now')",
        "SELECT COUNT(*) FROM products WHERE created_at > datetime('now') OR updated_at > datetime('now')",
        "SELECT COUNT(*) FROM addresses WHERE created_at > datetime('now')",
        "SELECT COUNT(*) FROM app_settings WHERE updated_at > datetime('now')",
    };
    for (const char *sql : kChecks) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(scalar(db, sql), 0);
    }
    // Shows that the times are spread out and not all close to now: two users reach back more than
    // 500 days.
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM users WHERE created_at < datetime('now', '-500 days')"), 2);
}

TEST_F(DemoFixture, TwoSeedingsGiveTheSameRows) {
    ensure_demo_db(path);
    auto other_path = dir / "other.db";
    ensure_demo_db(other_path);
    auto a = open();
    auto b = sqlite::Db::open(other_path.string());
    // Times are left out because the two seedings run at different moments. Everything else has to
    // be repeatable, so a random value in the seed would fail here.
    std::string first = contents_without_times(a);
    EXPECT_EQ(first, contents_without_times(b));
    // Two empty texts would be equal as well; this proves that real rows were compared. The inner
    // single quotes come from quote().
    EXPECT_NE(first.find("'Korvanta Demo Shop'"), std::string::npos);
}

TEST_F(DemoFixture, ACurrentFileIsKeptAndAnOldOrBrokenOneReplaced) {
    ensure_demo_db(path);
    // The edit is a marker: it survives only if the next ensure_demo_db call leaves the file
    // alone.
    open().exec("UPDATE users SET name = 'Edited' WHERE id = 1");
    ensure_demo_db(path);
    // scalar takes a non-const reference, which cannot bind to the temporary that open() returns.
    // Dereferencing the unique_ptr gives an object that lives until the statement ends.
    EXPECT_EQ(scalar(*std::make_unique<sqlite::Db>(open()), "SELECT COUNT(*) FROM users WHERE name = 'Edited'"), 1);

    // One version below the current one is enough to have the file rebuilt, and the edit is lost
    // with it.
    open().exec("PRAGMA user_version = 2");
    ensure_demo_db(path);
    {
        // The block ends this handle before the file is removed and written anew below.
        auto db = open();
        EXPECT_EQ(scalar(db, "PRAGMA user_version"), 3);
        EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM users WHERE name = 'Edited'"), 0);
        EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM audit_log"), 500);
    }

    std::filesystem::remove(path);
    // SQLite opens such a file without complaint and reports that it is no database only on the
    // first read, so a successful open does not prove that the file can be kept.
    std::ofstream(path) << "this is not a database, only some text that is long enough to have a header";
    ensure_demo_db(path);
    auto db = open();
    EXPECT_EQ(scalar(db, "PRAGMA user_version"), 3);
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM orders"), 50);
}

TEST_F(DemoFixture, APathThatCannotBeOpenedIsKeptAndReported) {
    // A folder stands where the file should be. Unlike a file with broken content, it must not be
    // cleared away to make room.
    std::filesystem::create_directories(path / "inside");
    try {
        ensure_demo_db(path);
        // FAIL returns from the test, so the check after the catch is skipped in that case.
        FAIL() << "no error";
    } catch (const sqlite::Error &e) {
        EXPECT_STREQ(e.what(), "unable to open database file");
    }
    // The inner folder would be gone after a recursive delete.
    EXPECT_TRUE(std::filesystem::is_directory(path / "inside"));
}

TEST_F(DemoFixture, AFailedSeedLeavesNothingBehind) {
    auto db = open();
    // This table lacks the name column. The seeding gets past creating its tables and fails at an
    // insert, so there is work to roll back.
    db.exec("CREATE TABLE users (id INTEGER PRIMARY KEY)");
    try {
        seed_demo_db(db);
        FAIL() << "no error";
    } catch (const Error &e) {
        EXPECT_STREQ(e.what(), "Failed to seed demo DB: table users has no column named name");
    }
    EXPECT_FALSE(db.in_transaction());
    // user_version is part of the database and rolls back with the rows. Left at 3, it would make
    // ensure_demo_db keep a half-filled file.
    EXPECT_EQ(scalar(db, "PRAGMA user_version"), 0);
    EXPECT_EQ(names(db, "table"), std::vector<std::string>{"users"});
    // Adding or removing a seed statement changes this number.
    EXPECT_EQ(demo_seed_statements().size(), 30u);
}

TEST_F(DemoFixture, TheDemoConnectionIsFoundByItsNameAlone) {
    Store store = open_store((dir / "korvanta.db").string());
    // The demo file is not created in this test: registering only stores its path. The second call
    // finds the name and adds nothing.
    register_demo_connection(store, path);
    register_demo_connection(store, path);
    auto list = list_connections(store.db());
    ASSERT_EQ(list.size(), 1u);
    const SavedConnection c = list[0]; // a copy: the list is read again below
    EXPECT_EQ(c.name, "Korvanta Demo (SQLite)");
    EXPECT_EQ(c.db_type, "sqlite");
    EXPECT_EQ(c.host, path.string());
    EXPECT_EQ(c.environment, "development");
    EXPECT_TRUE(c.use_keychain);
    // These fields are optionals, so one that holds a value, even an empty text, would make the
    // chain true.
    EXPECT_FALSE(c.port || c.username || c.database || c.folder_id || c.ssh_host || c.ssl_mode);
    EXPECT_TRUE(c.tag_ids.empty());
    EXPECT_EQ(find_demo_connection(store), c.id);

    // Renamed: a new one is added next time; the renamed one is left alone.
    store.db().prepare("UPDATE connections SET name = 'My demo' WHERE id = ?1").bind_all(c.id).run();
    EXPECT_FALSE(find_demo_connection(store).has_value());
    register_demo_connection(store, path);
    list = list_connections(store.db());
    ASSERT_EQ(list.size(), 2u);
    // The lookup now finds the new entry, not the renamed one.
    EXPECT_NE(*find_demo_connection(store), c.id);

    // A connection of the demo name pointing elsewhere suppresses the registration.
    test::TempDir other;
    Store fresh = open_store((other / "korvanta.db").string());
    ConnectionInput mine;
    mine.name = "Korvanta Demo (SQLite)";
    mine.db_type = "sqlite";
    mine.host = "/somewhere/else.db";
    insert_connection(fresh.db(), mine);
    // The path differs from the host stored above, but the lookup does not compare hosts, so
    // nothing is added or rewritten.
    register_demo_connection(fresh, path);
    list = list_connections(fresh.db());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].host, "/somewhere/else.db");
}
