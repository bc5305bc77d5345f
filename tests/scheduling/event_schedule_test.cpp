/*
 * Checks a new event against the scheduled ones and tests the two lists that hold those events,
 * one for one-time and one for recurring. The conflict tests place events around 05:00 on Tuesday
 * 4 June 2024, hand them to the checker in a list and compare its 1 or 0 with the messages the
 * scripted dialog recorded. Since that record grows with each message, it is cleared between the
 * steps of a test. The later tests work on the schedule itself: who owns an event, which place it
 * takes, and when it is deleted.
 */
#include "scheduling/event_schedule.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "tests/scheduling/schedule_test_support.h"

namespace kestrel {
namespace {

using testing::At;
using testing::FixedClock;
using testing::Hm;
using testing::ScriptedDialog;

// Sunday is 1 and Saturday 7; being unscoped, the names pass straight into the int32_t weekday
// arguments.
enum Day { kSun = 1, kMon, kTue, kWed, kThu, kFri, kSat };

// Adds one to the caller's counter when it is destroyed, which shows whether and when the schedule
// deletes an event it owns. The counter must outlive the event. The tests keep it in a local
// variable while schedule_ lives on until the fixture goes, so an event of this class must not be
// left in schedule_ when a test ends.
class CountedSelfTest : public SelfTestEvent {
  public:
    CountedSelfTest(Time start, int* destroyed) : SelfTestEvent(start), destroyed_(destroyed) {}
    CountedSelfTest(int32_t weekDay, const TimeSpan& time, int* destroyed)
        : SelfTestEvent(weekDay, time), destroyed_(destroyed) {}
    ~CountedSelfTest() override { ++*destroyed_; }

  private:
    int* destroyed_;
};

// Hands the event to the schedule; the pointer is for looking at it there.
template <class Event>
Event* Added(EventSchedule& schedule, std::unique_ptr<Event> event) {
    // Taken before the move, after which the unique_ptr is empty.
    Event* added = event.get();
    schedule.Add(std::move(event));
    return added;
}

// These are positions in the dialog's buttons, {"No", "Yes"}. They also equal the checker's
// results, 1 for go ahead and 0 for refused, which the table test relies on.
constexpr int32_t kYes = 1;
constexpr int32_t kNo = 0;

// "Now" is Saturday 1 June 2024; the first Tuesday of June is the 4th.
class ConflictTest : public ::testing::Test {
  protected:
    // dialog_ and clock_ are declared before checker_, so they exist by the time the checker is
    // built from them.
    ConflictTest() : clock_(At(2024, 6, 1)), checker_(dialog_, clock_) {}

    // An event of each kind that happens on Tuesday 4 June 2024 around 05:00.
    static ScheduledEvent* MakeKind(int32_t kind) {
        Time at = At(2024, 6, 4, 5);
        // The shutdowns run from 04:00 to 07:00 and the others start at 05:00, so two events of
        // different kinds overlap. The monthly ones take 1 as their week, and 4 June is the first
        // Tuesday. The default covers the last kind, the monthly self test. The caller owns the
        // returned event.
        switch (kind) {
            case kShutdownOnce:
                return new ShutdownEvent(At(2024, 6, 4, 4), Hm(3));
            case kShutdownWeekly:
                return new ShutdownEvent(kTue, Hm(4), kTue, Hm(7));
            case kShutdownMonthly:
                return new ShutdownEvent(1, kTue, Hm(4), kTue, Hm(7));
            case kCalibrationOnce:
                return new CalibrationEvent(at);
            case kSelfTestOnce:
                return new SelfTestEvent(at);
            case kCalibrationWeekly:
                return new CalibrationEvent(kTue, Hm(5));
            case kSelfTestWeekly:
                return new SelfTestEvent(kTue, Hm(5));
            case kCalibrationMonthly:
                return new CalibrationEvent(1, kTue, Hm(5));
            default:
                return new SelfTestEvent(1, kTue, Hm(5));
        }
    }

    // Collects the texts in the order shown, so one comparison covers their wording, number and
    // order.
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& s : dialog_.shown) {
            texts.push_back(s.text);
        }
        return texts;
    }

    ScriptedDialog dialog_;
    FixedClock clock_;
    ConflictChecker checker_;
    EventSchedule schedule_;
};

