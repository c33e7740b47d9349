/*
 * Tests the JSON form of saved connections and how it is read back. Two stages are driven:
 * parse_import_text turns text into items or throws an Error for the whole text, then
 * import_connections stores those items, skipping bad records with an index and a reason, and
 * counting folder or tag links that the target store does not have. The reader tests need no
 * database, while the ImportFixture tests open a fresh store in a temporary directory. Folders and
 * tags must be inserted before an import, since links are matched by id against what the store
 * holds at that moment.
 */
#include "store/import_export.hpp"

#include "store/connections.hpp"
#include "store/recent.hpp"
#include "support/temp_dir.hpp"
#include "util/error.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

using namespace korvanta;
using namespace korvanta::store;

namespace {

struct ImportFixture : ::testing::Test {
    // Members are built in this order and destroyed in reverse, so the directory exists when store
    // opens its file there, and it outlives the store.
    test::TempDir dir;
    Store store = open_store((dir / "korvanta.db").string());

    ImportResult import_text(const std::string &text) { return import_connections(store, parse_import_text(text)); }

    // Builds the JSON through to_json directly, so the string compared also fixes the order in
    // which the keys are written.
    std::string result_json(const ImportResult &r) {
        Json j;
        to_json(j, r);
        return j.dump();
    }

    void exec(const std::string &sql) { store.db().exec(sql); }
};

// Catches only Error and types derived from it, so another exception reaches the test runner as a
// failure. Text that parses gives the marker, which makes the mismatch easy to read.
std::string parse_error(const std::string &text) {
    try {
        (void)parse_import_text(text);
    } catch (const Error &e) {
        return e.what();
    }
    return "<no error>";
}

ConnectionInput full_input(const std::string &name) {
    ConnectionInput c;
    c.name = name;
    c.db_type = "postgresql";
    c.host = "db.example.com";
    c.port = 5433;
    c.username = "ada";
    c.database = "shop";
    c.environment = "staging";
    c.ssh_host = "bastion.example.com";
    c.ssh_port = 2222;
    c.ssh_user = "jump";
    c.ssh_auth_method = "key";
    c.ssh_private_key_path = "/home/ada/.ssh/id_ed25519";
    c.ssl_mode = "verify-full";
    c.ssl_ca_path = "/etc/ca.pem";
    c.ssl_cert_path = "/etc/cert.pem";
    c.ssl_key_path = "/etc/key.pem";
    // A connection built without this setting comes out with true, so only false would show the
    // field being lost on the way.
    c.use_keychain = false;
    // Both secrets contain the word that the round-trip test searches the exported text for. No
    // other value here contains it, so a hit means a secret was written.
    c.password = "secret-password";
    c.ssh_passphrase = "secret-passphrase";
    return c;
}

} // namespace

// There is no trailing newline: the text ends at the closing brace, and the empty array stays on
// one line.
TEST(ConnectionsExport, AnEmptyLibraryIsFourLines) {
    EXPECT_EQ(connections_export_text({}), "{\n  \"connections\": [],\n  \"version\": 1\n}");
}

TEST(ConnectionsExport, PrettyFormWithSortedKeysAndEscapes) {
    SavedConnection c;
    c.id = "0b7c2a9e-3f5d-4c1e-9a8b-6d2e1f0a9b8c";
    // One character for each escaping rule: the accented letter is kept as it is, the quote,
    // backslash and newline take their short escapes, and the control byte 0x01 becomes a
    // four-digit unicode escape.
    c.name = "Café \"main\"\\\n\x01";
    c.db_type = "sqlite";
    c.host = "/data/shop.db";
    c.favorite = true;
    c.tag_ids = {"t1", "t2"};
    c.created_at = "2026-01-02T03:04:05+00:00";
    c.updated_at = "2026-01-02T03:04:05.5+00:00";
    // Set without an ssh_host, so the output has 22 beside a null host: one field does not depend
    // on the other.
    c.ssh_port = 22;
    // A backslash is literal inside a raw string, so the escapes below are the very characters of
    // the output. Unset optional fields appear as null rather than being left out, and
    // use_keychain reads true although it is not assigned above.
    const char *expected = R"({
  "connections": [
    {
      "created_at": "2026-01-02T03:04:05+00:00",
      "database": null,
      "db_type": "sqlite",
      "environment": null,
      "favorite": true,
      "folder_id": null,
      "host": "/data/shop.db",
      "id": "0b7c2a9e-3f5d-4c1e-9a8b-6d2e1f0a9b8c",
      "keychain_ref": null,
      "name": "Café \"main\"\\\n\u0001",
      "port": null,
      "ssh_auth_method": null,
      "ssh_host": null,
      "ssh_port": 22,
      "ssh_private_key_path": null,
      "ssh_user": null,
      "ssl_ca_path": null,
      "ssl_cert_path": null,
      "ssl_key_path": null,
      "ssl_mode": null,
      "tag_ids": [
        "t1",
        "t2"
      ],
      "updated_at": "2026-01-02T03:04:05.5+00:00",
      "use_keychain": true,
      "username": null
    }
  ],
  "version": 1
})";
    EXPECT_EQ(connections_export_text({c}), expected);
}

