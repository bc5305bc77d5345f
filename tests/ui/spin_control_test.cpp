// Spin controls and their repeat buttons on the toolkit: the held arrow's accelerating timer and
// pointer trap, moving off and back, the release's step and focus, keys, faces in pixels, and
// a window going mid-hold.

#include "ui/spin_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_owner.h"
#include "tests/support/test_root.h"
#include "tests/ui/field_pictures.h"
#include "tests/xvt/ui_fixture.h"
#include "ui/down_arrow_button.h"
#include "ui/up_arrow_button.h"
#include "ui/window_control.h"

namespace kestrel::ui_tests {
namespace {

using testing::FakeOwner;

// Drives a spin control and its two arrow buttons through toolkit events and checks what comes
// out: steps, timers, pointer trap, focus and pixels. The fixture builds a form that owns the spin
// control and keeps the window handles of both arrows; events sent to an arrow end up as entries
// in the steps list. Most tests fire the repeat timer by hand, so they do not depend on the clock,
// while one waits through a real hold. The two last tests end the hold by deleting the objects or
// by destroying the windows, because each way has to clean up by itself.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kGrey = 0x808080;
constexpr uint32_t kLightGrey = 0xC0C0C0;

// A form's stand-in: logs the keys and focus news that reach it.
class Form : public WindowControl {
  public:
    explicit Form(Observable* owner)
        : WindowControl(owner, Rect{100, 100, 200, 400}, xvt_win_get_screen(), W_PLAIN, "form", 0,
                        0, EM_ALL) {}
    // A key is logged and still handed to the base handler, so the form behaves as usual. Keys
    // that the spin control uses itself must not show up here.
    int32_t EventHandler(WINDOW win, EVENT* ev) override {
        if (ev->type == E_CHAR) {
            keys.push_back(ev->v.chr.ch);
        }
        return WindowControl::EventHandler(win, ev);
    }
    // Replaces the base handling: the window is kept and the gained-or-lost flag is dropped, so an
    // empty list means that no news came at all.
    void OnChildFocus(WINDOW win, bool) override { focus.push_back(win); }
    std::vector<int32_t> keys;
    std::vector<WINDOW> focus;
};

// Records its steps (true for down) and paints its text area white.
class CountingSpin : public SpinControl {
  public:
    // Rect runs top, left, bottom, right, so the field is 24 pixels high and 100 wide. The arrow
    // rectangles and the pixel counts below depend on this size.
    CountingSpin(Observable* owner, WINDOW parent)
        : SpinControl(owner, Rect{20, 20, 44, 120}, parent, 7, 0) {}
    void Step(bool down) override { steps.push_back(down); }
    // The counter lets a test tell that a repaint happened without looking at pixels.
    void DrawContent(const RCT& client) override {
        ++draws;
        FillRect(RectFromRct(client), COLOR_WHITE);
    }
    std::vector<bool> steps;
    int32_t draws = 0;
};

// Holds one form with one spin control for each test. Steps are read from spin_, while mouse
// events and timers go through the arrow handles up_ and down_.
class SpinControls : public xvt_tests::UiTest {
  protected:
    // The order matters: the form's window must exist before the spin control is built on it as
    // parent, and the arrows have window handles to read only after CreateChildren. The closing
    // pump lets the first paint happen before a test starts.
    void SetUp() override {
        xvt_tests::UiTest::SetUp();
        // A skip or fatal failure in the base returns from the base's SetUp alone, so it has to be
        // asked for here. form_ then stays null, which TearDown's reset accepts.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        form_ = std::make_unique<Form>(&console_);
        ASSERT_NE(form_->Create(), NULL_WIN);
        // The form owns the control, so spin_ dangles once form_ is reset. Tests that reset the
        // form go on with window handles only.
        spin_ = &form_->AddChild<CountingSpin>(form_.get(), form_->Window());
        form_->CreateChildren();
        ASSERT_NE(spin_->UpButton(), nullptr);
        ASSERT_NE(spin_->DownButton(), nullptr);
        up_ = spin_->UpButton()->Window();
        down_ = spin_->DownButton()->Window();
        xvt_test::Pump();
    }
    // The form goes first, while the base fixture is still up.
    void TearDown() override {
        form_.reset();
        xvt_tests::UiTest::TearDown();
    }
    std::vector<long> UpTimers() { return xvt_test::Timers(up_); }
    // Builds a raw mouse event for direct dispatch, which lets a test choose the button. The
    // default point lies on the 18 by 12 arrow.
    static EVENT Mouse(int32_t type, int32_t button, PNT where = MakePoint(9, 5)) {
        EVENT ev{};
        ev.type = type;
        ev.v.mouse.where = where;
        ev.v.mouse.button = button;
        return ev;
    }

