#pragma once

#include "ui/dialog_control.h"

namespace kestrel {

// A bound control whose value is its title.
class AttributeText : public DialogControl {
  public:
    AttributeText(ResourceDialog* dialog, int32_t id, int32_t code, uint32_t flags);

    [[nodiscard]] int32_t Check() override;
    void SetValueText(const std::string& text) override;
    Status GetValue(std::string& out) override;

    // The title, which also becomes the value.
    virtual const std::string& ReadText();
    virtual void SetText(const std::string& text);
};

}  // namespace kestrel
