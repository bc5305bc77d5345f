#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

#include "foundation/time.h"

namespace kestrel::testing {

// Calendar tests run in UTC and in a zone with daylight saving (a POSIX rule, no tzdata).
inline constexpr const char* kUtcZone = "UTC0";
inline constexpr const char* kDstZone = "EST5EDT,M3.2.0,M11.1.0";

class ScopedZone {
  public:
    explicit ScopedZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedZone() {
        setenv("TZ", kUtcZone, 1);
        tzset();
    }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;
};

inline TimeSpan Hm(int32_t hours, int32_t minutes = 0) {
    return TimeSpan(0, hours, minutes, 0);
}

inline Time At(int32_t year, int32_t month, int32_t day, int32_t hour = 0, int32_t minute = 0) {
    return Time(year, month, day, hour, minute, 0);
}

}  // namespace kestrel::testing
