#pragma once

// The calendar's arithmetic apart from its windows: rows are local days since 1 January 1970,
// columns hours; which events a selection lists, which are hidden by a higher-ranked one, what
// a row draws, and where the calendar goes to show an event.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "foundation/time.h"
#include "foundation/value_list.h"
#include "scheduling/event_schedule.h"
#include "xvt/xvt.h"

namespace kestrel {

inline constexpr int32_t kCalendarRows = 24471;  // the last row is 30 December 2036
inline constexpr int32_t kCalendarColumns = 24;
inline constexpr int32_t kCalendarVisibleRows = 7;

// 0 blue, 1 dark green, 2 red, anything else black.
COLOR RecurrenceColour(int32_t view);
inline constexpr COLOR kGreyedSymbolColour = COLOR_GRAY;

// The time of that day at that hour, 00 minutes; never before the epoch (row 0 east of UTC).
Time CellTime(int32_t row, int32_t column);
// The cell whose local date and hour hold `t`, the days counted in the local calendar.
GridCell CellOf(Time t);
// 1 = Sunday ... 7 = Saturday.
int32_t RowWeekDay(int32_t row);
// The row of the Sunday that begins the week of `now`.
int32_t FirstRowOfWeek(Time now);
// The range with its ends in reading order.
GridRange OrderedRange(const GridRange& range);

// The schedule as the calendar sees it: the view shown, and the rules that hide events.
class CalendarModel {
  public:
    CalendarModel(const EventSchedule& schedule, const ConflictChecker& checker)
        : schedule_(schedule), checker_(checker) {}

    // The ranked-only overlapping event over the whole schedule, one-time events first. For
    // the schedule's own events it is worked out once for all of them and again only when
    // the schedule changed or a one-time event has become past.
    ScheduledEvent* FindOverridingEvent(const ScheduledEvent& event) const;
    // Whether a higher-ranked event that occurs in the window hides `event` there.
    bool IsHidden(const ScheduledEvent& event, Time windowStart, Time windowEnd) const;
    // The events of the view that occur, not hidden, inside the selected ranges; each once,
    // sorted as the schedule sorts.
    std::vector<ScheduledEvent*> ListedEvents(int32_t view, const GridRangeList& selection) const;

  private:
    ScheduledEvent* SearchOverridingEvent(const ScheduledEvent& event,
                                          const PointerList& working) const;
    void WorkOutOverridingEvents() const;

    const EventSchedule& schedule_;
    const ConflictChecker& checker_;
    // The overriding event of every event of the schedule (null: none), as of a revision of
    // the schedule and until the first one-time event that was still to come has started.
    mutable std::unordered_map<const ScheduledEvent*, ScheduledEvent*> overriding_;
    mutable bool worked_ = false;
    mutable uint64_t revision_ = 0;
    mutable Time validUntil_;
};

// The window of a selected range: from its first cell to the end of its last.
void RangeWindow(const GridRange& range, Time& start, Time& end);

// x of a time of day in a row, truncated to a pixel; y the row's middle.
PNT TimeToRowPoint(const TimeSpan& timeOfDay, const RCT& row);

// One symbol a row draws.
struct CalendarSymbol {
    enum Shape : int32_t { kBar = 0, kCircle = 1, kTriangle = 2 };
    Shape shape = kBar;
    bool greyed = false;
    PNT from{};  // the bar's ends, or the centre of a circle or triangle
    PNT to{};
    int32_t size = 0;
    const ScheduledEvent* event = nullptr;
};
// What the row of `row` draws, in drawing order: the other views' events greyed around the
// view's own in colour.
std::vector<CalendarSymbol> RowDrawPlan(const CalendarModel& model, const EventSchedule& schedule,
                                        int32_t view, int32_t row, const RCT& rowRect);

// The calendar from the keyboard: the arrow keys move the keyboard's cell a column or a row,
// page up and down a page of rows, and the cell alone is selected, or with Shift the range from
// the anchor (the cell where the keyboard's selection began) to it; the rows scroll so that
// the cell stays in view.
struct CalendarKeyMove {
    bool handled = false;
    GridCell cell;
    GridCell anchor;
    int32_t firstRow = 0;
};
CalendarKeyMove CalendarKey(int32_t key, bool shift, GridCell cell, GridCell anchor,
                            int32_t firstRow, int32_t visibleRows);

// Where the calendar goes to show an event: the range to select (one-time events) and the
// new first row (-1: stays).
struct CalendarScroll {
    bool select = false;
    GridRange range;
    int32_t firstRow = -1;
};
CalendarScroll ScrollToEvent(const ScheduledEvent& event, int32_t firstRow, int32_t visibleRows);

}  // namespace kestrel
