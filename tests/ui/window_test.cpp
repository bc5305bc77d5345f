// The window base on the toolkit: creation, colours in pixels, drawing, moving, showing and
// hiding, user events, and objects deleted while their toolkit windows live on.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_root.h"
#include "tests/ui/window_fakes.h"
#include "tests/xvt/ui_fixture.h"
#include "ui/window_base.h"
#include "xvt/native.h"

namespace kestrel::ui_tests {
namespace {

constexpr uint32_t kGrey = 0xC0C0C0;

// A COLOR may carry a palette index in its top byte, while the pixels compared here do not: colour
// 6, 0x06606060, has to become 0x606060 first.
uint32_t Rgb(COLOR c) {
    return c & 0xFFFFFF;
}

int32_t Count(const std::vector<int32_t>& events, int32_t type) {
    return static_cast<int32_t>(std::count(events.begin(), events.end(), type));
}

// Goes field by field, as memcmp would also compare any padding. A further tool field that the
// windows come to set needs a line here, or a change to it goes unnoticed.
bool SameTools(const DRAW_CTOOLS& a, const DRAW_CTOOLS& b) {
    return a.pen.width == b.pen.width && a.pen.pat == b.pen.pat && a.pen.color == b.pen.color &&
           a.brush.pat == b.brush.pat && a.brush.color == b.brush.color && a.mode == b.mode &&
           a.fore_color == b.fore_color && a.back_color == b.back_color &&
           a.opaque_text == b.opaque_text;
}

// What the toolkit window draws with at this moment, to hold against Tools(), the window object's
// own record of it.
DRAW_CTOOLS ToolkitTools(WINDOW win) {
    DRAW_CTOOLS t{};
    xvt_dwin_get_draw_ctools(win, &t);
    return t;
}

WINDOW Screen() {
    return xvt_win_get_screen();
}

class Windows : public xvt_tests::UiTest {
  protected:
    // A hidden top-level of 100 x 200 under the screen.
    std::unique_ptr<LoggedWindow> Top(const std::string& name, Observable* owner = nullptr) {
        // Rect runs top, left, bottom, right, so this is 100 high and 200 wide, and MakeRect(0, 0,
        // 100, 200) covers the whole client area. There is no toolkit window until the test calls
        // Create.
        return std::make_unique<LoggedWindow>(&log_, name, owner, Rect{100, 100, 200, 300},
                                              Screen(), W_PLAIN, WSF_INVISIBLE);
    }
    void SavePicture(WINDOW win, const std::string& name) {
        EXPECT_TRUE(xvt_test::SavePng(xvt_test::ReadPixels(win), testing::TestRoot() + "/" + name));
    }

