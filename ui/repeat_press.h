#pragma once

// The rules of a held arrow button and the spin control's geometry, apart from the window:
// the button class turns each returned effect into the toolkit call of the same name.

#include <array>
#include <cstdint>

#include "xvt/xvt.h"

namespace kestrel {

// The interval of the repeat timer: 400 ms when a press starts, halved on every tick down to
// 40 ms.
class RepeatSchedule {
  public:
    static constexpr int32_t kFirst = 400;
    static constexpr int32_t kFastest = 40;

    void Reset() { interval_ = kFirst; }
    // True when the interval changed, so a periodic timer must be made again.
    bool Accelerate();
    int32_t Interval() const { return interval_; }

  private:
    int32_t interval_ = 0;
};

// What the button does in answer to an event, in this order.
struct RepeatEffects {
    bool invalidateOwner = false;
    bool trapPointer = false;
    bool stopTimer = false;
    int32_t startTimer = 0;  // a new timer with this interval (ms), 0 for none
    bool step = false;
    bool releasePointer = false;
    bool focusParent = false;
    bool invalidate = false;
    friend bool operator==(const RepeatEffects&, const RepeatEffects&) = default;
};

// A repeat button's press: pressed from a left-button press to its release; inside while the
// pointer is over the button during the press (drawn pressed, timer running).
class RepeatPress {
  public:
    RepeatEffects OnMouseDown(int32_t button);
    RepeatEffects OnMouseMove(bool overButton);
    RepeatEffects OnMouseUp(int32_t button, bool overButton);
    RepeatEffects OnTimer();
    // The window goes mid-hold: no timer and no pointer trap may outlive it.
    RepeatEffects OnDestroy();

    bool Pressed() const { return pressed_; }
    bool Inside() const { return inside_; }
    bool TimerRunning() const { return timerRunning_; }
    int32_t Interval() const { return schedule_.Interval(); }

  private:
    bool pressed_ = false;
    bool inside_ = false;
    bool timerRunning_ = false;
    RepeatSchedule schedule_;
};

// The spin control's arrow strip and text band.
inline constexpr int32_t kArrowStripWidth = 18;
struct ArrowButtonRects {
    RCT up;
    RCT down;
};
ArrowButtonRects ArrowButtonRectsIn(const RCT& client);
// The band of one text line centred vertically in the client area.
struct TextBandRows {
    int32_t top = 0;
    int32_t bottom = 0;
};
TextBandRows TextBand(int32_t clientBottom, int32_t lineHeight);
// Up (301) steps up, down (302) down; any other key is not the spin control's.
enum class SpinKey { None, StepUp, StepDown };
SpinKey SpinKeyOf(int32_t key);

// One horizontal line of an arrow glyph, x from `left` to `right` inclusive.
struct GlyphRow {
    int32_t left = 0;
    int32_t right = 0;
    int32_t y = 0;
    friend bool operator==(const GlyphRow&, const GlyphRow&) = default;
};
// The three rows of the arrow in a client area of width x height, one pixel right and down
// when drawn pressed.
std::array<GlyphRow, 3> ArrowGlyph(int32_t width, int32_t height, bool up, bool pressed);

}  // namespace kestrel
