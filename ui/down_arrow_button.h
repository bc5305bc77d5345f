#pragma once

#include "ui/repeat_button.h"

namespace kestrel {

class SpinControl;

// The down arrow of a spin control's strip: steps its owner down.
class DownArrowButton : public RepeatButton {
  public:
    DownArrowButton(SpinControl* owner, const Rect& rect, WINDOW parent);

    void Step() override;
    using RepeatButton::Draw;
    void Draw(const RCT& rect) override;
};

}  // namespace kestrel
