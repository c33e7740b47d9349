#pragma once
// The credential store on Linux: the freedesktop Secret Service through libsecret.
#include "util/credentials.hpp"

#include <chrono>
#include <memory>

namespace korvanta::shell {

inline constexpr const char *kSecretService = "com.osterhavelin.korvanta";
inline constexpr const char *kSecretWithNulText =
    "The secret contains a NUL character, which the system keyring cannot store";

/// Entries carry the attributes service (the application identifier) and account. Every call is
/// bounded by `timeout`: a keyring that never answers (a prompt nobody sees) fails instead of hanging.
class SecretCredentialStore : public CredentialStore {
public:
    explicit SecretCredentialStore(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::optional<std::string> get(const std::string &account) override;
    void set(const std::string &account, const std::string &secret) override;
    void remove(const std::string &account) override;

private:
    std::chrono::milliseconds timeout_;
};

} // namespace korvanta::shell