// Spaces count here. The texts for kCannotOccur, kWillOverride and kOverriddenMonthly end in a
// blank, those for kAlreadyExists and kOverriddenRecurring don't, and the question follows its
// full stop without a gap.
TEST_F(ConflictTest, MessagesAreExact) {
    ShutdownEvent monthly(1, kTue, Hm(4), kTue, Hm(7));
    const std::string d = "Monthly Shutdown from first Tuesday at 04:00 to Tuesday at 07:00";
    EXPECT_EQ(ConflictChecker::ActionMessage(ConflictChecker::kAskOverride, monthly),
              "This new event overrides the following lower priority event :- \"" + d +
                  "\".Override lower priority event?");
    EXPECT_EQ(ConflictChecker::ActionMessage(ConflictChecker::kAlreadyExists, monthly),
              "This new event already exists as the following scheduled event :- \"" + d + "\".");
    EXPECT_EQ(
        ConflictChecker::ActionMessage(ConflictChecker::kCannotOccur, monthly),
        "This new event cannot occur because of the following scheduled event :- \"" + d + "\". ");
    EXPECT_EQ(ConflictChecker::ActionMessage(ConflictChecker::kOverriddenRecurring, monthly),
              "This new recurring event will be overridden by the following scheduled event :- \"" +
                  d + "\".");
    EXPECT_EQ(ConflictChecker::ActionMessage(ConflictChecker::kWillOverride, monthly),
              "This new event will override the following scheduled event :- \"" + d + "\". ");
    EXPECT_EQ(ConflictChecker::ActionMessage(ConflictChecker::kOverriddenMonthly, monthly),
              "This new event will be overridden by the following scheduled event on the first "
              "Tuesday of every month :- \"" +
                  d + "\". ");
}

// What a new event (row) meets when it overlaps a scheduled one (column), by kind: 0 shutdown
// once, 1 weekly, 2 monthly, 3 calibration once, 4 self test once, 5 calibration weekly,
// 6 self test weekly, 7 calibration monthly, 8 self test monthly. 1 ask, 2 already exists,
// 3 cannot occur, 4 overridden recurring, 5 will override, 6 overridden monthly; 9 never
// looked up (same kind).
// clang-format off
constexpr int32_t kExpectedActions[9][9] = {
    {9, 5, 5, 1, 1, 5, 5, 5, 5},
    {4, 9, 1, 1, 1, 1, 1, 1, 1},
    {4, 3, 9, 1, 1, 5, 5, 1, 1},
    {3, 3, 3, 9, 1, 2, 5, 2, 5},
    {3, 3, 3, 3, 9, 5, 2, 5, 2},
    {4, 3, 6, 4, 4, 9, 1, 1, 1},
    {4, 3, 6, 4, 4, 3, 9, 1, 1},
    {4, 3, 3, 4, 4, 2, 3, 9, 1},
    {4, 3, 3, 4, 4, 3, 2, 3, 9},
};
// clang-format on

// Every cell of the table off the diagonal, with a scripted No and a scripted Yes.
TEST_F(ConflictTest, ConflictTableCellByCell) {
    for (int32_t row = 0; row < 9; ++row) {
        for (int32_t column = 0; column < 9; ++column) {
            // Two events of the same kind are settled by their start and duration instead of the
            // table; SameKindFollowsTheRank covers them.
            if (row == column) {
                continue;
            }
            for (int32_t answer : {kNo, kYes}) {
                SCOPED_TRACE("new kind " + std::to_string(row) + ", scheduled kind " +
                             std::to_string(column) + ", answer " + std::to_string(answer));
                std::unique_ptr<ScheduledEvent> fresh(MakeKind(row));
                std::unique_ptr<ScheduledEvent> scheduled(MakeKind(column));
                // The table is indexed by kind, so Priority() must return the same number;
                // otherwise the cell looked up would belong to another pair.
                ASSERT_EQ(fresh->Priority(), row);
                ASSERT_EQ(scheduled->Priority(), column);
                dialog_.shown.clear();
                // An answer is scripted for the cells without a question too. Their result must
                // come out the same for No and Yes.
                dialog_.answers = {answer};
                PointerList list;
                EXPECT_EQ(1, list.Append(scheduled.get()));

                int32_t action = kExpectedActions[row][column];
                int32_t result = checker_.CheckEventConflicts(list, *fresh);

                ASSERT_EQ(dialog_.shown.size(), 1u);
                EXPECT_EQ(dialog_.shown[0].text, ConflictChecker::ActionMessage(
                                                     ConflictChecker::Action(action), *scheduled));
                EXPECT_EQ(dialog_.shown[0].question, action == 1);
                // A question returns the answer itself. Actions 2 and 3 refuse, and 4, 5 and 6
                // just inform. A weekly calibration against a monthly shutdown is row 5, column 2,
                // action 6: a note is shown and the result is 1.
                int32_t expected = action == 1 ? answer : (action == 2 || action == 3 ? 0 : 1);
                EXPECT_EQ(result, expected);
                if (action == 1) {
                    EXPECT_EQ(dialog_.shown[0].buttons, (std::vector<std::string>{"No", "Yes"}));
                }
            }
        }
    }
}

