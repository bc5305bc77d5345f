/*
 * Creates a WC_TEXT control by handing its arguments to NativeControl; the constructor and Create
 * leave all the work to that base.
 */
#include "ui/static_text_control.h"

namespace kestrel {

StaticTextControl::StaticTextControl(const char* title, Observable* owner, const Rect& rect,
                                     WINDOW parent, int32_t controlId, uint32_t controlFlags)
    : NativeControl(WC_TEXT, title, owner, rect, parent, controlId, controlFlags) {}

WINDOW StaticTextControl::Create() {
    return NativeControl::Create();
}

}  // namespace kestrel
