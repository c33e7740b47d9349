#pragma once
#include "drivers/sqlite/sqlite.hpp"

#include <string>

namespace korvanta::store {

/// The one connection to korvanta.db.
class Store {
public:
    explicit Store(sqlite::Db db) : db_(std::move(db)) {}
    sqlite::Db& db() { return db_; }

private:
    sqlite::Db db_;
};

/// Opens (creating when missing) and migrates the store file.
Store open_store(const std::string& path);

} // namespace korvanta::store
