#include "drivers/ssh/forward.hpp"

#include "drivers/ssh/tunnel.hpp"
#include "util/error.hpp"

#include <fmt/format.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace korvanta::ssh {

namespace detail {

namespace {

std::atomic<std::size_t> g_running{0};
// Readable once the process is exiting: every forwarder watches it and stops calling libssh2, so
// none is inside libssh2 or OpenSSL while their exit-time cleanup runs.
int g_exit_signal = -1;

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

void init_library() {
    static std::once_flag once;
    std::call_once(once, [] {
        libssh2_init(0);
        g_exit_signal = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // Registered after the crypto library's own handler, so it runs before that one.
        if (g_exit_signal >= 0) std::atexit(stop_forwarders_at_exit);
    });
}

void start_forwarder(std::shared_ptr<Forwarder> f) {
    ++g_running;
    try {
        std::thread(run_forwarder, std::move(f)).detach();
    } catch (...) {
        --g_running;
        throw;
    }
}

} // namespace detail

std::size_t running_forwarders() {
    return detail::g_running.load();
}

} // namespace korvanta::ssh
