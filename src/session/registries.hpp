#pragma once
// The three registries that live in AppState: open connections (with LRU eviction), SSH tunnels
// and cancel handles, plus the FIFO-fair mutex that guards the open connections.
#include "session/cancel.hpp"
#include "session/open_connection.hpp"
#include "session/ssh.hpp"
#include "util/guarded.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvanta::session {

/// One open connection with its own FIFO turn-taking: commands on it run one at a time in
/// arrival order, while commands on other connections run beside them. Closing never happens
/// under a running command: a retired slot is closed by whoever holds it when that one is done.
class ConnectionSlot {
public:
    explicit ConnectionSlot(OpenConnection conn, std::string database = {}, std::uint64_t cancel_generation = 0)
        : database_(std::move(database)), conn_(std::move(conn)), cancel_generation_(cancel_generation) {}
    ConnectionSlot(const ConnectionSlot &) = delete;
    ConnectionSlot &operator=(const ConnectionSlot &) = delete;

    /// Waits for this caller's turn; nullptr (and no turn held) once the connection is closed.
    OpenConnection *acquire();
    /// Ends the turn taken by a successful acquire.
    void release();
    /// Takes the connection out of service without waiting: it closes at once when idle, else
    /// when the command using it now is done. Commands still waiting find it closed.
    void retire();
    /// retire(), then waits until the connection is closed. With `sever_after`, a command still
    /// running on it then has its socket shut down (a statement on a dead path would wait for
    /// ever), so it fails with "connection lost" and the connection closes.
    void close(std::optional<std::chrono::milliseconds> sever_after = std::nullopt);
    /// The connection, without taking a turn (tests and the caller holding a turn only).
    OpenConnection *peek() { return conn_ ? &*conn_ : nullptr; }
    /// How many callers are queued for a turn now, besides the one holding it.
    std::size_t waiting();
    /// The generation of the cancel handle registered with this connection (0: none given).
    std::uint64_t cancel_generation() const { return cancel_generation_; }
    /// The database the connection was opened on as the caller named it; empty when none was named.
    const std::string &database() const { return database_; }

private:
    const std::string database_;
    std::mutex m_;
    std::condition_variable cv_;
    unsigned long next_ = 0, serving_ = 0;
    bool busy_ = false, retired_ = false, closed_ = false;
    std::optional<OpenConnection> conn_;
    std::uint64_t cancel_generation_;
};

/// A turn on one open connection; the connection is reachable while it lives.
class ConnectionUse {
public:
    ConnectionUse(std::shared_ptr<ConnectionSlot> slot, OpenConnection *conn) : slot_(std::move(slot)), conn_(conn) {}
    ConnectionUse(ConnectionUse &&o) noexcept : slot_(std::move(o.slot_)), conn_(std::exchange(o.conn_, nullptr)) {}
    ConnectionUse &operator=(ConnectionUse &&) = delete;
    ~ConnectionUse() {
        if (slot_ && conn_) slot_->release();
    }
    OpenConnection &operator*() const { return *conn_; }
    OpenConnection *operator->() const { return conn_; }
    OpenConnection *get() const { return conn_; }

private:
    std::shared_ptr<ConnectionSlot> slot_;
    OpenConnection *conn_;
};

/// Open connections keyed by saved-connection id, in recency order (first = least recently
/// used). At most `capacity` remain after every insert; the hook hears each evicted id before
/// its connection closes. Read and changed only by a holder of the open_connections lock.
class ConnectionRegistry {
public:
    explicit ConnectionRegistry(std::size_t capacity = 5) : capacity_(capacity) {}

    /// The slot of the id, moved to the most recent place; nullptr when absent. Commands take a
    /// turn on it (ConnectionTurns) after letting the registry lock go.
    std::shared_ptr<ConnectionSlot> find(const std::string &id);
    /// find(), reaching into the slot without a turn: for a caller that knows nothing else uses
    /// the connection (tests, single-threaded set-up).
    OpenConnection *get_open_connection(const std::string &id);
    /// Stores a newly opened connection as the most recent: an entry of the same id is retired
    /// first (no hook), then the least recently used ones beyond capacity are evicted. A retired
    /// connection closes at once when idle, else as soon as its running command ends; nothing
    /// here waits for that command.
    /// `cancel_generation`: what register_cancel_handle answered for this connection's handle.
    void insert_open_connection(const std::string &id, OpenConnection conn, std::string database = {},
                                std::uint64_t cancel_generation = 0);
    /// The database the open connection of the id was opened on, when one was named.
    std::optional<std::string> session_database(const std::string &id) const;
    /// Takes the entry out without the hook; the caller closes it (ConnectionSlot::close, after
    /// letting the registry lock go, since that waits for the connection's running command).
    std::shared_ptr<ConnectionSlot> remove_open_connection(const std::string &id);

    /// Same as remove_open_connection (the name callers used before).
    std::shared_ptr<ConnectionSlot> remove(const std::string &id) { return remove_open_connection(id); }

    /// The connection without touching the order (tests).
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
    std::list<std::pair<std::string, std::shared_ptr<ConnectionSlot>>> entries_;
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

/// The open connections; the lock is held only to look up, insert or remove an entry.
using OpenConnections = Guarded<ConnectionRegistry, FairMutex>;

/// The turns one command takes on open connections: require() looks the id up under the registry
/// lock alone, then waits for that connection's turn (FIFO); commands on other connections never
/// wait for it. The turns end with this object. A command that reads two connections holds one
/// turn at a time (release() between them), so two such commands can never wait for each other.
class ConnectionTurns {
public:
    explicit ConnectionTurns(OpenConnections &open) : open_(open) {}
    ConnectionTurns(const ConnectionTurns &) = delete;
    ConnectionTurns &operator=(const ConnectionTurns &) = delete;
    /// The connection of the id; Error("Connection not found") when it is not open or was closed
    /// while this command waited for its turn.
    OpenConnection &require(const std::string &id);
    /// Like require, but nullptr instead of the error.
    OpenConnection *find(const std::string &id);
    /// Lets every turn go (the connections may close afterwards).
    void release() { uses_.clear(); }

private:
    OpenConnections &open_;
    std::vector<std::pair<std::string, ConnectionUse>> uses_;
};

} // namespace korvanta::session
