// The X11 desktop helper against the document application, on a private display, with and
// without a window manager.

#include "platform/desktop/desktop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "tests/support/docapp_harness.h"
#include "tests/support/eventually.h"
#include "tests/support/x_session.h"

namespace kestrel::platform {
namespace {

using testing::DocApp;
using testing::Eventually;

// Keysyms of basic Latin letters equal their character codes, so 0x73 is "s". The document
// application logs "saved" and the window title when it gets this chord.
constexpr uint32_t kCtrlS = MakeKeyChord(kChordControl, 0x73);

// Keeps the order of TopLevelWindows, and gives an empty list when the process has no window
// there.
std::vector<DesktopWindowInfo> WindowsOf(X11Desktop& desktop, pid_t pid) {
    std::vector<DesktopWindowInfo> out;
    for (DesktopWindowInfo& w : desktop.TopLevelWindows()) {
        if (w.pid == pid) {
            out.push_back(std::move(w));
        }
    }
    return out;
}

// Waits until `pid` shows `count` windows, all of them visible (a window manager lists a
// window before it has mapped it).
std::vector<DesktopWindowInfo> AwaitWindows(X11Desktop& desktop, pid_t pid, size_t count) {
    // Filled anew by each attempt, so the last list seen is returned even when the wait runs out.
    // Callers therefore check the size or the titles themselves.
    std::vector<DesktopWindowInfo> windows;
    Eventually([&] {
        windows = WindowsOf(desktop, pid);
        // More windows than `count` also end the wait, which is why tests that need an exact
        // number compare the size afterwards. The size test also matters for an empty list, for
        // which all_of is true.
        return windows.size() >= count &&
               std::all_of(windows.begin(), windows.end(), [](const auto& w) { return w.visible; });
    });
    return windows;
}

// Needs the whole title, unlike FindProcessWindow, which accepts a part of it. The first match
// wins, and 0 means that no window has the title; X gives no window the id 0.
DesktopWindow Titled(const std::vector<DesktopWindowInfo>& windows, const std::string& title) {
    for (const DesktopWindowInfo& w : windows) {
        if (w.title == title) {
            return w.id;
        }
    }
    return 0;
}

// The parameter tells whether the private display runs a window manager, so each TEST_P body runs
// once without and once with one.
class DesktopTest : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(WindowManager, DesktopTest, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Openbox" : "Bare"; });

TEST_P(DesktopTest, FindsAProcessWindowsByPidAndTitleAndLeavesDialogsOut) {
    KESTREL_X_SESSION(session, GetParam());
    // Makes four windows: the dialog "Save As", two titled reports and one with an empty title.
    // The dialog and the untitled window are there to be passed over by the search for a main
    // window.
    DocApp app(DOCAPP_PROGRAM, "app", {"--dialog", "Save As", "Report A", "", "Report B"});
    DocApp other(DOCAPP_PROGRAM, "other", {"Report C"});
    ASSERT_GT(app.Pid(), 0);
    std::unique_ptr<X11Desktop> desktop = X11Desktop::Open();
    ASSERT_TRUE(desktop);
    EXPECT_EQ(desktop->HasWindowManager(), GetParam());

    std::vector<DesktopWindowInfo> windows = AwaitWindows(*desktop, app.Pid(), 4);
    ASSERT_EQ(windows.size(), 4u);
    DesktopWindow a = Titled(windows, "Report A");
    DesktopWindow b = Titled(windows, "Report B");
    DesktopWindow dialog = Titled(windows, "Save As");
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    ASSERT_NE(dialog, 0u);
    for (const DesktopWindowInfo& w : windows) {
        EXPECT_TRUE(w.visible) << w.title;
        EXPECT_TRUE(w.takesDelete && w.takesPing) << w.title;
        // Comparing two truth values checks both directions at once: the dialog must be transient
        // for another window, and the other three must not be.
        EXPECT_EQ(w.transientFor != 0, w.id == dialog) << w.title;
        EXPECT_EQ(w.dialog, w.id == dialog) << w.title;
    }

    EXPECT_EQ(FindProcessWindow(app.Pid()), a);  // the first one, with a title
    // "B" is only part of "Report B", so the title argument matches a substring.
    EXPECT_EQ(FindProcessWindow(app.Pid(), "B"), b);
    EXPECT_EQ(FindProcessWindow(app.Pid(), "Save"), 0u) << "a transient window is no main window";
    EXPECT_EQ(FindProcessWindow(app.Pid(), "Report C"), 0u) << "another process's window";
    // The second application starts on its own schedule, so its window is awaited before
    // FindProcessWindow looks for it once.
    EXPECT_EQ(AwaitWindows(*desktop, other.Pid(), 1).size(), 1u);
    EXPECT_NE(FindProcessWindow(other.Pid()), 0u);
    EXPECT_EQ(FindProcessWindow(getpid()), 0u);
}

// A client that does not name its process (_NET_WM_PID; xedit and many older ones): the X
// server knows which local client made the window.
TEST_P(DesktopTest, AWindowWithoutItsPidPropertyStillNamesItsProcess) {
    KESTREL_X_SESSION(session, GetParam());
    DocApp app(DOCAPP_PROGRAM, "app", {"--no-pid", "Report A"});
    ASSERT_GT(app.Pid(), 0);
    std::unique_ptr<X11Desktop> desktop = X11Desktop::Open();
    ASSERT_TRUE(desktop);
    std::vector<DesktopWindowInfo> windows = AwaitWindows(*desktop, app.Pid(), 1);
    ASSERT_EQ(windows.size(), 1u) << "the window is not known as the process's";
    EXPECT_EQ(windows[0].title, "Report A");
    EXPECT_EQ(FindProcessWindow(app.Pid()), windows[0].id);
}

TEST_P(DesktopTest, ActivatedWindowGetsTheChordAndAnswersThePingAfterIt) {
    KESTREL_X_SESSION(session, GetParam());
    DocApp app(DOCAPP_PROGRAM, "app", {"Report A", "Report B"});
    std::unique_ptr<X11Desktop> desktop = X11Desktop::Open();
    ASSERT_TRUE(desktop);
    std::vector<DesktopWindowInfo> windows = AwaitWindows(*desktop, app.Pid(), 2);
    DesktopWindow a = Titled(windows, "Report A");
    DesktopWindow b = Titled(windows, "Report B");
    ASSERT_TRUE(a && b);

    // Going to b first and a second fixes the order of the two saves in the log, and leaves a
    // focused for the plain key sent further down.
    for (DesktopWindow target : {b, a}) {
        ASSERT_TRUE(desktop->Activate(target, 3000));
        EXPECT_EQ(desktop->FocusedWindow(), target);
        // The chord names no window and goes to whichever has the focus, so the focus is checked
        // first.
        ASSERT_TRUE(desktop->SendKeyChord(kCtrlS));
        // The pong comes after the client handled the key.
        EXPECT_EQ(desktop->Ping(target, 3000), PingAnswer::kAnswered);
    }
    EXPECT_TRUE(Eventually([&] { return app.Logged("saved Report A"); }));
    std::string log = app.Log();
    // The log positions show that each activation moved the keyboard: had both chords gone to one
    // window, one of the two lines would be missing.
    EXPECT_LT(log.find("saved Report B"), log.find("saved Report A")) << log;
    EXPECT_EQ(log.find("key "), std::string::npos) << "nothing but the chord arrived: " << log;

    EXPECT_TRUE(desktop->SendKeyChord(MakeKeyChord(0, 0x61)));  // a plain "a"
    EXPECT_EQ(desktop->Ping(a, 3000), PingAnswer::kAnswered);
    // Needs no waiting: the answered ping already shows that the client has handled the key.
    EXPECT_TRUE(app.Logged("key Report A a")) << app.Log();
    EXPECT_FALSE(desktop->SendKeyChord(MakeKeyChord(0, 0x10fffff))) << "no key has that keysym";
}

TEST_P(DesktopTest, ClosesADialogThroughDeleteWindow) {
    KESTREL_X_SESSION(session, GetParam());
    DocApp app(DOCAPP_PROGRAM, "app", {"--dialog", "Save As", "Report A"});
    std::unique_ptr<X11Desktop> desktop = X11Desktop::Open();
    ASSERT_TRUE(desktop);
    // Waits for both windows, so that "Report A" is open as well and could wrongly receive the
    // close request.
    DesktopWindow dialog = Titled(AwaitWindows(*desktop, app.Pid(), 2), "Save As");
    ASSERT_NE(dialog, 0u);
    EXPECT_TRUE(desktop->Close(dialog));
    EXPECT_TRUE(Eventually([&] { return app.Logged("deleted Save As"); })) << app.Log();
    // The client logs the request, but the window may vanish a little later; the second Close is
    // only meaningful once Describe finds nothing.
    EXPECT_TRUE(Eventually([&] { return !desktop->Describe(dialog); }));
    EXPECT_FALSE(desktop->Close(dialog)) << "a window that is gone";
    EXPECT_FALSE(app.Logged("deleted Report A"));
}

TEST_P(DesktopTest, PingTellsAHungClientFromOneThatCannotBeAsked) {
    KESTREL_X_SESSION(session, GetParam());
    // The hung client shows its window but does not answer, while the mute one runs normally
    // without offering the ping protocol. The first must cost the full timeout, and the second
    // gets a different answer.
    DocApp hung(DOCAPP_PROGRAM, "hung", {"--hang-at-start", "5", "Hung"});
    DocApp mute(DOCAPP_PROGRAM, "mute", {"--no-ping", "Mute"});
    std::unique_ptr<X11Desktop> desktop = X11Desktop::Open();
    ASSERT_TRUE(desktop);
    DesktopWindow h = Titled(AwaitWindows(*desktop, hung.Pid(), 1), "Hung");
    DesktopWindow m = Titled(AwaitWindows(*desktop, mute.Pid(), 1), "Mute");
    ASSERT_TRUE(h && m);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(desktop->Ping(h, 300), PingAnswer::kTimedOut);
    // Shows that the ping really waited; 290 instead of 300 leaves 10 ms for rounding in the
    // timers.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
    EXPECT_EQ(desktop->Ping(m, 300), PingAnswer::kNotSupported);
    mute.Quit();
    // The window disappears some time after Quit, so the ping is repeated with no waiting time of
    // its own until it reports the window as gone.
    EXPECT_TRUE(Eventually([&] { return desktop->Ping(m, 0) == PingAnswer::kGone; }));
}

// Only a window manager can minimise; activation restores first.
TEST(DesktopManagedTest, ActivationRestoresAMinimisedWindow) {
    KESTREL_X_SESSION(session, true);
    DocApp app(DOCAPP_PROGRAM, "app", {"--iconic", "Report A"});
    std::unique_ptr<X11Desktop> desktop = X11Desktop::Open();
    ASSERT_TRUE(desktop);
    std::vector<DesktopWindowInfo> windows;
    // AwaitWindows would stop as soon as the window counts as visible, which a minimised one does
    // too. This wait also needs the iconic state, which the window manager may set later.
    ASSERT_TRUE(Eventually([&] {
        windows = WindowsOf(*desktop, app.Pid());
        return windows.size() == 1 && windows[0].iconic;
    }));
    EXPECT_TRUE(windows[0].visible) << "a minimised window is still open";
    // Without this, the "mapped" line expected after the activation could be one from the start of
    // the application.
    EXPECT_FALSE(app.Logged("mapped Report A"));
    EXPECT_EQ(FindProcessWindow(app.Pid()), windows[0].id);

    EXPECT_TRUE(ActivateDesktopWindow(windows[0].id, 3000));
    EXPECT_TRUE(Eventually([&] { return app.Logged("mapped Report A"); })) << app.Log();
    std::optional<DesktopWindowInfo> after = desktop->Describe(windows[0].id);
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->iconic);
    EXPECT_EQ(desktop->FocusedWindow(), windows[0].id);
}

// A window on another workspace is activated there: the desktop switches to it first (a window
// manager only marks a window elsewhere as wanting attention).
TEST(DesktopManagedTest, ActivationSwitchesToTheWindowsWorkspace) {
    KESTREL_X_SESSION(session, true);
    DocApp here(DOCAPP_PROGRAM, "here", {"Report A"});
    DocApp there(DOCAPP_PROGRAM, "there", {"--desktop", "1", "Report B"});
    std::unique_ptr<X11Desktop> desktop = X11Desktop::Open();
    ASSERT_TRUE(desktop);
    const DesktopWindow a = Titled(AwaitWindows(*desktop, here.Pid(), 1), "Report A");
    const DesktopWindow b = Titled(AwaitWindows(*desktop, there.Pid(), 1), "Report B");
    ASSERT_TRUE(a && b);
    // Starts with the window on the other workspace, comes back, and goes there again, so
    // switching is tried in both directions and ends on b, where the chord below must arrive.
    for (DesktopWindow target : {b, a, b}) {
        EXPECT_TRUE(desktop->Activate(target, 5000)) << target;
        EXPECT_EQ(desktop->FocusedWindow(), target);
    }
    ASSERT_TRUE(desktop->SendKeyChord(kCtrlS));
    EXPECT_EQ(desktop->Ping(b, 3000), PingAnswer::kAnswered);
    EXPECT_TRUE(there.Logged("saved Report B")) << there.Log();
}

}  // namespace
}  // namespace kestrel::platform
