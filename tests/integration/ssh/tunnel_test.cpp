// SSH tunnels against the real OpenSSH test server: db_connect and test_connection through a
// tunnel with every login, host-key checking and recording, failures, and when tunnels close.
#include "app/app.hpp"
#include "drivers/ssh/tunnel.hpp"
#include "session/open_connection.hpp"
#include "session/ssh_tunnel.hpp"
#include "support/pg_fixtures.hpp"
#include "support/servers.hpp"
#include "support/test_app.hpp"
#include "support/test_peers.hpp"
#include "util/error.hpp"
#include "util/process.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

using namespace korvanta;
namespace fs = std::filesystem;

namespace {

// A file that is missing or cannot be opened reads as an empty string, so a comparison against
// expected text fails instead of throwing.
std::string read_text(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces the whole file. The temporary stream is flushed and closed at the end of the statement,
// so the app sees the full text as soon as this returns.
void write_text(const fs::path &p, const std::string &text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// The key part ("type base64") of a public key file.
std::string public_key(const fs::path &pub_path) {
    // Stream extraction stops at blanks, so the trailing comment field of a .pub file is dropped.
    // The result can then be compared with, or pasted into, a known_hosts line.
    std::istringstream in(read_text(pub_path));
    std::string type, blob;
    in >> type >> blob;
    return type + " " + blob;
}

// True when a TCP connect to 127.0.0.1:port is refused.
bool refuses(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Only ECONNREFUSED counts: a timeout or another error returns false. errno is read before
    // close, which could overwrite it. Against a live port this makes a real connection, which is
    // closed again at once.
    bool refused = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 && errno == ECONNREFUSED;
    ::close(fd);
    return refused;
}

// Waits until at most `n` forwarders run (a closed tunnel ends once its connections have).
bool forwarders_settle_at(std::size_t n) {
    // At most 500 waits of 20 ms, so about 10 seconds. The count is read once more after the loop,
    // which lets a forwarder ending during the last wait still count.
    for (int i = 0; i < 500 && ssh::running_forwarders() > n; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return ssh::running_forwarders() <= n;
}

enum class Login { Password, Key, KeyWithPassphrase };

// Each test gets its own app and a temporary HOME whose .ssh/known_hosts the test can rewrite. The
// app `t` is constructed before SetUp changes HOME, so these tests rely on the known_hosts path
// being worked out when a tunnel is opened, not when the app starts.
struct SshTunnels : ::testing::Test {
    void SetUp() override {
        KV_REQUIRE_SERVERS();
        // The old value is copied because setenv may invalidate the pointer getenv returned. An
        // unset HOME leaves old_home empty, and TearDown then unsets it again instead of setting
        // it to an empty string.
        if (const char *h = std::getenv("HOME")) old_home = h;
        ::setenv("HOME", home.path().c_str(), 1);
        // The server is known unless a test says otherwise.
        write_text(known_hosts(), read_text(ssh.known_hosts));
    }
    void TearDown() override {
        if (old_home)
            ::setenv("HOME", old_home->c_str(), 1);
        else
            ::unsetenv("HOME");
    }

    fs::path known_hosts() const { return home / ".ssh/known_hosts"; }
    std::string host_entry_name() const { return fmt::format("[{}]:{}", ssh.host, ssh.port); }

    // The SSH settings are flat keys in the same object as the database settings, so they can be
    // merged into a database config with `with`. Each login sets just the fields it needs; the
    // failure cases depend on that when they leave one out.
    Json ssh_fields(Login login) const {
        Json j = {{"ssh_host", ssh.host}, {"ssh_port", ssh.port}, {"ssh_user", ssh.user}};
        switch (login) {
        case Login::Password:
            j["ssh_auth_method"] = "password";
            j["ssh_password"] = ssh.password;
            break;
        case Login::Key:
            j["ssh_auth_method"] = "key";
            j["ssh_private_key_path"] = ssh.key;
            break;
        case Login::KeyWithPassphrase:
            j["ssh_auth_method"] = "key";
            j["ssh_private_key_path"] = ssh.key_phrase;
            j["ssh_passphrase"] = ssh.passphrase;
            break;
        }
        return j;
    }
    // `c` is taken by value, so the caller's object is untouched. On a shared key `extra` wins,
    // and a null in `extra` replaces the value with null; it does not remove the key.
    static Json with(Json c, const Json &extra) {
        for (auto &[k, v] : extra.items())
            c[k] = v;
        return c;
    }
    // Database hosts as the SSH server reaches them.
    Json pg_config(const Json &extra = Json::object()) const {
        // The extra fields are merged last, so a test can override the database fields as well as
        // add SSH ones: {"port", capture.port()} sends the connection to a capture, {"password",
        // "wrong"} breaks the database login.
        return with({{"db_type", "postgresql"},
                     {"host", pg.host},
                     {"port", pg.port},
                     {"username", pg.user},
                     {"password", pg.password},
                     {"database", pg.db}},
                    extra);
    }
    Json maria_config(const Json &extra = Json::object()) const {
        return with({{"db_type", "mariadb"},
                     {"host", maria.host},
                     {"port", maria.port},
                     {"username", maria.user},
                     {"password", maria.password},
                     {"database", maria.db}},
                    extra);
    }
    Json redis_config(const Json &extra = Json::object()) const {
        return with({{"db_type", "redis"}, {"host", redis.host}, {"port", redis.port}, {"password", redis.password}},
                    extra);
    }
    static std::string payload(const std::string &id, const Json &config) {
        return Json{{"connectionId", id}, {"config", config}}.dump();
    }

    // Tunnels are keyed by connection id. The lock is a temporary that ends with the statement, so
    // the port is a snapshot and nothing stays locked when the caller goes on to run a command.
    std::optional<std::uint16_t> tunnel_port(const std::string &key) {
        return t.app->state().ssh_tunnels.lock()->ssh_tunnel_port(key);
    }
    std::size_t tunnel_count() { return t.app->state().ssh_tunnels.lock()->tunnels.size(); }

    // The first cell of a query on the registered connection.
    std::string scalar(const std::string &id, const std::string &sql) {
        // The registry lock is held until the query has finished because `c` points into the
        // registry. Do not use this for a statement that another command has to interrupt or run
        // beside.
        auto reg = t.app->state().open_connections.lock();
        auto *c = reg->peek(id);
        if (!c) throw std::runtime_error("not open: " + id);
        if (auto *p = std::get_if<session::PostgresConnection>(c))
            return p->client->exec_params(sql).text(0, 0).value();
        // Anything that is not PostgreSQL is taken to be a MySQL or MariaDB connection; for
        // another kind, such as SQLite, std::get throws. A null first cell throws too, from
        // value().
        auto &m = std::get<session::MySqlConnection>(*c);
        auto lease = m.pool->acquire();
        return lease->query(sql).rows.at(0).at(0).value();
    }

    // Destroyed after `t`: once the app is gone every forwarder must end, its session with it.
    struct Settle {
        // The count covers the whole process, so a forwarder leaked by one test is reported in
        // that test instead of disturbing the counts of the next one.
        ~Settle() {
            if (!forwarders_settle_at(0)) ADD_FAILURE() << ssh::running_forwarders() << " forwarders still running";
        }
    } settle;
    // Declared before `t`, so the folder outlives the app that works with the files in it.
    test::TempDir home;
    std::optional<std::string> old_home;
    test::SshServer ssh = test::ssh_server();
    test::PgServer pg = test::pg_server();
    test::MariaServer maria = test::maria_server();
    test::RedisServer redis = test::redis_server();
    // Keep this the last member: members are destroyed in reverse order, so the app goes first and
    // `settle`, declared first, can then check that its tunnels ended.
    test::TestApp t;
};

} // namespace

TEST_F(SshTunnels, PostgresAndMariaDbOpenThroughEveryLogin) {
    struct Case {
        const char *name;
        bool pg;
        Login login;
    };
    // The name is also the connection id, so the six cases leave six separately keyed tunnels
    // behind, which the count after the loop relies on.
    const Case kCases[] = {
        {"pg password", true, Login::Password},
        {"pg key", true, Login::Key},
        {"pg key with passphrase", true, Login::KeyWithPassphrase},
        {"maria password", false, Login::Password},
        {"maria key", false, Login::Key},
        {"maria key with passphrase", false, Login::KeyWithPassphrase},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        Json cfg = c.pg ? pg_config(ssh_fields(c.login)) : maria_config(ssh_fields(c.login));
        ASSERT_EQ(t.ok("db_connect", payload(c.name, cfg)), Json(nullptr));
        auto port = tunnel_port(c.name);
        ASSERT_TRUE(port);
        // The value comes back as text for both drivers, and it shows that the tunnel carries
        // queries and not just the login.
        EXPECT_EQ(scalar(c.name, "SELECT 40 + 2"), "42");
        ASSERT_EQ(t.ok("db_disconnect", Json{{"connectionId", c.name}}.dump()), Json(nullptr));
        EXPECT_EQ(tunnel_port(c.name), port) << "db_disconnect leaves the tunnel";
    }
    EXPECT_EQ(tunnel_count(), 6u);
    EXPECT_EQ(read_text(known_hosts()), read_text(ssh.known_hosts)) << "a known host is not written again";
}

TEST_F(SshTunnels, FailuresGiveTheStepTextAndLeaveNothing) {
    std::uint16_t closed = test::closed_port();
    struct Case {
        const char *name;
        Json extra;
        std::string prefix;
    };
    // Each case is laid over a complete password login. The key cases therefore still hold the
    // correct ssh_password, and their failure also shows that a failed key login does not fall
    // back to the password.
    const Case kCases[] = {
        {"wrong password", {{"ssh_password", "not-the-password"}}, "ssh password auth: "},
        {"no password", {{"ssh_password", nullptr}}, "ssh password auth: "},
        {"wrong passphrase",
         {{"ssh_auth_method", "key"}, {"ssh_private_key_path", ssh.key_phrase}, {"ssh_passphrase", "wrong"}},
         "ssh key auth: "},
        {"passphrase missing",
         {{"ssh_auth_method", "key"}, {"ssh_private_key_path", ssh.key_phrase}},
         "ssh key auth: "},
        {"missing key file", {{"ssh_auth_method", "key"}, {"ssh_private_key_path", "/no/such/key"}}, "ssh key auth: "},
        {"key without a path", {{"ssh_auth_method", "key"}}, "private_key_path required for key auth"},
        {"SHA-1 RSA signature refused by the server",
         {{"ssh_auth_method", "key"},
          {"ssh_private_key_path", (fs::path(ssh.key).parent_path() / "id_rsa_pem").string()},
          {"ssh_passphrase", ssh.passphrase}},
         "ssh key auth: "},
        {"nothing listening", {{"ssh_port", closed}}, "connect ssh host: Connection refused"},
        {"unknown host name", {{"ssh_host", "no-such-host.invalid"}}, "connect ssh host: "},
        {"port out of range", {{"ssh_port", 0}}, "port must be an integer between 1 and 65535 for this db_type"},
    };
    // Both drivers are run through the same list because each must report the tunnel's error
    // unchanged, with no database prefix in front of it.
    for (bool use_pg : {true, false}) {
        for (const auto &c : kCases) {
            SCOPED_TRACE(fmt::format("{} {}", use_pg ? "pg" : "maria", c.name));
            Json fields = with(ssh_fields(Login::Password), c.extra);
            Json cfg = use_pg ? pg_config(fields) : maria_config(fields);
            std::string e = t.err("db_connect", payload("bad", cfg));
            // Only the start is compared, since the rest of the text comes from the SSH library or
            // the system and may vary. For "connect ssh host: Connection refused" the whole given
            // text must be there.
            EXPECT_EQ(e.substr(0, c.prefix.size()), c.prefix) << e;
            // Error texts reach the user, so neither the password nor the passphrase may appear in
            // them, whichever step failed.
            EXPECT_EQ(e.find(ssh.password), std::string::npos) << e;
            EXPECT_EQ(e.find(ssh.passphrase), std::string::npos) << e;
            // Checked inside the loop because every case uses the id "bad": a tunnel or connection
            // left by one case would blur the result of the next.
            EXPECT_EQ(tunnel_count(), 0u);
            EXPECT_FALSE(t.app->state().open_connections.lock()->contains("bad"));
        }
    }
}

TEST_F(SshTunnels, DatabaseFailureAfterTheTunnelOpenedRemovesIt) {
    // The SSH login is right and the database password is wrong, so the tunnel is already up when
    // the connect fails and has to be taken down again.
    for (const Json &cfg : {pg_config(with(ssh_fields(Login::Key), {{"password", "wrong"}})),
                            maria_config(with(ssh_fields(Login::Key), {{"password", "wrong"}}))}) {
        SCOPED_TRACE(cfg["db_type"].get<std::string>());
        std::string e = t.err("db_connect", payload("x", cfg));
        // rfind with position 0 can only match at the start, so this is a prefix test. The prefix
        // shows that the database step failed and not the SSH step.
        EXPECT_EQ(e.rfind("Connection failed: ", 0), 0u) << e;
        EXPECT_EQ(tunnel_count(), 0u);
    }
}

TEST_F(SshTunnels, TlsThroughTheTunnelChecksTheConfiguredName) {
    std::string ca = test::certs_dir() + "/ca.crt";
    // The client really connects to the local end of the tunnel, while verify-full compares the
    // certificate with a host name. The name has to be the configured "localhost", which here also
    // replaces the fixture's database host.
    Json verify = {{"host", "localhost"}, {"ssl_mode", "verify-full"}, {"ssl_ca_path", ca}};
    ASSERT_EQ(t.ok("db_connect", payload("pg", pg_config(with(ssh_fields(Login::Key), verify)))), Json(nullptr));
    // Asks the server about this very session, so the answer does not depend on what the client
    // believes about its own encryption.
    EXPECT_EQ(scalar("pg", "SELECT ssl::text FROM pg_stat_ssl WHERE pid = pg_backend_pid()"), "true");
    ASSERT_EQ(t.ok("db_connect", payload("my", maria_config(with(ssh_fields(Login::Key), verify)))), Json(nullptr));
    // Ssl_cipher is empty on a session without TLS, so any value at all proves that the session is
    // encrypted.
    EXPECT_NE(scalar("my", "SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME = "
                           "'Ssl_cipher'"),
              "");
    // A CA that did not sign the server's certificate is refused through the tunnel as well.
    Json other = with(verify, {{"ssl_ca_path", test::certs_dir() + "/other-ca.crt"}});
    std::string e = t.err("db_connect", payload("pg2", pg_config(with(ssh_fields(Login::Key), other))));
    EXPECT_NE(e.find("certificate verify failed"), std::string::npos) << e;
}

TEST_F(SshTunnels, TlsCancelGoesThroughTheTunnel) {
    // The tunnel leads to a capture in front of the server; the name checked is the configured one.
    test::RecordingProxy capture(pg.host, pg.port);
    Json verify = {{"host", "localhost"},
                   {"port", capture.port()},
                   {"ssl_mode", "verify-full"},
                   {"ssl_ca_path", test::certs_dir() + "/ca.crt"}};
    ASSERT_EQ(t.ok("db_connect", payload("pg", pg_config(with(ssh_fields(Login::Key), verify)))), Json(nullptr));
    // The backend's pid is fetched before the long query starts, because the session is busy
    // afterwards and the watcher needs the pid to find it.
    std::string pid = scalar("pg", "SELECT pg_backend_pid()::text");
    app::Outcome run;
    // The query blocks its caller, so it runs on a second thread. `run` is written there and read
    // here only after join, which makes a lock unnecessary.
    std::thread runner([&] {
        run = t.call("execute_query", Json{{"connectionId", "pg"}, {"query", "SELECT pg_sleep(30)"}}.dump());
    });
    // This connection goes straight to the server and not to the capture, so it does not add to
    // the two streams counted below.
    auto watcher = test::pg_conn(pg, pg.db);
    // Cancelling before the backend is active would find nothing to interrupt, and the query would
    // then sleep its full 30 seconds. The loop waits until the count for this pid is no longer 0.
    while (
        watcher->exec_params("SELECT count(*)::text FROM pg_stat_activity WHERE pid = " + pid + " AND state = 'active'")
            .text(0, 0) == "0")
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(t.ok("cancel_query", Json{{"connectionId", "pg"}}.dump()), Json(nullptr));
    runner.join();
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.error, "Query cancelled");
    auto streams = capture.client_streams();
    // PostgreSQL takes a cancel on a connection of its own, so a cancel that went round the tunnel
    // would leave just one stream here.
    ASSERT_EQ(streams.size(), 2u) << "the session and the cancel, both through the tunnel";
    // The length is given because the constant starts with zero bytes, and a plain C string would
    // end at the first one. The cancel's stream must open with the same request as the session's,
    // so it too asks for TLS first.
    const std::string ssl_request("\x00\x00\x00\x08\x04\xd2\x16\x2f", 8);
    for (const auto &st : streams)
        EXPECT_EQ(st.substr(0, 8), ssl_request);
}

TEST_F(SshTunnels, LargeTransfersBothWaysAndParallelConnections) {
    ASSERT_EQ(t.ok("db_connect", payload("pg", pg_config(ssh_fields(Login::Key)))), Json(nullptr));
    // Server to client: many channel windows' worth.
    EXPECT_EQ(scalar("pg", "SELECT md5(string_agg(i::text, ',')) = md5((SELECT string_agg(j::text, ',') FROM "
                           "generate_series(1, 600000) j)) FROM generate_series(1, 600000) i"),
              "t");
    EXPECT_EQ(scalar("pg", "SELECT length(repeat('ab', 4000000))"), "8000000");
    {
        // The client is used directly here, so the registry stays locked for the whole block: `p`
        // refers to an entry inside it.
        auto reg = t.app->state().open_connections.lock();
        auto &p = std::get<session::PostgresConnection>(*reg->peek("pg"));
        std::string xyz;
        // Builds the expected 6,000,000 bytes locally. A repeating three-letter pattern shows a
        // lost or doubled byte as a shift, which a run of one letter would show only in its
        // length.
        for (int i = 0; i < 2000000; ++i)
            xyz += "xyz";
        EXPECT_EQ(p.client->exec_params("SELECT repeat('xyz', 2000000)").text(0, 0), xyz);
        // Client to server: a statement of several megabytes.
        std::string big(5 * 1024 * 1024, 'q');
        // The statement carries 5 * 1024 * 1024 = 5242880 letters, and the server's count of them
        // proves that none was lost on the way up.
        EXPECT_EQ(p.client->exec_params("SELECT length('" + big + "')").text(0, 0), std::to_string(big.size()));
    }
    // Several MariaDB connections of one pool at once, each its own channel of the one session.
    ASSERT_EQ(t.ok("db_connect", payload("my", maria_config(ssh_fields(Login::Password)))), Json(nullptr));
    // Copying the shared pointer lets the registry lock go before the threads start, and it keeps
    // the pool alive while they use it.
    std::shared_ptr<mysql::Pool> pool;
    {
        auto reg = t.app->state().open_connections.lock();
        pool = std::get<session::MySqlConnection>(*reg->peek("my")).pool;
    }
    // Each sends and receives megabytes at once, so the channels' packets interleave on the session.
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    // Each thread has its own length and letters: thread 0 sends 3145728 times 'a' and expects 'k'
    // back, thread 3 sends 3145731 times 'd' and expects 'n'. Data that slipped into another
    // channel would show up as a wrong length or letter.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            // An exception leaving a thread function would end the whole test program, so it is
            // turned into a test failure here.
            try {
                std::string sent(3 * 1024 * 1024 + i, static_cast<char>('a' + i));
                auto lease = pool->acquire();
                // The short SLEEP keeps each statement running a little longer, which helps the
                // four overlap on their own connections.
                auto rows = lease->query(fmt::format("SELECT LENGTH('{}'), REPEAT('{}', 3000000), SLEEP(0.1)", sent,
                                                     static_cast<char>('k' + i)));
                if (rows.rows.at(0).at(0) == std::to_string(sent.size()) &&
                    rows.rows.at(0).at(1) == std::string(3000000, static_cast<char>('k' + i)))
                    ++good;
            } catch (const std::exception &e) {
                ADD_FAILURE() << e.what();
            }
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(good.load(), 4);
}

TEST_F(SshTunnels, UnknownHostIsRecordedAndThenKnown) {
    // Takes away the entry SetUp wrote and the folder with it, so the app has to create both.
    fs::remove_all(home / ".ssh");
    ASSERT_EQ(t.ok("db_connect", payload("pg", pg_config(ssh_fields(Login::Password)))), Json(nullptr));
    std::string host_key = public_key(fs::path(ssh.known_hosts).parent_path() / "hostkey.pub");
    // The whole file is compared, which fixes the format of a recorded line: bracketed name, key
    // type, key, line break, and no comment field.
    EXPECT_EQ(read_text(known_hosts()), host_entry_name() + " " + host_key + "\n");
    struct stat st {};
    ASSERT_EQ(::stat((home / ".ssh").c_str(), &st), 0);
    // Masking with 0777 drops the file type bits of st_mode. The folder must be open to its owner
    // alone, and the file likewise with 0600.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(known_hosts().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Known now: a second opening matches and writes nothing.
    ASSERT_EQ(t.ok("db_connect", payload("pg", pg_config(ssh_fields(Login::Password)))), Json(nullptr));
    EXPECT_EQ(read_text(known_hosts()), host_entry_name() + " " + host_key + "\n");

    // Recording keeps what the file held, lines libssh2 cannot read included, and completes a
    // last line without a line break; an entry for the same host on port 22 is another host.
    std::string before = "# my hosts\n@cert-authority *.example.com ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIJ\n" +
                         ssh.host + " " + public_key(ssh.key + ".pub");
    // `before` ends without a line break on purpose. The expected text below has one added before
    // the new entry; without it the entry would be glued to the last key and both lines would be
    // spoilt.
    write_text(known_hosts(), before);
    ASSERT_EQ(t.ok("db_connect", payload("pg", pg_config(ssh_fields(Login::Password)))), Json(nullptr));
    EXPECT_EQ(read_text(known_hosts()), before + "\n" + host_entry_name() + " " + host_key + "\n");
}

TEST_F(SshTunnels, HashedEntriesAreMatched) {
    // ssh-keygen -H rewrites the file in place with salted hashes for the host names, so an entry
    // can be found only by hashing the wanted name, not by comparing text.
    ASSERT_EQ(std::system(fmt::format("ssh-keygen -q -H -f '{}' >/dev/null 2>&1", known_hosts().string()).c_str()), 0);
    std::string hashed = read_text(known_hosts());
    // Makes sure the file really was hashed; with the plain name still in it the rest of the test
    // would prove nothing.
    ASSERT_EQ(hashed.find(ssh.host), std::string::npos) << hashed;
    ASSERT_EQ(t.ok("db_connect", payload("pg", pg_config(ssh_fields(Login::Password)))), Json(nullptr));
    // An unchanged file means the hashed entry was matched. Had the host been taken for a new one,
    // a plain entry would have been appended.
    EXPECT_EQ(read_text(known_hosts()), hashed);
}

TEST_F(SshTunnels, ChangedHostKeyIsRefused) {
    // The login keys serve as wrong host keys: they are well formed, so they are read as real
    // entries, but they are not the key the server presents.
    std::string other_ed25519 = public_key(ssh.key + ".pub");
    std::string rsa = public_key(fs::path(ssh.key).parent_path() / "id_rsa_pem.pub");
    struct Case {
        const char *name;
        std::string file;
    };
    // The second case matters most: a host recorded only with a key of another type counts as a
    // mismatch, not as unknown. Otherwise a server showing a new key type would be recorded and
    // let in.
    const Case kCases[] = {
        {"another key of the same type", host_entry_name() + " " + other_ed25519 + "\n"},
        {"only a key of another type", host_entry_name() + " " + rsa + "\n"},
        {"both wrong", host_entry_name() + " " + rsa + "\n" + host_entry_name() + " " + other_ed25519 + "\n"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        write_text(known_hosts(), c.file);
        for (const Json &cfg : {pg_config(ssh_fields(Login::Password)), maria_config(ssh_fields(Login::Key))}) {
            std::string e = t.err("db_connect", payload("x", cfg));
            EXPECT_EQ(e, fmt::format("ssh host key mismatch: the host key of {} port {} does not match the one "
                                     "recorded in {}",
                                     ssh.host, ssh.port, known_hosts().string()));
            // The command itself succeeds here and carries the failure in its reply, as "ok":
            // false with an "error" text, which is why t.ok is called for a refused host.
            Json r = t.ok("test_connection", Json{{"config", cfg}}.dump());
            EXPECT_EQ(r["ok"], false);
            EXPECT_NE(r["error"].get<std::string>().find("does not match"), std::string::npos) << r.dump();
        }
        EXPECT_EQ(read_text(known_hosts()), c.file) << "a mismatch records nothing";
        EXPECT_EQ(tunnel_count(), 0u);
    }
    // The right key among wrong ones of other types is a match.
    write_text(known_hosts(), host_entry_name() + " " + rsa + "\n" + read_text(ssh.known_hosts));
    // The mismatch rule looks at all entries of the host before deciding: a wrong one that comes
    // first must not end the search.
    EXPECT_EQ(t.ok("db_connect", payload("ok", pg_config(ssh_fields(Login::Password)))), Json(nullptr));
}

TEST_F(SshTunnels, PatternEntriesAreJudgedAsOpenSshJudgesThem) {
    const std::string right = public_key(fs::path(ssh.known_hosts).parent_path() / "hostkey.pub");
    const std::string other = public_key(ssh.key + ".pub");
    const std::string port = std::to_string(ssh.port);
    const std::string exact = host_entry_name();
    // Known: connected and nothing written. New: connected and an entry appended. Refused: the
    // connect failed on the host key.
    enum class Verdict { Known, New, Refused };
    struct Case {
        const char *name;
        std::string file;
        Verdict want;
    };
    // The patterns are written for a server at 127.0.0.1. In the negation case `*` matches the
    // host, but the `!` pattern matches as well and cancels the whole line, so the host is new
    // although the line holds a wrong key.
    const Case kCases[] = {
        {"a wildcard with another key", "* " + other + "\n", Verdict::Refused},
        {"a bracketed pattern with ? and another key", "[127.0.0.?]:" + port + " " + other + "\n", Verdict::Refused},
        {"any port of the host, another key", "[127.0.0.1]:* " + other + "\n", Verdict::Refused},
        {"a list whose second pattern matches", "db.example.com,[127.*]:" + port + " " + other + "\n",
         Verdict::Refused},
        {"a negation rules the line out", "*,![127.0.0.1]:" + port + " " + other + "\n", Verdict::New},
        {"a pattern that does not match", "*.example.com " + other + "\n", Verdict::New},
        {"a wildcard with the right key", "[*]:" + port + " " + right + "\n", Verdict::Known},
        {"the right key by pattern beside another one by name",
         "[*]:" + port + " " + right + "\n" + exact + " " + other + "\n", Verdict::Known},
    };
    // OpenSSH's own client on the same file, as the reference.
    auto openssh = [&](const fs::path &file) {
        // The options shut out the machine's own settings: no config file, no global known_hosts
        // and no prompts. With StrictHostKeyChecking=yes an unknown host is refused and not
        // recorded, so the file stays as written, and the ed25519 limit fixes which host key is
        // compared.
        SpawnOptions o;
        o.argv = {"ssh",
                  "-F",
                  "/dev/null",
                  "-o",
                  "BatchMode=yes",
                  "-o",
                  "StrictHostKeyChecking=yes",
                  "-o",
                  "UserKnownHostsFile=" + file.string(),
                  "-o",
                  "GlobalKnownHostsFile=/dev/null",
                  "-o",
                  "CheckHostIP=no",
                  "-o",
                  "HostKeyAlgorithms=ssh-ed25519",
                  "-o",
                  "ConnectTimeout=20",
                  "-i",
                  ssh.key,
                  "-p",
                  port,
                  ssh.user + "@" + ssh.host,
                  "true"};
        RunResult r = run_process(std::move(o), CollectLimits{std::chrono::seconds(60), 1 << 20, 1 << 20});
        if (r.status.success()) return Verdict::Known;
        // This has to be looked for before the general message below, because OpenSSH prints "Host
        // key verification failed" for a changed key as well as for an unknown one.
        if (r.err.find("REMOTE HOST IDENTIFICATION HAS CHANGED") != std::string::npos) return Verdict::Refused;
        EXPECT_NE(r.err.find("Host key verification failed"), std::string::npos) << r.err;
        return Verdict::New;
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // The reference run gets a file of its own, so the two clients cannot influence each
        // other's result.
        const fs::path reference = home / "reference_known_hosts";
        write_text(reference, c.file);
        EXPECT_EQ(openssh(reference), c.want);

        write_text(known_hosts(), c.file);
        auto out = t.call("db_connect", payload("p", pg_config(ssh_fields(Login::Password))));
        // The app does not report a verdict, so it is inferred: a failed connect is Refused, and
        // after a successful one the file tells Known from New by whether it changed.
        Verdict ours = Verdict::Refused;
        if (out.ok)
            ours = read_text(known_hosts()) == c.file ? Verdict::Known : Verdict::New;
        else
            EXPECT_EQ(out.error, fmt::format("ssh host key mismatch: the host key of {} port {} does not match the "
                                             "one recorded in {}",
                                             ssh.host, ssh.port, known_hosts().string()));
        EXPECT_EQ(ours, c.want) << out.error;
        if (ours == Verdict::Refused) {
            EXPECT_EQ(read_text(known_hosts()), c.file) << "a mismatch records nothing";
        }
        if (ours == Verdict::New) {
            // The new entry goes after the existing text under the exact bracketed name, not under
            // a pattern. Each case's file already ends in a line break, so no extra one is
            // expected.
            EXPECT_EQ(read_text(known_hosts()), c.file + exact + " " + right + "\n");
        }
        // t.call is used and its result ignored, because in the Refused cases there is no
        // connection "p" to close. Closing it otherwise lets the next case start afresh under the
        // same id.
        t.call("db_disconnect", Json{{"connectionId", "p"}}.dump());
    }
}

TEST_F(SshTunnels, UnreadableKnownHostsFailsClosed) {
    struct Case {
        const char *name;
        // Run just before its own case and not while the table is built, since both functions
        // change the same path.
        std::function<void()> make;
        std::string contains;
    };
    const Case kCases[] = {
        {"a folder in its place",
         [&] {
             fs::remove(known_hosts());
             fs::create_directories(known_hosts());
         },
         "ssh known hosts: cannot read " + known_hosts().string()},
        {"revocations",
         [&] {
             // The case before left a folder at this path, and write_text could not open the file
             // until that folder is gone.
             fs::remove_all(known_hosts());
             write_text(known_hosts(),
                        "@revoked * " + public_key(ssh.key + ".pub") + "\n" + read_text(ssh.known_hosts));
         },
         "@revoked entries, which are not supported"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        c.make();
        // In the second case the file also holds the server's correct entry, and the revoked key
        // is a different one. The refusal therefore comes from the @revoked marker alone and not
        // from an unknown host.
        std::string e = t.err("db_connect", payload("x", pg_config(ssh_fields(Login::Password))));
        EXPECT_NE(e.find(c.contains), std::string::npos) << e;
        EXPECT_EQ(tunnel_count(), 0u);
    }
}

TEST_F(SshTunnels, ClosedTunnelRefusesNewConnectionsButFinishesOpenOnes) {
    // Counts are compared with this starting value, because the forwarder count belongs to the
    // process and not to this app.
    std::size_t base = ssh::running_forwarders();
    ASSERT_EQ(t.ok("db_connect", payload("pg", pg_config(ssh_fields(Login::Key)))), Json(nullptr));
    auto port = tunnel_port("pg");
    ASSERT_TRUE(port);
    EXPECT_FALSE(refuses(*port));
    // Removes the tunnel from the registry directly, without db_disconnect, so the database
    // connection stays open on a tunnel that no longer has an entry.
    t.app->state().ssh_tunnels.lock()->remove_ssh_tunnel("pg");
    EXPECT_TRUE(refuses(*port)) << "removal stops accepting at once";
    EXPECT_EQ(scalar("pg", "SELECT 'still here'"), "still here") << "the forwarded connection goes on";
    // The forwarder is still running although its tunnel has been removed: it lives on for the one
    // connection it carries.
    EXPECT_EQ(ssh::running_forwarders(), base + 1);
    t.ok("db_disconnect", Json{{"connectionId", "pg"}}.dump());
    EXPECT_TRUE(forwarders_settle_at(base)) << "the session ends with its last connection";
}

TEST_F(SshTunnels, ReconnectReplacesTheTunnelAndPlainReconnectKeepsIt) {
    ASSERT_EQ(t.ok("db_connect", payload("pg", pg_config(ssh_fields(Login::Key)))), Json(nullptr));
    auto first = tunnel_port("pg");
    ASSERT_EQ(t.ok("db_connect", payload("pg", pg_config(ssh_fields(Login::Password)))), Json(nullptr));
    auto second = tunnel_port("pg");
    ASSERT_TRUE(first && second);
    // The ports can only be sure to differ if the second tunnel was opened before the first was
    // closed, so this also checks the order of the replacement.
    EXPECT_NE(*first, *second) << "two tunnels open at once get two ports";
    EXPECT_TRUE(refuses(*first));
    EXPECT_EQ(tunnel_count(), 1u);
    // No SSH fields at all, so this connection goes straight to the database while the entry under
    // the same id stays.
    ASSERT_EQ(t.ok("db_connect", payload("pg", pg_config())), Json(nullptr));
    EXPECT_EQ(tunnel_port("pg"), second) << "a connect without SSH leaves the earlier tunnel";
    EXPECT_FALSE(refuses(*second));
}

TEST_F(SshTunnels, EvictionClosesTheTunnel) {
    ASSERT_EQ(t.ok("db_connect", payload("tunnelled", pg_config(ssh_fields(Login::Key)))), Json(nullptr));
    auto port = tunnel_port("tunnelled");
    ASSERT_TRUE(port);
    // Five further connections are enough to push the oldest one out of the registry. SQLite needs
    // no server, and its file path is given in "host". A larger registry limit would need more
    // rounds here.
    for (int i = 0; i < 5; ++i) {
        Json lite = {{"db_type", "sqlite"}, {"host", (home / fmt::format("{}.db", i)).string()}};
        ASSERT_EQ(t.ok("db_connect", payload(fmt::format("lite{}", i), lite)), Json(nullptr));
    }
    EXPECT_FALSE(t.app->state().open_connections.lock()->contains("tunnelled"));
    EXPECT_EQ(tunnel_count(), 0u);
    // The eviction has to close the listener as well; removing the entry alone would leave a local
    // port open with nothing to use it.
    EXPECT_TRUE(refuses(*port));
}

TEST_F(SshTunnels, ExitClosesEveryTunnel) {
    ASSERT_EQ(t.ok("db_connect", payload("a", pg_config(ssh_fields(Login::Key)))), Json(nullptr));
    ASSERT_EQ(t.ok("db_connect", payload("b", maria_config(ssh_fields(Login::Password)))), Json(nullptr));
    // The ports are read before the exit event, since afterwards the registry no longer has them.
    std::vector<std::uint16_t> ports = {*tunnel_port("a"), *tunnel_port("b")};
    app::on_run_event(*t.app, app::RunEvent::Exit);
    EXPECT_EQ(tunnel_count(), 0u);
    for (auto p : ports)
        EXPECT_TRUE(refuses(p));
}

TEST_F(SshTunnels, DeletingTheSavedConnectionClosesItsTunnel) {
    ASSERT_EQ(t.ok("db_connect", payload("saved-1", pg_config(ssh_fields(Login::Key)))), Json(nullptr));
    auto port = tunnel_port("saved-1");
    ASSERT_TRUE(port);
    // The id of the saved connection is also the key of its tunnel, which is how deleting the one
    // finds the other.
    t.ok("delete_connection", Json{{"id", "saved-1"}}.dump());
    EXPECT_FALSE(tunnel_port("saved-1"));
    EXPECT_TRUE(refuses(*port));
}

TEST_F(SshTunnels, ConnectionTestsThroughSsh) {
    struct Case {
        const char *name;
        Json config;
        bool ok;
        std::string error_prefix;
    };
    // Only the exact text "key" selects key login: "KEY", "agent" and null are all tested with a
    // valid password and connect with it. An empty error_prefix matches any error text, so the
    // last case checks just that the test fails.
    const Case kCases[] = {
        {"pg by password", pg_config(ssh_fields(Login::Password)), true, ""},
        {"pg by key", pg_config(ssh_fields(Login::Key)), true, ""},
        {"mysql by key with passphrase",
         with(maria_config(ssh_fields(Login::KeyWithPassphrase)), {{"db_type", "mysql"}}), true, ""},
        {"mariadb by password", maria_config(ssh_fields(Login::Password)), true, ""},
        {"redis by key", redis_config(ssh_fields(Login::Key)), true, ""},
        {"KEY is password auth", pg_config(with(ssh_fields(Login::Password), {{"ssh_auth_method", "KEY"}})), true, ""},
        {"agent is password auth", pg_config(with(ssh_fields(Login::Password), {{"ssh_auth_method", "agent"}})), true,
         ""},
        {"no method is password auth", pg_config(with(ssh_fields(Login::Password), {{"ssh_auth_method", nullptr}})),
         true, ""},
        {"redis wrong password through the tunnel", redis_config(with(ssh_fields(Login::Key), {{"password", "x"}})),
         false, "WRONGPASS"},
        {"wrong ssh password", pg_config(with(ssh_fields(Login::Password), {{"ssh_password", "nope"}})), false,
         "ssh password auth: "},
        {"wrong passphrase", redis_config(with(ssh_fields(Login::KeyWithPassphrase), {{"ssh_passphrase", "nope"}})),
         false, "ssh key auth: "},
        {"key without a path", maria_config(with(ssh_fields(Login::Key), {{"ssh_private_key_path", nullptr}})), false,
         "private_key_path required for key auth"},
        {"ssh port out of range", pg_config(with(ssh_fields(Login::Key), {{"ssh_port", 65536}})), false,
         "port must be an integer between 1 and 65535 for this db_type"},
        {"database refuses after the tunnel opened", pg_config(with(ssh_fields(Login::Key), {{"password", "nope"}})),
         false, ""},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        Json r = t.ok("test_connection", Json{{"config", c.config}}.dump());
        EXPECT_EQ(r["ok"], c.ok) << r.dump();
        if (c.ok) {
            EXPECT_TRUE(r["latency_ms"].is_number_unsigned()) << r.dump();
            // Redis replies carry no server_version, while every other type in this table must
            // give one.
            EXPECT_EQ(r.contains("server_version"), c.config["db_type"] != "redis") << r.dump();
        } else {
            std::string e = r["error"];
            EXPECT_EQ(e.substr(0, c.error_prefix.size()), c.error_prefix) << e;
            EXPECT_EQ(e.find(ssh.password), std::string::npos);
        }
        // A connection test opens a tunnel but no registered connection, so it has to clean up by
        // itself, on failure as well as on success.
        EXPECT_EQ(tunnel_count(), 0u) << "the test tunnel is gone when the test answers";
    }
    EXPECT_EQ(t.app->state().open_connections.lock()->size(), 0u);
}

TEST_F(SshTunnels, ConnectionTestLeavesAnOpenConnectionsTunnelAlone) {
    ASSERT_EQ(t.ok("db_connect", payload("pg", pg_config(ssh_fields(Login::Key)))), Json(nullptr));
    auto port = tunnel_port("pg");
    std::vector<std::thread> tests;
    std::atomic<int> good{0};
    // Three tests run at once with the same settings as the open connection. If tests shared a
    // tunnel key with it or with one another, one finishing would close a tunnel still in use.
    for (int i = 0; i < 3; ++i)
        tests.emplace_back([&] {
            if (t.ok("test_connection", Json{{"config", pg_config(ssh_fields(Login::Key))}}.dump())["ok"] == true)
                ++good;
        });
    for (auto &th : tests)
        th.join();
    EXPECT_EQ(good.load(), 3);
    EXPECT_EQ(tunnel_count(), 1u);
    EXPECT_EQ(tunnel_port("pg"), port);
    EXPECT_EQ(scalar("pg", "SELECT 1"), "1");
}

TEST(SshTunnelLimits, SilentServerEndsTheHandshakeAtTheLimit) {
    // A listener that never answers: the kernel completes the TCP connection, no banner follows.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // sin_port stays 0, so the kernel picks a free port, and getsockname reads it back for the
    // options below.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    // The backlog alone lets the client's connect succeed; accept is never called, so no byte is
    // ever sent back.
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    ssh::TunnelOptions o;
    o.host = "127.0.0.1";
    o.port = ntohs(a.sin_port);
    o.known_hosts_path = "/nonexistent/known_hosts";
    // A short limit keeps the test quick, and its value must return in the message as "300 ms".
    // The host key file does not exist, but the handshake fails before that could matter.
    o.step_limit = std::chrono::milliseconds(300);
    try {
        ssh::Tunnel::open(o);
        ADD_FAILURE() << "opened";
    } catch (const Error &e) {
        EXPECT_STREQ(e.what(), "ssh handshake: timed out after 300 ms");
    }
    ::close(fd);
}

TEST_F(SshTunnels, CancelReachesTheServerThroughTheTunnelWhileAQueryWaits) {
    ASSERT_EQ(t.ok("db_connect", payload("my", maria_config(ssh_fields(Login::Key)))), Json(nullptr));
    // Takes what a cancel would use, so the options checked next are those stored when the
    // connection was opened.
    auto handle = t.app->state().cancel_registry.take_cancel_handle("my");
    ASSERT_TRUE(handle);
    auto options = std::get<session::MySqlCancel>(*handle).connect_options;
    // The stored address is the tunnel's local end. A cancel sent to the configured database host
    // would go round the tunnel and could fail where only the SSH server can reach it.
    EXPECT_EQ(options.host, "127.0.0.1");
    EXPECT_EQ(options.port, tunnel_port("my"));
    std::shared_ptr<mysql::Pool> pool;
    {
        auto reg = t.app->state().open_connections.lock();
        pool = std::get<session::MySqlConnection>(*reg->peek("my")).pool;
    }
    auto lease = pool->acquire();
    // The server's id for this connection, read before the statement blocks it; both the polling
    // below and the kill need it.
    std::int64_t id = lease->connection_id();
    std::optional<std::string> slept;
    // The waiting statement's channel has nothing to read while the cancel opens another channel.
    std::thread waiting([&] {
        // Either outcome ends up as text in `slept`: the cell if the statement finishes, the error
        // message if it is interrupted. It is read only after the join.
        try {
            slept = lease->query("SELECT SLEEP(60)").rows.at(0).at(0);
        } catch (const std::exception &e) {
            slept = e.what();
        }
    });
    // Waits up to 200 times 20 ms, about 4 seconds, for the statement to appear. The leased
    // connection is busy, so each look takes another one from the pool; the kill must not be sent
    // before the SLEEP runs.
    for (int i = 0; i < 200; ++i) {
        auto rows = pool->acquire()->query(fmt::format("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = "
                                                       "{} AND INFO LIKE 'SELECT SLEEP%'",
                                                       id));
        if (rows.rows.at(0).at(0) == "1") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Opens its own connection with the stored options, so it needs a fresh channel while the
    // waiting one is silent. If that silence blocked the session, the kill would not get through.
    mysql::kill_query(options, id);
    waiting.join();
    ASSERT_TRUE(slept);
    EXPECT_NE(slept->find("Query execution was interrupted"), std::string::npos) << *slept;
}

namespace {

// A loopback echo server: every connection gets back what it sent, and is closed after the end
// of its input.
class EchoServer {
public:
    EchoServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(fd_, 16);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        // The thread accepts until accept fails, which the destructor brings about by shutting the
        // listener down. Just this thread adds to workers_, and the destructor reads it after
        // joining, so no lock is needed.
        thread_ = std::thread([this] {
            for (;;) {
                int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0) return;
                workers_.emplace_back([c] {
                    char buf[65536];
                    for (ssize_t n; (n = ::recv(c, buf, sizeof buf, 0)) > 0;)
                        for (ssize_t done = 0; done < n;) {
                            // send may take just part of the buffer, so the loop goes on from
                            // `done`. MSG_NOSIGNAL turns a vanished peer into an error return;
                            // otherwise SIGPIPE would end the test program.
                            ssize_t w = ::send(c, buf + done, n - done, MSG_NOSIGNAL);
                            if (w <= 0) break;
                            done += w;
                        }
                    ::close(c);
                });
            }
        });
    }
    ~EchoServer() {
        ::shutdown(fd_, SHUT_RDWR);
        // The accepting thread is joined first, so that no worker can be added while the workers
        // are joined. Each worker ends when its client does, so clients must be finished by now.
        // The descriptor is closed last, when no thread uses it any more.
        thread_.join();
        for (auto &w : workers_)
            w.join();
        ::close(fd_);
    }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::vector<std::thread> workers_;
};

// Sends `data` through 127.0.0.1:port, ends its side, and returns everything read until the end.
std::string round_trip(std::uint16_t port, const std::string &data) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return "connect failed";
    }
    // Sending and receiving have to overlap. The echo returns data while more is still being sent,
    // so with megabytes the buffers both ways would fill and both ends would block if reading
    // began only after the last send.
    std::thread writer([&] {
        for (std::size_t done = 0; done < data.size();) {
            ssize_t w = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (w <= 0) break;
            done += static_cast<std::size_t>(w);
        }
        ::shutdown(fd, SHUT_WR);
    });
    std::string got;
    char buf[65536];
    // Ends at 0, when the far side has closed, or at an error. The far side closes only after the
    // writer's SHUT_WR has passed through the tunnel, so this also tests that the end of input is
    // forwarded.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
        got.append(buf, static_cast<std::size_t>(n));
    writer.join();
    ::close(fd);
    return got;
}

} // namespace

TEST(SshTunnelForwarding, ParallelConnectionsKeepTheirBytesWhenPacketsGoOutInParts) {
    KV_REQUIRE_SERVERS();
    auto s = test::ssh_server();
    // Declared outside the block that holds the tunnel, so the tunnel is gone and its channels are
    // closed before the echo server waits for its workers.
    EchoServer echo;
    ssh::TunnelOptions o;
    o.host = s.host;
    o.port = s.port;
    o.user = s.user;
    o.key_auth = true;
    o.private_key_path = s.key;
    o.known_hosts_path = s.known_hosts;
    o.db_host = "127.0.0.1";
    o.db_port = echo.port();
    // A send buffer far smaller than the data makes partial writes likely, so the forwarder must
    // finish a half-sent packet before it starts one for another channel.
    o.send_buffer_bytes = 4096;
    std::size_t base = ssh::running_forwarders();
    {
        auto tunnel = ssh::Tunnel::open(o);
        std::vector<std::thread> clients;
        // Sized in advance and never resized, because the threads keep references to the elements.
        // Each thread uses only its own index.
        std::vector<std::string> sent(6), got(6);
        for (int i = 0; i < 6; ++i) {
            // Seeding with the index gives every connection different data that is the same on
            // each run, so a failure can be repeated. The lengths differ as well, from 1500000
            // bytes to 1500000 + 7919 * 5 = 1539595.
            std::mt19937 rng(i);
            sent[i].resize(1500000 + 7919 * i);
            for (auto &ch : sent[i])
                ch = static_cast<char>(rng());
            clients.emplace_back([&, i] { got[i] = round_trip(tunnel->local_port(), sent[i]); });
        }
        for (auto &c : clients)
            c.join();
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].size(), sent[i].size());
            // Compared inside EXPECT_TRUE so that a failure does not print megabytes of random
            // bytes, as EXPECT_EQ would.
            EXPECT_TRUE(got[i] == sent[i]) << "bytes changed on the way";
        }
    }
    // The tunnel was destroyed at the end of the block and its clients have closed, so its
    // forwarder must end too.
    EXPECT_TRUE(forwarders_settle_at(base));
}
