#include "store/store.hpp"

#include "store/migrations.hpp"

namespace korvanta::store {

Store::Lease Store::cached(std::string_view sql) {
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        if (it->first == sql) {
            cache_.splice(cache_.begin(), cache_, it);
            return Lease(cache_.front().second);
        }
    }
    auto stmt = std::make_shared<sqlite::Stmt>(db_.prepare(sql));
    cache_.emplace_front(std::string(sql), stmt);
    if (cache_.size() > kStatementCacheSize) cache_.pop_back();
    return Lease(std::move(stmt));
}

Store open_store(const std::string &path) {
    auto db = sqlite::Db::open(path);
    run_store_migrations(db);
    return Store(std::move(db));
}

} // namespace korvanta::store
