/*
 * Opens TCP connections under a time limit, and shuts down a watched socket when its probe says
 * the server no longer answers. A Watch builds a shared entry and registers it with the single
 * Watcher; its destructor takes it out again. The watcher's thread collects due entries under the
 * mutex, releases the mutex while a probe runs, and takes it again to act on the answer. The
 * active flag, checked under that mutex, keeps the thread away from a descriptor whose Watch is
 * gone.
 */
#include "drivers/net/link_watch.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace korvanta::net {

using Clock = std::chrono::steady_clock;

// Owned jointly by the Watch and the thread. fd and probe are set before registration and not
// changed afterwards; tripped is atomic because it is read without the mutex.
struct Watch::Entry {
    int fd;
    std::function<bool()> probe;
    Clock::time_point next;
    bool active = true; // guarded by the watcher's mutex
    std::atomic<bool> tripped{false};
};

namespace {

// One thread serves every watch; it exists from the first watch until the process ends and is
// never torn down, so a statement still running at exit never meets a destroyed watcher.
class Watcher {
public:
    static Watcher &get() {
        static Watcher *w = new Watcher;
        return *w;
    }

    void add(const std::shared_ptr<Watch::Entry> &e) {
        std::lock_guard lk(m_);
        entries_.push_back(e);
        if (!started_) {
            started_ = true;
            std::thread([this] { run(); }).detach();
        }
    }

    // After this returns the thread does not touch the descriptor, so the caller may close it. A
    // probe already running is not waited for.
    void remove(const std::shared_ptr<Watch::Entry> &e) {
        std::lock_guard lk(m_);
        e->active = false;
        entries_.remove(e);
    }

private:
    void run() {
        std::unique_lock lk(m_);
        while (true) {
            // Nothing notifies cv_, so this is a sleep that frees the mutex; a probe due at 8 s
            // starts up to about half a second later.
            cv_.wait_for(lk, std::chrono::milliseconds(500));
            auto now = Clock::now();
            // These copies keep the entries alive while the mutex is free and entries_ may change.
            std::vector<std::shared_ptr<Watch::Entry>> due;
            for (auto &e : entries_)
                if (e->next <= now) due.push_back(e);
            for (auto &e : due) {
                lk.unlock();
                // A probe that throws counts as no answer.
                bool alive = false;
                try {
                    alive = e->probe();
                } catch (...) {
                }
                lk.lock();
                if (!e->active) continue;
                if (alive) {
                    e->next = Clock::now() + kQuietBeforeProbe;
                } else {
                    // Still registered, so the socket is still open and still the statement's.
                    e->tripped = true;
                    e->active = false;
                    ::shutdown(e->fd, SHUT_RDWR);
                    entries_.remove(e);
                }
            }
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::list<std::shared_ptr<Watch::Entry>> entries_;
    bool started_ = false;
};

} // namespace

int dial(const std::string &host, std::uint16_t port, std::chrono::milliseconds timeout) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_family = AF_UNSPEC;
    addrinfo *res = nullptr;
    std::string service = std::to_string(port);
    if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &res); rc != 0)
        throw std::runtime_error(gai_strerror(rc));
    std::unique_ptr<addrinfo, void (*)(addrinfo *)> guard(res, freeaddrinfo);
    std::string last = "no address";
    for (addrinfo *a = res; a; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            rc = ::poll(&p, 1, static_cast<int>(timeout.count()));
            if (rc == 0) {
                ::close(fd);
                last = "connection timed out";
                continue;
            }
            // Writable only means the attempt has ended; SO_ERROR says how, and goes into errno
            // for the shared failure branch below.
            int err = 0;
            socklen_t len = sizeof err;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            rc = err ? -1 : 0;
            if (err) errno = err;
        }
        if (rc != 0) {
            last = std::strerror(errno);
            ::close(fd);
            continue;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // 2500 ms becomes 2 s and 500000 us.
        timeval tv{static_cast<time_t>(timeout.count() / 1000),
                   static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        return fd;
    }
    throw std::runtime_error(last);
}

Watch::Watch(int fd, std::function<bool()> probe) : entry_(std::make_shared<Entry>()) {
    entry_->fd = fd;
    entry_->probe = std::move(probe);
    entry_->next = Clock::now() + kQuietBeforeProbe;
    // A negative fd gives an inert watch; the destructor repeats this test.
    if (fd >= 0) Watcher::get().add(entry_);
}

Watch::~Watch() {
    if (entry_->fd >= 0) Watcher::get().remove(entry_);
}

bool Watch::tripped() const {
    return entry_->tripped.load();
}

} // namespace korvanta::net
