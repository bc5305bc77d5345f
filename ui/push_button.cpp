/*
 * Creates a form's button, taking the definition route only for a default push button; both routes
 * end in Adopt.
 */
#include "ui/push_button.h"

#include <string>

namespace kestrel {

PushButton::PushButton(int32_t controlType, const char* title, Observable* owner, const Rect& rect,
                       WINDOW parent, int32_t controlId, uint32_t controlFlags)
    : NativeControl(controlType, title, owner, rect, parent, controlId, controlFlags) {
    SetTabStop(true);
    SetAcceptsEnter(true);
}

WINDOW PushButton::Create() {
    if (WindowType() != WC_PUSHBUTTON || !default_) {
        return NativeControl::Create();
    }
    // The definition takes a writable title, so it points into this copy, which must live until
    // the create call returns.
    std::string title = Title() ? Title() : "";
    WIN_DEF def{WindowType(), CreationRect(), title.data(), ControlId(), CTL_FLAG_DEFAULT};
    return Adopt(xvt_ctl_create_def(&def, ParentWindow(), reinterpret_cast<long>(this)));
}

void PushButton::OnClick() {}

}  // namespace kestrel
