// The calendar's arithmetic under UTC and a zone with daylight saving: cells and rows in the
// local calendar, the events a selection lists, the hidden-event rule, what a row draws, and
// where the calendar goes to show an event.

#include "scheduling/windows/calendar_plan.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/scheduling/schedule_test_support.h"

namespace kestrel {
namespace {

using testing::At;
using testing::FixedClock;
using testing::Hm;
using testing::ScopedZone;
using testing::ScriptedDialog;

std::pair<int32_t, int32_t> Xy(PNT p) {
    return {p.h, p.v};
}

enum Day { kSun = 1, kMon, kTue, kWed, kThu, kFri, kSat };

constexpr int32_t kSat1June2024 = 19875;
constexpr int32_t kSun2June2024 = 19876;
constexpr int32_t kTue4June2024 = 19878;
constexpr int32_t kSun10March2024 = 19792;  // the clocks go forward in the DST zone
constexpr int32_t kSat22February2025 = 20141;

class ZonedCalendar : public ::testing::TestWithParam<const char*> {
  protected:
    ZonedCalendar() : zone_(GetParam()) {}

    template <class Event, class... Args>
    Event* Add(Args&&... args) {
        auto event = std::make_unique<Event>(std::forward<Args>(args)...);
        Event* added = event.get();
        schedule_.Add(std::move(event));
        return added;
    }
    static GridRangeList Ranges(std::vector<GridRange> ranges) {
        GridRangeList list;
        for (const GridRange& r : ranges) {
            EXPECT_EQ(list.Append(r), 1);
        }
        return list;
    }
    static GridRange Day(int32_t row) { return GridRange(GridCell(row, 0), GridCell(row, 23)); }

    ScopedZone zone_;
    EventSchedule schedule_;
    ScriptedDialog dialog_;
    FixedClock clock_{At(2024, 5, 1)};
    ConflictChecker checker_{dialog_, clock_};
    CalendarModel model_{schedule_, checker_};
};

INSTANTIATE_TEST_SUITE_P(Zones, ZonedCalendar,
                         ::testing::Values(testing::kUtcZone, testing::kDstZone));

TEST_P(ZonedCalendar, CellsCountLocalDaysAndHours) {
    EXPECT_EQ(CellTime(kSat1June2024, 0), At(2024, 6, 1));
    EXPECT_EQ(CellTime(kSat1June2024, 23), At(2024, 6, 1, 23));
    // Late in a local day: UTC (t / 86400) may already count the next day.
    EXPECT_EQ(CellOf(At(2024, 6, 1, 23, 30)).row, kSat1June2024);
    EXPECT_EQ(CellOf(At(2024, 6, 1, 23, 30)).column, 23);
    // The end cell of an event that ends on the hour is the hour before.
    EXPECT_EQ(CellOf(At(2024, 6, 2, 2) - TimeSpan(1)), GridCell(kSun2June2024, 1));
    // Every hour of the day of the spring change maps back to its own cell, but the one the
    // clocks skip (it becomes the hour after).
    for (int32_t hour = 0; hour < 24; ++hour) {
        GridCell cell = CellOf(CellTime(kSun10March2024, hour));
        bool skipped = std::string(GetParam()) == testing::kDstZone && hour == 2;
        EXPECT_EQ(cell, GridCell(kSun10March2024, skipped ? 3 : hour)) << hour;
    }
    EXPECT_EQ(CellOf(CellTime(kCalendarRows - 1, 23)).row, kCalendarRows - 1);
}

TEST_P(ZonedCalendar, RowsKnowTheirWeekdayAndTheWeekStartsOnSunday) {
    EXPECT_EQ(RowWeekDay(0), kThu);
    EXPECT_EQ(RowWeekDay(kSat1June2024), kSat);
    EXPECT_EQ(RowWeekDay(kSun2June2024), kSun);
    EXPECT_EQ(FirstRowOfWeek(At(2024, 6, 5, 10, 25)), kSun2June2024);
    EXPECT_EQ(FirstRowOfWeek(At(2024, 6, 2, 0, 0)), kSun2June2024);
    EXPECT_EQ(FirstRowOfWeek(At(2024, 6, 8, 23, 59)), kSun2June2024);
}

TEST(CalendarRows, TheFirstRowNeverFallsBeforeTheEpoch) {
    ScopedZone east("CET-1");
    EXPECT_EQ(CellTime(0, 0), Time(0));
    EXPECT_EQ(CellTime(0, 5), Time(4 * 3600));
}

TEST_P(ZonedCalendar, ADayListsTheViewsEventsOnThatDaySortedAndOnce) {
    auto* late = Add<SelfTestEvent>(kTue, Hm(20));
    auto* early = Add<SelfTestEvent>(kTue, Hm(5));
    auto* shutdown = Add<ShutdownEvent>(kTue, Hm(22), kTue, Hm(23));
    Add<SelfTestEvent>(kWed, Hm(5));
    Add<CalibrationEvent>(1, kTue, Hm(7));  // monthly: another view
    auto* once = Add<ShutdownEvent>(At(2024, 6, 4, 9), Hm(1));
    Add<ShutdownEvent>(At(2024, 6, 5, 9), Hm(1));

    EXPECT_EQ(model_.ListedEvents(kWeekly, Ranges({Day(kTue4June2024)})),
              (std::vector<ScheduledEvent*>{early, late, shutdown}));
    EXPECT_EQ(model_.ListedEvents(kSpecificDate, Ranges({Day(kTue4June2024)})),
              (std::vector<ScheduledEvent*>{once}));
    // A column: the hour 05:00 in every visible row; the weekly test is listed once.
    std::vector<GridRange> column;
    for (int32_t row = kSun2June2024; row < kSun2June2024 + 7; ++row) {
        column.emplace_back(GridCell(row, 5), GridCell(row, 5));
    }
    std::vector<ScheduledEvent*> listed = model_.ListedEvents(kWeekly, Ranges(column));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0], early);
    EXPECT_EQ(listed[1]->WeekDay(), kWed);
    // A range given end first is the same range.
    EXPECT_EQ(
        model_.ListedEvents(
            kWeekly, Ranges({GridRange(GridCell(kTue4June2024, 23), GridCell(kTue4June2024, 0))})),
        (std::vector<ScheduledEvent*>{early, late, shutdown}));
}

