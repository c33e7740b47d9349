/*
 * Runs the connection commands through the app and checks their answers against other views of the
 * same state: the listing, the SQLite file opened directly, and the credential store. A typical
 * test creates a record, then changes it or makes a write fail, and compares the whole listing
 * with the record answered earlier, so a stray change to any field shows up. Tags and folders are
 * made through their own commands first, because connections refer to them by id. Rows that the
 * commands would refuse, or that belong to other features, are planted with plain SQL.
 */
#include "store_support.hpp"

#include "drivers/sqlite/session.hpp"
#include "drivers/sqlite/sqlite.hpp"

#include <gtest/gtest.h>

using namespace korvanta;
using test::pg_input;

namespace {

// GoogleTest builds a new fixture for each test, so every test has its own LibraryApp and starts
// from the empty listing that EmptyStoreListsNothing checks.
struct Connections : ::testing::Test {
    test::LibraryApp a;

    // Hands back the record the command answered, which tests keep as the expected value for later
    // listings.
    Json create(const Json &input) { return a.ok("create_connection", {{"input", input}}); }
    Json tag(const std::string &name) {
        return a.ok("create_tag", {{"input", {{"name", name}, {"color", "#8b5cf6"}}}});
    }
    Json folder(const std::string &name) { return a.ok("create_folder", {{"input", {{"name", name}}}}); }
    // Opens a second handle on the app's own database file, so rows can be checked or planted
    // without going through the commands.
    sqlite::Db raw() { return sqlite::Db::open((a.t.dir / "data" / "korvanta.db").string()); }
    // The result of step() is not looked at, so the SQL must yield a row; a bare COUNT(*) does so
    // even over an empty table. The statement is declared after the database and is therefore
    // destroyed before it.
    std::int64_t count(const std::string &sql) {
        auto db = raw();
        auto st = db.prepare(sql);
        st.step();
        return st.get_int(0);
    }
};

// The keys of an answered connection, in the order they must appear. The comparison is between
// whole vectors, so a missing, extra or moved key fails it. The order is not alphabetical, so it
// also depends on Json keeping insertion order.
const std::vector<std::string> kTextOrder = {"id",           "name",         "db_type",         "host",
                                             "port",         "username",     "database",        "folder_id",
                                             "keychain_ref", "environment",  "favorite",        "ssh_host",
                                             "ssh_port",     "ssh_user",     "ssh_auth_method", "ssh_private_key_path",
                                             "ssl_mode",     "ssl_ca_path",  "ssl_cert_path",   "ssl_key_path",
                                             "tag_ids",      "use_keychain", "created_at",      "updated_at"};

// Takes the keys in the Json's own iteration order and does not sort them, which is what makes the
// comparison with kTextOrder a check of order as well.
std::vector<std::string> keys_of(const Json &o) {
    std::vector<std::string> out;
    for (const auto &[k, v] : o.items())
        out.push_back(k);
    return out;
}

} // namespace

// The answer for an empty store is an empty array, not null.
TEST_F(Connections, EmptyStoreListsNothing) {
    EXPECT_EQ(a.ok("get_connections"), Json::array());
}

