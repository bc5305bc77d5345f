#pragma once

#include "xvt/xvt.h"

namespace kestrel {

// Holds a copy of a window's toolkit font for a scope.
class FontHandle {
  public:
    explicit FontHandle(WINDOW win) : font_(xvt_dwin_get_font(win)) {}
    ~FontHandle() { Destroy(); }
    FontHandle(const FontHandle&) = delete;
    FontHandle& operator=(const FontHandle&) = delete;

    FONT_OBJ Font() const { return font_; }
    // Releases the font now; the destructor does it otherwise.
    void Destroy() {
        if (font_) {
            xvt_font_destroy(font_);
            font_ = nullptr;
        }
    }

  private:
    FONT_OBJ font_;
};

}  // namespace kestrel