TEST_P(ZonedCalendar, AMonthlyShutdownHidesAWeeklyTestOnlyInItsWeekOfTheMonth) {
    Add<ShutdownEvent>(1, kSat, Hm(0), kSat, Hm(23));
    auto* test = Add<SelfTestEvent>(kSat, Hm(5));
    EXPECT_TRUE(model_.ListedEvents(kWeekly, Ranges({Day(kSat1June2024)})).empty());
    EXPECT_EQ(model_.ListedEvents(kWeekly, Ranges({Day(kSat1June2024 + 7)})),
              (std::vector<ScheduledEvent*>{test}));
    // On the 1st the calendar draws only the shutdown (greyed in the weekly view).
    RCT row = MakeRect(0, 0, 21, 408);
    std::vector<CalendarSymbol> first = RowDrawPlan(model_, schedule_, kWeekly, kSat1June2024, row);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].shape, CalendarSymbol::kBar);
    EXPECT_TRUE(first[0].greyed);
    EXPECT_EQ(RowDrawPlan(model_, schedule_, kWeekly, kSat1June2024 + 7, row).size(), 1u);
}

// The overriding events are worked out once, and again after every change of the schedule
// and once a one-time event that overrides others has begun (past events override nothing).
TEST_P(ZonedCalendar, WhatIsHiddenFollowsTheScheduleAndTheClock) {
    auto* test = Add<SelfTestEvent>(kTue, Hm(5));
    const GridRangeList tuesday = Ranges({Day(kTue4June2024)});
    const std::vector<ScheduledEvent*> shown{test};
    EXPECT_EQ(model_.ListedEvents(kWeekly, tuesday), shown);

    auto* shutdown = Add<ShutdownEvent>(At(2024, 6, 4, 4), Hm(3));
    EXPECT_EQ(model_.FindOverridingEvent(*test), shutdown);
    EXPECT_TRUE(model_.ListedEvents(kWeekly, tuesday).empty());

    ScheduledEvent* edited = shutdown;
    auto* moved = new ShutdownEvent(At(2024, 6, 4, 6), Hm(3));
    schedule_.Insert(edited, std::unique_ptr<ScheduledEvent>(moved));
    EXPECT_EQ(model_.ListedEvents(kWeekly, tuesday), shown);
    EXPECT_EQ(model_.FindOverridingEvent(*test), nullptr);

    ShutdownEvent* again = Add<ShutdownEvent>(At(2024, 6, 4, 4, 30), Hm(1));
    EXPECT_EQ(model_.FindOverridingEvent(*test), again);
    clock_.Set(At(2024, 6, 4, 4, 31));
    EXPECT_EQ(model_.FindOverridingEvent(*test), nullptr) << "begun: past";
    EXPECT_EQ(model_.ListedEvents(kWeekly, tuesday), shown);

    ASSERT_EQ(schedule_.Remove(again, true), 1);
    clock_.Set(At(2024, 5, 1));
    EXPECT_EQ(model_.FindOverridingEvent(*test), nullptr);
    EXPECT_EQ(model_.ListedEvents(kWeekly, tuesday), shown);
}

