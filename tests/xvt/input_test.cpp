// Mouse and keys into events, the keyboard model, focus, the pointer trap, disabled windows.

#include <gtest/gtest.h>

#include "tests/xvt/ui_fixture.h"
#include "xvt/internal.h"

namespace kestrel::xvt_tests {
namespace {

using Input = UiTest;

// Sends mouse and key input through the test helpers and checks which window's Probe receives
// which event, and in whose coordinates. This filter copies the events of one type out of a
// probe's list in order of arrival, so its result stays valid when the list is cleared. Tests
// build their windows, clear the lists, send input and then count. Pointer trap, focus and the
// enabled state are shared by the whole application or window tree, so they decide where later
// input in the same test goes.
std::vector<EVENT> Of(const Probe* p, int32_t type) {
    std::vector<EVENT> out;
    for (const EVENT& e : p->events) {
        if (e.type == type) {
            out.push_back(e);
        }
    }
    return out;
}

TEST_F(Input, MouseDownUpMoveAndDoubleClickInClientCoordinates) {
    Probe* top = P("top");
    Probe* pane = P("pane");
    WINDOW win = MakeTop(top, Rect(100, 100, 400, 500), true);
    WINDOW child = MakeChild(win, pane, Rect(50, 60, 150, 260));
    // Creating the window has already sent events to the pane.
    pane->events.clear();
    ASSERT_TRUE(xvt_test::Click(child, PNT{10, 20}, true, false));
    auto down = Of(pane, E_MOUSE_DOWN);
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0].v.mouse.where.h, 10);
    EXPECT_EQ(down[0].v.mouse.where.v, 20);
    EXPECT_TRUE(down[0].v.mouse.shift);
    EXPECT_FALSE(down[0].v.mouse.control);
    EXPECT_EQ(down[0].v.mouse.button, 0);
    EXPECT_EQ(Of(pane, E_MOUSE_UP).size(), 1u);
    EXPECT_TRUE(Of(top, E_MOUSE_DOWN).empty()) << "the child's click is the child's";

    pane->events.clear();
    ASSERT_TRUE(xvt_test::DoubleClick(child, PNT{5, 5}));
    // The second press arrives as E_MOUSE_DBL instead of another E_MOUSE_DOWN, so there is one of
    // each.
    EXPECT_EQ(Of(pane, E_MOUSE_DOWN).size(), 1u);
    EXPECT_EQ(Of(pane, E_MOUSE_DBL).size(), 1u);

    pane->events.clear();
    ASSERT_TRUE(xvt_test::Drag(child, PNT{5, 5}, PNT{45, 25}, 4));
    auto moves = Of(pane, E_MOUSE_MOVE);
    // One move for each of the four steps, the last of them at the end point.
    ASSERT_EQ(moves.size(), 4u);
    EXPECT_EQ(moves.back().v.mouse.where.h, 45);
    EXPECT_EQ(moves.back().v.mouse.where.v, 25);

    // The top-level's own client area.
    top->events.clear();
    // The pane covers 60 to 260 across and 50 to 150 down, so the point 300, 250 lies outside it
    // and belongs to the parent.
    ASSERT_TRUE(xvt_test::Click(win, PNT{300, 250}));
    ASSERT_EQ(Of(top, E_MOUSE_DOWN).size(), 1u);
    EXPECT_EQ(Of(top, E_MOUSE_DOWN)[0].v.mouse.where.h, 300);
}

