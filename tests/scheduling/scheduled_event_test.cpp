/*
 * Checks how scheduled events normalise their times, rank against each other, describe themselves
 * and find their occurrences and overlaps. Each test builds shutdown, calibration or self-test
 * events and compares their answers with literal dates, mostly through tables whose rows run
 * through one loop. A recurring event's start lies in a fixed reference week, so two of them can
 * be compared like dates, while a one-time event keeps its real date. The calendar tests read the
 * time zone that their fixture sets, so the dates in a test body are built after the fixture is in
 * place. The ranking, text and range tests need no particular zone and set at most the locale.
 */
#include "scheduling/scheduled_event.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/scheduling/schedule_test_support.h"

namespace kestrel {
namespace {

using testing::At;
using testing::Hm;
using testing::ScopedZone;

// Days count from 1 for Sunday to 7 for Saturday, the numbers that WeekDay() returns and the event
// constructors take. One table row below passes 9 on purpose, a day past the end of this range.
enum Day { kSun = 1, kMon, kTue, kWed, kThu, kFri, kSat };

// Every calendar case runs in UTC and in a daylight-saving zone.
class ZonedTest : public ::testing::TestWithParam<const char*> {
  protected:
    // The zone is set while the fixture is constructed, before the test body runs, so each At() in
    // a body is read as local time in the zone of that run. The locale follows it because members
    // are built in the order of their declaration.
    ScopedZone zone_{GetParam()};
    ScopedLocale locale_{"C"};
};

// Each TEST_P below runs once per zone listed here. An expected value must therefore hold in both,
// which is why the tests write wall-clock dates through At() and not raw numbers.
INSTANTIATE_TEST_SUITE_P(Zones, ZonedTest, ::testing::Values(testing::kUtcZone, testing::kDstZone));

// Weekly times of 24:00 move to 00:00 of the next day, with Saturday wrapping to Sunday. Monthly
// times must not move, since the day after the first Friday need not be the first Saturday: in a
// month that begins on a Saturday, the first Friday is the 7th and its 24:00 falls on the 8th, but
// the first Saturday is the 1st.
TEST_P(ZonedTest, ConstructionNormalisesRecurringTimes) {
    struct Case {
        const char* what;
        std::unique_ptr<ScheduledEvent> event;
        int32_t weekDay;
        TimeSpan timeOfDay;
        TimeSpan duration;
    };
    // Durations are worked out from the two weekdays and times. Friday 22:00 to Monday 06:00 is 2
    // days 8 hours; Friday 22:00 to Friday 21:00 ends before it starts, so it wraps to the next
    // Friday and gives 7 days less an hour. Sunday 00:00 to Saturday 24:00 must stay a full week
    // and not shrink to nothing. Sunday to day 9 is eight days, more than a week, and gets the
    // duration -1. Calibrations and self tests have no end of their own and get a duration of 1.
    Case cases[] = {
        {"weekly Saturday 24:00 becomes Sunday 00:00",
         std::make_unique<CalibrationEvent>(kSat, TimeSpan::Day), kSun, Hm(0), TimeSpan(1)},
        {"weekly Tuesday 24:00 becomes Wednesday 00:00",
         std::make_unique<SelfTestEvent>(kTue, TimeSpan::Day), kWed, Hm(0), TimeSpan(1)},
        {"monthly 24:00 is kept", std::make_unique<SelfTestEvent>(1, kFri, TimeSpan::Day), kFri,
         TimeSpan::Day, TimeSpan(1)},
        {"Friday 22:00 to Monday 06:00", std::make_unique<ShutdownEvent>(kFri, Hm(22), kMon, Hm(6)),
         kFri, Hm(22), TimeSpan(2, 8, 0, 0)},
        {"Friday 22:00 to Friday 21:00",
         std::make_unique<ShutdownEvent>(kFri, Hm(22), kFri, Hm(21)), kFri, Hm(22),
         TimeSpan(6, 23, 0, 0)},
        {"Saturday 24:00 to Sunday 06:00",
         std::make_unique<ShutdownEvent>(kSat, TimeSpan::Day, kSun, Hm(6)), kSun, Hm(0), Hm(6)},
        {"a whole week", std::make_unique<ShutdownEvent>(kSun, Hm(0), kSat, TimeSpan::Day), kSun,
         Hm(0), TimeSpan::Week},
        {"more than seven days", std::make_unique<ShutdownEvent>(kSun, Hm(0), 9, Hm(0)), kSun,
         Hm(0), TimeSpan(-1)},
        {"monthly Friday 18:00 to Monday 07:00",
         std::make_unique<ShutdownEvent>(kLastWeek, kFri, Hm(18), kMon, Hm(7)), kFri, Hm(18),
         TimeSpan(2, 13, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.event->WeekDay(), c.weekDay);
        EXPECT_EQ(c.event->TimeOfDay(), c.timeOfDay);
        EXPECT_EQ(c.event->Duration(), c.duration);
        // The start of a recurring event must agree with its own weekday and time after
        // normalising. Saturday 24:00, for example, has to start at the position of Sunday 00:00
        // at the front of the week, not one week later.
        EXPECT_EQ(c.event->Start(), WeekPosition(c.weekDay, c.timeOfDay));
    }
    // The reference week begins on Sunday 1 August 1993 at local midnight.
    EXPECT_EQ(WeekPosition(kSun, Hm(0)), At(1993, 8, 1));
    // Day 7 lies six days after Sunday 1 August, which gives 7 August as the last day of the
    // reference week.
    EXPECT_EQ(WeekPosition(kSat, Hm(23, 30)), At(1993, 8, 7, 23, 30));
}

TEST_P(ZonedTest, OneTimeFieldsComeFromTheStart) {
    // 9 March 2024 is a Saturday and the shutdown ends on the Sunday when clocks change in the
    // daylight-saving zone. The expected end is therefore written as start plus duration and not
    // as a wall-clock hour, which would differ between the zones.
    ShutdownEvent event(At(2024, 3, 9, 22), Hm(8));
    EXPECT_EQ(event.Recurrence(), kSpecificDate);
    EXPECT_EQ(event.WeekDay(), kSat);
    EXPECT_EQ(event.TimeOfDay(), Hm(22));
    EXPECT_EQ(event.End(), At(2024, 3, 9, 22) + Hm(8));
    EXPECT_EQ(event.EndWeekDay(), kSun);
    // Setting the time of a one-time event keeps its date and replaces the hour, here 22:00 with
    // 06:15 on the same 9 March. On a weekly event the same call moves the start within the
    // reference week, where Monday is 2 August 1993.
    event.SetTimeOfDay(Hm(6, 15));
    EXPECT_EQ(event.Start(), At(2024, 3, 9, 6, 15));
    SelfTestEvent weekly(kMon, Hm(9));
    weekly.SetTimeOfDay(Hm(10));
    EXPECT_EQ(weekly.Start(), At(1993, 8, 2, 10));
}

TEST(EventRankingTest, KindTableAndComparison) {
    ScopedLocale locale("C");
    Time t = At(2024, 6, 4, 5);
    struct Case {
        std::unique_ptr<ScheduledEvent> event;
        EventKind kind;
    };
    // Priority() must return the kind itself, which depends on both the type of the event and how
    // it recurs. The weekly and monthly shutdowns contain t, which is a Tuesday at 05:00, but the
    // times play no part in the kind.
    Case cases[] = {
        {std::make_unique<ShutdownEvent>(t, Hm(1)), kShutdownOnce},
        {std::make_unique<ShutdownEvent>(kTue, Hm(4), kTue, Hm(7)), kShutdownWeekly},
        {std::make_unique<ShutdownEvent>(1, kTue, Hm(4), kTue, Hm(7)), kShutdownMonthly},
        {std::make_unique<CalibrationEvent>(t), kCalibrationOnce},
        {std::make_unique<SelfTestEvent>(t), kSelfTestOnce},
        {std::make_unique<CalibrationEvent>(kTue, Hm(5)), kCalibrationWeekly},
        {std::make_unique<SelfTestEvent>(kTue, Hm(5)), kSelfTestWeekly},
        {std::make_unique<CalibrationEvent>(1, kTue, Hm(5)), kCalibrationMonthly},
        {std::make_unique<SelfTestEvent>(1, kTue, Hm(5)), kSelfTestMonthly},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.event->Priority(), c.kind) << c.event->Describe().Text();
    }

    // Priority decides first, whatever the times.
    CalibrationEvent calibrationLate(At(2030, 1, 1));
    // The self test starts ten years before the calibration and still ranks lower, so the start
    // cannot have been looked at first. CompareEvents returns 1 when the object it is called on
    // ranks higher, -1 when it ranks lower and 0 when they tie.
    SelfTestEvent selfTestEarly(At(2020, 1, 1));
    CalibrationEvent weeklyCalibration(kSun, Hm(0));
    EXPECT_EQ(calibrationLate.CompareEvents(selfTestEarly), 1);
    EXPECT_EQ(calibrationLate.CompareEvents(weeklyCalibration), 1);
    // A one-time self test outranks a weekly calibration although a one-time calibration outranks
    // a one-time self test. How an event recurs thus weighs more than its type in this pair.
    EXPECT_EQ(weeklyCalibration.CompareEvents(selfTestEarly), -1);
    EXPECT_TRUE(selfTestEarly.RanksBelow(calibrationLate));

    // Then the start, then the longer one.
    ShutdownEvent early(t, Hm(1));
    // The later event is also the longer one, five hours against one, and still loses. This shows
    // that length is used only to break a tie between equal starts.
    ShutdownEvent late(t + Hm(1), Hm(5));
    ShutdownEvent longer(t, Hm(2));
    ShutdownEvent same(t, Hm(1));
    EXPECT_EQ(early.CompareEvents(late), 1);
    EXPECT_EQ(late.CompareEvents(early), -1);
    EXPECT_EQ(longer.CompareEvents(early), 1);
    EXPECT_EQ(early.CompareEvents(longer), -1);
    EXPECT_EQ(early.CompareEvents(same), 0);
    EXPECT_EQ(early.CompareEvents(early), 0);
    // The two shutdowns are separate objects with equal values, so ranking and matching go by
    // content and not by address. Matches() also looks at the duration, as the next line shows
    // with an event that differs in nothing else.
    EXPECT_TRUE(early.RanksEqual(same));
    EXPECT_TRUE(early.Matches(same));
    EXPECT_FALSE(early.Matches(longer));
    EXPECT_EQ(CompareByStart(longer, early), 1);

    // Recurring events rank by their place in the week.
    SelfTestEvent monday(kMon, Hm(23));
    SelfTestEvent tuesday(kTue, Hm(1));
    EXPECT_EQ(monday.CompareEvents(tuesday), 1);
}

TEST(EventTextTest, TextsOfEveryKind) {
    ScopedLocale locale("C");
    struct Case {
        std::unique_ptr<ScheduledEvent> event;
        const char* day;
        const char* description;
    };
    // The day text is the date for a one-time event, the weekday for a weekly one and an ordinal
    // with the weekday for a monthly one, and the description builds on it. A shutdown also names
    // its end: 22:00 on 12 March plus 8:30 crosses midnight and gives 13 March at 06:30. The end
    // of a monthly shutdown carries a plain weekday with no ordinal.
    Case cases[] = {
        {std::make_unique<CalibrationEvent>(At(1999, 3, 12, 22)), "12 Mar 99",
         "Calibration on 12 Mar 99 at 22:00"},
        {std::make_unique<SelfTestEvent>(kMon, Hm(9)), "Monday",
         "Weekly Self Test on Monday at 09:00"},
        {std::make_unique<SelfTestEvent>(2, kTue, Hm(9, 30)), "second Tuesday",
         "Monthly Self Test on second Tuesday at 09:30"},
        {std::make_unique<CalibrationEvent>(4, kSun, Hm(1)), "fourth Sunday",
         "Monthly Calibration on fourth Sunday at 01:00"},
        {std::make_unique<ShutdownEvent>(At(1999, 3, 12, 22), Hm(8, 30)), "12 Mar 99",
         "Shutdown from 12 Mar 99 at 22:00 to 13 Mar 99 at 06:30"},
        {std::make_unique<ShutdownEvent>(kFri, Hm(22), kMon, Hm(6)), "Friday",
         "Weekly Shutdown from Friday at 22:00 to Monday at 06:00"},
        {std::make_unique<ShutdownEvent>(kLastWeek, kFri, Hm(18), kMon, Hm(7)), "last Friday",
         "Monthly Shutdown from last Friday at 18:00 to Monday at 07:00"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.event->DayText().Text(), c.day);
        EXPECT_STREQ(c.event->Describe().Text(), c.description);
    }
    ShutdownEvent weekly(kFri, Hm(22), kMon, Hm(6));
    EXPECT_STREQ(weekly.WeekdayName().Text(), "Friday");
    EXPECT_STREQ(weekly.EndWeekdayName().Text(), "Monday");
    EXPECT_STREQ(weekly.TimeOfDayText().Text(), "22:00");
    EXPECT_STREQ(weekly.EndTimeText().Text(), "06:00");
    // The prefix ends in a space so that it can stand directly before the name of the type, as in
    // "Weekly Shutdown".
    EXPECT_STREQ(weekly.RecurrencePrefix(), "Weekly ");
}

TEST(RangesOverlapTest, HalfOpenRanges) {
    struct Case {
        int32_t s1, e1, s2, e2, expected;
    };
    // A range includes its start and excludes its end, so 10-20 and 20-30 do not meet. The empty
    // range needs a rule of its own: for 10-10 against 5-15, the usual test of each start lying
    // before the other end gives 10 < 15 and 5 < 10, which would count as an overlap.
    const Case cases[] = {
        {10, 20, 15, 25, 1},                       // partial
        {15, 25, 10, 20, 1},                       // partial, other side
        {10, 20, 20, 30, 0},                       // touching ends
        {20, 30, 10, 20, 0},                       // touching, other side
        {10, 20, 10, 11, 1},                       // equal starts
        {10, 30, 15, 20, 1},                       // inside
        {10, 10, 5, 15, 0},                        // an empty range overlaps nothing
        {5, 15, 10, 10, 0},  {10, 20, 25, 30, 0},  // apart
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RangesOverlap(Time(c.s1), Time(c.e1), Time(c.s2), Time(c.e2)), c.expected)
            << c.s1 << "-" << c.e1 << " vs " << c.s2 << "-" << c.e2;
    }
}

// The outputs of one Occurrence() call. The start and end give the whole run of the event, even
// where it lies partly outside the window; from and to give the part inside the window as times of
// day, so that a run to the end of the day has 24:00 there and not 00:00.
struct Found {
    int32_t result;
    Time start, end;
    TimeSpan from, to;
};

// The window excludes its end, so a whole day is given as its midnight and the next one. For a
// recurring event, look at the result before the other fields, as the tests below do with
// ASSERT_EQ.
Found OccurrenceIn(const ScheduledEvent& event, Time windowStart, Time windowEnd) {
    Found f{};
    f.result = event.Occurrence(windowStart, windowEnd, f.start, f.end, f.from, f.to);
    return f;
}

TEST_P(ZonedTest, OneTimeOccurrence) {
    // The event lasts 1, so both its range and its clipped part end at 10:00 plus 1. An empty
    // range could never overlap the window.
    SelfTestEvent event(At(2024, 3, 15, 10));
    Found f = OccurrenceIn(event, At(2024, 3, 15), At(2024, 3, 16));
    EXPECT_EQ(f.result, 1);
    EXPECT_EQ(f.start, At(2024, 3, 15, 10));
    EXPECT_EQ(f.end, At(2024, 3, 15, 10) + TimeSpan(1));
    EXPECT_EQ(f.from, Hm(10));
    EXPECT_EQ(f.to, Hm(10) + TimeSpan(1));

    f = OccurrenceIn(event, At(2024, 3, 16), At(2024, 3, 17));
    EXPECT_EQ(f.result, 0);
    EXPECT_EQ(f.start, At(2024, 3, 15, 10));  // a one-time event always gives its own range
}

TEST_P(ZonedTest, WeeklyOccurrenceWrapsAndSpillsFromThePreviousWeek) {
    // Saturday 23:00 to Sunday 01:00: the Sunday window sees the end of the previous
    // Saturday's run (10 March 2024 is also the day daylight saving begins in the DST zone).
    ShutdownEvent event(kSat, Hm(23), kSun, Hm(1));
    // The event starts on 9 March, before this window. The start is reported as it is, while the
    // clipped part begins at 00:00, the first moment of the window's day.
    Found f = OccurrenceIn(event, At(2024, 3, 10), At(2024, 3, 11));
    ASSERT_EQ(f.result, 1);
    EXPECT_EQ(f.start, At(2024, 3, 9, 23));
    EXPECT_EQ(f.end, At(2024, 3, 10, 1));
    EXPECT_EQ(f.from, Hm(0));
    EXPECT_EQ(f.to, Hm(1));

    // The Saturday window sees the start, running past midnight.
    f = OccurrenceIn(event, At(2024, 3, 16), At(2024, 3, 17));
    ASSERT_EQ(f.result, 1);
    EXPECT_EQ(f.start, At(2024, 3, 16, 23));
    EXPECT_EQ(f.from, Hm(23));
    // The run goes on to 01:00 on Sunday, but the clip stops where the window does, at 24:00 on
    // Saturday.
    EXPECT_EQ(f.to, TimeSpan::Day);

    EXPECT_EQ(OccurrenceIn(event, At(2024, 3, 12), At(2024, 3, 13)).result, 0);

    // A shutdown of a whole week is always running.
    ShutdownEvent week(kSun, Hm(0), kSat, TimeSpan::Day);
    EXPECT_EQ(OccurrenceIn(week, At(2024, 3, 13, 12), At(2024, 3, 13, 13)).result, 1);
}

TEST_P(ZonedTest, OccurrencesKeepTheirWallClockTimeAcrossDaylightSaving) {
    // On 10 March the daylight-saving zone has a day of 23 hours. Midnight plus ten elapsed hours
    // would read 11:00 there, so the occurrence has to be built from the date and the wall-clock
    // hour.
    SelfTestEvent sunday(kSun, Hm(10));
    Found f = OccurrenceIn(sunday, At(2024, 3, 10), At(2024, 3, 11));
    ASSERT_EQ(f.result, 1);
    EXPECT_EQ(f.start, At(2024, 3, 10, 10));
    EXPECT_EQ(f.from, Hm(10));

    // From 22:00 to 06:00 is eight hours on the clock, but only seven pass in this night in the
    // daylight-saving zone. Adding the stored duration to the start as elapsed time would give
    // 07:00.
    ShutdownEvent overnight(kSat, Hm(22), kSun, Hm(6));
    f = OccurrenceIn(overnight, At(2024, 3, 10), At(2024, 3, 11));
    ASSERT_EQ(f.result, 1);
    EXPECT_EQ(f.end, At(2024, 3, 10, 6));
    EXPECT_EQ(f.to, Hm(6));

    // The opposite case: on 3 November 2024 that zone goes back an hour, and midnight plus ten
    // elapsed hours would read 09:00.
    CalibrationEvent firstSunday(1, kSun, Hm(10));
    f = OccurrenceIn(firstSunday, At(2024, 11, 3), At(2024, 11, 4));
    ASSERT_EQ(f.result, 1);
    EXPECT_EQ(f.start, At(2024, 11, 3, 10));
}

TEST_P(ZonedTest, MonthlyOccurrence) {
    SelfTestEvent lastFriday(kLastWeek, kFri, Hm(18));
    struct Case {
        const char* what;
        Time windowStart, windowEnd;
        int32_t result;
        Time start;
    };
    // "Last" means the fifth Friday where there is one and the fourth otherwise, so it has to be
    // settled for each month. In the final row June's occurrence, on the 28th, lies before the
    // window that opens on the 29th, and the search must go on to 26 July. Rows with the result 0
    // carry an empty start that the loop does not compare.
    const Case cases[] = {
        // March 2024 has five Fridays (1 ... 29), June 2024 four (7 ... 28).
        {"fifth Friday", At(2024, 3, 29), At(2024, 3, 30), 1, At(2024, 3, 29, 18)},
        {"not the fourth when there is a fifth", At(2024, 3, 22), At(2024, 3, 23), 0, Time()},
        {"fourth Friday", At(2024, 6, 28), At(2024, 6, 29), 1, At(2024, 6, 28, 18)},
        {"whole month", At(2024, 6, 1), At(2024, 7, 1), 1, At(2024, 6, 28, 18)},
        // The window holds the whole of July: the outputs still name a real occurrence.
        {"window holding a later month", At(2024, 6, 29), At(2024, 8, 2), 1, At(2024, 7, 26, 18)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Found f = OccurrenceIn(lastFriday, c.windowStart, c.windowEnd);
        EXPECT_EQ(f.result, c.result);
        if (c.result == 1) {
            EXPECT_EQ(f.start, c.start);
            EXPECT_EQ(f.end, c.start + TimeSpan(1));
        }
    }

    // June 2024 has Tuesdays on the 4th and the 11th, so the window of the 11th finds the second
    // one and the window of the 4th finds nothing.
    SelfTestEvent secondTuesday(2, kTue, Hm(9));
    Found f = OccurrenceIn(secondTuesday, At(2024, 6, 11), At(2024, 6, 12));
    EXPECT_EQ(f.result, 1);
    EXPECT_EQ(f.start, At(2024, 6, 11, 9));
    EXPECT_EQ(OccurrenceIn(secondTuesday, At(2024, 6, 4), At(2024, 6, 5)).result, 0);
}

TEST_P(ZonedTest, MonthlyShutdownRunningIntoTheNextMonthIsFound) {
    // The last Friday of May 2024 is the 31st; the shutdown runs until Monday 3 June.
    ShutdownEvent event(kLastWeek, kFri, Hm(18), kMon, Hm(7));
    // June's own last Friday is the 28th, long after this window. The match comes from the month
    // before, so a search that looks at the window's month alone would miss it.
    Found f = OccurrenceIn(event, At(2024, 6, 1), At(2024, 6, 2));
    ASSERT_EQ(f.result, 1);
    EXPECT_EQ(f.start, At(2024, 5, 31, 18));
    EXPECT_EQ(f.end, At(2024, 6, 3, 7));
    EXPECT_EQ(f.from, Hm(0));
    EXPECT_EQ(f.to, TimeSpan::Day);

    f = OccurrenceIn(event, At(2024, 6, 3), At(2024, 6, 4));
    ASSERT_EQ(f.result, 1);
    EXPECT_EQ(f.to, Hm(7));

    // A part of a day: the clip is the window's own times.
    f = OccurrenceIn(event, At(2024, 6, 1, 6), At(2024, 6, 1, 12));
    ASSERT_EQ(f.result, 1);
    EXPECT_EQ(f.from, Hm(6));
    EXPECT_EQ(f.to, Hm(12));

    EXPECT_EQ(OccurrenceIn(event, At(2024, 6, 4), At(2024, 6, 5)).result, 0);
}

TEST_P(ZonedTest, OverlapsByRecurrence) {
    struct Case {
        const char* what;
        std::unique_ptr<ScheduledEvent> a;
        std::unique_ptr<ScheduledEvent> b;
        int32_t expected;
    };
    // The pairs cover each way of recurring against each other, since each pairing needs its own
    // reasoning. Two monthly events overlap if some month brings them together: in a month that
    // begins on a Saturday, the shutdown from the first Saturday, the 1st at 22:00, to Monday the
    // 3rd covers the first Sunday, the 2nd at 10:00. The first and second Tuesday lie on days 1 to
    // 7 and 8 to 14 and can never meet.
    Case cases[] = {
        {"once/once", std::make_unique<ShutdownEvent>(At(2024, 6, 1, 10), Hm(2)),
         std::make_unique<CalibrationEvent>(At(2024, 6, 1, 11)), 1},
        {"once/once touching", std::make_unique<ShutdownEvent>(At(2024, 6, 1, 10), Hm(2)),
         std::make_unique<CalibrationEvent>(At(2024, 6, 1, 12)), 0},
        {"once/weekly", std::make_unique<CalibrationEvent>(At(2024, 6, 4, 5)),
         std::make_unique<SelfTestEvent>(kTue, Hm(5)), 1},
        {"once/weekly other day", std::make_unique<CalibrationEvent>(At(2024, 6, 5, 5)),
         std::make_unique<SelfTestEvent>(kTue, Hm(5)), 0},
        {"once/monthly spilling from the month before",
         std::make_unique<SelfTestEvent>(At(2024, 6, 2, 10)),
         std::make_unique<ShutdownEvent>(kLastWeek, kFri, Hm(18), kMon, Hm(7)), 1},
        {"weekly/once", std::make_unique<SelfTestEvent>(kTue, Hm(5)),
         std::make_unique<ShutdownEvent>(At(2024, 6, 4, 4), Hm(3)), 1},
        {"weekly/weekly wrapping", std::make_unique<ShutdownEvent>(kSat, Hm(23), kSun, Hm(1)),
         std::make_unique<SelfTestEvent>(kSun, Hm(0, 30)), 1},
        {"weekly/weekly wrapping, other side", std::make_unique<SelfTestEvent>(kSun, Hm(0, 30)),
         std::make_unique<ShutdownEvent>(kSat, Hm(23), kSun, Hm(1)), 1},
        {"weekly/weekly touching", std::make_unique<ShutdownEvent>(kSat, Hm(23), kSun, Hm(1)),
         std::make_unique<SelfTestEvent>(kSun, Hm(1)), 0},
        {"weekly/monthly", std::make_unique<CalibrationEvent>(kFri, Hm(19)),
         std::make_unique<ShutdownEvent>(kLastWeek, kFri, Hm(18), kMon, Hm(7)), 1},
        {"monthly/once", std::make_unique<SelfTestEvent>(1, kMon, Hm(10)),
         std::make_unique<ShutdownEvent>(At(2024, 6, 3, 9), Hm(2)), 1},
        {"monthly/once, not the first Monday", std::make_unique<SelfTestEvent>(1, kMon, Hm(10)),
         std::make_unique<ShutdownEvent>(At(2024, 6, 10, 9), Hm(2)), 0},
        {"monthly/weekly", std::make_unique<CalibrationEvent>(1, kMon, Hm(10)),
         std::make_unique<ShutdownEvent>(kSun, Hm(22), kMon, Hm(12)), 1},
        {"monthly/monthly fourth and last in a four-Friday month",
         std::make_unique<SelfTestEvent>(4, kFri, Hm(18)),
         std::make_unique<CalibrationEvent>(kLastWeek, kFri, Hm(18)), 1},
        {"monthly/monthly in a month beginning on a Saturday",
         std::make_unique<ShutdownEvent>(1, kSat, Hm(22), kMon, Hm(6)),
         std::make_unique<CalibrationEvent>(1, kSun, Hm(10)), 1},
        {"monthly/monthly spilling into the next month",
         std::make_unique<ShutdownEvent>(kLastWeek, kFri, Hm(18), kMon, Hm(7)),
         std::make_unique<SelfTestEvent>(1, kSun, Hm(10)), 1},
        {"monthly/monthly first and third", std::make_unique<SelfTestEvent>(1, kFri, Hm(18)),
         std::make_unique<SelfTestEvent>(3, kFri, Hm(18)), 0},
        {"monthly/monthly first and second", std::make_unique<SelfTestEvent>(2, kTue, Hm(10)),
         std::make_unique<CalibrationEvent>(1, kTue, Hm(10)), 0},
    };
    for (const Case& c : cases) {
        // The question is put in one direction only, from a to b. A pair that must give the same
        // answer from both sides therefore needs two rows, as the wrapping weekly pair has.
        EXPECT_EQ(c.a->Overlaps(*c.b), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace kestrel
