#pragma once

#include <cstdint>

#include "ui/native_control.h"
#include "ui/repeat_press.h"

namespace kestrel {

class UpArrowButton;
class DownArrowButton;

// A code-built field with up and down arrows in a strip at its right edge; the arrows and the
// up and down keys step it. The value and its drawing belong to the subclasses.
class SpinControl : public NativeControl {
  public:
    static constexpr int32_t ArrowStripWidth = kArrowStripWidth;
    // The arrows' window flags: they appear when the field is shown.
    static constexpr uint32_t kArrowButtonFlags = 0x810;

    SpinControl(Observable* owner, const Rect& rect, WINDOW parent, int32_t controlId,
                uint32_t flags);

    void OnCreate() override;
    // A window of its own with the window event handler, not a toolkit control.
    WINDOW Create() override;
    int32_t EventHandler(WINDOW win, EVENT* ev) override;

    // Steps the value up, or down when `down`. A disabled field steps too.
    virtual void Step(bool down) = 0;
    virtual void DrawContent(const RCT& client) = 0;

    // The rows of one text line centred in the client area.
    void TextBand(int32_t& top, int32_t& bottom) const;

    UpArrowButton* UpButton() const { return up_; }
    DownArrowButton* DownButton() const { return down_; }

  protected:
    // The field or one of its arrows has the keyboard.
    bool HasFocusWithin();
    // For the subclasses' texts: paints the client area white, black text (white, so none,
    // when disabled), then the exclusive-or mode; the baseline halfway down by the font's
    // pixel size. `focused` tells whether the current segment is to be inverted.
    int32_t BeginContent(const RCT& client, bool& focused);
    // Inverts the columns left to right of the text band.
    void InvertColumns(int32_t left, int32_t right);

  private:
    UpArrowButton* up_ = nullptr;
    DownArrowButton* down_ = nullptr;
};

}  // namespace kestrel