// Within a kind the earlier start wins, and for equal starts the longer duration. Against 04:00 to
// 07:00, a new shutdown at 04:30 cannot occur and one at 03:30 may override after a question. The
// same start with two hours loses, and with four hours it wins.
TEST_F(ConflictTest, SameKindFollowsTheRank) {
    struct Case {
        const char* what;
        Time start;
        TimeSpan duration;
        int32_t action;
    };
    const Case cases[] = {
        {"later start", At(2024, 6, 4, 4, 30), Hm(3), 3},
        {"same start, shorter", At(2024, 6, 4, 4), Hm(2), 3},
        {"equal", At(2024, 6, 4, 4), Hm(3), 2},
        {"earlier start", At(2024, 6, 4, 3, 30), Hm(1), 1},
        {"same start, longer", At(2024, 6, 4, 4), Hm(4), 1},
    };
    ShutdownEvent scheduled(At(2024, 6, 4, 4), Hm(3));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialog_.shown.clear();
        // Yes is scripted throughout, so a 0 can't come from the answer: it means the checker
        // refused without asking.
        dialog_.answers = {kYes};
        PointerList list;
        EXPECT_EQ(1, list.Append(&scheduled));
        ShutdownEvent fresh(c.start, c.duration);
        int32_t result = checker_.CheckEventConflicts(list, fresh);
        ASSERT_EQ(dialog_.shown.size(), 1u);
        EXPECT_EQ(dialog_.shown[0].text,
                  ConflictChecker::ActionMessage(ConflictChecker::Action(c.action), scheduled));
        EXPECT_EQ(result, c.action == 1 ? 1 : 0);
    }
}

