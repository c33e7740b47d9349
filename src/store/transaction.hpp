#pragma once
#include "drivers/sqlite/sqlite.hpp"

#include <type_traits>

namespace korvanta::store {

/// Runs `fn` so that all of its writes land or none do. A savepoint rather than BEGIN, so an
/// operation also nests inside a caller's transaction (the import inserts many connections).
template <class F> auto atomically(sqlite::Db &db, F &&fn) {
    db.exec("SAVEPOINT korvanta_op");
    try {
        if constexpr (std::is_void_v<decltype(fn())>) {
            fn();
            db.exec("RELEASE korvanta_op");
        } else {
            auto r = fn();
            db.exec("RELEASE korvanta_op");
            return r;
        }
    } catch (...) {
        try {
            db.exec("ROLLBACK TO korvanta_op");
            db.exec("RELEASE korvanta_op");
        } catch (...) {
        }
        throw;
    }
}

/// The ids in first-seen order, each once.
std::vector<std::string> unique_ids(const std::vector<std::string> &ids);

} // namespace korvanta::store
