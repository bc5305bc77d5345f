#pragma once

// The multiple-event windows' rules apart from their windows: the check of the candidates on
// OK, the group edit, and the buttons a selection enables.

#include <cstdint>

#include "foundation/time.h"
#include "scheduling/event_schedule.h"

namespace kestrel {

// 1 when some candidate is refused against the reference events (a candidate is never tested
// against itself); stops at the first refusal.
[[nodiscard]] int32_t ConflictsWithin(ConflictChecker& checker, const EventSchedule& candidates,
                                      const PointerList& reference);
// The candidates against each other, then against the schedule; when both pass the schedule
// gets clones of them. True when they were added.
[[nodiscard]] bool CommitCandidates(ConflictChecker& checker, const EventSchedule& candidates,
                                    EventSchedule& schedule);

// Whether the group edit may set a candidate's duration: shutdowns only, and only below a
// day, which is all the duration field can hold.
bool GroupDurationEditable(const ScheduledEvent& candidate);

std::string GroupEditQuestion();
inline constexpr int32_t kGroupThisOne = 0;
inline constexpr int32_t kGroupAll = 1;
inline constexpr int32_t kGroupCancel = 2;

// What the edit window does after its OK.
enum class GroupEditOutcome { kStayOpen, kClosedUnchanged, kApplied };
// The new time of day (and, where editable, the duration) on the candidate or on every
// candidate of its list, as the user answers.
[[nodiscard]] GroupEditOutcome ApplyGroupEdit(EventSchedule& candidates, ScheduledEvent& candidate,
                                              const TimeSpan& timeOfDay, const TimeSpan& duration,
                                              ConflictDialog& dialog);

// Edit... and Remove by the number of selected candidate lines.
struct CandidateButtons {
    bool edit = false;
    bool remove = false;
    bool operator==(const CandidateButtons&) const = default;
};
CandidateButtons CandidateButtonStates(int32_t selectedCount);

}  // namespace kestrel
