// The multiple-event windows' rules: the order of the checks on OK, the group edit with its
// answers and limits, and the buttons a selection enables.

#include "scheduling/windows/candidate_rules.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "scheduling/windows/event_editor_rules.h"
#include "tests/scheduling/schedule_test_support.h"

namespace kestrel {
namespace {

using testing::At;
using testing::FixedClock;
using testing::Hm;
using testing::ScriptedDialog;

// Weekdays count from 1 for Sunday, so kSat is 7. The enum is unscoped, which lets its names pass
// as the int32_t weekday arguments of the event constructors without a cast.
enum Day { kSun = 1, kMon, kTue, kWed, kThu, kFri, kSat };
constexpr int32_t kYes = 1;

// checker_ is built from dialog_ and clock_, so both must stay declared above it: members are
// initialised in the order of their declaration. With the clock at 1 May 2024, the June 2024 dates
// used below lie ahead and 30 April lies behind.
class Candidates : public ::testing::Test {
  protected:
    template <class Event, class... Args>
    Event* Add(EventSchedule& to, Args&&... args) {
        // The raw pointer has to be taken before the move, which leaves the unique_ptr empty. From
        // then on the schedule owns the event: the returned pointer is for looking at it while it
        // stays there, not for deleting it.
        auto event = std::make_unique<Event>(std::forward<Args>(args)...);
        Event* added = event.get();
        to.Add(std::move(event));
        return added;
    }
    // One-time and recurring events sit in separate lists, so both counts are needed before a test
    // can say that nothing was added.
    static uint32_t Count(const EventSchedule& s) {
        return s.OneTimeEvents().Count() + s.RecurringEvents().Count();
    }