TEST(ConnectionsImport, ReaderErrorsNameTheFaultAndPosition) {
    struct Case {
        const char *name;
        const char *text;
        const char *error;
    };
    // Line and column count from 1 and give the place where the reader noticed the fault. A
    // missing field is noticed at the record's closing brace, which is character 36 of the second
    // line in the "no host" text. A duplicate is noticed at the end of the repeated key, character
    // 21 in its text.
    const Case kCases[] = {
        {"not JSON", "connections", "invalid JSON: expected value at line 1 column 1"},
        {"text after the array", "[] []", "invalid JSON: trailing characters at line 1 column 4"},
        {"no host", "[\n  {\"name\": \"a\", \"db_type\": \"sqlite\"}\n]",
         "invalid JSON: missing field `host` at line 2 column 36"},
        {"duplicate field", R"([{"name": "a", "name": "b", "db_type": "sqlite", "host": "h"}])",
         "invalid JSON: duplicate field `name` at line 1 column 21"},
        {"fractional port", R"([{"db_type": "mysql", "host": "h", "port": 3306.0}])",
         "invalid JSON: invalid type: floating point `3306.0`, expected i64 at line 1 column 49"},
        {"null host", R"([{"db_type": "mysql", "host": null}])",
         "invalid JSON: invalid type: null, expected a string at line 1 column 34"},
        {"element not a record", R"(["mysql"])",
         "invalid JSON: invalid type: string \"mysql\", expected struct ImportRecord at line 1 column 8"},
        {"short array record", R"([["n", "sqlite", "h", null, null, null]])",
         "invalid JSON: invalid length 6, expected struct ImportRecord with 7 elements at line 1 column 39"},
        {"top level a number", "42",
         "invalid JSON: invalid type: integer `42`, expected a sequence of connection records or a connections "
         "export at line 1 column 2"},
        {"export without connections", R"({"version": 1})",
         "invalid JSON: missing field `connections` at line 1 column 14"},
        {"export record without db_type", R"({"connections": [{"name": "a", "host": "h"}], "version": 1})",
         "invalid JSON: missing field `db_type` at line 1 column 43"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_error(c.text), c.error);
    }
}

TEST(ConnectionsImport, ArrayRecordsOfSevenValuesAreRead) {
    // A record without keys goes by position: name is first, username fifth and tag_ids seventh,
    // with null holding the place of an unset value. Shorter arrays are refused, as the six-value
    // case above shows.
    auto items = parse_import_text(R"([["n", "sqlite", "/x.db", null, "u", null, ["t"]]])");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].input.name, "n");
    EXPECT_EQ(items[0].input.username, "u");
    EXPECT_EQ(items[0].input.tag_ids, std::vector<std::string>{"t"});
}

