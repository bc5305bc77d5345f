// The kestrel program on a private X display, attached to upssim over TCP on loopback: the
// live main window, and its status after a power failure.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/console/kestrel_program.h"
#include "tests/support/test_root.h"
#include "tests/support/upssim_harness.h"
#include "xvt/testing.h"
#include "xvt/xvt.h"

// After gtest, whose names its macros would replace.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None

namespace kestrel {
namespace {

// What the display shows.
xvt_test::Pixels Screen() {
    xvt_test::Pixels out;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return out;
    }
    int screen = DefaultScreen(display);
    int width = DisplayWidth(display, screen);
    int height = DisplayHeight(display, screen);
    XImage* image =
        XGetImage(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image != nullptr) {
        Visual* visual = DefaultVisual(display, screen);
        auto channel = [](unsigned long pixel, unsigned long mask) {
            int shift = __builtin_ctzl(mask);
            return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / (mask >> shift));
        };
        out.width = width;
        out.height = height;
        out.rgb.reserve(static_cast<std::size_t>(width) * height * 3);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                unsigned long p = XGetPixel(image, x, y);
                out.rgb.push_back(channel(p, visual->red_mask));
                out.rgb.push_back(channel(p, visual->green_mask));
                out.rgb.push_back(channel(p, visual->blue_mask));
            }
        }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return out;
}

int32_t CountOnScreen(const xvt_test::Pixels& px, uint32_t rgb) {
    return px.Count(MakeRect(0, 0, px.height, px.width), rgb);
}

// Polls the screen until `done` holds for it, at most `seconds`; the last picture.
xvt_test::Pixels WaitForScreen(const std::function<bool(const xvt_test::Pixels&)>& done,
                               int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    xvt_test::Pixels px = Screen();
    while (!done(px) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        px = Screen();
    }
    return px;
}

constexpr uint32_t kGreen = 0x00FF00;   // INRANGECOLOR: the gauges' bands
constexpr uint32_t kYellow = 0xFFFF00;  // WARNINGCOLOR: "On Battery"

TEST(MainWindowProgramTest, TheStatusTurnsToTheWarningFillOnAPowerFailure) {
    // The server runs on this computer (its name is the console's own), so the console needs
    // no share of it to attach.
    testing::KestrelProgram program;
    if (!program.OpenSession(false) || !program.StartServer() ||
        !program.Install("SignallingType=Smart\n",
                         "[ErrorLogging]\nErrorLogEnabled=YES\nErrorLogName=kestrel.err\n\n") ||
        !program.Start()) {
        return;
    }
    testing::UpsSimServer& sim = program.Sim();

    // Attached: the gauges are drawn with their bands, and the UPS is on line.
    xvt_test::Pixels px = WaitForScreen(
        [](const xvt_test::Pixels& p) { return CountOnScreen(p, kGreen) > 5000; }, 30);
    ASSERT_GT(CountOnScreen(px, kGreen), 5000) << "no live main window";
    EXPECT_EQ(CountOnScreen(px, kYellow), 0) << "on line: no warning fill";

    ASSERT_EQ(sim.Control("powerfail"), "ok");
    px = WaitForScreen([](const xvt_test::Pixels& p) { return CountOnScreen(p, kYellow) > 1500; },
                       30);
    EXPECT_TRUE(xvt_test::SavePng(px, testing::TestRoot() + "/console_on_battery.png"));
    ASSERT_GT(CountOnScreen(px, kYellow), 1500) << "the status pane's warning fill";
    // One block, a line high, in the left half of the window: the status pane's value box.
    int32_t top = px.height, left = px.width, bottom = 0, right = 0;
    for (int32_t y = 0; y < px.height; ++y) {
        for (int32_t x = 0; x < px.width; ++x) {
            if (px.At(x, y) == kYellow) {
                top = std::min(top, y);
                left = std::min(left, x);
                bottom = std::max(bottom, y + 1);
                right = std::max(right, x + 1);
            }
        }
    }
    EXPECT_GE(bottom - top, 10);
    EXPECT_LE(bottom - top, 40);
    EXPECT_GE(right - left, 100);
    EXPECT_LT(right, px.width / 2 + 100);
}

