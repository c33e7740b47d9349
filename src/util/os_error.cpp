#include "util/os_error.hpp"

#include <fmt/format.h>

#include <cstring>

namespace korvanta {

std::string os_error_message(int errnum) {
    char buf[256];
    return ::strerror_r(errnum, buf, sizeof buf); // GNU variant: answers the text
}

std::string os_error_text(int errnum) {
    return fmt::format("{} (os error {})", os_error_message(errnum), errnum);
}

} // namespace korvanta
