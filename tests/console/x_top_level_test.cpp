// The screen reader the program tests drive the program with: where the keyboard goes, and
// that a click and a key have gone through before the next is sent. Windows of the test's own
// on an X display of its own, the focus and the pointer set as a window manager sets them.

#include "tests/console/x_top_level.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "tests/support/eventually.h"
#include "tests/support/x_session.h"

// Xlib after the others: its macros (None, Bool) would break them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace kestrel {
namespace {

constexpr const char* kTarget = "Target";

// A program's top-level window: a title and the process that made it.
Window ProgramWindow(Display* display, const char* title, int x, int y) {
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, 200, 200, 0, 0, 0);
    XStoreName(display, window, title);
    const unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapWindow(display, window);
    return window;
}

class ScreenReader : public ::testing::Test {
  protected:
    void SetUp() override {
        session_ = std::make_unique<testing::XSession>(false);
        if (session_->Display().empty()) {
            if (testing::XSession::Required()) {
                FAIL() << "no private X session: " << session_->Problem();
            }
            GTEST_SKIP() << "no private X session: " << session_->Problem();
        }
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
        target_ = ProgramWindow(display_, kTarget, 0, 0);
        inner_ = XCreateSimpleWindow(display_, target_, 50, 50, 50, 50, 0, 0, 0);
        XMapWindow(display_, inner_);
        other_ = ProgramWindow(display_, "Other", 300, 0);
        // A window manager's frame left on the screen: no title, no program.
        frame_ =
            XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 300, 200, 200, 0, 0, 0);
        XMapWindow(display_, frame_);
        XSync(display_, False);
    }
    void TearDown() override {
        if (display_) {
            XCloseDisplay(display_);
        }
    }
    // The pointer to the middle of the window (the root: a corner on no window).
    void PointerTo(Window window) {
        int x = 700, y = 550;
        if (window != DefaultRootWindow(display_)) {
            Window child = 0;
            XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 10, 10, &x, &y,
                                  &child);
        }
        XWarpPointer(display_, 0, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
        XSync(display_, False);
    }

    std::unique_ptr<testing::XSession> session_;
    Display* display_ = nullptr;
    Window target_ = 0;
    Window inner_ = 0;
    Window other_ = 0;
    Window frame_ = 0;
};

// The keys go to the focus window, or, where the focus follows the pointer (as a window manager
// leaves it while it hands the focus on), to the window the pointer is in: a frame's, the
// root's or another's keys are not the window's.
TEST_F(ScreenReader, TheKeyboardIsTheWindowsWhereTheServerSendsItsKeys) {
    enum Place { kTargetWindow, kInner, kOther, kFrame, kRoot, kFollowsPointer, kNowhere };
    struct Case {
        Place focus;
        Place pointer;
        bool has;
    };
    const Case cases[] = {
        {kTargetWindow, kRoot, true},     {kInner, kRoot, true},
        {kTargetWindow, kOther, true},    {kOther, kTargetWindow, false},
        {kOther, kRoot, false},           {kFollowsPointer, kTargetWindow, true},
        {kFollowsPointer, kInner, true},  {kFollowsPointer, kOther, false},
        {kFollowsPointer, kFrame, false}, {kFollowsPointer, kRoot, false},
        {kNowhere, kTargetWindow, false},
    };
    auto window = [&](Place place) -> Window {
        switch (place) {
            case kTargetWindow:
                return target_;
            case kInner:
                return inner_;
            case kOther:
                return other_;
            case kFrame:
                return frame_;
            case kFollowsPointer:
                return PointerRoot;
            case kNowhere:
                return 0;
            case kRoot:
                break;
        }
        return DefaultRootWindow(display_);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "focus " << c.focus << ", pointer " << c.pointer);
        PointerTo(window(c.pointer));
        XSetInputFocus(display_, window(c.focus), RevertToNone, CurrentTime);
        XSync(display_, False);
        EXPECT_EQ(testing::TopLevelHasKeyboard(getpid(), kTarget), c.has);
    }
}

// A window manager takes a click's press to focus and raise the window under a grab that holds
// the pointer's events back, and passes it on later: the click is done once the release went
// through, and a key pressed before would meet the release afterwards (which closes a menu the
// key opened).
TEST_F(ScreenReader, AClickIsDoneOnceItsReleaseWentThrough) {
    Display* manager = XOpenDisplay(nullptr);
    ASSERT_NE(manager, nullptr);
    XGrabButton(manager, Button1, AnyModifier, target_, False, ButtonPressMask, GrabModeSync,
                GrabModeAsync, 0, 0);
    XSync(manager, False);
    // The window manager takes the press, works a while (its round trips) and passes it on.
    std::thread windowManager([&] {
        XEvent press{};
        XWindowEvent(manager, target_, ButtonPressMask, &press);
        for (int trip = 0; trip < 50; ++trip) {
            XSync(manager, False);
        }
        XAllowEvents(manager, ReplayPointer, CurrentTime);
        XSync(manager, False);
    });
    const bool clicked = testing::ClickOnScreen(20, 20);
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rootX, &rootY, &x, &y,
                  &mask);
    windowManager.join();
    XCloseDisplay(manager);
    EXPECT_TRUE(clicked);
    EXPECT_EQ(mask & Button1Mask, 0u) << "the click returned while its release was held back";
}

// Keys wait while they would go to no program's window (the focus following the pointer on a
// frame, as a window manager leaves it when a window closes), and go to the window that has
// the keyboard next.
TEST_F(ScreenReader, KeysGoOutOnceAProgramsWindowTakesThem) {
    Display* watch = XOpenDisplay(nullptr);
    ASSERT_NE(watch, nullptr);
    XSelectInput(watch, target_, KeyPressMask);
    XSelectInput(watch, frame_, KeyPressMask);
    XSync(watch, False);
    PointerTo(frame_);
    XSetInputFocus(display_, PointerRoot, RevertToNone, CurrentTime);
    XSync(display_, False);
    bool pressed = false;
    std::thread user([&] { pressed = testing::PressKeysOnScreen(0, XK_a); });
    // The window manager works a while (its round trips) before it gives the window the focus.
    for (int trip = 0; trip < 500; ++trip) {
        XSync(display_, False);
    }
    XSetInputFocus(display_, target_, RevertToNone, CurrentTime);
    XSync(display_, False);
    user.join();
    EXPECT_TRUE(pressed);
    XEvent key{};
    XNextEvent(watch, &key);
    EXPECT_EQ(key.xkey.window, target_) << "the key went to the frame";

    // A pulled-down menu under the pointer takes them at once: it is no window manager's.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window menu =
        XCreateWindow(display_, DefaultRootWindow(display_), 0, 300, 100, 100, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(display_, menu);
    XSync(display_, False);
    XSelectInput(watch, menu, KeyPressMask);
    XSync(watch, False);
    PointerTo(menu);
    XSetInputFocus(display_, PointerRoot, RevertToNone, CurrentTime);
    XSync(display_, False);
    EXPECT_TRUE(testing::PressKeysOnScreen(0, XK_b));
    XEvent menuKey{};
    XNextEvent(watch, &menuKey);
    EXPECT_EQ(menuKey.xkey.window, menu);
    XCloseDisplay(watch);
}

}  // namespace
}  // namespace kestrel
