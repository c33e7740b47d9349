/*
 * Manages open connections, the turns commands take on them, SSH tunnels and the cancelling of
 * running statements. A command finds its slot under the registry lock, lets that lock go, then
 * queues on the slot; the turn ends when its ConnectionUse is destroyed. Slots are shared, so one
 * dropped from the registry lives on until its last user is done. Cancels follow their own path:
 * begin_run marks a run as cancellable, begin_cancel pins it with a ticket, and end_run waits for
 * such tickets before the connection moves on.
 */
#include "session/registries.hpp"

#include "util/error.hpp"

#include <algorithm>

namespace korvanta::session {

// ---- ConnectionRegistry ----

std::shared_ptr<ConnectionSlot> ConnectionRegistry::find(const std::string &id) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto &e) { return e.first == id; });
    if (it == entries_.end()) return nullptr;
    // Splicing relinks the list node, so iterators stay valid and the slot is not touched. Being
    // last marks it as most recently used.
    entries_.splice(entries_.end(), entries_, it);
    return entries_.back().second;
}

OpenConnection *ConnectionRegistry::get_open_connection(const std::string &id) {
    auto slot = find(id);
    return slot ? slot->peek() : nullptr;
}

void ConnectionRegistry::insert_open_connection(const std::string &id, OpenConnection conn, std::string database,
                                                std::uint64_t cancel_generation) {
    // Removing the same id first keeps ids unique and spares the others: with five entries and
    // capacity 5, inserting a known id again goes to four, then five, and evicts nobody.
    if (auto old = remove_open_connection(id)) old->retire(); // without the hook
    entries_.emplace_back(id,
                          std::make_shared<ConnectionSlot>(std::move(conn), std::move(database), cancel_generation));
    while (entries_.size() > capacity_) {
        // The entry leaves the list before the hook runs, so the registry no longer contains the
        // id by then. The local pointer keeps the slot alive for retire().
        auto oldest = std::move(entries_.front());
        entries_.pop_front();
        if (on_evict) on_evict(oldest.first);
        oldest.second->retire(); // after the hook has heard its id
    }
}

std::shared_ptr<ConnectionSlot> ConnectionRegistry::remove_open_connection(const std::string &id) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto &e) { return e.first == id; });
    if (it == entries_.end()) return nullptr;
    auto out = std::move(it->second);
    entries_.erase(it);
    return out;
}

OpenConnection *ConnectionRegistry::peek(const std::string &id) {
    for (auto &e : entries_)
        if (e.first == id) return e.second->peek();
    return nullptr;
}

std::optional<std::string> ConnectionRegistry::session_database(const std::string &id) const {
    // Looking here does not change the recency order. An absent id and a connection opened without
    // a database name both give nullopt.
    for (const auto &e : entries_)
        if (e.first == id) return e.second->database().empty() ? std::nullopt : std::optional(e.second->database());
    return std::nullopt;
}

bool ConnectionRegistry::contains(const std::string &id) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const auto &e) { return e.first == id; });
}

std::vector<std::string> ConnectionRegistry::ids() const {
    std::vector<std::string> out;
    for (const auto &e : entries_)
        out.push_back(e.first);
    return out;
}

// ---- ConnectionSlot ----

OpenConnection *ConnectionSlot::acquire() {
    std::unique_lock lk(m_);
    // Each caller draws a number and waits until serving_ reaches it. With next_ at 3 and serving_
    // at 1, the caller gets 3 and waits for turns 1 and 2 to end.
    const unsigned long turn = next_++;
    cv_.wait(lk, [&] { return serving_ == turn; });
    // Each drawn number must be passed on, even on a closed slot, or the callers behind it would
    // wait for ever.
    if (retired_ || !conn_) {
        // Closed while this caller waited: the turn passes on unused.
        ++serving_;
        lk.unlock();
        cv_.notify_all();
        return nullptr;
    }
    // While busy_ is set, retire() leaves conn_ alone, so the returned pointer stays valid until
    // release().
    busy_ = true;
    return &*conn_;
}

// Call it once per successful acquire(); an extra call would advance serving_ past a number still
// in use.
void ConnectionSlot::release() {
    std::optional<OpenConnection> dying;
    {
        std::lock_guard lk(m_);
        busy_ = false;
        ++serving_;
        // A retirement that came during the turn is completed here. Swapping the connection out
        // lets its destructor run without blocking others on m_.
        if (retired_ && conn_) dying.swap(conn_);
    }
    if (dying) {
        dying.reset(); // closes the connection, outside the lock
        std::lock_guard lk(m_);
        // Set after the destructor has finished, so close() does not return while the connection
        // is still shutting down.
        closed_ = true;
    }
    // All waiters are woken because each waits for its own number; waking a single one could pick
    // the wrong caller.
    cv_.notify_all();
}

std::size_t ConnectionSlot::waiting() {
    std::lock_guard lk(m_);
    // The difference counts every unfinished number, including the holder's. With next_ 5,
    // serving_ 2 and a holder, 3 - 1 gives 2 waiting.
    return static_cast<std::size_t>(next_ - serving_) - (busy_ ? 1 : 0);
}

