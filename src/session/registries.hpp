#pragma once
// The three registries that live in AppState. Engine connections, tunnels and cancel handles
// are defined by the session layer; the registries only own and order them.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvanta::session {

/// One open database connection (SQLite, PostgreSQL or a MySQL pool). Destroying it closes it.
class OpenConnection {
public:
    virtual ~OpenConnection() = default;
    /// "sqlite", "postgres" or "mysql".
    virtual std::string engine() const = 0;
};

/// Open connections keyed by saved-connection id, least recently used first.
class ConnectionRegistry {
public:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        std::string id;
        std::shared_ptr<OpenConnection> conn;
        Clock::time_point last_used;
    };

    explicit ConnectionRegistry(std::size_t capacity = 5) : capacity_(capacity) {}

    /// Replaces an entry of the same id, appends as most recent, evicts beyond capacity.
    void insert(const std::string& id, std::shared_ptr<OpenConnection> conn);
    /// Takes the entry out without calling the hook.
    std::optional<Entry> remove(const std::string& id);
    /// The connection, marked as just used; nullptr when absent.
    std::shared_ptr<OpenConnection> get(const std::string& id);
    /// The connection without touching its order.
    std::shared_ptr<OpenConnection> peek(const std::string& id) const;
    bool contains(const std::string& id) const;
    std::size_t size() const { return entries_.size(); }
    std::size_t capacity() const { return capacity_; }
    /// Ids, least recently used first.
    std::vector<std::string> ids() const;

    std::function<void(const std::string&)> on_evict;

private:
    std::vector<Entry> entries_;
    std::size_t capacity_;
};

/// One open SSH tunnel; destroying it closes it.
class SshTunnel {
public:
    virtual ~SshTunnel() = default;
    virtual int local_port() const = 0;
};

/// Opens SSH tunnels; holds no data of its own.
class SshTunnelOpener {};

struct SshTunnelRegistry {
    std::map<std::string, std::unique_ptr<SshTunnel>> tunnels;
    SshTunnelOpener opener;

    void remove(const std::string& id);
    void clear();
};

/// What cancels one connection's running query from outside.
class CancelHandle {
public:
    virtual ~CancelHandle() = default;
    virtual void cancel() = 0;
};

class CancelRegistry {
public:
    void insert(const std::string& id, std::shared_ptr<CancelHandle> handle);
    void remove(const std::string& id);
    std::shared_ptr<CancelHandle> get(const std::string& id) const;
    bool contains(const std::string& id) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<CancelHandle>> handles_;
};

/// A FIFO-fair mutex: waiters get the lock in arrival order, so one busy command cannot starve others.
class FairMutex {
public:
    void lock();
    void unlock();
    bool try_lock();

private:
    std::mutex m_;
    std::condition_variable cv_;
    unsigned long next_ = 0;
    unsigned long serving_ = 0;
};

/// A FairMutex that owns its value.
template <class T> class FairGuarded {
public:
    template <class... A> explicit FairGuarded(A&&... a) : value_(std::forward<A>(a)...) {}
    class Locked {
    public:
        Locked(FairMutex& m, T& v) : lock_(m), value_(&v) {}
        T* operator->() { return value_; }
        T& operator*() { return *value_; }

    private:
        std::unique_lock<FairMutex> lock_;
        T* value_;
    };
    Locked lock() { return Locked(mutex_, value_); }

private:
    FairMutex mutex_;
    T value_;
};

} // namespace korvanta::session
