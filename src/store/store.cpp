#include "store/store.hpp"

#include "store/migrations.hpp"

namespace korvanta::store {

Store open_store(const std::string& path) {
    auto db = sqlite::Db::open(path);
    migrate(db);
    return Store(std::move(db));
}

} // namespace korvanta::store
