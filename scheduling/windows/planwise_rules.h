#pragma once

// The Planwise Scheduling window's rules apart from its windows: the events proposed from the
// calendar selection, the delete question, and the event list's selection after a refill.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/time.h"
#include "foundation/value_list.h"
#include "scheduling/scheduled_event.h"

namespace kestrel {

// A new event of `type` and of the view's recurrence from one selected range, or from the
// clock when `range` is null; null for an unknown type or view. Without a selection a
// one-time event starts at the next full hour, so that it is not in the past when the editor
// checks it.
std::unique_ptr<ScheduledEvent> MakeEventFromSelection(int32_t type, int32_t view,
                                                       const GridRange* range, Time now);
// One proposal per range; a recurring proposal equal to one made before it (shutdowns with
// their duration) is dropped, one-time proposals are all kept.
std::vector<std::unique_ptr<ScheduledEvent>> ProposeEvents(int32_t type, int32_t view,
                                                           const GridRangeList& ranges, Time now);

// "Are you sure you want to delete this event?" or "... these N events?".
std::string DeleteQuestion(uint32_t count);
inline const std::vector<std::string>& DeleteButtons() {
    static const std::vector<std::string> buttons{"No", "Yes"};
    return buttons;
}
inline constexpr int32_t kDeleteYes = 1;

// The event list after a refill with `count` lines, the index selected before being
// `remembered` (-1: none): the line to select (-1: none) and whether Delete... is enabled.
struct ListFill {
    int32_t select = -1;
    bool deleteEnabled = false;
    bool operator==(const ListFill&) const = default;
};
ListFill FillSelection(int32_t remembered, int32_t count);

}  // namespace kestrel
