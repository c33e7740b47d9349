/*
 * Exercises the tag and folder commands: name limits, uniqueness, links to tags, the folder tree,
 * and what happens to dependents on deletion. Tests build their data through the commands and then
 * compare answers with the listings, mostly as whole records. Links and parents are ids, so the
 * tests make the tags and parent folders before the folders or connections that use them. Failed
 * writes are followed by a fresh listing to show that nothing was stored in part.
 */
#include "store_support.hpp"

#include "drivers/sqlite/sqlite.hpp"

#include <gtest/gtest.h>

using namespace korvanta;
using test::pg_input;

namespace {

struct Library : ::testing::Test {
    test::LibraryApp a;
    Json tag(const std::string &name, const std::string &color = "#8b5cf6") {
        return a.ok("create_tag", {{"input", {{"name", name}, {"color", color}}}});
    }
    // Null arguments are left out of the input instead of being sent as null, so a plain
    // folder("F") tests absent parent_id and tag_ids fields.
    Json folder(const std::string &name, const Json &parent = nullptr, const Json &tags = nullptr) {
        Json in = {{"name", name}};
        if (!parent.is_null()) in["parent_id"] = parent;
        if (!tags.is_null()) in["tag_ids"] = tags;
        return a.ok("create_folder", {{"input", in}});
    }
    // Answers null when no entry has the id, which the deletion test uses to show that a folder is
    // gone.
    Json find(const Json &list, const Json &id) {
        for (const auto &e : list)
            if (e["id"] == id) return e;
        return nullptr;
    }
};

std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

} // namespace

// Tries each limit at its last accepted and first refused length: 50 and 51 for tags, 100 and 101
// for folders.
TEST_F(Library, NameChecks) {
    struct Case {
        const char *name;
        const char *cmd;
        std::string value;
        const char *error; // nullptr: accepted
    };
    const char *kTagText = "name is required and must be 50 chars or fewer";
    const char *kFolderText = "name is required and must be 100 chars or fewer";
    // The limit counts characters, not bytes: 50 characters of three bytes each make 150 bytes and
    // are still accepted. Blank names pass as well, since only the empty string counts as missing.
    const Case kCases[] = {
        {"tag of 50", "create_tag", repeat("t", 50), nullptr},
        {"tag of 51", "create_tag", repeat("t", 51), kTagText},
        {"tag of 50 three-byte chars", "create_tag", repeat("\xe2\x82\xac", 50), nullptr},
        {"empty tag", "create_tag", "", kTagText},
        {"blank tag", "create_tag", "   ", nullptr},
        {"folder of 100", "create_folder", repeat("f", 100), nullptr},
        {"folder of 101", "create_folder", repeat("f", 101), kFolderText},
        {"empty folder", "create_folder", "", kFolderText},
        {"blank folder", "create_folder", "  ", nullptr},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        Json in = {{"name", c.value}};
        // Only the tag input gets a color; the folder input here is just a name.
        if (std::string(c.cmd) == "create_tag") in["color"] = "#000000";
        auto out = a.t.call(c.cmd, dump_json(Json{{"input", in}}));
        if (c.error) {
            EXPECT_EQ(out.error, c.error);
        } else {
            ASSERT_TRUE(out.ok) << out.error;
            // The name comes back exactly as sent, so blank names are not trimmed.
            EXPECT_EQ(out.value["name"], c.value);
        }
    }
    // The accepted cases add up to three tags (50 letters, 50 three-byte characters, blank) and
    // two folders (100 letters, blank).
    EXPECT_EQ(a.ok("get_tags").size(), 3u);
    EXPECT_EQ(a.ok("get_folders").size(), 2u);
}

TEST_F(Library, TagsAreUniqueCaseSensitiveAndListedByName) {
    auto t1 = tag("prod", "#ff0000");
    // Looks at the first key only: the answered record has to begin with its id.
    EXPECT_EQ((std::vector<std::string>{t1.begin().key()}), std::vector<std::string>{"id"});
    tag("Prod");
    EXPECT_EQ(a.err("create_tag", {{"input", {{"name", "prod"}, {"color", "#000000"}}}}),
              "UNIQUE constraint failed: tags.name");
    // Names that differ only in case are separate tags, and 'P' sorts before 'p' by byte, so the
    // first tag made is listed second.
    EXPECT_EQ(test::names_of(a.ok("get_tags")), (std::vector<std::string>{"Prod", "prod"}));
    EXPECT_EQ(a.ok("get_tags")[1], t1);
}