TEST_F(Input, TrappedPointerGetsEveryMouseEventEvenOutside) {
    Probe* top = P("top");
    Probe* a = P("a");
    Probe* b = P("b");
    WINDOW win = MakeTop(top, Rect(100, 100, 400, 500), true);
    WINDOW wa = MakeChild(win, a, Rect(10, 10, 60, 110));
    WINDOW wb = MakeChild(win, b, Rect(100, 200, 200, 390));
    xvt_win_trap_pointer(wa);
    EXPECT_EQ(xvt_test::Trapped(), wa);
    a->events.clear();
    ASSERT_TRUE(xvt_test::MouseMove(wb, PNT{0, 0}, false));
    ASSERT_TRUE(xvt_test::Click(wb, PNT{5, 5}));
    EXPECT_TRUE(b->events.empty() || Of(b, E_MOUSE_DOWN).empty());
    auto moves = Of(a, E_MOUSE_MOVE);
    ASSERT_EQ(moves.size(), 1u);
    // wb starts at 200 across and 100 down in the parent, wa at 10 and 10, so the corner of wb is
    // 190, 90 seen from wa.
    EXPECT_EQ(moves[0].v.mouse.where.h, 190) << "in the trapped window's coordinates";
    EXPECT_EQ(moves[0].v.mouse.where.v, 90);
    ASSERT_EQ(Of(a, E_MOUSE_DOWN).size(), 1u);
    ASSERT_EQ(Of(a, E_MOUSE_UP).size(), 1u);

    // A press left of the trapped window gives negative coordinates.
    a->events.clear();
    ASSERT_TRUE(xvt_test::MouseMove(win, PNT{2, 3}, false));
    ASSERT_EQ(Of(a, E_MOUSE_MOVE).size(), 1u);
    // 2 in the parent less the 10 where wa starts gives -8.
    EXPECT_EQ(Of(a, E_MOUSE_MOVE)[0].v.mouse.where.h, -8);

    // The pointer far beyond the 16-bit range (a huge virtual screen): the coordinates clamp
    // instead of wrapping round to the other side.
    struct Far {
        int root_x, root_y;
        int16_t h, v;
    } far[] = {{100000, 200, INT16_MAX, 90},
               {-100000, -70000, INT16_MIN, INT16_MIN},
               {40000, 70000, INT16_MAX, INT16_MAX}};
    Fl_Window* top_window = xvt_internal::Live(win)->top;
    for (const Far& f : far) {
        a->events.clear();
        // Fills in FLTK's current event by hand and dispatches it directly, so the position need
        // not exist on the display. Both the root position and the one relative to the window must
        // be set and must agree.
        Fl::e_x_root = f.root_x;
        Fl::e_y_root = f.root_y;
        Fl::e_x = f.root_x - top_window->x_root();
        Fl::e_y = f.root_y - top_window->y_root();
        Fl::e_state = 0;
        Fl::handle(FL_MOVE, top_window);
        auto far_moves = Of(a, E_MOUSE_MOVE);
        ASSERT_EQ(far_moves.size(), 1u) << f.root_x;
        EXPECT_EQ(far_moves[0].v.mouse.where.h, f.h) << f.root_x;
        EXPECT_EQ(far_moves[0].v.mouse.where.v, f.v) << f.root_y;
    }

    xvt_win_release_pointer();
    ASSERT_TRUE(xvt_test::Click(wb, PNT{5, 5}));
    // b's list was not cleared in this test, so a count of one also shows that no press reached b
    // while the trap was held.
    EXPECT_EQ(Of(b, E_MOUSE_DOWN).size(), 1u);

    // Destroying the trapped window releases the trap.
    xvt_win_trap_pointer(wb);
    // The trap is still set at this point. If it outlived its window, the click on wa below would
    // go nowhere.
    xvt_vobj_destroy(wb);
    EXPECT_EQ(xvt_test::Trapped(), NULL_WIN);
    a->events.clear();
    ASSERT_TRUE(xvt_test::Click(wa, PNT{1, 1}));
    EXPECT_EQ(Of(a, E_MOUSE_DOWN).size(), 1u);
}

// A window whose object went (its app data set back to 0) can take no event: a trap it holds
// would swallow every mouse event of the application, so the next one drops it.
TEST_F(Input, ATrapHeldByAWindowThatLostItsObjectIsDropped) {
    Probe* top = P("top");
    Probe* a = P("a");
    Probe* b = P("b");
    WINDOW win = MakeTop(top, Rect(100, 100, 400, 500), true);
    WINDOW wa = MakeChild(win, a, Rect(10, 10, 60, 110));
    WINDOW wb = MakeChild(win, b, Rect(100, 200, 200, 390));
    xvt_win_trap_pointer(wa);
    xvt_vobj_set_data(wa, 0);
    b->events.clear();
    // One click does both: it finds that the trap's holder has no object, drops the trap and is
    // still delivered to wb.
    ASSERT_TRUE(xvt_test::Click(wb, PNT{5, 5}));
    EXPECT_EQ(Of(b, E_MOUSE_DOWN).size(), 1u) << "the click reaches the window under it";
    EXPECT_EQ(Of(b, E_MOUSE_UP).size(), 1u);
    EXPECT_EQ(xvt_test::Trapped(), NULL_WIN);
    EXPECT_TRUE(xvt_vobj_is_valid(wa)) << "the window itself stays";

    // A window with an object keeps its trap.
    xvt_win_trap_pointer(wb);
    a->events.clear();
    ASSERT_TRUE(xvt_test::Click(wa, PNT{1, 1}));
    // The first click is still in b's list, so the trapped press makes two.
    EXPECT_EQ(Of(b, E_MOUSE_DOWN).size(), 2u);
    EXPECT_EQ(xvt_test::Trapped(), wb);
    xvt_win_release_pointer();
}