TEST_F(ConflictTest, PastEventsAreRefusedAndNeverBlock) {
    // A past new event is refused before any overlap is looked at.
    ShutdownEvent overlapping(At(2024, 5, 20, 4), Hm(3));
    PointerList list;
    EXPECT_EQ(1, list.Append(&overlapping));
    SelfTestEvent past(At(2024, 5, 20, 5));
    EXPECT_EQ(checker_.CheckEventConflicts(list, past), 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Cannot schedule an event which is in the past."});

    // A one-time event that started before now never blocks, even while it runs.
    dialog_.shown.clear();
    // Runs from 31 May 23:00 to 3 June 23:00, around both "now" and the new self test on 2 June.
    // It overlaps in fact, but its start is before now, so it is left out of the check.
    ShutdownEvent running(At(2024, 5, 31, 23), TimeSpan(3, 0, 0, 0));
    PointerList runningList;
    EXPECT_EQ(1, runningList.Append(&running));
    SelfTestEvent fresh(At(2024, 6, 2, 10));
    EXPECT_EQ(checker_.CheckEventConflicts(runningList, fresh), 1);
    EXPECT_TRUE(dialog_.shown.empty());

    // Touching ends are no overlap.
    ShutdownEvent later(At(2024, 6, 4, 7), Hm(1));
    PointerList touching;
    EXPECT_EQ(1, touching.Append(&later));
    // Ends at 07:00, exactly when the other one starts. The end does not belong to an event, so
    // back-to-back events are accepted.
    ShutdownEvent before(At(2024, 6, 4, 4), Hm(3));
    EXPECT_EQ(checker_.CheckEventConflicts(touching, before), 1);
    EXPECT_TRUE(dialog_.shown.empty());
}

TEST_F(ConflictTest, OneMessagePerKindOfNoteUntilARefusal) {
    // Two notes, both accepted.
    ShutdownEvent fresh(At(2024, 6, 4, 4), Hm(3));
    // Both fall within the shutdown and rank below it, each with action 5. Equal actions are
    // gathered into one note, which puts the events on lines of their own; a note about one event
    // keeps it on the same line.
    SelfTestEvent selfTest(kTue, Hm(5));
    CalibrationEvent calibration(kTue, Hm(6));
    PointerList list;
    EXPECT_EQ(1, list.Append(&selfTest));
    EXPECT_EQ(1, list.Append(&calibration));
    EXPECT_EQ(checker_.CheckEventConflicts(list, fresh), 1);
    // The same note about two events: one note that lists them.
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           "This new event will override the following scheduled event :-\n"
                           "\"Weekly Self Test on Tuesday at 05:00\"\n"
                           "\"Weekly Calibration on Tuesday at 06:00\". "}));

    // A note, then the refusing question.
    dialog_.shown.clear();
    // The weekly self test brings a note and the one-time calibration a question. The note has
    // already been shown when the No refuses the shutdown, so a refusal does not take back what
    // was said before it.
    dialog_.answers = {kNo};
    CalibrationEvent onceCalibration(At(2024, 6, 4, 6));
    PointerList second;
    EXPECT_EQ(1, second.Append(&selfTest));
    EXPECT_EQ(1, second.Append(&onceCalibration));
    EXPECT_EQ(checker_.CheckEventConflicts(second, fresh), 0);
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{
                  ConflictChecker::ActionMessage(ConflictChecker::kWillOverride, selfTest),
                  ConflictChecker::ActionMessage(ConflictChecker::kAskOverride, onceCalibration)}));

    // The first refusal ends it.
    dialog_.shown.clear();
    CalibrationEvent newCalibration(At(2024, 6, 4, 5));
    ShutdownEvent weekly(kTue, Hm(4), kTue, Hm(7));
    ShutdownEvent once(At(2024, 6, 4, 4, 30), Hm(1));
    // Either shutdown would refuse the calibration (row 3, columns 0 and 1 of the table). A second
    // message would mean that the check went on after the first refusal.
    PointerList third;
    EXPECT_EQ(1, third.Append(&weekly));
    EXPECT_EQ(1, third.Append(&once));
    EXPECT_EQ(checker_.CheckEventConflicts(third, newCalibration), 0);
    EXPECT_EQ(dialog_.shown.size(), 1u);
}

