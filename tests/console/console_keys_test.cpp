// The keyboard in the kestrel program's dialogs and windows, as a user meets it: the real
// program under a window manager (openbox), keys and clicks through the X server (XTEST), against
// upssim, each write read from upssim's request log. Every key goes out once the window that
// must take it has the keyboard and has handled what it was sent before.

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/console/kestrel_program.h"
#include "tests/console/scheduling_window_state.h"
#include "tests/console/x_top_level.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/test_root.h"
#include "tests/support/upssim_harness.h"
#include "tests/support/watchdog.h"

// Xlib after the others: its macros (None, Bool) would break them.
#include <X11/Xlib.h>

namespace kestrel {
namespace {

using testing::Eventually;

constexpr const char* kTitle = testing::kKestrelTitle;

// The console attached to upssim under openbox, its main window holding the keyboard.
class ConsoleKeys : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!program_.Up(true)) {
            return;
        }
    }

    // The window is there, holds the keyboard and has handled everything sent before.
    void AwaitKeyboard(const char* title) {
        ASSERT_TRUE(testing::WaitOnDisplay(
            [&] { return testing::TopLevelExists(program_.Pid(), title); }, 60))
            << "no window \"" << title << "\"";
        ASSERT_TRUE(Eventually([&] { return testing::TopLevelHasKeyboard(program_.Pid(), title); }))
            << "\"" << title << "\" never had the keyboard";
        ASSERT_TRUE(testing::TopLevelAnswersPing(program_.Pid(), title, 60)) << title;
    }
    void AwaitGone(const char* title) {
        ASSERT_TRUE(testing::WaitOnDisplay(
            [&] { return !testing::TopLevelExists(program_.Pid(), title); }, 60))
            << "\"" << title << "\" stayed";
    }
    // A key to the window that has the keyboard, which handled it before this returns.
    void Press(const char* window, unsigned long key, unsigned long modifier = 0) {
        ASSERT_TRUE(testing::PressKeysOnScreen(modifier, key)) << "no XTEST";
        ASSERT_TRUE(testing::TopLevelAnswersPing(program_.Pid(), window, 60)) << window;
    }
    // Alt and the menu's letter, then the item's letter.
    void Command(unsigned long menu, unsigned long item) {
        ASSERT_TRUE(testing::PressKeysOnScreen(XK_Alt_L, menu)) << "no XTEST";
        ASSERT_TRUE(testing::WaitOnDisplay([] { return testing::MappedPopups() > 0; }, 60))
            << "Alt+" << XKeysymToString(menu) << " opened no menu";
        ASSERT_TRUE(testing::PressKeysOnScreen(0, item));
    }
    // Types the text key by key (letters, digits, blanks and the few signs the tests use; "<"
    // moves the caret one back).
    void Type(const char* window, const std::string& text) {
        for (char c : text) {
            unsigned long key = 0;
            unsigned long shift = 0;
            if (c >= 'a' && c <= 'z') {
                key = XK_a + static_cast<unsigned long>(c - 'a');
            } else if (c >= 'A' && c <= 'Z') {
                key = XK_a + static_cast<unsigned long>(c - 'A');
                shift = XK_Shift_L;
            } else if (c >= '0' && c <= '9') {
                key = XK_0 + static_cast<unsigned long>(c - '0');
            } else if (c == ' ') {
                key = XK_space;
            } else if (c == '|') {
                key = XK_backslash;
                shift = XK_Shift_L;
            } else if (c == '#') {
                key = XK_3;
                shift = XK_Shift_L;
            } else if (c == '<') {
                key = XK_Left;  // the caret one back
            } else if (c == '~') {
                key = XK_grave;
                shift = XK_Shift_L;
            }
            ASSERT_NE(key, 0u) << "no key for '" << c << "'";
            ASSERT_NO_FATAL_FAILURE(Press(window, key, shift));
        }
    }
    // The requests the server received from the `from`th on.
    std::vector<std::string> RequestsFrom(size_t from) const {
        std::vector<std::string> all = program_.Sim().Requests();
        return from < all.size() ? std::vector<std::string>(all.begin() + from, all.end())
                                 : std::vector<std::string>();
    }
    // The screen as a picture in the test's root (kept with KESTREL_KEEP_ROOT).
    std::string Shot(const std::string& name) const {
        const std::string picture = testing::TestRoot() + "/" + name + ".png";
        testing::ChildProcess shot({SCREENSHOT_PROGRAM, picture});
        (void)shot.Wait(60000);
        return picture;
    }
    size_t RequestCount() const { return program_.Sim().Requests().size(); }
    // Whether one of the requests carries the text (an item "code~value").
    static bool AnyCarries(const std::vector<std::string>& requests, const std::string& text) {
        return std::any_of(requests.begin(), requests.end(), [&](const std::string& request) {
            return request.find(text) != std::string::npos;
        });
    }
    static std::string Listed(const std::vector<std::string>& requests) {
        std::string all;
        for (const std::string& request : requests) {
            all += "\n  " + request;
        }
        return all;
    }

    testing::Watchdog watchdog_{900, "the kestrel program"};
    testing::KestrelProgram program_;
};

