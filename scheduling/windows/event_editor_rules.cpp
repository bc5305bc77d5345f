/*
 * Turns the values an event editor holds into a scheduled event, or into one warning and a null
 * result. ValidateEvent checks them in steps: clock times that a one-time event's date skips,
 * dates that cannot be represented, the calendar's end and the shortest shutdown. Only then does
 * Build make the event, and the limits that need a finished event are tested on it.
 * KeepRecordWhenUnchanged works on that result afterwards, while the event it replaces still
 * exists. Nothing here touches a window or keeps state between calls.
 */
#include "scheduling/windows/event_editor_rules.h"

#include "foundation/calendar.h"
#include "scheduling/windows/calendar_plan.h"

namespace kestrel {

namespace {

// The date at the time of day, built from the calendar fields so that a day on which the
// clocks change gets the wall-clock time typed; nothing when that cannot be represented.
bool AtTimeOfDay(Time date, const TimeSpan& time, Time& out) {
    // The tm fields count years from 1900 and months from 0, while Time takes the full year and
    // months from 1: October 1995 comes as 95 and 9 and goes on as 1995 and 10.
    struct tm parts = date.LocalParts();
    Time at(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, time.TotalHours(),
            time.Minutes(), time.Seconds());
    // On failure `out` keeps its old value, so callers must test the result before using it.
    if (at == Time(-1)) {
        return false;
    }
    out = at;
    return true;
}

// Uses `start` and `end` for a specific date only; recurring events are made from weekdays and
// times of day. The leading 1 in the monthly calls picks the first such weekday of the month, and
// a mode that is neither specific nor monthly is built as weekly. An unknown type gives null,
// which ValidateEvent passes on without a warning.
std::unique_ptr<ScheduledEvent> Build(const EditorValues& v, Time start, Time end) {
    const bool monthly = v.mode == kMonthly;
    switch (v.type) {
        case kShutdownType:
            if (v.mode == kSpecificDate) {
                return std::make_unique<ShutdownEvent>(start, end - start);
            }
            return monthly ? std::make_unique<ShutdownEvent>(1, v.startWeekDay, v.startTime,
                                                             v.endWeekDay, v.endTime)
                           : std::make_unique<ShutdownEvent>(v.startWeekDay, v.startTime,
                                                             v.endWeekDay, v.endTime);
        case kCalibrationType:
            if (v.mode == kSpecificDate) {
                return std::make_unique<CalibrationEvent>(start);
            }
            return monthly ? std::make_unique<CalibrationEvent>(1, v.startWeekDay, v.startTime)
                           : std::make_unique<CalibrationEvent>(v.startWeekDay, v.startTime);
        case kSelfTestType:
            if (v.mode == kSpecificDate) {
                return std::make_unique<SelfTestEvent>(start);
            }
            return monthly ? std::make_unique<SelfTestEvent>(1, v.startWeekDay, v.startTime)
                           : std::make_unique<SelfTestEvent>(v.startWeekDay, v.startTime);
        default:
            return nullptr;
    }
}

}  // namespace

std::string ShortShutdownWarning() {
    return "The duration of a shutdown event must be greater than " +
           std::to_string(kMinimumShutdownDuration.TotalMinutes()) + " minutes.";
}

// The limit of 359640 seconds reads as 4 days, 3 hours and 54 minutes.
std::string LongSleepWarning() {
    const TimeSpan limit = kMaximumUpsSleep;
    return "The UPS can only sleep a maximum of " + std::to_string(limit.Days()) + " days, " +
           std::to_string(limit.Hours()) + " hours, " + std::to_string(limit.Minutes()) +
           " minutes. The shutdown duration you have specified must be reduced.";
}

std::string OutOfRangeWarning(Time date, const TimeSpan& time) {
    return std::string(date.Format("%x").Text()) + " at " + time.Format("%H:%M:%S").Text() +
           " is out of range of supported dates and times.";
}

std::string SkippedTimeWarning(Time date, const TimeSpan& time, const char* which) {
    return std::string("There is no ") + time.Format("%H:%M").Text() + " on " +
           date.Format("%x").Text() + ": the clocks go forward over it. Choose another " + which +
           " time.";
}

// Where the clocks jump from 02:00 to 03:00, 02:30 on that date gives false.
bool ClocksShow(Time date, const TimeSpan& time) {
    struct tm parts = date.LocalParts();
    return LocalTimeExists(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, time.TotalHours(),
                           time.Minutes(), time.Seconds());
}

std::unique_ptr<ScheduledEvent> ValidateEvent(const EditorValues& values, ConflictDialog& dialog) {
    if (values.mode == kSpecificDate) {
        // Built from such a time the event would happen at another one: the user says which.
        if (!ClocksShow(values.startDate, values.startTime)) {
            dialog.Warn(SkippedTimeWarning(values.startDate, values.startTime, "start"));
            return nullptr;
        }
        // The end counts for shutdowns only; Build gives the other types no end.
        if (values.type == kShutdownType && !ClocksShow(values.endDate, values.endTime)) {
            dialog.Warn(SkippedTimeWarning(values.endDate, values.endTime, "end"));
            return nullptr;
        }
    }
    // Both conversions run for every mode and type, so even values that Build ignores must hold a
    // date and time that can be represented.
    Time start, end;
    if (!AtTimeOfDay(values.startDate, values.startTime, start)) {
        dialog.Warn(OutOfRangeWarning(values.startDate, values.startTime));
        return nullptr;
    }
    if (!AtTimeOfDay(values.endDate, values.endTime, end)) {
        dialog.Warn(OutOfRangeWarning(values.endDate, values.endTime));
        return nullptr;
    }
    if (values.mode == kSpecificDate) {
        // A one-time event must lie within the calendar's days, where it can be shown.
        const Time calendarEnd = CellTime(kCalendarRows, 0);
        // calendarEnd is the first moment past the calendar: a start must lie before it, but a
        // shutdown may end exactly on it.
        if (start >= calendarEnd) {
            dialog.Warn(OutOfRangeWarning(values.startDate, values.startTime));
            return nullptr;
        }
        if (values.type == kShutdownType && end > calendarEnd) {
            dialog.Warn(OutOfRangeWarning(values.endDate, values.endTime));
            return nullptr;
        }
    }
    // Tested before Build because the difference may be zero or negative: 10:00 to 09:00 on one
    // day gives minus one hour, which this refuses too, so no ShutdownEvent is constructed from
    // it.
    if (values.type == kShutdownType && values.mode == kSpecificDate &&
        end - start < kMinimumShutdownDuration) {
        dialog.Warn(ShortShutdownWarning());
        return nullptr;
    }
    std::unique_ptr<ScheduledEvent> event = Build(values, start, end);
    if (event == nullptr) {
        return nullptr;
    }
    // A recurring shutdown's length comes from its weekdays and times, so it can be measured only
    // on the finished event.
    if (event->Type() == kShutdownType && event->Duration() < kMinimumShutdownDuration) {
        dialog.Warn(ShortShutdownWarning());
        return nullptr;
    }
    // Unlike the minimum, this limit is tested for every type. 100 hours is refused, 99 hours 54
    // minutes passes.
    if (event->Duration() > kMaximumUpsSleep) {
        dialog.Warn(LongSleepWarning());
        return nullptr;
    }
    return event;
}

// The end is not compared by itself, since start and duration together fix it. An empty
// FieldsAsRead means there is no record to carry over.
void KeepRecordWhenUnchanged(const ScheduledEvent& edited, ScheduledEvent& rebuilt) {
    const bool same =
        edited.Type() == rebuilt.Type() && edited.Recurrence() == rebuilt.Recurrence() &&
        edited.Start() == rebuilt.Start() && edited.Duration() == rebuilt.Duration() &&
        edited.WeekOrdinal() == rebuilt.WeekOrdinal() && edited.WeekDay() == rebuilt.WeekDay() &&
        edited.TimeOfDay() == rebuilt.TimeOfDay();
    if (same && !edited.FieldsAsRead().empty()) {
        rebuilt.KeepRecordAsRead(edited.KindAsRead(), edited.FieldsAsRead());
    }
}

// Every mode but the specific date gets the weekday lists, so date fields and weekday lists are
// never shown together.
EditorControls EditorControlStates(int32_t mode, int32_t type) {
    EditorControls controls;
    controls.dateFieldsShown = mode == kSpecificDate;
    controls.weekdayListsShown = !controls.dateFieldsShown;
    controls.endEnabled = type == kShutdownType;
    return controls;
}

}  // namespace kestrel
