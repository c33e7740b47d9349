/*
 * Runs the program as a child in its serve mode and talks to it over loopback sockets. The
 * constructor waits for the line that tells the port and token, which send_call() then puts into
 * its HTTP request. call() adds reading the answer, using read_head() for the header part and the
 * announced length for the rest. The destructor kills the child unless end_with() has already
 * ended it.
 */
#include "support/serve_process.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <regex>

namespace korvanta::test {

ServedProgram::ServedProgram(const std::string &program, const std::filesystem::path &home) {
    SpawnOptions o;
    // Port 0 leaves the choice of a free port to the system, so the real one has to be read from
    // the program's output.
    o.argv = {program, "--serve", "--port", "0"};
    o.env = {{"HOME", home.string()}, {"XDG_DATA_HOME", (home / "data").string()}};
    proc_.emplace(Process::spawn(std::move(o)));
    out_ = proc_->take_stdout();
    std::string text;
    char buf[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    static const std::regex kUrl(R"(serving at http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]+))");
    std::smatch m;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd pfd{out_.get(), POLLIN, 0};
        // Waits in steps of 200 ms, so the 60-second deadline is checked even while the program
        // prints nothing.
        if (poll(&pfd, 1, 200) <= 0) continue;
        ssize_t n = read(out_.get(), buf, sizeof buf);
        if (n <= 0) break;
        // Output can arrive in pieces, so the search runs over everything read so far.
        text.append(buf, static_cast<std::size_t>(n));
        if (std::regex_search(text, m, kUrl)) {
            port = static_cast<std::uint16_t>(std::stoi(m[1]));
            token = m[2];
            return;
        }
    }
    ADD_FAILURE() << "the program did not say where it serves: " << text;
}

ServedProgram::~ServedProgram() {
    // After end_with() the process has been collected, and there is nothing left to kill.
    if (ended_) return;
    proc_->kill();
    proc_->collect();
}

void ServedProgram::end_with(int sig) {
    ::kill(proc_->pid(), sig);
    // Its own process group would also be killed after the limit; the guard is not a measure.
    proc_->collect(CollectLimits{std::chrono::seconds(60), 1 << 20, 1 << 20});
    ended_ = true;
}

long ServedProgram::rss_kib() const {
    std::ifstream in("/proc/" + std::to_string(proc_->pid()) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Answers the connected socket without reading from it, so a test can leave a call pending; the
// caller closes it. -1 means no connection was made.
int ServedProgram::send_call(const std::string &cmd, const Json &args) {
    int fd = connect_loopback(port);
    if (fd < 0) return -1;
    const std::string body = dump_json(Json{{"cmd", cmd}, {"args", args}});
    const std::string req = "POST /ipc HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                            "\r\nAuthorization: Bearer " + token + "\r\nContent-Type: application/json\r\n" +
                            "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    send_all(fd, req.data(), req.size());
    return fd;
}

Json ServedProgram::call(const std::string &cmd, const Json &args) {
    int fd = send_call(cmd, args);
    if (fd < 0) return Json{{"err", "cannot connect"}};
    std::string got = read_head(fd, std::chrono::seconds(60));
    std::size_t end = got.find("\r\n\r\n");
    std::size_t length = 0;
    std::smatch m;
    static const std::regex kLength(R"(Content-Length: (\d+))", std::regex::icase);
    // Without a Content-Length the length stays 0, and the body is just what arrived together with
    // the head.
    if (end != std::string::npos && std::regex_search(got, m, kLength)) length = std::stoul(m[1]);
    // read_head() may have read past the blank line; those bytes are the start of the body and
    // count towards its length.
    std::string body = end == std::string::npos ? std::string() : got.substr(end + 4);
    char buf[4096];
    while (body.size() < length) {
        pollfd pfd{fd, POLLIN, 0};
        // The 60 seconds apply to each wait for more data, not to the whole answer.
        if (poll(&pfd, 1, 60000) <= 0) break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        body.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // A body that is cut short or is not JSON becomes an "err" object, so the caller gets an
    // answer to check and no exception.
    try {
        return Json::parse(body);
    } catch (const std::exception &) {
        return Json{{"err", "unreadable answer: " + got}};
    }
}

int connect_loopback(std::uint16_t port) {
    // The close-on-exec flag keeps programs started by the test from inheriting the socket.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const char *p, std::size_t n) {
    while (n > 0) {
        // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into a false result, where SIGPIPE would end the test program.
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

std::string read_head(int fd, std::chrono::milliseconds wait) {
    std::string got;
    char buf[4096];
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Searches all the text so far, as the blank line can be split between two reads. On a
    // timeout, a closed connection or an error the result is whatever came, possibly without it.
    while (got.find("\r\n\r\n") == std::string::npos) {
        // The time left is worked out anew on each round, so a peer sending byte by byte cannot
        // stretch the wait: after 400 ms of 1000, poll gets about 600.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

} // namespace korvanta::test
