#pragma once

#include "ui/attribute_toggle.h"

namespace kestrel {

// A check box: "YES" in any case or 1 reads as on; it saves "Yes" or "No". It changes state only
// through these operations: the dialog calls Toggle when the box reports a click.
class AttributeCheckBox : public AttributeToggle {
  public:
    AttributeCheckBox(ResourceDialog* dialog, int32_t id, int32_t code, uint32_t flags);

    int32_t SetValueText(const std::string& text) override;

    virtual int32_t SetOn();
    virtual int32_t SetOff();
    virtual int32_t SetChecked(bool checked);
    virtual int32_t Toggle();
};

}  // namespace kestrel
