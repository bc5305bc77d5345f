#pragma once

#include <cstdint>

#include "ui/native_control.h"

namespace kestrel {

// A button of a form. The form calls OnClick when it is pressed; concrete buttons override it.
class PushButton : public NativeControl {
  public:
    PushButton(int32_t controlType, const char* title, Observable* owner, const Rect& rect,
               WINDOW parent, int32_t controlId, uint32_t controlFlags);

    // A default push button is made from a control definition that marks it default.
    WINDOW Create() override;
    virtual void OnClick();

    // Takes effect at Create.
    void SetDefault(bool flag) { default_ = flag; }
    bool IsDefault() const { return default_; }

  private:
    bool default_ = false;
};

}  // namespace kestrel
