/*
 * A repeat button that passes each step to its owning spin control as a downward one.
 */
#include "ui/down_arrow_button.h"

#include "ui/spin_control.h"

namespace kestrel {

DownArrowButton::DownArrowButton(SpinControl* owner, const Rect& rect, WINDOW parent)
    : RepeatButton(owner, rect, parent, W_CHILD, nullptr, 0, SpinControl::kArrowButtonFlags,
                   EM_ALL) {}

void DownArrowButton::Step() {
    if (auto* spin = dynamic_cast<SpinControl*>(Owner())) {
        spin->Step(true);
    }
}

void DownArrowButton::Draw(const RCT& rect) {
    RepeatButton::Draw(rect);
    // The arrow goes over the base drawing; without a spin control as owner it is not drawn as
    // disabled.
    auto* spin = dynamic_cast<SpinControl*>(Owner());
    DrawArrow(false, spin != nullptr && !spin->IsEnabled());
}

}  // namespace kestrel
