/*
 * Turns each Step of the button into an upward step of the owning SpinControl, and draws the arrow
 * over RepeatButton's drawing. With no such owner, Step does nothing.
 */
#include "ui/up_arrow_button.h"

#include "ui/spin_control.h"

namespace kestrel {

UpArrowButton::UpArrowButton(SpinControl* owner, const Rect& rect, WINDOW parent)
    : RepeatButton(owner, rect, parent, W_CHILD, nullptr, 0, SpinControl::kArrowButtonFlags,
                   EM_ALL) {}

void UpArrowButton::Step() {
    if (auto* spin = dynamic_cast<SpinControl*>(Owner())) {
        spin->Step(false);
    }
}

void UpArrowButton::Draw(const RCT& rect) {
    RepeatButton::Draw(rect);
    auto* spin = dynamic_cast<SpinControl*>(Owner());
    DrawArrow(true, spin != nullptr && !spin->IsEnabled());
}

}  // namespace kestrel