// Enter on a focused push button presses that button, in every dialog: Cancel in UPS Operating
// Parameters after a new UPS ID was typed closes the dialog and writes nothing, OK writes it;
// "Options..." in the Event Log viewer opens the log options and keeps the viewer. Enter used
// to press the default button wherever the keyboard was.
TEST_F(ConsoleKeys, EnterOnAFocusedPushButtonPressesThatButton) {
    constexpr const char* kParameters = "UPS Operating Parameters";
    struct Case {
        const char* button;
        int tabsFromId;  // from the UPS ID field
        bool written;
    };
    for (const Case& c : {Case{"Cancel", 4, false}, Case{"OK", 3, true}}) {
        SCOPED_TRACE(c.button);
        ASSERT_NO_FATAL_FAILURE(Command(XK_c, XK_o));
        ASSERT_NO_FATAL_FAILURE(AwaitKeyboard(kParameters));
        const size_t before = RequestCount();
        // From High Transfer Point, the first control, past the three other lists.
        for (int n = 0; n < 4; ++n) {
            ASSERT_NO_FATAL_FAILURE(Press(kParameters, XK_Tab));
        }
        ASSERT_NO_FATAL_FAILURE(Type(kParameters, "ZED"));
        for (int n = 0; n < c.tabsFromId; ++n) {
            ASSERT_NO_FATAL_FAILURE(Press(kParameters, XK_Tab));
        }
        ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Return));
        ASSERT_NO_FATAL_FAILURE(AwaitGone(kParameters));
        ASSERT_NO_FATAL_FAILURE(AwaitKeyboard(kTitle));
        const std::vector<std::string> sent = RequestsFrom(before);
        EXPECT_EQ(AnyCarries(sent, "21~ZED"), c.written) << Listed(sent);
    }

    ASSERT_NO_FATAL_FAILURE(Command(XK_l, XK_e));
    constexpr const char* kViewer = "Event Log";
    ASSERT_NO_FATAL_FAILURE(AwaitKeyboard(kViewer));
    // From the list past Done to Options...
    ASSERT_NO_FATAL_FAILURE(Press(kViewer, XK_Tab));
    ASSERT_NO_FATAL_FAILURE(Press(kViewer, XK_Tab));
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Return));
    EXPECT_TRUE(testing::WaitOnDisplay(
        [&] { return testing::TopLevelExists(program_.Pid(), "Log Options"); }, 60))
        << "Enter on Options... opened no options";
    EXPECT_TRUE(testing::TopLevelExists(program_.Pid(), kViewer)) << "the viewer closed";
}

// A dialog that puts its first focus somewhere else before it shows keeps it there once the
// window manager gives it the keyboard: the shutdown warning on Cancel Shutdown (Space presses
// it: the warning closes, nothing is sent, no Shut Down Server Now dialog follows). The first
// button used to take the keyboard as the window got the focus.
TEST_F(ConsoleKeys, ADialogKeepsTheFirstFocusItSetBeforeItShowed) {
    constexpr const char* kWarning = "*** WARNING ***";
    const size_t before = RequestCount();
    ASSERT_NO_FATAL_FAILURE(Command(XK_s, XK_u));
    ASSERT_NO_FATAL_FAILURE(AwaitKeyboard(kWarning));
    Shot("shutdown-warning");
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_space));
    ASSERT_NO_FATAL_FAILURE(AwaitGone(kWarning));
    ASSERT_NO_FATAL_FAILURE(AwaitKeyboard(kTitle));
    EXPECT_FALSE(testing::TopLevelExists(program_.Pid(), "Shut Down Server Now"));
    const std::vector<std::string> sent = RequestsFrom(before);
    for (const char* item : {"8001~", "8409~", "8401~"}) {
        EXPECT_FALSE(AnyCarries(sent, item)) << item << Listed(sent);
    }
    if (testing::TopLevelExists(program_.Pid(), "Shut Down Server Now")) {
        ASSERT_TRUE(testing::CloseTopLevel(program_.Pid(), "Shut Down Server Now"));
        ASSERT_NO_FATAL_FAILURE(AwaitGone("Shut Down Server Now"));
    }
}

