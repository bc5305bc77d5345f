#pragma once

#include "ui/attribute_list_box.h"
#include "xvt/native.h"

namespace kestrel {

// A drop-down list whose choices may arrive as the comma-separated value of a second attribute
// (the choices code), read by the dialog's load together with the value. The dialog's
// DropDownSizer fits its list part the first time it opens.
class AttributeDropList : public AttributeListBox {
  public:
    AttributeDropList(ResourceDialog* dialog, int32_t id, int32_t code, uint32_t flags,
                      int32_t choicesCode);
    ~AttributeDropList() override;

    // The choices, then the value selected again; or the value.
    int32_t Notify(AttributeUpdate* update) override;

    virtual native::NativeWnd FittedList() const;
    virtual void SetFittedList(native::NativeWnd list);
    virtual void FillChoices(const std::string& list);

    int32_t ChoicesCode() const { return choicesCode_; }

  private:
    native::NativeWnd fittedList_ = nullptr;
    int32_t choicesCode_;
};

}  // namespace kestrel
