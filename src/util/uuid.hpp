#pragma once
#include <string>

namespace korvanta {

/// A random version-4 UUID in its lowercase 8-4-4-4-12 text form.
std::string new_uuid();

} // namespace korvanta
