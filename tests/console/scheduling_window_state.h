#pragma once

// What the program's scheduling window shows of its reads and saves, as a test sees it on the
// screen: the band above its calendar names the views, the one shown in its colour, or says in
// black what the window waits for (a colour the names never have).

#include <sys/types.h>

#include "tests/console/x_top_level.h"

namespace kestrel::testing {

inline constexpr const char* kSchedulingTitle = "Planwise Scheduling";
// The band, in window coordinates.
inline constexpr ScreenRect kSchedulingBusyBand{250, 14, 330, 30};

// The black pixels of the line of what the window waits for.
inline int SchedulingBusyLinePixels(pid_t pid) {
    return CountInWindowPart(pid, kSchedulingTitle, 0x000000, kSchedulingBusyBand);
}

// The window has its schedules: it names its views (the Specific Date view's name is blue) and
// waits for nothing.
inline bool SchedulingWindowRead(pid_t pid) {
    return SchedulingBusyLinePixels(pid) == 0 &&
           CountInWindowPart(pid, kSchedulingTitle, 0x0000FF, kSchedulingBusyBand) > 20;
}

}  // namespace kestrel::testing