TEST_F(Library, UpdateTagAnswersTheStoredTag) {
    auto t1 = tag("old");
    auto u = a.ok("update_tag", {{"id", t1["id"]}, {"input", {{"name", "new"}, {"color", "#123456"}}}});
    // The full record is spelled out, so the id and created_at must survive while name and color
    // change.
    EXPECT_EQ(u, (Json{{"id", t1["id"]}, {"name", "new"}, {"color", "#123456"}, {"created_at", t1["created_at"]}}));
    EXPECT_EQ(a.ok("get_tags"), Json::array({u}));
    EXPECT_EQ(a.err("update_tag", {{"id", "nope"}, {"input", {{"name", "x"}, {"color", "#000000"}}}}),
              "Tag not found: nope");
    tag("taken");
    // Uniqueness holds for renames too: the name already belongs to another tag.
    EXPECT_EQ(a.err("update_tag", {{"id", t1["id"]}, {"input", {{"name", "taken"}, {"color", "#000000"}}}}),
              "UNIQUE constraint failed: tags.name");
    // Neither id nor input: the first argument read is reported.
    EXPECT_EQ(a.err("update_tag"),
              "invalid args `id` for command `update_tag`: command update_tag missing required key id");
}

// The tag is linked to both a folder and a connection. Deleting it must empty both tag lists while
// the folder and the connection themselves stay.
TEST_F(Library, DeleteTagRemovesItsLinks) {
    auto t1 = tag("gone");
    auto f = folder("F", nullptr, Json::array({t1["id"]}));
    Json in = pg_input();
    in["tag_ids"] = {t1["id"]};
    a.ok("create_connection", {{"input", in}});
    EXPECT_EQ(a.ok("delete_tag", {{"id", t1["id"]}}), nullptr);
    // Unlike update_tag, deleting an unknown id is not an error.
    EXPECT_EQ(a.ok("delete_tag", {{"id", "never-existed"}}), nullptr);
    EXPECT_EQ(a.ok("get_tags"), Json::array());
    EXPECT_EQ(a.ok("get_folders")[0]["tag_ids"], Json::array());
    EXPECT_EQ(a.ok("get_connections")[0]["tag_ids"], Json::array());
}

TEST_F(Library, FolderCreateAndUpdate) {
    auto t1 = tag("a");
    auto t2 = tag("b");
    auto parent = folder("Parent");
    // The second tag is sent twice and must be answered once, at its first place, so the list
    // reads t2, t1.
    auto f = folder("Child", parent["id"], Json::array({t2["id"], t1["id"], t2["id"]}));
    EXPECT_EQ(f["parent_id"], parent["id"]);
    EXPECT_EQ(f["tag_ids"], Json::array({t2["id"], t1["id"]}));
    EXPECT_EQ(f["created_at"], f["updated_at"]);
    EXPECT_EQ(find(a.ok("get_folders"), f["id"]), f);

    // No tag_ids removes every link; the answer is the stored folder.
    auto u = a.ok("update_folder", {{"id", f["id"]}, {"input", {{"name", "Renamed"}}}});
    EXPECT_EQ(u["name"], "Renamed");
    // The input had no parent_id, so the folder moves to the top level; an update replaces the
    // fields and does not merge them with the old ones.
    EXPECT_EQ(u["parent_id"], nullptr);
    EXPECT_EQ(u["tag_ids"], Json::array());
    EXPECT_EQ(u["created_at"], f["created_at"]);
    EXPECT_EQ(find(a.ok("get_folders"), f["id"]), u);

    // Array form: exactly three elements, null for absent.
    auto arr = a.ok("update_folder", {{"id", f["id"]}, {"input", Json::array({"Arr", parent["id"], nullptr})}});
    EXPECT_EQ(arr["parent_id"], parent["id"]);
    // Two elements are refused even though the one left out could have been null.
    EXPECT_EQ(a.err("create_folder", {{"input", Json::array({"x", nullptr})}}),
              "invalid args `input` for command `create_folder`: invalid length 2, expected struct FolderInput with "
              "3 elements");
    EXPECT_EQ(a.err("update_folder", {{"id", "nope"}, {"input", {{"name", "x"}}}}), "Folder not found: nope");
}

TEST_F(Library, FolderWritesAreAllOrNothing) {
    auto t1 = tag("a");
    EXPECT_EQ(a.err("create_folder", {{"input", {{"name", "x"}, {"tag_ids", {t1["id"], "no-tag"}}}}}),
              "FOREIGN KEY constraint failed");
    EXPECT_EQ(a.err("create_folder", {{"input", {{"name", "x"}, {"parent_id", "no-folder"}}}}),
              "FOREIGN KEY constraint failed");
    EXPECT_EQ(a.ok("get_folders"), Json::array());
    auto f = folder("F", nullptr, Json::array({t1["id"]}));
    // This update would also rename the folder to "G", so the unchanged record in the final
    // listing shows that the name was rolled back along with the links.
    EXPECT_EQ(a.err("update_folder", {{"id", f["id"]}, {"input", {{"name", "G"}, {"tag_ids", {"no-tag"}}}}}),
              "FOREIGN KEY constraint failed");
    EXPECT_EQ(a.err("add_folder_tags", {{"folderId", f["id"]}, {"tagIds", {"no-tag"}}}),
              "FOREIGN KEY constraint failed");
    EXPECT_EQ(a.ok("get_folders"), Json::array({f}));
}

