#include "session/registries.hpp"

#include <algorithm>

namespace korvanta::session {

void ConnectionRegistry::insert(const std::string& id, std::shared_ptr<OpenConnection> conn) {
    remove(id);
    entries_.push_back({id, std::move(conn), Clock::now()});
    while (entries_.size() > capacity_) {
        Entry oldest = std::move(entries_.front());
        entries_.erase(entries_.begin());
        if (on_evict) on_evict(oldest.id);
        // `oldest` goes out of scope here, closing the connection.
    }
}

std::optional<ConnectionRegistry::Entry> ConnectionRegistry::remove(const std::string& id) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
    if (it == entries_.end()) return std::nullopt;
    Entry e = std::move(*it);
    entries_.erase(it);
    return e;
}

std::shared_ptr<OpenConnection> ConnectionRegistry::get(const std::string& id) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
    if (it == entries_.end()) return nullptr;
    Entry e = std::move(*it);
    entries_.erase(it);
    e.last_used = Clock::now();
    entries_.push_back(std::move(e));
    return entries_.back().conn;
}

std::shared_ptr<OpenConnection> ConnectionRegistry::peek(const std::string& id) const {
    for (const auto& e : entries_)
        if (e.id == id) return e.conn;
    return nullptr;
}

bool ConnectionRegistry::contains(const std::string& id) const { return peek(id) != nullptr; }

std::vector<std::string> ConnectionRegistry::ids() const {
    std::vector<std::string> out;
    for (const auto& e : entries_) out.push_back(e.id);
    return out;
}

void SshTunnelRegistry::remove(const std::string& id) {
    auto it = tunnels.find(id);
    if (it == tunnels.end()) return;
    auto tunnel = std::move(it->second);
    tunnels.erase(it);
}

void SshTunnelRegistry::clear() {
    auto old = std::move(tunnels);
    tunnels.clear();
}

void CancelRegistry::insert(const std::string& id, std::shared_ptr<CancelHandle> handle) {
    std::lock_guard lock(mutex_);
    handles_[id] = std::move(handle);
}

void CancelRegistry::remove(const std::string& id) {
    std::shared_ptr<CancelHandle> dropped;
    std::lock_guard lock(mutex_);
    auto it = handles_.find(id);
    if (it == handles_.end()) return;
    dropped = std::move(it->second);
    handles_.erase(it);
}

std::shared_ptr<CancelHandle> CancelRegistry::get(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto it = handles_.find(id);
    return it == handles_.end() ? nullptr : it->second;
}

bool CancelRegistry::contains(const std::string& id) const { return get(id) != nullptr; }

void FairMutex::lock() {
    std::unique_lock lk(m_);
    unsigned long ticket = next_++;
    cv_.wait(lk, [&] { return serving_ == ticket; });
}

void FairMutex::unlock() {
    {
        std::lock_guard lk(m_);
        ++serving_;
    }
    cv_.notify_all();
}

bool FairMutex::try_lock() {
    std::lock_guard lk(m_);
    if (serving_ != next_) return false;
    ++next_;
    return true;
}

} // namespace korvanta::session
