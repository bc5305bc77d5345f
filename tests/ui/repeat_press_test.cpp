/*
 * Runs a press-and-hold button and the geometry of a spin control through plain calls, with no
 * window or real clock. Each RepeatPress event returns a RepeatEffects value, which the tests
 * either compare directly or hand to FakeTimer, where it becomes timer state and a log of step
 * times. FakeTimer feeds its ticks back through OnTimer, closing the loop in simulated time.
 * Effects have to be applied in the order the events returned them, or timer and press disagree
 * about what is running.
 */
#include "ui/repeat_press.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace kestrel {
namespace {

// A periodic toolkit timer driven by hand: `due` is the next tick, or -1 while none runs.
struct FakeTimer {
    int32_t due = -1;
    int32_t period = 0;
    // The times at which steps were reported, in order.
    std::vector<int32_t> steps;

    void Apply(const RepeatEffects& effects, int32_t now) {
        // Stop comes before start because a tick that changes the interval reports both: the old
        // timer must be gone before the check for a second one.
        if (effects.stopTimer) {
            due = -1;
        }
        if (effects.startTimer > 0) {
            EXPECT_EQ(due, -1) << "a second timer while one runs, at " << now;
            period = effects.startTimer;
            due = now + period;
        }
        if (effects.step) {
            steps.push_back(now);
        }
    }
    // Delivers every tick up to `until`.
    void RunUntil(RepeatPress& press, int32_t until) {
        // -1 has to be ruled out separately, since it would also pass as a time before `until`.
        while (due != -1 && due <= until) {
            int32_t now = due;
            due = now + period;  // periodic unless the tick makes a new one
            Apply(press.OnTimer(), now);
        }
    }
};

TEST(RepeatPressTest, HoldingAcceleratesTo40Milliseconds) {
    RepeatPress press;
    FakeTimer timer;
    timer.Apply(press.OnMouseDown(0), 0);
    EXPECT_TRUE(timer.steps.empty()) << "no step on the press itself";
    timer.RunUntil(press, 1000);
    // The interval halves after a step, 400, 200, 100, 50, then holds at 40 instead of falling to
    // 25: 400 + 200 = 600, + 100 = 700, + 50 = 750, + 40 = 790. The outer parentheses keep the
    // commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(timer.steps,
              (std::vector<int32_t>{400, 600, 700, 750, 790, 830, 870, 910, 950, 990}));
    // The next tick is due at 1030, so the step at 1000 comes from the release alone.
    timer.Apply(press.OnMouseUp(0, true), 1000);  // one more on a release over the button
    EXPECT_EQ(timer.steps.back(), 1000);
    EXPECT_EQ(timer.steps.size(), 11u);
    EXPECT_EQ(timer.due, -1);
}

TEST(RepeatPressTest, ShortClickStepsOnceOnTheRelease) {
    RepeatPress press;
    RepeatEffects down = press.OnMouseDown(0);
    RepeatEffects expectedDown;
    expectedDown.invalidateOwner = true;
    expectedDown.trapPointer = true;
    expectedDown.startTimer = 400;
    expectedDown.invalidate = true;
    // Whole values are compared, so an effect not set above, such as a step, must keep its
    // default.
    EXPECT_EQ(down, expectedDown);
    EXPECT_TRUE(press.Pressed());
    EXPECT_TRUE(press.Inside());

    RepeatEffects up = press.OnMouseUp(0, true);
    RepeatEffects expectedUp;
    expectedUp.stopTimer = true;
    expectedUp.step = true;
    expectedUp.releasePointer = true;
    expectedUp.focusParent = true;
    expectedUp.invalidate = true;
    EXPECT_EQ(up, expectedUp);
    EXPECT_FALSE(press.Pressed());
    EXPECT_FALSE(press.Inside());
    EXPECT_FALSE(press.TimerRunning());
    EXPECT_EQ(press.OnMouseUp(0, true), RepeatEffects{}) << "a second release steps no more";
}