    // Declared before form_, so it is destroyed after it; the form is built with a pointer to this
    // owner.
    FakeOwner console_;
    std::unique_ptr<Form> form_;
    CountingSpin* spin_ = nullptr;  // owned by the form
    WINDOW up_ = NULL_WIN;
    WINDOW down_ = NULL_WIN;
    const PNT inside_ = MakePoint(9, 5);
    const PNT outside_ = MakePoint(-30, 5);
};

TEST_F(SpinControls, ArrowsSitInTheStripAndTheFieldIsATabStopWindowOfItsOwn) {
    EXPECT_EQ(xvt_vobj_get_type(spin_->Window()), W_CHILD) << "code-built, not a control";
    EXPECT_TRUE(spin_->IsTabStop());
    EXPECT_EQ(SpinControl::ArrowStripWidth, 18);
    RCT up{};
    RCT down{};
    xvt_vobj_get_outer_rect(up_, &up);
    xvt_vobj_get_outer_rect(down_, &down);
    // In the field's own coordinates: the strip takes the last 18 of 100 pixels, so it starts at
    // 82, and the height of 24 is split into two arrows of 12.
    EXPECT_EQ((std::vector<int>{up.top, up.left, up.bottom, up.right}),
              (std::vector<int>{0, 82, 12, 100}));
    EXPECT_EQ((std::vector<int>{down.top, down.left, down.bottom, down.right}),
              (std::vector<int>{12, 82, 24, 100}));
    EXPECT_EQ(xvt_vobj_get_parent(up_), spin_->Window());
    EXPECT_TRUE(xvt_test::IsShown(up_)) << "a shown field shows its arrows";
    EXPECT_GT(spin_->draws, 0);
}

// The first step comes 400 ms after the press, the interval halving to 40 ms: every tick but
// the one at 40 ms makes a new timer; the release over the button adds a step.
TEST_F(SpinControls, HoldingStepsOnEveryTickFasterAndFasterAndOnceMoreOnTheRelease) {
    ASSERT_TRUE(xvt_test::MouseDown(up_, inside_));
    EXPECT_TRUE(spin_->steps.empty()) << "no step on the press";
    EXPECT_EQ(xvt_test::Trapped(), up_);
    ASSERT_EQ(UpTimers().size(), 1u);
    EXPECT_TRUE(spin_->UpButton()->IsInside());
    std::vector<long> seen;
    for (int32_t tick = 0; tick < 6; ++tick) {
        // The timer is looked up again on each pass because a tick may replace it, and the number
        // from the pass before may no longer exist. One entry means the old timer was removed when
        // the new one was made.
        std::vector<long> timers = UpTimers();
        ASSERT_EQ(timers.size(), 1u) << tick;
        seen.push_back(timers[0]);
        ASSERT_TRUE(xvt_test::FireTimer(timers[0]));
    }
    EXPECT_EQ(spin_->steps.size(), 6u);
    // 400 -> 200 -> 100 -> 50 -> 40 make a new timer each; at 40 it stays.
    for (std::size_t i = 1; i < 5; ++i) {
        EXPECT_NE(seen[i], seen[i - 1]) << i;
    }
    // Passes 4 and 5 both see the 40 ms timer: half of 50 would be 25, but the interval stops at
    // 40, and a tick there keeps its timer.
    EXPECT_EQ(seen[5], seen[4]);
    ASSERT_TRUE(xvt_test::MouseUp(up_, inside_));
    // Six ticks and the release make seven steps, all false because this is the up arrow.
    EXPECT_EQ(spin_->steps, std::vector<bool>(7, false));
    EXPECT_TRUE(UpTimers().empty());
    EXPECT_EQ(xvt_test::Trapped(), NULL_WIN);
    EXPECT_EQ(xvt_test::Focused(), spin_->Window()) << "the focus goes back to the field";
    EXPECT_EQ(xvt_win_get_event_mask(up_) & EventBit(E_TIMER), 0u) << "timer events shut out";
}

// Runs against the real clock and checks lower bounds only, so a slow machine does not fail it as
// long as each wait ends within its limit of 5.0.
TEST_F(SpinControls, RealHoldStepsAfterFourHundredMillisecondsThenFaster) {
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    ASSERT_TRUE(xvt_test::MouseDown(down_, inside_));
    ASSERT_TRUE(xvt_test::RunUntil([&] { return !spin_->steps.empty(); }, 5.0));
    double first = std::chrono::duration<double>(Clock::now() - start).count();
    // At least five, not exactly five: with 40 ms between ticks another may arrive before the
    // condition is looked at again. For the same reason the total is not checked after the
    // release.
    ASSERT_TRUE(xvt_test::RunUntil([&] { return spin_->steps.size() >= 5; }, 5.0));
    double fifth = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_TRUE(xvt_test::MouseUp(down_, inside_));
    EXPECT_GE(first, 0.35);
    // 400 + 200 + 100 + 50 + 40 ms: far sooner than five steps 400 ms apart.
    EXPECT_GE(fifth, 0.7);
    // Between the first and the fifth step lie 200 + 100 + 50 + 40 = 390 ms; the bound of 0.3
    // leaves room for timer jitter.
    EXPECT_GE(fifth - first, 0.3);
    EXPECT_EQ(spin_->steps.front(), true);
}

// A press alone does not step, so the count follows the releases: one for a click, two for a
// double click. No tick comes in between, as a click is far shorter than the first 400 ms.
TEST_F(SpinControls, AClickStepsOnceOnTheReleaseAndADoubleClickTwice) {
    ASSERT_TRUE(xvt_test::Click(up_, inside_));
    EXPECT_EQ(spin_->steps, (std::vector<bool>{false}));
    ASSERT_TRUE(xvt_test::Click(down_, inside_));
    EXPECT_EQ(spin_->steps, (std::vector<bool>{false, true}));
    spin_->steps.clear();
    ASSERT_TRUE(xvt_test::DoubleClick(up_, inside_));
    EXPECT_EQ(spin_->steps, (std::vector<bool>{false, false}));
    EXPECT_TRUE(xvt_test::Timers().empty());
    EXPECT_EQ(xvt_test::Trapped(), NULL_WIN);
}

TEST_F(SpinControls, MovingOffStopsMovingBackResumesAtTheIntervalReachedReleasingOffDoesNotStep) {
    ASSERT_TRUE(xvt_test::MouseDown(up_, inside_));
    for (int32_t tick = 0; tick < 5; ++tick) {  // down to 40 ms
        // at() throws when the timer is missing, so the test fails there instead of reading past
        // an empty list.
        ASSERT_TRUE(xvt_test::FireTimer(UpTimers().at(0)));
    }
    ASSERT_EQ(spin_->steps.size(), 5u);
    ASSERT_TRUE(xvt_test::MouseMove(up_, outside_));
    EXPECT_TRUE(UpTimers().empty());
    // Pressed and inside are separate states. Off the button the hold goes on without a timer, and
    // the kept trap is what still brings the later moves and the release to this window.
    EXPECT_FALSE(spin_->UpButton()->IsInside());
    EXPECT_TRUE(spin_->UpButton()->IsPressed());
    EXPECT_EQ(xvt_test::Trapped(), up_) << "the pointer stays captured";

    ASSERT_TRUE(xvt_test::MouseMove(up_, inside_));
    ASSERT_EQ(UpTimers().size(), 1u);
    long resumed = UpTimers()[0];
    ASSERT_TRUE(xvt_test::FireTimer(resumed));
    // The unchanged timer proves the interval: a tick at 400 ms would have put a new 200 ms timer
    // in its place.
    EXPECT_EQ(UpTimers(), (std::vector<long>{resumed})) << "already at 40 ms, not back at 400";
    EXPECT_EQ(spin_->steps.size(), 6u);

    ASSERT_TRUE(xvt_test::MouseMove(up_, outside_));
    ASSERT_TRUE(xvt_test::MouseUp(up_, outside_));
    // Still five ticks from before and one after coming back; the release ended the hold without
    // adding a seventh step.
    EXPECT_EQ(spin_->steps.size(), 6u) << "released off the button";
    EXPECT_FALSE(spin_->UpButton()->IsPressed());
    EXPECT_EQ(xvt_test::Trapped(), NULL_WIN);
    EXPECT_TRUE(UpTimers().empty());
}

TEST_F(SpinControls, RightAndMiddleButtonsDoNothing) {
    // Button 0 is the left one; these two must start neither trap nor timer, and their release
    // must not step either.
    for (int32_t button : {1, 2}) {
        EVENT down = Mouse(E_MOUSE_DOWN, button);
        xvt_win_dispatch_event(up_, &down);
        EXPECT_EQ(xvt_test::Trapped(), NULL_WIN) << button;
        EXPECT_TRUE(UpTimers().empty()) << button;
        EVENT up = Mouse(E_MOUSE_UP, button);
        xvt_win_dispatch_event(up_, &up);
    }
    EXPECT_TRUE(spin_->steps.empty());
    // A right release does not end a left press.
    ASSERT_TRUE(xvt_test::MouseDown(up_, inside_));
    EVENT right = Mouse(E_MOUSE_UP, 1);
    xvt_win_dispatch_event(up_, &right);
    EXPECT_TRUE(spin_->UpButton()->IsPressed());
    EXPECT_TRUE(spin_->steps.empty());
    ASSERT_TRUE(xvt_test::MouseUp(up_, inside_));
    // The single step belongs to the left release; had the right one ended the hold, this release
    // would have found nothing to finish.
    EXPECT_EQ(spin_->steps.size(), 1u);
}

TEST_F(SpinControls, UpAndDownKeysStepOtherKeysGoToTheControlHandlingFocusTellsNoOne) {
    xvt_scr_set_focus_vobj(spin_->Window());
    ASSERT_EQ(xvt_test::Focused(), spin_->Window());
    // Drops what setting the focus may have logged, so the check at the end covers only what
    // follows.
    form_->focus.clear();
    ASSERT_TRUE(xvt_test::PressKey(K_UP));
    ASSERT_TRUE(xvt_test::PressKey(K_DOWN));
    EXPECT_EQ(spin_->steps, (std::vector<bool>{false, true}));
    EXPECT_TRUE(form_->keys.empty());
    ASSERT_TRUE(xvt_test::PressKey(K_ENTER));
    EXPECT_EQ(form_->keys, (std::vector<int32_t>{K_ENTER})) << "Enter goes on to the form";
    EXPECT_EQ(spin_->steps.size(), 2u);

    EVENT focus{};
    focus.type = E_FOCUS;
    focus.v.active = TRUE;
    // Pending paints are worked off before the counter is zeroed; otherwise one of them could pass
    // for the repaint that the focus event causes.
    xvt_test::Pump();
    spin_->draws = 0;
    xvt_win_dispatch_event(spin_->Window(), &focus);
    xvt_test::Pump();
    EXPECT_GT(spin_->draws, 0) << "repainted for the focus marks";
    EXPECT_TRUE(form_->focus.empty()) << "the form is not told";
}

// Released: a white top and left edge, grey right and bottom inside the black outline.
// Pressed: grey top and left, no white; the arrow one pixel right and down.
TEST_F(SpinControls, FacesPressedAndReleasedAndGreyArrowsWhenDisabled) {
    xvt_test::Pixels released = xvt_test::ReadPixels(up_);
    ASSERT_EQ(released.width, 18);
    ASSERT_EQ(released.height, 12);
    // MakeRect takes top, left, bottom, right with the last two exclusive: this is column 1 in
    // rows 2 to 9, eight pixels. Rows near the corners are left out, where edges meet.
    const RCT leftEdge = MakeRect(2, 1, 10, 2);
    const RCT rightEdge = MakeRect(2, 16, 10, 17);
    EXPECT_EQ(released.Count(MakeRect(0, 0, 12, 1), kBlack), 12) << "outline";
    EXPECT_EQ(released.Count(MakeRect(0, 17, 12, 18), kBlack), 12) << "outline, untouched";
    EXPECT_EQ(released.Count(leftEdge, kWhite), 8);
    EXPECT_EQ(released.Count(rightEdge, kGrey), 8);
    EXPECT_EQ(released.Count(MakeRect(1, 1, 2, 17), kWhite), 16);
    // The up arrow: rows of 2, 4 and 6 black pixels centred from row 5 (height 12).
    EXPECT_EQ(released.Count(MakeRect(5, 8, 6, 10), kBlack), 2);
    EXPECT_EQ(released.Count(MakeRect(6, 7, 7, 11), kBlack), 4);
    EXPECT_EQ(released.Count(MakeRect(7, 6, 8, 12), kBlack), 6);
    // 2 + 4 + 6 = 12 black pixels inside the edges, so nothing else in the face is black.
    EXPECT_EQ(released.Count(MakeRect(2, 2, 10, 16), kBlack), 12) << "the arrow and no more";
    EXPECT_EQ(released.At(8, 8), kLightGrey) << "the face";

    ASSERT_TRUE(xvt_test::MouseDown(up_, inside_));
    // Lets the repaint for the press happen before the pixels are read.
    xvt_test::Pump();
    xvt_test::Pixels pressed = xvt_test::ReadPixels(up_);
    EXPECT_EQ(pressed.Count(MakeRect(0, 0, 12, 18), kWhite), 0);
    EXPECT_EQ(pressed.Count(leftEdge, kGrey), 8);
    EXPECT_EQ(pressed.Count(MakeRect(3, 16, 10, 17), kLightGrey), 7);
    // The widest row was row 7, columns 6 to 11, and is now row 8, columns 7 to 12.
    EXPECT_EQ(pressed.Count(MakeRect(8, 7, 9, 13), kBlack), 6) << "the arrow moved";
    EXPECT_TRUE(xvt_test::SavePng(pressed, kestrel::testing::TestRoot() + "/up_pressed.png"));
    ASSERT_TRUE(xvt_test::MouseUp(up_, inside_));
    xvt_test::Pump();
    EXPECT_EQ(xvt_test::ReadPixels(up_).rgb, released.rgb) << "released again";

    (void)spin_->SetEnabled(false);
    xvt_test::Pump();
    xvt_test::Pixels grey = xvt_test::ReadPixels(down_);
    EXPECT_EQ(grey.Count(MakeRect(2, 2, 10, 16), kBlack), 0);
    // The down arrow: the widest row on top.
    EXPECT_EQ(grey.Count(MakeRect(5, 6, 6, 12), kGrey), 6);
    EXPECT_EQ(grey.Count(MakeRect(7, 8, 8, 10), kGrey), 2);
    EXPECT_EQ(xvt_test::ReadPixels(up_).Count(MakeRect(2, 2, 10, 16), kGrey), 12);

    // A disabled spin control still steps.
    ASSERT_TRUE(xvt_test::Click(down_, inside_));
    // The leading false comes from the release of the up arrow further up; the click on the
    // disabled control adds the true.
    EXPECT_EQ(spin_->steps, (std::vector<bool>{false, true}));

    EXPECT_TRUE(
        xvt_test::SavePng(PictureOf(*spin_), kestrel::testing::TestRoot() + "/spin_control.png"));
}

// Regression: a window that goes mid-hold leaves neither its timer nor the pointer trap.
TEST_F(SpinControls, DeletingTheFieldMidHoldStopsTheTimerAndReleasesThePointer) {
    ASSERT_TRUE(xvt_test::MouseDown(up_, inside_));
    ASSERT_EQ(UpTimers().size(), 1u);
    ASSERT_EQ(xvt_test::Trapped(), up_);
    form_.reset();  // the objects go; their toolkit windows are left to the toolkit
    // The window outliving its object is the point here: timer and trap must be ended by the
    // object's destruction, since no window was destroyed to do it.
    ASSERT_TRUE(xvt_vobj_is_valid(up_));
    EXPECT_TRUE(xvt_test::Timers(up_).empty());
    EXPECT_EQ(xvt_test::Trapped(), NULL_WIN);
}

TEST_F(SpinControls, DestroyingTheWindowsMidHoldLeavesNoTimerNoTrapAndTakesNoOtherTrap) {
    ASSERT_TRUE(xvt_test::MouseDown(up_, inside_));
    ASSERT_EQ(UpTimers().size(), 1u);
    // The reverse case: the windows go and the objects stay, so the button can still be asked for
    // its state below.
    xvt_vobj_destroy(form_->Window());  // Esc closes the editor mid-hold
    xvt_test::Pump();
    EXPECT_TRUE(xvt_test::Timers().empty());
    EXPECT_EQ(xvt_test::Trapped(), NULL_WIN);
    EXPECT_FALSE(spin_->UpButton()->IsPressed());

    // Another window takes the pointer; the objects going afterwards leave it alone.
    xvt_tests::Probe* probe = P("other");
    WINDOW other = xvt_tests::MakeTop(probe, xvt_tests::Rect(50, 50, 150, 250), true);
    xvt_win_trap_pointer(other);
    ASSERT_EQ(xvt_test::Trapped(), other);
    // The hold ended with the windows, so the button's destruction has no trap of its own to give
    // back and must not release the one that the other window holds.
    form_.reset();
    EXPECT_EQ(xvt_test::Trapped(), other);
    // The test took this trap itself, so it gives it back before the fixture is torn down.
    xvt_win_release_pointer();
}

}  // namespace
}  // namespace kestrel::ui_tests
