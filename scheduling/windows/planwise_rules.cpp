/*
 * Turns calendar selections into proposed events and settles the wording and line selection used
 * around the event list. A range, or the clock, is reduced to a start and an end, and the view
 * decides whether they become a one-time event or one repeated by weekday and time. ProposeEvents
 * does this for each range of a selection and drops recurring duplicates. No state is kept here;
 * the caller passes in the time.
 */
#include "scheduling/windows/planwise_rules.h"

#include "scheduling/windows/calendar_plan.h"

namespace kestrel {

namespace {

// `end` matters for shutdowns alone, as the duration `end - start`. The caller owns the result.
std::unique_ptr<ScheduledEvent> OneTime(int32_t type, Time start, Time end) {
    switch (type) {
        case kShutdownType:
            return std::make_unique<ShutdownEvent>(start, end - start);
        case kCalibrationType:
            return std::make_unique<CalibrationEvent>(start);
        case kSelfTestType:
            return std::make_unique<SelfTestEvent>(start);
        default:
            return nullptr;
    }
}

std::unique_ptr<ScheduledEvent> Recurring(int32_t type, int32_t view, int32_t weekDay,
                                          const TimeSpan& time, int32_t endWeekDay,
                                          const TimeSpan& endTime) {
    const bool monthly = view == kMonthly;
    switch (type) {
        case kShutdownType:
            return monthly ? std::make_unique<ShutdownEvent>(1, weekDay, time, endWeekDay, endTime)
                           : std::make_unique<ShutdownEvent>(weekDay, time, endWeekDay, endTime);
        case kCalibrationType:
            return monthly ? std::make_unique<CalibrationEvent>(1, weekDay, time)
                           : std::make_unique<CalibrationEvent>(weekDay, time);
        case kSelfTestType:
            return monthly ? std::make_unique<SelfTestEvent>(1, weekDay, time)
                           : std::make_unique<SelfTestEvent>(weekDay, time);
        default:
            return nullptr;
    }
}

// Ranks leave out how long a shutdown lasts, so shutdowns are compared by Matches instead.
bool SameProposal(const ScheduledEvent& made, const ScheduledEvent& other) {
    if (made.Type() == kShutdownType) {
        return static_cast<const ShutdownEvent&>(made).Matches(other);
    }
    return made.RanksEqual(other);
}

}  // namespace

std::unique_ptr<ScheduledEvent> MakeEventFromSelection(int32_t type, int32_t view,
                                                       const GridRange* range, Time now) {
    if (view == kSpecificDate) {
        if (range == nullptr) {
            // Cuts the clock back to the full hour: at 14:25:10 this is 14:00, so the proposal
            // runs from 15:00 to 16:00.
            const Time hour = now - TimeSpan(now.Minute() * 60 + now.Second());
            return OneTime(type, hour + TimeSpan::Hour, hour + TimeSpan::Hour * 2);
        }
        GridRange ordered = OrderedRange(*range);
        // The end cell belongs to the selection, so its hour is added: cells 09:00 to 11:00 end at
        // 12:00.
        return OneTime(type, CellTime(ordered.start.row, ordered.start.column),
                       CellTime(ordered.end.row, ordered.end.column) + TimeSpan::Hour);
    }
    if (view != kWeekly && view != kMonthly) {
        return nullptr;
    }
    if (range == nullptr) {
        // At 14:25 a shutdown is proposed from 14:00 to 15:00, while a calibration or self test is
        // set for 14:25 itself.
        const TimeSpan time =
            type == kShutdownType ? TimeSpan(0, now.Hour(), 0, 0) : now.TimeOfDay();
        return Recurring(type, view, now.WeekDay(), time, now.WeekDay(),
                         TimeSpan(0, now.Hour() + 1, 0, 0));
    }
    GridRange ordered = OrderedRange(*range);
    const Time from = CellTime(ordered.start.row, ordered.start.column);
    if (CellTime(ordered.end.row, ordered.end.column) + TimeSpan::Hour - from >= TimeSpan::Week) {
        // A weekday and time cannot end a week or more later: the proposal runs as long as
        // they can say, and the editor's limits then refuse it instead of a wrapped short one.
        const Time last = from + TimeSpan::Week - TimeSpan::Hour;
        // Monday 00:00 through the Sunday 23:00 cell is 168 hours and comes here: `last` is Sunday
        // 23:00, so the proposal spans 167 hours.
        return Recurring(type, view, from.WeekDay(), from.TimeOfDay(), last.WeekDay(),
                         last.TimeOfDay());
    }
    return Recurring(type, view, RowWeekDay(ordered.start.row),
                     TimeSpan(0, ordered.start.column, 0, 0), RowWeekDay(ordered.end.row),
                     TimeSpan(0, ordered.end.column + 1, 0, 0));
}

std::vector<std::unique_ptr<ScheduledEvent>> ProposeEvents(int32_t type, int32_t view,
                                                           const GridRangeList& ranges, Time now) {
    std::vector<std::unique_ptr<ScheduledEvent>> proposals;
    for (uint32_t i = 0; i < ranges.Count(); ++i) {
        const GridRange& range = ranges.PeekAt(i);
        std::unique_ptr<ScheduledEvent> event = MakeEventFromSelection(type, view, &range, now);
        if (event == nullptr) {
            continue;
        }
        bool seen = false;
        // Recurring proposals hold a weekday and time but no date, so separate ranges can come out
        // equal.
        if (event->Recurrence() != kSpecificDate) {
            for (const auto& made : proposals) {
                seen = seen || SameProposal(*made, *event);
            }
        }
        if (!seen) {
            proposals.push_back(std::move(event));
        }
    }
    return proposals;
}

std::string DeleteQuestion(uint32_t count) {
    std::string what =
        count == 1 ? std::string("this event?") : "these " + std::to_string(count) + " events?";
    return "Are you sure you want to delete " + what;
}

ListFill FillSelection(int32_t remembered, int32_t count) {
    ListFill fill;
    if (count <= 0) {
        return fill;
    }
    // The old index is kept where it still exists: with 3 lines, 5 becomes 2, and -1 becomes 0, so
    // a list with lines has one selected.
    fill.select = remembered < 0 ? 0 : remembered >= count ? count - 1 : remembered;
    fill.deleteEnabled = true;
    return fill;
}

}  // namespace kestrel
