// The credential commands and delete_connection against a real Secret Service
// (run under scripts/keyring-run.sh).
#include "shell/secret_store.hpp"
#include "support/test_app.hpp"
#include "util/uuid.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace korvanta;

namespace {

// Gives each test an app and direct access to the store behind it, so a test can write through a
// command and check the keyring itself, or the reverse.
class KeyringCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so t stays null, and googletest then does not run the
        // test body.
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no D-Bus session bus: run inside scripts/keyring-run.sh";
        t = std::make_unique<test::TestApp>(true, keyring);
    }
    Json ok(const std::string &cmd, const Json &payload) { return t->ok(cmd, dump_json(payload)); }

    // Shared with the app: keyring->get looks at the same store object that the commands were
    // given.
    std::shared_ptr<shell::SecretCredentialStore> keyring = std::make_shared<shell::SecretCredentialStore>();
    std::unique_ptr<test::TestApp> t;
};

} // namespace

// Walks one fresh id through reading, saving and deleting, where an absent secret is a null result
// and not an error.
TEST_F(KeyringCommands, SaveReadDeleteAndAbsentReadsAsNull) {
    const std::string id = new_uuid();
    EXPECT_EQ(ok("get_connection_password", {{"connectionId", id}}), nullptr);
    EXPECT_EQ(ok("delete_connection_ssh_passphrase", {{"connectionId", id}}), nullptr);
    EXPECT_EQ(ok("save_connection_password", {{"connectionId", id}, {"password", "db-pw"}}), nullptr);
    EXPECT_EQ(ok("save_connection_ssh_passphrase", {{"connectionId", id}, {"passphrase", "key-pw"}}), nullptr);
    EXPECT_EQ(ok("get_connection_password", {{"connectionId", id}}), "db-pw");
    // Read past the commands, which pins the account name: a prefix for the kind of secret, then
    // the connection id.
    EXPECT_EQ(keyring->get("ssh_passphrase:" + id), "key-pw");
    EXPECT_EQ(ok("get_connection_ssh_password", {{"connectionId", id}}), nullptr);
    EXPECT_EQ(ok("delete_connection_password", {{"connectionId", id}}), nullptr);
    // The repeat is deliberate: deleting a secret that is already gone succeeds as well.
    EXPECT_EQ(ok("delete_connection_password", {{"connectionId", id}}), nullptr);
    EXPECT_EQ(ok("get_connection_password", {{"connectionId", id}}), nullptr);
    // Deleting the database password must leave the passphrase of the same connection alone.
    EXPECT_EQ(ok("get_connection_ssh_passphrase", {{"connectionId", id}}), "key-pw");
    // Removes what the test stored, since the keyring service lives outside this process.
    ok("delete_connection_ssh_passphrase", {{"connectionId", id}});
}

TEST_F(KeyringCommands, ASecretHoldingNulIsRefusedAndTheStoredOneKept) {
    const std::string id = new_uuid();
    ok("save_connection_ssh_password", {{"connectionId", id}, {"password", "kept"}});
    // The explicit length keeps the bytes after the NUL; built from the literal alone, the string
    // would end at "ab".
    const std::string with_nul("ab\0cd", 5);
    struct Case {
        const char *command;
        const char *field;
        // Where the secret would be stored: the bare id for the database password, a prefixed id
        // for the two SSH secrets.
        std::string account;
    };
    const Case kCases[] = {
        {"save_connection_password", "password", id},
        {"save_connection_ssh_password", "password", "ssh_password:" + id},
        {"save_connection_ssh_passphrase", "passphrase", "ssh_passphrase:" + id},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(t->err(c.command, dump_json(Json{{"connectionId", id}, {c.field, with_nul}})),
                  shell::kSecretWithNulText);
    }
    EXPECT_EQ(keyring->get(id), std::nullopt);
    // The refused save went to this same account, so "kept" shows that it neither overwrote nor
    // cleared the earlier value.
    EXPECT_EQ(keyring->get("ssh_password:" + id), "kept");
    EXPECT_EQ(keyring->get("ssh_passphrase:" + id), std::nullopt);
    ok("delete_connection_ssh_password", {{"connectionId", id}});
}

TEST_F(KeyringCommands, DeletingAConnectionRemovesItsThreeSecrets) {
    auto c = ok(
        "create_connection",
        {{"input", {{"name", "k"}, {"db_type", "mysql"}, {"host", "h"}, {"port", 3306}, {"tag_ids", Json::array()}}}});
    const std::string id = c["id"];
    ok("save_connection_password", {{"connectionId", id}, {"password", "a"}});
    ok("save_connection_ssh_password", {{"connectionId", id}, {"password", "b"}});
    ok("save_connection_ssh_passphrase", {{"connectionId", id}, {"passphrase", "c"}});
    EXPECT_EQ(ok("delete_connection", {{"id", id}}), nullptr);
    // Asks the store directly for the three account names, so a secret left behind under one of
    // them is reported by name.
    for (const std::string &account : {id, "ssh_password:" + id, "ssh_passphrase:" + id}) {
        SCOPED_TRACE(account);
        EXPECT_EQ(keyring->get(account), std::nullopt);
    }
}
