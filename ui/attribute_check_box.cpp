#include "ui/attribute_check_box.h"

#include "ui/bound_text.h"

namespace kestrel {

AttributeCheckBox::AttributeCheckBox(ResourceDialog* dialog, int32_t id, int32_t code,
                                     uint32_t flags)
    : AttributeToggle(dialog, id, code, flags) {
    if (flags == binding::kConfiguration && Value()) {
        SetValueText(*Value());
    }
}

int32_t AttributeCheckBox::SetValueText(const std::string& text) {
    SetChecked(ReadsAsOn(text));
    return 0;
}

int32_t AttributeCheckBox::SetOn() {
    return SetChecked(true);
}

int32_t AttributeCheckBox::SetOff() {
    return SetChecked(false);
}

int32_t AttributeCheckBox::SetChecked(bool checked) {
    xvt_ctl_set_checked(ControlWindow(), checked);
    return 0;
}

int32_t AttributeCheckBox::Toggle() {
    return SetChecked(!IsChecked());
}

}  // namespace kestrel
