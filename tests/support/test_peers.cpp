/*
 * Provides network peers for tests: a proxy whose link can go dead without notice, a proxy that
 * records what clients send, and a small fake MariaDB server that asks for a clear-text password.
 * Each one listens before its constructor returns and runs a poll loop on its own thread, so its
 * port can be used at once. The destructors set stop_ and join that thread before closing the
 * listener, which the loop polls until then. Recorded bytes reach the test thread under m_.
 */
#include "support/test_peers.hpp"

#include "support/test_app.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace korvanta::test {

namespace {

// The port in the zeroed address is 0, so the kernel chooses one and `port` receives it. The
// socket is listening on return, so a client that connects before the accepting thread runs waits
// in the backlog.
int listen_loopback(std::uint16_t &port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0)
        throw std::runtime_error("test peer: cannot listen");
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// Takes an IPv4 address in dotted form, because inet_pton does not look up names. Answers -1 when
// the connection fails.
int connect_to(const std::string &host, std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

namespace {

// With `must` false a failure is ignored and its message hidden, which suits removing things that
// may not exist. The commands need the `ip` tool and the right to change network namespaces.
void run_ip(const std::string &args, bool must = true) {
    std::string cmd = "ip " + args + (must ? "" : " 2>/dev/null");
    if (std::system(cmd.c_str()) != 0 && must) throw std::runtime_error("test peer: failed: " + cmd);
}

// A socket listening in the named network namespace; only this thread switches namespaces.
int listen_in_netns(const std::string &netns, const std::string &addr, std::uint16_t &port) {
    int fd = -1;
    std::string err;
    // A socket stays in the namespace where it was created, so a short-lived thread can enter,
    // open the listener and end, and the descriptor still works from the other threads.
    std::thread([&] {
        int ns = ::open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
        if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) {
            // The error leaves through `err`, because an exception escaping a thread's function
            // would end the program. It is read before close, which may change errno.
            err = std::strerror(errno);
            if (ns >= 0) ::close(ns);
            return;
        }
        ::close(ns);
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, addr.c_str(), &a.sin_addr);
        socklen_t len = sizeof a;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
            err = std::strerror(errno);
            ::close(fd);
            fd = -1;
            return;
        }
        port = ntohs(a.sin_port);
    }).join(); // the thread ends in the namespace it switched to; no other thread is affected
    if (fd < 0) throw std::runtime_error("test peer: cannot listen in " + netns + ": " + err);
    return fd;
}

// Gives successive links in one process different numbers, and so different addresses and names.
std::atomic<unsigned> g_links{0};

} // namespace

// Builds a veth pair whose far end sits in a namespace of its own and listens there, so clients
// cross a link that cut() can take down. The relay thread stays in the process's own namespace, so
// its connections to the target do not cross that link.
DeadLinkProxy::DeadLinkProxy(std::string target_host, std::uint16_t target_port)
    : target_host_(std::move(target_host)), target_port_(target_port) {
    // 198.18.0.0/15 (set aside for tests), one /30 per link, numbered by process and link.
    unsigned n = (static_cast<unsigned>(::getpid()) * 8 + g_links++) & 0x7FFF;
    std::uint32_t base = (198u << 24 | 18u << 16) + n * 4;
    auto ip = [](std::uint32_t v) {
        return std::to_string(v >> 24) + "." + std::to_string(v >> 16 & 255) + "." + std::to_string(v >> 8 & 255) +
               "." + std::to_string(v & 255);
    };
    char tag[8];
    // Four hex digits keep an interface name at 8 characters, such as kvl0320a for n = 800, within
    // Linux's limit of 15.
    std::snprintf(tag, sizeof tag, "%04x", n);
    netns_ = std::string("kv-link-") + tag;
    near_if_ = std::string("kvl") + tag + "a";
    far_if_ = std::string("kvl") + tag + "b";
    host_ = ip(base + 2);
    // What a crashed earlier run of the same number left behind.
    run_ip("link del " + near_if_, false);
    run_ip("netns del " + netns_, false);
    run_ip("netns add " + netns_);
    run_ip("link add " + near_if_ + " type veth peer name " + far_if_ + " netns " + netns_);
    run_ip("addr add " + ip(base + 1) + "/30 dev " + near_if_);
    run_ip("link set " + near_if_ + " up");
    run_ip("-n " + netns_ + " addr add " + host_ + "/30 dev " + far_if_);
    run_ip("-n " + netns_ + " link set " + far_if_ + " up");
    // Comes after the address is set, since binding to host_ fails while the namespace does not
    // have it.
    listener_ = listen_in_netns(netns_, host_, port_);
    thread_ = std::thread([this] { run(); });
}

