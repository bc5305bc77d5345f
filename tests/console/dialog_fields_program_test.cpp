// The dialogs' field checks in the kestrel program as a user meets them, under a window manager:
// a value out of range is told once on OK, and Cancel closes the dialog whatever the field holds.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/resources/dialogs.h"
#include "tests/console/kestrel_program.h"
#include "tests/console/x_top_level.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/test_root.h"
#include "tests/support/upssim_harness.h"
#include "tests/support/watchdog.h"
#include "xvt/resource.h"

// Xlib after the others: its macros (None, Bool) would break them.
#include <X11/keysym.h>

namespace kestrel {
namespace {

using testing::Eventually;

constexpr const char* kTitle = testing::kKestrelTitle;
constexpr const char* kHeron = "Heron Parameters";

// Field `n` (from 0) of a wire text: length, version, community, type, ...
std::string Field(const std::string& text, int32_t n) {
    size_t at = 0;
    for (int32_t i = 0; i < n && at != std::string::npos; ++i) {
        at = text.find('|', at);
        at = at == std::string::npos ? at : at + 1;
    }
    return at == std::string::npos ? "" : text.substr(at, text.find('|', at) - at);
}

// Heron's Low Temperature, shown in Fahrenheit, takes 0 to 99 degrees Celsius: 210.3 is beyond.
// OK puts up one note (the field's), and the dialog stays; after the note a click on Cancel
// closes the dialog at once, and nothing was written. Before, the click that took the focus
// from the field put up the field's range note besides OK's own, and every click on Cancel met
// that note again.
TEST(DialogFieldsProgramTest, ARefusedValueIsToldOnceOnOkAndCancelStillCloses) {
    testing::Watchdog watchdog(600, "the kestrel program");
    testing::KestrelProgram program;
    if (!program.Up(true)) {
        return;
    }
    testing::UpsSimServer& sim = program.Sim();
    const pid_t pid = program.Pid();
    // The notes carry the program's title, as its main window does.
    auto Windows = [pid] { return testing::TopLevelCount(pid, kTitle); };
    const int windows = Windows();

    // Configuration, Heron Parameters.
    ASSERT_TRUE(testing::PressKeysOnScreen(XK_Alt_L, XK_c)) << "no XTEST";
    ASSERT_TRUE(testing::WaitOnDisplay([] { return testing::MappedPopups() > 0; }, 30));
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_h));
    ASSERT_TRUE(testing::WaitOnDisplay([&] { return testing::TopLevelExists(pid, kHeron); }, 60))
        << "no Heron dialog";
    ASSERT_TRUE(Eventually([&] { return testing::TopLevelHasKeyboard(pid, kHeron); }));
    ASSERT_TRUE(testing::TopLevelAnswersPing(pid, kHeron, 60));
    const xvt_res::DialogTemplate& heron = HeronParametersDialogTemplate();

    // Into Low Temperature (50.0 as loaded): its text replaced by 210.3.
    ASSERT_TRUE(testing::ClickControl(pid, kHeron, heron, 8));
    ASSERT_TRUE(testing::TopLevelAnswersPing(pid, kHeron, 60));
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_End));
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_BackSpace));
    }
    for (const unsigned long key : {XK_2, XK_1, XK_0, XK_period, XK_3}) {
        ASSERT_TRUE(testing::PressKeysOnScreen(0, key));
    }
    ASSERT_TRUE(testing::TopLevelAnswersPing(pid, kHeron, 60));
    const size_t before = sim.Requests().size();

    ASSERT_TRUE(testing::ClickControl(pid, kHeron, heron, 1));
    ASSERT_TRUE(testing::WaitOnDisplay([&] { return Windows() > windows; }, 60))
        << "OK put up no note";

    const std::string picture = testing::TestRoot() + "/heron-refused-on-ok.png";
    testing::ChildProcess shot({SCREENSHOT_PROGRAM, picture});
    EXPECT_EQ(shot.Wait(60000), 0) << picture;
    EXPECT_EQ(Windows(), windows + 1) << "more than one note";
    // The note closes with Return; then no other note is up and the dialog is still there.
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Return));
    ASSERT_TRUE(testing::WaitOnDisplay([&] { return Windows() == windows; }, 60))
        << "the note stayed, or another followed";
    ASSERT_TRUE(testing::TopLevelAnswersPing(pid, kHeron, 60));
    EXPECT_EQ(Windows(), windows) << "a second note";
    ASSERT_TRUE(testing::TopLevelExists(pid, kHeron)) << "OK closed the dialog";

    ASSERT_TRUE(testing::ClickControl(pid, kHeron, heron, 2));
    const bool closed =
        testing::WaitOnDisplay([&] { return !testing::TopLevelExists(pid, kHeron); }, 30);
    EXPECT_TRUE(closed) << "Cancel did not close the dialog";
    EXPECT_EQ(Windows(), windows) << "Cancel met a note";
    ASSERT_TRUE(testing::TopLevelAnswersPing(pid, kTitle, 60));
    std::vector<std::string> writes;
    std::vector<std::string> requests = sim.Requests();
    for (size_t i = before; i < requests.size(); ++i) {
        if (Field(requests[i], 3) == "1" || Field(requests[i], 3) == "9") {
            writes.push_back(requests[i]);
        }
    }
    EXPECT_EQ(writes, std::vector<std::string>{});

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_NE(program.Child().Wait(60000), -1);
}

}  // namespace
}  // namespace kestrel
