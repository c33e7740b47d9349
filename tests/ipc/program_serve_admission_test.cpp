// The real `korvanta --serve` over loopback, as a foreign page or a local stranger would use it:
// requests are judged on their header, before any body is read.
#include "support/serve_process.hpp"
#include "support/temp_dir.hpp"
#include "util/process.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace korvanta;

namespace {

struct FreshHome {
    test::TempDir home_;
};

// The program under test, in a fresh home (made first, so it outlives the program).
struct Served : FreshHome, test::ServedProgram {
    Served() : test::ServedProgram(KORVANTA_BIN_PATH, home_.path()) {}
};

using test::connect_loopback;
using test::read_head;
using test::send_all;

int connect_to(std::uint16_t port) {
    return connect_loopback(port);
}

// True when the peer has closed (end of stream or reset) within `wait`.
bool closed_by_peer(int fd, std::chrono::milliseconds wait) {
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(wait.count())) <= 0) return false;
    char c;
    return ::recv(fd, &c, 1, 0) <= 0;
}

constexpr std::size_t kHundredMb = 100u * 1024 * 1024;

struct Refusal {
    std::string head;        // the answer to the header alone
    std::size_t body_sent{}; // how much of the body the server took before closing
};

// Sends a header announcing 100 MB, waits for an answer to the header alone, then tries the body.
Refusal post_large(std::uint16_t port, const std::string &extra_headers) {
    Refusal r;
    int fd = connect_to(port);
    if (fd < 0) return r;
    const std::string head = "POST /ipc HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                             "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(kHundredMb) + "\r\n" +
                             extra_headers + "\r\n";
    send_all(fd, head.data(), head.size());
    r.head = read_head(fd, std::chrono::seconds(20));
    const std::vector<char> chunk(1 << 20, 'x');
    while (r.body_sent < kHundredMb && send_all(fd, chunk.data(), chunk.size()))
        r.body_sent += chunk.size();
    ::close(fd);
    return r;
}

TEST(ServeAdmission, ForeignLargePostsAreRefusedOnTheirHeaderWithoutGrowingTheProcess) {
    Served s;
    ASSERT_NE(s.port, 0);
    const long before = s.rss_kib();
    ASSERT_GT(before, 0);

    struct Case {
        const char *name;
        std::string headers;
        const char *status;
    };
    const std::string own = "http://127.0.0.1:" + std::to_string(s.port);
    const Case kCases[] = {
        {"foreign Origin with the token", "Origin: http://evil.example\r\nAuthorization: Bearer " + s.token + "\r\n",
         "HTTP/1.1 403"},
        {"foreign Origin without a token", "Origin: http://evil.example\r\n", "HTTP/1.1 403"},
        {"own Origin without a token", "Origin: " + own + "\r\n", "HTTP/1.1 401"},
        {"wrong token", "Authorization: Bearer " + std::string(64, '0') + "\r\n", "HTTP/1.1 401"},
    };
    // Eight at once, as a hostile page would send them.
    std::vector<Refusal> got(8);
    std::vector<std::thread> posts;
    for (std::size_t i = 0; i < got.size(); ++i)
        posts.emplace_back([&, i] { got[i] = post_large(s.port, kCases[i % std::size(kCases)].headers); });
    for (auto &t : posts)
        t.join();
    for (std::size_t i = 0; i < got.size(); ++i) {
        const Case &c = kCases[i % std::size(kCases)];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(got[i].head.rfind(c.status, 0), 0u) << got[i].head;
        EXPECT_NE(got[i].head.find("Connection: close"), std::string::npos) << got[i].head;
        EXPECT_LT(got[i].body_sent, kHundredMb);
    }
    const long after = s.rss_kib();
    EXPECT_LT(after - before, 32 * 1024) << "resident memory went from " << before << " KiB to " << after << " KiB";
}

TEST(ServeAdmission, AnnouncedBodiesOfOtherRequestsAreNotRead) {
    Served s;
    ASSERT_NE(s.port, 0);
    int fd = connect_to(s.port);
    ASSERT_GE(fd, 0);
    const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port) +
                             "\r\nContent-Length: " + std::to_string(kHundredMb) + "\r\n\r\n";
    send_all(fd, head.data(), head.size());
    std::string answer = read_head(fd, std::chrono::seconds(20));
    EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;
    ::close(fd);
}

TEST(ServeAdmission, ConnectionsWithoutATokenAreCappedAndNeverLockOutTheToken) {
    Served s;
    ASSERT_NE(s.port, 0);
    // Strangers that connect and say nothing.
    std::vector<int> idle;
    for (int i = 0; i < 64; ++i) {
        int fd = connect_to(s.port);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int fd : idle)
        EXPECT_FALSE(closed_by_peer(fd, std::chrono::milliseconds(0)));

    // While they are held, a call with the token on a new connection is answered: the oldest
    // stranger makes room for it.
    int fd = connect_to(s.port);
    ASSERT_GE(fd, 0);
    const std::string body = R"({"cmd":"get_settings","args":{}})";
    const std::string req = "POST /ipc HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port) +
                            "\r\nAuthorization: Bearer " + s.token +
                            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    send_all(fd, req.data(), req.size());
    std::string answer = read_head(fd, std::chrono::seconds(20));
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_TRUE(closed_by_peer(idle.front(), std::chrono::seconds(10)));
    // The cap still holds: the connections without the token were never more than 64.
    int open = 0;
    for (int idle_fd : idle)
        open += closed_by_peer(idle_fd, std::chrono::milliseconds(0)) ? 0 : 1;
    EXPECT_EQ(open, 63);
    ::close(fd);

    // Strangers that never finish a header are let go after a few seconds.
    for (std::size_t i = 1; i < idle.size(); ++i)
        EXPECT_TRUE(closed_by_peer(idle[i], std::chrono::seconds(30))) << i;
    for (int idle_fd : idle)
        ::close(idle_fd);

    // The page is served again.
    answer.clear();
    for (int attempt = 0; attempt < 50 && answer.rfind("HTTP/1.1 200", 0) != 0; ++attempt) {
        int get_fd = connect_to(s.port);
        ASSERT_GE(get_fd, 0);
        const std::string get = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port) + "\r\n\r\n";
        send_all(get_fd, get.data(), get.size());
        answer = read_head(get_fd, std::chrono::seconds(10));
        ::close(get_fd);
    }
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
}

} // namespace
