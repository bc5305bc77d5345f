/*
 * Creates a toolkit control and ties it to its object: the object's address goes along as the
 * control's application data, and Adopt, which derived classes with their own creation call also
 * use, records the window and sets its font.
 */
#include "ui/native_control.h"

namespace kestrel {

NativeControl::NativeControl(int32_t controlType, const char* title, Observable* owner,
                             const Rect& rect, WINDOW parent, int32_t controlId,
                             uint32_t controlFlags)
    : WindowControl(owner, rect, parent, controlType, title, 0, controlFlags, EM_ALL),
      controlId_(controlId) {}

WINDOW NativeControl::Create() {
    RCT r = CreationRect();
    return Adopt(xvt_ctl_create(WindowType(), &r, Title(), ParentWindow(), WindowFlags(),
                                reinterpret_cast<long>(this), controlId_));
}

WINDOW NativeControl::Adopt(WINDOW control) {
    // A failed creation is recorded too, as NULL_WIN, and skips the font.
    SetWindow(control);
    if (control != NULL_WIN) {
        // Controls take the font of the window they sit in; an ownerless one its own.
        auto* fonts = dynamic_cast<FontOwner*>(Owner());
        (fonts ? fonts : this)->SetControlFont(control);
    }
    return control;
}

}  // namespace kestrel
