/*
 * Keeps a control's stored value equal to its title: reading copies the title into the value, and
 * setting writes both.
 */
#include "ui/attribute_text.h"

namespace kestrel {

AttributeText::AttributeText(ResourceDialog* dialog, int32_t id, int32_t code, uint32_t flags)
    : DialogControl(dialog, id, code, flags) {}

int32_t AttributeText::Check() {
    return 1;
}

void AttributeText::SetValueText(const std::string& text) {
    SetText(text);
}

Status AttributeText::GetValue(std::string& out) {
    out = ReadText();
    return Status::kOk;
}

const std::string& AttributeText::ReadText() {
    SetValue(Title());
    // Value() is dereferenced unchecked, so SetValue has to come first.
    return *Value();
}

void AttributeText::SetText(const std::string& text) {
    SetValue(text);
    xvt_vobj_set_title(ControlWindow(), text.c_str());
}

}  // namespace kestrel
