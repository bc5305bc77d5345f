#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/observable.h"
#include "foundation/value_list.h"
#include "scheduling/conflict_dialog.h"
#include "scheduling/scheduled_event.h"

namespace kestrel {

// The scheduled events that the scheduling window edits, split by recurrence. The schedule
// owns its events.
class EventSchedule : public Observable {
  public:
    EventSchedule() = default;
    ~EventSchedule() override;

    // Lists of ScheduledEvent pointers.
    PointerList& OneTimeEvents() { return oneTime_; }
    PointerList& RecurringEvents() { return recurring_; }
    const PointerList& OneTimeEvents() const { return oneTime_; }
    const PointerList& RecurringEvents() const { return recurring_; }

    void Add(std::unique_ptr<ScheduledEvent> event);
    // 1 when the event was listed (and deleted when `deleteIt` is set), else 0.
    [[nodiscard]] int32_t Remove(ScheduledEvent* event, bool deleteIt);
    // Empties both lists without deleting the events.
    void Clear();
    void DeleteAll();
    // Appends a clone of every event of `other`.
    void CopyFrom(const EventSchedule& other);
    // Each list by start, a longer event before a shorter one starting at the same time, and
    // equal events in their old order.
    void Sort();
    // Puts `event` in place of the event held in `edited` (which is deleted and the slot
    // emptied), or appends it when the slot is empty or the recurrence moves it to the
    // other list.
    void Insert(ScheduledEvent*& edited, std::unique_ptr<ScheduledEvent> event);

    // One-time events followed by recurring ones; the events are shared, not copied.
    PointerList WorkingList() const;

    // Counts the changes of the lists (events added, removed, replaced or reordered), so that
    // what is worked out from them can tell when to work it out again.
    uint64_t Revision() const { return revision_; }

  private:
    PointerList& ListFor(const ScheduledEvent& event) {
        return event.Recurrence() == kSpecificDate ? oneTime_ : recurring_;
    }

    PointerList oneTime_;
    PointerList recurring_;
    uint64_t revision_ = 0;
};

// A new event of the same class and fields; null for an unknown type.
std::unique_ptr<ScheduledEvent> CloneEvent(const ScheduledEvent& event);

inline ScheduledEvent* EventAt(const PointerList& list, uint32_t index) {
    return static_cast<ScheduledEvent*>(list.ValueAt(index));
}

// The events of a list in order, for walking a whole list.
inline std::vector<ScheduledEvent*> Events(const PointerList& list) {
    std::vector<ScheduledEvent*> events;
    events.reserve(list.Count());
    for (void* value : list.Values()) {
        events.push_back(static_cast<ScheduledEvent*>(value));
    }
    return events;
}

// The rules that decide whether a new or edited event may enter the schedule, with the
// questions and notes they show through the dialog.
class ConflictChecker {
  public:
    // Actions of the conflict table.
    enum Action : int32_t {
        kAccept = 0,
        kAskOverride = 1,
        kAlreadyExists = 2,
        kCannotOccur = 3,
        kOverriddenRecurring = 4,
        kWillOverride = 5,
        kOverriddenMonthly = 6,
        kSameKind = 9,
    };
    static const int32_t EventConflictTable[9][9];

    ConflictChecker(ConflictDialog& dialog, const WallClock& clock)
        : dialog_(dialog), clock_(clock) {}

    // 1 and the first listed event that `event` overlaps (skipping itself and past one-time
    // events; with `rankedOnly`, only events that rank above or equal with it).
    [[nodiscard]] int32_t EventsOverlap(const ScheduledEvent& event, const PointerList& list,
                                        ScheduledEvent*& found, bool rankedOnly) const;
    // 1 and the event to report: preferably one that overlaps `event` and nothing else still
    // in question, but never 0 while `event` overlaps any listed event.
    [[nodiscard]] int32_t FindOverlappingEvent(const ScheduledEvent& event, const PointerList& list,
                                               ScheduledEvent*& found, bool rankedOnly) const;
    // 1 when `event` may enter; shows its messages. Removes the events it handled from `list`.
    // With `namePastEvent` the note about an event in the past names it (one of several).
    [[nodiscard]] int32_t CheckEventConflicts(PointerList& list, const ScheduledEvent& event,
                                              bool namePastEvent = false);
    // 1 on Yes.
    [[nodiscard]] int32_t AskOverrideLowerPriority(const ScheduledEvent& scheduled);
    // The whole road of an editor's OK: `event` when it was inserted, else null (and the event
    // is deleted).
    ScheduledEvent* AddEventChecked(EventSchedule& schedule, ScheduledEvent*& edited,
                                    std::unique_ptr<ScheduledEvent> event);

    // The exact message of an action about the scheduled event.
    static std::string ActionMessage(Action action, const ScheduledEvent& scheduled);
    // One note of an accepting action (4, 5 or 6) about several scheduled events of the same
    // wording: its words with the events listed one a line, the first kMaxListedEvents of
    // them and the count of the rest. For one event, the message above.
    static std::string ActionMessage(Action action,
                                     const std::vector<const ScheduledEvent*>& scheduled);
    static constexpr std::size_t kMaxListedEvents = 15;

    static constexpr const char* kPastEventNote = "Cannot schedule an event which is in the past.";

    const WallClock& Clock() const { return clock_; }

  private:
    ConflictDialog& dialog_;
    const WallClock& clock_;
};

}  // namespace kestrel