// A one-time shutdown over a day of weekly self tests: one note, however many it overrides,
// listing the first of them and counting the rest.
TEST_F(ConflictTest, ManyOverriddenEventsAreListedInOneNote) {
    // Starts at midnight and lasts 24 hours, so it covers a self test at each full hour of that
    // Tuesday.
    ShutdownEvent fresh(At(2024, 6, 4, 0), Hm(24));
    std::vector<std::unique_ptr<SelfTestEvent>> tests;
    PointerList list;
    for (int32_t hour = 0; hour < 24; ++hour) {
        tests.push_back(std::make_unique<SelfTestEvent>(kTue, Hm(hour)));
        EXPECT_EQ(1, list.Append(tests.back().get()));
    }
    EXPECT_EQ(checker_.CheckEventConflicts(list, fresh), 1);
    ASSERT_EQ(dialog_.shown.size(), 1u);
    const std::string& text = dialog_.shown[0].text;
    EXPECT_FALSE(dialog_.shown[0].question);
    // Searching backwards from position 0 can match at the very start alone, which makes this a
    // "starts with" test.
    EXPECT_EQ(text.rfind("This new event will override the following scheduled event :-\n"
                         "\"Weekly Self Test on Tuesday at 00:00\"\n",
                         0),
              0u)
        << text;
    // The note lists 15 events, 00:00 to 14:00, and counts the other 24 - 15 = 9. The one at 15:00
    // must not appear by name.
    EXPECT_NE(text.find("\"Weekly Self Test on Tuesday at 14:00\". \n(and 9 more)"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("15:00"), std::string::npos) << text;

    // Notes of different kinds stay apart, each with its own list.
    dialog_.shown.clear();
    SelfTestEvent weekly(kTue, Hm(5));
    SelfTestEvent weekly2(kTue, Hm(5, 30));
    ShutdownEvent shutdown(At(2024, 6, 4, 4), Hm(3));
    PointerList mixed;
    EXPECT_EQ(1, mixed.Append(&weekly));
    EXPECT_EQ(1, mixed.Append(&weekly2));
    EXPECT_EQ(1, mixed.Append(&shutdown));
    SelfTestEvent newWeekly(kTue, Hm(5));
    ShutdownEvent newMonthly(1, kTue, Hm(4), kTue, Hm(7));
    // The monthly shutdown overrides the two weekly self tests (row 2, column 6) and is overridden
    // by the one-time shutdown (row 2, column 0). Both actions just inform, so the result is 1
    // after two notes.
    EXPECT_EQ(checker_.CheckEventConflicts(mixed, newMonthly), 1);
    EXPECT_EQ(
        Texts(),
        (std::vector<std::string>{
            "This new event will override the following scheduled event :-\n"
            "\"Weekly Self Test on Tuesday at 05:00\"\n"
            "\"Weekly Self Test on Tuesday at 05:30\". ",
            ConflictChecker::ActionMessage(ConflictChecker::kOverriddenRecurring, shutdown)}));
}

TEST_F(ConflictTest, ConflictReachedOnlyThroughAChainIsStillFound) {
    // X1 (weekly self test on Tuesdays) overlaps X2 (a shutdown on 4 June); the new self test
    // on 11 June overlaps only X1, and X1 is what must refuse it.
    SelfTestEvent x1(kTue, Hm(5));
    ShutdownEvent x2(At(2024, 6, 4, 4), Hm(3));
    PointerList list;
    EXPECT_EQ(1, list.Append(&x1));
    EXPECT_EQ(1, list.Append(&x2));
    // A week after the shutdown. Following the overlaps from x1 leads to x2, which has nothing to
    // do with this event, so the search must come back to x1 instead of reporting x2 or nothing.
    SelfTestEvent fresh(At(2024, 6, 11, 5));

    ScheduledEvent* found = nullptr;
    ASSERT_EQ(checker_.FindOverlappingEvent(fresh, list, found, false), 1);
    EXPECT_EQ(found, &x1);
    EXPECT_EQ(checker_.CheckEventConflicts(list, fresh), 0);
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           "This new event already exists as the following scheduled event :- "
                           "\"Weekly Self Test on Tuesday at 05:00\"."}));
}

TEST_F(ConflictTest, ChainPrefersTheEventAtTheEndOfItsChain) {
    // E overlaps X1 and X2, X1 also overlaps X3: X2 is reported first, then X1.
    CalibrationEvent fresh(At(2024, 6, 4, 5));
    ShutdownEvent x1(kTue, Hm(4), kTue, Hm(7));
    SelfTestEvent x2(1, kTue, Hm(5));
    PointerList list;
    EXPECT_EQ(1, list.Append(&x1));
    EXPECT_EQ(1, list.Append(&x2));
    ScheduledEvent* found = nullptr;
    // x1 and x2 also overlap each other, on the first Tuesday of the month. Although x1 comes
    // first in the list, the search follows that link and reports x2.
    ASSERT_EQ(checker_.FindOverlappingEvent(fresh, list, found, false), 1);
    EXPECT_EQ(found, &x2);
    // Ranked only: the monthly self test ranks below the new calibration.
    ASSERT_EQ(checker_.EventsOverlap(fresh, list, found, true), 1);
    EXPECT_EQ(found, &x1);
    PointerList lower;
    EXPECT_EQ(1, lower.Append(&x2));
    EXPECT_EQ(checker_.EventsOverlap(fresh, lower, found, true), 0);
}

