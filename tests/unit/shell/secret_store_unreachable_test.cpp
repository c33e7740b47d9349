// Without any Secret Service to answer, the credential store fails with a clear text and never
// falls back to keeping the secret elsewhere.
#include "shell/secret_store.hpp"
#include "util/error.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace korvanta;

TEST(SecretStoreUnreachable, EveryOperationFailsWithAKeyringError) {
    // A bus address nobody listens on: the process's first libsecret call sees it.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/korvanta-test-bus", 1);
    shell::SecretCredentialStore store;
    struct Case {
        const char *name;
        std::function<void()> op;
    };
    const Case kCases[] = {
        {"get", [&] { store.get("acct"); }},
        {"set", [&] { store.set("acct", "secret"); }},
        {"remove", [&] { store.remove("acct"); }},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        try {
            c.op();
            ADD_FAILURE() << "succeeded without a Secret Service";
        } catch (const Error &e) {
            EXPECT_EQ(std::string(e.what()).rfind("keyring error: ", 0), 0u) << e.what();
        }
    }
}