// After a "cannot hold" note the keyboard is back in the field, the caret where it was, the
// field holding what it held before the refused character: what is typed next goes on in the
// field, and OK writes it. The keyboard used to land on the dialog's first control, where the
// next key ticked a box or opened a list.
TEST_F(ConsoleKeys, AfterACannotHoldNoteTheKeyboardIsBackInTheField) {
    struct Case {
        const char* title;
        unsigned long menu, item;
        int tabs;  // from the first control to the field
        const char* typed;
        const char* after;
        const char* written;
        const char* notWritten;
    };
    const Case cases[] = {
        {"Log Options", XK_l, XK_o, 1, "MY|", " LOG", "5002~MY LOG|", "5004~No"},
        {"UPS Operating Parameters", XK_c, XK_o, 4, "AC<#", "B", "21~ABC", "21~A "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_NO_FATAL_FAILURE(Command(c.menu, c.item));
        ASSERT_NO_FATAL_FAILURE(AwaitKeyboard(c.title));
        const size_t before = RequestCount();
        for (int n = 0; n < c.tabs; ++n) {
            ASSERT_NO_FATAL_FAILURE(Press(c.title, XK_Tab));
        }
        // The field's text is selected: typing replaces it.
        ASSERT_NO_FATAL_FAILURE(Type(c.title, c.typed));
        ASSERT_TRUE(
            testing::WaitOnDisplay([&] { return testing::TopLevelCount(0, kTitle) == 2; }, 60))
            << "no note";
        ASSERT_TRUE(Eventually([&] {
            return !testing::TopLevelHasKeyboard(program_.Pid(), c.title);
        })) << "the note never had the keyboard";
        ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Return));
        ASSERT_TRUE(
            testing::WaitOnDisplay([&] { return testing::TopLevelCount(0, kTitle) == 1; }, 60))
            << "the note stayed";
        ASSERT_NO_FATAL_FAILURE(AwaitKeyboard(c.title));
        ASSERT_NO_FATAL_FAILURE(Type(c.title, c.after));
        ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Return));  // OK, the default
        ASSERT_NO_FATAL_FAILURE(AwaitGone(c.title));
        ASSERT_NO_FATAL_FAILURE(AwaitKeyboard(kTitle));
        const std::vector<std::string> sent = RequestsFrom(before);
        EXPECT_TRUE(AnyCarries(sent, c.written)) << Listed(sent);
        EXPECT_FALSE(AnyCarries(sent, c.notWritten)) << Listed(sent);
    }
}

// Each Tab shows where the keyboard went, in every window that moves it itself: the Planwise
// Scheduling window (its list of types, calendar, event list and push buttons) and the event
// editor it opens. The picture changes with every Tab, among buttons too; the form's focus
// used to move without a redraw, so no button or list showed its cue.
TEST_F(ConsoleKeys, EveryTabInASchedulingWindowShowsWhereTheKeyboardWent) {
    constexpr const char* kScheduling = "Planwise Scheduling";
    ASSERT_NO_FATAL_FAILURE(Command(XK_c, XK_s));
    ASSERT_NO_FATAL_FAILURE(AwaitKeyboard(kScheduling));
    auto tabShows = [&](const char* window, int tabs, const std::string& picture) {
        for (int n = 1; n <= tabs; ++n) {
            SCOPED_TRACE(::testing::Message() << window << ", Tab " << n);
            const std::vector<unsigned long> before = testing::WindowPixels(program_.Pid(), window);
            ASSERT_FALSE(before.empty());
            ASSERT_NO_FATAL_FAILURE(Press(window, XK_Tab));
            EXPECT_TRUE(testing::WaitOnDisplay(
                [&] { return testing::WindowPixels(program_.Pid(), window) != before; }, 30))
                << "nothing shows where the keyboard went";
            if (n == 4) {
                Shot(picture);
            }
        }
    };
    // Once round the whole window (the list of types, the calendar, the event list, three
    // buttons, Delete... is off, OK, Cancel) and on to the first button.
    ASSERT_NO_FATAL_FAILURE(tabShows(kScheduling, 11, "scheduling-focus"));
    // The keyboard on "Shutdown...": Enter opens the editor of a new shutdown.
    constexpr const char* kEditor = "Add New Event";
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Return));
    ASSERT_NO_FATAL_FAILURE(AwaitKeyboard(kEditor));
    ASSERT_NO_FATAL_FAILURE(tabShows(kEditor, 6, "editor-focus"));
}