    ScriptedDialog dialog_;
    FixedClock clock_{At(2024, 5, 1)};
    ConflictChecker checker_{dialog_, clock_};
    EventSchedule candidates_;
    EventSchedule schedule_;
};

TEST_F(Candidates, OverlappingCandidatesAreAskedAboutFirstAndNoAddsNothing) {
    // The candidates run from 05:00 to 08:00 and from 06:00 to 09:00, so they share two hours. No
    // answer is scripted for the question, and the commit still has to come out as refused.
    Add<ShutdownEvent>(candidates_, At(2024, 6, 4, 5), Hm(3));
    Add<ShutdownEvent>(candidates_, At(2024, 6, 4, 6), Hm(3));
    Add<ShutdownEvent>(schedule_, At(2024, 6, 4, 6), Hm(1));  // would be refused later
    EXPECT_FALSE(CommitCandidates(checker_, candidates_, schedule_));
    ASSERT_EQ(dialog_.shown.size(), 1u);
    EXPECT_TRUE(dialog_.shown[0].question);
    EXPECT_EQ(Count(schedule_), 1u);
}

TEST_F(Candidates, ARefusalAgainstTheScheduleStopsTheCheck) {
    Add<SelfTestEvent>(candidates_, kTue, Hm(5));
    Add<SelfTestEvent>(candidates_, kWed, Hm(5));
    Add<SelfTestEvent>(schedule_, kTue, Hm(5));  // the first already exists
    Add<SelfTestEvent>(schedule_, kWed, Hm(5));  // so is the second: never asked about
    EXPECT_FALSE(CommitCandidates(checker_, candidates_, schedule_));
    ASSERT_EQ(dialog_.shown.size(), 1u);
    EXPECT_FALSE(dialog_.shown[0].question);
    // Tuesday's candidate was added first, so finding its day in the note shows that the
    // candidates are checked in the order of the list.
    EXPECT_NE(dialog_.shown[0].text.find("Tuesday"), std::string::npos) << dialog_.shown[0].text;
    EXPECT_EQ(Count(schedule_), 2u);
}

// Among several candidates the note about one in the past says which one it is.
TEST_F(Candidates, ACandidateInThePastIsNamed) {
    // This candidate has nothing against it, yet the count at the end is 0: adding waits until the
    // whole group has passed, so a refusal of the second leaves no half-added group behind.
    Add<SelfTestEvent>(candidates_, At(2024, 6, 4, 5));
    Add<SelfTestEvent>(candidates_, At(2024, 4, 30, 5));  // before now (1 May)
    EXPECT_FALSE(CommitCandidates(checker_, candidates_, schedule_));
    ASSERT_EQ(dialog_.shown.size(), 1u);
    EXPECT_EQ(dialog_.shown[0].text,
              "Cannot schedule an event which is in the past.\n"
              "\"Self Test on 30 Apr 24 at 05:00\"");
    EXPECT_EQ(Count(schedule_), 0u);
}

TEST_F(Candidates, PassingCandidatesAreAddedAsCopies) {
    auto* first = Add<ShutdownEvent>(candidates_, At(2024, 6, 4, 5), Hm(1));
    Add<ShutdownEvent>(candidates_, At(2024, 6, 5, 5), Hm(1));
    Add<ShutdownEvent>(schedule_, At(2024, 6, 6, 5), Hm(1));
    EXPECT_TRUE(CommitCandidates(checker_, candidates_, schedule_));
    EXPECT_TRUE(dialog_.shown.empty());
    ASSERT_EQ(Count(schedule_), 3u);
    // Index 0 holds the event of 6 June that was there before, so the first candidate's copy lands
    // at index 1. The pointers must differ because candidates_ still owns its own events; sharing
    // one would have it deleted twice.
    EXPECT_NE(EventAt(schedule_.OneTimeEvents(), 1), first);
    EXPECT_EQ(EventAt(schedule_.OneTimeEvents(), 1)->Start(), first->Start());
    EXPECT_EQ(Count(candidates_), 2u);

    // No candidates at all: nothing to refuse, nothing added.
    EventSchedule none;
    EXPECT_TRUE(CommitCandidates(checker_, none, schedule_));
    EXPECT_EQ(Count(schedule_), 3u);
}

TEST_F(Candidates, TheGroupEditSetsOneCandidateOrAllOfThem) {
    // The last three columns are what the events hold after asking for 09:00 and two hours. "This
    // One" moves the first event and leaves the second at 05:00, "All" moves both, and "Cancel"
    // leaves the first at 05:00 with its one hour.
    struct Case {
        int32_t answer;
        GroupEditOutcome outcome;
        TimeSpan firstTime, secondTime, firstDuration;
    } cases[] = {
        {kGroupThisOne, GroupEditOutcome::kApplied, Hm(9), Hm(5), Hm(2)},
        {kGroupAll, GroupEditOutcome::kApplied, Hm(9), Hm(9), Hm(2)},
        {kGroupCancel, GroupEditOutcome::kClosedUnchanged, Hm(5), Hm(5), Hm(1)},
    };
    for (const Case& c : cases) {
        EventSchedule group;
        auto* first = Add<ShutdownEvent>(group, kTue, Hm(5), kTue, Hm(6));
        auto* second = Add<ShutdownEvent>(group, kWed, Hm(5), kWed, Hm(6));
        dialog_.shown.clear();
        dialog_.answers = {c.answer};
        EXPECT_EQ(ApplyGroupEdit(group, *first, Hm(9), Hm(2), dialog_), c.outcome);
        ASSERT_EQ(dialog_.shown.size(), 1u);
        EXPECT_EQ(dialog_.shown[0].text, GroupEditQuestion());
        EXPECT_EQ(dialog_.shown[0].buttons,
                  (std::vector<std::string>{"This One", "All", "Cancel"}));
        EXPECT_EQ(first->TimeOfDay(), c.firstTime) << c.answer;
        EXPECT_EQ(second->TimeOfDay(), c.secondTime) << c.answer;
        EXPECT_EQ(first->Duration(), c.firstDuration) << c.answer;
        // "All" hands on the time but not the day; otherwise the Wednesday event would end up as a
        // second Tuesday one.
        EXPECT_EQ(second->WeekDay(), kWed);
    }
}

TEST_F(Candidates, TheGroupEditWarnsOfShortShutdownsAndLeavesWhatItCannotShow) {
    auto* shutdown = Add<ShutdownEvent>(candidates_, At(2024, 6, 4, 5), Hm(1));
    // Five minutes is too short for a shutdown. The warning is the sole message, so the duration
    // is judged before the "This One / All" question is asked, and the new time of 09:00 is not
    // set either.
    EXPECT_EQ(ApplyGroupEdit(candidates_, *shutdown, Hm(9), Hm(0, 5), dialog_),
              GroupEditOutcome::kStayOpen);
    ASSERT_EQ(dialog_.shown.size(), 1u);
    EXPECT_EQ(dialog_.shown[0].text, ShortShutdownWarning());
    EXPECT_EQ(shutdown->Start(), At(2024, 6, 4, 5));

    // A self test has no duration to edit: 00:00 in the field is no warning.
    EventSchedule tests;
    auto* test = Add<SelfTestEvent>(tests, At(2024, 6, 4, 5));
    dialog_.shown.clear();
    dialog_.answers = {kGroupThisOne};
    EXPECT_FALSE(GroupDurationEditable(*test));
    EXPECT_EQ(ApplyGroupEdit(tests, *test, Hm(9), TimeSpan(), dialog_), GroupEditOutcome::kApplied);
    EXPECT_EQ(test->Start(), At(2024, 6, 4, 9));
    EXPECT_EQ(test->Duration(), TimeSpan(1));

    // 32 hours do not fit the field's day: confirming changes the time and keeps the duration.
    EventSchedule longOnes;
    // Monday 22:00 to Wednesday 06:00 is 2 + 24 + 6 = 32 hours. A field that holds less than a day
    // can show just the remaining 8, which is the value passed in below; taking it at its word
    // would cut the shutdown by a whole day.
    auto* longer = Add<ShutdownEvent>(longOnes, kMon, Hm(22), kWed, Hm(6));
    ASSERT_EQ(longer->Duration(), Hm(32));
    EXPECT_FALSE(GroupDurationEditable(*longer));
    dialog_.answers = {kGroupAll};
    EXPECT_EQ(ApplyGroupEdit(longOnes, *longer, Hm(21), Hm(8), dialog_),
              GroupEditOutcome::kApplied);
    EXPECT_EQ(longer->TimeOfDay(), Hm(21));
    EXPECT_EQ(longer->Duration(), Hm(32));
}

// A start time the clocks skip on a one-time candidate's day (New York, 14 March 2027) is
// refused with the note, for the candidate and for every one "All" would set; nothing is set
// then. On the other days, and for weekly candidates, the time is taken.
TEST_F(Candidates, TheGroupEditRefusesATimeTheClocksSkip) {
    // The zone has to be in force before the dates below are built, since they are meant as New
    // York wall-clock times.
    testing::ScopedZone zone("America/New_York");
    // 02:30 is missing on the 14th but exists on the 13th. "This One" therefore depends on which
    // event is edited, while "All" is refused from either side because the group contains the
    // 14th.
    struct Case {
        int32_t answer;
        bool skippedDayIsTheEdited;
        GroupEditOutcome outcome;
    } cases[] = {
        {kGroupThisOne, true, GroupEditOutcome::kStayOpen},
        {kGroupThisOne, false, GroupEditOutcome::kApplied},
        {kGroupAll, false, GroupEditOutcome::kStayOpen},
        {kGroupAll, true, GroupEditOutcome::kStayOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "answer " << c.answer << ", edited on the 14th "
                                          << c.skippedDayIsTheEdited);
        EventSchedule group;
        auto* on13 = Add<SelfTestEvent>(group, At(2027, 3, 13, 5));
        auto* on14 = Add<SelfTestEvent>(group, At(2027, 3, 14, 5));
        ScheduledEvent& edited = c.skippedDayIsTheEdited ? *on14 : *on13;
        dialog_.shown.clear();
        dialog_.answers = {c.answer};
        EXPECT_EQ(ApplyGroupEdit(group, edited, Hm(2, 30), TimeSpan(), dialog_), c.outcome);
        const bool applied = c.outcome == GroupEditOutcome::kApplied;
        // After a refused "All" the event on the 13th must still be at 05:00, although 02:30 would
        // have suited it: the whole group is checked before the first time is set.
        EXPECT_EQ(on13->Start(), applied ? At(2027, 3, 13, 2, 30) : At(2027, 3, 13, 5));
        EXPECT_EQ(on14->Start(), At(2027, 3, 14, 5));
        // Message 0 is the "This One / All" question and message 1 the note. The note can't come
        // earlier, because the answer decides which events have to be checked.
        ASSERT_EQ(dialog_.shown.size(), applied ? 1u : 2u);
        if (!applied) {
            EXPECT_EQ(dialog_.shown[1].text,
                      SkippedTimeWarning(At(2027, 3, 14), Hm(2, 30), "start"));
        }
    }
    EventSchedule weekly;
    auto* sunday = Add<SelfTestEvent>(weekly, kSun, Hm(5));
    dialog_.answers = {kGroupAll};
    EXPECT_EQ(ApplyGroupEdit(weekly, *sunday, Hm(2, 30), TimeSpan(), dialog_),
              GroupEditOutcome::kApplied);
    EXPECT_EQ(sunday->TimeOfDay(), Hm(2, 30));
}

// The first flag needs exactly one selected line, the second at least one. That is why three lines
// give false and true.
TEST(CandidateButtons, FollowTheNumberOfSelectedLines) {
    EXPECT_EQ(CandidateButtonStates(0), (CandidateButtons{false, false}));
    EXPECT_EQ(CandidateButtonStates(1), (CandidateButtons{true, true}));
    EXPECT_EQ(CandidateButtonStates(3), (CandidateButtons{false, true}));
}

}  // namespace
}  // namespace kestrel