TEST(RepeatPressTest, MovingOutStopsAndMovingBackResumesAtTheIntervalReached) {
    RepeatPress press;
    FakeTimer timer;
    timer.Apply(press.OnMouseDown(0), 0);
    timer.RunUntil(press, 650);  // steps at 400 and 600; the interval is now 100
    EXPECT_EQ(press.Interval(), 100);

    RepeatEffects out = press.OnMouseMove(false);
    EXPECT_TRUE(out.stopTimer);
    EXPECT_TRUE(out.invalidate);  // drawn released
    EXPECT_FALSE(press.Inside());
    timer.Apply(out, 650);
    EXPECT_EQ(press.OnMouseMove(false), RepeatEffects{}) << "still outside: nothing";
    timer.RunUntil(press, 5000);
    EXPECT_EQ(timer.steps.size(), 2u) << "no repeats while outside";

    RepeatEffects back = press.OnMouseMove(true);
    // Resuming at 100 rather than the initial 400 puts the next step at 5000 + 100.
    EXPECT_EQ(back.startTimer, 100);
    EXPECT_TRUE(back.invalidate);
    timer.Apply(back, 5000);
    timer.RunUntil(press, 5100);
    // This step halves the interval to 50, so the next tick would be at 5150; the pointer leaves
    // before it, at 5120.
    EXPECT_EQ(timer.steps.back(), 5100);

    // Out again and released outside: no step, the trap released.
    timer.Apply(press.OnMouseMove(false), 5120);
    RepeatEffects up = press.OnMouseUp(0, false);
    EXPECT_FALSE(up.step);
    EXPECT_FALSE(up.stopTimer) << "already stopped";
    EXPECT_TRUE(up.releasePointer);
    EXPECT_TRUE(up.focusParent);
}

TEST(RepeatPressTest, OtherButtonsAndStrayEventsDoNothing) {
    RepeatPress press;
    EXPECT_EQ(press.OnMouseDown(1), RepeatEffects{});
    EXPECT_EQ(press.OnMouseDown(2), RepeatEffects{});
    EXPECT_FALSE(press.Pressed());
    EXPECT_EQ(press.OnMouseMove(false), RepeatEffects{});
    EXPECT_EQ(press.OnMouseUp(0, true), RepeatEffects{});
    EXPECT_EQ(press.OnTimer(), RepeatEffects{});

    (void)press.OnMouseDown(0);
    EXPECT_EQ(press.OnMouseUp(1, true), RepeatEffects{}) << "a right release ends nothing";
    EXPECT_TRUE(press.Pressed());
    (void)press.OnMouseMove(false);
    // The button is still held here: a tick counts only while the pointer is inside as well.
    EXPECT_EQ(press.OnTimer(), RepeatEffects{}) << "a tick queued before the stop";
}

TEST(RepeatPressTest, DestroyMidHoldLeavesNoTimerAndNoTrap) {
    RepeatPress press;
    FakeTimer timer;
    timer.Apply(press.OnMouseDown(0), 0);
    // One step has happened by 450 and the next tick is due at 600, so destruction meets a running
    // timer.
    timer.RunUntil(press, 450);
    RepeatEffects gone = press.OnDestroy();
    EXPECT_TRUE(gone.stopTimer);
    EXPECT_TRUE(gone.releasePointer);
    EXPECT_FALSE(gone.step);
    EXPECT_FALSE(gone.focusParent);
    EXPECT_FALSE(press.Pressed());
    EXPECT_FALSE(press.TimerRunning());
    EXPECT_EQ(press.OnTimer(), RepeatEffects{});

    // Held but outside: the timer is already stopped, the trap is still to release.
    RepeatPress outside;
    (void)outside.OnMouseDown(0);
    (void)outside.OnMouseMove(false);
    RepeatEffects effects = outside.OnDestroy();
    EXPECT_FALSE(effects.stopTimer);
    EXPECT_TRUE(effects.releasePointer);
    EXPECT_EQ(RepeatPress().OnDestroy(), RepeatEffects{});
}