// The overriding event is sought only among the events that can meet it in the week; on mixed
// schedules crowded at the week's ends and at the changes of the clocks, with one-time events
// both past and to come, it is the one the search over the whole schedule finds.
TEST_P(ZonedCalendar, TheOverridingEventIsTheOneTheWholeScheduleFinds) {
    std::mt19937 random(20240310);
    auto pick = [&random](int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(random);
    };
    // Mostly near the ends of the week and the small hours, where the clocks change.
    auto weekDay = [&] { return pick(0, 2) == 0 ? pick(1, 7) : (pick(0, 1) ? kSun : kSat); };
    auto time = [&] {
        int32_t hour = pick(0, 2) == 0 ? pick(0, 23) : (pick(0, 1) ? pick(0, 3) : pick(21, 23));
        return Hm(hour, pick(0, 3) * 15);
    };
    auto date = [&] {
        static const int32_t kDays[][2] = {{3, 9}, {3, 10}, {11, 2}, {11, 3}, {4, 30}, {6, 1}};
        if (pick(0, 3) == 0) {
            return At(2024, pick(1, 12), pick(1, 28), pick(0, 23), pick(0, 59));
        }
        const int32_t* day = kDays[pick(0, 5)];
        return At(2024, day[0], day[1], pick(0, 1) ? pick(0, 3) : pick(20, 23), pick(0, 3) * 15);
    };
    clock_.Set(At(2024, 3, 1));
    int32_t overridden = 0;
    for (int32_t round = 0; round < 16; ++round) {
        schedule_.DeleteAll();
        if (round == 0) {
            // Met only through the hour the clocks skip: the test at 02:30 takes place at
            // 03:30, as does the one-time shutdown; the long one ends an hour later on the
            // wall clock than its length says.
            Add<SelfTestEvent>(kSun, Hm(2, 30));
            Add<ShutdownEvent>(At(2024, 3, 10, 3, 30), Hm(0, 15));
            Add<SelfTestEvent>(kSun, Hm(3, 15));
            Add<ShutdownEvent>(At(2024, 3, 10, 1), Hm(2));
        }
        const int32_t count = round == 0 ? 0 : pick(2, 30);
        for (int32_t i = 0; i < count; ++i) {
            switch (pick(0, 7)) {
                case 0:
                    Add<SelfTestEvent>(weekDay(), time());
                    break;
                case 1:
                    Add<SelfTestEvent>(pick(1, 5), weekDay(), time());
                    break;
                case 2:
                    Add<CalibrationEvent>(weekDay(), time());
                    break;
                case 3:
                    Add<CalibrationEvent>(pick(1, 5), weekDay(), time());
                    break;
                case 4:
                    Add<ShutdownEvent>(weekDay(), time(), weekDay(), time());
                    break;
                case 5:
                    Add<ShutdownEvent>(pick(1, 5), weekDay(), time(), weekDay(), time());
                    break;
                case 6:
                    Add<ShutdownEvent>(date(), pick(0, 3) ? Hm(pick(0, 6), pick(0, 59))
                                                          : TimeSpan(pick(1, 10) * 86400));
                    break;
                default:
                    if (pick(0, 1)) {
                        Add<CalibrationEvent>(date());
                    } else {
                        Add<SelfTestEvent>(date());
                    }
                    break;
            }
        }
        const PointerList working = schedule_.WorkingList();
        for (const ScheduledEvent* event : Events(working)) {
            ScheduledEvent* whole = nullptr;
            (void)checker_.FindOverlappingEvent(*event, working, whole, true);
            ASSERT_EQ(model_.FindOverridingEvent(*event), whole)
                << "round " << round << ": " << event->Describe().Text();
            overridden += whole != nullptr ? 1 : 0;
        }
    }
    EXPECT_GT(overridden, 80) << "the schedules must be crowded enough to override";
}

