/*
 * Reads the machine's time in milliseconds and derives the local offset from UTC for a given
 * instant.
 */
#include "Clock.h"

#include <ctime>

namespace korvela::domain {

TimePoint SystemClock::now() const {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now());
}

std::chrono::minutes SystemClock::utcOffset(TimePoint at) const {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &seconds);
    std::tm utc{};
    gmtime_s(&utc, &seconds);
    // mktime reads both values as local time; with equal daylight flags their difference is the
    // offset, such as 540 minutes at UTC+9.
    utc.tm_isdst = local.tm_isdst;
    return std::chrono::minutes{
        static_cast<long>(std::difftime(std::mktime(&local), std::mktime(&utc)) / 60)};
#else
    localtime_r(&seconds, &local);
    return std::chrono::minutes{local.tm_gmtoff / 60};
#endif
}

const Clock& systemClock() {
    static const SystemClock clock;
    return clock;
}

}  // namespace korvela::domain
