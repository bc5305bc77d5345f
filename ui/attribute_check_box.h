#pragma once

#include "ui/attribute_toggle.h"

namespace kestrel {

// A check box: "YES" in any case or 1 reads as on; it saves "Yes" or "No". It changes state only
// through these operations: the dialog calls Toggle when the box reports a click.
class AttributeCheckBox : public AttributeToggle {
  public:
    AttributeCheckBox(ResourceDialog* dialog, int32_t id, int32_t code, uint32_t flags);

    void SetValueText(const std::string& text) override;

    virtual void SetOn();
    virtual void SetOff();
    virtual void SetChecked(bool checked);
    virtual void Toggle();
};

}  // namespace kestrel
