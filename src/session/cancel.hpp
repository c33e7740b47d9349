#pragma once
// What stops a statement running on an open connection from outside it.
#include "drivers/mysql/mysql.hpp"
#include "drivers/pg/pg.hpp"
#include "drivers/sqlite/session.hpp"
#include "session/db_config.hpp"
#include "session/tls.hpp"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace korvanta::session {

struct PostgresCancel {
    std::shared_ptr<pg::CancelToken> cancel_token;
    std::shared_ptr<const TlsConfig> tls_config; // present whenever tls_mode is not Disable
    TlsMode tls_mode = TlsMode::Disable;
};

struct MySqlCancel {
    mysql::ConnectOptions connect_options;
    std::optional<std::int64_t> thread_id; // the server session running a statement now
};

struct SqliteCancel {
    std::shared_ptr<sqlite::InterruptHandle> interrupt_handle;
};

using CancelHandle = std::variant<PostgresCancel, MySqlCancel, SqliteCancel>;

/// Per connection id, the handle that cancels its running statement. One plain mutex, held only
/// for the map operation itself.
///
/// Runs: a command brackets each statement it may be cancelled in with begin_run/end_run, and a
/// canceller acts only through a CancelTicket of the run that is active. end_run waits until every
/// ticket of its run is gone, so a late cancel can never reach the next command on the connection.
class CancelRegistry {
public:
    /// Inserts, replacing (and dropping) a handle already under the id. Answers the handle's
    /// generation, never 0, which the connection keeps so that its close removes only its own.
    std::uint64_t register_cancel_handle(const std::string &id, CancelHandle handle);
    /// Sets or clears the running statement's server thread of a MySQL handle; nothing otherwise.
    void set_active_mysql_thread(const std::string &id, std::optional<std::int64_t> thread_id);
    /// A copy of the handle (shared parts by reference), or nullopt.
    std::optional<CancelHandle> take_cancel_handle(const std::string &id) const;
    /// Removes and drops the id's handle, if any; with a generation, only a handle of that one.
    void remove_cancel_handle(const std::string &id, std::uint64_t generation = 0);
    bool contains(const std::string &id) const;
    /// Same as remove_cancel_handle (the name callers used before).
    void remove(const std::string &id) { remove_cancel_handle(id); }

    /// Marks a cancellable run as started on the id's connection; returns its number.
    std::uint64_t begin_run(const std::string &id);
    /// Ends the run: later cancels find nothing, and this waits for cancels of it still in flight.
    void end_run(const std::string &id, std::uint64_t run);

    /// A cancel of the run active now; while it lives, that run cannot end.
    class CancelTicket {
    public:
        CancelTicket(CancelTicket &&) noexcept;
        CancelTicket &operator=(CancelTicket &&) = delete;
        ~CancelTicket();
        const CancelHandle &handle() const { return handle_; }

    private:
        friend class CancelRegistry;
        CancelTicket(CancelRegistry *reg, std::string id, std::uint64_t run, CancelHandle h)
            : reg_(reg), id_(std::move(id)), run_(run), handle_(std::move(h)) {}
        CancelRegistry *reg_;
        std::string id_;
        std::uint64_t run_;
        CancelHandle handle_;
    };
    /// A ticket for the id's active run, or nullopt when nothing runs (the cancel is then a no-op).
    std::optional<CancelTicket> begin_cancel(const std::string &id);
    /// Whether a cancel has reached the run: a long job checks it between its steps, since a
    /// server ignores a cancel that arrives while it runs no statement.
    bool cancel_requested(const std::string &id, std::uint64_t run) const;

private:
    struct Entry {
        std::optional<CancelHandle> handle; // nullopt: removed while a cancel was still in flight
        std::optional<std::uint64_t> active_run;
        std::map<std::uint64_t, int> in_flight; // run -> live tickets
        std::optional<std::uint64_t> cancelled_run;
        std::uint64_t generation = 0;
    };
    void end_cancel(const std::string &id, std::uint64_t run);

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::map<std::string, Entry> handles_;
    std::uint64_t next_run_ = 1;
    std::uint64_t next_generation_ = 1;
};

} // namespace korvanta::session
