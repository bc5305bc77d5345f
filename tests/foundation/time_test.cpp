/*
 * Checks time spans, 32-bit points in time and the date format settings against worked values.
 * Span and range tests are plain arithmetic, while the calendar tests share a fixture that sets TZ
 * first, because calendar parts become seconds through the process-wide zone. The regional tests
 * feed their code through environment variables and clear them afterwards. Tables of cases print
 * the failing row's input where the values alone would not tell.
 */
#include "foundation/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/config/settings.h"

namespace kestrel {
namespace {

// Calendar tests run under a fixed POSIX zone with daylight saving, which needs no tzdata.
class LocalTimeTest : public ::testing::Test {
  protected:
    // Standard time is UTC-5, and daylight time runs from the second Sunday of March to the first
    // Sunday of November, changing at 02:00, the POSIX default.
    void SetUp() override { UseZone("EST5EDT,M3.2.0,M11.1.0"); }
    void TearDown() override { UseZone("UTC0"); }
    // TZ belongs to the whole process, and tzset makes the C library read it again. TearDown sets
    // UTC instead of restoring the earlier value, so later tests in this process run in UTC.
    static void UseZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
};

// Each part keeps the sign of the span: -3700 s is -1 h with -100 s left, which is -1 min and -40
// s. Flooring would give -2 hours.
TEST(TimeSpanTest, DecompositionTruncatesTowardsZero) {
    TimeSpan span(-3700);
    EXPECT_EQ(span.TotalHours(), -1);
    EXPECT_EQ(span.Days(), 0);
    EXPECT_EQ(span.Hours(), -1);
    EXPECT_EQ(span.Minutes(), -1);
    EXPECT_EQ(span.Seconds(), -40);
    TimeSpan parts(2, 3, 4, 5);
    EXPECT_EQ(parts.TotalSeconds(), ((2 * 24 + 3) * 60 + 4) * 60 + 5);
    EXPECT_EQ(parts.Days(), 2);
    EXPECT_EQ(parts.Hours(), 3);
    EXPECT_EQ(parts.Minutes(), 4);
    EXPECT_EQ(parts.Seconds(), 5);
    EXPECT_EQ(TimeSpan::Week, TimeSpan::Day * 7);
    EXPECT_EQ(3 * TimeSpan::Hour - TimeSpan::Minute, TimeSpan(0, 2, 59, 0));
    EXPECT_EQ(TimeSpan::Forever.TotalSeconds(), 2147483647);
}

// Days are not padded, the other parts take two digits. An unknown letter disappears together with
// its percent sign, and a lone percent sign at the end is dropped.
TEST(TimeSpanTest, FormatTable) {
    struct Case {
        TimeSpan span;
        const char* format;
        const char* expected;
    } cases[] = {
        {TimeSpan(1, 1, 1, 1), "%D:%H:%M:%S", "1:01:01:01"},
        {TimeSpan(12, 0, 5, 9), "%D days %H h", "12 days 00 h"},
        {TimeSpan(0, 0, 1, 30), "a%Xb", "ab"},
        {TimeSpan(0, 0, 1, 30), "100%% %S", "100% 30"},
        {TimeSpan(0, 0, 0, 7), "%S%", "07"},
        {TimeSpan(-3700), "%H:%M:%S", "-1:-1:-40"},
        {TimeSpan(5), "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.span.Format(c.format).Text(), c.expected) << c.format;
    }
    std::string longFormat(200, 'x');
    EXPECT_EQ(TimeSpan(1).Format(longFormat.c_str()).Length(), 127u);
}

// A result outside 0 to kMax leaves the time as it was instead of clamping or wrapping. With time
// 100 and span -200, adding would give -100, so 100 stays, while subtracting gives 300. The
// compound operators have to agree with the plain ones.
TEST(TimeTest, AdditionAndSubtractionStayWithinTheValidRange) {
    struct Case {
        int32_t time;
        int32_t span;
        int32_t plus;
        int32_t minus;
    } cases[] = {
        {10, 20, 30, 10},                                             // below 0: unchanged
        {Time::kMax - 100, 200, Time::kMax - 100, Time::kMax - 300},  // past the top: unchanged
        {Time::kMax - 100, 100, Time::kMax, Time::kMax - 200},
        {0, 0, 0, 0},
        {100, -200, 100, 300},  // negative spans are guarded too
        {Time::kMax - 5, -10, Time::kMax - 15, Time::kMax - 5},
        {5, TimeSpan::Forever.TotalSeconds(), 5, 5},
    };
    for (const Case& c : cases) {
        Time t(c.time);
        TimeSpan s(c.span);
        EXPECT_EQ((t + s).Seconds(), c.plus) << c.time << " + " << c.span;
        EXPECT_EQ((t - s).Seconds(), c.minus) << c.time << " - " << c.span;
        Time u = t;
        u += s;
        EXPECT_EQ(u.Seconds(), c.plus);
        u = t;
        u -= s;
        EXPECT_EQ(u.Seconds(), c.minus);
    }
    EXPECT_EQ((Time(0) - Time(Time::kMax)).TotalSeconds(), -Time::kMax);
    EXPECT_TRUE(Time(3) < Time(4));
    EXPECT_TRUE(Time(4) >= Time(4));
    EXPECT_TRUE(Time(5) != Time(4));
}

// A value that does not fit becomes -1, whether it is one second past 2147483647 or negative.
TEST(TimeTest, ConversionsFromTheSystemClockAreRangeChecked) {
    EXPECT_EQ(Time::FromTimeT(0).Seconds(), 0);
    EXPECT_EQ(Time::FromTimeT(2147483647).Seconds(), 2147483647);
    EXPECT_EQ(Time::FromTimeT(2147483648LL).Seconds(), -1);
    EXPECT_EQ(Time::FromTimeT(-5).Seconds(), -1);
    EXPECT_GT(Time::Now().Seconds(), Time(2020, 1, 1, 0, 0, 0).Seconds());
}

TEST_F(LocalTimeTest, CalendarPartsAndNormalisation) {
    Time t(2009, 3, 3, 14, 5, 9);
    EXPECT_EQ(t.Seconds(), 1236107109);  // 19:05:09 UTC, EST is UTC-5
    EXPECT_EQ(t.Year(), 2009);
    EXPECT_EQ(t.Month(), 3);
    EXPECT_EQ(t.Day(), 3);
    EXPECT_EQ(t.Hour(), 14);
    EXPECT_EQ(t.Minute(), 5);
    EXPECT_EQ(t.Second(), 9);
    EXPECT_EQ(t.WeekDay(), 3);  // Tuesday
    EXPECT_EQ(t.TimeOfDay(), TimeSpan(0, 14, 5, 9));
    struct tm parts {};
    t.LocalParts(&parts);
    EXPECT_EQ(parts.tm_yday, 61);

    // Parts outside their range carry over: day 0 is the last day of the month before, month 13 is
    // the next January, and second -1 reaches back across midnight into the old year.
    EXPECT_EQ(Time(2009, 3, 0, 0, 0, 0), Time(2009, 2, 28, 0, 0, 0));
    EXPECT_EQ(Time(2008, 13, 1, 0, 0, 0), Time(2009, 1, 1, 0, 0, 0));
    EXPECT_EQ(Time(2009, 1, 1, 0, 0, -1), Time(2008, 12, 31, 23, 59, 59));

    EXPECT_EQ(Time(2038, 2, 1, 0, 0, 0).Seconds(), -1) << "beyond 32 bits";
    EXPECT_EQ(Time(1969, 12, 31, 0, 0, 0).Seconds(), -1) << "before 1970";
    EXPECT_EQ(Time(1970, 1, 1, 0, 0, 0).Seconds(), 5 * 3600);
    EXPECT_EQ(Time(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0, 0).Seconds(), -1);
    EXPECT_EQ(Time(INT32_MAX, 1, 1, 0, 0, 0).Seconds(), -1);
}

TEST_F(LocalTimeTest, ArithmeticAcrossADaylightSavingChange) {
    // The clocks went forward on 8 March 2009 at 02:00.
    Time before(2009, 3, 8, 1, 30, 0);
    // The span adds 3600 elapsed seconds, so 01:30 EST becomes 03:30 EDT. For the same reason
    // midnight to midnight is 23 hours at the March change and 25 at the November one.
    Time after = before + TimeSpan::Hour;
    EXPECT_EQ(after.Hour(), 3);
    EXPECT_EQ(after.Minute(), 30);
    EXPECT_EQ((Time(2009, 3, 9, 0, 0, 0) - Time(2009, 3, 8, 0, 0, 0)).TotalHours(), 23);
    EXPECT_EQ((Time(2009, 11, 2, 0, 0, 0) - Time(2009, 11, 1, 0, 0, 0)).TotalHours(), 25);
}

// mktime may lean on an earlier call's result when a local time is ambiguous or missing, so each
// row is converted again after calls that leave different results behind. 01:30 on 3 November 2024
// has to stay 05:30 UTC, the first of its two occurrences.
TEST_F(LocalTimeTest, ClockChangeHoursAreReadTheSameWayAfterAnyEarlierCall) {
    struct Case {
        int32_t year, month, day, hour, minute;
        int32_t utc;  // seconds since 1970
        const char* what;
    } cases[] = {
        {2024, 11, 3, 1, 30, 1730611800, "repeated hour: the first (EDT) one"},
        {2024, 11, 2, 25, 30, 1730611800, "the same, reached by normalising"},
        {2024, 3, 10, 2, 30, 1710055800, "skipped hour: an hour on (03:30 EDT)"},
        {2024, 7, 0, 12, 0, 1719763200, "summer day 0: 30 June 12:00 EDT"},
        {2024, 11, 3, 3, 0, 1730620800, "after the change: EST"},
    };
    for (const Case& c : cases) {
        // What mktime last saw (winter, summer, either side of the change) must not matter.
        for (int32_t month : {1, 7, 11, 3}) {
            // The object is dropped at once; it is built for what the conversion leaves behind.
            // November uses 01:30 on the 3rd, inside the repeated hour.
            Time(2024, month, month == 11 ? 3 : 1, month == 11 ? 1 : 12, 30, 0);
            EXPECT_EQ(Time(c.year, c.month, c.day, c.hour, c.minute, 0).Seconds(), c.utc)
                << c.what << ", after a call in month " << month;
            struct tm parts {};
            parts.tm_year = 2024 - 1900;
            parts.tm_mon = month - 1;
            parts.tm_mday = 1;
            parts.tm_isdst = month == 7 ? 0 : 1;  // a wrong guess, as other callers may pass
            mktime(&parts);
            EXPECT_EQ(Time(c.year, c.month, c.day, c.hour, c.minute, 0).Seconds(), c.utc)
                << c.what << ", after mktime in month " << month;
        }
    }
}

// January 2038 has to give 31 although 1 February 2038 is out of range and would be -1, so the
// length cannot come from subtracting two Times.
TEST_F(LocalTimeTest, DaysInMonthTable) {
    struct Case {
        Time time;
        int32_t days;
    } cases[] = {
        {Time(2000, 2, 10, 12, 0, 0), 29},         {Time(2001, 2, 10, 12, 0, 0), 28},
        {Time(1900 + 100, 4, 30, 23, 59, 59), 30}, {Time(2009, 12, 31, 23, 0, 0), 31},
        {Time(2038, 1, 1, 0, 0, 0), 31},           {Time(Time::kMax), 31},
        {Time(2009, 3, 8, 2, 30, 0), 31},  // an hour that does not exist in March
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.time.DaysInMonth(), c.days) << c.time.Seconds();
    }
}

TEST_F(LocalTimeTest, FormatUnderstandsNoLeadingZeroAndLimitsTheLength) {
    Time t(2009, 3, 3, 7, 8, 9);
    EXPECT_STREQ(t.Format("%#m/%#d/%y").Text(), "3/3/09");
    EXPECT_STREQ(t.Format("%m/%d/%y %H:%M:%S").Text(), "03/03/09 07:08:09");
    EXPECT_STREQ(t.Format("%#H:%M %%").Text(), "7:08 %");
    // Text over 127 characters gives an empty string here, while TimeSpan::Format cuts it to 127.
    std::string longFormat(130, 'x');
    EXPECT_TRUE(t.Format(longFormat.c_str()).IsEmpty());
    EXPECT_EQ(t.Format(std::string(127, 'x').c_str()).Length(), 127u);
}

class RegionalTest : public ::testing::Test {
  protected:
    void TearDown() override {
        for (const char* name : {"KESTREL_SHORTDATE", "KESTREL_DATESEP", "KESTREL_TIMESEP"}) {
            unsetenv(name);
        }
    }
};

TEST_F(RegionalTest, DefaultsAndSeparatorsThatAreNotOneCharacter) {
    char picture[16];
    ASSERT_NE(GetShortDateFormat(picture, sizeof picture), 0);
    EXPECT_STREQ(picture, "M/d/yy");
    // M/d/yy needs seven bytes with its terminator, so a buffer of six gives 0.
    EXPECT_EQ(GetShortDateFormat(picture, 6), 0) << "does not fit";
    char sep[2];
    EXPECT_EQ(1, GetDateSeparator(sep));
    EXPECT_STREQ(sep, "/");
    EXPECT_EQ(1, GetTimeSeparator(sep));
    EXPECT_STREQ(sep, ":");
    struct Case {
        const char* value;
        const char* expected;
    } cases[] = {{".", "."}, {"", "/"}, {"--", "/"}, {" ", " "}};
    // A value counts when it is exactly one character, a space included; an empty or longer one
    // falls back to the slash.
    for (const Case& c : cases) {
        setenv("KESTREL_DATESEP", c.value, 1);
        EXPECT_EQ(GetDateSeparator(sep), 1);
        EXPECT_STREQ(sep, c.expected) << '"' << c.value << '"';
    }
    setenv("KESTREL_TIMESEP", ".", 1);
    EXPECT_EQ(1, GetTimeSeparator(sep));
    EXPECT_STREQ(sep, ".");
}

// Positions are places in the picture counted from 0: M/d/yy has the month at 0, the day at 1 and
// the year at 2. The codes stand in picture order, in the notation Time::Format takes. Spaces
// around the separator do not matter.
TEST_F(RegionalTest, DateOrderTable) {
    struct Case {
        const char* picture;
        const char* separator;
        int32_t ok;
        int32_t day, month, year;
        const char* codes[3];
    } cases[] = {
        {"M/d/yy", "/", 1, 1, 0, 2, {"%#m", "%#d", "%y"}},
        {"dd.MM.yyyy", ".", 1, 0, 1, 2, {"%d", "%m", "%Y"}},
        {"yyyy / MM / dd", "/", 1, 2, 1, 0, {"%Y", "%m", "%d"}},
        {"MMM d yyyy", " ", 1, 1, 0, 2, {"%b", "%#d", "%Y"}},
        {"dddd, MMMM dd, yyyy", "/", 0, 0, 0, 0, {}},  // a long picture is not a short date
        {"gg yyyy/MM/dd", "/", 0, 0, 0, 0, {}},        // an era
        {"d/dd/yy", "/", 0, 0, 0, 0, {}},              // the day twice
        {"M/d", "/", 0, 0, 0, 0, {}},                  // two parts
        {"MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM/d/yy", "/", 0, 0, 0, 0, {}},
        {"dd.MM.yyyy", "/", 0, 0, 0, 0, {}},  // another separator
        {"", "/", 0, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        setenv("KESTREL_DATESEP", c.separator, 1);
        DateOrderRecord record;
        ASSERT_EQ(DateOrder(c.picture, &record), c.ok) << c.picture;
        // The separator is filled in even when the picture is refused.
        EXPECT_EQ(record.separator[0], c.separator[0]);
        if (c.ok == 0) {
            continue;
        }
        EXPECT_EQ(record.dayPosition, c.day) << c.picture;
        EXPECT_EQ(record.monthPosition, c.month) << c.picture;
        EXPECT_EQ(record.yearPosition, c.year) << c.picture;
        for (int i = 0; i < 3; ++i) {
            EXPECT_STREQ(record.codes[i], c.codes[i]) << c.picture;
        }
    }
}

}  // namespace
}  // namespace kestrel
