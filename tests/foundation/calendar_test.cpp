/*
 * Checks the calendar arithmetic: month lengths, turning local date parts into a time_t, and
 * telling whether a local time occurs at all. The local-time tests are tables whose rows each set
 * the process's time zone before the call, so a row's result depends on UseZone having run first.
 */
#include "foundation/calendar.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>

namespace kestrel {
namespace {

// Century years are leap years only when 400 divides them, hence 2000 but not 1900 or 2100. A
// month outside 1 to 12 has 0 days.
TEST(CalendarTest, LeapYearsAndMonthLengths) {
    struct Case {
        int32_t year, month, days;
    } cases[] = {
        {2024, 2, 29}, {2023, 2, 28}, {1900, 2, 28},  {2000, 2, 29}, {2100, 2, 28},
        {2023, 1, 31}, {2023, 4, 30}, {2023, 12, 31}, {2023, 0, 0},  {2023, 13, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DaysInMonth(c.year, c.month), c.days) << c.year << "-" << c.month;
    }
    EXPECT_TRUE(IsLeapYear(1600));
    EXPECT_FALSE(IsLeapYear(1700));
}

// Zones are POSIX rules, which need no tzdata; each case sets its own and UTC is restored.
class LocalTimeFromPartsTest : public ::testing::Test {
  protected:
    // TZ belongs to the whole process, so a zone left set would leak into later tests.
    void TearDown() override { UseZone("UTC0"); }
    static void UseZone(const char* zone) {
        setenv("TZ", zone, 1);
        // Makes the C library take up the changed TZ; setting the variable alone need not do so.
        tzset();
    }
};

TEST_F(LocalTimeFromPartsTest, ClockChangesInBothHemispheresAndEdgesOfTheRange) {
    // POSIX offsets count westward, so -10 is ten hours ahead of UTC. M10.1.0 is the first Sunday
    // of October.
    constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";
    constexpr const char* kSydney = "AEST-10AEDT,M10.1.0,M4.1.0/3";
    struct Case {
        const char* zone;
        int32_t year, month, day, hour, minute, second;
        std::time_t expected;
        const char* what;
    } cases[] = {
        {kSydney, 2024, 4, 7, 2, 30, 0, 1712417400, "repeated hour: the first (AEDT)"},
        {kSydney, 2024, 10, 6, 2, 30, 0, 1728145800, "skipped hour: 03:30 AEDT"},
        {kSydney, 2023, 13, 1, 12, 0, 0, 1704070800, "month 13 is a summer January: AEDT"},
        // timegm's answer for 23:59:59 on the last day of 1969 is -1, yet no failure.
        {kNewYork, 1969, 12, 31, 23, 59, 59, 17999, "an hour of 1970 in UTC"},
        {"UTC0", 2040, 1, 1, 0, 0, 0, 2208988800, "past 32 bits is the caller's to refuse"},
        {kNewYork, INT32_MIN, 1, 1, 0, 0, 0, -1, "the year's offset would overflow"},
        {kNewYork, 2024, INT32_MIN, 1, 0, 0, 0, -1, "the month's offset would overflow"},
    };
    for (const Case& c : cases) {
        UseZone(c.zone);
        // A result of -1 is a failure only in the two overflow rows. The 1969 row works out as
        // 23:59:59 plus New York's five hours, 04:59:59 UTC on 1 January 1970, which is 4*3600 +
        // 59*60 + 59 = 17999.
        EXPECT_EQ(LocalTimeFromParts(c.year, c.month, c.day, c.hour, c.minute, c.second),
                  c.expected)
            << c.what;
    }
}

// The hour the clocks skip going forward shows on no clock; the hour they repeat going back,
// and the hours around both, do.
TEST_F(LocalTimeFromPartsTest, ATimeTheClocksSkipDoesNotExist) {
    // Lord Howe moves its clocks by half an hour, from 2:00 to 2:30, so 2:15 is missing there
    // while 2:30 exists.
    struct Case {
        const char* zone;
        int32_t month, day, hour, minute;
        bool exists;
    } cases[] = {
        {"America/New_York", 3, 14, 2, 30, false},   {"America/New_York", 3, 14, 2, 0, false},
        {"America/New_York", 3, 14, 1, 59, true},    {"America/New_York", 3, 14, 3, 0, true},
        {"America/New_York", 11, 7, 1, 30, true},    {"America/New_York", 3, 13, 2, 30, true},
        {"Europe/Berlin", 3, 28, 2, 30, false},      {"Europe/Berlin", 3, 28, 3, 0, true},
        {"Europe/Berlin", 10, 31, 2, 30, true},      {"Australia/Lord_Howe", 10, 3, 2, 15, false},
        {"Australia/Lord_Howe", 10, 3, 2, 0, false}, {"Australia/Lord_Howe", 10, 3, 2, 30, true},
        {"Australia/Lord_Howe", 4, 4, 1, 45, true},  {"UTC0", 3, 14, 2, 30, true},
    };
    for (const Case& c : cases) {
        UseZone(c.zone);
        EXPECT_EQ(LocalTimeExists(2027, c.month, c.day, c.hour, c.minute, 0), c.exists)
            << c.zone << " " << c.month << "/" << c.day << " " << c.hour << ":" << c.minute;
    }
    // The last row left UTC0 set, which skips no hour, so the false comes from the year alone.
    EXPECT_FALSE(LocalTimeExists(INT32_MIN, 1, 1, 0, 0, 0));
}

}  // namespace
}  // namespace kestrel
