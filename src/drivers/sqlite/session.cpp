/*
 * Opens a user's database file and pairs the connection with a shared interrupt handle that may
 * outlive it. The handle's mutex covers both the interrupt call and the detach, so closing waits
 * for an interrupt in progress and later ones find a null pointer. This depends on detaching
 * before the close.
 */
#include "drivers/sqlite/session.hpp"

#include "util/error.hpp"

#include <sqlite3.h>

namespace korvanta::sqlite {

void InterruptHandle::interrupt() {
    std::lock_guard lk(m_);
    if (db_) sqlite3_interrupt(db_);
}

void InterruptHandle::detach() {
    std::lock_guard lk(m_);
    db_ = nullptr;
}

bool InterruptHandle::attached() const {
    std::lock_guard lk(m_);
    return db_ != nullptr;
}

SessionDb SessionDb::open(const std::string &path, bool create) {
    // A NUL would silently cut the path short and open another file.
    if (path.find('\0') != std::string::npos) throw korvanta::Error("file name contains a NUL character");
    sqlite3 *raw = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    if (rc != SQLITE_OK) {
        // Read code and message before closing, as both belong to the handle. The low byte is the
        // primary code: 526 & 0xff gives 14.
        const int ext = raw ? sqlite3_extended_errcode(raw) : rc;
        std::string msg = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        if (raw) sqlite3_close_v2(raw);
        throw Error(ext & 0xff, ext, std::move(msg));
    }
    sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_FKEY, 1, nullptr);
    sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    Db db = Db::adopt(raw);
    auto h = std::make_shared<InterruptHandle>(raw);
    return SessionDb(std::move(db), std::move(h));
}

SessionDb &SessionDb::operator=(SessionDb &&o) noexcept {
    if (this != &o) {
        // A defaulted move would close the old database while its interrupt handle still pointed
        // at it.
        close();
        db_ = std::move(o.db_);
        interrupt_ = std::move(o.interrupt_);
    }
    return *this;
}

SessionDb::~SessionDb() {
    close();
}

void SessionDb::close() {
    // The handle is null after a move, so closing a moved-from session does nothing.
    if (interrupt_) interrupt_->detach();
    db_.close();
}

} // namespace korvanta::sqlite