void ConnectionSlot::retire() {
    std::optional<OpenConnection> dying;
    {
        std::lock_guard lk(m_);
        // Set even when the slot is busy, so callers already queued get nullptr from acquire()
        // when their turn comes.
        retired_ = true;
        if (busy_) return; // the command using it closes it when done
        dying.swap(conn_); // empty when someone else is closing it already
    }
    if (dying) {
        dying.reset();
        std::lock_guard lk(m_);
        closed_ = true;
    }
    cv_.notify_all();
}

void ConnectionSlot::close(std::optional<std::chrono::milliseconds> sever_after) {
    // The calling thread must not hold a turn on this slot, since the last wait below would then
    // never end.
    retire();
    std::unique_lock lk(m_);
    // Severing happens under m_, so release() cannot take conn_ away meanwhile. A SQLite
    // connection has no socket and is simply waited for.
    if (sever_after && !cv_.wait_for(lk, *sever_after, [&] { return closed_; }) && busy_ && conn_) {
        // The command holding it keeps the connection alive until it lets go, which it now does at once.
        if (auto *pg = std::get_if<PostgresConnection>(&*conn_); pg && pg->client) pg->client->sever();
        if (auto *my = std::get_if<MySqlConnection>(&*conn_); my && my->pool) my->pool->sever();
    }
    cv_.wait(lk, [&] { return closed_; });
}

// ---- ConnectionTurns ----

OpenConnection *ConnectionTurns::find(const std::string &id) {
    // A command naming the same id again reuses its turn; queueing a second time would make it
    // wait for itself.
    for (auto &[held, use] : uses_)
        if (held == id) return use.get();
    std::shared_ptr<ConnectionSlot> slot;
    {
        // The registry lock ends with this block. Holding it during acquire() would stall commands
        // on other connections.
        auto reg = open_.lock();
        slot = reg->find(id);
    }
    if (!slot) return nullptr;
    OpenConnection *conn = slot->acquire();
    if (!conn) return nullptr;
    // The ConnectionUse gives the turn back when destroyed. Its move constructor empties the
    // source, so growth of the vector does not release a turn early.
    uses_.emplace_back(id, ConnectionUse(std::move(slot), conn));
    return conn;
}

OpenConnection &ConnectionTurns::require(const std::string &id) {
    OpenConnection *conn = find(id);
    if (!conn) throw Error("Connection not found");
    return *conn;
}

// ---- SSH tunnels ----

std::optional<SshSettings> ssh_settings_from_config(const DbConfig &c) {
    // No SSH host means no tunnel is wanted, whatever the other SSH fields hold.
    if (!c.ssh_host || c.ssh_host->empty()) return std::nullopt;
    SshSettings s;
    s.host = *c.ssh_host;
    // Callers refuse out-of-range ports first (check_ssh_port).
    s.port = c.ssh_port && *c.ssh_port >= 0 && *c.ssh_port <= 65535 ? static_cast<std::uint16_t>(*c.ssh_port) : 22;
    s.user = c.ssh_user.value_or("");
    s.auth_method = c.ssh_auth_method.value_or("password");
    s.password = c.ssh_password;
    s.private_key_path = c.ssh_private_key_path;
    s.passphrase = c.ssh_passphrase;
    return s;
}

void check_ssh_port(const DbConfig &c) {
    // An absent port passes and later becomes 22; 0 or 70000 is refused.
    if (c.ssh_port && (*c.ssh_port < 1 || *c.ssh_port > 65535)) throw Error(kSshPortText);
}

void SshTunnelRegistry::insert_ssh_tunnel(const std::string &key, std::unique_ptr<SshTunnel> tunnel) {
    // The former tunnel is held in a local, so it is destroyed after the new one is in place. For
    // a new key it is null.
    auto old = std::move(tunnels[key]);
    tunnels[key] = std::move(tunnel);
}

void SshTunnelRegistry::remove_ssh_tunnel(const std::string &key) {
    auto it = tunnels.find(key);
    if (it == tunnels.end()) return;
    auto tunnel = std::move(it->second);
    tunnels.erase(it);
}

void SshTunnelRegistry::close_all_ssh_tunnels() {
    auto old = std::move(tunnels);
    // A moved-from container has an unspecified state, so it is emptied explicitly.
    tunnels.clear();
}

std::optional<std::uint16_t> SshTunnelRegistry::ssh_tunnel_port(const std::string &key) const {
    auto it = tunnels.find(key);
    if (it == tunnels.end() || !it->second) return std::nullopt;
    return it->second->local_port();
}

// ---- CancelRegistry ----

std::uint64_t CancelRegistry::register_cancel_handle(const std::string &id, CancelHandle handle) {
    // Declared before the lock guard and therefore destroyed after it: the old handle's destructor
    // runs with the mutex free.
    std::optional<CancelHandle> dropped;
    std::lock_guard lock(mutex_);
    auto &e = handles_[id];
    dropped = std::move(e.handle);
    e.handle = std::move(handle);
    // The new number separates this registration from earlier ones of the same id, which
    // remove_cancel_handle compares.
    e.generation = next_generation_++;
    return e.generation;
}

