#pragma once
// SQLite connections opened by db_connect: the user's own database file, with an interrupt
// handle that other threads may use safely even after the connection is closed.
#include "drivers/sqlite/sqlite.hpp"

#include <memory>
#include <mutex>
#include <string>

namespace korvanta::sqlite {

/// Interrupts the statement running on one connection. Detached (a no-op) once the connection
/// closes, so a late interrupt never touches freed memory.
class InterruptHandle {
public:
    explicit InterruptHandle(sqlite3 *db) : db_(db) {}
    /// Interrupts the running statement; does nothing once detached.
    void interrupt();
    /// Called by the owner right before it closes the connection.
    void detach();
    bool attached() const;

private:
    mutable std::mutex m_;
    sqlite3 *db_;
};

/// An open user database: READWRITE | CREATE | URI | NOMUTEX, foreign keys on, extension
/// loading off, nothing else changed. Closing detaches the interrupt handle first.
class SessionDb {
public:
    /// Opens `path` as given; throws sqlite::Error (korvanta::Error for a path holding a NUL).
    /// Without `create` a missing file is an error instead of a new empty database.
    static SessionDb open(const std::string &path, bool create = true);
    SessionDb(SessionDb &&) noexcept = default;
    SessionDb &operator=(SessionDb &&) noexcept;
    SessionDb(const SessionDb &) = delete;
    SessionDb &operator=(const SessionDb &) = delete;
    ~SessionDb();

    Db &db() { return db_; }
    const std::shared_ptr<InterruptHandle> &interrupt_handle() const { return interrupt_; }

private:
    SessionDb(Db db, std::shared_ptr<InterruptHandle> h) : db_(std::move(db)), interrupt_(std::move(h)) {}
    void close();
    Db db_;
    std::shared_ptr<InterruptHandle> interrupt_;
};

} // namespace korvanta::sqlite
