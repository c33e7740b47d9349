// The libsecret credential store against a real Secret Service (gnome-keyring in a private
// D-Bus session: run under scripts/keyring-run.sh).
#include "shell/secret_store.hpp"
#include "util/error.hpp"
#include "util/uuid.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace korvanta;

namespace {

// Stores, reads and removes credentials in the Secret Service of the current D-Bus session, and
// skips every test when the environment names no session bus. Reading an absent account gives
// nullopt but removing one throws, so a test may remove each entry only once.
class SecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no D-Bus session bus: run inside scripts/keyring-run.sh";
    }
    // Unique accounts, so a run never meets a previous run's entries.
    std::string account(const std::string &kind) { return kind + ":" + new_uuid(); }
    shell::SecretCredentialStore store;
};

TEST_F(SecretStoreTest, SavesReadsReplacesAndRemoves) {
    const std::string id = account("test");
    EXPECT_EQ(store.get(id), std::nullopt);
    store.set(id, "first");
    EXPECT_EQ(store.get(id), "first");
    // A second set on the same account replaces the value. The text mixes non-ASCII letters,
    // quotes and a newline, which must come back unchanged.
    store.set(id, "s3cr3t-päss \"quoted\" \n line");
    EXPECT_EQ(store.get(id), "s3cr3t-päss \"quoted\" \n line");
    store.remove(id);
    EXPECT_EQ(store.get(id), std::nullopt);
}

TEST_F(SecretStoreTest, AccountsAreKeptApart) {
    const std::string id = new_uuid();
    store.set(id, "db");
    store.set("ssh_password:" + id, "ssh");
    EXPECT_EQ(store.get(id), "db");
    EXPECT_EQ(store.get("ssh_password:" + id), "ssh");
    EXPECT_EQ(store.get("ssh_passphrase:" + id), std::nullopt);
    // The other account's name contains this id, so removal has to match the whole name.
    store.remove(id);
    EXPECT_EQ(store.get("ssh_password:" + id), "ssh");
    store.remove("ssh_password:" + id);
}

TEST_F(SecretStoreTest, RemovingAnAbsentEntryIsReported) {
    EXPECT_THROW(store.remove(account("never")), Error);
}

} // namespace
