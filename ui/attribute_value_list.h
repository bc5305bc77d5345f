#pragma once

#include "ui/attribute_drop_list.h"

namespace kestrel {

// A drop list whose choices arrive as shown texts; its value is the stored value, its title shows
// the choice, and a loaded value that is not among the choices is added.
class AttributeValueList : public AttributeDropList {
  public:
    AttributeValueList(ResourceDialog* dialog, int32_t id, int32_t code, uint32_t flags,
                       int32_t choicesCode);

    void FillChoices(const std::string& list) override;
    void SetValueText(const std::string& value) override;
    // Never changes the toolkit selection: the title shows the choice.
    Status SelectByValue(const std::string& value) override;
    // The shown choice's stored value.
    Status GetSelectedValue(std::string& out) override;
};

}  // namespace kestrel
