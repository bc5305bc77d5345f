// The console's main window on the toolkit, against a fake owner: its panes, its size and
// place, its commands, and its texts on every screen.

#include "console/window/main_window.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/resources/menu_bar.h"
#include "console/window/main_window_layout.h"
#include "console/window/status_panes.h"
#include "tests/console/main_window_fixture.h"
#include "tests/support/fake_owner.h"
#include "tests/support/test_root.h"
#include "tests/xvt/ui_fixture.h"
#include "ui/window_base.h"

namespace kestrel {
namespace {

using testing::FakeOwner;

COLOR Palette(int32_t n) {
    return FakeOwner::PaletteColour(n);
}
uint32_t Rgb(int32_t n) {
    return Palette(n) & 0xFFFFFF;
}
// Saved in the test's Root for a person to look at.
void Save(const xvt_test::Pixels& px, const std::string& name) {
    EXPECT_TRUE(xvt_test::SavePng(px, kestrel::testing::TestRoot() + "/" + name));
}

// --- main window ------------------------------------------------------------------------------

using testing::FakeHost;
using testing::MainWindows;

TEST_F(MainWindows, ThePanesComeWithTheWindowAndAreItsChildren) {
    MainWindow unmade(std::make_unique<FakeHost>(console_, commands_), Rect{50, 50, 600, 900},
                      xvt_win_get_screen());
    EXPECT_FALSE(unmade.HasPanes());
    // Only the throw is looked at.
    EXPECT_THROW((void)unmade.Status(), std::bad_optional_access) << "no pane before creation";
    EXPECT_EQ(unmade.ChildCount(), 0);

    Open(Rect{50, 50, 600, 900});
    // The window's child list holds them, in the order they are created and shown in.
    std::vector<const WindowBase*> children;
    for (const WindowBase* child : Elements<const WindowBase>(*main_->Children())) {
        children.push_back(child);
    }
    EXPECT_EQ(children, (std::vector<const WindowBase*>{&main_->Readings(), &main_->Status(),
                                                        &main_->Info(), &main_->BarGraphs(),
                                                        &main_->Caption(), &main_->LastEvents()}));
}

TEST_F(MainWindows, PanesInCharacterCellsAndTheMinimumSize) {
    Open(Rect{50, 50, 600, 900});
    const int32_t w = main_->CharWidth();
    const int32_t h = main_->LineHeight();
    EXPECT_EQ(main_->MinimumWidth(), 96 * w);
    EXPECT_EQ(main_->MinimumHeight(), 25 * h);
    MainPaneRects rects = MainPaneRectsOf(w, h);
    EXPECT_EQ(Outer(main_->Status()), RectFromRct(rects.statusStrip));
    EXPECT_EQ(Outer(main_->Info()), RectFromRct(rects.infoStrip));
    EXPECT_EQ(Outer(main_->Readings()), RectFromRct(rects.readingsPanel));
    EXPECT_EQ(Outer(main_->BarGraphs()).top, rects.barGraphPanel.top);
    EXPECT_EQ(Outer(main_->BarGraphs()).left, rects.barGraphPanel.left);
    EXPECT_EQ(Outer(main_->Caption()).left, rects.modelCaption.left);
    EXPECT_EQ(Outer(main_->LastEvents()).left, rects.lastEvents.left);
    EXPECT_EQ(xvt_vobj_get_type(main_->Window()), W_DOC);
    EXPECT_EQ(xvt_test::ShownTitle(main_->Window()), "Kestrel plus");

    // Below the minimum: enlarged to it.
    Rect small{100, 100, 300, 400};
    main_->MoveTo(small);
    ASSERT_TRUE(xvt_test::RunUntil(
        [&] { return main_->ClientRect().right - main_->ClientRect().left >= 96 * w; }, 5));
    EXPECT_GE(main_->ClientRect().bottom - main_->ClientRect().top, 25 * h);

    // Larger: the lower panes follow the bottom and the right edge.
    main_->MoveTo(Rect{60, 60, 60 + 30 * h, 60 + 110 * w});
    ASSERT_TRUE(xvt_test::RunUntil(
        [&] { return Outer(main_->LastEvents()).bottom == main_->ClientRect().bottom - h; }, 5));
    const RCT client = main_->ClientRect();
    EXPECT_EQ(Outer(main_->LastEvents()).right, client.right - 2 * w);
    EXPECT_EQ(Outer(main_->BarGraphs()).right, client.right - 2 * w);
    EXPECT_EQ(Outer(main_->BarGraphs()).bottom, client.bottom - 6 * h);
    EXPECT_EQ(Outer(main_->Caption()).top, client.bottom - 6 * h);
    EXPECT_EQ(Outer(main_->Status()), RectFromRct(rects.statusStrip)) << "the strips stay";
}

TEST_F(MainWindows, TheFirstSizeChangeCentresTheWindow) {
    xvt_test::SetScreenSize(1200, 900);
    Open(Rect{10, 10, 300, 300});
    const int32_t w = main_->CharWidth();
    const int32_t h = main_->LineHeight();
    const int32_t menu = static_cast<int32_t>(xvt_vobj_get_attr(NULL_WIN, ATTR_MENU_HEIGHT));
    ASSERT_TRUE(xvt_test::RunUntil(
        [&] { return main_->ClientRect().right - main_->ClientRect().left == 96 * w; }, 5));
    RCT outer{};
    xvt_vobj_get_outer_rect(main_->Window(), &outer);
    EXPECT_EQ(outer.left, (1200 - 96 * w) / 2);
    EXPECT_EQ(outer.top + menu, (900 + menu - 25 * h) / 2);
    EXPECT_EQ(main_->ClientRect().bottom - main_->ClientRect().top, 25 * h);
}

// The user may resize the window (the desktop's resize, after the program centred it): larger,
// the lower panes follow; smaller than 96 by 25 cells, it is enlarged to that.
TEST_F(MainWindows, TheUserResizesTheWindowWithinItsMinimum) {
    Open(Rect{50, 50, 600, 900});
    const int32_t w = main_->CharWidth();
    const int32_t h = main_->LineHeight();
    auto clientWidth = [&] { return main_->ClientRect().right - main_->ClientRect().left; };
    auto clientHeight = [&] { return main_->ClientRect().bottom - main_->ClientRect().top; };
    ASSERT_TRUE(xvt_test::RunUntil([&] { return clientWidth() == 96 * w; }, 10)) << "centred";
    ASSERT_TRUE(xvt_test::RunUntil([&] { return xvt_test::IsShown(main_->Window()); }, 10));
    EXPECT_TRUE(xvt_test::IsResizable(main_->Window())) << "after the program's moves";

    ASSERT_TRUE(xvt_test::ResizeFromDesktop(main_->Window(), 110 * w, 30 * h));
    ASSERT_TRUE(xvt_test::RunUntil(
        [&] {
            return clientWidth() == 110 * w &&
                   Outer(main_->LastEvents()).bottom == main_->ClientRect().bottom - h;
        },
        10))
        << "the panes did not follow the user's size";
    EXPECT_EQ(Outer(main_->BarGraphs()).right, main_->ClientRect().right - 2 * w);

    ASSERT_TRUE(xvt_test::ResizeFromDesktop(main_->Window(), 40 * w, 10 * h));
    ASSERT_TRUE(
        xvt_test::RunUntil([&] { return clientWidth() >= 96 * w && clientHeight() >= 25 * h; }, 10))
        << "not enlarged to the minimum";
    EXPECT_TRUE(xvt_test::IsResizable(main_->Window()));
}

TEST_F(MainWindows, SmartSignallingShowsTheOptionalPanes) {
    Open(Rect{50, 50, 600, 900});
    auto visible = [&] {
        std::vector<bool> v;
        for (WindowBase* pane : std::initializer_list<WindowBase*>{
                 &main_->Info(), &main_->Readings(), &main_->BarGraphs()}) {
            v.push_back(xvt_test::IsVisible(pane->Window()));
        }
        return v;
    };
    const std::vector<bool> shown{true, true, true};
    const std::vector<bool> hidden{false, false, false};
    EXPECT_EQ(visible(), shown) << "visible when created";
    struct Case {
        int32_t code;
        const char* value;
        const char* kind;  // 2022; null: the read fails
        std::vector<bool> expected;
    };
    const std::vector<Case> cases = {
        {7008, "S", "Simple", hidden}, {207, "302", "smart", shown},  {207, "302", "", hidden},
        {207, "302", "Smart", shown},  {7008, "S", nullptr, hidden},  {207, "302", "SMART", shown},
        {207, "381", "Simple", shown}, {207, "337", "Simple", shown}, {207, "301", "Simple", shown},
    };
    for (const Case& c : cases) {
        if (c.kind) {
            console_.values[2022] = c.kind;
        } else {
            console_.values.erase(2022);
        }
        console_.Push(c.code, c.value);
        EXPECT_EQ(visible(), c.expected)
            << c.code << " = " << c.value << ", 2022 " << (c.kind ? c.kind : "unreadable");
    }
    EXPECT_TRUE(xvt_test::IsVisible(main_->Status().Window()));
    EXPECT_TRUE(xvt_test::IsVisible(main_->LastEvents().Window()));
}

TEST_F(MainWindows, CommandsAndTheWholeWindow) {
    Open(Rect{50, 50, 600, 900});
    console_.Push(7008, "UPSHOST");
    console_.Push(207, "302");
    console_.Push(210, "1");
    console_.Push(2026, "Linnet 600");
    console_.Push(5007,
                  "000042 12/16/26 10:15:02 Mains failed\n"
                  "000043 12/16/26 10:15:40 On battery\n");
    xvt_test::Pump();
    EXPECT_STREQ(main_->Status().Pane(0)->Value(), "UPSHOST");
    EXPECT_STREQ(main_->Status().Pane(1)->Value(), "Linnet 600");
    EXPECT_STREQ(main_->Status().Pane(2)->Value(), "On Battery");

    EVENT command{};
    command.type = E_COMMAND;
    command.v.cmd.tag = menu_tag::kAbout;
    (void)xvt_win_dispatch_event(main_->Window(), &command);  // the dialog shows what it did
    ASSERT_TRUE(xvt_win_post_user(main_->Window(), MainWindow::kRefreshMenusRequest, nullptr));
    xvt_test::Pump();
    EXPECT_EQ(commands_, (std::vector<int32_t>{menu_tag::kAbout, -1}));

    // What the display shows (the layer's capture of one window through an image surface
    // overflows FLTK's clip stack with this many nested panes, and leaks its regions).
    xvt_test::Pixels px = xvt_test::Capture(NULL_WIN);
    ASSERT_GT(px.width, 0);
    Save(px, "main_window.png");
    // The status pane's warning fill for "On Battery".
    StatusPane* status = static_cast<StatusPane*>(main_->Status().Pane(2));
    xvt_test::Pixels pane = xvt_test::ReadPixels(status->Window());
    const Rect box = status->Boxes().value;
    EXPECT_GT(pane.Count(RctFromRect(box), Rgb(14)), box.Height() * box.Width() / 2);
    // The label above the last events, in the label colour on the window fill.
    const int32_t h = main_->LineHeight();
    const Rect events = Outer(main_->LastEvents());
    xvt_test::Pixels whole = xvt_test::ReadPixels(main_->Window());
    EXPECT_GT(whole.Count(MakeRect(events.top - 2 * h, events.left, events.top - 2,
                                   events.left + 16 * main_->CharWidth()),
                          Rgb(6)),
              20);
}

// Every caption, value, unit and scale label fits the place it is drawn in, on the display the
// tests run on (1024 x 768: the unscaled cell).
TEST_F(MainWindows, EveryTextShowsWholeOnTheTestDisplay) {
    Open(Rect{50, 50, 600, 900});
    testing::ShowEveryPane(console_);
    for (const testing::CutText& cut : testing::TextsNotShownWhole(*main_)) {
        ADD_FAILURE() << cut;
    }
    Save(xvt_test::Capture(NULL_WIN), "main_window_1024x768.png");
}

// The layout is counted in cells, and the texts follow the cells on every screen: on a smaller
// one the font is lowered with the narrowed cell, on larger ones it stays the unscaled font.
TEST_F(MainWindows, TheFontNarrowsWithTheCellsOnEveryScreen) {
    struct Screen {
        int32_t width, height;
        int32_t fontHeight = 0;
        int32_t charWidth = 0;
    };
    Screen screens[] = {{800, 600}, {1024, 768}, {1280, 1024}};
    for (Screen& screen : screens) {
        SCOPED_TRACE(std::to_string(screen.width) + " x " + std::to_string(screen.height));
        main_.reset();
        MainWindow::ResetCentring();
        xvt_test::SetScreenSize(screen.width, screen.height);
        Open(Rect{50, 50, 600, 900});
        testing::ShowEveryPane(console_);
        for (const testing::CutText& cut : testing::TextsNotShownWhole(*main_)) {
            ADD_FAILURE() << cut;
        }
        screen.fontHeight = main_->FontHeight();
        screen.charWidth = main_->CharWidth();
    }
    EXPECT_LT(screens[0].charWidth, screens[1].charWidth) << "800 x 600 narrows the cell";
    EXPECT_LT(screens[0].fontHeight, screens[1].fontHeight) << "and the font with it";
    EXPECT_EQ(screens[2].fontHeight, screens[1].fontHeight) << "the unscaled font";
    EXPECT_EQ(screens[2].charWidth, screens[1].charWidth);
}

}  // namespace
}  // namespace kestrel
