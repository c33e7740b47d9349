// The client programs a job starts end with the program, even when it is killed and nothing of it runs.
#include "support/files.hpp"
#include "support/serve_process.hpp"
#include "support/servers.hpp"
#include "support/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace korvanta;
namespace fs = std::filesystem;

namespace {

// Finds a served program's client process through the /proc stat lines and watches whether it is
// still there after the program is killed. proc_info() parses one such line into this struct,
// child_named() matches ppid and comm to get the client's pid, and running() judges that pid by
// its state. The pid has to be found while the program lives, because the parent link is what
// identifies the child.
struct ProcInfo {
    pid_t ppid = 0;
    char state = '?';
    std::string comm;
};

// Parses a line such as "42 (a) b) S 7 ...": the name lies between the first "(" and the last ")",
// giving "a) b", since a name may itself hold parentheses. The state is then two characters after
// the last ")" and the parent pid starts four after it. Gives nullopt when the process is gone or
// the line is too short.
std::optional<ProcInfo> proc_info(pid_t pid) {
    std::ifstream in(fmt::format("/proc/{}/stat", pid));
    std::string text;
    if (!std::getline(in, text)) return std::nullopt;
    auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > text.size()) return std::nullopt;
    ProcInfo p;
    p.comm = text.substr(open + 1, close - open - 1);
    p.state = text[close + 2];
    p.ppid = static_cast<pid_t>(std::atol(text.c_str() + close + 4));
    return p;
}

// A child of `parent` running `comm`, or 0.
pid_t child_named(pid_t parent, const std::string &comm) {
    for (const auto &e : fs::directory_iterator("/proc")) {
        std::string name = e.path().filename().string();
        // /proc also holds entries that are not processes; only all-digit names can go through
        // stol, which throws on a name without a leading number.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        auto p = proc_info(static_cast<pid_t>(std::stol(name)));
        // A process may end between the listing and the read; its empty result is passed over like
        // a mismatch.
        if (p && p->ppid == parent && p->comm == comm) return static_cast<pid_t>(std::stol(name));
    }
    return 0;
}

// A zombie counts as ended: it runs no code, but keeps its /proc entry until its parent collects
// it.
bool running(pid_t pid) {
    auto p = proc_info(pid);
    return p && p->state != 'Z' && p->state != 'X';
}

} // namespace

TEST(ChildPrograms, AKilledProgramTakesItsRestoreProgramsWithIt) {
    KV_REQUIRE_SERVERS();
    const std::string certs = test::certs_dir();
    const auto pg = test::pg_server();
    const auto maria = test::maria_server();
    const char *maria_cert_user = std::getenv("KV_MARIA_CERT_USER");
    ASSERT_NE(maria_cert_user, nullptr);
    struct Case {
        const char *name;
        Json input;
        std::string command;
        Json options;
        std::string script;
        std::string program;
    };
    // The certificate users log in without a password, so no keyring is needed.
    const Case kCases[] = {
        {"psql",
         {{"db_type", "postgresql"},
          {"host", pg.host},
          {"port", pg.port},
          {"username", pg.cert_user},
          {"database", pg.db},
          {"ssl_mode", "verify-full"},
          {"ssl_ca_path", certs + "/ca.crt"},
          {"ssl_cert_path", certs + "/client.crt"},
          {"ssl_key_path", certs + "/client.key"}},
         "pg_restore",
         {{"format", "plain"}, {"clean", false}},
         "SELECT pg_sleep(120);\n",
         "psql"},
        {"mariadb",
         {{"db_type", "mariadb"},
          {"host", maria.host},
          {"port", maria.port},
          {"username", maria_cert_user},
          {"ssl_mode", "verify-full"},
          {"ssl_ca_path", certs + "/ca.crt"},
          {"ssl_cert_path", certs + "/client.crt"},
          {"ssl_key_path", certs + "/client.key"}},
         "mysql_restore",
         {{"database", "information_schema"}, {"clean", false}},
         "SELECT SLEEP(120);\n",
         "mariadb"},
    };
    // The script sleeps 120 seconds, while the polling pauses add up to about 30 seconds before
    // the kill and 10 after it, so a client that disappears did not simply finish its script.
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        test::TempDir home;
        const fs::path script = home / "slow.sql";
        test::write_file(script, c.script);
        pid_t child = 0;
        {
            test::ServedProgram p(KORVANTA_BIN_PATH, home.path());
            Json input = c.input;
            input["name"] = c.name;
            input["tag_ids"] = Json::array();
            Json made = p.call("create_connection", {{"input", input}});
            ASSERT_TRUE(made.contains("ok")) << made.dump();
            Json options = c.options;
            options["filePath"] = script.string();
            p.send_call(c.command, {{"connectionId", made["ok"]["id"]}, {"options", options}});
            for (int i = 0; i < 600 && child == 0; ++i) {
                child = child_named(p.pid(), c.program);
                if (child == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            // Without this check a client that never started would pass as one that ended, since
            // pid 0 has no /proc entry.
            ASSERT_NE(child, 0) << "the restore program never started";
            p.end_with(SIGKILL);
        }
        for (int i = 0; i < 200 && running(child); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(running(child)) << c.program << " outlived the program that started it";
        // Reached after a failed EXPECT too, so a surviving client does not stay behind in its
        // sleep.
        if (running(child)) ::kill(child, SIGKILL);
    }
}