// Builds the chain Top, Mid, Low and tries to move Top under each of them: under itself, its child
// and its grandchild. The last case needs a check that looks further than the direct children.
TEST_F(Library, FolderTreeNeverGainsACycle) {
    auto top = folder("Top");
    auto mid = folder("Mid", top["id"]);
    auto low = folder("Low", mid["id"]);
    for (const auto &target : {top, mid, low}) {
        SCOPED_TRACE(target["name"].get<std::string>());
        EXPECT_EQ(
            a.err("update_folder", {{"id", top["id"]}, {"input", {{"name", "Top"}, {"parent_id", target["id"]}}}}),
            "A folder cannot be moved into itself or one of its subfolders");
    }
    // Moving a folder elsewhere in its own branch's ancestry is fine.
    auto moved = a.ok("update_folder", {{"id", low["id"]}, {"input", {{"name", "Low"}, {"parent_id", top["id"]}}}});
    EXPECT_EQ(moved["parent_id"], top["id"]);
}

TEST_F(Library, AddFolderTagsKeepsExistingLinks) {
    auto t1 = tag("a");
    auto t2 = tag("b");
    auto f = folder("F", nullptr, Json::array({t1["id"]}));
    // Repeating an existing link is accepted and adds no second one; the empty list that follows
    // changes nothing.
    EXPECT_EQ(a.ok("add_folder_tags", {{"folderId", f["id"]}, {"tagIds", {t1["id"], t2["id"]}}}), nullptr);
    EXPECT_EQ(a.ok("add_folder_tags", {{"folderId", f["id"]}, {"tagIds", Json::array()}}), nullptr);
    EXPECT_EQ(a.ok("get_folders")[0]["tag_ids"], Json::array({t1["id"], t2["id"]}));
}

// Runs the same tree twice, with the deleted folder at the top level and inside another folder.
// What it held moves up one step: to Root in the nested case, to no parent in the other.
TEST_F(Library, DeleteFolderMovesChildrenAndConnectionsToItsParent) {
    struct Case {
        const char *name;
        bool nested;
    };
    for (const Case c : {Case{"top-level folder", false}, Case{"nested folder", true}}) {
        SCOPED_TRACE(c.name);
        // A new app for each case keeps the first case's folders and connection out of the second,
        // where the listing's first connection is taken to be the one just made.
        test::LibraryApp fresh;
        auto &b = fresh;
        auto mk = [&](const std::string &n, const Json &parent) {
            Json in = {{"name", n}};
            if (!parent.is_null()) in["parent_id"] = parent;
            return b.ok("create_folder", {{"input", in}});
        };
        Json root = c.nested ? mk("Root", nullptr) : Json(nullptr);
        auto doomed = mk("Doomed", c.nested ? root["id"] : Json(nullptr));
        auto child = mk("Child", doomed["id"]);
        auto grandchild = mk("Grandchild", child["id"]);
        Json in = pg_input();
        in["folder_id"] = doomed["id"];
        auto conn = b.ok("create_connection", {{"input", in}});
        const Json expect_parent = c.nested ? root["id"] : Json(nullptr);

        EXPECT_EQ(b.ok("delete_folder", {{"id", doomed["id"]}}), nullptr);
        auto folders = b.ok("get_folders");
        EXPECT_EQ(find(folders, doomed["id"]), nullptr);
        EXPECT_EQ(find(folders, child["id"])["parent_id"], expect_parent);
        // Only the direct children move up; the grandchild stays under its own parent, so the
        // branch keeps its shape.
        EXPECT_EQ(find(folders, grandchild["id"])["parent_id"], child["id"]);
        EXPECT_EQ(b.ok("get_connections")[0]["folder_id"], expect_parent);
        // A second delete of the same folder is an error, whereas delete_tag answers null for an
        // unknown id.
        EXPECT_EQ(b.err("delete_folder", {{"id", doomed["id"]}}), "Query returned no rows");
    }
}

// Byte order again puts upper case first: 'B' is 0x42, 'a' is 0x61 and 'b' is 0x62.
TEST_F(Library, FoldersListedByName) {
    for (const char *n : {"b", "B", "a"})
        folder(n);
    EXPECT_EQ(test::names_of(a.ok("get_folders")), (std::vector<std::string>{"B", "a", "b"}));
}

// Sends an object with an unrelated key, an array and null; none of them may cause an argument
// error or change the answer.
TEST_F(Library, CommandsWithoutArgumentsIgnoreThePayload) {
    tag("only");
    EXPECT_EQ(a.t.ok("get_tags", R"({"connectionId": "x"})").size(), 1u);
    EXPECT_EQ(a.t.ok("get_connections", "[1, 2]"), Json::array());
    EXPECT_EQ(a.t.ok("get_folders", "null"), Json::array());
}
