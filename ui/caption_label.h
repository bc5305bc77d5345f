#pragma once

#include <string>

#include "ui/rect.h"
#include "ui/screen_scale.h"
#include "xvt/xvt.h"

namespace kestrel {

// A caption that a window draws itself (not a window): its text, its place and the window it is
// drawn in, with the font of the code-built windows.
class CaptionLabel : public ScreenScale {
  public:
    CaptionLabel(const char* title, Observable* owner, const Rect& rect, WINDOW window);

    virtual WINDOW Window() const;

    // Nothing when `out` is null.
    void GetRect(Rect* out) const;
    // Gives the previous rectangle when `previous` is not null.
    void SetRect(Rect* previous, const Rect& rect);

    const std::string& Title() const { return title_; }
    Observable* Owner() const { return owner_; }

  private:
    std::string title_;
    Observable* owner_;
    Rect rect_;
    WINDOW window_;
};

}  // namespace kestrel