// The date of the last self-test follows the server: a test after the one the window showed at
// start shows its own date, without a new attach. The failed result's fill (the error colour,
// made unique here) marks the pane.
TEST(MainWindowProgramTest, TheSelfTestPaneShowsTheDateOfTheLatestTest) {
    testing::KestrelProgram program;
    if (!program.OpenSession(false) || !program.StartServer()) {
        return;
    }
    testing::UpsSimServer& sim = program.Sim();
    ASSERT_EQ(sim.Control("set 41 314"), "ok");
    ASSERT_EQ(sim.Control("set 39 12/16/26"), "ok");
    constexpr uint32_t kErrorFill = 0x3080F0;
    if (!program.Install("SignallingType=Smart\n", "[UserInterface]\nErrorCOLOR=48,128,240\n\n") ||
        !program.Start()) {
        return;
    }

    // "Failed on 12/16/26" on the error fill, once what start-up does has settled (the layout
    // may change after the first show): no change for 5 s.
    xvt_test::Pixels px = WaitForScreen(
        [&](const xvt_test::Pixels& p) { return CountOnScreen(p, kErrorFill) > 500; }, 60);
    ASSERT_GT(CountOnScreen(px, kErrorFill), 500) << "no failed self-test shown";
    const auto settleEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (xvt_test::Pixels settled = px;; settled = px) {
        px = WaitForScreen([&](const xvt_test::Pixels& p) { return p.rgb != settled.rgb; }, 5);
        if (px.rgb == settled.rgb || std::chrono::steady_clock::now() > settleEnd) {
            break;
        }
    }
    ASSERT_GT(CountOnScreen(px, kErrorFill), 500) << "the failed self-test went";
    // The box the fill covers, and what it holds.
    int32_t top = px.height, left = px.width, bottom = 0, right = 0;
    for (int32_t y = 0; y < px.height; ++y) {
        for (int32_t x = 0; x < px.width; ++x) {
            if (px.At(x, y) == kErrorFill) {
                top = std::min(top, y);
                left = std::min(left, x);
                bottom = std::max(bottom, y + 1);
                right = std::max(right, x + 1);
            }
        }
    }
    const RCT box = MakeRect(top, left, bottom, right);
    auto inBox = [&](const xvt_test::Pixels& p) {
        std::vector<uint32_t> held;
        for (int32_t y = top; y < bottom; ++y) {
            for (int32_t x = left; x < right; ++x) {
                held.push_back(p.At(x, y));
            }
        }
        return held;
    };
    const std::vector<uint32_t> shown = inBox(px);
    EXPECT_TRUE(xvt_test::SavePng(px, testing::TestRoot() + "/self_test_first.png"));

    ASSERT_EQ(sim.Control("set 39 12/31/26"), "ok");
    px = WaitForScreen([&](const xvt_test::Pixels& p) { return inBox(p) != shown; }, 30);
    EXPECT_TRUE(xvt_test::SavePng(px, testing::TestRoot() + "/self_test_latest.png"));
    EXPECT_TRUE(inBox(px) != shown) << "the pane still shows the first test's date";
    EXPECT_GT(px.Count(box, kErrorFill), 100) << "the result stays";
}

// A UPS on simple signalling, attached at start: the window shows the simple layout, without the
// readings and bar graphs of a smart UPS, however the first attach and the first show of the
// window fall. The status pane is painted magenta here, so that the shown window is told.
TEST(MainWindowProgramTest, ASimpleSignallingUpsAttachedAtStartShowsTheSimpleLayout) {
    testing::KestrelProgram program;
    if (!program.OpenSession(false) || !program.StartServer()) {
        return;
    }
    testing::UpsSimServer& sim = program.Sim();
    ASSERT_EQ(sim.Control("set 2022 Simple"), "ok");
    if (!program.Install("SignallingType=Simple\n",
                         "[UserInterface]\nSTATUSPANECOLOR=Magenta\n\n") ||
        !program.Start()) {
        return;
    }

    constexpr uint32_t kMagenta = 0xFF00FF;
    auto signallingRead = [&sim] {
        for (const std::string& request : sim.Requests()) {
            if (request.find("2022~") != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    // Shown, attached (the layout was chosen from the server's signalling), and no gauge.
    xvt_test::Pixels px = WaitForScreen(
        [&](const xvt_test::Pixels& p) {
            return CountOnScreen(p, kMagenta) > 1000 && signallingRead() &&
                   CountOnScreen(p, kGreen) == 0;
        },
        30);
    EXPECT_TRUE(xvt_test::SavePng(px, testing::TestRoot() + "/console_simple_signalling.png"));
    EXPECT_GT(CountOnScreen(px, kMagenta), 1000) << "no main window";
    EXPECT_TRUE(signallingRead()) << "the layout was never chosen";
    EXPECT_EQ(CountOnScreen(px, kGreen), 0) << "the smart layout's bar graphs are shown";
}

}  // namespace
}  // namespace kestrel
