#include "drivers/ssh/tunnel.hpp"

#include "util/error.hpp"
#include "util/os_error.hpp"

#include <fmt/format.h>
#include <libssh2.h>
#include <openssl/evp.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <list>
#include <mutex>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace korvanta::ssh {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<std::size_t> g_running{0};
// Readable once the process is exiting: every forwarder watches it and stops calling libssh2, so
// none is inside libssh2 or OpenSSL while their exit-time cleanup runs.
int g_exit_signal = -1;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd &&o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd &operator=(Fd &&o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct SessionFree {
    void operator()(LIBSSH2_SESSION *s) const noexcept { libssh2_session_free(s); }
};
using Session = std::unique_ptr<LIBSSH2_SESSION, SessionFree>;

struct KnownHostsFree {
    void operator()(LIBSSH2_KNOWNHOSTS *k) const noexcept { libssh2_knownhost_free(k); }
};

std::atomic<std::size_t> g_parked{0};

void stop_forwarders_at_exit() {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(g_exit_signal, &one, sizeof one);
    // Bounded: a forwarder only has to finish the call it is in and reach its poll.
    for (int i = 0; i < 300 && g_running.load() > g_parked.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The process is exiting: touch libssh2 and the crypto library no more, and wait for the end.
[[noreturn]] void park_forwarder() {
    ++g_parked;
    for (;;)
        ::pause();
}

void init_library() {
    static std::once_flag once;
    std::call_once(once, [] {
        libssh2_init(0);
        g_exit_signal = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // Registered after the crypto library's own handler, so it runs before that one.
        if (g_exit_signal >= 0) std::atexit(stop_forwarders_at_exit);
    });
}

std::string last_error(LIBSSH2_SESSION *s) {
    char *msg = nullptr;
    int len = 0;
    libssh2_session_last_error(s, &msg, &len, 0);
    return msg && len > 0 ? std::string(msg, static_cast<std::size_t>(len)) : std::string("unknown error");
}

std::string limit_text(std::chrono::milliseconds l) {
    if (l.count() % 1000 == 0) return fmt::format("timed out after {} seconds", l.count() / 1000);
    return fmt::format("timed out after {} ms", l.count());
}

int ms_left(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
}

// Repeats a non-blocking libssh2 call until it stops asking to wait; nullopt when the deadline
// passes first.
std::optional<int> drive(LIBSSH2_SESSION *s, int sock, Clock::time_point deadline, const std::function<int()> &f) {
    for (;;) {
        int rc = f();
        if (rc != LIBSSH2_ERROR_EAGAIN) return rc;
        if (Clock::now() >= deadline) return std::nullopt;
        pollfd p{sock, 0, 0};
        int dir = libssh2_session_block_directions(s);
        if (dir & LIBSSH2_SESSION_BLOCK_INBOUND) p.events |= POLLIN;
        if (dir & LIBSSH2_SESSION_BLOCK_OUTBOUND) p.events |= POLLOUT;
        if (!p.events) p.events = POLLIN;
        ::poll(&p, 1, ms_left(deadline));
    }
}

Fd connect_tcp(const std::string &host, std::uint16_t port, std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    int g = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res);
    if (g != 0)
        throw Error(fmt::format("connect ssh host: {}", g == EAI_SYSTEM ? os_error_message(errno) : gai_strerror(g)));
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(res, ::freeaddrinfo);
    std::string last = "no address to connect to";
    for (addrinfo *a = res; a; a = a->ai_next) {
        Fd fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
        if (!fd) {
            last = os_error_message(errno);
            continue;
        }
        if (::connect(fd.get(), a->ai_addr, a->ai_addrlen) == 0) return fd;
        if (errno != EINPROGRESS) {
            last = os_error_message(errno);
            continue;
        }
        pollfd p{fd.get(), POLLOUT, 0};
        int n;
        do
            n = ::poll(&p, 1, ms_left(deadline));
        while (n < 0 && errno == EINTR);
        if (n == 0) throw Error(fmt::format("connect ssh host: {}", limit_text(limit)));
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len);
        if (err == 0) return fd;
        last = os_error_message(err);
    }
    throw Error(fmt::format("connect ssh host: {}", last));
}

// ---- known hosts ----

int knownhost_key_type(int hostkey_type) {
    switch (hostkey_type) {
    case LIBSSH2_HOSTKEY_TYPE_RSA:
        return LIBSSH2_KNOWNHOST_KEY_SSHRSA;
    case LIBSSH2_HOSTKEY_TYPE_DSS:
        return LIBSSH2_KNOWNHOST_KEY_SSHDSS;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256:
        return LIBSSH2_KNOWNHOST_KEY_ECDSA_256;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384:
        return LIBSSH2_KNOWNHOST_KEY_ECDSA_384;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521:
        return LIBSSH2_KNOWNHOST_KEY_ECDSA_521;
    case LIBSSH2_HOSTKEY_TYPE_ED25519:
        return LIBSSH2_KNOWNHOST_KEY_ED25519;
    default:
        return 0;
    }
}

constexpr int kKeyTypes[] = {LIBSSH2_KNOWNHOST_KEY_SSHRSA,    LIBSSH2_KNOWNHOST_KEY_SSHDSS,
                             LIBSSH2_KNOWNHOST_KEY_ECDSA_256, LIBSSH2_KNOWNHOST_KEY_ECDSA_384,
                             LIBSSH2_KNOWNHOST_KEY_ECDSA_521, LIBSSH2_KNOWNHOST_KEY_ED25519};

// OpenSSH's host patterns ("*", "?", "!" negation, comma lists); libssh2 compares names only as
// whole texts, so lines with patterns are judged here and never given to it.
bool is_pattern_list(std::string_view hosts) {
    return hosts.find_first_of("*?!") != std::string_view::npos;
}

// OpenSSH's match_pattern: "*" any run, "?" one character, everything else itself.
bool glob_match(std::string_view s, std::string_view p) {
    std::size_t si = 0, pi = 0, star = std::string_view::npos, mark = 0;
    while (si < s.size()) {
        if (pi < p.size() && (p[pi] == '?' || p[pi] == s[si])) {
            ++si;
            ++pi;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = si;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            si = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*')
        ++pi;
    return pi == p.size();
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// OpenSSH's match_hostname: a negated pattern that matches rules the line out, else any
// positive one that matches counts.
bool host_list_matches(std::string_view name, std::string_view list) {
    const std::string host = ascii_lower(name);
    bool positive = false;
    std::size_t pos = 0;
    while (pos <= list.size()) {
        std::size_t comma = list.find(',', pos);
        std::string_view item =
            list.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
        bool negated = !item.empty() && item.front() == '!';
        if (negated) item.remove_prefix(1);
        if (glob_match(host, ascii_lower(item))) {
            if (negated) return false;
            positive = true;
        }
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    return positive;
}

// A line with host patterns, judged here (host patterns, key type name, key blob).
struct PatternEntry {
    std::string hosts;
    std::string key_type;
    std::string key;
};

const char *key_type_name(int hostkey_type) {
    switch (hostkey_type) {
    case LIBSSH2_HOSTKEY_TYPE_RSA:
        return "ssh-rsa";
    case LIBSSH2_HOSTKEY_TYPE_DSS:
        return "ssh-dss";
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256:
        return "ecdsa-sha2-nistp256";
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384:
        return "ecdsa-sha2-nistp384";
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521:
        return "ecdsa-sha2-nistp521";
    case LIBSSH2_HOSTKEY_TYPE_ED25519:
        return "ssh-ed25519";
    default:
        return "";
    }
}

// The key blob of a line's base64 field; empty when it is not base64.
std::string decode_key(std::string_view b64) {
    if (b64.empty() || b64.size() % 4 != 0) return {};
    std::string out(b64.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                            reinterpret_cast<const unsigned char *>(b64.data()), static_cast<int>(b64.size()));
    if (n < 0) return {};
    std::size_t pad = 0;
    for (std::size_t i = b64.size(); i > 0 && b64[i - 1] == '='; --i)
        ++pad;
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

// OpenSSH's name for a host: the name alone on port 22, else "[name]:port".
std::string known_hosts_name(const std::string &host, std::uint16_t port) {
    return port == 22 ? host : fmt::format("[{}]:{}", host, port);
}

std::string read_whole_file(const std::string &path, bool &missing) {
    missing = false;
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) {
            missing = true;
            return {};
        }
        throw Error(fmt::format("ssh known hosts: cannot read {}: {}", path, os_error_message(errno)));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw Error(fmt::format("ssh known hosts: cannot read {}: not a regular file", path));
    std::string out;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Error(fmt::format("ssh known hosts: cannot read {}: {}", path, os_error_message(errno)));
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// Loads the file line by line. Lines libssh2 cannot read (certificate authorities, key types it
// does not know) are skipped as OpenSSH skips what it cannot use; revocations cannot be honoured
// here, so a file that has any is refused rather than half-obeyed.
void load_known_hosts(LIBSSH2_KNOWNHOSTS *hosts, const std::string &path, std::vector<PatternEntry> &patterns) {
    bool missing = false;
    std::string text = read_whole_file(path, missing);
    if (missing) return;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        std::size_t b = line.find_first_not_of(" \t\r");
        if (b == std::string::npos || line[b] == '#') continue;
        if (line.compare(b, 8, "@revoked") == 0)
            throw Error(fmt::format("ssh known hosts: {} has @revoked entries, which are not supported", path));
        if (line[b] != '@' && line[b] != '|') {
            std::istringstream fields(line.substr(b));
            PatternEntry e;
            std::string blob;
            fields >> e.hosts >> e.key_type >> blob;
            if (is_pattern_list(e.hosts)) {
                e.key = decode_key(blob);
                patterns.push_back(std::move(e));
                continue;
            }
        }
        libssh2_knownhost_readline(hosts, line.c_str() + b, line.size() - b, LIBSSH2_KNOWNHOST_FILE_OPENSSH);
    }
}

// Appends one line, so that the rest of the file (comments, entries libssh2 cannot read) stays
// exactly as it was.
void append_known_host(const std::string &path, const std::string &line) {
    std::filesystem::path dir = std::filesystem::path(path).parent_path();
    std::error_code ec;
    if (!dir.empty() && !std::filesystem::exists(dir, ec)) {
        if (std::filesystem::create_directories(dir, ec))
            std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    }
    Fd fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (!fd)
        throw Error(
            fmt::format("ssh known hosts: cannot record the host key in {}: {}", path, os_error_message(errno)));
    std::string out = line;
    struct stat st {};
    char last = '\n';
    if (::fstat(fd.get(), &st) == 0 && st.st_size > 0 && ::pread(fd.get(), &last, 1, st.st_size - 1) == 1 &&
        last != '\n')
        out.insert(out.begin(), '\n');
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::write(fd.get(), out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw Error(
                fmt::format("ssh known hosts: cannot record the host key in {}: {}", path, os_error_message(errno)));
        done += static_cast<std::size_t>(n);
    }
}

void check_host_key(LIBSSH2_SESSION *s, const TunnelOptions &o) {
    std::size_t len = 0;
    int type = 0;
    const char *key = libssh2_session_hostkey(s, &len, &type);
    if (!key) throw Error(fmt::format("ssh host key: {}", last_error(s)));
    int key_type = knownhost_key_type(type);
    if (!key_type) throw Error("ssh host key: the server's host key type is not supported");
    std::unique_ptr<LIBSSH2_KNOWNHOSTS, KnownHostsFree> hosts(libssh2_knownhost_init(s));
    if (!hosts) throw Error(fmt::format("ssh known hosts: {}", last_error(s)));
    std::vector<PatternEntry> patterns;
    load_known_hosts(hosts.get(), o.known_hosts_path, patterns);

    std::string name = known_hosts_name(o.host, o.port);
    const int mask = LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW;
    int rc = libssh2_knownhost_check(hosts.get(), name.c_str(), key, len, mask | key_type, nullptr);
    if (rc == LIBSSH2_KNOWNHOST_CHECK_MATCH) return;
    if (rc == LIBSSH2_KNOWNHOST_CHECK_FAILURE) throw Error(fmt::format("ssh known hosts: {}", last_error(s)));
    bool mismatch = rc == LIBSSH2_KNOWNHOST_CHECK_MISMATCH;
    // As OpenSSH: a line whose patterns take in the host and that holds this key makes the host
    // known; one that holds another key (of any type) makes it a changed host.
    const std::string_view offered(key, len);
    for (const auto &e : patterns) {
        if (!host_list_matches(name, e.hosts)) continue;
        if (e.key_type == key_type_name(type) && e.key == offered) return;
        mismatch = true;
    }
    // A host recorded with a key of another type only is no new host: a server that now offers a
    // type the record lacks is refused like one whose key changed.
    for (int t : kKeyTypes)
        if (!mismatch && t != key_type)
            mismatch = libssh2_knownhost_check(hosts.get(), name.c_str(), key, len, mask | t, nullptr) ==
                       LIBSSH2_KNOWNHOST_CHECK_MISMATCH;
    if (mismatch)
        throw Error(fmt::format("ssh host key mismatch: the host key of {} port {} does not match the one recorded "
                                "in {}",
                                o.host, o.port, o.known_hosts_path));

    libssh2_knownhost *entry = nullptr;
    if (libssh2_knownhost_addc(hosts.get(), name.c_str(), nullptr, key, len, nullptr, 0, mask | key_type, &entry) != 0)
        throw Error(fmt::format("ssh known hosts: {}", last_error(s)));
    std::string line(8192, '\0');
    std::size_t out = 0;
    if (libssh2_knownhost_writeline(hosts.get(), entry, line.data(), line.size(), &out,
                                    LIBSSH2_KNOWNHOST_FILE_OPENSSH) != 0)
        throw Error(fmt::format("ssh known hosts: {}", last_error(s)));
    line.resize(out);
    if (line.empty() || line.back() != '\n') line += '\n';
    append_known_host(o.known_hosts_path, line);
}

void authenticate(LIBSSH2_SESSION *s, int sock, const TunnelOptions &o) {
    auto deadline = Clock::now() + o.step_limit;
    const auto user_len = static_cast<unsigned>(o.user.size());
    const char *what;
    std::optional<int> rc;
    if (o.key_auth) {
        if (!o.private_key_path) throw Error("private_key_path required for key auth");
        what = "ssh key auth";
        rc = drive(s, sock, deadline, [&] {
            return libssh2_userauth_publickey_fromfile_ex(s, o.user.c_str(), user_len, nullptr,
                                                          o.private_key_path->c_str(),
                                                          o.passphrase ? o.passphrase->c_str() : nullptr);
        });
    } else {
        what = "ssh password auth";
        const std::string password = o.password.value_or("");
        rc = drive(s, sock, deadline, [&] {
            return libssh2_userauth_password_ex(s, o.user.c_str(), user_len, password.c_str(),
                                                static_cast<unsigned>(password.size()), nullptr);
        });
    }
    if (!rc) throw Error(fmt::format("{}: {}", what, limit_text(o.step_limit)));
    if (*rc != 0) throw Error(fmt::format("{}: {}", what, last_error(s)));
    if (!libssh2_userauth_authenticated(s)) throw Error("SSH authentication failed");
}

void no_delay(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

} // namespace

// ---- forwarding ----

struct Forwarder {
    Fd listener, stop, sock;
    Session session; // declared after sock: freed before the socket closes
    std::string db_host;
    std::uint16_t db_port = 0;
};

namespace {

constexpr std::size_t kBufSize = 32 * 1024;

class Buffer {
public:
    bool empty() const { return start_ == end_; }
    std::size_t size() const { return end_ - start_; }
    const char *head() const { return data_.get() + start_; }
    char *tail() { return data_.get() + end_; }
    std::size_t room() {
        if (start_ == end_) start_ = end_ = 0;
        if (end_ == kBufSize && start_ > 0) {
            std::memmove(data_.get(), data_.get() + start_, end_ - start_);
            end_ -= start_;
            start_ = 0;
        }
        return kBufSize - end_;
    }
    void filled(std::size_t n) { end_ += n; }
    void consume(std::size_t n) {
        start_ += n;
        if (start_ == end_) start_ = end_ = 0;
    }
    void clear() { start_ = end_ = 0; }

private:
    std::unique_ptr<char[]> data_ = std::make_unique<char[]>(kBufSize);
    std::size_t start_ = 0, end_ = 0;
};

// One forwarded connection: the accepted local socket and its channel.
struct Conn {
    Fd fd;
    LIBSSH2_CHANNEL *ch = nullptr;
    bool opening = true;
    Buffer up, down;        // local -> channel, channel -> local
    bool up_done = false;   // the local client closed, or reading it or writing the channel failed
    bool eof_sent = false;  // the end of the local side was passed to the channel
    bool down_done = false; // the channel ended or failed, or writing to the client failed
    bool shut_wr = false;   // the end of the channel was passed to the client
    bool freeing = false;   // both directions over: the channel is being closed and freed
    bool gone = false;
};

enum class Op { Open, Write, Eof, Read, Free };

constexpr int kSkipped = INT_MIN;

class Loop {
public:
    explicit Loop(Forwarder &f) : f_(f), s_(f.session.get()) {}

    void run() {
        bool stopped = false, accepting = true;
        std::vector<pollfd> fds;
        for (;;) {
            bool progress = false;
            for (auto &c : conns_)
                progress |= step(c);
            for (auto it = conns_.begin(); it != conns_.end();)
                it = it->gone ? conns_.erase(it) : std::next(it);
            if (stopped && conns_.empty()) break;

            fds.clear();
            fds.push_back({g_exit_signal, POLLIN, 0});
            fds.push_back({stopped ? -1 : f_.stop.get(), POLLIN, 0});
            fds.push_back({stopped || !accepting ? -1 : f_.listener.get(), POLLIN, 0});
            // Not watched when nothing waits on it: a server that hung up would wake poll forever.
            short ssh_ev = ssh_events();
            fds.push_back({ssh_ev ? f_.sock.get() : -1, ssh_ev, 0});
            for (auto &c : conns_) {
                short ev = 0;
                if (c.fd && !c.opening && !c.up_done && c.up.room() > 0) ev |= POLLIN;
                if (c.fd && !c.down.empty()) ev |= POLLOUT;
                fds.push_back({c.fd && ev ? c.fd.get() : -1, ev, 0});
            }
            int n = ::poll(fds.data(), fds.size(), progress ? 0 : -1);
            if (n < 0) {
                if (errno == EINTR) continue;
                // poll itself failing leaves nothing to wait with: end everything.
                break;
            }
            if (fds[0].revents & POLLIN) park_forwarder();
            if (!stopped && (fds[1].revents & POLLIN)) {
                stopped = true;
                f_.listener.reset();
            }
            if (!stopped && accepting && (fds[2].revents & (POLLIN | POLLERR | POLLHUP))) accepting = accept_all();
        }
        for (auto &c : conns_)
            if (c.ch) libssh2_channel_free(c.ch);
        conns_.clear();
        disconnect();
    }

private:
    bool accept_all() {
        for (;;) {
            int fd = ::accept4(f_.listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
                if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
                return false;
            }
            no_delay(fd);
            conns_.emplace_back();
            conns_.back().fd = Fd(fd);
        }
    }

    short ssh_events() {
        // A partly sent packet must go out before anything else is asked of the session.
        if (owner_) return POLLOUT;
        short ev = 0;
        for (auto &c : conns_) {
            if (c.gone) continue;
            if (c.opening || c.freeing || !c.up.empty() || (!c.down_done && c.down.room() > 0)) ev |= POLLIN;
        }
        if (libssh2_session_block_directions(s_) & LIBSSH2_SESSION_BLOCK_OUTBOUND) ev |= POLLOUT;
        return ev;
    }

    // libssh2 keeps a partly sent packet inside the session and finishes it on the next send,
    // whoever makes it; so after such a stall only the same call may run until it completes.
    template <class F> long call(Conn &c, Op op, F f) {
        if (owner_ && (owner_->first != &c || owner_->second != op)) return kSkipped;
        long rc = f();
        if (rc == LIBSSH2_ERROR_EAGAIN && (libssh2_session_block_directions(s_) & LIBSSH2_SESSION_BLOCK_OUTBOUND))
            owner_ = std::make_pair(&c, op);
        else
            owner_.reset();
        return rc;
    }

    bool step(Conn &c) {
        if (c.gone) return false;
        bool progress = false;
        if (c.opening) {
            // libssh2 opens one channel at a time per session.
            if (opening_ && opening_ != &c) return false;
            opening_ = &c;
            LIBSSH2_CHANNEL *ch = nullptr;
            long rc = call(c, Op::Open, [&]() -> long {
                ch = libssh2_channel_direct_tcpip_ex(s_, f_.db_host.c_str(), f_.db_port, "127.0.0.1", 22);
                return ch ? 0 : libssh2_session_last_errno(s_);
            });
            if (rc == kSkipped || (!ch && rc == LIBSSH2_ERROR_EAGAIN)) return false;
            opening_ = nullptr;
            if (!ch) {
                c.fd.reset();
                c.gone = true;
                return true;
            }
            c.ch = ch;
            c.opening = false;
            progress = true;
        }
        if (c.freeing) {
            long rc = call(c, Op::Free, [&]() -> long { return libssh2_channel_free(c.ch); });
            if (rc == kSkipped || rc == LIBSSH2_ERROR_EAGAIN) return false;
            c.ch = nullptr;
            c.gone = true;
            return true;
        }

        // local -> channel
        if (!c.up_done && c.up.room() > 0) {
            ssize_t n = ::recv(c.fd.get(), c.up.tail(), c.up.room(), 0);
            if (n > 0) {
                c.up.filled(static_cast<std::size_t>(n));
                progress = true;
            } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                c.up_done = true;
                progress = true;
            }
        }
        if (!c.up.empty()) {
            long n =
                call(c, Op::Write, [&]() -> long { return libssh2_channel_write(c.ch, c.up.head(), c.up.size()); });
            // 0, like EAGAIN, means the channel's window is shut until the server widens it.
            if (n > 0) {
                c.up.consume(static_cast<std::size_t>(n));
                progress = true;
            } else if (n < 0 && n != kSkipped && n != LIBSSH2_ERROR_EAGAIN) {
                c.up.clear();
                c.up_done = c.eof_sent = true;
                progress = true;
            }
        } else if (c.up_done && !c.eof_sent) {
            long rc = call(c, Op::Eof, [&]() -> long { return libssh2_channel_send_eof(c.ch); });
            if (rc != kSkipped && rc != LIBSSH2_ERROR_EAGAIN) {
                c.eof_sent = true;
                progress = true;
            }
        }

        // channel -> local
        if (!c.down_done && c.down.room() > 0) {
            long n =
                call(c, Op::Read, [&]() -> long { return libssh2_channel_read(c.ch, c.down.tail(), c.down.room()); });
            if (n > 0) {
                c.down.filled(static_cast<std::size_t>(n));
                progress = true;
            } else if ((n == 0 && libssh2_channel_eof(c.ch)) || (n < 0 && n != kSkipped && n != LIBSSH2_ERROR_EAGAIN)) {
                c.down_done = true;
                progress = true;
            }
        }
        if (!c.down.empty()) {
            ssize_t n = ::send(c.fd.get(), c.down.head(), c.down.size(), MSG_NOSIGNAL);
            if (n > 0) {
                c.down.consume(static_cast<std::size_t>(n));
                progress = true;
            } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                c.down.clear();
                c.down_done = true;
                progress = true;
            }
        } else if (c.down_done && !c.shut_wr) {
            ::shutdown(c.fd.get(), SHUT_WR);
            c.shut_wr = true;
            progress = true;
        }

        if (c.up_done && c.eof_sent && c.up.empty() && c.down_done && c.down.empty()) {
            c.fd.reset();
            c.freeing = true;
            progress = true;
        }
        return progress;
    }

    void disconnect() {
        if (owner_) return; // a half-sent packet cannot be followed by another
        auto deadline = Clock::now() + std::chrono::seconds(1);
        drive(s_, f_.sock.get(), deadline, [&] { return libssh2_session_disconnect(s_, "tunnel closed"); });
    }

    Forwarder &f_;
    LIBSSH2_SESSION *s_;
    std::list<Conn> conns_;
    std::optional<std::pair<Conn *, Op>> owner_;
    Conn *opening_ = nullptr;
};

void run_forwarder(const std::shared_ptr<Forwarder> &f) noexcept {
    try {
        Loop(*f).run();
    } catch (...) {
        // Out of memory inside the loop: the tunnel ends and its clients see their connections close.
    }
    f->session.reset();
    f->sock.reset();
    // The listener and the signal stay open until the tunnel is dropped: its destructor still
    // uses them, and a closed number could meanwhile belong to someone else.
    --g_running;
}

} // namespace

std::unique_ptr<Tunnel> Tunnel::open(const TunnelOptions &o) {
    init_library();

    Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener) throw Error(fmt::format("bind local tunnel port: {}", os_error_message(errno)));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(listener.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(listener.get(), SOMAXCONN) != 0)
        throw Error(fmt::format("bind local tunnel port: {}", os_error_message(errno)));
    socklen_t addr_len = sizeof addr;
    if (::getsockname(listener.get(), reinterpret_cast<sockaddr *>(&addr), &addr_len) != 0)
        throw Error(fmt::format("local tunnel address: {}", os_error_message(errno)));
    const std::uint16_t port = ntohs(addr.sin_port);

    Fd sock = connect_tcp(o.host, o.port, o.step_limit);
    no_delay(sock.get());
    if (o.send_buffer_bytes > 0)
        ::setsockopt(sock.get(), SOL_SOCKET, SO_SNDBUF, &o.send_buffer_bytes, sizeof o.send_buffer_bytes);

    Session session(libssh2_session_init());
    if (!session) throw Error("ssh session: the session could not be created");
    libssh2_session_set_blocking(session.get(), 0);

    auto hs = drive(session.get(), sock.get(), Clock::now() + o.step_limit,
                    [&] { return libssh2_session_handshake(session.get(), sock.get()); });
    if (!hs) throw Error(fmt::format("ssh handshake: {}", limit_text(o.step_limit)));
    if (*hs != 0) throw Error(fmt::format("ssh handshake: {}", last_error(session.get())));

    check_host_key(session.get(), o);
    authenticate(session.get(), sock.get(), o);

    auto f = std::make_shared<Forwarder>();
    f->stop = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!f->stop) throw Error(fmt::format("ssh tunnel: {}", os_error_message(errno)));
    f->listener = std::move(listener);
    f->sock = std::move(sock);
    f->session = std::move(session);
    f->db_host = o.db_host;
    f->db_port = o.db_port;
    ++g_running;
    try {
        std::thread(run_forwarder, f).detach();
    } catch (...) {
        --g_running;
        throw;
    }
    return std::unique_ptr<Tunnel>(new Tunnel(f, port));
}

Tunnel::~Tunnel() {
    // Shutting the listener down refuses new connections at once (it leaves the listening state);
    // the forwarder closes it when it sees the signal, after which it only finishes what it has.
    ::shutdown(f_->listener.get(), SHUT_RDWR);
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(f_->stop.get(), &one, sizeof one);
}

std::size_t running_forwarders() {
    return g_running.load();
}

} // namespace korvanta::ssh
