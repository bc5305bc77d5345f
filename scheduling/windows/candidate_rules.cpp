/*
 * Checks proposed events for conflicts before they enter the schedule, and applies one time and
 * duration to a single candidate or its whole group. Both work all or nothing: CommitCandidates
 * copies only after both conflict checks pass, and ApplyGroupEdit tests each target before it sets
 * the first. A group edit checks no conflicts; those are found at the commit.
 */
#include "scheduling/windows/candidate_rules.h"

#include <vector>

#include "scheduling/windows/event_editor_rules.h"

namespace kestrel {

namespace {

void SetTimeAndDuration(ScheduledEvent& event, const TimeSpan& timeOfDay,
                        const TimeSpan& duration) {
    // Whether the duration may change is decided before the time moves.
    const bool durationToo = GroupDurationEditable(event);
    event.SetTimeOfDay(timeOfDay);
    if (durationToo) {
        // The cast relies on GroupDurationEditable having been true only for a shutdown.
        static_cast<ShutdownEvent&>(event).SetDuration(duration);
    }
}

}  // namespace

int32_t ConflictsWithin(ConflictChecker& checker, const EventSchedule& candidates,
                        const PointerList& reference) {
    PointerList all = candidates.WorkingList();
    for (uint32_t i = 0; i < all.Count(); ++i) {
        const ScheduledEvent* candidate = EventAt(all, i);
        PointerList others;
        for (uint32_t j = 0; j < reference.Count(); ++j) {
            // Left out by address, since an event would conflict with itself when the candidates
            // are checked against their own list.
            if (reference.ValueAt(j) != candidate) {
                // A node that cannot be made is left out.
                (void)others.Append(reference.ValueAt(j));
            }
        }
        // Any result other than 1 counts as a conflict, and the first one ends the search. Without
        // candidates the answer is 0.
        if (checker.CheckEventConflicts(others, *candidate, true) != 1) {
            return 1;
        }
    }
    return 0;
}

bool CommitCandidates(ConflictChecker& checker, const EventSchedule& candidates,
                      EventSchedule& schedule) {
    if (ConflictsWithin(checker, candidates, candidates.WorkingList()) == 1 ||
        ConflictsWithin(checker, candidates, schedule.WorkingList()) == 1) {
        return false;
    }
    schedule.CopyFrom(candidates);
    return true;
}

bool GroupDurationEditable(const ScheduledEvent& candidate) {
    // A shutdown of 23:59 can be changed; one of exactly 24:00 or more keeps its duration and only
    // its time of day moves.
    return candidate.Type() == kShutdownType && candidate.Duration() < TimeSpan::Day;
}

std::string GroupEditQuestion() {
    return "Do you want to apply these changes to all the events in this group?";
}

GroupEditOutcome ApplyGroupEdit(EventSchedule& candidates, ScheduledEvent& candidate,
                                const TimeSpan& timeOfDay, const TimeSpan& duration,
                                ConflictDialog& dialog) {
    // The minimum applies only where the duration would be used, and is tested before the question
    // is asked.
    if (GroupDurationEditable(candidate) && duration < kMinimumShutdownDuration) {
        dialog.Warn(ShortShutdownWarning());
        return GroupEditOutcome::kStayOpen;
    }
    const int32_t answer = dialog.Ask(GroupEditQuestion(), {"This One", "All", "Cancel"});
    // Any answer but the first two counts as cancelling.
    if (answer != kGroupThisOne && answer != kGroupAll) {
        return GroupEditOutcome::kClosedUnchanged;
    }
    std::vector<ScheduledEvent*> targets{&candidate};
    if (answer == kGroupAll) {
        // The one-time list is the group only when there are no recurring candidates. The edited
        // candidate is already the first target, so the loop passes over it.
        PointerList& group = candidates.RecurringEvents().Count() > 0 ? candidates.RecurringEvents()
                                                                      : candidates.OneTimeEvents();
        for (uint32_t i = 0; i < group.Count(); ++i) {
            ScheduledEvent* other = EventAt(group, i);
            if (other != &candidate) {
                targets.push_back(other);
            }
        }
    }
    // On a day the clocks skip that time a one-time event would move to another: nothing is set.
    for (const ScheduledEvent* target : targets) {
        const Time day = target->Start();
        // Recurring events lie in a reference week rather than on a real date, so only one-time
        // ones are tested. A single failing day refuses the edit for all targets.
        if (target->Recurrence() == kSpecificDate &&
            !ClocksShow(Time(day.Year(), day.Month(), day.Day(), 0, 0, 0), timeOfDay)) {
            dialog.Warn(SkippedTimeWarning(Time(day.Year(), day.Month(), day.Day(), 0, 0, 0),
                                           timeOfDay, "start"));
            return GroupEditOutcome::kStayOpen;
        }
    }
    for (ScheduledEvent* target : targets) {
        SetTimeAndDuration(*target, timeOfDay, duration);
    }
    return GroupEditOutcome::kApplied;
}

CandidateButtons CandidateButtonStates(int32_t selectedCount) {
    // One button needs exactly one selected candidate, the other at least one: with three selected
    // the pair is false, true.
    return CandidateButtons{selectedCount == 1, selectedCount >= 1};
}

}  // namespace kestrel
