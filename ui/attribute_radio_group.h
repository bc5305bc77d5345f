#pragma once

#include <string>
#include <vector>

#include "ui/attribute_toggle.h"

namespace kestrel {

// Radio buttons whose value is one entry of a comma-separated choice list (entry i belongs to
// button i). The group has no control window of its own: the dialog answers a click on a button
// with CheckButton.
class AttributeRadioGroup : public AttributeToggle {
  public:
    AttributeRadioGroup(ResourceDialog* dialog, std::vector<int32_t> buttonIds, int32_t code,
                        uint32_t flags, const std::string& choices);

    // The first choice equal (ignoring case) checks its button and counts as a change.
    void SetValueText(const std::string& text) override;
    // The checked button's choice, the first choice when none is checked; none when the button
    // has no choice.
    Status GetValue(std::string& out) override;
    void Enable() override;
    void Disable() override;

    virtual void CheckButton(int32_t id);
    virtual int32_t CheckedIndex() const;
    virtual int32_t CheckedId() const;

  private:
    std::vector<WINDOW> buttons_;
    std::vector<int32_t> ids_;
    std::vector<std::string> choices_;
};

}  // namespace kestrel
