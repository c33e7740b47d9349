#pragma once
// The one home of the operating system's error texts, so every message reads the same way.
#include <string>

namespace korvanta {

/// The system's description of an errno value ("No such file or directory").
std::string os_error_message(int errnum);
/// The description with its number: "{description} (os error {n})".
std::string os_error_text(int errnum);

} // namespace korvanta