DeadLinkProxy::~DeadLinkProxy() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
    // Removing one end of a veth pair removes the other with it.
    run_ip("link del " + near_if_, false);
    run_ip("netns del " + netns_, false);
}

void DeadLinkProxy::cut() {
    // The far end goes down: the near end keeps its address and route, and what is sent is lost.
    run_ip("-n " + netns_ + " link set " + far_if_ + " down");
}

// The command runs on this thread while another cuts the link after 1.5 seconds, so it must still
// be busy by then. A dead link sends no reset, so the 30-second bound checks that the caller
// notices the silence by itself.
std::string error_when_cut(TestApp &t, DeadLinkProxy &link, const std::string &cmd, const std::string &payload) {
    std::thread cutter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        link.cut();
    });
    auto start = std::chrono::steady_clock::now();
    std::string e = t.err(cmd, payload);
    auto took = std::chrono::steady_clock::now() - start;
    cutter.join();
    EXPECT_LT(took, std::chrono::seconds(30));
    return e;
}

void DeadLinkProxy::run() {
    std::vector<std::pair<int, int>> pairs; // client side (in the namespace), server side
    while (!stop_) {
        // Slot 0 is the listener; pair i has its client at 1 + 2i and its server at 2 + 2i. The
        // list is rebuilt each round to take in newly accepted pairs.
        std::vector<pollfd> fds{{listener_, POLLIN, 0}};
        for (auto &[c, s] : pairs) {
            fds.push_back({c, POLLIN, 0});
            fds.push_back({s, POLLIN, 0});
        }
        // The 50 ms timeout lets the loop see stop_ even when no traffic arrives.
        if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
        if (fds[0].revents & POLLIN) {
            int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            int s = c >= 0 ? connect_to(target_host_, target_port_) : -1;
            if (s >= 0) {
                // A write into the dead link gives up instead of holding this thread forever.
                timeval tv{1, 0};
                ::setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
                pairs.emplace_back(c, s);
            } else if (c >= 0) {
                ::close(c);
            }
        }
        char buf[16384];
        // A pair accepted in this round has no slot yet, and the second condition leaves it for
        // the next one. With one older pair fds has 3 entries, so i = 1 would need index 4 and is
        // passed over.
        for (std::size_t i = 0; i < pairs.size() && 1 + 2 * i + 1 < fds.size(); ++i) {
            for (int dir = 0; dir < 2; ++dir) {
                const pollfd &p = fds[1 + 2 * i + dir];
                if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
                int from = dir == 0 ? pairs[i].first : pairs[i].second;
                int to = dir == 0 ? pairs[i].second : pairs[i].first;
                ssize_t n = ::recv(from, buf, sizeof buf, MSG_DONTWAIT);
                // 0 means the sender has finished. It is passed on as a half-close, so the
                // opposite direction can still carry data.
                if (n <= 0) {
                    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
                    ::shutdown(to, SHUT_WR);
                    continue;
                }
                // send may take fewer bytes than offered, hence the loop. MSG_NOSIGNAL turns a
                // closed peer into an error instead of a SIGPIPE that would kill the test program.
                // When the send timeout fires on a dead link, the rest of the buffer is dropped.
                for (ssize_t off = 0; off < n;) {
                    ssize_t w = ::send(to, buf + off, n - off, MSG_NOSIGNAL);
                    if (w <= 0) break;
                    off += w;
                }
            }
        }
    }
    for (auto &[c, s] : pairs) {
        ::close(c);
        ::close(s);
    }
}

