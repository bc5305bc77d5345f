// The tray on the X display. Xvfb has no tray manager, so this is the fallback window: it
// shows the picture at its own size, carries the tooltip's text as its name, turns clicks into
// the tray's callback messages and goes when the icon is deleted.

// GoogleTest first: Xlib's macros (None, Bool) would break its headers.
#include <gtest/gtest.h>
// The toolkit and Xlib after it.
#include <FL/Fl.H>
#include <FL/Fl_Menu_Window.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/tray/tray_icon.h"
#include "tests/support/x_session.h"

namespace kestrel {
namespace {

using platform::WindowMessage;

constexpr uint32_t kShown = 0x400;
constexpr uint32_t kClicked = 0x401;
constexpr uint32_t kDeleted = 0x402;

bool DisplayOpens() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        return false;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    XCloseDisplay(display);
    return true;
}

void Press(Fl_Window* window, int button, int clicks) {
    Fl::e_x = window->w() / 2;
    Fl::e_y = window->h() / 2;
    Fl::e_x_root = window->x_root() + Fl::e_x;
    Fl::e_y_root = window->y_root() + Fl::e_y;
    Fl::e_clicks = clicks;
    Fl::e_keysym = FL_Button + button;
    Fl::handle(FL_PUSH, window);
    Fl::handle(FL_RELEASE, window);
}

TEST(DesktopTrayTest, TheFallbackWindowShowsThePictureAndTurnsClicksIntoMessages) {
    if (!DisplayOpens()) {
        if (std::getenv("KESTREL_DISPLAY_REQUIRED") != nullptr) {
            FAIL() << "the test display cannot be opened (KESTREL_DISPLAY_REQUIRED)";
        }
        GTEST_SKIP() << "no X display";
    }
    platform::MessageQueue queue;
    std::vector<std::pair<std::string, int>> painted;  // drawn on the main thread
    auto tray = platform::MakeDesktopTray(
        queue,
        [&painted](const std::string& icon, int, int, int size) {
            painted.emplace_back(icon, size);
        },
        false);
    ASSERT_NE(tray, nullptr);
    EXPECT_STREQ(tray->Kind(), "fallback");

    // The poll thread's side: the icon is set from another thread.
    std::thread poller([&] {
        EXPECT_TRUE(
            tray->Notify(platform::TrayOperation::kAdd, "Kestrel plus Server On Line", "COMMICON"));
        queue.Post({kShown, 0, 0});
    });
    std::vector<WindowMessage> seen;
    Fl_Window* window = nullptr;
    int tries = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    tray->Run(queue, [&](const WindowMessage& message) {
        if (message.id == kShown) {
            // Until the window is up and drawn; each try lets the loop run once more.
            window = Fl::first_window();
            if ((window == nullptr || painted.empty()) &&
                std::chrono::steady_clock::now() < deadline) {
                ++tries;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                queue.Post({kShown, 0, 0});
                return true;
            }
            if (window == nullptr) {
                return false;
            }
            Press(window, FL_LEFT_MOUSE, 1);  // the second click of a double click
            Press(window, FL_LEFT_MOUSE, 0);  // a single click is nothing
            Press(window, FL_RIGHT_MOUSE, 0);
            queue.Post({kClicked, 0, 0});
            return true;
        }
        seen.push_back(message);
        if (message.id == kClicked) {
            EXPECT_TRUE(tray->Notify(platform::TrayOperation::kDelete, "", ""));
            queue.Post({kDeleted, 0, 0});
        }
        return message.id != kDeleted;
    });
    poller.join();

    ASSERT_NE(window, nullptr) << "no window after " << tries << " tries";
    EXPECT_STREQ(window->label(), "Kestrel plus Server On Line");
    EXPECT_EQ(window->w(), 32);
    EXPECT_EQ(window->h(), 32);
    ASSERT_FALSE(painted.empty());
    EXPECT_EQ(painted.back(), std::make_pair(std::string("COMMICON"), 32));
    ASSERT_EQ(seen.size(), 4U);
    EXPECT_EQ(seen[0].id, platform::kTrayCallbackMessage);
    EXPECT_EQ(seen[0].lParam, platform::kTrayDoubleClick);
    EXPECT_EQ(seen[1].id, platform::kTrayCallbackMessage);
    EXPECT_EQ(seen[1].lParam, platform::kTrayRightDown);
    EXPECT_EQ(seen[2].id, kClicked);
    EXPECT_EQ(seen[3].id, kDeleted);
    EXPECT_FALSE(window->shown());  // deleted: the window went
}

TEST(DesktopTrayTest, EachPairOfQuickClicksIsOneDoubleClick) {
    if (!DisplayOpens()) {
        if (std::getenv("KESTREL_DISPLAY_REQUIRED") != nullptr) {
            FAIL() << "the test display cannot be opened (KESTREL_DISPLAY_REQUIRED)";
        }
        GTEST_SKIP() << "no X display";
    }
    // The toolkit counts n quick clicks as n - 1 (0 for the first).
    const struct {
        std::vector<int> counts;
        std::size_t doubleClicks;
    } cases[] = {
        {{0}, 0},          {{0, 1}, 1},          {{0, 1, 2}, 1},
        {{0, 1, 2, 3}, 2}, {{0, 1, 2, 3, 4}, 2}, {{0, 1, 0, 1}, 2},  // two pairs, apart
    };
    for (const auto& c : cases) {
        platform::MessageQueue queue;
        auto tray = platform::MakeDesktopTray(queue, {}, false);
        ASSERT_NE(tray, nullptr);
        EXPECT_TRUE(
            tray->Notify(platform::TrayOperation::kAdd, "Kestrel plus Server On Line", "COMMICON"));
        queue.Post({kShown, 0, 0});
        std::size_t doubleClicks = 0;
        bool clicked = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        tray->Run(queue, [&](const WindowMessage& message) {
            if (message.id == kShown) {
                Fl_Window* window = Fl::first_window();
                if (window == nullptr && std::chrono::steady_clock::now() < deadline) {
                    queue.Post({kShown, 0, 0});  // the loop runs once more first
                    return true;
                }
                if (window == nullptr) {
                    return false;
                }
                for (int count : c.counts) {
                    Press(window, FL_LEFT_MOUSE, count);
                }
                clicked = true;
                queue.Post({kClicked, 0, 0});
                return true;
            }
            if (message.id == platform::kTrayCallbackMessage &&
                message.lParam == platform::kTrayDoubleClick) {
                ++doubleClicks;
            }
            return message.id != kClicked;
        });
        ASSERT_TRUE(clicked) << "no window";
        EXPECT_EQ(doubleClicks, c.doubleClicks) << c.counts.size() << " clicks";
    }
}

// The tooltip on show while the pointer rests on the icon; null when none is.
Fl_Window* ShownTooltip() {
    for (Fl_Window* w = Fl::first_window(); w != nullptr; w = Fl::next_window(w)) {
        if (dynamic_cast<Fl_Menu_Window*>(w) != nullptr && w->visible() && w->label()) {
            return w;
        }
    }
    return nullptr;
}

TEST(DesktopTrayTest, ATooltipOnShowFollowsTheState) {
    if (!DisplayOpens()) {
        if (std::getenv("KESTREL_DISPLAY_REQUIRED") != nullptr) {
            FAIL() << "the test display cannot be opened (KESTREL_DISPLAY_REQUIRED)";
        }
        GTEST_SKIP() << "no X display";
    }
    platform::MessageQueue queue;
    auto tray = platform::MakeDesktopTray(
        queue, [](const std::string&, int, int, int) {}, false);
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(
        tray->Notify(platform::TrayOperation::kAdd, "Kestrel plus Server On Line", "COMMICON"));
    queue.Post({kShown, 0, 0});
    enum { kWaitWindow, kWaitTip, kWaitNewTip } step = kWaitWindow;
    // The tip is laid out for its text when it opens: a longer text, a wider tip.
    std::string first, second;
    int firstWidth = 0, secondWidth = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    tray->Run(queue, [&](const WindowMessage&) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        Fl_Window* tip = ShownTooltip();
        if (step == kWaitWindow) {
            Fl_Window* window = Fl::first_window();
            if (window != nullptr && window->shown()) {
                // The pointer comes to rest on the icon.
                Fl::e_x = window->w() / 2;
                Fl::e_y = window->h() / 2;
                Fl::e_x_root = window->x_root() + Fl::e_x;
                Fl::e_y_root = window->y_root() + Fl::e_y;
                Fl::handle(FL_MOVE, window);
                step = kWaitTip;
            }
        } else if (step == kWaitTip && tip != nullptr) {
            first = tip->label();
            firstWidth = tip->w();
            EXPECT_TRUE(tray->Notify(platform::TrayOperation::kModify,
                                     "Kestrel plus Server On Battery", "BATTICON"));
            step = kWaitNewTip;
        } else if (step == kWaitNewTip && tip != nullptr && tip->w() != firstWidth) {
            second = tip->label();
            secondWidth = tip->w();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        queue.Post({kShown, 0, 0});
        return true;
    });
    EXPECT_EQ(first, "Kestrel plus Server On Line");
    EXPECT_EQ(second, "Kestrel plus Server On Battery") << "the tip kept the old state";
    EXPECT_GT(secondWidth, firstWidth);
}

// The toolkit connects to one display per process and keeps it: once an earlier test of this
// program has shown a window on the shared display, a tray made now would live there, not on a
// private display (and its windows are unknown to a connection to that one). ctest runs each
// test in a process of its own; a run of the whole program skips these tests instead.
bool ToolkitDisplayFree() {
    return fl_display == nullptr;
}

TEST(DesktopTrayTest, ATrayManagerTakesTheIconInAtTheSizeItAsksFor) {
    if (!testing::TrayManager::Installed()) {
        GTEST_SKIP() << "no tray manager (trayer) installed";
    }
    if (!ToolkitDisplayFree()) {
        GTEST_SKIP() << "the toolkit holds an earlier test's display";
    }
    // A display of its own: on the shared one the tray manager would take in the icons of the
    // fallback tests running beside it.
    KESTREL_X_SESSION(session, false);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    testing::TrayManager manager;
    ASSERT_TRUE(manager.Ready());

    platform::MessageQueue queue;
    auto tray = platform::MakeDesktopTray(queue, [](const std::string&, int, int, int) {});
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(
        tray->Notify(platform::TrayOperation::kAdd, "Kestrel plus Server On Line", "COMMICON"));
    queue.Post({kShown, 0, 0});
    XWindowAttributes docked{};
    Window parent = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    tray->Run(queue, [&](const WindowMessage&) {
        Fl_Window* window = Fl::first_window();
        if (window != nullptr && fl_xid(window) != 0) {
            Window root = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            XQueryTree(display, fl_xid(window), &root, &parent, &children, &count);
            if (children != nullptr) {
                XFree(children);
            }
            XGetWindowAttributes(display, fl_xid(window), &docked);
            if (parent != root && docked.map_state == IsViewable && docked.width > 1) {
                return false;  // docked and given its room
            }
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        queue.Post({kShown, 0, 0});
        return true;
    });
    EXPECT_STREQ(tray->Kind(), "xembed");
    EXPECT_NE(parent, DefaultRootWindow(display));  // inside the tray
    EXPECT_EQ(docked.map_state, IsViewable);
    EXPECT_EQ(docked.width, 22);
    EXPECT_EQ(docked.height, 22);
    tray.reset();
    XCloseDisplay(display);
}

// Whether the tray's window sits inside a tray manager, viewable and given its room.
bool Docked(Display* display, XWindowAttributes* docked) {
    Fl_Window* window = Fl::first_window();
    if (window == nullptr || fl_xid(window) == 0) {
        return false;
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, fl_xid(window), &root, &parent, &children, &count);
    if (children != nullptr) {
        XFree(children);
    }
    XGetWindowAttributes(display, fl_xid(window), docked);
    return parent != root && docked->map_state == IsViewable && docked->width > 1;
}

TEST(DesktopTrayTest, ATrayManagerThatStartsLaterTakesTheIconIn) {
    if (!testing::TrayManager::Installed()) {
        GTEST_SKIP() << "no tray manager (trayer) installed";
    }
    if (!ToolkitDisplayFree()) {
        GTEST_SKIP() << "the toolkit holds an earlier test's display";
    }
    KESTREL_X_SESSION(session, false);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);

    platform::MessageQueue queue;
    auto tray = platform::MakeDesktopTray(queue, [](const std::string&, int, int, int) {});
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(
        tray->Notify(platform::TrayOperation::kAdd, "Kestrel plus Server On Line", "COMMICON"));
    queue.Post({kShown, 0, 0});
    std::unique_ptr<testing::TrayManager> manager;
    const char* kindBefore = "";
    bool managerReady = false;
    XWindowAttributes docked{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    tray->Run(queue, [&](const WindowMessage&) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        Fl_Window* window = Fl::first_window();
        if (manager == nullptr) {
            if (window != nullptr && window->shown()) {
                // Shown on its own, with no tray to go to: now the tray comes.
                kindBefore = tray->Kind();
                manager = std::make_unique<testing::TrayManager>();
                managerReady = manager->Ready();
                if (!managerReady) {
                    return false;
                }
            }
        } else if (Docked(display, &docked)) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        queue.Post({kShown, 0, 0});
        return true;
    });
    EXPECT_STREQ(kindBefore, "fallback");
    ASSERT_TRUE(managerReady);
    EXPECT_STREQ(tray->Kind(), "xembed");
    EXPECT_EQ(docked.map_state, IsViewable);
    EXPECT_EQ(docked.width, 22);
    tray.reset();
    manager.reset();
    XCloseDisplay(display);
}

// The icon is added again while it is in the tray (a second copy of the program asked the
// running one to show itself): it stays where it is, with the new state, and is never taken
// out of the tray to be docked anew.
TEST(DesktopTrayTest, AnIconAddedAgainWhileDockedStaysInTheTray) {
    if (!testing::TrayManager::Installed()) {
        GTEST_SKIP() << "no tray manager (trayer) installed";
    }
    if (!ToolkitDisplayFree()) {
        GTEST_SKIP() << "the toolkit holds an earlier test's display";
    }
    KESTREL_X_SESSION(session, false);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    testing::TrayManager manager;
    ASSERT_TRUE(manager.Ready());

    platform::MessageQueue queue;
    auto tray = platform::MakeDesktopTray(queue, [](const std::string&, int, int, int) {});
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(
        tray->Notify(platform::TrayOperation::kAdd, "Kestrel plus Server On Line", "COMMICON"));
    queue.Post({kShown, 0, 0});
    enum { kFirstDock, kAddedAgain, kDone } step = kFirstDock;
    bool dockedAfter = false;
    XWindowAttributes docked{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    tray->Run(queue, [&](const WindowMessage&) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        Fl_Window* window = Fl::first_window();
        if (step == kFirstDock && Docked(display, &docked)) {
            EXPECT_TRUE(tray->Notify(platform::TrayOperation::kAdd,
                                     "Kestrel plus Server On Battery", "BATTICON"));
            step = kAddedAgain;
        } else if (step == kAddedAgain && window != nullptr && window->label() != nullptr &&
                   std::string(window->label()) == "Kestrel plus Server On Battery") {
            XSync(display, False);
            dockedAfter = Docked(display, &docked);  // as the add left it
            step = kDone;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        queue.Post({kShown, 0, 0});
        return true;
    });
    EXPECT_EQ(step, kDone) << "0 first dock, 1 the second add not applied";
    EXPECT_TRUE(dockedAfter) << "taken out of the tray";
    EXPECT_STREQ(tray->Kind(), "xembed");
    tray.reset();
    XCloseDisplay(display);
}

// Whether the tray's window is a window of its own on the screen, labelled with the state.
bool ShownOnItsOwn(Display* display, const char* label) {
    Fl_Window* window = Fl::first_window();
    if (window == nullptr || fl_xid(window) == 0 || window->label() == nullptr ||
        std::string(window->label()) != label) {
        return false;
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, fl_xid(window), &root, &parent, &children, &count) == 0) {
        return false;
    }
    if (children != nullptr) {
        XFree(children);
    }
    XWindowAttributes attributes{};
    return parent == root && XGetWindowAttributes(display, fl_xid(window), &attributes) != 0 &&
           attributes.map_state == IsViewable && attributes.width == 32;
}

// The panel's tray restarts: while there is none the icon is a window of its own, and the new
// tray takes it in, although its manager window has the id of the old one (X reuses ids).
TEST(DesktopTrayTest, TheIconComesBackWhenTheTrayRestarts) {
    if (!testing::TrayManager::Installed()) {
        GTEST_SKIP() << "no tray manager (trayer) installed";
    }
    if (!ToolkitDisplayFree()) {
        GTEST_SKIP() << "the toolkit holds an earlier test's display";
    }
    KESTREL_X_SESSION(session, false);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Atom selection = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
    auto manager = std::make_unique<testing::TrayManager>();
    ASSERT_TRUE(manager->Ready());
    const Window firstManager = XGetSelectionOwner(display, selection);

    platform::MessageQueue queue;
    auto tray = platform::MakeDesktopTray(queue, [](const std::string&, int, int, int) {});
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(
        tray->Notify(platform::TrayOperation::kAdd, "Kestrel plus Server On Line", "COMMICON"));
    queue.Post({kShown, 0, 0});
    enum { kFirstDock, kTrayGone, kSecondDock, kDone } step = kFirstDock;
    Window secondManager = 0;
    const char* kindWithoutTray = "";
    XWindowAttributes docked{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    tray->Run(queue, [&](const WindowMessage&) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        if (step == kFirstDock && Docked(display, &docked)) {
            manager.reset();  // the panel ends
            step = kTrayGone;
        } else if (step == kTrayGone && ShownOnItsOwn(display, "Kestrel plus Server On Line")) {
            kindWithoutTray = tray->Kind();
            EXPECT_TRUE(tray->Notify(platform::TrayOperation::kModify,
                                     "Kestrel plus Server On Battery", "BATTICON"));
            manager = std::make_unique<testing::TrayManager>();
            if (!manager->Ready()) {
                return false;
            }
            secondManager = XGetSelectionOwner(display, selection);
            step = kSecondDock;
        } else if (step == kSecondDock && Docked(display, &docked)) {
            step = kDone;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        queue.Post({kShown, 0, 0});
        return true;
    });
    EXPECT_EQ(step, kDone) << "0 first dock, 1 no window of its own, 2 not docked again";
    EXPECT_STREQ(kindWithoutTray, "fallback");
    EXPECT_STREQ(tray->Kind(), "xembed");
    EXPECT_EQ(docked.width, 22);
    Fl_Window* window = Fl::first_window();
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(window->label(), "Kestrel plus Server On Battery");
    // What made it hard: the new tray's manager window has the old one's id.
    RecordProperty("same_manager_id", firstManager == secondManager ? "yes" : "no");
    tray.reset();
    manager.reset();
    XCloseDisplay(display);
}

}  // namespace
}  // namespace kestrel