TEST_P(ZonedCalendar, ALastWeekShutdownHidesTheTestInTheLastWeekOfAFourWeekMonth) {
    Add<ShutdownEvent>(kLastWeek, kSat, Hm(0), kSat, Hm(23));
    Add<SelfTestEvent>(kSat, Hm(5));
    // February 2025 has four Saturdays: the 22nd is the last.
    EXPECT_TRUE(model_.ListedEvents(kWeekly, Ranges({Day(kSat22February2025)})).empty());
    EXPECT_EQ(model_.ListedEvents(kWeekly, Ranges({Day(kSat22February2025 - 7)})).size(), 1u);
}

TEST_P(ZonedCalendar, RowsDrawTheOtherViewsGreyedAroundTheViewsOwnEvents) {
    auto* monthly = Add<CalibrationEvent>(1, kTue, Hm(3));
    auto* weekly = Add<SelfTestEvent>(kTue, Hm(5));
    auto* once = Add<ShutdownEvent>(At(2024, 6, 4, 9), Hm(1));
    RCT row = MakeRect(0, 0, 21, 408);
    struct Case {
        int32_t view;
        std::vector<const ScheduledEvent*> order;
        std::vector<bool> greyed;
    } cases[] = {
        {kSpecificDate, {monthly, weekly, once}, {true, true, false}},
        {kWeekly, {once, weekly, monthly}, {true, false, true}},
        {kMonthly, {once, weekly, monthly}, {true, true, false}},
    };
    for (const Case& c : cases) {
        std::vector<CalendarSymbol> plan =
            RowDrawPlan(model_, schedule_, c.view, kTue4June2024, row);
        ASSERT_EQ(plan.size(), c.order.size()) << c.view;
        for (size_t i = 0; i < plan.size(); ++i) {
            EXPECT_EQ(plan[i].event, c.order[i]) << c.view << " " << i;
            EXPECT_EQ(plan[i].greyed, c.greyed[i]) << c.view << " " << i;
        }
    }
    EXPECT_EQ(RecurrenceColour(kSpecificDate), COLOR_BLUE);
    EXPECT_EQ(RecurrenceColour(kWeekly), COLOR(0x00008000));
    EXPECT_EQ(RecurrenceColour(kMonthly), COLOR_RED);
    EXPECT_EQ(RecurrenceColour(7), COLOR_BLACK);
}

TEST_P(ZonedCalendar, AShutdownOverMidnightIsDrawnOnBothDays) {
    Add<ShutdownEvent>(At(2024, 6, 4, 22), Hm(4));
    RCT row = MakeRect(10, 100, 31, 508);  // 408 wide, 21 high
    std::vector<CalendarSymbol> first =
        RowDrawPlan(model_, schedule_, kSpecificDate, kTue4June2024, row);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(Xy(first[0].from), Xy(MakePoint(100 + 374, 20)));  // 408 x 22/24
    EXPECT_EQ(Xy(first[0].to), Xy(MakePoint(100 + 407, 20)));    // 408 x 1439/1440, truncated
    EXPECT_EQ(first[0].size, 7);
    std::vector<CalendarSymbol> next =
        RowDrawPlan(model_, schedule_, kSpecificDate, kTue4June2024 + 1, row);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(Xy(next[0].from), Xy(MakePoint(100, 20)));
    EXPECT_EQ(Xy(next[0].to), Xy(MakePoint(100 + 33, 20)));  // 01:59
    EXPECT_TRUE(RowDrawPlan(model_, schedule_, kSpecificDate, kTue4June2024 + 2, row).empty());
}

