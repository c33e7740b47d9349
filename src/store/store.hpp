#pragma once
#include "drivers/sqlite/sqlite.hpp"

#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace korvanta::store {

/// The one connection to korvanta.db, with a small cache of prepared statements.
/// AppState's `store` mutex serialises every use.
class Store {
public:
    static constexpr std::size_t kStatementCacheSize = 16;

    explicit Store(sqlite::Db db) : db_(std::move(db)) {}
    Store(Store &&) = default;
    Store &operator=(Store &&) = default;

    sqlite::Db &db() { return db_; }

    /// A cached statement, reset (bindings cleared) when the lease ends.
    class Lease {
    public:
        explicit Lease(std::shared_ptr<sqlite::Stmt> s) : stmt_(std::move(s)) {}
        Lease(Lease &&) = default;
        Lease &operator=(Lease &&) = default;
        ~Lease() {
            if (stmt_) stmt_->reset();
        }
        sqlite::Stmt &operator*() { return *stmt_; }
        sqlite::Stmt *operator->() { return stmt_.get(); }

    private:
        std::shared_ptr<sqlite::Stmt> stmt_;
    };

    /// Prepares `sql` once and keeps it; the least recently used statement is dropped first.
    Lease cached(std::string_view sql);

    std::size_t cached_count() const { return cache_.size(); }

private:
    // Cached statements must be finalised before the connection closes: declared after db_.
    sqlite::Db db_;
    std::list<std::pair<std::string, std::shared_ptr<sqlite::Stmt>>> cache_; // most recent first
};

/// Opens (creating when missing) and migrates the store file.
Store open_store(const std::string &path);

} // namespace korvanta::store