TEST_F(Connections, CreateAnswersTheStoredRecordAndNeverStoresSecrets) {
    auto t1 = tag("prod");
    auto f = folder("Work");
    Json in = pg_input();
    in["username"] = "ada";
    in["database"] = "shop";
    in["folder_id"] = f["id"];
    in["tag_ids"] = {t1["id"], t1["id"]};
    // All three secret values contain the word "secret", so a single substring search further down
    // covers them together.
    in["password"] = "db-secret";
    in["ssh_password"] = "ssh-secret";
    in["ssh_passphrase"] = "key-secret";
    in["ssh_host"] = "bastion";
    in["ssh_port"] = 22;
    in["environment"] = "production";
    // This key is accepted in the input but is not in kTextOrder, so the exact key comparison
    // below also shows that it is not answered back.
    in["connection_string"] = "postgres://ignored";
    auto c = create(in);
    EXPECT_EQ(keys_of(c), kTextOrder);
    // 36 characters is the length of a UUID written with hyphens.
    EXPECT_EQ(c["id"].get<std::string>().size(), 36u);
    EXPECT_EQ(c["name"], "main db");
    EXPECT_EQ(c["port"], 5432);
    EXPECT_EQ(c["folder_id"], f["id"]);
    EXPECT_EQ(c["keychain_ref"], nullptr);
    EXPECT_EQ(c["favorite"], false);
    EXPECT_EQ(c["use_keychain"], true);
    EXPECT_EQ(c["ssh_port"], 22);
    EXPECT_EQ(c["tag_ids"], Json::array({t1["id"]})); // sent twice, linked and answered once
    EXPECT_EQ(c["created_at"], c["updated_at"]);
    // Comparing the full record ties the create answer to what a later read gives, so no field may
    // differ between the two.
    EXPECT_EQ(a.ok("get_connections"), Json::array({c}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM connection_tags"), 1);
    // No secret reaches the store file.
    auto bytes = [&] {
        // The lambda limits the life of the second database handle and its statement to this one
        // read.
        auto db = raw();
        // In SQLite, || gives NULL when either side is NULL, and group_concat skips NULLs. The
        // keychain_ref is null here, so without COALESCE the row would drop out of the text and
        // the search below would pass whatever was stored.
        auto st = db.prepare("SELECT group_concat(COALESCE(name,'') || COALESCE(host,'') || "
                             "COALESCE(keychain_ref,'')) FROM connections");
        st.step();
        return st.get_text(0);
    }();
    EXPECT_EQ(bytes.find("secret"), std::string::npos);
    // Creating a connection does not save the secrets sent with it; the save_connection_* commands
    // do that separately.
    EXPECT_TRUE(a.t.credentials->entries().empty());
}

// Upper case sorts before lower case by byte: 'A' is 0x41 and 'a' is 0x61, which gives Alpha,
// alpha, beta. The names are created in another order, so insertion order would fail the test.
TEST_F(Connections, ListIsInByteOrderOfNames) {
    for (const char *n : {"beta", "Alpha", "alpha"})
        create(pg_input(n));
    EXPECT_EQ(test::names_of(a.ok("get_connections")), (std::vector<std::string>{"Alpha", "alpha", "beta"}));
}

TEST_F(Connections, ValidationRefusesBeforeTheStoreIsTouched) {
    struct Case {
        const char *name;
        Json input;
        const char *error;
    };
    Json bad_port = pg_input();
    bad_port["port"] = 0;
    Json sqlite_no_host = {{"name", "f"}, {"db_type", "sqlite"}, {"host", ""}, {"tag_ids", Json::array()}};
    // The empty name and the db_type set below are both meant to be refused, yet only the name's
    // message is expected. This pins the order in which the checks run.
    Json both_bad = pg_input("");
    both_bad["db_type"] = "postgres";
    const Case kCases[] = {
        {"port 0", bad_port, "port must be an integer between 1 and 65535 for this db_type"},
        {"empty sqlite host", sqlite_no_host, "host is required and must be 255 chars or fewer"},
        {"name reported first", both_bad, "name is required and must be 100 chars or fewer"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(a.err("create_connection", {{"input", c.input}}), c.error);
    }
    // One valid record is made after the refused creates. The final listing must hold exactly this
    // record, which shows both that those creates stored nothing and that the refused update
    // changed nothing.
    auto made = create(pg_input());
    EXPECT_EQ(a.err("update_connection", {{"id", made["id"]}, {"input", bad_port}}), kCases[0].error);
    EXPECT_EQ(a.ok("get_connections"), Json::array({made}));
}

// The payloads are raw JSON text, so a value such as 5432.5 or "5432" reaches the argument reader
// exactly as written. The expected errors name both the argument key and the command, followed by
// the reader's own reason.
TEST_F(Connections, ReaderFailuresAreWrappedWithKeyAndCommand) {
    struct Case {
        const char *name;
        const char *payload;
        const char *error;
    };
    const Case kCases[] = {
        {"no input", "{}",
         "invalid args `input` for command `create_connection`: command create_connection missing required key input"},
        {"missing host", R"({"input": {"name": "a", "db_type": "sqlite", "tag_ids": []}})",
         "invalid args `input` for command `create_connection`: missing field `host`"},
        {"fractional port",
         R"({"input": {"name": "a", "db_type": "mysql", "host": "h", "port": 5432.5, "tag_ids": []}})",
         "invalid args `input` for command `create_connection`: invalid type: floating point `5432.5`, expected i64"},
        {"port as text", R"({"input": {"name": "a", "db_type": "mysql", "host": "h", "port": "5432", "tag_ids": []}})",
         "invalid args `input` for command `create_connection`: invalid type: string \"5432\", expected i64"},
        {"not a record", R"({"input": "x"})",
         "invalid args `input` for command `create_connection`: invalid type: string \"x\", expected struct "
         "ConnectionInput"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(a.t.err("create_connection", c.payload), c.error);
    }
    EXPECT_EQ(a.ok("get_connections"), Json::array());
}

TEST_F(Connections, ArrayFormIsAccepted) {
    Json arr = Json::array({"arr", "sqlite", "/tmp/x.db"});
    // Fills the positions after name, db_type and host: indexes 3 to 20 add 18 elements, 21 in
    // all. Index 6 gets an empty list and the others null.
    for (int i = 3; i < 21; ++i)
        arr.push_back(i == 6 ? Json::array() : Json(nullptr));
    auto c = create(arr);
    // The array left this position null, so true is the default for a missing value.
    EXPECT_EQ(c["use_keychain"], true);
    EXPECT_EQ(c["port"], nullptr);
}

TEST_F(Connections, UpdateKeepsFavoriteAndCreationAndAnswersTheStoredRecord) {
    auto t1 = tag("a");
    auto t2 = tag("b");
    Json in = pg_input();
    in["tag_ids"] = {t1["id"]};
    auto c = create(in);
    // The favorite flag has its own command, so the update below has to carry it over from the
    // stored row.
    a.ok("set_connection_favorite", {{"connectionId", c["id"]}, {"favorite", true}});
    Json changed = pg_input("renamed");
    changed["use_keychain"] = false;
    // Expected back as t2, t1: a repeated id counts at its first place, and the order sent is
    // kept, not the order of the tags' names.
    changed["tag_ids"] = {t2["id"], t1["id"], t2["id"]};
    auto u = a.ok("update_connection", {{"id", c["id"]}, {"input", changed}});
    EXPECT_EQ(u["name"], "renamed");
    EXPECT_EQ(u["favorite"], true);
    EXPECT_EQ(u["created_at"], c["created_at"]);
    EXPECT_EQ(u["use_keychain"], false);
    EXPECT_EQ(u["tag_ids"], Json::array({t2["id"], t1["id"]}));
    // The timestamps are compared as text, which needs a format that sorts in time order and is
    // fine enough to differ between two calls made shortly after each other.
    EXPECT_GT(u["updated_at"].get<std::string>(), c["updated_at"].get<std::string>());
    EXPECT_EQ(a.ok("get_connections"), Json::array({u}));

    // An empty tag list removes every link.
    auto cleared = a.ok("update_connection", {{"id", c["id"]}, {"input", pg_input("renamed")}});
    EXPECT_EQ(cleared["tag_ids"], Json::array());
    EXPECT_EQ(count("SELECT COUNT(*) FROM connection_tags"), 0);
}

TEST_F(Connections, FailedWritesLeaveNothingHalfDone) {
    auto t1 = tag("kept");
    Json in = pg_input();
    in["tag_ids"] = {t1["id"]};
    auto c = create(in);

    Json unknown_tag = pg_input("other");
    // The valid tag comes first, so a write without a transaction could already have stored the
    // connection and one link before the unknown tag failed.
    unknown_tag["tag_ids"] = {t1["id"], "no-such-tag"};
    EXPECT_EQ(a.err("create_connection", {{"input", unknown_tag}}), "FOREIGN KEY constraint failed");
    Json unknown_folder = pg_input("other");
    unknown_folder["folder_id"] = "no-such-folder";
    EXPECT_EQ(a.err("create_connection", {{"input", unknown_folder}}), "FOREIGN KEY constraint failed");

    // The failed update keeps the old row and its old links.
    EXPECT_EQ(a.err("update_connection", {{"id", c["id"]}, {"input", unknown_tag}}), "FOREIGN KEY constraint failed");
    EXPECT_EQ(a.err("add_connection_tags", {{"connectionId", c["id"]}, {"tagIds", {"no-such-tag"}}}),
              "FOREIGN KEY constraint failed");
    EXPECT_EQ(a.ok("get_connections"), Json::array({c}));
    // The one link left is the one made with the first create; the valid tag in the failed writes
    // must not add another.
    EXPECT_EQ(count("SELECT COUNT(*) FROM connection_tags"), 1);
}

// An update never creates the missing record: the error names the id and the listing stays empty.
TEST_F(Connections, UpdateOfAnUnknownIdFails) {
    EXPECT_EQ(a.err("update_connection", {{"id", "nope"}, {"input", pg_input()}}), "Connection not found: nope");
    EXPECT_EQ(a.ok("get_connections"), Json::array());
}

TEST_F(Connections, AddConnectionTags) {
    auto t1 = tag("a");
    auto t2 = tag("b");
    auto c = create(pg_input());
    EXPECT_EQ(a.ok("add_connection_tags", {{"connectionId", c["id"]}, {"tagIds", {t1["id"]}}}), nullptr);
    // The first tag is already linked. Adding it again is neither an error nor a second link, and
    // the new tag lands after it, as the listing below shows.
    EXPECT_EQ(a.ok("add_connection_tags", {{"connectionId", c["id"]}, {"tagIds", {t1["id"], t2["id"]}}}), nullptr);
    EXPECT_EQ(a.ok("add_connection_tags", {{"connectionId", c["id"]}, {"tagIds", Json::array()}}), nullptr);
    EXPECT_EQ(a.ok("get_connections")[0]["tag_ids"], Json::array({t1["id"], t2["id"]}));
    // An empty list is a valid request that changes nothing, but null is refused while the
    // arguments are being read.
    EXPECT_EQ(a.err("add_connection_tags", {{"connectionId", c["id"]}, {"tagIds", nullptr}}),
              "invalid args `tagIds` for command `add_connection_tags`: invalid type: null, expected a sequence");
    EXPECT_EQ(a.err("add_connection_tags", {{"connectionId", "nobody"}, {"tagIds", {t1["id"]}}}),
              "FOREIGN KEY constraint failed");
}

// Gives one connection something in each place that refers to its id, deletes it, and checks each
// place in turn. The open database connection is the exception that must survive.
TEST_F(Connections, DeleteTakesRowsSecretsAndTunnelButNotTheOpenConnection) {
    auto t1 = tag("a");
    Json in = pg_input();
    in["tag_ids"] = {t1["id"]};
    auto c = create(in);
    const std::string id = c["id"];
    a.ok("record_recent_connection", {{"connectionId", id}});
    a.ok("save_connection_password", {{"connectionId", id}, {"password", "p"}});
    a.ok("save_connection_ssh_password", {{"connectionId", id}, {"password", "s"}});
    a.ok("save_connection_ssh_passphrase", {{"connectionId", id}, {"passphrase", "k"}});
    // Saved under a different id as a control, so that a delete which wiped the whole credential
    // store would be noticed.
    a.ok("save_connection_password", {{"connectionId", "other"}, {"password", "stays"}});
    {
        // The block closes this handle before the delete runs.
        auto db = raw();
        db.exec("INSERT INTO query_history (id, connection_id, query_text, status) VALUES ('h', '" + id +
                "', 'select 1', 'success'); INSERT INTO queries (id, connection_id, name, query_text) VALUES ('q', '" +
                id + "', 'n', 'select 1')");
    }
    // Reports its own destruction through the pointed-to flag, which lets the test see that the
    // delete dropped the tunnel. The flag must still be alive when the tunnel is destroyed.
    struct FakeTunnel : session::SshTunnel {
        bool *closed;
        explicit FakeTunnel(bool *c) : closed(c) {}
        ~FakeTunnel() override { *closed = true; }
        std::uint16_t local_port() const override { return 1; }
    };
    bool tunnel_closed = false;
    auto &state = a.t.app->state();
    state.ssh_tunnels.lock()->tunnels[id] = std::make_unique<FakeTunnel>(&tunnel_closed);
    // A database of its own, separate from the store's file, so the later query on it does not
    // depend on the deleted rows.
    const std::string open_path = (a.t.dir / "open.db").string();
    state.open_connections.lock()->insert_open_connection(
        id, session::SqliteConnection{sqlite::SessionDb::open(open_path)});

    EXPECT_EQ(a.ok("delete_connection", {{"id", id}}), nullptr);
    EXPECT_EQ(a.ok("get_connections"), Json::array());
    EXPECT_EQ(a.ok("get_recent_connections", {{"limit", -1}}), Json::array());
    for (const char *table : {"connection_tags", "query_history", "queries"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table), 0);
    }
    // The whole map is compared: the database password, SSH password and SSH passphrase of the id
    // are gone, and the other id's entry is untouched.
    EXPECT_EQ(a.t.credentials->entries(), (std::map<std::string, std::string>{{"other", "stays"}}));
    EXPECT_TRUE(tunnel_closed);
    {
        // The open database connection of that id is left alone and still answers.
        auto reg = state.open_connections.lock();
        // The registry guard stays alive for as long as the peeked pointer is used, and the end of
        // the block releases it before the next command.
        auto *open = reg->peek(id);
        ASSERT_NE(open, nullptr);
        auto st = std::get<session::SqliteConnection>(*open).db.db().prepare("SELECT 41 + 1");
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.get_int(0), 42);
    }

    // An id that names nothing answers null.
    EXPECT_EQ(a.ok("delete_connection", {{"id", id}}), nullptr);
}

namespace {
// A credential store that fails every call, as a locked keyring does.
struct LockedKeyring : CredentialStore {
    // Calls are noted before the throw, so failed attempts are recorded too. Only get and remove
    // are noted, not set.
    std::vector<std::string> asked;
    std::optional<std::string> get(const std::string &account) override {
        asked.push_back("get " + account);
        throw Error("keychain locked or protected data unavailable");
    }
    void set(const std::string &, const std::string &) override {
        throw Error("keychain locked or protected data unavailable");
    }
    void remove(const std::string &account) override {
        asked.push_back("remove " + account);
        throw Error("keychain locked or protected data unavailable");
    }
};
} // namespace

TEST(ConnectionsLockedKeyring, DeleteStillSucceedsAndAsksForAllThree) {
    // The test keeps its own shared pointer so that it can read the record of calls after the app
    // has used the store.
    auto keyring = std::make_shared<LockedKeyring>();
    test::TestApp t(true, keyring);
    auto c = t.ok("create_connection", dump_json(Json{{"input", pg_input()}}));
    // Drops whatever was asked up to this point, so that only the calls made by the delete are
    // examined.
    keyring->asked.clear();
    const std::string id = c["id"];
    EXPECT_EQ(t.ok("delete_connection", dump_json(Json{{"id", id}})), nullptr);
    std::vector<std::string> removes;
    for (const auto &s : keyring->asked)
        if (s.rfind("remove ", 0) == 0) removes.push_back(s);
    // Each removal throws, yet the next one is still attempted, and the delete answers success.
    // The order is fixed too: the plain id, then the two prefixed SSH accounts.
    EXPECT_EQ(removes,
              (std::vector<std::string>{"remove " + id, "remove ssh_password:" + id, "remove ssh_passphrase:" + id}));
    // Reading a secret behaves differently from deleting a connection: here the store's error
    // reaches the caller.
    EXPECT_EQ(t.err("get_connection_password", dump_json(Json{{"connectionId", id}})),
              "keychain locked or protected data unavailable");
}

TEST_F(Connections, UnreadableStoredRowsAreLeftOutAndLogged) {
    auto good = create(pg_input("good"));
    {
        auto db = raw();
        // SQLite stores text that does not look like a number as text even in an integer column,
        // so the insert succeeds and the trouble only appears when the row is read as a
        // connection.
        db.exec("INSERT INTO connections (id, name, db_type, host, port, created_at, updated_at) "
                "VALUES ('text-port', 'bad port', 'mysql', 'h', 'not a port', 't', 't')");
        // The schema forbids a NULL name; another program can still leave a blob there.
        db.exec("INSERT INTO connections (id, name, db_type, host, created_at, updated_at) "
                "VALUES ('blob-name', x'626164', 'mysql', 'h', 't', 't')");
    }
    // Capturing covers just this one listing, so both ids must have been logged by it and not by
    // an earlier call.
    testing::internal::CaptureStderr();
    Json listed = a.ok("get_connections");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(test::names_of(listed), std::vector<std::string>{"good"});
    EXPECT_NE(log.find("text-port"), std::string::npos) << log;
    EXPECT_NE(log.find("blob-name"), std::string::npos) << log;
    // The rows stay in the file.
    EXPECT_EQ(count("SELECT count(*) FROM connections"), 3);

    // The export lists the readable ones, and the demo set-up still finds (or adds) its connection.
    Json exported = Json::parse(a.ok("export_connections").get<std::string>());
    EXPECT_EQ(test::names_of(exported["connections"]), std::vector<std::string>{"good"});
    a.ok("recreate_demo_db");
    // The demo connection sorts first because 'K' (0x4B) comes before 'g' (0x67), which puts the
    // older record at index 1 for the id check below.
    EXPECT_EQ(test::names_of(a.ok("get_connections")), (std::vector<std::string>{"Korvanta Demo (SQLite)", "good"}));
    EXPECT_EQ(a.ok("get_connections")[1]["id"], good["id"]);
}