// After a delete from the keyboard the keyboard leaves the Delete... button, which is off now,
// for the event list: Enter there presses OK, which writes the list without the event and
// closes the window. The keyboard used to stay on the disabled button, where Enter did nothing.
TEST_F(ConsoleKeys, AfterAKeyboardDeleteTheKeyboardLeavesTheDisabledButton) {
    // One shutdown the whole week long: whichever cell is chosen lists it.
    ASSERT_EQ(program_.Sim().Control("set 8022 Daily,Sunday,01:00,Saturday,23:00#"), "ok");
    ASSERT_EQ(program_.Sim().Control("set 149 "), "ok");
    ASSERT_EQ(program_.Sim().Control("set 150 "), "ok");
    constexpr const char* kScheduling = "Planwise Scheduling";
    ASSERT_NO_FATAL_FAILURE(Command(XK_c, XK_s));
    ASSERT_NO_FATAL_FAILURE(AwaitKeyboard(kScheduling));
    // The weekly view, from the list of views, which has the keyboard as the window opens.
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_space));
    ASSERT_TRUE(testing::WaitOnDisplay([] { return testing::MappedPopups() > 0; }, 60))
        << "the list of views did not open";
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Down));
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Return));
    ASSERT_TRUE(testing::WaitOnDisplay([] { return testing::MappedPopups() == 0; }, 60));
    ASSERT_TRUE(testing::TopLevelAnswersPing(program_.Pid(), kScheduling, 60));
    testing::ScreenRect rect;
    ASSERT_TRUE(testing::TopLevelRect(program_.Pid(), kScheduling, rect));
    // A cell of the calendar, which fills the window's middle: the shutdown is listed.
    ASSERT_TRUE(testing::ClickOnScreen(rect.x + rect.width / 2, rect.y + rect.height / 2));
    ASSERT_TRUE(testing::TopLevelAnswersPing(program_.Pid(), kScheduling, 60));
    const size_t before = RequestCount();
    // Past the event list and the three buttons that add events to Delete...
    for (int n = 0; n < 5; ++n) {
        ASSERT_NO_FATAL_FAILURE(Press(kScheduling, XK_Tab));
    }
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Return));
    ASSERT_TRUE(Eventually([&] {
        return !testing::TopLevelHasKeyboard(program_.Pid(), kScheduling);
    })) << "no question";
    // "No" comes first; Tab to "Yes".
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Tab));
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Return));
    ASSERT_NO_FATAL_FAILURE(AwaitKeyboard(kScheduling));
    Shot("scheduling-after-delete");
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Return));
    EXPECT_TRUE(testing::WaitOnDisplay(
        [&] { return !testing::TopLevelExists(program_.Pid(), kScheduling); }, 60))
        << "Enter after the delete did nothing";
    const std::vector<std::string> sent = RequestsFrom(before);
    EXPECT_TRUE(AnyCarries(sent, "8022~")) << Listed(sent);
    EXPECT_FALSE(AnyCarries(sent, "Daily,Sunday,01:00")) << Listed(sent);
}

// Alt and a menu's letter open that menu after windows opened and closed from the keyboard:
// the two log viewers (Enter presses Done) and the scheduling window (Escape). The keys used to
// go out while the window manager was handing the keyboard back to the main window, the focus
// following the pointer onto the closed window's frame, and were lost now and then.
TEST_F(ConsoleKeys, AltAndAMenusLetterOpenItAfterWindowsClosedFromTheKeyboard) {
    constexpr const char* kScheduling = "Planwise Scheduling";
    struct Opened {
        unsigned long menu;
        unsigned long item;
        const char* title;
        unsigned long closeKey;
    };
    for (int round = 0; round < 3; ++round) {
        for (const Opened& w :
             {Opened{XK_l, XK_e, "Event Log", XK_Return}, Opened{XK_l, XK_d, "Data Log", XK_Return},
              Opened{XK_c, XK_s, kScheduling, XK_Escape}}) {
            SCOPED_TRACE(::testing::Message() << "round " << round << ", " << w.title);
            ASSERT_NO_FATAL_FAILURE(Command(w.menu, w.item));
            ASSERT_NO_FATAL_FAILURE(AwaitKeyboard(w.title));
            if (std::string(w.title) == kScheduling) {  // its keys work once it read its list
                ASSERT_TRUE(testing::WaitOnDisplay(
                    [&] { return testing::SchedulingWindowRead(program_.Pid()); }, 60));
            }
            ASSERT_TRUE(testing::PressKeysOnScreen(0, w.closeKey));
            ASSERT_NO_FATAL_FAILURE(AwaitGone(w.title));
            ASSERT_NO_FATAL_FAILURE(AwaitKeyboard(kTitle));
            for (const unsigned long letter : {XK_l, XK_c}) {
                ASSERT_TRUE(testing::PressKeysOnScreen(XK_Alt_L, letter)) << "no XTEST";
                ASSERT_TRUE(testing::WaitOnDisplay([] { return testing::MappedPopups() > 0; }, 30))
                    << "Alt+" << XKeysymToString(letter) << " opened no menu";
                ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Escape));
                ASSERT_TRUE(testing::WaitOnDisplay([] { return testing::MappedPopups() == 0; }, 30))
                    << "Escape left the menu open";
                ASSERT_TRUE(testing::TopLevelAnswersPing(program_.Pid(), kTitle, 60));
            }
        }
    }
}

}  // namespace
}  // namespace kestrel
