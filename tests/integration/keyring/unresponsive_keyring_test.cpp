// A Secret Service that stops answering must not hold up the event-loop thread: the credential
// commands wait on the pool while the window's own commands go on (run under scripts/keyring-run.sh).
#include "shell/secret_store.hpp"
#include "support/loop_app.hpp"
#include "util/process.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <future>
#include <regex>
#include <thread>

using namespace korvanta;

namespace {

// The process that owns the Secret Service name on this session bus.
pid_t keyring_daemon_pid() {
    SpawnOptions o;
    o.argv = {"dbus-send",
              "--session",
              "--print-reply",
              "--dest=org.freedesktop.DBus",
              "/",
              "org.freedesktop.DBus.GetConnectionUnixProcessID",
              "string:org.freedesktop.secrets"};
    auto r = run_process(std::move(o), CollectLimits{std::chrono::seconds(20), 1 << 16, 1 << 16});
    std::smatch m;
    static const std::regex kPid(R"(uint32 (\d+))");
    if (!std::regex_search(r.out, m, kPid)) return -1;
    return static_cast<pid_t>(std::stol(m[1]));
}

// Stops the keyring daemon of this private session and lets it go on when the test ends.
struct FrozenKeyring {
    pid_t pid;
    explicit FrozenKeyring(pid_t p) : pid(p) { ::kill(pid, SIGSTOP); }
    void thaw() {
        if (pid > 0) ::kill(pid, SIGCONT);
        pid = -1;
    }
    ~FrozenKeyring() { thaw(); }
};

class UnresponsiveKeyring : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no D-Bus session bus: run inside scripts/keyring-run.sh";
        loop.emplace(std::make_shared<shell::SecretCredentialStore>());
    }
    std::future<app::Outcome> send(const std::string &cmd, const Json &args) { return loop->send(cmd, args); }
    static app::Outcome wait(std::future<app::Outcome> f) { return test::LoopApp::wait(f); }

    std::optional<test::LoopApp> loop;
};

} // namespace

TEST_F(UnresponsiveKeyring, CredentialCommandsWaitOffTheEventLoopThread) {
    const Json input{{"name", "k"}, {"db_type", "mysql"}, {"host", "h"}, {"port", 3306}, {"tag_ids", Json::array()}};
    app::Outcome created = wait(send("create_connection", {{"input", input}}));
    ASSERT_TRUE(created.ok) << created.error;
    const std::string id = created.value["id"];
    ASSERT_TRUE(wait(send("save_connection_password", {{"connectionId", id}, {"password", "pw"}})).ok);

    const pid_t daemon = keyring_daemon_pid();
    ASSERT_GT(daemon, 0);
    FrozenKeyring frozen(daemon);

    struct Case {
        const char *cmd;
        Json args;
    };
    const Case kCases[] = {
        {"get_connection_password", {{"connectionId", id}}},
        {"save_connection_ssh_password", {{"connectionId", id}, {"password", "ssh"}}},
        {"delete_connection_ssh_passphrase", {{"connectionId", id}}},
        {"delete_connection", {{"id", id}}},
    };
    std::vector<std::future<app::Outcome>> pending;
    for (const auto &c : kCases)
        pending.push_back(send(c.cmd, c.args));
    // The event-loop thread answers its own commands while every keyring call still waits.
    app::Outcome listed = wait(send("get_settings", Json::object()));
    EXPECT_TRUE(listed.ok) << listed.error;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        SCOPED_TRACE(kCases[i].cmd);
        EXPECT_EQ(pending[i].wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    }

    frozen.thaw();
    for (auto &p : pending)
        wait(std::move(p));
    app::Outcome after = wait(send("get_connections", Json::object()));
    ASSERT_TRUE(after.ok);
    for (const auto &c : after.value)
        EXPECT_NE(c["id"], id);
}
