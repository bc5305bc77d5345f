#pragma once

#include <cstdint>
#include <ctime>

namespace kestrel {

constexpr bool IsLeapYear(int32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Month 1-12; 0 for any other month.
constexpr int32_t DaysInMonth(int32_t year, int32_t month) {
    constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        return 0;
    }
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// The moment of a local date and time, the same on every call: out-of-range parts are
// normalised first (day 0 is the last day of the previous month, minute 60 the next hour);
// in the hour repeated when the clocks go back it is the first of the two, in the hour skipped
// when they go forward the time an hour on. -1 when the date cannot be converted.
std::time_t LocalTimeFromParts(int32_t year, int32_t month, int32_t day, int32_t hour,
                               int32_t minute, int32_t second);

// Whether the clocks show that local date and time at all: false in the hour skipped when they
// go forward (and for a date that cannot be converted). Parts as for LocalTimeFromParts.
bool LocalTimeExists(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                     int32_t second);

}  // namespace kestrel
