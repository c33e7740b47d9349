#pragma once
#include <optional>
#include <string>

namespace korvanta {

/// The operating system's credential store, one secret per account name.
/// Failures throw korvanta::Error with the text the user sees.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    /// The secret, or nullopt when the account has no entry.
    virtual std::optional<std::string> get(const std::string &account) = 0;
    virtual void set(const std::string &account, const std::string &secret) = 0;
    /// Removing an absent entry is reported by the store as an error.
    virtual void remove(const std::string &account) = 0;
};

} // namespace korvanta
