/*
 * Writes a system clock time as UTC text by splitting its nanoseconds since the epoch into whole
 * seconds, which gmtime_r breaks down, and a fraction.
 */
#include "util/clock.hpp"

#include <fmt/format.h>

#include <ctime>

namespace korvanta {

std::string to_rfc3339(std::chrono::system_clock::time_point t) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    auto secs = static_cast<std::time_t>(ns / 1'000'000'000);
    long frac = static_cast<long>(ns % 1'000'000'000);
    // Division truncates toward zero, so times before 1970 need a borrow: -0.5 s gives 0 and
    // -500000000, which becomes -1 and 500000000, or 23:59:59.500.
    if (frac < 0) {
        frac += 1'000'000'000;
        --secs;
    }
    std::tm tm{};
    gmtime_r(&secs, &tm);
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    if (frac != 0) {
        if (frac % 1'000'000 == 0) {
            out += fmt::format(".{:03}", frac / 1'000'000);
        } else if (frac % 1'000 == 0) {
            out += fmt::format(".{:06}", frac / 1'000);
        } else {
            out += fmt::format(".{:09}", frac);
        }
    }
    return out + "+00:00";
}

std::string now_rfc3339() {
    return to_rfc3339(std::chrono::system_clock::now());
}

} // namespace korvanta
