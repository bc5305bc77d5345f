/*
 * Holds a caption's text, owner, rectangle and window, and sets up its ScreenScale base from the
 * fixed design layout; nothing here draws.
 */
#include "ui/caption_label.h"

namespace kestrel {

namespace {

// The layout the code-built windows' fonts are scaled from.
constexpr int32_t kDesignHeight = 450;
constexpr int32_t kDesignWidth = 725;
constexpr int32_t kDesignLines = 25;
constexpr int32_t kDesignColumns = 96;

}  // namespace

CaptionLabel::CaptionLabel(const char* title, Observable* owner, const Rect& rect, WINDOW window)
    : ScreenScale(kDesignHeight, kDesignWidth, kDesignLines, kDesignColumns, true),
      title_(title ? title : ""),
      owner_(owner),
      rect_(rect),
      window_(window) {}

WINDOW CaptionLabel::Window() const {
    return window_;
}

void CaptionLabel::GetRect(Rect* out) const {
    if (out) {
        *out = rect_;
    }
}

void CaptionLabel::SetRect(Rect* previous, const Rect& rect) {
    // The old rectangle is copied out before the new one is stored, so `previous` must not point
    // at `rect` itself.
    if (previous) {
        *previous = rect_;
    }
    rect_ = rect;
}

}  // namespace kestrel
