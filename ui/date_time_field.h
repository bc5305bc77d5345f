#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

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
    // A day typed that the date has not got (the typing stopped before the part that would
    // give it) is refused: a note names the field, which goes back to the date it had. True when
    // the field holds the date typed.
    [[nodiscard]] bool CheckDate();
    // How notes name the field ("start date"), and where they go (a toolkit note without one).
    void SetNoteName(std::string name) { name_ = std::move(name); }
    void SetNoteSink(std::function<void(const std::string&)> sink) { notes_ = std::move(sink); }
    int32_t Segment() const { return state_.segment; }
    const std::array<SegmentBox, 4>& Boxes() const { return boxes_; }

    // The date order every date field shares: the last one made fills it.
    static DateOrderRecord& SharedOrder();

  private:
    void ShowNote(const std::string& text);

    DateFieldState state_;
    std::string name_ = "date";
    std::function<void(const std::string&)> notes_;
    std::array<SegmentBox, 4> boxes_{};
};

}  // namespace kestrel
