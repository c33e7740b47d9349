#include "store/store.hpp"

#include "store/migrations.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // Hosts, user names and the query history: readable by the user alone, also a file made by an
    // earlier version. SQLite gives its journal files the mode of the database file.
    int fd = path == ":memory:" ? -1 : ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        (void)::fchmod(fd, 0600);
        ::close(fd);
    }
    auto db = sqlite::Db::open(path);
    run_store_migrations(db);
    return Store(std::move(db));
}

} // namespace korvanta::store
