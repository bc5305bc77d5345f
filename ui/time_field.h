#pragma once

#include <array>
#include <cstdint>

#include "foundation/time.h"
#include "ui/date_time_segments.h"
#include "ui/spin_control.h"

namespace kestrel {

// Hours and minutes of a time of day or of a duration below a day.
class TimeField : public SpinControl {
  public:
    TimeField(Observable* owner, const Rect& rect, WINDOW parent, int32_t controlId,
              TimeSpan initial);

    void OnCreate() override;
    int32_t EventHandler(WINDOW win, EVENT* ev) override;
    void Step(bool down) override;
    void DrawContent(const RCT& client) override;

    // The hours and minutes, seconds 0.
    TimeSpan Value() const;
    int32_t Segment() const { return state_.segment; }
    const std::array<SegmentBox, 2>& Boxes() const { return boxes_; }

  private:
    TimeFieldState state_;
    std::array<SegmentBox, 2> boxes_{};
};

}  // namespace kestrel
