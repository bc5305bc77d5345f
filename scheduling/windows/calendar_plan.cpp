/*
 * Converts between local times and a calendar grid of day rows and hour columns, and works out
 * which events the grid lists, hides and draws. A selected range becomes a half-open time window,
 * and CalendarModel tests events against it, dropping those hidden by a higher-ranked event. The
 * overriding events come from a cache shared by listing and drawing, rebuilt on demand when the
 * schedule's revision or the clock has passed it by. RowDrawPlan applies the same tests to one day
 * and turns the times into pixels. The key and scroll functions return a new position and move
 * nothing themselves.
 */
#include "scheduling/windows/calendar_plan.h"

#include <algorithm>

namespace kestrel {

namespace {

// Days from 1 January 1970 to a civil date (proleptic Gregorian).
int32_t DaysFromCivil(int32_t year, int32_t month, int32_t day) {
    // Years are counted from March, so the leap day falls at the end of a year. 1 January 1970
    // becomes year 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468
    // gives 0, the first row.
    year -= month <= 2 ? 1 : 0;
    const int32_t era = (year >= 0 ? year : year - 399) / 400;
    const int32_t yoe = year - era * 400;
    const int32_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool ContainsEvent(const std::vector<ScheduledEvent*>& list, const ScheduledEvent* event) {
    return std::find(list.begin(), list.end(), event) != list.end();
}

// CompareByStart gives 1 when its first argument starts earlier, or starts together and lasts
// longer, so "== 1" is the strict order the sort needs. Equal events give 0 both ways and keep the
// order they came in.
void SortLikeSchedule(std::vector<ScheduledEvent*>& list) {
    std::stable_sort(list.begin(), list.end(), [](ScheduledEvent* a, ScheduledEvent* b) {
        return CompareByStart(*a, *b) == 1;
    });
}

// Whether the day of `t` lies in the week of the month that `ordinal` names.
bool InWeekOfMonth(Time t, int32_t ordinal) {
    // The last week is the final seven days whatever the month's length: 25 to 31 in a month of 31
    // days. Otherwise days 1 to 7 are week 1, and day 8 gives 7 / 7 + 1 = 2.
    const int32_t day = t.Day();
    if (ordinal == kLastWeek) {
        return day + 7 > t.DaysInMonth();
    }
    return (day - 1) / 7 + 1 == ordinal;
}

}  // namespace

COLOR RecurrenceColour(int32_t view) {
    switch (view) {
        case kSpecificDate:
            return COLOR_BLUE;
        case kWeekly:
            return 0x00008000;
        case kMonthly:
            return COLOR_RED;
        default:
            return COLOR_BLACK;
    }
}

Time CellTime(int32_t row, int32_t column) {
    Time t(1970, 1, 1 + row, column, 0, 0);
    return t.Seconds() < 0 ? Time(0) : t;
}

// The row is counted from the local date, not from elapsed seconds divided by a day, so days of 23
// or 25 hours do not shift it.
GridCell CellOf(Time t) {
    struct tm parts = t.LocalParts();
    return GridCell(DaysFromCivil(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                    parts.tm_hour);
}

// Row 0 gives 4 + 1 = 5, Thursday, and row 3 gives 1, Sunday. The second modulo keeps rows before
// the epoch in range: row -5 gives 7, Saturday.
int32_t RowWeekDay(int32_t row) {
    // 1 January 1970 was a Thursday.
    return ((row + 4) % 7 + 7) % 7 + 1;
}

// The result is not clamped: for a `now` in row 0, a Thursday, it is -4.
int32_t FirstRowOfWeek(Time now) {
    return CellOf(now).row - (now.WeekDay() - 1);
}

GridRange OrderedRange(const GridRange& range) {
    return range.end < range.start ? GridRange(range.end, range.start) : range;
}

// The end cell belongs to the selection, so its whole hour is added: cells 9 to 11 of one day give
// 09:00 up to, but not including, 12:00. A single cell gives one hour.
void RangeWindow(const GridRange& range, Time& start, Time& end) {
    GridRange ordered = OrderedRange(range);
    start = CellTime(ordered.start.row, ordered.start.column);
    end = CellTime(ordered.end.row, ordered.end.column) + TimeSpan::Hour;
}

ScheduledEvent* CalendarModel::SearchOverridingEvent(const ScheduledEvent& event,
                                                     const PointerList& working) const {
    ScheduledEvent* found = nullptr;
    if (checker_.FindOverlappingEvent(event, working, found, true) != 1) {
        return nullptr;
    }
    return found;
}

void CalendarModel::WorkOutOverridingEvents() const {
    const Time now = checker_.Clock().Now();
    // The keys are event addresses, so the old entries must go before the schedule's present
    // events are entered.
    overriding_.clear();
    validUntil_ = Time(Time::kMax);
    const PointerList working = schedule_.WorkingList();
    const std::vector<ScheduledEvent*> events = Events(working);
    // An event can only be overridden from its own group, and the search over the group's
    // events in the schedule's order finds what the search over the whole schedule finds.
    for (const std::vector<ScheduledEvent*>& group : OverlapGroups(events)) {
        PointerList members;
        bool whole = true;
        for (ScheduledEvent* event : group) {
            // After one failed append no more are tried, and the group's events are searched
            // against the whole working list instead of a partial group.
            whole = whole && members.Append(event) == 1;
        }
        for (const ScheduledEvent* event : group) {
            // A null result is stored too, so that an event nothing overrides is not searched for
            // again at each lookup.
            overriding_[event] = SearchOverridingEvent(*event, whole ? members : working);
        }
    }
    for (const ScheduledEvent* event : events) {
        // Past one-time events override nothing: this one stops when it has started.
        if (event->Recurrence() == kSpecificDate && event->Start() >= now &&
            event->Start() < validUntil_) {
            // Keeps the earliest start still to come. With one-time events at 10:00 and 14:00 and
            // the time 09:00, the results hold until 10:00; the first lookup after that works them
            // out anew, up to 14:00.
            validUntil_ = event->Start();
        }
    }
    revision_ = schedule_.Revision();
    worked_ = true;
}

ScheduledEvent* CalendarModel::FindOverridingEvent(const ScheduledEvent& event) const {
    // The comparison with validUntil_ is strict because an event starting exactly now still counts
    // as to come when the results are worked out.
    if (!worked_ || revision_ != schedule_.Revision() || checker_.Clock().Now() > validUntil_) {
        WorkOutOverridingEvents();
    }
    auto known = overriding_.find(&event);
    if (known != overriding_.end()) {
        return known->second;
    }
    return SearchOverridingEvent(event, schedule_.WorkingList());  // not in the schedule
}

bool CalendarModel::IsHidden(const ScheduledEvent& event, Time windowStart, Time windowEnd) const {
    const ScheduledEvent* winner = FindOverridingEvent(event);
    if (winner == nullptr) {
        return false;
    }
    Time start, end;
    TimeSpan from, to;
    // Being overridden somewhere in the schedule is not enough: the winner must itself occur in
    // this window, or the event stays visible here.
    if (winner->Occurrence(windowStart, windowEnd, start, end, from, to) != 1) {
        return false;
    }
    // A monthly shutdown overrides a weekly test only in its own week of the month.
    if (winner->Type() == kShutdownType && winner->Recurrence() == kMonthly &&
        event.Type() != kShutdownType && event.Recurrence() == kWeekly) {
        return InWeekOfMonth(windowStart, winner->WeekOrdinal());
    }
    return true;
}

std::vector<ScheduledEvent*> CalendarModel::ListedEvents(int32_t view,
                                                         const GridRangeList& selection) const {
    std::vector<ScheduledEvent*> listed;
    // The recurring list holds weekly and monthly events together, hence the further test of the
    // recurrence below.
    const PointerList& candidates =
        view == kSpecificDate ? schedule_.OneTimeEvents() : schedule_.RecurringEvents();
    for (uint32_t r = 0; r < selection.Count(); ++r) {
        Time windowStart, windowEnd;
        RangeWindow(selection.PeekAt(r), windowStart, windowEnd);
        for (ScheduledEvent* event : Events(candidates)) {
            Time start, end;
            TimeSpan from, to;
            // Events already listed are passed over first, so overlapping ranges cannot list one
            // twice. Hiding is judged for each range by itself: an event hidden in one range is
            // still listed if another shows it.
            if (event->Recurrence() != view || ContainsEvent(listed, event) ||
                event->Occurrence(windowStart, windowEnd, start, end, from, to) != 1 ||
                IsHidden(*event, windowStart, windowEnd)) {
                continue;
            }
            listed.push_back(event);
        }
    }
    SortLikeSchedule(listed);
    return listed;
}

PNT TimeToRowPoint(const TimeSpan& timeOfDay, const RCT& row) {
    int32_t x = row.left;
    if (timeOfDay >= TimeSpan::Day) {
        x = row.right;
    } else if (timeOfDay > TimeSpan()) {
        // Casting the numerator keeps the division from dropping the fraction. In a row from 0 to
        // 240, 06:00 is 21600 / 86400 = 0.25 and lands on x = 60; 00:00 and 24:00 take the row's
        // edges.
        double fraction =
            static_cast<double>(timeOfDay.TotalSeconds()) / TimeSpan::Day.TotalSeconds();
        x = row.left + static_cast<int32_t>((row.right - row.left) * fraction);
    }
    return MakePoint(x, (row.top + row.bottom) / 2);
}

std::vector<CalendarSymbol> RowDrawPlan(const CalendarModel& model, const EventSchedule& schedule,
                                        int32_t view, int32_t row, const RCT& rowRect) {
    std::vector<CalendarSymbol> plan;
    const Time dayStart = CellTime(row, 0);
    // The day ends at the next row's midnight rather than 24 hours on, so it fits days on which
    // the clocks change.
    const Time dayEnd = CellTime(row + 1, 0);
    const int32_t size = (rowRect.bottom - rowRect.top) / 3;
    // A negative `recurrence` accepts every event of the list.
    auto drawList = [&](const PointerList& list, int32_t recurrence, bool greyed) {
        for (const ScheduledEvent* event : Events(list)) {
            Time start, end;
            TimeSpan from, to;
            if ((recurrence >= 0 && event->Recurrence() != recurrence) ||
                event->Occurrence(dayStart, dayEnd, start, end, from, to) != 1 ||
                model.IsHidden(*event, dayStart, dayEnd) || from > to) {
                continue;
            }
            CalendarSymbol symbol;
            symbol.greyed = greyed;
            symbol.size = size;
            symbol.event = event;
            PNT at = TimeToRowPoint(from, rowRect);
            switch (event->Type()) {
                case kShutdownType:
                    symbol.shape = CalendarSymbol::kBar;
                    symbol.from = at;
                    // The bar stops a minute short of the end: with `to` at 24:00 in a row from 0
                    // to 240 it ends at x = 239, not on the edge.
                    symbol.to = TimeToRowPoint(to - TimeSpan::Minute, rowRect);
                    break;
                case kCalibrationType:
                case kSelfTestType:
                    // Drawn once, in the row where the occurrence starts.
                    if (from < start.TimeOfDay()) {
                        // Moves on to the next event, so the push_back after the switch is
                        // skipped.
                        continue;
                    }
                    // Circles go one size left of the point and triangles one size right, so the
                    // two at the same hour stand apart except near the row's ends. With size 10 in
                    // a row from 0 to 240, centres stay within 5 and 235. The clamp needs a row at
                    // least `size` wide.
                    symbol.shape = event->Type() == kCalibrationType ? CalendarSymbol::kCircle
                                                                     : CalendarSymbol::kTriangle;
                    // Beside the hour's point, but whole inside the row at either end of
                    // the day.
                    symbol.from = MakePoint(
                        std::clamp(event->Type() == kCalibrationType ? at.h - size : at.h + size,
                                   rowRect.left + size / 2, rowRect.right - size + size / 2),
                        at.v);
                    symbol.to = symbol.from;
                    break;
            }
            plan.push_back(symbol);
        }
    };
    const PointerList& once = schedule.OneTimeEvents();
    const PointerList& recurring = schedule.RecurringEvents();
    // The plan keeps the order of these calls. One-time and monthly views put their own events
    // last; the weekly view puts the greyed monthly ones after its own.
    switch (view) {
        case kSpecificDate:
            drawList(recurring, -1, true);
            drawList(once, -1, false);
            break;
        case kWeekly:
            drawList(once, -1, true);
            drawList(recurring, kWeekly, false);
            drawList(recurring, kMonthly, true);
            break;
        default:
            drawList(once, -1, true);
            drawList(recurring, kWeekly, true);
            drawList(recurring, kMonthly, false);
            break;
    }
    return plan;
}

CalendarKeyMove CalendarKey(int32_t key, bool shift, GridCell cell, GridCell anchor,
                            int32_t firstRow, int32_t visibleRows) {
    CalendarKeyMove move;
    int32_t row = cell.row;
    int32_t column = cell.column;
    int32_t first = firstRow;
    switch (key) {
        case K_LEFT:
            column -= 1;
            break;
        case K_RIGHT:
            column += 1;
            break;
        case K_UP:
            row -= 1;
            break;
        case K_DOWN:
            row += 1;
            break;
        case K_PREV:
            row -= visibleRows;
            first -= visibleRows;
            break;
        case K_NEXT:
            row += visibleRows;
            first += visibleRows;
            break;
        default:
            // For other keys `handled` stays false and the cells are defaults, not the ones passed
            // in.
            return move;
    }
    move.handled = true;
    // The cell stops at the edges: left from hour 0 stays there and does not go to the day before.
    move.cell = GridCell(std::clamp(row, 0, kCalendarRows - 1),
                         std::clamp(column, 0, kCalendarColumns - 1));
    move.anchor = shift ? anchor : move.cell;
    // Paging moved `first` along with the cell, so it is brought into range before the rows follow
    // the cell. With 7 rows from row 10, moving down from row 16 to 17 gives a first row of 17 - 7
    // + 1 = 11.
    first = std::clamp(first, 0, std::max(0, kCalendarRows - visibleRows));
    if (move.cell.row < first) {
        first = move.cell.row;
    } else if (move.cell.row >= first + visibleRows) {
        first = move.cell.row - visibleRows + 1;
    }
    move.firstRow = first;
    return move;
}

CalendarScroll ScrollToEvent(const ScheduledEvent& event, int32_t firstRow, int32_t visibleRows) {
    CalendarScroll scroll;
    switch (event.Recurrence()) {
        case kSpecificDate: {
            scroll.select = true;
            // The end is exclusive, so one second is taken off: an event from 10:00 to 12:00
            // selects hours 10 and 11, not 12.
            scroll.range = GridRange(CellOf(event.Start()), CellOf(event.End() - TimeSpan(1)));
            const int32_t row = scroll.range.start.row;
            if (row < firstRow || row >= firstRow + visibleRows) {
                // Only a row out of view scrolls, and it lands in the middle: row 100 with 7
                // visible rows gives 97.
                scroll.firstRow = std::max(0, row - visibleRows / 2);
            }
            break;
        }
        case kMonthly: {
            // Goes back to the first of the month shown at the top: from the 15th, 14 rows up.
            // Nothing is selected.
            const int32_t day = CellTime(firstRow, 0).Day();
            if (day != 1) {
                scroll.firstRow = std::max(0, firstRow - (day - 1));
            }
            break;
        }
        default:
            break;
    }
    return scroll;
}

}  // namespace kestrel