void CancelRegistry::set_active_mysql_thread(const std::string &id, std::optional<std::int64_t> thread_id) {
    std::lock_guard lock(mutex_);
    auto it = handles_.find(id);
    if (it == handles_.end() || !it->second.handle) return;
    if (auto *m = std::get_if<MySqlCancel>(&*it->second.handle)) m->thread_id = thread_id;
}

// Despite the name this hands out a copy and leaves the entry registered.
std::optional<CancelHandle> CancelRegistry::take_cancel_handle(const std::string &id) const {
    std::lock_guard lock(mutex_);
    auto it = handles_.find(id);
    if (it == handles_.end()) return std::nullopt;
    return it->second.handle;
}

void CancelRegistry::remove_cancel_handle(const std::string &id, std::uint64_t generation) {
    std::optional<CancelHandle> dropped;
    std::lock_guard lock(mutex_);
    auto it = handles_.find(id);
    if (it == handles_.end()) return;
    // A handle registered since by a new connection of the id is that connection's to remove.
    if (generation != 0 && it->second.generation != generation) return;
    // If a reconnect raised the generation from 7 to 8, a late removal with 7 has already
    // returned; 0 removes whichever handle is there.
    dropped = std::move(it->second.handle);
    it->second.handle.reset();
    it->second.active_run.reset();
    // A cancel still working with the entry keeps its bookkeeping until it ends.
    if (it->second.in_flight.empty()) handles_.erase(it);
}

bool CancelRegistry::contains(const std::string &id) const {
    std::lock_guard lock(mutex_);
    auto it = handles_.find(id);
    return it != handles_.end() && it->second.handle.has_value();
}

std::uint64_t CancelRegistry::begin_run(const std::string &id) {
    std::lock_guard lock(mutex_);
    // A run gets a number even without a handle, so callers can pair it with end_run regardless.
    std::uint64_t run = next_run_++;
    auto it = handles_.find(id);
    if (it != handles_.end() && it->second.handle) it->second.active_run = run;
    return run;
}

void CancelRegistry::end_run(const std::string &id, std::uint64_t run) {
    std::unique_lock lock(mutex_);
    auto it = handles_.find(id);
    if (it == handles_.end()) return;
    // Clearing the active run first stops new cancels from joining; the wait then outlasts those
    // under way, which could otherwise hit the connection's next statement.
    if (it->second.active_run == run) it->second.active_run.reset();
    cv_.wait(lock, [&] {
        // Looked up afresh on each check, because the entry may be erased while the wait has
        // released the mutex.
        auto e = handles_.find(id);
        return e == handles_.end() || e->second.in_flight.count(run) == 0;
    });
}

std::optional<CancelRegistry::CancelTicket> CancelRegistry::begin_cancel(const std::string &id) {
    std::lock_guard lock(mutex_);
    auto it = handles_.find(id);
    if (it == handles_.end() || !it->second.handle || !it->second.active_run) return std::nullopt;
    std::uint64_t run = *it->second.active_run;
    // Counting under the same lock as the active_run test leaves no gap: end_run either sees this
    // cancel or has already made it impossible.
    ++it->second.in_flight[run];
    it->second.cancelled_run = run;
    return CancelTicket(this, id, run, *it->second.handle);
}

bool CancelRegistry::cancel_requested(const std::string &id, std::uint64_t run) const {
    std::lock_guard lock(mutex_);
    auto it = handles_.find(id);
    // Run numbers are not reused, so a mark left by an earlier run does not match a later one.
    return it != handles_.end() && it->second.cancelled_run == run;
}

void CancelRegistry::end_cancel(const std::string &id, std::uint64_t run) {
    {
        std::lock_guard lock(mutex_);
        auto it = handles_.find(id);
        if (it == handles_.end()) return;
        auto f = it->second.in_flight.find(run);
        // Two cancels of one run count 2; the first to end leaves 1, and the second erases the
        // count, which lets end_run go on.
        if (f != it->second.in_flight.end() && --f->second == 0) it->second.in_flight.erase(f);
        // An entry removed while the cancel ran goes now.
        if (!it->second.handle && it->second.in_flight.empty()) handles_.erase(it);
    }
    cv_.notify_all();
}

// The source loses its registry pointer, so a moved ticket ends its cancel once, not twice.
CancelRegistry::CancelTicket::CancelTicket(CancelTicket &&o) noexcept
    : reg_(std::exchange(o.reg_, nullptr)), id_(std::move(o.id_)), run_(o.run_), handle_(std::move(o.handle_)) {}

CancelRegistry::CancelTicket::~CancelTicket() {
    if (reg_) reg_->end_cancel(id_, run_);
}

// ---- FairMutex ----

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
    // Equal counters mean nobody holds the lock or queues for it. With both at 4 the caller
    // becomes number 4 at once; otherwise it fails rather than overtake a waiter.
    if (serving_ != next_) return false;
    ++next_;
    return true;
}

} // namespace korvanta::session
