#pragma once
#include <string>
#include <string_view>

namespace korvanta::objects {

/// The SCRAM-SHA-256 verifier of a password ("SCRAM-SHA-256$4096:salt$StoredKey:ServerKey"), fresh
/// salt each call: what a role's PASSWORD clause carries so that the text itself never reaches
/// the preview, the queue or the server's statement log.
std::string scram_sha256_verifier(std::string_view password);

/// The text written between the quotes of PASSWORD '…': a verifier for plain ASCII passwords; a
/// text that already is a verifier, or one that the server would normalise first (non-ASCII),
/// unchanged.
std::string role_password_text(std::string_view password);

} // namespace korvanta::objects