TEST_F(ImportFixture, SkipReasonsInInputOrder) {
    exec("INSERT INTO folders (id, name, created_at, updated_at) VALUES ('f1', 'Work', 'now', 'now')");
    exec("INSERT INTO tags (id, name, created_at) VALUES ('t1', 'prod', 'now')");
    // One character over the limit of 100, used below for both a name and a username.
    const std::string long_name(101, 'n');
    // Record 3 has two faults, an empty name and a badly cased db_type, and is reported for its
    // name. One reason is given per record, so the order of the checks is part of what is tested.
    const std::string text = R"([
        {"db_type": "postgresql", "host": "h", "port": 5432},
        {"name": "ok", "db_type": "postgresql", "host": "h", "port": 5432, "folder_id": "f1", "tag_ids": ["t1"]},
        {"name": null, "db_type": "postgresql", "host": "h", "port": 5432},
        {"name": "", "db_type": "PostgreSQL", "host": "h"},
        {"name": "x", "db_type": "PostgreSQL", "host": "h", "port": 5432},
        {"name": "x", "db_type": "mysql", "host": "", "port": 3306},
        {"name": ")" + long_name +
                             R"(", "db_type": "sqlite", "host": "/x.db"},
        {"name": "x", "db_type": "mysql", "host": "h", "port": 0},
        {"name": "x", "db_type": "redis", "host": "h", "port": 99999},
        {"name": "x", "db_type": "redis", "host": "h"},
        {"name": "x", "db_type": "mysql", "host": "h", "port": 3306, "username": ")" +
                             long_name + R"("},
        {"name": "x", "db_type": "mysql", "host": "h", "port": 3306, "folder_id": "nope"},
        {"name": "x", "db_type": "mysql", "host": "h", "port": 3306, "tag_ids": ["t1", "nope"]},
        {"name": "  ", "db_type": "sqlite", "host": "/x.db", "port": -5, "id": "ignored", "database": "d",
         "ssh_host": "s", "use_keychain": false},
        {"name": "ok", "db_type": "mariadb", "host": "h", "port": 3306}
    ])";
    ImportResult r = import_text(text);
    // Fifteen records less ten skipped: those at 1, 11, 12, 13 and 14 are stored. An unknown
    // folder or tag costs the link, not the record.
    EXPECT_EQ(r.imported, 5u);
    EXPECT_EQ(r.dropped_links, 2u); // folder "nope" and tag "nope"
    struct Skip {
        std::uint64_t index;
        const char *reason;
    };
    // For mysql and redis, a port of 0, a port of 99999 and no port at all (7, 8 and 9) give the
    // same reason.
    const Skip kSkips[] = {
        {0, "missing or empty name"},
        {2, "missing or empty name"},
        {3, "missing or empty name"},
        {4, "invalid db_type: PostgreSQL"},
        {5, "missing or empty host"},
        {6, "name is required and must be 100 chars or fewer"},
        {7, "port must be an integer between 1 and 65535 for this db_type"},
        {8, "port must be an integer between 1 and 65535 for this db_type"},
        {9, "port must be an integer between 1 and 65535 for this db_type"},
        {10, "username must be 100 chars or fewer"},
    };
    // Stops the test on a size mismatch, because the loop indexes both lists with one counter.
    ASSERT_EQ(r.skipped_records.size(), std::size(kSkips));
    for (std::size_t i = 0; i < std::size(kSkips); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.skipped_records[i].index, kSkips[i].index);
        EXPECT_EQ(r.skipped_records[i].reason, kSkips[i].reason);
    }

    auto stored = list_connections(store.db());
    ASSERT_EQ(stored.size(), 5u); // "  ", "ok", "ok", "x", "x": equal names become separate connections
    EXPECT_EQ(stored[0].name, "  ");
    // The id in the text is not taken over; the stored connection has one of its own.
    EXPECT_NE(stored[0].id, "ignored");
    // A bare record carries seven fields only.
    EXPECT_FALSE(stored[0].database.has_value());
    EXPECT_FALSE(stored[0].ssh_host.has_value());
    EXPECT_TRUE(stored[0].use_keychain);
    // The port range depends on db_type: sqlite keeps -5, while mysql with port 0 was refused
    // above.
    EXPECT_EQ(stored[0].port, -5);
    EXPECT_NE(stored[1].id, stored[2].id);
    // The records with an unknown folder or tag keep what this store has.
    std::vector<SavedConnection> mysql;
    std::copy_if(stored.begin(), stored.end(), std::back_inserter(mysql), [](auto &c) { return c.db_type == "mysql"; });
    ASSERT_EQ(mysql.size(), 2u);
    // Both rows are named "x", so their place in the list does not tell them apart. Sorting by tag
    // count puts record 11, which has no tags, before record 12, which kept t1.
    std::sort(mysql.begin(), mysql.end(), [](auto &a, auto &b) { return a.tag_ids.size() < b.tag_ids.size(); });
    EXPECT_FALSE(mysql[0].folder_id.has_value());
    EXPECT_TRUE(mysql[0].tag_ids.empty());
    EXPECT_FALSE(mysql[1].folder_id.has_value());
    EXPECT_EQ(mysql[1].tag_ids, std::vector<std::string>{"t1"});
}

