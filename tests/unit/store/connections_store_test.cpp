/*
 * Exercises saved connections and the statement cache against a store file in a temporary folder.
 * Each test gets a new fixture, so no rows carry over. Besides the stored data, the tests check
 * that an insert can join a caller's transaction and that none is left open afterwards.
 */
#include "store/connections.hpp"
#include "store/store.hpp"
#include "store/tags.hpp"
#include "support/temp_dir.hpp"
#include "util/error.hpp"

#include <gtest/gtest.h>

using namespace korvanta;

namespace {

struct StoreFixture : ::testing::Test {
    // The folder is declared before the store: members are destroyed in reverse order, so the
    // store goes before the folder that holds its file.
    test::TempDir dir;
    store::Store s = store::open_store((dir / "korvanta.db").string());

    static store::ConnectionInput input(const std::string &name) {
        store::ConnectionInput in;
        in.name = name;
        in.db_type = "sqlite";
        in.host = "/tmp/" + name + ".db";
        return in;
    }
};

} // namespace

TEST_F(StoreFixture, InsertFindAndList) {
    EXPECT_EQ(store::find_connection(s.db(), "missing"), std::nullopt);
    auto c = store::insert_connection(s.db(), input("one"));
    EXPECT_EQ(store::find_connection(s.db(), c.id), c);
    EXPECT_EQ(store::list_connections(s.db()), std::vector<store::SavedConnection>{c});
    EXPECT_FALSE(s.db().in_transaction());
}

TEST_F(StoreFixture, InsertNestsInsideACallersTransaction) {
    // A caller inserting many connections at once (an import) keeps its own all-or-nothing.
    EXPECT_THROW(sqlite::transaction(s.db(),
                                     [&] {
                                         store::insert_connection(s.db(), input("first"));
                                         auto bad = input("second");
                                         // No folder has this id, so the second insert throws.
                                         // Leaving the outer transaction by exception takes back
                                         // the first insert as well, which the empty list below
                                         // proves.
                                         bad.folder_id = "no-such-folder";
                                         store::insert_connection(s.db(), bad);
                                     }),
                 sqlite::Error);
    EXPECT_TRUE(store::list_connections(s.db()).empty());

    sqlite::transaction(s.db(), [&] {
        store::insert_connection(s.db(), input("a"));
        store::insert_connection(s.db(), input("b"));
    });
    EXPECT_EQ(store::list_connections(s.db()).size(), 2u);
}

TEST_F(StoreFixture, StatementCacheKeepsSixteenAndResetsAfterUse) {
    // Twenty different texts are more than the cache holds, so the count must stop at its limit.
    for (int i = 0; i < 20; ++i) {
        auto st = s.cached("SELECT " + std::to_string(i));
        ASSERT_TRUE(st->step());
    }
    EXPECT_EQ(s.cached_count(), store::Store::kStatementCacheSize);
    // A statement left mid-read is reset when its lease ends, so writes can commit.
    store::insert_tag(s, store::TagInput{"a", "#000"});
    store::insert_tag(s, store::TagInput{"b", "#000"});
    {
        // Two tags exist, so a single step leaves a row unread when the block ends the lease.
        auto st = s.cached("SELECT id FROM tags ORDER BY name");
        ASSERT_TRUE(st->step());
    }
    EXPECT_EQ(store::list_tags(s).size(), 2u);
    EXPECT_EQ(store::list_tags(s).size(), 2u);
    EXPECT_FALSE(s.db().in_transaction());
}
