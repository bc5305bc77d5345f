// The scheduling window's rules: proposals from the calendar selection (and from the clock),
// their deduplication, the delete question, and the event list's selection after a refill.

#include "scheduling/windows/planwise_rules.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/scheduling/schedule_test_support.h"

namespace kestrel {
namespace {

using testing::At;
using testing::Hm;
using testing::ScopedZone;

enum Day { kSun = 1, kMon, kTue, kWed, kThu, kFri, kSat };

constexpr int32_t kTue4June2024 = 19878;

class Proposals : public ::testing::TestWithParam<const char*> {
  protected:
    Proposals() : zone_(GetParam()) {}
    ScopedZone zone_;
    // Wednesday 5 June 2024, 10:25:30.
    Time Now() const { return Time(2024, 6, 5, 10, 25, 30); }
};

INSTANTIATE_TEST_SUITE_P(Zones, Proposals, ::testing::Values(testing::kUtcZone, testing::kDstZone));

TEST_P(Proposals, AreMadeFromTheSelectionOrTheClockByView) {
    // Tuesday 05:00 to 07:59, and Tuesday 22:00 to Wednesday 01:59.
    GridRange morning(GridCell(kTue4June2024, 5), GridCell(kTue4June2024, 7));
    GridRange overnight(GridCell(kTue4June2024, 22), GridCell(kTue4June2024 + 1, 1));
    // Tuesday 05:00 to the Tuesday after, 07:59: more than a week.
    GridRange eightDays(GridCell(kTue4June2024, 5), GridCell(kTue4June2024 + 7, 7));
    struct Case {
        int32_t view;
        int32_t type;
        const GridRange* range;
        int32_t recurrence;
        Time start;  // one-time events
        int32_t weekDay, endWeekDay;
        TimeSpan time, duration;
    } cases[] = {
        // Without a selection a one-time event starts at the next full hour, never in the past.
        {kSpecificDate, kShutdownType, nullptr, kSpecificDate, At(2024, 6, 5, 11), kWed, kWed,
         Hm(11), Hm(1)},
        {kSpecificDate, kCalibrationType, nullptr, kSpecificDate, At(2024, 6, 5, 11), kWed, kWed,
         Hm(11), TimeSpan(1)},
        {kSpecificDate, kShutdownType, &morning, kSpecificDate, At(2024, 6, 4, 5), kTue, kTue,
         Hm(5), Hm(3)},
        {kSpecificDate, kSelfTestType, &overnight, kSpecificDate, At(2024, 6, 4, 22), kTue, kTue,
         Hm(22), TimeSpan(1)},
        {kWeekly, kShutdownType, nullptr, kWeekly, Time(), kWed, kWed, Hm(10), Hm(1)},
        {kWeekly, kCalibrationType, nullptr, kWeekly, Time(), kWed, kWed, TimeSpan(0, 10, 25, 30),
         TimeSpan(1)},
        {kWeekly, kShutdownType, &overnight, kWeekly, Time(), kTue, kWed, Hm(22), Hm(4)},
        {kMonthly, kShutdownType, &morning, kMonthly, Time(), kTue, kTue, Hm(5), Hm(3)},
        // Not wrapped to three hours: as long as a weekday and time can end it.
        {kWeekly, kShutdownType, &eightDays, kWeekly, Time(), kTue, kTue, Hm(5), Hm(6 * 24 + 23)},
        {kMonthly, kSelfTestType, &overnight, kMonthly, Time(), kTue, kTue, Hm(22), TimeSpan(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "view " << c.view << " type " << c.type
                                          << (c.range ? " selected" : " clock"));
        std::unique_ptr<ScheduledEvent> event =
            MakeEventFromSelection(c.type, c.view, c.range, Now());
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->Type(), c.type);
        EXPECT_EQ(event->Recurrence(), c.recurrence);
        if (c.recurrence == kSpecificDate) {
            EXPECT_EQ(event->Start(), c.start);
        }
        EXPECT_EQ(event->WeekDay(), c.weekDay);
        EXPECT_EQ(event->TimeOfDay(), c.time);
        EXPECT_EQ(event->Duration(), c.duration);
        if (c.type == kShutdownType) {
            EXPECT_EQ(event->EndWeekDay(), c.endWeekDay);
        }
        if (c.recurrence == kMonthly) {
            EXPECT_EQ(event->WeekOrdinal(), 1);
        }
    }
    EXPECT_EQ(MakeEventFromSelection(3, kWeekly, &morning, Now()), nullptr);
    EXPECT_EQ(MakeEventFromSelection(kShutdownType, 3, &morning, Now()), nullptr);
}

TEST_P(Proposals, EqualRecurringProposalsAreMadeOnceAndOneTimeOnesAllKept) {
    auto ranges = [](std::vector<GridRange> list) {
        GridRangeList out;
        for (const GridRange& r : list) {
            EXPECT_EQ(out.Append(r), 1);
        }
        return out;
    };
    // Two Tuesdays a week apart, the same hours; a third range one hour longer.
    GridRange first(GridCell(kTue4June2024, 5), GridCell(kTue4June2024, 5));
    GridRange second(GridCell(kTue4June2024 + 7, 5), GridCell(kTue4June2024 + 7, 5));
    GridRange longer(GridCell(kTue4June2024 + 14, 5), GridCell(kTue4June2024 + 14, 6));
    GridRangeList three = ranges({first, second, longer});

    // Self tests last a second: the longer range proposes the same test.
    EXPECT_EQ(ProposeEvents(kSelfTestType, kWeekly, three, Now()).size(), 1u);
    // Shutdowns compare with their duration.
    auto shutdowns = ProposeEvents(kShutdownType, kWeekly, three, Now());
    ASSERT_EQ(shutdowns.size(), 2u);
    EXPECT_EQ(shutdowns[0]->Duration(), Hm(1));
    EXPECT_EQ(shutdowns[1]->Duration(), Hm(2));
    EXPECT_EQ(ProposeEvents(kSelfTestType, kMonthly, three, Now()).size(), 1u);
    EXPECT_EQ(ProposeEvents(kSelfTestType, kSpecificDate, three, Now()).size(), 3u);
    EXPECT_EQ(ProposeEvents(kSelfTestType, kSpecificDate, ranges({first, first}), Now()).size(),
              2u);
}

TEST(DeleteQuestion, NamesOneEventOrTheCount) {
    EXPECT_EQ(DeleteQuestion(1), "Are you sure you want to delete this event?");
    EXPECT_EQ(DeleteQuestion(3), "Are you sure you want to delete these 3 events?");
    EXPECT_EQ(DeleteButtons(), (std::vector<std::string>{"No", "Yes"}));
    EXPECT_EQ(DeleteButtons()[kDeleteYes], "Yes");
}

TEST(EventListFill, KeepsTheSelectedLineWhereItCan) {
    struct Case {
        int32_t remembered, count;
        ListFill fill;
    } cases[] = {
        {2, 5, {2, true}},                         // the remembered line
        {7, 5, {4, true}},                         // beyond the end: the last line
        {5, 5, {4, true}},    {-1, 5, {0, true}},  // nothing was selected: the first line
        {0, 0, {-1, false}},                       // empty: Delete... disabled
        {-1, 0, {-1, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FillSelection(c.remembered, c.count), c.fill) << c.remembered << " " << c.count;
    }
}

}  // namespace
}  // namespace kestrel
