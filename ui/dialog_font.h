#pragma once

#include <cstdint>

#include "ui/font_owner.h"
#include "ui/scale_arithmetic.h"

namespace kestrel {

// The font part of a resource dialog: no font of its own until the dialog turns out too big for
// the screen, when ScaleDialogLayout shrinks the dialog, its controls and their font.
class DialogFont : public FontOwner {
  public:
    DialogFont() = default;

    // Fits the dialog window of template `rid` to the screen and centres it. A modeless
    // template is left as it is.
    void ScaleDialogLayout(WINDOW dialog, int32_t rid);

    // The screen and the dialog frame as the toolkit reports them now.
    static DialogFrame CurrentDialogFrame();
};

}  // namespace kestrel
