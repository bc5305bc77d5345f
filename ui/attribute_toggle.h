#pragma once

#include "ui/attribute_text.h"

namespace kestrel {

// A two-state button whose value is "Yes" or "No".
class AttributeToggle : public AttributeText {
  public:
    AttributeToggle(ResourceDialog* dialog, int32_t id, int32_t code, uint32_t flags);

    Status GetValue(std::string& out) override;

    virtual void Spare(int32_t unused);
    virtual bool IsChecked() const;
    using AttributeText::Spare;
};

}  // namespace kestrel
