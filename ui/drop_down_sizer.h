#pragma once

#include <cstdint>
#include <vector>

#include "xvt/native.h"

namespace kestrel {

class AttributeDropList;

// Fits the list part of each drop-down list of a dialog once, when it first opens: as wide as the
// control and tall enough for its entries, within the screen.
class DropDownSizer {
  public:
    DropDownSizer() = default;
    DropDownSizer(const DropDownSizer&) = delete;
    DropDownSizer& operator=(const DropDownSizer&) = delete;
    virtual ~DropDownSizer();

    virtual void Add(AttributeDropList* control);
    // The list of the control whose native window is `window` opens.
    virtual void OnListColour(native::NativeWnd window, native::NativeWnd list);
    virtual void FitList(AttributeDropList* control, native::NativeWnd window,
                         native::NativeWnd list);

    // A control that goes before the dialog.
    void Remove(AttributeDropList* control);

  private:
    std::vector<AttributeDropList*> controls_;  // not owned
};

}  // namespace kestrel