TEST_F(Input, CodeBuiltWindowsDoTabAndEnterThemselves) {
    Probe* form = P("form");
    WINDOW win = MakeTop(form, Rect(100, 100, 400, 500), true);
    RCT r1 = Rect(10, 10, 34, 200), r2 = Rect(40, 10, 64, 200), rb = Rect(80, 10, 105, 100);
    // Enter would have a button to press here, since OK is made with CTL_FLAG_DEFAULT below. That
    // gives the later check for missing E_CONTROL events its meaning.
    WINDOW e1 = xvt_ctl_create(WC_EDIT, &r1, "", win, 0, 0, 1);
    WINDOW e2 = xvt_ctl_create(WC_EDIT, &r2, "", win, 0, 0, 2);
    WINDOW ok = xvt_ctl_create(WC_PUSHBUTTON, &rb, "OK", win, CTL_FLAG_DEFAULT, 0, 3);
    ASSERT_TRUE(e1 && e2 && ok);
    xvt_scr_set_focus_vobj(e1);
    form->events.clear();
    // The key to press, whether shift is held, and the code expected in E_CHAR. Shift with Tab
    // becomes a code of its own, K_BTAB.
    struct Case {
        int key;
        bool shift;
        int32_t code;
    } passed[] = {{K_TAB, false, K_TAB},
                  {K_TAB, true, K_BTAB},
                  {K_ENTER, false, K_ENTER},
                  {K_ESC, false, K_ESC}};
    for (const Case& c : passed) {
        ASSERT_TRUE(xvt_test::PressKey(c.key, c.shift));
    }
    auto chars = Of(form, E_CHAR);
    // Stops the test on a wrong count, because the loop below indexes the list up to 3.
    ASSERT_EQ(chars.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(chars[i].v.chr.ch, passed[i].code);
    }
    EXPECT_TRUE(chars[1].v.chr.shift);
    // Neither Tab nor shift with Tab moved the focus to e2; the form gets the keys and has to move
    // it itself.
    EXPECT_EQ(xvt_scr_get_focus_vobj(), e1) << "no native navigation here";
    EXPECT_TRUE(Of(form, E_CONTROL).empty()) << "Enter does not press the default button";
    EXPECT_TRUE(Of(form, E_CLOSE).empty());

    // Other keys stay with the edit.
    form->events.clear();
    // The edit has the focus and uses up the letter, so the form hears nothing of it.
    ASSERT_TRUE(xvt_test::PressKey('x'));
    EXPECT_TRUE(Of(form, E_CHAR).empty());
}

TEST_F(Input, KeysToAFocusedChildWindow) {
    Probe* top = P("top");
    Probe* grid = P("grid");
    WINDOW win = MakeTop(top, Rect(100, 100, 400, 500), true);
    WINDOW child = MakeChild(win, grid, Rect(10, 10, 110, 210));
    xvt_scr_set_focus_vobj(child);
    EXPECT_EQ(xvt_scr_get_focus_vobj(), child);
    // The list must not be empty, since back() is undefined on an empty vector.
    ASSERT_FALSE(Of(grid, E_FOCUS).empty());
    EXPECT_TRUE(Of(grid, E_FOCUS).back().v.active);
    grid->events.clear();
    // int{'a'} gives the letter the same type as the key codes; a braced list in a range for needs
    // one common type.
    for (int key : {K_UP, K_DOWN, K_RIGHT, K_LEFT, K_PREV, K_NEXT, int{'a'}}) {
        ASSERT_TRUE(xvt_test::PressKey(key));
    }
    // Control is held here: the event still carries the letter 'b', with the control flag set
    // beside it.
    ASSERT_TRUE(xvt_test::PressKey('b', false, true));
    auto chars = Of(grid, E_CHAR);
    ASSERT_EQ(chars.size(), 8u);
    std::vector<int32_t> codes;
    for (const EVENT& e : chars) {
        codes.push_back(e.v.chr.ch);
    }
    EXPECT_EQ(codes,
              (std::vector<int32_t>{K_UP, K_DOWN, K_RIGHT, K_LEFT, K_PREV, K_NEXT, 'a', 'b'}));
    EXPECT_TRUE(chars.back().v.chr.control);
}