    std::vector<std::string> log_;
};

TEST_F(Windows, CreateRunsTheBaseCreateHandlingAndGivesTheScaledFont) {
    auto w = Top("main");
    EXPECT_FALSE(w->IsCreated());
    WINDOW win = w->Create();
    ASSERT_NE(win, NULL_WIN);
    EXPECT_EQ(w->Window(), win);
    EXPECT_EQ(w->ParentWindow(), Screen());
    EXPECT_EQ(xvt_vobj_get_data(win), reinterpret_cast<long>(w.get()));
    // Event 0 is the create event and has to come first. Other events may come before OnCreate, so
    // that one is looked for anywhere in the log.
    EXPECT_EQ(log_.front(), "main event 0");
    EXPECT_NE(std::find(log_.begin(), log_.end(), "created main"), log_.end()) << "OnCreate";
    EXPECT_TRUE(w->NativeFontApplied());
    EXPECT_EQ(xvt_dwin_get_font_size(win), w->FontHeight());
    EXPECT_TRUE(SameTools(ToolkitTools(win), w->Tools()));
    EXPECT_EQ(w->CharWidth(), w->FontWidth());
    EXPECT_GT(w->Descent(), 0);
    EXPECT_GE(w->LineHeight(), w->FontHeight());
    // The plain window has no border: its client area starts at 0, 0 and has the full outer size,
    // 200 - 100 high and 300 - 100 wide.
    EXPECT_EQ(RectFromRct(w->ClientRect()), (Rect{0, 0, 100, 200}));
    Rect outer;
    w->OuterRect(outer);
    EXPECT_EQ(outer, (Rect{100, 100, 200, 300}));
    xvt_test::Pixels px = xvt_test::ReadPixels(win);
    EXPECT_EQ(px.Count(MakeRect(0, 0, 100, 200), kGrey), 100 * 200) << "cleared on create";
}

TEST_F(Windows, OnTheJapaneseCodePageTheCharacterWidthIsTheNativeFonts) {
    // The code page has to stand while the window is constructed and created. It is unset before
    // the first ASSERT, which leaves the test on failure and would otherwise pass the setting on
    // to later tests.
    setenv("KESTREL_CODEPAGE", "932", 1);
    auto w = Top("w");
    WINDOW win = w->Create();
    unsetenv("KESTREL_CODEPAGE");
    ASSERT_NE(win, NULL_WIN);
    EXPECT_EQ(w->CharSet(), FontOwner::kShiftJisCharSet);
    native::TEXTMETRIC tm{};
    ASSERT_TRUE(native::GetTextMetrics(
        reinterpret_cast<native::NativeWnd>(xvt_vobj_get_attr(win, ATTR_NATIVE_WINDOW)), &tm));
    EXPECT_EQ(w->CharWidth(), tm.tmAveCharWidth);
    EXPECT_EQ(xvt_dwin_get_font_size(win), w->FontHeight());
}

TEST_F(Windows, AnOwnerlessWindowDrawsPenTextAndBackgroundInLightGrey) {
    FakeOwner console;
    auto alone = Top("alone");
    auto owned = Top("owned", &console);
    for (LoggedWindow* w : {alone.get(), owned.get()}) {
        WINDOW win = w->Create();
        ASSERT_NE(win, NULL_WIN);
        // Drawn with the window's own tools: pen and text colours as the window set them.
        xvt_dwin_draw_set_pos(win, PNT{10, 10});
        // PNT takes x first, unlike Rect: the line runs from x 10, y 10 to x 190, y 90.
        xvt_dwin_draw_line(win, PNT{190, 90});
        xvt_dwin_draw_text(win, 20, 60, "WWW 230 V", -1);
        RCT box = MakeRect(70, 120, 90, 180);
        xvt_dwin_draw_rect(win, &box);
    }
    xvt_test::Pixels grey = xvt_test::ReadPixels(alone->Window());
    EXPECT_EQ(grey.Count(MakeRect(0, 0, 100, 200), kGrey), 100 * 200) << "nothing but grey";
    xvt_test::Pixels coloured = xvt_test::ReadPixels(owned->Window());
    int32_t background = coloured.Count(MakeRect(0, 0, 100, 200), Rgb(PaletteColour(8)));
    int32_t label = coloured.Count(MakeRect(0, 0, 100, 200), Rgb(PaletteColour(6)));
    EXPECT_GT(label, 100) << "the same drawing shows with an owner's palette";
    EXPECT_GT(background, 100 * 200 / 2);
    SavePicture(owned->Window(), "owned.png");
}

TEST_F(Windows, MoveToClearsAtOnceAndCausesOneUpdate) {
    auto w = Top("w");
    WINDOW win = w->Create();
    xvt_test::Pump();
    // The red gives MoveTo something to clear; on a window that was grey already, a missing clear
    // would go unseen.
    w->FillRect(Rect{10, 10, 90, 190}, COLOR_RED);
    ASSERT_GT(xvt_test::ReadPixels(win).Count(MakeRect(0, 0, 100, 200), 0xFF0000), 0);
    w->events.clear();
    w->updates.clear();
    w->MoveTo(Rect{50, 60, 150, 260});
    // Read before Pump, so the grey comes from MoveTo itself and not from a repaint.
    xvt_test::Pixels px = xvt_test::ReadPixels(win);
    EXPECT_EQ(px.Count(MakeRect(0, 0, 100, 200), kGrey), 100 * 200) << "before any event";
    Rect outer;
    w->OuterRect(outer);
    EXPECT_EQ(outer, (Rect{50, 60, 150, 260}));
    xvt_test::Pump();
    EXPECT_EQ(Count(w->events, E_UPDATE), 1);
    ASSERT_EQ(w->updates.size(), 1u);
    // The update is in client coordinates: the window went to 50, 60 but kept its size, so the
    // whole client area is still 0, 0, 100, 200.
    EXPECT_EQ(RectFromRct(w->updates[0]), (Rect{0, 0, 100, 200}));
}

TEST_F(Windows, FillRectAndDrawLineDrawInTheirColourAndRestoreTheWindowsTools) {
    FakeOwner console;
    auto w = Top("w", &console);
    WINDOW win = w->Create();
    w->FillRect(Rect{10, 20, 40, 60}, COLOR_BLUE);
    EXPECT_TRUE(SameTools(ToolkitTools(win), w->Tools()));
    w->DrawLine(PNT{10, 70}, PNT{180, 70}, COLOR_RED);
    EXPECT_TRUE(SameTools(ToolkitTools(win), w->Tools()));
    EXPECT_EQ(xvt_dwin_get_pos(win).h, 180) << "the end is the current position";
    xvt_test::Pixels px = xvt_test::ReadPixels(win);
    // The fill covers rows 10 to 39 and columns 20 to 59. The count stays one pixel inside its
    // edges, which leaves 28 rows of 38 pixels.
    EXPECT_EQ(px.Count(MakeRect(11, 21, 39, 59), 0x0000FF), 28 * 38);
    EXPECT_EQ(px.At(100, 70), 0xFF0000u);
    // A pen 2 wide has no middle row, so the second row may lie on either side of row 70.
    EXPECT_EQ(px.At(100, 71) == 0xFF0000u || px.At(100, 69) == 0xFF0000u, true)
        << "the window's pen is 2 wide";
    EXPECT_EQ(px.At(100, 60), Rgb(PaletteColour(8)));

    w->SetTextColour(COLOR_GREEN);
    EXPECT_EQ(ToolkitTools(win).fore_color, COLOR_GREEN);
    w->SetFillColour(COLOR_WHITE);
    EXPECT_EQ(ToolkitTools(win).back_color, COLOR_WHITE);
    EXPECT_EQ(ToolkitTools(win).brush.color, PaletteColour(8)) << "the brush stays";
    // Draw clears with the fill colour just set and not with the brush, which still holds colour
    // 8, so the corner turns white.
    w->Draw();
    EXPECT_EQ(xvt_test::ReadPixels(win).At(5, 5), 0xFFFFFFu);
}

TEST_F(Windows, ThreeDimensionalFramesLieJustOutsideTheRectangle) {
    FakeOwner console;
    auto w = Top("frames", &console);
    WINDOW win = w->Create();
    uint32_t light = Rgb(PaletteColour(9));
    uint32_t dark = Rgb(PaletteColour(10));
    struct Probe {
        int32_t x, y;
        bool first;  // in the first colour (light when raised)
    };
    // Rectangle top 30, left 40, bottom 70, right 140: a point inside each of the eight lines.
    const Probe probes[] = {
        {90, 28, true},  {90, 29, true},  {38, 50, true},   {39, 50, true},
        {90, 70, false}, {90, 71, false}, {140, 50, false}, {141, 50, false},
    };
    for (bool raised : {true, false}) {
        // Clears away the frame of the round before, whose pixels could otherwise pass for the new
        // ones.
        w->Draw();
        // Each side is two lines thick. Bottom and right name the first pixels past the rectangle,
        // so the lines lie at y 28, 29, 70 and 71 and at x 38, 39, 140 and 141.
        w->Draw3DFrame(Rect{30, 40, 70, 140}, raised);
        EXPECT_TRUE(SameTools(ToolkitTools(win), w->Tools()));
        xvt_test::Pixels px = xvt_test::ReadPixels(win);
        for (const Probe& p : probes) {
            // The top probe at 90, 28 has first true: light when raised, dark when sunken. The
            // bottom probe at 90, 70 has it false, so sunken gives false == false and light.
            uint32_t want = p.first == raised ? light : dark;
            EXPECT_EQ(px.At(p.x, p.y), want)
                << (raised ? "raised " : "sunken ") << p.x << "," << p.y;
        }
        EXPECT_EQ(px.Count(MakeRect(31, 41, 69, 139), Rgb(PaletteColour(8))), 38 * 98)
            << "the inside is left alone";
        if (raised) {
            SavePicture(win, "raised.png");
        }
    }

    // Around a child: the child's outer rectangle in this window.
    w->Draw();
    auto* child =
        &w->AddChild<LoggedWindow>(&log_, "child", w.get(), Rect{30, 40, 70, 140}, win, W_CHILD);
    w->CreateChildren();
    ASSERT_TRUE(child->IsCreated());
    // The child has the rectangle used above, so the same lines are expected; sunken makes the top
    // dark and the right side light.
    w->DrawFrameAround(child, false);
    xvt_test::Pixels px = xvt_test::ReadPixels(win);
    EXPECT_EQ(px.At(90, 28), dark);
    EXPECT_EQ(px.At(141, 50), light);
}

TEST_F(Windows, ShowAndHideCascadeInChildOrderOnceCreated) {
    auto parent = Top("parent");
    parent->Show();
    EXPECT_EQ(log_, (std::vector<std::string>{"show parent"})) << "no window yet: no cascade";
    ASSERT_NE(parent->Create(), NULL_WIN);
    for (const char* name : {"c1", "c2"}) {
        // A child is given its parent's window handle when it is constructed, so the parent has to
        // be created before its children are added.
        parent->AddChild<LoggedWindow>(&log_, name, parent.get(), Rect{0, 0, 20, 20},
                                       parent->Window(), W_CHILD);
    }
    parent->CreateChildren();
    log_.clear();
    parent->Show();
    // Compared before any Pump, since each event delivered to one of these windows adds a line of
    // its own to the log.
    EXPECT_EQ(log_, (std::vector<std::string>{"show parent", "show c1", "show c2"}));
    EXPECT_TRUE(xvt_test::IsVisible(parent->Window()));
    log_.clear();
    parent->Hide();
    EXPECT_EQ(log_, (std::vector<std::string>{"hide parent", "hide c1", "hide c2"}));
    EXPECT_FALSE(xvt_test::IsVisible(parent->Window()));
    for (const WindowBase* child : Elements<const WindowBase>(*parent->Children())) {
        EXPECT_FALSE(xvt_test::IsVisible(child->Window()));
    }
}

TEST_F(Windows, InvalidateOnTheUserInterfaceThreadGivesTheRegion) {
    auto w = Top("w");
    w->Create();
    // Takes what creation left in the queue out of it, so that the updates counted below come from
    // the two invalidations.
    xvt_test::Pump();
    w->updates.clear();
    Rect r{10, 20, 30, 40};
    w->Invalidate(&r);
    xvt_test::Pump();
    ASSERT_EQ(w->updates.size(), 1u);
    EXPECT_EQ(RectFromRct(w->updates[0]), r);
    w->InvalidateAll();
    xvt_test::Pump();
    ASSERT_EQ(w->updates.size(), 2u);
    EXPECT_EQ(RectFromRct(w->updates[1]), (Rect{0, 0, 100, 200}));
    EXPECT_EQ(w->PaintLockCount(), 0) << "locked around Draw only";
}

TEST_F(Windows, UserEventsGoToTheSubclassAndTheBaseLeavesThemAndTheirData) {
    auto w = Top("w");
    WINDOW win = w->Create();
    xvt_test::Pump();
    w->updates.clear();
    w->events.clear();
    // The ids the console's windows post to themselves, and the two next to them; the data
    // stays the sender's.
    RCT data = MakeRect(10, 20, 30, 40);
    for (long id : {0x400L, 0x401L, 0x402L, 0x406L}) {
        // All four events point to one rectangle on this stack, so the Pump below has to deliver
        // them before the test returns. A base that freed the pointer would be freeing stack
        // memory.
        ASSERT_TRUE(xvt_win_post_user(win, id, &data));
    }
    xvt_test::Pump();
    EXPECT_EQ(Count(w->events, E_USER), 4);
    EXPECT_TRUE(w->updates.empty()) << "nothing invalidated";
    EXPECT_FALSE(xvt_test::IsVisible(win)) << "nothing shown";
    EXPECT_EQ(RectFromRct(data), (Rect{10, 20, 30, 40}));
}

// The drop handler is a free function without a context argument, so it notes what it gets in a
// static list. The list outlives a test, which is why the test clears it first.
std::vector<std::pair<uint32_t, uintptr_t>>& Drops() {
    static std::vector<std::pair<uint32_t, uintptr_t>> drops;
    return drops;
}

void CountingDropHandler(uint32_t msg, uintptr_t wparam, intptr_t /*lparam*/) {
    Drops().emplace_back(msg, wparam);
}

TEST_F(Windows, ADeletedWindowObjectGetsNothingWhileItsToolkitWindowLivesOn) {
    Drops().clear();
    native::SetDropHandler(CountingDropHandler);
    auto w = Top("gone");
    WINDOW win = w->Create();
    xvt_win_set_event_mask(win, EM_ALL);
    xvt_test::Pump();
    // The interval is long, so the timer does not run out by itself; FireTimer sets it off by hand
    // once the object is gone.
    long timer = xvt_timer_create(win, 100000);
    ASSERT_NE(timer, 0);
    // Work pending for the window when its object goes: a repaint, a user event the window
    // posted to itself, and a call handed to it.
    constexpr long kOwnRequest = 0x406;
    w->InvalidateAll();
    ASSERT_TRUE(xvt_win_post_user(win, kOwnRequest, nullptr));
    // The posted call holds a second reference to the flag. When the call is thrown away unrun its
    // copy goes too, and the count returns from 2 to 1.
    auto call = std::make_shared<bool>(false);
    ASSERT_TRUE(native::PostCall(native::FromWindow(win), [call] { *call = true; }));
    w.reset();
    // Takes out the object's own "~gone", so that any line found later was written after its end.
    log_.clear();
    EXPECT_TRUE(xvt_vobj_is_valid(win)) << "the toolkit window is the toolkit's";
    EXPECT_EQ(xvt_vobj_get_data(win), 0);
    xvt_test::Pump();
    EXPECT_TRUE(xvt_test::FireTimer(timer));
    xvt_dwin_invalidate_rect(win, nullptr);
    xvt_test::Pump();
    xvt_vobj_destroy(win);
    native::SetDropHandler(nullptr);
    EXPECT_EQ(log_, (std::vector<std::string>{})) << "no event reached the freed object";
    // The user event was handed back to its sender's drop handler; the call went unrun, and
    // what it held went with it.
    EXPECT_EQ(
        Drops(),
        (std::vector<std::pair<uint32_t, uintptr_t>>{{native::kPostedUserEvent, kOwnRequest}}));
    EXPECT_FALSE(*call);
    EXPECT_EQ(call.use_count(), 1);
}

TEST_F(Windows, WindowObjectsDeletedInsideTheTaskWindowsDestroyEndCleanly) {
    // The console deletes its window objects when the task window goes, after the layer has
    // destroyed every other window; their handles and helper windows are stale by then.
    auto main = Top("main");
    main->Create();
    main->AddChild<LoggedWindow>(&log_, "pane", main.get(), Rect{0, 0, 50, 50}, main->Window(),
                                 W_CHILD);
    main->CreateChildren();
    main->HelperWindow();
    xvt_tests::Probe* task = P("task");
    // From here the task window's handler deletes the object; a unique_ptr still holding it would
    // delete it a second time at the end of the test.
    WindowBase* object = main.release();
    task->on = [&, object](WINDOW, EVENT* ev) {
        if (ev->type == E_DESTROY) {
            log_.push_back("task destroy");
            delete object;
        }
    };
    xvt_vobj_set_data(xvt_win_get_task(), xvt_tests::Data(task));
    xvt_test::Close();
    // The log ends with "task destroy", "~main", "~pane", as a parent notes its end before its
    // children are deleted. Main's own destroy event came earlier, with its toolkit window, and
    // deleting the object must not cause a second one.
    EXPECT_EQ(log_.back(), "~pane");
    EXPECT_NE(std::find(log_.begin(), log_.end(), "task destroy"), log_.end());
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "main event 1"), 1) << "E_DESTROY";
    ASSERT_TRUE(xvt_test::Open(xvt_tests::ProbeHandler, nullptr));  // for the fixture
}

}  // namespace
}  // namespace kestrel::ui_tests
