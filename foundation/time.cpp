/*
 * Does arithmetic and formatting on 32-bit second counts and reads the regional date settings.
 * Spans and times treat overflow differently: a span result wraps, while a span added to a time is
 * ignored if the sum leaves the valid range. Calendar parts come from a fresh local-time
 * conversion on each call. DateOrder takes the separator from the settings and turns a short-date
 * picture into codes for Time::Format, including the "%#" spelling that Translate rewrites for
 * glibc.
 */
#include "foundation/time.h"

#include <cstring>
#include <string>

#include "foundation/calendar.h"
#include "platform/config/settings.h"

namespace kestrel {

namespace {

constexpr std::size_t kFormatLimit = 127;

// Keeps the low 32 bits, so 2147483647 + 1 becomes -2147483648. Callers compute in 64 bits first,
// since overflow in a signed 32-bit sum would be undefined.
int32_t Wrap(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

bool Representable(int64_t seconds) {
    return seconds >= 0 && seconds <= Time::kMax;
}

// Formats of the other dialect write "%#d" for "no leading zero"; glibc spells it "%-d"
// (its "#" swaps case instead).
std::string Translate(const char* format) {
    std::string out;
    for (const char* p = format; *p != '\0'; ++p) {
        out += *p;
        // Takes the percent sign and its follower as a pair, so "%%#d" keeps its literal "#d"
        // instead of being rewritten.
        if (*p == '%' && p[1] != '\0') {
            ++p;
            out += *p == '#' ? '-' : *p;
        }
    }
    return out;
}

}  // namespace

// ---- TimeSpan

TimeSpan::TimeSpan(int32_t days, int32_t hours, int32_t minutes, int32_t seconds) {
    // Widening the days first keeps the whole product in 64 bits: 24856 days are 2147558400
    // seconds, which then wrap to -2147408896.
    int64_t total = ((int64_t{days} * 24 + hours) * 60 + minutes) * 60 + seconds;
    seconds_ = Wrap(total);
}

TimeSpan TimeSpan::operator+(TimeSpan other) const {
    return TimeSpan(Wrap(int64_t{seconds_} + other.seconds_));
}

TimeSpan TimeSpan::operator-(TimeSpan other) const {
    return TimeSpan(Wrap(int64_t{seconds_} - other.seconds_));
}

TimeSpan TimeSpan::operator*(int32_t count) const {
    return TimeSpan(Wrap(int64_t{seconds_} * count));
}

String TimeSpan::Format(const char* format) const {
    std::string out;
    char piece[16];
    for (const char* p = format != nullptr ? format : ""; *p != '\0'; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        // Leaves the loop at a trailing percent sign; going on would step past the terminator.
        if (*++p == '\0') {
            break;
        }
        switch (*p) {
            case 'D':
                std::snprintf(piece, sizeof piece, "%ld", static_cast<long>(Days()));
                out += piece;
                break;
            case 'H':
            case 'M':
            case 'S': {
                // Each part of a negative span carries the sign: -3661 seconds gives -1 for hours,
                // minutes and seconds alike.
                int32_t part = *p == 'H' ? Hours() : *p == 'M' ? Minutes() : Seconds();
                std::snprintf(piece, sizeof piece, "%02d", part);
                out += piece;
                break;
            }
            case '%':
                out += '%';
                break;
            default:
                break;
        }
    }
    if (out.size() > kFormatLimit) {
        out.resize(kFormatLimit);
    }
    return String(std::string_view(out));
}

// ---- Time

Time::Time(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second)
    : seconds_(FromTimeT(LocalTimeFromParts(year, month, day, hour, minute, second)).seconds_) {}

Time Time::Now() {
    return FromTimeT(time(nullptr));
}

Time Time::FromTimeT(time_t value) {
    return Time(Representable(value) ? static_cast<int32_t>(value) : -1);
}

struct tm Time::LocalParts(struct tm* out) const {
    // Every 32-bit value converts; a negative one (an impossible date) shows the 1960s.
    time_t value = seconds_;
    struct tm parts {};
    localtime_r(&value, &parts);
    if (out != nullptr) {
        *out = parts;
    }
    return parts;
}

int32_t Time::Year() const {
    return LocalParts().tm_year + 1900;
}
int32_t Time::Month() const {
    return LocalParts().tm_mon + 1;
}
int32_t Time::Day() const {
    return LocalParts().tm_mday;
}
int32_t Time::Hour() const {
    return LocalParts().tm_hour;
}
int32_t Time::Minute() const {
    return LocalParts().tm_min;
}
int32_t Time::Second() const {
    return LocalParts().tm_sec;
}
int32_t Time::WeekDay() const {
    return LocalParts().tm_wday + 1;
}

Time Time::operator+(TimeSpan span) const {
    int64_t sum = int64_t{seconds_} + span.TotalSeconds();
    return Representable(sum) ? Time(static_cast<int32_t>(sum)) : *this;
}

Time Time::operator-(TimeSpan span) const {
    int64_t difference = int64_t{seconds_} - span.TotalSeconds();
    return Representable(difference) ? Time(static_cast<int32_t>(difference)) : *this;
}

TimeSpan Time::operator-(Time other) const {
    return TimeSpan(Wrap(int64_t{seconds_} - other.seconds_));
}

String Time::Format(const char* format) const {
    if (format == nullptr) {
        return String();
    }
    struct tm parts = LocalParts();
    std::string translated = Translate(format);
    char buffer[kFormatLimit + 1];
    // The format is the caller's by design.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::size_t length = strftime(buffer, sizeof buffer, translated.c_str(), &parts);
#pragma GCC diagnostic pop
    // strftime returns 0 both for text that does not fit and for an empty result; the buffer's
    // contents are unspecified then, so it is not read.
    if (length == 0) {
        return String();
    }
    return String(std::string_view(buffer, length));
}

int32_t Time::DaysInMonth() const {
    // Calendar arithmetic, not mktime: the last days of January 2038 lie beyond 32 bits.
    struct tm parts = LocalParts();
    int32_t year = parts.tm_year + 1900;
    // The valid range ends on 19 January 2038, so in that year the month can only be January.
    if (year >= 2038) {
        return 31;
    }
    return kestrel::DaysInMonth(year, parts.tm_mon + 1);
}

TimeSpan Time::TimeOfDay() const {
    struct tm parts = LocalParts();
    // Built from clock readings, so on a day when daylight saving shifts it can differ from the
    // seconds elapsed since midnight.
    return TimeSpan(0, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

// ---- regional settings

int32_t GetShortDateFormat(char* buffer, int32_t size) {
    std::string picture = platform::Setting("ShortDate", "M/d/yy");
    // `size` counts the terminator: the default picture has 6 characters and needs 7.
    if (buffer == nullptr || size <= 0 || picture.size() >= static_cast<std::size_t>(size)) {
        return 0;
    }
    std::memcpy(buffer, picture.c_str(), picture.size() + 1);
    return 1;
}

int32_t GetIntlSetting(char* buffer, const char* key, const char* fallback) {
    std::string name = key != nullptr ? key : "";
    if (name == "sDate") {
        name = "DateSep";
    } else if (name == "sTime") {
        name = "TimeSep";
    }
    std::string value = platform::Setting(name);
    const char* chosen = value.size() == 1 ? value.c_str() : (fallback != nullptr ? fallback : "");
    // Only the first character of the fallback is used; an empty or null one leaves an empty
    // string.
    buffer[0] = chosen[0];
    buffer[1] = '\0';
    return 1;
}

int32_t GetDateSeparator(char* buffer) {
    return GetIntlSetting(buffer, "sDate", "/");
}

int32_t GetTimeSeparator(char* buffer) {
    return GetIntlSetting(buffer, "sTime", ":");
}

// Scans the picture once from left to right, then maps each part to a code. With separator "/",
// "M/d/yy" splits into M, d and yy, giving "%#m", "%#d" and "%y" with month at 0, day at 1 and
// year at 2. The separator and codes are written along the way but the positions only on success,
// so after a 0 the record may be partly changed.
int32_t DateOrder(const char* picture, DateOrderRecord* out) {
    if (picture == nullptr || out == nullptr) {
        return 0;
    }
    (void)GetDateSeparator(out->separator);  // always 1: a bad setting gives the fallback
    const char separator = out->separator[0];
    // Three runs of d, M, y and g, each followed by blanks, the separator and blanks.
    std::string tokens[3];
    const char* p = picture;
    int count = 0;
    for (; count < 3; ++count) {
        while (*p == ' ') {
            ++p;
        }
        std::string token;
        while (*p != '\0' && std::strchr("dMyg", *p) != nullptr) {
            if (token.size() == 4) {
                return 0;  // longer than every picture part
            }
            token += *p++;
        }
        if (token.empty()) {
            break;
        }
        tokens[count] = token;
        // The scan ends after the third part, so whatever follows it in the picture is ignored.
        if (count == 2) {
            ++count;
            break;
        }
        while (*p == ' ') {
            ++p;
        }
        // A blank separator was already consumed by the skipping above, and an empty one has
        // nothing to match.
        if (separator != ' ' && separator != '\0') {
            if (*p != separator) {
                ++count;
                break;
            }
            ++p;
        }
    }
    if (count < 3) {
        return 0;
    }
    struct Mapping {
        const char* token;
        const char* code;
    };
    // Runs missing here, such as "yyy" or those with g, make the picture fail.
    static constexpr Mapping kTable[] = {
        {"M", "%#m"},  {"MM", "%m"},   {"MMM", "%b"}, {"MMMM", "%B"}, {"d", "%#d"},   {"dd", "%d"},
        {"ddd", "%d"}, {"dddd", "%d"}, {"y", "%#y"},  {"yy", "%y"},   {"yyyy", "%Y"},
    };
    int32_t day = -1;
    int32_t month = -1;
    int32_t year = -1;
    for (int32_t position = 0; position < 3; ++position) {
        const char* code = nullptr;
        for (const Mapping& m : kTable) {
            if (tokens[position] == m.token) {
                code = m.code;
            }
        }
        if (code == nullptr) {
            return 0;
        }
        int32_t* part = std::strpbrk(code, "daA") != nullptr   ? &day
                        : std::strpbrk(code, "mbB") != nullptr ? &month
                        : std::strpbrk(code, "yY") != nullptr  ? &year
                                                               : nullptr;
        // Refusing a part seen before, as in "d/d/yy", means three accepted tokens are one day,
        // one month and one year, so no position stays at -1.
        if (part == nullptr || *part != -1) {
            return 0;
        }
        *part = position;
        std::strncpy(out->codes[position], code, sizeof out->codes[position] - 1);
        out->codes[position][sizeof out->codes[position] - 1] = '\0';
    }
    out->dayPosition = day;
    out->monthPosition = month;
    out->yearPosition = year;
    return 1;
}

}  // namespace kestrel
