// What other programs need from our top-level windows: our process id, and an answer to a ping.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/desktop/desktop.h"
#include "tests/xvt/ui_fixture.h"
#include "xvt/testing.h"

namespace kestrel::xvt_tests {
namespace {

using platform::DesktopWindow;
using platform::PingAnswer;
using platform::X11Desktop;

class DesktopHints : public UiTest {};

TEST_F(DesktopHints, TopLevelWindowCarriesOurPidAndAnswersPings) {
    Probe probe{"Hinted Window " + std::to_string(getpid()), nullptr, {}};
    WINDOW win = MakeTop(&probe, Rect(50, 50, 150, 250), true);
    ASSERT_NE(win, NULL_WIN);
    DesktopWindow found = 0;
    ASSERT_TRUE(xvt_test::RunUntil(
        [&] { return (found = platform::FindProcessWindow(getpid(), probe.name)) != 0; }, 5));

    std::unique_ptr<X11Desktop> desktop = X11Desktop::Open();
    ASSERT_TRUE(desktop);
    std::optional<platform::DesktopWindowInfo> info = desktop->Describe(found);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->title, probe.name);
    EXPECT_TRUE(info->takesDelete);
    EXPECT_TRUE(info->takesPing);

    // The pong needs our event loop, so the ping waits on another thread.
    std::atomic<int> answer{-1};
    std::thread asker([&] {
        std::unique_ptr<X11Desktop> other = X11Desktop::Open();
        answer = other ? static_cast<int>(other->Ping(found, 5000)) : -2;
    });
    EXPECT_TRUE(xvt_test::RunUntil([&] { return answer.load() != -1; }, 6));
    asker.join();
    EXPECT_EQ(answer.load(), static_cast<int>(PingAnswer::kAnswered));
    xvt_vobj_destroy(win);
}

// Desktops group and name a program's windows by their class: the application's base name, for
// every top-level it shows (its windows, dialogs and message boxes alike).
TEST(DesktopClass, TopLevelWindowsCarryTheApplicationsBaseNameAsTheirClass) {
    KESTREL_NEED_DISPLAY();
    XVT_CONFIG config{0, 0, "kestrel", "Kestrel plus", "Kestrel plus"};
    ASSERT_TRUE(xvt_test::Open(ProbeHandler, &config));
    Probe probe{"Classed Window", nullptr, {}};
    WINDOW win = MakeTop(&probe, Rect(50, 50, 150, 250), true);
    ASSERT_NE(win, NULL_WIN);
    xvt_test::Pump();
    // Instance and class, the class capitalised as X has it.
    const std::pair<std::string, std::string> kestrelClass{"kestrel", "Kestrel"};
    EXPECT_EQ(xvt_test::WindowClass(win), kestrelClass);
    xvt_test::Close();
}

}  // namespace
}  // namespace kestrel::xvt_tests
