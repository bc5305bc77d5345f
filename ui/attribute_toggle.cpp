/*
 * Gives the control's check state as "Yes" or "No", asking the toolkit at each call, so neither
 * title nor stored value is consulted.
 */
#include "ui/attribute_toggle.h"

namespace kestrel {

AttributeToggle::AttributeToggle(ResourceDialog* dialog, int32_t id, int32_t code, uint32_t flags)
    : AttributeText(dialog, id, code, flags) {}

Status AttributeToggle::GetValue(std::string& out) {
    out = IsChecked() ? "Yes" : "No";
    return Status::kOk;
}

void AttributeToggle::Spare(int32_t /*unused*/) {}

bool AttributeToggle::IsChecked() const {
    return xvt_ctl_is_checked(ControlWindow());
}

}  // namespace kestrel
