#pragma once

#include <cstdint>

#include "ui/native_control.h"

namespace kestrel {

// A static text (WC_TEXT) of a form.
class StaticTextControl : public NativeControl {
  public:
    StaticTextControl(const char* title, Observable* owner, const Rect& rect, WINDOW parent,
                      int32_t controlId, uint32_t controlFlags);

    WINDOW Create() override;
};

}  // namespace kestrel
