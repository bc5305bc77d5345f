#pragma once

// The single-event editor's rules apart from its window: the event its controls describe,
// with the duration limits, and which controls a mode and a type show or enable.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/time.h"
#include "scheduling/conflict_dialog.h"
#include "scheduling/scheduled_event.h"

namespace kestrel {

inline constexpr TimeSpan kMinimumShutdownDuration{6 * 60};
// 999 x 360 seconds: 99.9 hours.
inline constexpr TimeSpan kMaximumUpsSleep{999 * 360};

// What the editor's controls hold.
struct EditorValues {
    int32_t type = kShutdownType;  // the type list's line
    int32_t mode = kSpecificDate;  // the mode list's line
    Time startDate;                // dates at midnight
    Time endDate;
    int32_t startWeekDay = 1;  // 1 Sunday ... 7 Saturday
    int32_t endWeekDay = 1;
    TimeSpan startTime;
    TimeSpan endTime;
};

std::string ShortShutdownWarning();
std::string LongSleepWarning();
std::string OutOfRangeWarning(Time date, const TimeSpan& time);
// The time of day on the date lies in the hour the clocks skip going forward; `which` is
// "start" or "end".
std::string SkippedTimeWarning(Time date, const TimeSpan& time, const char* which);
// Whether the clocks here show that time of day on the date.
bool ClocksShow(Time date, const TimeSpan& time);

// The event the values describe, or null after a warning through `dialog`. A monthly event is
// always on the first such weekday.
std::unique_ptr<ScheduledEvent> ValidateEvent(const EditorValues& values, ConflictDialog& dialog);

// The editor left as it was rebuilds the event it replaces: a server record that event keeps
// (KeepRecordAsRead) goes on to the new one. Any change, and the new one is written as it is.
void KeepRecordWhenUnchanged(const ScheduledEvent& edited, ScheduledEvent& rebuilt);

// The controls a mode and a type leave shown and enabled.
struct EditorControls {
    bool dateFieldsShown = true;  // the date fields and their hints
    bool weekdayListsShown = false;
    bool endEnabled = true;  // end weekday, end date and end time
    bool operator==(const EditorControls&) const = default;
};
EditorControls EditorControlStates(int32_t mode, int32_t type);

}  // namespace kestrel