TEST_P(ZonedCalendar, ACalibrationAndASelfTestAtOneHourStandSideBySide) {
    Add<CalibrationEvent>(At(2024, 6, 4, 12));
    Add<SelfTestEvent>(At(2024, 6, 4, 12, 30));  // at the same moment it would be hidden
    RCT row = MakeRect(0, 0, 21, 408);
    std::vector<CalendarSymbol> plan =
        RowDrawPlan(model_, schedule_, kSpecificDate, kTue4June2024, row);
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[0].shape, CalendarSymbol::kCircle);
    EXPECT_EQ(Xy(plan[0].from), Xy(MakePoint(204 - 7, 10)));
    EXPECT_EQ(plan[1].shape, CalendarSymbol::kTriangle);
    EXPECT_EQ(Xy(plan[1].from), Xy(MakePoint(212 + 7, 10)));  // 408 x 12.5/24, truncated
}

// Symbols near midnight keep their side of the hour but stay whole inside the row; the row's
// pixels run from its left edge up to (not including) its right edge.
TEST_P(ZonedCalendar, SymbolsAtTheEdgesOfADayStayInsideTheRow) {
    struct Case {
        const char* what;
        bool calibration;
        TimeSpan at;
        int32_t x;  // the symbol's centre
    } cases[] = {
        {"calibration at 00:00", true, Hm(0), 3},        // would be at -7
        {"calibration at 00:30", true, Hm(0, 30), 3},    // would be at 8 - 7 = 1, half out
        {"calibration at 01:00", true, Hm(1), 10},       // 17 - 7: as it was
        {"self test at 23:55", false, Hm(23, 55), 404},  // would be at 406 + 7
        {"self test at 23:00", false, Hm(23), 398},      // 391 + 7: as it was
        {"self test at 00:00", false, Hm(0), 7},         // 0 + 7: as it was
    };
    const RCT row = MakeRect(0, 0, 21, 408);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        schedule_.DeleteAll();
        const Time start = At(2024, 6, 4, c.at.TotalHours(), c.at.Minutes());
        if (c.calibration) {
            Add<CalibrationEvent>(start);
        } else {
            Add<SelfTestEvent>(start);
        }
        std::vector<CalendarSymbol> plan =
            RowDrawPlan(model_, schedule_, kSpecificDate, kTue4June2024, row);
        ASSERT_EQ(plan.size(), 1u);
        const CalendarSymbol& symbol = plan[0];
        EXPECT_EQ(symbol.from.h, c.x);
        EXPECT_GE(symbol.from.h - symbol.size / 2, row.left);
        EXPECT_LT(symbol.from.h - symbol.size / 2 + symbol.size - 1, row.right);
    }
}

