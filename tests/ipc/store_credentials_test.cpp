/*
 * Checks how connection secrets are saved, read and deleted, and how failures are reported. One
 * table describes the three kinds of secret, and the tests loop over it so that each kind goes
 * through the same steps. Results are checked both through the get commands and by looking into
 * the credential store that the test app exposes.
 */
#include "store_support.hpp"

#include <gtest/gtest.h>

using namespace korvanta;

namespace {

struct Credentials : ::testing::Test {
    test::TestApp t;
    Json ok(const std::string &cmd, const Json &payload) { return t.ok(cmd, dump_json(payload)); }
};

// One kind of secret: its three commands, the payload key that carries the value, and the prefix
// placed before the connection id to form the account name. The database password has an empty
// prefix, so its account is the bare id.
struct Kind {
    const char *name;
    const char *save;
    const char *get;
    const char *del;
    const char *secret_key;
    const char *account_prefix;
};
const Kind kKinds[] = {
    {"database password", "save_connection_password", "get_connection_password", "delete_connection_password",
     "password", ""},
    {"ssh password", "save_connection_ssh_password", "get_connection_ssh_password", "delete_connection_ssh_password",
     "password", "ssh_password:"},
    {"ssh passphrase", "save_connection_ssh_passphrase", "get_connection_ssh_passphrase",
     "delete_connection_ssh_passphrase", "passphrase", "ssh_passphrase:"},
};

} // namespace

TEST_F(Credentials, EachSecretLivesUnderItsOwnAccount) {
    const std::string id = "5f0c2e9a-1111-4222-8333-444455556666";
    for (const auto &k : kKinds) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(ok(k.get, {{"connectionId", id}}), nullptr);
        EXPECT_EQ(ok(k.save, {{"connectionId", id}, {k.secret_key, "first"}}), nullptr);
        // Saves over the first value, so the read below must give the newer one. The text has a
        // two-byte UTF-8 character, a quote and a space to exercise escaping, and ends in the
        // kind's name so that a mix-up between kinds would show.
        EXPECT_EQ(ok(k.save, {{"connectionId", id}, {k.secret_key, std::string("s\xc3\xa9kr\"t ") + k.name}}), nullptr);
        EXPECT_EQ(ok(k.get, {{"connectionId", id}}), std::string("s\xc3\xa9kr\"t ") + k.name);
        // Looks into the store directly, since a save and a get that shared a wrong account name
        // would still agree with each other.
        EXPECT_EQ(t.credentials->entries().at(std::string(k.account_prefix) + id),
                  std::string("s\xc3\xa9kr\"t ") + k.name);
    }
    EXPECT_EQ(t.credentials->entries().size(), 3u);
    // Deleting one leaves the other two; deleting twice is quiet.
    EXPECT_EQ(ok("delete_connection_ssh_password", {{"connectionId", id}}), nullptr);
    EXPECT_EQ(ok("delete_connection_ssh_password", {{"connectionId", id}}), nullptr);
    EXPECT_EQ(ok("get_connection_ssh_password", {{"connectionId", id}}), nullptr);
    EXPECT_EQ(ok("get_connection_password", {{"connectionId", id}}), "s\xc3\xa9kr\"t database password");
    EXPECT_EQ(ok("get_connection_ssh_passphrase", {{"connectionId", id}}), "s\xc3\xa9kr\"t ssh passphrase");
    for (const auto &k : kKinds)
        EXPECT_EQ(ok(k.del, {{"connectionId", id}}), nullptr);
    EXPECT_TRUE(t.credentials->entries().empty());
}

// The id and the secret must both be present and be strings; the final check shows that no refused
// call left an entry behind.
TEST_F(Credentials, ArgumentsAreRequiredText) {
    struct Case {
        const char *name;
        const char *cmd;
        const char *payload;
        const char *error;
    };
    const Case kCases[] = {
        {"no id", "get_connection_password", "{}",
         "invalid args `connectionId` for command `get_connection_password`: command get_connection_password "
         "missing required key connectionId"},
        {"no secret", "save_connection_ssh_passphrase", R"({"connectionId": "x"})",
         "invalid args `passphrase` for command `save_connection_ssh_passphrase`: command "
         "save_connection_ssh_passphrase missing required key passphrase"},
        {"null secret", "save_connection_password", R"({"connectionId": "x", "password": null})",
         "invalid args `password` for command `save_connection_password`: invalid type: null, expected a string"},
        {"numeric id", "delete_connection_ssh_password", R"({"connectionId": 7})",
         "invalid args `connectionId` for command `delete_connection_ssh_password`: invalid type: integer `7`, "
         "expected a string"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(t.err(c.cmd, c.payload), c.error);
    }
    EXPECT_TRUE(t.credentials->entries().empty());
}

namespace {
struct FailingKeyring : CredentialStore {
    std::optional<std::string> get(const std::string &) override { throw Error("keyring error: no secret service"); }
    void set(const std::string &, const std::string &) override { throw Error("keyring error: no secret service"); }
    void remove(const std::string &) override { throw Error("keyring error: no secret service"); }
};
} // namespace

TEST(CredentialsFailing, StoreErrorsPassThroughUnchanged) {
    test::TestApp t(true, std::make_shared<FailingKeyring>());
    for (const auto &k : kKinds) {
        SCOPED_TRACE(k.name);
        // One payload holds the keys for all three kinds, so it serves all nine commands; the keys
        // a command does not use are ignored.
        const std::string id = R"({"connectionId": "x", "password": "p", "passphrase": "p"})";
        EXPECT_EQ(t.err(k.save, id), "keyring error: no secret service");
        EXPECT_EQ(t.err(k.get, id), "keyring error: no secret service");
        EXPECT_EQ(t.err(k.del, id), "keyring error: no secret service");
    }
}
