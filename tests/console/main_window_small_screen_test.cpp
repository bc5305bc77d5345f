// The main window on a real 800 x 600 screen: a display of its own, opened before the toolkit
// layer opens any other, so that the screen, the system font and the window manager's room are
// those of the small screen (a program of its own: the layer keeps the first display it opened).

#include <gtest/gtest.h>

#include <memory>

#include "tests/console/main_window_fixture.h"
#include "tests/support/test_root.h"
#include "tests/support/x_session.h"
#include "ui/screen_scale.h"

namespace kestrel {
namespace {

class MainWindowSmallScreen : public testing::MainWindows {
  protected:
    static void SetUpTestSuite() { session_ = std::make_unique<testing::XSession>(false); }
    static void TearDownTestSuite() { session_.reset(); }
    void SetUp() override {
        if (session_->Display().empty()) {
            if (testing::XSession::Required()) {
                FAIL() << "no private X session: " << session_->Problem();
            }
            GTEST_SKIP() << "no private X session: " << session_->Problem();
        }
        testing::MainWindows::SetUp();
    }

    static std::unique_ptr<testing::XSession> session_;
};

std::unique_ptr<testing::XSession> MainWindowSmallScreen::session_;

TEST_F(MainWindowSmallScreen, EveryTextShowsWholeOn800x600) {
    ASSERT_EQ(ScreenScale::CurrentScreen().screenWidth, 800);
    ASSERT_EQ(ScreenScale::CurrentScreen().screenHeight, 600);
    Open(Rect{50, 50, 600, 900});
    testing::ShowEveryPane(console_);
    for (const testing::CutText& cut : testing::TextsNotShownWhole(*main_)) {
        ADD_FAILURE() << cut;
    }
    // The window, centred, stays on the screen.
    ASSERT_TRUE(xvt_test::RunUntil([&] { return xvt_test::IsShown(main_->Window()); }, 10));
    RCT outer{};
    xvt_vobj_get_outer_rect(main_->Window(), &outer);
    EXPECT_GE(outer.left, 0);
    EXPECT_GE(outer.top, 0);
    EXPECT_LE(outer.right, 800);
    EXPECT_LE(outer.bottom, 600);
    EXPECT_TRUE(xvt_test::SavePng(xvt_test::Capture(NULL_WIN),
                                  testing::TestRoot() + "/main_window_800x600.png"));
}

}  // namespace
}  // namespace kestrel
