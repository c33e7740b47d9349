#pragma once
// The three registries that live in AppState: open connections (with LRU eviction), SSH tunnels
// and cancel handles, plus the FIFO-fair mutex that guards the open connections.
#include "session/cancel.hpp"
#include "session/open_connection.hpp"
#include "session/ssh.hpp"
#include "util/guarded.hpp"

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvanta::session {

/// Open connections keyed by saved-connection id, in recency order (first = least recently
/// used). At most `capacity` remain after every insert; the hook hears each evicted id before
/// its connection closes. Read and changed only by a holder of the open_connections lock.
class ConnectionRegistry {
public:
    explicit ConnectionRegistry(std::size_t capacity = 5) : capacity_(capacity) {}

    /// The connection of the id, moved to the most recent place; nullptr when absent. Valid while
    /// the caller holds the lock, also across further lookups (two connections at once).
    OpenConnection *get_open_connection(const std::string &id);
    /// get_open_connection, or Error("Connection not found") when the id is not open.
    OpenConnection &require(const std::string &id);
    /// Stores a newly opened connection as the most recent: an entry of the same id is closed
    /// first (no hook), then the least recently used ones beyond capacity are evicted.
    void insert_open_connection(const std::string &id, OpenConnection conn);
    /// Takes the entry out without the hook; the caller closes it by dropping it.
    std::optional<OpenConnection> remove_open_connection(const std::string &id);

    /// Same as remove_open_connection (the name callers used before).
    std::optional<OpenConnection> remove(const std::string &id) { return remove_open_connection(id); }

    /// The connection without touching the order.
    OpenConnection *peek(const std::string &id);
    bool contains(const std::string &id) const;
    std::size_t size() const { return entries_.size(); }
    std::size_t capacity() const { return capacity_; }
    /// Ids, least recently used first.
    std::vector<std::string> ids() const;

    /// Told the id of each evicted connection; installed once by the start-up step.
    std::function<void(const std::string &)> on_evict;

private:
    // A list, so that moving an entry to the end never moves the connection it holds.
    std::list<std::pair<std::string, OpenConnection>> entries_;
    std::size_t capacity_;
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

/// The open connections, reached in arrival order.
using OpenConnections = Guarded<ConnectionRegistry, FairMutex>;

} // namespace korvanta::session