TEST(CalendarKeys, ArrowsMoveTheCellAndShiftKeepsTheAnchor) {
    const GridCell at(100, 10);
    const GridCell anchor(99, 4);
    struct Case {
        const char* what;
        int32_t key;
        bool shift;
        GridCell cell;
        int32_t firstRow;  // shown first: 97 to 103 before
        bool fromAnchor;
    } cases[] = {
        {"right", K_RIGHT, false, GridCell(100, 11), 97, false},
        {"left", K_LEFT, false, GridCell(100, 9), 97, false},
        {"down", K_DOWN, false, GridCell(101, 10), 97, false},
        {"up", K_UP, true, GridCell(99, 10), 97, true},
        {"page down", K_NEXT, false, GridCell(107, 10), 104, false},
        {"page up", K_PREV, true, GridCell(93, 10), 90, true},
    };
    for (const Case& c : cases) {
        CalendarKeyMove move = CalendarKey(c.key, c.shift, at, anchor, 97, 7);
        EXPECT_TRUE(move.handled) << c.what;
        EXPECT_EQ(move.cell, c.cell) << c.what;
        EXPECT_EQ(move.firstRow, c.firstRow) << c.what;
        EXPECT_EQ(move.anchor, c.fromAnchor ? anchor : c.cell) << c.what;
    }
    // The cell stays in the grid, and the rows follow it into view.
    EXPECT_EQ(CalendarKey(K_RIGHT, false, GridCell(5, 23), anchor, 0, 7).cell, GridCell(5, 23));
    EXPECT_EQ(CalendarKey(K_LEFT, false, GridCell(5, 0), anchor, 0, 7).cell, GridCell(5, 0));
    EXPECT_EQ(CalendarKey(K_UP, false, GridCell(0, 3), anchor, 0, 7).cell, GridCell(0, 3));
    CalendarKeyMove last =
        CalendarKey(K_NEXT, false, GridCell(kCalendarRows - 2, 3), anchor, kCalendarRows - 7, 7);
    EXPECT_EQ(last.cell, GridCell(kCalendarRows - 1, 3));
    EXPECT_EQ(last.firstRow, kCalendarRows - 7);
    EXPECT_EQ(CalendarKey(K_DOWN, false, GridCell(103, 3), anchor, 97, 7).firstRow, 98);
    EXPECT_EQ(CalendarKey(K_UP, false, GridCell(60, 3), anchor, 97, 7).firstRow, 59);
    EXPECT_FALSE(CalendarKey('a', false, at, anchor, 97, 7).handled);
    EXPECT_FALSE(CalendarKey(K_TAB, false, at, anchor, 97, 7).handled);
}

TEST(CalendarPoints, TimesMapToTruncatedPixelsHeldToTheRow) {
    RCT row = MakeRect(0, 10, 20, 110);  // 100 wide
    struct Case {
        TimeSpan time;
        int32_t x;
    } cases[] = {
        {TimeSpan(-60), 10}, {TimeSpan(), 10},  {Hm(6), 35},          {Hm(0, 14), 10},
        {Hm(0, 15), 11},     {Hm(23, 59), 109}, {TimeSpan::Day, 110}, {TimeSpan::Day + Hm(1), 110},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Xy(TimeToRowPoint(c.time, row)), Xy(MakePoint(c.x, 10))) << c.time.TotalSeconds();
    }
}

TEST_P(ZonedCalendar, ShowingAnEventSelectsItAndCentresItsRow) {
    ShutdownEvent once(At(2024, 6, 4, 22), Hm(4));
    CalendarScroll far = ScrollToEvent(once, 100, 7);
    EXPECT_TRUE(far.select);
    EXPECT_EQ(far.range.start, GridCell(kTue4June2024, 22));
    EXPECT_EQ(far.range.end, GridCell(kTue4June2024 + 1, 1));
    EXPECT_EQ(far.firstRow, kTue4June2024 - 3);
    EXPECT_EQ(ScrollToEvent(once, kTue4June2024 - 6, 7).firstRow, -1);  // visible already
    EXPECT_EQ(ScrollToEvent(ShutdownEvent(At(1970, 1, 2, 5), Hm(1)), 500, 7).firstRow, 0);
    // Monthly: up to the 1st of the first row's month; weekly: stays.
    CalibrationEvent monthly(1, kTue, Hm(3));
    EXPECT_FALSE(ScrollToEvent(monthly, kSat1June2024 + 11, 7).select);
    EXPECT_EQ(ScrollToEvent(monthly, kSat1June2024 + 11, 7).firstRow, kSat1June2024);
    EXPECT_EQ(ScrollToEvent(monthly, kSat1June2024, 7).firstRow, -1);
    EXPECT_EQ(ScrollToEvent(SelfTestEvent(kTue, Hm(3)), 77, 7).firstRow, -1);
}

}  // namespace
}  // namespace kestrel