TEST_F(ImportFixture, TheResultForm) {
    EXPECT_EQ(result_json(import_text("[]")), R"({"imported":0,"skipped":0,"skippedRecords":[],"droppedLinks":0})");
    // The index is the position in the input: the nameless record 0 is reported while record 1 is
    // stored.
    EXPECT_EQ(
        result_json(import_text(R"([{"db_type": "sqlite", "host": "/a"}, {"name": "a", "db_type": "sqlite",
        "host": "/a"}])")),
        R"({"imported":1,"skipped":1,"skippedRecords":[{"index":0,"reason":"missing or empty name"}],"droppedLinks":0})");
}

TEST_F(ImportFixture, AnExportImportsBackWithEveryNonSecretField) {
    exec("INSERT INTO folders (id, name, created_at, updated_at) VALUES ('f1', 'Work', 'now', 'now')");
    exec("INSERT INTO tags (id, name, created_at) VALUES ('t1', 'prod', 'now'), ('t2', 'eu', 'now')");
    ConnectionInput in = full_input("Main");
    in.folder_id = "f1";
    in.tag_ids = {"t1", "t2"};
    // The favorite flag is set by its own call after the insert, with the id that the insert
    // returned.
    set_connection_favorite_flag(store.db(), insert_connection(store.db(), in).id, true);
    // Leaves the optional fields unset, so the round trip covers nulls as well as full records.
    ConnectionInput lite;
    lite.name = "Local";
    lite.db_type = "sqlite";
    lite.host = "/tmp/local.db";
    insert_connection(store.db(), lite);

    const std::string text = export_connections(store);
    EXPECT_EQ(text.find("secret"), std::string::npos);

    // Into a store of another machine: the folder and tags are not there, the connections are kept
    // at the top level, untagged, with every other field.
    test::TempDir other_dir;
    // Both databases have the same file name, so the second needs a directory of its own.
    Store other = open_store((other_dir / "korvanta.db").string());
    other.db().exec("INSERT INTO tags (id, name, created_at) VALUES ('t2', 'eu', 'now')");
    ImportResult r = import_connections(other, parse_import_text(text));
    EXPECT_EQ(r.imported, 2u);
    EXPECT_TRUE(r.skipped_records.empty());
    EXPECT_EQ(r.dropped_links, 2u); // folder f1 and tag t1; t2 exists there
    auto elsewhere = list_connections(other.db());
    ASSERT_EQ(elsewhere.size(), 2u);
    // The list is ordered by name, which puts "Local" at 0 and "Main" at 1.
    EXPECT_EQ(elsewhere[1].name, "Main");
    EXPECT_FALSE(elsewhere[1].folder_id.has_value());
    EXPECT_EQ(elsewhere[1].tag_ids, std::vector<std::string>{"t2"});
    EXPECT_EQ(elsewhere[1].database, "shop");
    EXPECT_TRUE(elsewhere[1].favorite);

    // Into a store that has the folder and tags: both come back with every stored field.
    auto before = list_connections(store.db());
    r = import_connections(store, parse_import_text(text));
    EXPECT_EQ(r.imported, 2u);
    EXPECT_EQ(r.dropped_links, 0u);
    auto after = list_connections(store.db());
    // Importing into the source store adds copies instead of replacing: two originals and two
    // imported records.
    ASSERT_EQ(after.size(), 4u);
    for (const auto &orig : before) {
        SCOPED_TRACE(orig.name);
        // An import gives a new id and new times, so these are taken from the original before
        // comparing. Equality then covers the remaining fields, among them favorite, folder and
        // tags. The original is passed over by its id, or it would be counted as its own copy.
        auto copies = std::count_if(after.begin(), after.end(), [&](const SavedConnection &c) {
            if (c.id == orig.id) return false;
            SavedConnection same = c;
            same.id = orig.id;
            same.created_at = orig.created_at;
            same.updated_at = orig.updated_at;
            return same == orig;
        });
        // Zero would mean that a field was changed or lost, two that the record was stored twice.
        EXPECT_EQ(copies, 1);
    }
}