TEST_F(Input, FocusEventsForChildrenAndTopLevels) {
    Probe* p1 = P("one");
    Probe* p2 = P("two");
    Probe* c1 = P("c1");
    WINDOW w1 = MakeTop(p1, Rect(100, 100, 300, 300), true);
    WINDOW w2 = MakeTop(p2, Rect(100, 400, 300, 600), true);
    WINDOW child = MakeChild(w1, c1);
    xvt_scr_set_focus_vobj(child);
    // The focus is on the child, but the top window reported is the one that contains it.
    EXPECT_EQ(xvt_scr_get_focus_topwin(), w1);
    ASSERT_FALSE(Of(p1, E_FOCUS).empty());
    EXPECT_TRUE(Of(p1, E_FOCUS).back().v.active);
    c1->events.clear();
    p1->events.clear();
    // Moving the focus to another top-level window takes it from the child and from the child's
    // parent, and each hears of it once.
    xvt_scr_set_focus_vobj(w2);
    EXPECT_EQ(xvt_scr_get_focus_topwin(), w2);
    ASSERT_EQ(Of(c1, E_FOCUS).size(), 1u);
    EXPECT_FALSE(Of(c1, E_FOCUS)[0].v.active);
    ASSERT_EQ(Of(p1, E_FOCUS).size(), 1u);
    EXPECT_FALSE(Of(p1, E_FOCUS)[0].v.active);
    ASSERT_FALSE(Of(p2, E_FOCUS).empty());
    EXPECT_TRUE(Of(p2, E_FOCUS).back().v.active);
    // Focus on a destroyed window is forgotten, not reported.
    xvt_scr_set_focus_vobj(child);
    xvt_vobj_destroy(child);
    xvt_test::Pump();
    EXPECT_NE(xvt_scr_get_focus_vobj(), child);
}

TEST_F(Input, DisabledTopLevelsTakeNoInputWithoutGreying) {
    Probe* top = P("top");
    Probe* pane = P("pane");
    WINDOW win = MakeTop(top, Rect(100, 100, 400, 500), true);
    WINDOW child = MakeChild(win, pane);
    RCT rb = Rect(150, 10, 175, 100);
    WINDOW button = xvt_ctl_create(WC_PUSHBUTTON, &rb, "Go", win, 0, 0, 7);
    xvt_vobj_set_enabled(win, FALSE);
    top->events.clear();
    pane->events.clear();
    // The helpers return true even though the window is disabled, so the empty lists below are the
    // real check.
    EXPECT_TRUE(xvt_test::Click(child, PNT{5, 5}));
    EXPECT_TRUE(xvt_test::ClickControl(button));
    // Focus is put on a child of the disabled window, and the key is still not delivered: the
    // block covers everything inside.
    xvt_scr_set_focus_vobj(child);
    EXPECT_TRUE(xvt_test::PressKey('a'));
    EXPECT_TRUE(Of(pane, E_MOUSE_DOWN).empty());
    EXPECT_TRUE(Of(pane, E_CHAR).empty());
    EXPECT_TRUE(Of(top, E_CONTROL).empty());
    EXPECT_TRUE(xvt_test::IsWidgetActive(button)) << "not greyed";

    xvt_vobj_set_enabled(win, TRUE);
    EXPECT_TRUE(xvt_test::ClickControl(button));
    // The count is exactly one because the click made while the window was disabled left no event
    // behind.
    EXPECT_EQ(Of(top, E_CONTROL).size(), 1u);

    // A disabled child blocks only itself: controls next to it still work.
    xvt_vobj_set_enabled(child, FALSE);
    pane->events.clear();
    EXPECT_TRUE(xvt_test::Click(child, PNT{5, 5}));
    EXPECT_TRUE(Of(pane, E_MOUSE_DOWN).empty());
    EXPECT_TRUE(xvt_test::ClickControl(button));
    // Counts from the clear near the start: one click after enabling the window again and this
    // one.
    EXPECT_EQ(Of(top, E_CONTROL).size(), 2u);
}

}  // namespace
}  // namespace kestrel::xvt_tests
