#pragma once

#include <array>
#include <cstdint>

#include "foundation/time.h"
#include "ui/date_time_segments.h"
#include "ui/spin_control.h"

namespace kestrel {

// A calendar date shown as a weekday and three date parts in the order of the short-date
// picture; one part is current, stepped by the arrows and typed into.
class DateTimeField : public SpinControl {
  public:
    DateTimeField(Observable* owner, const Rect& rect, WINDOW parent, int32_t controlId,
                  const char* picture, Time initial);

    void OnCreate() override;
    int32_t EventHandler(WINDOW win, EVENT* ev) override;
    void Step(bool down) override;
    void DrawContent(const RCT& client) override;

    // The value's date at 00:00:00.
    Time Date() const;
    int32_t Segment() const { return state_.segment; }
    const std::array<SegmentBox, 4>& Boxes() const { return boxes_; }

    // The date order every date field shares: the last one made fills it.
    static DateOrderRecord& SharedOrder();

  private:
    DateFieldState state_;
    std::array<SegmentBox, 4> boxes_{};
};

}  // namespace kestrel