TEST_F(ConflictTest, InsertReplacesInPlaceOrMovesToTheOtherList) {
    int destroyed = 0;
    auto* a = Added(schedule_, std::make_unique<CountedSelfTest>(At(2024, 7, 1), &destroyed));
    auto* b = Added(schedule_, std::make_unique<CountedSelfTest>(At(2024, 7, 2), &destroyed));
    auto* c = Added(schedule_, std::make_unique<CountedSelfTest>(At(2024, 7, 3), &destroyed));
    auto* weekly = Added(schedule_, std::make_unique<CountedSelfTest>(kMon, Hm(1), &destroyed));

    // The slot names the event to replace and is passed by reference. Insert() deletes that event,
    // puts the new one in its place and sets the slot to null, so the caller is not left with a
    // dangling pointer.
    ScheduledEvent* slot = b;
    auto owned = std::make_unique<SelfTestEvent>(At(2024, 7, 5));
    // Taken before ownership moves to the schedule, to recognise the new event in the list
    // afterwards.
    auto* edited = owned.get();
    schedule_.Insert(slot, std::move(owned));
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(destroyed, 1);
    ASSERT_EQ(schedule_.OneTimeEvents().Count(), 3u);
    EXPECT_EQ(EventAt(schedule_.OneTimeEvents(), 1), edited);

    // A change of recurrence moves it to the end of the other list.
    slot = a;
    owned = std::make_unique<SelfTestEvent>(kFri, Hm(2));
    auto* nowWeekly = owned.get();
    schedule_.Insert(slot, std::move(owned));
    EXPECT_EQ(destroyed, 2);
    // With a gone from the front, the edited event moves up from index 1 to 0. The new weekly
    // event goes behind the one already in the recurring list.
    ASSERT_EQ(schedule_.OneTimeEvents().Count(), 2u);
    EXPECT_EQ(EventAt(schedule_.OneTimeEvents(), 0), edited);
    ASSERT_EQ(schedule_.RecurringEvents().Count(), 2u);
    EXPECT_EQ(EventAt(schedule_.RecurringEvents(), 1), nowWeekly);

    // And back.
    slot = weekly;
    owned = std::make_unique<SelfTestEvent>(At(2024, 8, 1));
    auto* nowOnce = owned.get();
    schedule_.Insert(slot, std::move(owned));
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(schedule_.RecurringEvents().Count(), 1u);
    // The one-time list now holds the edited event, c and this one, so the end is index 2.
    EXPECT_EQ(EventAt(schedule_.OneTimeEvents(), 2), nowOnce);

    // A new event is appended.
    slot = nullptr;
    owned = std::make_unique<SelfTestEvent>(kSat, Hm(3));
    auto* added = owned.get();
    schedule_.Insert(slot, std::move(owned));
    EXPECT_EQ(EventAt(schedule_.RecurringEvents(), 1), added);

    // The result is the number removed, and with true the event is deleted as well, which the
    // counter confirms.
    EXPECT_EQ(schedule_.Remove(c, true), 1);
    EXPECT_EQ(destroyed, 4);
    SelfTestEvent stranger(At(2024, 7, 3));
    // This event was never added and lives on the stack. Remove() must answer 0 and leave it
    // alone; deleting it would be an error.
    EXPECT_EQ(schedule_.Remove(&stranger, true), 0);
}

TEST_F(ConflictTest, AddEventCheckedIgnoresTheEventBeingEdited) {
    int destroyed = 0;
    auto* original =
        Added(schedule_, std::make_unique<CountedSelfTest>(At(2024, 6, 4, 5), &destroyed));
    schedule_.Add(std::make_unique<CalibrationEvent>(kWed, Hm(5)));

    // OK without changes: no conflict with its own old version.
    ScheduledEvent* slot = original;
    std::unique_ptr<ScheduledEvent> clone = CloneEvent(*original);
    ScheduledEvent* unchanged = clone.get();
    // The clone equals the original, so without the slot it would be refused as already existing.
    // The slot takes the old version out of the comparison, and after a pass the clone replaces
    // it, which deletes the original.
    EXPECT_EQ(checker_.AddEventChecked(schedule_, slot, std::move(clone)), unchanged);
    EXPECT_TRUE(dialog_.shown.empty());
    EXPECT_EQ(destroyed, 1);
    ASSERT_EQ(schedule_.OneTimeEvents().Count(), 1u);
    EXPECT_EQ(EventAt(schedule_.OneTimeEvents(), 0), unchanged);

    // A refused event is deleted and the schedule stays as it was.
    slot = nullptr;
    // With an empty slot the same event counts as new and meets its equal in the schedule. The
    // checker took ownership with the unique_ptr, so a refusal has to destroy the event; the
    // counter goes to 2.
    EXPECT_EQ(
        checker_.AddEventChecked(schedule_, slot,
                                 std::make_unique<CountedSelfTest>(At(2024, 6, 4, 5), &destroyed)),
        nullptr);
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(schedule_.OneTimeEvents().Count(), 1u);
    // A null event gives null back, so a caller can pass on an editor result that was refused.
    EXPECT_EQ(checker_.AddEventChecked(schedule_, slot, nullptr), nullptr);
}

