/*
 * Keeps scheduled events in two lists, one-time and recurring, and decides whether a new event may
 * join them. The schedule owns its events through plain pointers, so Add, Remove, Insert and
 * DeleteAll settle who deletes what, and changes to the lists move `revision_`. ConflictChecker
 * works on a copy of the pointers: it finds overlapping events one after another, asks or informs
 * through the dialog, and drops each from the copy. Only an accepted event reaches the schedule,
 * through Insert.
 */
#include "scheduling/event_schedule.h"

#include <algorithm>
#include <vector>

namespace kestrel {

namespace {

// Takes out the pointer only and does not delete the event; a value that is not in the list is
// ignored.
void RemoveFrom(PointerList& list, const void* value) {
    uint32_t index = 0;
    if (list.IndexOf(value, index)) {
        (void)list.RemoveAt(index);  // the index was just found
    }
}

// Stable, so that a save does not reorder records that start together (a weekly event and a
// monthly one at the same place in the week), and saving twice writes the same text.
void SortList(PointerList& list) {
    std::vector<void*> events = list.Values();
    // CompareByStart returning 1 means that the first event goes ahead of the second.
    std::stable_sort(events.begin(), events.end(), [](void* a, void* b) {
        return CompareByStart(*static_cast<ScheduledEvent*>(a), *static_cast<ScheduledEvent*>(b)) ==
               1;
    });
    for (uint32_t i = 0; i < events.size(); ++i) {
        list.At(i) = events[i];
    }
}

}  // namespace

// ---- EventSchedule

EventSchedule::~EventSchedule() {
    DeleteAll();
}

// Ownership passes only when Append reports success; otherwise `event` still owns the object and
// deletes it on return. A null event adds nothing but still moves `revision_`.
void EventSchedule::Add(std::unique_ptr<ScheduledEvent> event) {
    ++revision_;
    if (event != nullptr) {
        if (ListFor(*event).Append(event.get()) != 0) {
            (void)event.release();  // the list holds it now
        }
    }
}

// Returns 0 and leaves `revision_` alone when the event is null or not listed. With `deleteIt`
// false the caller becomes the owner. The event must still be alive, because ListFor reads it to
// pick the list.
int32_t EventSchedule::Remove(ScheduledEvent* event, bool deleteIt) {
    if (event == nullptr) {
        return 0;
    }
    PointerList& list = ListFor(*event);
    uint32_t index = 0;
    if (!list.IndexOf(event, index)) {
        return 0;
    }
    (void)list.RemoveAt(index);  // the index was just found
    ++revision_;
    if (deleteIt) {
        delete event;
    }
    return 1;
}

// Forgets the events without deleting them, so something else must own them by now; DeleteAll is
// the one that frees them.
void EventSchedule::Clear() {
    ++revision_;
    oneTime_.Clear();
    recurring_.Clear();
}

void EventSchedule::DeleteAll() {
    ++revision_;
    for (PointerList* list : {&oneTime_, &recurring_}) {
        for (uint32_t i = 0; i < list->Count(); ++i) {
            delete EventAt(*list, i);
        }
        list->Clear();
    }
}

// Adds deep copies to whatever is already here; nothing is cleared first. An event of a type that
// CloneEvent does not know is left out.
void EventSchedule::CopyFrom(const EventSchedule& other) {
    for (const PointerList* list : {&other.oneTime_, &other.recurring_}) {
        for (uint32_t i = 0; i < list->Count(); ++i) {
            Add(CloneEvent(*EventAt(*list, i)));
        }
    }
}

void EventSchedule::Sort() {
    ++revision_;
    SortList(oneTime_);
    SortList(recurring_);
}

// Replaces `edited` with `event`, or just adds it when `edited` is null. If both are one-time or
// both recurring, the new event takes the old one's position; otherwise the old one leaves its
// list and Add appends the new one to the other. The old event is deleted either way, and `edited`
// is nulled so that the caller keeps no dangling pointer.
void EventSchedule::Insert(ScheduledEvent*& edited, std::unique_ptr<ScheduledEvent> event) {
    if (event == nullptr) {
        return;
    }
    ++revision_;
    bool placed = false;
    if (edited != nullptr) {
        ScheduledEvent* old = edited;
        PointerList& list = ListFor(*old);
        uint32_t index = 0;
        if (list.IndexOf(old, index)) {
            bool sameList =
                (old->Recurrence() == kSpecificDate) == (event->Recurrence() == kSpecificDate);
            if (sameList) {
                list.At(index) = event.release();
                placed = true;
            } else {
                (void)list.RemoveAt(index);  // the index was just found
            }
        }
        delete old;
        edited = nullptr;
    }
    if (!placed) {
        Add(std::move(event));
    }
}

// Copies pointers, not events: entries can be removed from the result without touching the
// schedule, which still owns them. One-time events come first, so searches meet them first.
PointerList EventSchedule::WorkingList() const {
    PointerList list = oneTime_;
    list += recurring_;
    return list;
}

// The casts rely on Type() matching the object's real class, so a new event class needs its own
// case here.
std::unique_ptr<ScheduledEvent> CloneEvent(const ScheduledEvent& event) {
    switch (event.Type()) {
        case kShutdownType:
            return std::make_unique<ShutdownEvent>(static_cast<const ShutdownEvent&>(event));
        case kCalibrationType:
            return std::make_unique<CalibrationEvent>(static_cast<const CalibrationEvent&>(event));
        case kSelfTestType:
            return std::make_unique<SelfTestEvent>(static_cast<const SelfTestEvent&>(event));
        default:
            return nullptr;
    }
}

// ---- ConflictChecker

// Row: the new event's kind; column: the kind of the scheduled event it overlaps.
const int32_t ConflictChecker::EventConflictTable[9][9] = {
    {9, 5, 5, 1, 1, 5, 5, 5, 5}, {4, 9, 1, 1, 1, 1, 1, 1, 1}, {4, 3, 9, 1, 1, 5, 5, 1, 1},
    {3, 3, 3, 9, 1, 2, 5, 2, 5}, {3, 3, 3, 3, 9, 5, 2, 5, 2}, {4, 3, 6, 4, 4, 9, 1, 1, 1},
    {4, 3, 6, 4, 4, 3, 9, 1, 1}, {4, 3, 3, 4, 4, 2, 3, 9, 1}, {4, 3, 3, 4, 4, 3, 2, 3, 9},
};

namespace {

// A message is its words before the event's quoted description and after it.
struct MessageWords {
    std::string before;
    std::string after;
};

MessageWords WordsOf(ConflictChecker::Action action, const ScheduledEvent& scheduled) {
    switch (action) {
        case ConflictChecker::kAskOverride:
            return {"This new event overrides the following lower priority event :- ",
                    ".Override lower priority event?"};
        case ConflictChecker::kAlreadyExists:
            return {"This new event already exists as the following scheduled event :- ", "."};
        case ConflictChecker::kCannotOccur:
            return {"This new event cannot occur because of the following scheduled event :- ",
                    ". "};
        case ConflictChecker::kOverriddenRecurring:
            return {
                "This new recurring event will be overridden by the following scheduled "
                "event :- ",
                "."};
        case ConflictChecker::kWillOverride:
            return {"This new event will override the following scheduled event :- ", ". "};
        case ConflictChecker::kOverriddenMonthly:
            return {std::string("This new event will be overridden by the following scheduled "
                                "event on the first ") +
                        scheduled.WeekdayName().Text() + " of every month :- ",
                    ". "};
        default:
            return {};
    }
}

std::string Quoted(const ScheduledEvent& event) {
    return "\"" + std::string(event.Describe().Text()) + "\"";
}

}  // namespace

std::string ConflictChecker::ActionMessage(Action action, const ScheduledEvent& scheduled) {
    MessageWords words = WordsOf(action, scheduled);
    if (words.before.empty()) {
        return std::string();
    }
    return words.before + Quoted(scheduled) + words.after;
}

// Several events share one message, each on its own line, so the space after ":-" is trimmed
// first. If the limit were 5, seven events would list five and end with "(and 2 more)".
std::string ConflictChecker::ActionMessage(Action action,
                                           const std::vector<const ScheduledEvent*>& scheduled) {
    if (scheduled.empty()) {
        return std::string();
    }
    if (scheduled.size() == 1) {
        return ActionMessage(action, *scheduled.front());
    }
    MessageWords words = WordsOf(action, *scheduled.front());
    std::string text = words.before;
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    const std::size_t listed = std::min(scheduled.size(), kMaxListedEvents);
    for (std::size_t i = 0; i < listed; ++i) {
        text += "\n" + Quoted(*scheduled[i]);
    }
    text += words.after;
    if (listed < scheduled.size()) {
        text += "\n(and " + std::to_string(scheduled.size() - listed) + " more)";
    }
    return text;
}

// Reports the first overlap in list order and leaves `found` untouched when there is none.
// One-time events already started are skipped, as is the event itself. `rankedOnly` also skips
// those that `event` outranks.
int32_t ConflictChecker::EventsOverlap(const ScheduledEvent& event, const PointerList& list,
                                       ScheduledEvent*& found, bool rankedOnly) const {
    Time now = clock_.Now();
    for (ScheduledEvent* listed : Events(list)) {
        if (listed == &event) {
            continue;
        }
        if (listed->Recurrence() == kSpecificDate && listed->Start() < now) {
            continue;
        }
        if (rankedOnly && !event.RanksBelow(*listed) && !event.RanksEqual(*listed)) {
            continue;
        }
        if (event.Overlaps(*listed)) {
            found = listed;
            return 1;
        }
    }
    return 0;
}

int32_t ConflictChecker::FindOverlappingEvent(const ScheduledEvent& event, const PointerList& list,
                                              ScheduledEvent*& found, bool rankedOnly) const {
    ScheduledEvent* direct = nullptr;
    if (!EventsOverlap(event, list, direct, rankedOnly)) {
        return 0;
    }
    // Prefer an event at the end of its chain of overlaps: walk the chain and drop its
    // last-but-one link until the first link ends the walk.
    PointerList candidates = list;
    // Say the new event N overlaps A and B, and A overlaps B. The first pass walks N, A, B and
    // drops A; the second goes N, B, ends there and reports B. If N overlaps only A, dropping A
    // leaves nothing and the fallback reports A. Each pass that goes on removes one candidate, so
    // the loop ends.
    for (;;) {
        PointerList search = candidates;
        ScheduledEvent* first = nullptr;
        if (!EventsOverlap(event, search, first, rankedOnly)) {
            break;
        }
        const ScheduledEvent* previous = &event;
        ScheduledEvent* current = first;
        for (;;) {
            RemoveFrom(search, previous);
            ScheduledEvent* next = nullptr;
            if (!EventsOverlap(*current, search, next, rankedOnly)) {
                break;
            }
            previous = current;
            current = next;
        }
        if (previous == &event) {
            found = current;
            return 1;
        }
        RemoveFrom(candidates, previous);
    }
    // The walk dropped every event that overlaps the new one; a real conflict must still be
    // reported.
    found = direct;
    return 1;
}

// Button 1 is "Yes"; "No" comes first because the first button is the default, so overriding takes
// a deliberate choice.
int32_t ConflictChecker::AskOverrideLowerPriority(const ScheduledEvent& scheduled) {
    return dialog_.Ask(ActionMessage(kAskOverride, scheduled), {"No", "Yes"}) == 1 ? 1 : 0;
}

// Returns 1 when the event may be added, 0 when it lies in the past, is refused or the user
// declines. It empties `list` of the conflicts it has handled, so callers pass a working copy. An
// accepted override deletes nothing from the schedule.
int32_t ConflictChecker::CheckEventConflicts(PointerList& list, const ScheduledEvent& event,
                                             bool namePastEvent) {
    if (event.Recurrence() == kSpecificDate && event.Start() < clock_.Now()) {
        dialog_.Note(namePastEvent ? std::string(kPastEventNote) + "\n" + Quoted(event)
                                   : std::string(kPastEventNote));
        return 0;
    }
    // The accepting notes wait for the next question or refusal, or the end, and are then
    // shown one per wording, listing their events, in the order their first event came.
    struct Noted {
        Action action;
        std::string words;
        std::vector<const ScheduledEvent*> events;
    };
    std::vector<Noted> noted;
    auto showNoted = [&] {
        for (const Noted& note : noted) {
            dialog_.Note(ActionMessage(note.action, note.events));
        }
        noted.clear();
    };
    ScheduledEvent* scheduled = nullptr;
    int32_t result = 1;
    while (result == 1 && FindOverlappingEvent(event, list, scheduled, false)) {
        Action action;
        // Equal priorities are settled by rank: below is refused, equal is a duplicate, above
        // asks. Different priorities use the table.
        if (event.Priority() == scheduled->Priority()) {
            action = event.RanksBelow(*scheduled)   ? kCannotOccur
                     : event.RanksEqual(*scheduled) ? kAlreadyExists
                                                    : kAskOverride;
        } else {
            action =
                static_cast<Action>(EventConflictTable[event.Priority()][scheduled->Priority()]);
        }
        switch (action) {
            case kAskOverride:
                showNoted();
                result = AskOverrideLowerPriority(*scheduled);
                break;
            case kAlreadyExists:
            case kCannotOccur:
                showNoted();
                dialog_.Note(ActionMessage(action, *scheduled));
                result = 0;
                break;
            case kOverriddenRecurring:
            case kWillOverride:
            case kOverriddenMonthly: {
                // The action alone is not enough for grouping: the monthly wording names a
                // weekday, so Monday and Tuesday events need separate notes.
                std::string words = WordsOf(action, *scheduled).before;
                auto same = std::find_if(noted.begin(), noted.end(), [&](const Noted& note) {
                    return note.action == action && note.words == words;
                });
                if (same == noted.end()) {
                    noted.push_back({action, words, {scheduled}});
                } else {
                    same->events.push_back(scheduled);
                }
                break;
            }
            default:
                break;
        }
        // Without this the next search could find the same event again and the loop would not end.
        // The event itself stays alive for the notes that point to it.
        RemoveFrom(list, scheduled);
    }
    showNoted();
    return result;
}

// Returns the placed event, or null when `event` is null or refused; a refused event is deleted on
// return, and `edited` stays as it was.
ScheduledEvent* ConflictChecker::AddEventChecked(EventSchedule& schedule, ScheduledEvent*& edited,
                                                 std::unique_ptr<ScheduledEvent> event) {
    if (event == nullptr) {
        return nullptr;
    }
    PointerList working = schedule.WorkingList();
    if (edited != nullptr) {
        // The event being replaced must not count as a conflict with its own new version.
        RemoveFrom(working, edited);
    }
    if (CheckEventConflicts(working, *event) == 1) {
        // Taken before the move, which leaves `event` null.
        ScheduledEvent* placed = event.get();
        schedule.Insert(edited, std::move(event));
        return placed;
    }
    return nullptr;
}

}  // namespace kestrel
