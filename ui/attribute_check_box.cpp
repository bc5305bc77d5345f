/*
 * Each state change here, from a value text, a direct call or a toggle, goes through SetChecked,
 * which writes the XVT control.
 */
#include "ui/attribute_check_box.h"

#include "ui/bound_text.h"

namespace kestrel {

AttributeCheckBox::AttributeCheckBox(ResourceDialog* dialog, int32_t id, int32_t code,
                                     uint32_t flags)
    : AttributeToggle(dialog, id, code, flags) {
    // Flags are compared whole, so an added bit skips this; virtual calls made during construction
    // stop at this class.
    if (flags == binding::kConfiguration && Value()) {
        SetValueText(*Value());
    }
}

void AttributeCheckBox::SetValueText(const std::string& text) {
    SetChecked(ReadsAsOn(text));
}

void AttributeCheckBox::SetOn() {
    SetChecked(true);
}

void AttributeCheckBox::SetOff() {
    SetChecked(false);
}

void AttributeCheckBox::SetChecked(bool checked) {
    xvt_ctl_set_checked(ControlWindow(), checked);
}

void AttributeCheckBox::Toggle() {
    SetChecked(!IsChecked());
}

}  // namespace kestrel