TEST_F(ConflictTest, CopyFromClonesDeeplyAndSortOrdersByStart) {
    auto source = std::make_unique<EventSchedule>();
    source->Add(std::make_unique<ShutdownEvent>(At(2024, 7, 3), Hm(1)));
    source->Add(std::make_unique<ShutdownEvent>(At(2024, 7, 1), Hm(1)));
    source->Add(std::make_unique<ShutdownEvent>(At(2024, 7, 1), Hm(5)));
    source->Add(std::make_unique<CalibrationEvent>(1, kFri, Hm(18)));
    source->Add(std::make_unique<SelfTestEvent>(kMon, Hm(9)));

    // Already in the schedule before the copy. The recurring count of 3 below is this one plus two
    // from the source: CopyFrom() adds and does not clear first.
    schedule_.Add(std::make_unique<SelfTestEvent>(kSun, Hm(9)));
    schedule_.CopyFrom(*source);
    ASSERT_EQ(schedule_.OneTimeEvents().Count(), 3u);
    ASSERT_EQ(schedule_.RecurringEvents().Count(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        ScheduledEvent* copy = EventAt(schedule_.OneTimeEvents(), i);
        ScheduledEvent* original = EventAt(source->OneTimeEvents(), i);
        // Sharing pointers would leave two schedules owning the same event, and the copies would
        // dangle once the source is gone.
        EXPECT_NE(copy, original);
        EXPECT_EQ(copy->Start(), original->Start());
        EXPECT_EQ(copy->Duration(), original->Duration());
    }
    // Index 0 is the Sunday test from before, so this is the copied calibration. Its week must
    // survive the copy, or a monthly event would turn into another kind.
    EXPECT_EQ(EventAt(schedule_.RecurringEvents(), 1)->WeekOrdinal(), 1);
    source.reset();  // the copies live on

    schedule_.Sort();
    const PointerList& once = schedule_.OneTimeEvents();
    // Two shutdowns start on 1 July. The one of five hours was added after the one of an hour but
    // comes first: for equal starts the longer goes ahead, the same rank as in the conflict check.
    EXPECT_EQ(EventAt(once, 0)->Duration(), Hm(5));
    EXPECT_EQ(EventAt(once, 1)->Start(), At(2024, 7, 1));
    EXPECT_EQ(EventAt(once, 1)->Duration(), Hm(1));
    EXPECT_EQ(EventAt(once, 2)->Start(), At(2024, 7, 3));
    // The lists belong to the schedule, so this reference stays valid when DeleteAll() empties
    // them, and the last part of the test reads it again.
    const PointerList& recurring = schedule_.RecurringEvents();
    EXPECT_EQ(EventAt(recurring, 0)->WeekDay(), kSun);
    EXPECT_EQ(EventAt(recurring, 1)->WeekDay(), kMon);
    EXPECT_EQ(EventAt(recurring, 2)->WeekDay(), kFri);

    schedule_.DeleteAll();
    EXPECT_EQ(schedule_.OneTimeEvents().Count() + schedule_.RecurringEvents().Count(), 0u);

    // Events that start together keep their order, so that saving twice writes the same text.
    auto* b1 = Added(schedule_, std::make_unique<SelfTestEvent>(kSat, Hm(0)));
    // Also Saturday 00:00.
    auto* b2 = Added(schedule_, std::make_unique<CalibrationEvent>(1, kFri, TimeSpan::Day));
    // Added last but sorted first, which shows that the sort really ran. The two events at
    // Saturday 00:00 also tie on duration, so they must stay in the order they were added, even
    // though one is weekly and the other monthly.
    auto* a = Added(schedule_, std::make_unique<SelfTestEvent>(kMon, Hm(9)));
    schedule_.Sort();
    EXPECT_EQ(EventAt(recurring, 0), a);
    EXPECT_EQ(EventAt(recurring, 1), b1);
    EXPECT_EQ(EventAt(recurring, 2), b2);
}

}  // namespace
}  // namespace kestrel