TEST(SpinControlGeometryTest, StripBandKeysAndArrows) {
    // Filled as top, left, bottom, right: 21 high and 60 wide. The arrows take the last 18 columns
    // and split at 21 / 2 = 10, so the lower one gets the odd row.
    ArrowButtonRects rects = ArrowButtonRectsIn(RCT{0, 0, 21, 60});
    EXPECT_EQ((std::vector<int>{rects.up.top, rects.up.left, rects.up.bottom, rects.up.right}),
              (std::vector<int>{0, 42, 10, 60}));
    EXPECT_EQ(
        (std::vector<int>{rects.down.top, rects.down.left, rects.down.bottom, rects.down.right}),
        (std::vector<int>{10, 42, 21, 60}));
    // The text is centred: (21 - 13) / 2 = 4 rows above it, and 4 + 13 = 17.
    TextBandRows band = TextBand(21, 13);
    EXPECT_EQ(band.bottom, 17);
    EXPECT_EQ(band.top, 4);

    EXPECT_EQ(SpinKeyOf(K_UP), SpinKey::StepUp);
    EXPECT_EQ(SpinKeyOf(K_DOWN), SpinKey::StepDown);
    EXPECT_EQ(SpinKeyOf(K_TAB), SpinKey::None);
    EXPECT_EQ(SpinKeyOf(K_RIGHT), SpinKey::None);

    using Rows = std::array<GlyphRow, 3>;
    // A row is left, right and y, both ends included, so 8 to 9 is two pixels. Rows run from tip
    // to base, which is why the down arrow starts at y 6.
    EXPECT_EQ(ArrowGlyph(18, 10, true, false), (Rows{{{8, 9, 4}, {7, 10, 5}, {6, 11, 6}}}));
    EXPECT_EQ(ArrowGlyph(18, 10, false, false), (Rows{{{8, 9, 6}, {7, 10, 5}, {6, 11, 4}}}));
    EXPECT_EQ(ArrowGlyph(18, 10, true, true), (Rows{{{9, 10, 5}, {8, 11, 6}, {7, 12, 7}}}));
    EXPECT_EQ(ArrowGlyph(17, 11, true, false), (Rows{{{8, 9, 5}, {7, 10, 6}, {6, 11, 7}}}));
}

// The arrow's box is 6 pixels wide and 3 high: rows of 2, 4 and 6 pixels, the widest filling the
// box, which sits in the middle of an even width.
TEST(SpinControlGeometryTest, ArrowFillsItsSixPixelBoxCentred) {
    for (bool up : {true, false}) {
        for (bool pressed : {false, true}) {
            std::array<GlyphRow, 3> rows = ArrowGlyph(18, 10, up, pressed);
            // Sorting replaces the tip-first order with top to bottom, so the base is last for an
            // up arrow and first for a down arrow.
            std::sort(rows.begin(), rows.end(),
                      [](const GlyphRow& a, const GlyphRow& b) { return a.y < b.y; });
            int32_t shift = pressed ? 1 : 0;
            const GlyphRow& widest = up ? rows[2] : rows[0];
            EXPECT_EQ(widest.right - widest.left + 1, 6) << up << pressed;
            // Inclusive ends that mirror each other in columns 0 to 17 add up to 17, as 6 + 11 do;
            // a pressed arrow moves both ends by one, which adds 2.
            EXPECT_EQ(widest.left + widest.right, 17 + 2 * shift) << "centred in 18 columns";
            for (std::size_t i = 0; i < 3; ++i) {
                const GlyphRow& row = rows[up ? i : 2 - i];
                EXPECT_EQ(row.right - row.left + 1, 2 + 2 * static_cast<int32_t>(i))
                    << up << pressed << i;
            }
        }
    }
}

}  // namespace
}  // namespace kestrel
