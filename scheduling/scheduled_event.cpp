#include "scheduling/scheduled_event.h"

#include <algorithm>
#include <numeric>
#include <string>

#include "foundation/calendar.h"

namespace kestrel {

namespace {

constexpr int32_t kKindTable[9] = {0, 1, 2, 3, 5, 7, 4, 6, 8};
constexpr const char* kOrdinalNames[] = {"first", "second", "third", "fourth", "last"};
constexpr int64_t kDaySeconds = 86400;

// Built from calendar fields, so that a day step stays on the same wall-clock time across a
// daylight-saving change; mktime normalises days past the month and 24:00.
Time MakeTime(int32_t year, int32_t month, int32_t day, const TimeSpan& timeOfDay) {
    return Time(year, month, day, timeOfDay.TotalHours(), timeOfDay.Minutes(), timeOfDay.Seconds());
}

bool SameDate(Time a, Time b) {
    struct tm pa = a.LocalParts();
    struct tm pb = b.LocalParts();
    return pa.tm_year == pb.tm_year && pa.tm_mon == pb.tm_mon && pa.tm_mday == pb.tm_mday;
}

// The day of the month of the ordinal-th `weekDay` in a month whose first day is
// `firstWeekDay`; "last" (and any ordinal past the month) falls back to the fourth.
int32_t OrdinalDay(int32_t weekDay, int32_t ordinal, int32_t firstWeekDay, int32_t monthDays) {
    int32_t d1 = weekDay - firstWeekDay + (firstWeekDay <= weekDay ? 1 : 8);
    int32_t day = d1 + 7 * (ordinal - 1);
    return day > monthDays ? d1 + 21 : day;
}

// Days from an occurrence's start to its end: the end weekday's next instance, a full week
// when it lands on the start itself.
int32_t EndDayOffset(const ScheduledEvent& event) {
    int32_t diff = event.EndWeekDay() - event.WeekDay();
    TimeSpan endTime = event.EndTimeOfDay();
    TimeSpan startTime = event.TimeOfDay();
    if (diff < 0 || (diff == 0 && (endTime < startTime ||
                                   (endTime == startTime && event.Duration() > TimeSpan())))) {
        diff += 7;
    }
    return diff;
}

constexpr int64_t kWeekSeconds = 7 * kDaySeconds;

// Wall-clock seconds from the reference week's Sunday 00:00. The reference week has no change
// of the clocks, so these are its times without a trip through the C library.
int64_t WeekSeconds(int32_t weekDay, const TimeSpan& timeOfDay) {
    return (weekDay - 1) * kDaySeconds + timeOfDay.TotalSeconds();
}

// Where a recurring event ends in its reference week (its end wrapped into the week).
int64_t RecurringEndSeconds(int32_t weekDay, const TimeSpan& timeOfDay, const TimeSpan& duration) {
    int64_t end = WeekSeconds(weekDay, timeOfDay) + duration.TotalSeconds();
    return (end % kWeekSeconds + kWeekSeconds) % kWeekSeconds;
}

// A recurring event's range in the reference week.
void ReferenceRange(const ScheduledEvent& event, int64_t& start, int64_t& end) {
    start = WeekSeconds(event.WeekDay(), event.TimeOfDay());
    end = WeekSeconds(event.EndWeekDay(), event.EndTimeOfDay());
    if (end < start || (end == start && event.Duration() > TimeSpan())) {
        end += kWeekSeconds;
    }
}

bool Overlap64(int64_t s1, int64_t e1, int64_t s2, int64_t e2) {
    if (s1 >= e1 || s2 >= e2) {
        return false;
    }
    return (s1 < s2 && e1 > s2) || s1 == s2 || (s1 > s2 && e2 > s1);
}

// Whether a recurring event can have an occurrence in the window at all, told from wall-clock
// times alone: one conversion of the window's start instead of the calendar arithmetic of
// each week or month tried. The window is widened by more than any change of the clocks, so
// only events that cannot be there are ruled out.
bool MayRecurIn(const ScheduledEvent& event, Time windowStart, Time windowEnd) {
    constexpr int64_t kMargin = 3 * 3600;
    const int64_t length = int64_t{windowEnd.Seconds()} - windowStart.Seconds();
    if (length <= 0) {
        return false;
    }
    if (length > 3 * kWeekSeconds) {
        return true;
    }
    int64_t s, e;
    ReferenceRange(event, s, e);
    if (s >= e) {
        return false;
    }
    struct tm parts = windowStart.LocalParts();
    const int64_t ws = parts.tm_wday * kDaySeconds + parts.tm_hour * 3600 + parts.tm_min * 60 +
                       parts.tm_sec - kMargin;
    const int64_t we = ws + length + 2 * kMargin;
    for (int64_t shift = -2 * kWeekSeconds; s + shift < we; shift += kWeekSeconds) {
        if (Overlap64(s + shift, e + shift, ws, we)) {
            return true;
        }
    }
    return false;
}

// A monthly event's occurrence in wall-clock seconds from the first of a month laid out by
// its first weekday and length.
void MonthRange(const ScheduledEvent& event, int32_t firstWeekDay, int32_t monthDays,
                int64_t offset, int64_t& start, int64_t& end) {
    int32_t day = OrdinalDay(event.WeekDay(), event.WeekOrdinal(), firstWeekDay, monthDays);
    start = offset + (day - 1) * kDaySeconds + event.TimeOfDay().TotalSeconds();
    end = offset + (day - 1 + EndDayOffset(event)) * kDaySeconds +
          event.EndTimeOfDay().TotalSeconds();
}

}  // namespace

// ---- construction

ScheduledEvent::ScheduledEvent(Time start) : recurrence_(kSpecificDate), start_(start) {}

ScheduledEvent::ScheduledEvent(int32_t weekDay, const TimeSpan& timeOfDay)
    : recurrence_(kWeekly), weekDay_(weekDay), timeOfDay_(timeOfDay) {
    if (timeOfDay_ == TimeSpan::Day) {
        timeOfDay_ = TimeSpan();
        weekDay_ = weekDay_ % 7 + 1;
    }
}

ScheduledEvent::ScheduledEvent(int32_t ordinal, int32_t weekDay, const TimeSpan& timeOfDay)
    : recurrence_(kMonthly), weekOrdinal_(ordinal), weekDay_(weekDay), timeOfDay_(timeOfDay) {}

namespace {

TimeSpan RecurringDuration(int32_t weekDay, const TimeSpan& timeOfDay, int32_t restartWeekDay,
                           const TimeSpan& restartTime) {
    TimeSpan duration = TimeSpan::Day * (restartWeekDay - weekDay) + (restartTime - timeOfDay);
    if (duration < TimeSpan()) {
        duration += TimeSpan::Week;
    }
    return duration > TimeSpan::Week ? TimeSpan(-1) : duration;
}

}  // namespace

ShutdownEvent::ShutdownEvent(Time start, const TimeSpan& duration)
    : ScheduledEvent(start), duration_(duration) {}

ShutdownEvent::ShutdownEvent(int32_t weekDay, const TimeSpan& timeOfDay, int32_t restartWeekDay,
                             const TimeSpan& restartTime)
    : ScheduledEvent(weekDay, timeOfDay),
      duration_(RecurringDuration(weekDay, timeOfDay, restartWeekDay, restartTime)) {}

ShutdownEvent::ShutdownEvent(int32_t ordinal, int32_t weekDay, const TimeSpan& timeOfDay,
                             int32_t restartWeekDay, const TimeSpan& restartTime)
    : ScheduledEvent(ordinal, weekDay, timeOfDay),
      duration_(RecurringDuration(weekDay, timeOfDay, restartWeekDay, restartTime)) {}

bool ShutdownEvent::Matches(const ScheduledEvent& other) const {
    return RanksEqual(other) && Duration() == other.Duration();
}

// ---- fields

Time ScheduledEvent::Start() const {
    return recurrence_ == kSpecificDate ? start_ : WeekPosition(weekDay_, timeOfDay_);
}

Time ScheduledEvent::End() const {
    return Start() + Duration();
}

int32_t ScheduledEvent::WeekDay() const {
    return recurrence_ == kSpecificDate ? start_.WeekDay() : weekDay_;
}

int32_t ScheduledEvent::EndWeekDay() const {
    if (recurrence_ != kSpecificDate) {
        return static_cast<int32_t>(RecurringEndSeconds(weekDay_, timeOfDay_, Duration()) /
                                    kDaySeconds) +
               1;
    }
    return End().WeekDay();
}

TimeSpan ScheduledEvent::TimeOfDay() const {
    return recurrence_ == kSpecificDate ? start_.TimeOfDay() : timeOfDay_;
}

TimeSpan ScheduledEvent::EndTimeOfDay() const {
    if (recurrence_ != kSpecificDate) {
        return TimeSpan(static_cast<int32_t>(RecurringEndSeconds(weekDay_, timeOfDay_, Duration()) %
                                             kDaySeconds));
    }
    return End().TimeOfDay();
}

void ScheduledEvent::SetTimeOfDay(const TimeSpan& timeOfDay) {
    ForgetRecordAsRead();
    if (recurrence_ != kSpecificDate) {
        timeOfDay_ = timeOfDay;
        return;
    }
    struct tm parts = start_.LocalParts();
    start_ = MakeTime(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, timeOfDay);
}

// ---- texts

String ScheduledEvent::TimeOfDayText() const {
    return TimeOfDay().Format("%H:%M");
}

String ScheduledEvent::EndTimeText() const {
    return End().Format("%H:%M");
}

String ScheduledEvent::WeekdayName() const {
    return Start().Format("%A");
}

String ScheduledEvent::EndWeekdayName() const {
    return End().Format("%A");
}

String ScheduledEvent::DayText() const {
    switch (recurrence_) {
        case kSpecificDate:
            return Start().Format("%d %b %y");
        case kWeekly:
            return Start().Format("%A");
        case kMonthly: {
            const char* ordinal = weekOrdinal_ >= 1 && weekOrdinal_ <= kLastWeek
                                      ? kOrdinalNames[weekOrdinal_ - 1]
                                      : "";
            return String((std::string(ordinal) + " " + Start().Format("%A").Text()).c_str());
        }
        default:
            return String();
    }
}

const char* ScheduledEvent::RecurrencePrefix() const {
    switch (recurrence_) {
        case kWeekly:
            return "Weekly ";
        case kMonthly:
            return "Monthly ";
        default:
            return "";
    }
}

String ScheduledEvent::Describe() const {
    std::string text = RecurrencePrefix();
    text += Name();
    text += " ";
    text += Preposition();
    text += " ";
    text += DayText().Text();
    text += " at ";
    text += TimeText().Text();
    return String(text.c_str());
}

String ShutdownEvent::TimeText() const {
    Time end = End();
    std::string text = Start().Format("%H:%M").Text();
    text += " to ";
    switch (Recurrence()) {
        case kSpecificDate:
            text += end.Format("%d %b %y").Text();
            break;
        case kWeekly:
        case kMonthly:
            text += end.Format("%A").Text();
            break;
        default:
            break;
    }
    text += " at ";
    text += end.Format("%H:%M").Text();
    return String(text.c_str());
}

// ---- ranking

EventKind ScheduledEvent::Priority() const {
    int32_t index = Type() * 3 + recurrence_;
    return static_cast<EventKind>(index >= 0 && index < 9 ? kKindTable[index] : 8);
}

int32_t ScheduledEvent::CompareEvents(const ScheduledEvent& other) const {
    if (&other == this) {
        return 0;
    }
    if (Priority() != other.Priority()) {
        return Priority() < other.Priority() ? 1 : -1;
    }
    return CompareByStart(*this, other);
}

int32_t CompareByStart(const ScheduledEvent& a, const ScheduledEvent& b) {
    const bool recurring = a.Recurrence() != kSpecificDate && b.Recurrence() != kSpecificDate;
    const int64_t sa = recurring ? WeekSeconds(a.WeekDay(), a.TimeOfDay()) : a.Start().Seconds();
    const int64_t sb = recurring ? WeekSeconds(b.WeekDay(), b.TimeOfDay()) : b.Start().Seconds();
    if (sa != sb) {
        return sa < sb ? 1 : -1;
    }
    TimeSpan da = a.Duration();
    TimeSpan db = b.Duration();
    if (da == db) {
        return 0;
    }
    return da > db ? 1 : -1;
}

std::vector<std::vector<ScheduledEvent*>> OverlapGroups(
    const std::vector<ScheduledEvent*>& events) {
    // Each event is an arc of the week, laid out twice on a line two weeks long so that arcs
    // running past the week's end meet those at its start; arcs that meet join one group.
    constexpr int64_t kClockMargin = 3 * 3600;
    struct Arc {
        int64_t start;
        int64_t end;
        size_t event;
    };
    std::vector<Arc> arcs;
    arcs.reserve(2 * events.size());
    for (size_t i = 0; i < events.size(); ++i) {
        const ScheduledEvent& event = *events[i];
        const int64_t margin = event.Recurrence() == kSpecificDate ? kClockMargin : 0;
        int64_t start = WeekSeconds(event.WeekDay(), event.TimeOfDay()) - margin;
        int64_t length = std::max<int64_t>(event.Duration().TotalSeconds(), 0) + 2 * margin;
        start = (start % kWeekSeconds + kWeekSeconds) % kWeekSeconds;
        if (length >= kWeekSeconds) {
            start = 0;
            length = 2 * kWeekSeconds;
        }
        arcs.push_back({start, start + length, i});
        arcs.push_back({start + kWeekSeconds, start + kWeekSeconds + length, i});
    }
    std::sort(arcs.begin(), arcs.end(), [](const Arc& a, const Arc& b) {
        return a.start != b.start ? a.start < b.start : a.event < b.event;
    });
    std::vector<size_t> parent(events.size());
    std::iota(parent.begin(), parent.end(), size_t{0});
    auto root = [&parent](size_t i) {
        while (parent[i] != i) {
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    };
    for (size_t a = 0; a < arcs.size();) {
        // A run of arcs each of which starts before (or as) the run so far ends.
        int64_t runEnd = arcs[a].end;
        size_t b = a + 1;
        for (; b < arcs.size() && arcs[b].start <= runEnd; ++b) {
            runEnd = std::max(runEnd, arcs[b].end);
            parent[root(arcs[b].event)] = root(arcs[a].event);
        }
        a = b;
    }
    std::vector<std::vector<ScheduledEvent*>> groups;
    std::vector<size_t> groupOf(events.size(), events.size());
    for (size_t i = 0; i < events.size(); ++i) {
        size_t r = root(i);
        if (groupOf[r] == events.size()) {
            groupOf[r] = groups.size();
            groups.emplace_back();
        }
        groups[groupOf[r]].push_back(events[i]);
    }
    return groups;
}

// ---- time arithmetic

Time WeekPosition(int32_t weekDay, const TimeSpan& timeOfDay) {
    return MakeTime(1993, 8, weekDay, timeOfDay);
}

int32_t RangesOverlap(Time start1, Time end1, Time start2, Time end2) {
    return Overlap64(start1.Seconds(), end1.Seconds(), start2.Seconds(), end2.Seconds()) ? 1 : 0;
}

bool ScheduledEvent::OccursInWeekOf(Time reference, Time windowStart, Time windowEnd, Time& start,
                                    Time& end) const {
    struct tm parts = reference.LocalParts();
    int32_t year = parts.tm_year + 1900;
    int32_t month = parts.tm_mon + 1;
    int32_t sunday = parts.tm_mday - parts.tm_wday;
    if (Time(year, month, sunday, 0, 0, 0) == Time(-1)) {
        sunday += 7;
    }
    int32_t startDay = sunday + WeekDay() - 1;
    int32_t endDay = sunday + EndWeekDay() - 1;
    TimeSpan endTime = EndTimeOfDay();
    Time s = MakeTime(year, month, startDay, TimeOfDay());
    if (s == Time(-1)) {
        return false;
    }
    Time e = MakeTime(year, month, endDay, endTime);
    if (e != Time(-1) && (e < s || (e == s && Duration() > TimeSpan()))) {
        endDay += 7;
        e = MakeTime(year, month, endDay, endTime);
    }
    if (e == Time(-1)) {
        e = Time(Time::kMax);
    }
    if (!RangesOverlap(s, e, windowStart, windowEnd)) {
        // The occurrence of the week before may still be running.
        s = MakeTime(year, month, startDay - 7, TimeOfDay());
        if (s == Time(-1)) {
            return false;
        }
        e = MakeTime(year, month, endDay - 7, endTime);
        if (e == Time(-1)) {
            e = Time(Time::kMax);
        }
        if (!RangesOverlap(s, e, windowStart, windowEnd)) {
            return false;
        }
    }
    start = s;
    end = e;
    return true;
}

bool ScheduledEvent::OccursInMonth(int32_t year, int32_t month, Time windowStart, Time windowEnd,
                                   Time& start, Time& end) const {
    Time noon(year, month, 1, 12, 0, 0);
    if (noon == Time(-1)) {
        return false;
    }
    int32_t day = OrdinalDay(WeekDay(), weekOrdinal_, noon.WeekDay(), DaysInMonth(year, month));
    Time s = MakeTime(year, month, day, TimeOfDay());
    if (s == Time(-1)) {
        return false;
    }
    Time e = MakeTime(year, month, day + EndDayOffset(*this), EndTimeOfDay());
    if (e == Time(-1)) {
        e = Time(Time::kMax);
    }
    if (!RangesOverlap(s, e, windowStart, windowEnd)) {
        return false;
    }
    start = s;
    end = e;
    return true;
}

int32_t ScheduledEvent::Occurrence(Time windowStart, Time windowEnd, Time& start, Time& end,
                                   TimeSpan& from, TimeSpan& to) const {
    Time s = windowStart;
    Time e = windowEnd;
    bool found = false;
    switch (recurrence_) {
        case kSpecificDate:
            s = Start();
            e = End();
            found = RangesOverlap(s, e, windowStart, windowEnd) == 1;
            break;
        case kWeekly:
            found = MayRecurIn(*this, windowStart, windowEnd) &&
                    (OccursInWeekOf(windowStart, windowStart, windowEnd, s, e) ||
                     OccursInWeekOf(windowEnd, windowStart, windowEnd, s, e));
            break;
        case kMonthly: {
            if (!MayRecurIn(*this, windowStart, windowEnd)) {
                break;
            }
            // The month of the window's start first, then the month before it (a shutdown
            // late in a month runs into the next one), then every later month the window
            // reaches into.
            struct tm first = windowStart.LocalParts();
            struct tm last = windowEnd.LocalParts();
            int32_t index = (first.tm_year + 1900) * 12 + first.tm_mon;
            int32_t lastIndex = (last.tm_year + 1900) * 12 + last.tm_mon;
            auto tryMonth = [&](int32_t i) {
                return OccursInMonth(i / 12, i % 12 + 1, windowStart, windowEnd, s, e);
            };
            found = tryMonth(index) || tryMonth(index - 1);
            for (int32_t i = index + 1; !found && i <= lastIndex; ++i) {
                found = tryMonth(i);
            }
            break;
        }
        default:
            break;
    }
    start = s;
    end = e;
    if (!found) {
        from = TimeSpan();
        to = TimeSpan();
        return 0;
    }
    from = SameDate(s, windowStart) ? s.TimeOfDay() : windowStart.TimeOfDay();
    bool endsAtMidnight = windowEnd.TimeOfDay() == TimeSpan();
    Time last = endsAtMidnight ? windowEnd - TimeSpan(1) : windowEnd;
    to = SameDate(e, last) ? e.TimeOfDay() : last.TimeOfDay();
    if (to == last.TimeOfDay()) {
        to = endsAtMidnight ? TimeSpan::Day : windowEnd.TimeOfDay();
    }
    return 1;
}

bool ScheduledEvent::WeeklyOverlap(const ScheduledEvent& other) const {
    int64_t s1, e1, s2, e2;
    ReferenceRange(*this, s1, e1);
    ReferenceRange(other, s2, e2);
    return Overlap64(s1, e1, s2, e2) || Overlap64(s1, e1, s2 + kWeekSeconds, e2 + kWeekSeconds) ||
           Overlap64(s1 + kWeekSeconds, e1 + kWeekSeconds, s2, e2);
}

// Decided on every layout a real month can have (its first weekday and its length), including
// an occurrence late in one month that runs into the first days of the next.
bool ScheduledEvent::MonthlyOverlap(const ScheduledEvent& other) const {
    for (int32_t firstWeekDay = 1; firstWeekDay <= 7; ++firstWeekDay) {
        for (int32_t monthDays = 28; monthDays <= 31; ++monthDays) {
            // The next month's length only moves a "last" occurrence, which lies too late in
            // it to meet a spill from this month.
            int32_t nextFirst = (firstWeekDay - 1 + monthDays) % 7 + 1;
            int64_t nextOffset = monthDays * kDaySeconds;
            int64_t s1, e1, s2, e2, n1, m1, n2, m2;
            MonthRange(*this, firstWeekDay, monthDays, 0, s1, e1);
            MonthRange(other, firstWeekDay, monthDays, 0, s2, e2);
            MonthRange(*this, nextFirst, 31, nextOffset, n1, m1);
            MonthRange(other, nextFirst, 31, nextOffset, n2, m2);
            if (Overlap64(s1, e1, s2, e2) || Overlap64(s1, e1, n2, m2) ||
                Overlap64(n1, m1, s2, e2)) {
                return true;
            }
        }
    }
    return false;
}

int32_t ScheduledEvent::Overlaps(const ScheduledEvent& other) const {
    Time s, e;
    TimeSpan from, to;
    if (other.recurrence_ == kSpecificDate) {
        return Occurrence(other.Start(), other.End(), s, e, from, to);
    }
    switch (recurrence_) {
        case kSpecificDate:
            return other.Occurrence(Start(), End(), s, e, from, to);
        case kWeekly:
            return WeeklyOverlap(other) ? 1 : 0;
        case kMonthly:
            return (other.recurrence_ == kMonthly ? MonthlyOverlap(other) : WeeklyOverlap(other))
                       ? 1
                       : 0;
        default:
            return 0;
    }
}

}  // namespace kestrel