RecordingProxy::RecordingProxy(std::string target_host, std::uint16_t target_port)
    : target_host_(std::move(target_host)), target_port_(target_port) {
    listener_ = listen_loopback(port_);
    thread_ = std::thread([this] { run(); });
}

RecordingProxy::~RecordingProxy() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
}

// Hands out a copy, so a test can read it while the proxy goes on recording. Streams stand in the
// order in which their connections were accepted.
std::vector<std::string> RecordingProxy::client_streams() {
    std::lock_guard lk(m_);
    return streams_;
}

void RecordingProxy::run() {
    struct Link {
        int client, server;
        // An index into streams_, where the recorded bytes remain after the link itself has been
        // erased.
        std::size_t stream;
        bool open[2] = {true, true}; // client to server, server to client
    };
    std::vector<Link> links;
    while (!stop_) {
        std::vector<pollfd> fds{{listener_, POLLIN, 0}};
        for (auto &l : links) {
            // poll skips negative descriptors, so a finished direction goes quiet while the 1 + 2i
            // numbering stays intact. Left in, a closed side would report readable at once and
            // keep the loop spinning.
            fds.push_back({l.open[0] ? l.client : -1, POLLIN, 0});
            fds.push_back({l.open[1] ? l.server : -1, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
        char buf[16384];
        for (std::size_t i = 0; i < links.size(); ++i) {
            for (int dir = 0; dir < 2; ++dir) {
                if (!(fds[1 + 2 * i + dir].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                Link &l = links[i];
                int from = dir == 0 ? l.client : l.server, to = dir == 0 ? l.server : l.client;
                ssize_t n = ::recv(from, buf, sizeof buf, MSG_DONTWAIT);
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
                if (n <= 0) {
                    l.open[dir] = false;
                    ::shutdown(to, SHUT_WR);
                    continue;
                }
                // Recorded before it is forwarded, so once a client has the server's answer, the
                // request that led to it is already in streams_.
                if (dir == 0) {
                    std::lock_guard lk(m_);
                    streams_[l.stream].append(buf, static_cast<std::size_t>(n));
                }
                for (ssize_t off = 0; off < n;) {
                    ssize_t w = ::send(to, buf + off, static_cast<std::size_t>(n - off), MSG_NOSIGNAL);
                    if (w <= 0) break;
                    off += w;
                }
            }
        }
        // Links are erased after relaying and added after that, because either change earlier in
        // the round would break the match between links and fds. After an erase the next link
        // moves into place i, so i stays put.
        for (std::size_t i = 0; i < links.size();) {
            if (!links[i].open[0] && !links[i].open[1]) {
                ::close(links[i].client);
                ::close(links[i].server);
                links.erase(links.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
        if (fds[0].revents & POLLIN) {
            int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            int srv = c >= 0 ? connect_to(target_host_, target_port_) : -1;
            if (srv >= 0) {
                // The lock is for streams_, which client_streams() reads from another thread;
                // links belongs to this thread alone.
                std::lock_guard lk(m_);
                streams_.emplace_back();
                links.push_back(Link{c, srv, streams_.size() - 1});
            } else if (c >= 0) {
                ::close(c);
            }
        }
    }
    for (auto &l : links) {
        ::close(l.client);
        ::close(l.server);
    }
}

ClearTextLoginServer::ClearTextLoginServer() {
    listener_ = listen_loopback(port_);
    thread_ = std::thread([this] { run(); });
}

ClearTextLoginServer::~ClearTextLoginServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
}

std::string ClearTextLoginServer::received() {
    std::lock_guard lk(m_);
    return received_;
}

void ClearTextLoginServer::run() {
    while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Clients are served one at a time, so the receive timeout keeps a silent one from holding
        // up the loop and the destructor for good.
        timeval tv{2, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        serve(fd);
        ::close(fd);
    }
}

// Plays a login as far as the password: greeting, the client's reply, a request to switch to the
// clear-text method, the client's answer, then a refusal. A client that hangs up or falls silent
// ends the exchange early. What it sent stays in received_ for the test to search.
void ClearTextLoginServer::serve(int fd) {
    auto packet = [&](unsigned char seq, const std::string &payload) {
        std::string out;
        // The packet header is the payload length in three bytes, lowest first, then the sequence
        // number: 300 bytes give 2C 01 00.
        out += static_cast<char>(payload.size() & 0xFF);
        out += static_cast<char>((payload.size() >> 8) & 0xFF);
        out += static_cast<char>((payload.size() >> 16) & 0xFF);
        out += static_cast<char>(seq);
        out += payload;
        ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    };
    // Reads one packet; its sequence number, or -1 at the end.
    auto read_packet = [&](std::string &payload) -> int {
        unsigned char head[4];
        std::size_t got = 0;
        while (got < 4) {
            ssize_t n = ::recv(fd, head + got, 4 - got, 0);
            if (n <= 0) return -1;
            {
                // Header bytes are recorded as they come, so a header cut short is kept too; a
                // payload is added once it is complete.
                std::lock_guard lk(m_);
                received_.append(reinterpret_cast<char *>(head + got), n);
            }
            got += n;
        }
        std::size_t len = head[0] | (head[1] << 8) | (head[2] << 16);
        payload.assign(len, '\0');
        got = 0;
        while (got < len) {
            ssize_t n = ::recv(fd, payload.data() + got, len - got, 0);
            if (n <= 0) return -1;
            got += n;
        }
        std::lock_guard lk(m_);
        received_ += payload;
        return head[3];
    };

    // As the greeting offers no TLS, a client must either go on unencrypted or give up.
    const std::uint32_t caps = 0x0001 | 0x0004 | 0x0008 | 0x0200 | 0x2000 | 0x8000 | 0x10000 | 0x20000 | 0x80000 |
                               0x200000; // no CLIENT_SSL (0x0800)
    std::string g;
    g += '\x0a';
    g += std::string("5.5.5-10.11.0-MariaDB-fake") + '\0';
    // The explicit length keeps the null bytes, since a std::string made from a plain literal ends
    // at the first one.
    g += std::string("\x01\x00\x00\x00", 4);
    // The challenge goes out in two parts, 8 bytes here and 12 further down. It can be fixed
    // because no password is checked against it.
    g += "abcdefgh";
    g += '\0';
    // The lower 16 capability bits go here and the upper 16 after three other bytes, as the
    // protocol lays out its greeting.
    g += static_cast<char>(caps & 0xFF);
    g += static_cast<char>((caps >> 8) & 0xFF);
    g += '\x2d';
    g += std::string("\x02\x00", 2);
    g += static_cast<char>((caps >> 16) & 0xFF);
    g += static_cast<char>((caps >> 24) & 0xFF);
    g += '\x15';
    g += std::string(10, '\0');
    g += std::string("ijklmnopqrst") + '\0';
    g += std::string("mysql_clear_password") + '\0';
    packet(0, g);

    std::string reply;
    // An answer carries the client's sequence number plus one: greeting 0, login 1, switch request
    // 2, password 3, refusal 4.
    int seq = read_packet(reply);
    if (seq < 0) return;
    // Ask for the clear-text method (again): an auth switch request.
    packet(static_cast<unsigned char>(seq + 1), std::string("\xfe") + "mysql_clear_password" + '\0');
    seq = read_packet(reply);
    if (seq < 0) return;
    // By now the client's answer is in received_, so the login can end in an ordinary
    // access-denied error.
    packet(static_cast<unsigned char>(seq + 1), std::string("\xff\x15\x04#28000Access denied (test peer)"));
}

} // namespace korvanta::test
