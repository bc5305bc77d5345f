#include "foundation/calendar.h"

#include <cerrno>
#include <climits>
#include <initializer_list>

namespace kestrel {

namespace {

bool SameWallClock(const struct tm& a, const struct tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
           a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

}  // namespace

namespace {

// The earliest moment that shows the wall-clock time, or -1 when none does (the skipped hour);
// `wanted` comes back normalised. False when the date cannot be converted.
bool ReadWallClock(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                   int32_t second, struct tm& wanted, std::time_t& best) {
    // Parts from outside may sit at the ends of the 32-bit range.
    if (year < INT32_MIN + 1900 || month == INT32_MIN) {
        return false;
    }
    // mktime with tm_isdst = -1 answers either hour of a clock change, after what it was asked
    // before. So the calendar is normalised alone (timegm knows no clock changes), and then
    // each reading of daylight saving is tried and kept when it gives that wall-clock time.
    wanted = {};
    wanted.tm_year = year - 1900;
    wanted.tm_mon = month - 1;
    wanted.tm_mday = day;
    wanted.tm_hour = hour;
    wanted.tm_min = minute;
    wanted.tm_sec = second;
    errno = 0;
    if (timegm(&wanted) == -1 && errno != 0) {
        return false;
    }
    best = -1;
    for (int isDst : {1, 0}) {
        struct tm parts = wanted;
        parts.tm_isdst = isDst;
        std::time_t value = mktime(&parts);
        if (value == -1 || parts.tm_isdst != isDst || !SameWallClock(parts, wanted)) {
            continue;
        }
        if (best == -1 || value < best) {
            best = value;
        }
    }
    return true;
}

}  // namespace

std::time_t LocalTimeFromParts(int32_t year, int32_t month, int32_t day, int32_t hour,
                               int32_t minute, int32_t second) {
    struct tm wanted {};
    std::time_t best = -1;
    if (!ReadWallClock(year, month, day, hour, minute, second, wanted, best)) {
        return -1;
    }
    if (best != -1) {
        return best;
    }
    // No reading gives that time: it lies in the skipped hour, read as standard time. Callers
    // that must not move a time the user or the server gave ask LocalTimeExists first.
    struct tm parts = wanted;
    parts.tm_isdst = 0;
    return mktime(&parts);
}

bool LocalTimeExists(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                     int32_t second) {
    struct tm wanted {};
    std::time_t best = -1;
    return ReadWallClock(year, month, day, hour, minute, second, wanted, best) && best != -1;
}

}  // namespace kestrel
