/*
 * Keeps secrets in a map behind one mutex, so calls from several threads take turns; entries()
 * answers a copy, which a test can inspect after the lock is released.
 */
#pragma once
#include "util/credentials.hpp"
#include "util/error.hpp"

#include <map>
#include <mutex>

namespace korvanta::test {

/// An in-memory credential store for tests that need no keyring.
class MemoryCredentials : public CredentialStore {
public:
    std::optional<std::string> get(const std::string &account) override {
        std::lock_guard lk(m_);
        auto it = entries_.find(account);
        // An unknown account is an ordinary answer here, whereas remove() throws for one.
        if (it == entries_.end()) return std::nullopt;
        return it->second;
    }
    void set(const std::string &account, const std::string &secret) override {
        std::lock_guard lk(m_);
        // Creates the entry or replaces the secret already there.
        entries_[account] = secret;
    }
    void remove(const std::string &account) override {
        std::lock_guard lk(m_);
        if (entries_.erase(account) == 0) throw Error("No matching entry found in secure storage");
    }
    std::map<std::string, std::string> entries() {
        std::lock_guard lk(m_);
        return entries_;
    }

private:
    std::mutex m_;
    std::map<std::string, std::string> entries_;
};

} // namespace korvanta::test
