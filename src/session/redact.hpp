#pragma once
#include <string>
#include <string_view>

namespace korvanta::session {

/// Blanks what may carry credentials in a connection-test failure or a client program's error
/// output: any "scheme://authority" becomes "[redacted-url://", "password=" and "user=" with their
/// values become "[redacted]", "secret..." becomes "secret=[redacted]"; at most 300 bytes.
std::string redact_secrets(std::string_view text);

} // namespace korvanta::session
