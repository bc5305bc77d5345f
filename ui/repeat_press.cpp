/*
 * Decides what a held button does without touching a window: each event updates the press and
 * returns the effects for the caller to carry out. Between events the timer runs exactly while the
 * button is pressed with the pointer inside, and every handler keeps the three flags to that rule.
 * The functions at the end work out the spin control's layout and arrow from plain sizes.
 */
#include "ui/repeat_press.h"

namespace kestrel {

bool RepeatSchedule::Accelerate() {
    if (interval_ <= kFastest) {
        return false;
    }
    // Successive calls after Reset give 200, 100, 50 and then 40, since 25 is raised to the limit;
    // the next call returns false.
    interval_ /= 2;
    if (interval_ < kFastest) {
        interval_ = kFastest;
    }
    return true;
}

RepeatEffects RepeatPress::OnMouseDown(int32_t button) {
    RepeatEffects effects;
    // Only button 0 starts a press. The press itself does not step: the first step comes with the
    // first tick or with the release.
    if (button != 0) {
        return effects;
    }
    pressed_ = true;
    inside_ = true;
    effects.invalidateOwner = true;
    effects.trapPointer = true;
    if (timerRunning_) {
        effects.stopTimer = true;  // a press while one is held: the old timer must not leak
    }
    schedule_.Reset();
    effects.startTimer = schedule_.Interval();
    timerRunning_ = true;
    effects.invalidate = true;
    return effects;
}

RepeatEffects RepeatPress::OnMouseMove(bool overButton) {
    RepeatEffects effects;
    if (!pressed_) {
        return effects;
    }
    if (inside_ && !overButton) {
        inside_ = false;
        effects.stopTimer = timerRunning_;
        timerRunning_ = false;
        effects.invalidate = true;
    } else if (!inside_ && overButton) {
        inside_ = true;
        // Leaving after two ticks and coming back goes on at 100 ms, because only a new press
        // resets the schedule.
        effects.startTimer = schedule_.Interval();  // the interval reached, not the first
        timerRunning_ = true;
        effects.invalidate = true;
    }
    return effects;
}

RepeatEffects RepeatPress::OnMouseUp(int32_t button, bool overButton) {
    RepeatEffects effects;
    if (button != 0 || !pressed_) {
        return effects;
    }
    pressed_ = false;
    // A quick click steps once, here. Held for 650 ms, the button steps at 400 and 600 ms and once
    // more on release; released outside, it does not step.
    effects.step = overButton;
    effects.stopTimer = timerRunning_;
    timerRunning_ = false;
    effects.releasePointer = true;
    inside_ = false;
    effects.focusParent = true;
    effects.invalidate = true;
    return effects;
}

RepeatEffects RepeatPress::OnTimer() {
    RepeatEffects effects;
    if (!timerRunning_) {
        return effects;  // a tick already queued when the timer stopped
    }
    // At the fastest interval nothing is restarted and the periodic timer simply keeps ticking.
    if (schedule_.Accelerate()) {
        effects.stopTimer = true;
        effects.startTimer = schedule_.Interval();
    }
    effects.step = true;
    return effects;
}

RepeatEffects RepeatPress::OnDestroy() {
    RepeatEffects effects;
    // Both effects are read before the flags are cleared, so a second call returns none.
    effects.stopTimer = timerRunning_;
    effects.releasePointer = pressed_;
    timerRunning_ = false;
    pressed_ = false;
    inside_ = false;
    return effects;
}

ArrowButtonRects ArrowButtonRectsIn(const RCT& client) {
    int32_t height = client.bottom - client.top;
    int32_t right = client.right;
    int32_t left = right - kArrowStripWidth;
    // An odd height gives its spare row to the lower button: 21 splits into rows 0 to 10 and 10 to
    // 21.
    return {MakeRect(0, left, height / 2, right), MakeRect(height / 2, left, height, right)};
}

TextBandRows TextBand(int32_t clientBottom, int32_t lineHeight) {
    // For a client height of 20 and a line height of 14 the band is 3 to 17. A line taller than
    // the client gets a negative top.
    int32_t bottom = (clientBottom + lineHeight) / 2;
    return {bottom - lineHeight, bottom};
}

SpinKey SpinKeyOf(int32_t key) {
    return key == K_UP ? SpinKey::StepUp : key == K_DOWN ? SpinKey::StepDown : SpinKey::None;
}

std::array<GlyphRow, 3> ArrowGlyph(int32_t width, int32_t height, bool up, bool pressed) {
    // Halves are rounded up. A width of 18 gives left = 6, so the widest row covers 6 to 11; a
    // height of 10 gives top = 4 and rows 4 to 6.
    int32_t left = width / 2 + width % 2 - 3 + (pressed ? 1 : 0);
    int32_t top = height / 2 + height % 2 - 1 + (pressed ? 1 : 0);
    // Lines from left+2 to left+4, left+1 to left+5 and left to left+6, their end points
    // left out: the widest is the box's 6 pixels.
    std::array<GlyphRow, 3> rows = {GlyphRow{left + 2, left + 3, 0},
                                    GlyphRow{left + 1, left + 4, 0}, GlyphRow{left, left + 5, 0}};
    for (int32_t i = 0; i < 3; ++i) {
        // The up arrow is narrowest on top; the down arrow widest.
        rows[static_cast<std::size_t>(i)].y = up ? top + i : top + 2 - i;
    }
    return rows;
}

}  // namespace kestrel
