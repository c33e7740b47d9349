/*
 * Turns a role's password into the text that its PASSWORD clause carries. role_password_text
 * decides whether the input passes through unchanged or is hashed. scram_sha256_verifier draws a
 * random salt, stretches the password with PBKDF2 and derives both stored keys from that one
 * result. Because of the salt, two calls with the same password give different texts, so results
 * cannot be compared with each other.
 */
#include "objects/ddl/role_password.hpp"

#include "util/base64.hpp"
#include "util/error.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace korvanta::objects {

namespace {

constexpr int kIterations = 4096; // the server's default scram_iterations

template <std::size_t N> std::string_view bytes_of(const std::array<unsigned char, N> &a) {
    return {reinterpret_cast<const char *>(a.data()), N};
}

// Reads exactly 32 bytes from `key`, whatever the caller passes; both calls hand it the 32-byte
// salted password.
std::array<unsigned char, 32> hmac(const unsigned char *key, std::string_view text) {
    std::array<unsigned char, 32> out{};
    unsigned int len = 0;
    HMAC(EVP_sha256(), key, 32, reinterpret_cast<const unsigned char *>(text.data()), text.size(), out.data(), &len);
    return out;
}

bool is_verifier(std::string_view p) {
    if (p.rfind("SCRAM-SHA-256$", 0) == 0) return true;
    // 35 is the prefix "md5" plus 32 hexadecimal digits.
    return p.size() == 35 && p.rfind("md5", 0) == 0 &&
           std::all_of(p.begin() + 3, p.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

} // namespace

std::string scram_sha256_verifier(std::string_view password) {
    std::array<unsigned char, 16> salt{};
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) throw Error("could not generate a password salt");
    std::array<unsigned char, 32> salted{};
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), kIterations, EVP_sha256(), static_cast<int>(salted.size()),
                          salted.data()) != 1)
        throw Error("could not derive the password verifier");
    auto client_key = hmac(salted.data(), "Client Key");
    // The client key itself stays out of the text; what is written is its SHA-256 hash.
    std::array<unsigned char, 32> stored_key{};
    SHA256(client_key.data(), client_key.size(), stored_key.data());
    auto server_key = hmac(salted.data(), "Server Key");
    return "SCRAM-SHA-256$" + std::to_string(kIterations) + ":" + base64_encode(bytes_of(salt)) + "$" +
           base64_encode(bytes_of(stored_key)) + ":" + base64_encode(bytes_of(server_key));
}

std::string role_password_text(std::string_view password) {
    // An empty password passes this range test too, so it is hashed like other ASCII text.
    bool plain_ascii = std::all_of(password.begin(), password.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
    if (!plain_ascii || is_verifier(password)) return std::string(password);
    return scram_sha256_verifier(password);
}

} // namespace korvanta::objects
