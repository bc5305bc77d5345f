#pragma once

#include "ui/repeat_button.h"

namespace kestrel {

class SpinControl;

// The up arrow of a spin control's strip: steps its owner up.
class UpArrowButton : public RepeatButton {
  public:
    UpArrowButton(SpinControl* owner, const Rect& rect, WINDOW parent);

    void Step() override;
    using RepeatButton::Draw;
    void Draw(const RCT& rect) override;
};

}  // namespace kestrel
