#pragma once

#include <cstdint>

#include "ui/window_control.h"

namespace kestrel {

// A window control that is a toolkit control. It gets no E_CREATE; its events reach the parent
// window as E_CONTROL, and the form hands them on.
class NativeControl : public WindowControl {
  public:
    NativeControl(int32_t controlType, const char* title, Observable* owner, const Rect& rect,
                  WINDOW parent, int32_t controlId, uint32_t controlFlags);

    WINDOW Create() override;

    int32_t ControlId() const { return controlId_; }

  protected:
    // Takes the made control as this object's window, with the owner's native font.
    WINDOW Adopt(WINDOW control);

  private:
    int32_t controlId_;
};

}  // namespace kestrel
