#pragma once

// Shared pieces of the toolkit layer's UI tests: a fixture that opens the layer on the test
// display, and probe windows that log the events they get.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "xvt/testing.h"
#include "xvt/xvt.h"

namespace kestrel::xvt_tests {

struct Logged {
    std::string who;
    int32_t type;
    bool operator==(const Logged&) const = default;
};

inline std::vector<Logged>& EventLog() {
    static std::vector<Logged> log;
    return log;
}

// A window's test object: its name for the log and an optional reaction.
struct Probe {
    std::string name;
    std::function<void(WINDOW, EVENT*)> on;
    std::vector<EVENT> events;
};

inline long ProbeHandler(WINDOW win, EVENT* ev) {
    auto* probe = reinterpret_cast<Probe*>(xvt_vobj_get_data(win));
    if (!probe) {
        return 0;
    }
    EventLog().push_back({probe->name, ev->type});
    probe->events.push_back(*ev);
    if (probe->on) {
        probe->on(win, ev);
    }
    return 0;
}

inline long Data(Probe* probe) {
    return reinterpret_cast<long>(probe);
}

inline RCT Rect(int32_t top, int32_t left, int32_t bottom, int32_t right) {
    return MakeRect(top, left, bottom, right);
}

inline WINDOW Screen() {
    return xvt_win_get_screen();
}
inline WINDOW Task() {
    return xvt_win_get_task();
}

// A top-level plain window under the screen, hidden unless `shown`.
inline WINDOW MakeTop(Probe* probe, RCT rct = Rect(100, 100, 300, 400), bool shown = false,
                      EVENT_MASK mask = EM_ALL, int32_t type = W_PLAIN) {
    return xvt_win_create(type, &rct, probe->name.c_str(), 0, Screen(), shown ? 0 : WSF_INVISIBLE,
                          mask, ProbeHandler, Data(probe));
}

inline WINDOW MakeChild(WINDOW parent, Probe* probe, RCT rct = Rect(10, 10, 60, 110),
                        EVENT_MASK mask = EM_ALL) {
    return xvt_win_create(W_CHILD, &rct, probe->name.c_str(), 0, parent, 0, mask, ProbeHandler,
                          Data(probe));
}

// The dark pixels of a picture: text, arrows and frame shadows.
inline int32_t Ink(const xvt_test::Pixels& px) {
    int32_t dark = 0;
    for (size_t i = 0; i + 2 < px.rgb.size(); i += 3) {
        dark += px.rgb[i] < 0x60 && px.rgb[i + 1] < 0x60 && px.rgb[i + 2] < 0x60 ? 1 : 0;
    }
    return dark;
}

// The menu a click at `at` in `pressed` opens (a menu bar's title, a list's drop-down), as
// drawn: the press holds while the menu's own loop runs, so a timer of `win`, the probe's window,
// takes the picture from inside it and closes the menu with Escape. The probe's reaction is
// replaced. Empty when no menu was open.
inline xvt_test::Pixels OpenedMenu(Probe* probe, WINDOW win, WINDOW pressed, PNT at) {
    xvt_test::Pixels shown;
    probe->on = [&](WINDOW, EVENT* ev) {
        if (ev->type == E_TIMER) {
            xvt_timer_destroy(ev->v.timer.id);
            shown = xvt_test::CaptureOpenMenu();
            EXPECT_TRUE(xvt_test::PressKey(K_ESC));
        }
    };
    EXPECT_NE(xvt_timer_create(win, 30), 0);
    EXPECT_TRUE(xvt_test::MouseDown(pressed, at));
    EXPECT_TRUE(xvt_test::MouseUp(pressed, at));
    probe->on = nullptr;
    return shown;
}

inline std::vector<std::string> WhoGot(int32_t type) {
    std::vector<std::string> out;
    for (const Logged& l : EventLog()) {
        if (l.type == type) {
            out.push_back(l.who);
        }
    }
    return out;
}

// Skips a UI test without a display, unless the display was started for the tests (then the
// test fails: a loaded run must not pass with its UI tests left out).
#define KESTREL_NEED_DISPLAY()                                                            \
    do {                                                                                  \
        if (!::kestrel::xvt_test::DisplayAvailable()) {                                   \
            if (::kestrel::xvt_test::DisplayRequired()) {                                 \
                FAIL() << "the test display cannot be opened (KESTREL_DISPLAY_REQUIRED)"; \
            }                                                                             \
            GTEST_SKIP() << "no X display";                                               \
        }                                                                                 \
    } while (false)

class UiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KESTREL_NEED_DISPLAY();
        EventLog().clear();
        ASSERT_TRUE(xvt_test::Open(ProbeHandler, nullptr));
        // The task window has no probe: its app data stays 0.
    }
    void TearDown() override {
        xvt_test::Close();
        EventLog().clear();
    }

    // A probe that lives as long as the fixture, so that teardown may still reach it.
    Probe* P(const std::string& name) {
        probes_.push_back(Probe{name, {}, {}});
        return &probes_.back();
    }

  private:
    std::deque<Probe> probes_;
};

}  // namespace kestrel::xvt_tests
