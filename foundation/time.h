#pragma once

#include <cstdint>
#include <ctime>

#include "foundation/string.h"

namespace kestrel {

// A signed count of seconds.
class TimeSpan {
  public:
    static const TimeSpan Minute;
    static const TimeSpan Hour;
    static const TimeSpan Day;
    static const TimeSpan Week;
    static const TimeSpan Forever;

    constexpr TimeSpan() = default;
    constexpr explicit TimeSpan(int32_t seconds) : seconds_(seconds) {}
    // ((days x 24 + hours) x 60 + minutes) x 60 + seconds, kept within 32 bits.
    TimeSpan(int32_t days, int32_t hours, int32_t minutes, int32_t seconds);

    // Divisions truncate towards zero.
    int32_t TotalHours() const { return seconds_ / 3600; }
    int32_t TotalMinutes() const { return seconds_ / 60; }
    int32_t TotalSeconds() const { return seconds_; }
    int32_t Days() const { return TotalHours() / 24; }
    int32_t Hours() const { return TotalHours() - 24 * Days(); }
    int32_t Minutes() const { return TotalMinutes() - 60 * TotalHours(); }
    int32_t Seconds() const { return seconds_ - 60 * TotalMinutes(); }

    // Plain 32-bit arithmetic (wrapping, as the machine word does).
    TimeSpan operator+(TimeSpan other) const;
    TimeSpan operator-(TimeSpan other) const;
    TimeSpan& operator+=(TimeSpan other) { return *this = *this + other; }
    TimeSpan& operator-=(TimeSpan other) { return *this = *this - other; }
    TimeSpan operator*(int32_t count) const;
    friend TimeSpan operator*(int32_t count, TimeSpan span) { return span * count; }

    friend bool operator==(TimeSpan a, TimeSpan b) { return a.seconds_ == b.seconds_; }
    friend auto operator<=>(TimeSpan a, TimeSpan b) { return a.seconds_ <=> b.seconds_; }

    // %D days, %H %M %S hours, minutes and seconds in two digits, %% a percent sign; any other
    // %x and a trailing % are dropped. At most 127 characters.
    String Format(const char* format) const;

  private:
    int32_t seconds_ = 0;
};

inline constexpr TimeSpan TimeSpan::Minute{60};
inline constexpr TimeSpan TimeSpan::Hour{3600};
inline constexpr TimeSpan TimeSpan::Day{86400};
inline constexpr TimeSpan TimeSpan::Week{604800};
inline constexpr TimeSpan TimeSpan::Forever{2147483647};

// A point in time: seconds since 1 January 1970 UTC, valid from 0 to 2147483647. Calendar
// parts are local time.
class Time {
  public:
    static constexpr int32_t kMax = 2147483647;

    constexpr Time() = default;
    constexpr explicit Time(int32_t seconds) : seconds_(seconds) {}
    // Local time, normalised (day 0 is the last day of the previous month, month 13 the
    // January after); -1 when the date cannot be represented.
    Time(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);

    static Time Now();
    // -1 for a time_t outside 0..2147483647.
    static Time FromTimeT(time_t value);

    int32_t Seconds() const { return seconds_; }
    int32_t Year() const;
    int32_t Month() const;
    int32_t Day() const;
    int32_t Hour() const;
    int32_t Minute() const;
    int32_t Second() const;
    // 1 = Sunday ... 7 = Saturday.
    int32_t WeekDay() const;
    // The local calendar record, copied into `out` when given.
    struct tm LocalParts(struct tm* out = nullptr) const;

    // The time unchanged when the result would leave 0..2147483647.
    Time operator+(TimeSpan span) const;
    Time operator-(TimeSpan span) const;
    Time& operator+=(TimeSpan span) { return *this = *this + span; }
    Time& operator-=(TimeSpan span) { return *this = *this - span; }
    // Not saturated.
    TimeSpan operator-(Time other) const;

    friend bool operator==(Time a, Time b) { return a.seconds_ == b.seconds_; }
    friend auto operator<=>(Time a, Time b) { return a.seconds_ <=> b.seconds_; }

    // strftime of the local parts (with "%#x", "no leading zero", understood); empty when the
    // result does not fit 127 characters.
    String Format(const char* format) const;
    int32_t DaysInMonth() const;
    TimeSpan TimeOfDay() const;

  private:
    int32_t seconds_ = 0;
};

// The date order of a short-date picture.
struct DateOrderRecord {
    int32_t dayPosition = 0;
    int32_t monthPosition = 0;
    int32_t yearPosition = 0;
    char codes[3][15] = {};  // Time::Format codes in picture order
    char separator[2] = {};
};

// The short-date picture (platform setting ShortDate, default "M/d/yy"): non-zero when it was
// copied into `buffer`, 0 when it does not fit.
[[nodiscard]] int32_t GetShortDateFormat(char* buffer, int32_t size);
// A one-character regional setting into `buffer` (2 characters); a value that is not exactly
// one character gives `fallback`. Keys: "sDate" (setting DateSep), "sTime" (TimeSep). 1.
[[nodiscard]] int32_t GetIntlSetting(char* buffer, const char* key, const char* fallback);
[[nodiscard]] int32_t GetDateSeparator(char* buffer);
[[nodiscard]] int32_t GetTimeSeparator(char* buffer);
// Splits the picture into day, month and year: 1 on success, 0 otherwise.
[[nodiscard]] int32_t DateOrder(const char* picture, DateOrderRecord* out);

}  // namespace kestrel
