// Rectangles, moves and sizes, parents, attributes.

#include <gtest/gtest.h>

#include "tests/xvt/ui_fixture.h"

namespace kestrel::xvt_tests {
namespace {

using Geometry = UiTest;

// Checks where windows are, how big they are and what the layer reports about them, mostly by
// moving a window and reading its rectangles back. Rect takes top, left, bottom, right, while size
// events carry width and height, so the expected numbers swap places between the two. A Probe
// keeps the events of its own window and EventLog those of all probes, which WhoGot filters by
// type; tests clear them after the setup so that creation events do not count. The last tests need
// no window and check plain helpers.
bool Same(const RCT& a, const RCT& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

TEST_F(Geometry, TopLevelRectanglesAreInScreenCoordinatesChildrenInTheirParents) {
    Probe* top = P("top");
    Probe* child = P("child");
    WINDOW win = MakeTop(top, Rect(100, 50, 400, 450));
    WINDOW kid = MakeChild(win, child, Rect(20, 30, 70, 130));
    RCT r{};
    // Client rectangles start at 0, 0: the window is 400 - 100 = 300 high and 450 - 50 = 400 wide.
    ASSERT_NE(xvt_vobj_get_client_rect(win, &r), nullptr);
    EXPECT_TRUE(Same(r, Rect(0, 0, 300, 400)));
    ASSERT_NE(xvt_vobj_get_outer_rect(win, &r), nullptr);
    EXPECT_TRUE(Same(r, Rect(100, 50, 400, 450)));
    ASSERT_NE(xvt_vobj_get_client_rect(kid, &r), nullptr);
    EXPECT_TRUE(Same(r, Rect(0, 0, 50, 100)));
    ASSERT_NE(xvt_vobj_get_outer_rect(kid, &r), nullptr);
    EXPECT_TRUE(Same(r, Rect(20, 30, 70, 130)));

    // Moving the parent keeps the child where it is in the parent.
    RCT moved = Rect(10, 20, 310, 420);
    // The size stays 300 by 400; the position alone changes.
    xvt_vobj_move(win, &moved);
    ASSERT_NE(xvt_vobj_get_outer_rect(win, &r), nullptr);
    EXPECT_TRUE(Same(r, moved));
    ASSERT_NE(xvt_vobj_get_outer_rect(kid, &r), nullptr);
    EXPECT_TRUE(Same(r, Rect(20, 30, 70, 130)));

    EXPECT_EQ(xvt_vobj_get_parent(kid), win);
    EXPECT_EQ(xvt_vobj_get_parent(win), Screen());
    // Code that walks up through the parents relies on this NULL_WIN to stop.
    EXPECT_EQ(xvt_vobj_get_parent(Screen()), NULL_WIN) << "the climb to the top ends";
    ASSERT_NE(xvt_vobj_get_client_rect(Screen(), &r), nullptr);
    EXPECT_EQ(r.right, xvt_vobj_get_attr(NULL_WIN, ATTR_SCREEN_WIDTH));
    EXPECT_EQ(r.bottom, xvt_vobj_get_attr(NULL_WIN, ATTR_SCREEN_HEIGHT));
    ASSERT_NE(xvt_vobj_get_client_rect(Task(), &r), nullptr);
    EXPECT_EQ(r.right, xvt_vobj_get_attr(NULL_WIN, ATTR_SCREEN_WIDTH));
}

TEST_F(Geometry, SizeEventsFollowSizeChangesOnly) {
    Probe* top = P("top");
    Probe* child = P("child");
    WINDOW win = MakeTop(top, Rect(100, 100, 200, 300));
    WINDOW kid = MakeChild(win, child, Rect(0, 0, 10, 10));
    EventLog().clear();

    // Still 100 high and 200 wide, just 50 further down and to the right.
    RCT same_size = Rect(150, 150, 250, 350);
    xvt_vobj_move(win, &same_size);
    EXPECT_TRUE(WhoGot(E_SIZE).empty()) << "a move without a size change";

    RCT bigger = Rect(150, 150, 300, 400);
    xvt_vobj_move(win, &bigger);
    // The event is there without pumping the loop, so a move delivers E_SIZE before it returns.
    // The child kept its size and is not in the list.
    ASSERT_EQ(WhoGot(E_SIZE), (std::vector<std::string>{"top"}));
    // Width is 400 - 150 = 250 and height 300 - 150 = 150.
    EXPECT_EQ(top->events.back().v.size.width, 250);
    EXPECT_EQ(top->events.back().v.size.height, 150);

    RCT kid_bigger = Rect(5, 5, 25, 45);
    xvt_vobj_move(kid, &kid_bigger);
    EXPECT_EQ(child->events.back().type, E_SIZE);
    EXPECT_EQ(child->events.back().v.size.width, 40);
    EXPECT_EQ(child->events.back().v.size.height, 20);
}

TEST_F(Geometry, ASizeHandlerMayMoveItsWindowAndARunawayOneIsBounded) {
    // Centring on the first size, as the main window does: one more E_SIZE, then quiet.
    Probe* centred = P("centred");
    bool centring = true;
    centred->on = [&](WINDOW win, EVENT* ev) {
        if (ev->type == E_SIZE && centring) {
            // Cleared before the move, because the move calls this handler again before it
            // returns; cleared afterwards, the flag would still be set in the nested call.
            centring = false;
            RCT r = Rect(200, 300, 200 + ev->v.size.height + 10, 300 + ev->v.size.width + 10);
            xvt_vobj_move(win, &r);
        }
    };
    WINDOW win = MakeTop(centred, Rect(0, 0, 100, 100));
    ASSERT_NE(win, NULL_WIN);
    // One event comes from the creation at 100 by 100, the other from the handler's own move to
    // 110 by 110.
    EXPECT_EQ(WhoGot(E_SIZE).size(), 2u);
    RCT r{};
    xvt_vobj_get_client_rect(win, &r);
    EXPECT_EQ(r.right, 110);

    // A handler whose size never sticks must not recurse without end.
    Probe* runaway = P("runaway");
    runaway->on = [&](WINDOW w, EVENT* ev) {
        if (ev->type == E_SIZE) {
            // Each pass asks for one pixel more, 51, 52 and so on, so every move is a real size
            // change and nothing in the handler ends the chain.
            RCT grow = Rect(0, 0, ev->v.size.height + 1, ev->v.size.width + 1);
            xvt_vobj_move(w, &grow);
        }
    };
    // Drops the two size events of the first window, which would otherwise count against the limit
    // below.
    EventLog().clear();
    ASSERT_NE(MakeTop(runaway, Rect(0, 0, 50, 50)), NULL_WIN);
    // An upper bound and not an exact count: what matters is that creation returns and the chain
    // stops.
    EXPECT_LE(WhoGot(E_SIZE).size(), 8u);
}

TEST_F(Geometry, AttributesOfTheLayer) {
    // The screen's size is the display's, whatever display the tests run on.
    xvt_test::Pixels display = xvt_test::Capture();
    ASSERT_GT(display.width, 0);
    EXPECT_EQ(xvt_vobj_get_attr(NULL_WIN, ATTR_SCREEN_WIDTH), display.width);
    EXPECT_EQ(xvt_vobj_get_attr(NULL_WIN, ATTR_SCREEN_HEIGHT), display.height);
    // Replaces the reported size until 0, 0 is set, which brings the display's own size back.
    // Later checks depend on that reset.
    xvt_test::SetScreenSize(640, 480);
    EXPECT_EQ(xvt_vobj_get_attr(NULL_WIN, ATTR_SCREEN_WIDTH), 640);
    EXPECT_EQ(xvt_vobj_get_attr(NULL_WIN, ATTR_SCREEN_HEIGHT), 480);
    xvt_test::SetScreenSize(0, 0);
    EXPECT_EQ(xvt_vobj_get_attr(NULL_WIN, ATTR_SCREEN_WIDTH), display.width);

    // No window-manager frames; the menu bar is the only difference between outer and client.
    for (int32_t attr : {ATTR_DOCFRAME_WIDTH, ATTR_DOCFRAME_HEIGHT, ATTR_DLGFRAME_WIDTH,
                         ATTR_DLGFRAME_HEIGHT, ATTR_TITLE_HEIGHT}) {
        EXPECT_EQ(xvt_vobj_get_attr(NULL_WIN, attr), 0) << attr;
    }
    EXPECT_GT(xvt_vobj_get_attr(NULL_WIN, ATTR_MENU_HEIGHT), 0);
    EXPECT_EQ(xvt_vobj_get_attr(NULL_WIN, ATTR_CTL_VERT_SBAR_WIDTH), 16);
    EXPECT_GT(xvt_vobj_get_attr(NULL_WIN, ATTR_CTL_BUTTON_HEIGHT), 0);

    xvt_vobj_set_attr(NULL_WIN, ATTR_APP_FLAG_10008, 1);
    EXPECT_EQ(xvt_vobj_get_attr(NULL_WIN, ATTR_APP_FLAG_10008), 1);
    xvt_vobj_set_attr(NULL_WIN, ATTR_SUPPRESS_UPDATE_CHECK, 1);
    EXPECT_EQ(xvt_vobj_get_attr(NULL_WIN, ATTR_SUPPRESS_UPDATE_CHECK), 1);

    // Attribute 704 never stops painting.
    Probe* p = P("p");
    WINDOW win = MakeTop(p);
    // Lets events left over from creation arrive first, so that the log cleared next stays empty
    // until the update below.
    xvt_test::Pump();
    EventLog().clear();
    xvt_dwin_invalidate_rect(win, nullptr);
    // Paints at once, without the loop, and even though the window is hidden.
    // ATTR_SUPPRESS_UPDATE_CHECK is still 1 from above and does not hold the event back.
    xvt_dwin_update(win);
    EXPECT_EQ(WhoGot(E_UPDATE).size(), 1u);
}

// The hook is a plain function pointer and cannot capture anything, so it reports through this
// global. It starts false, so a hook that is not called fails the test too.
bool g_hook_saw_clean_data = false;
// Looks at the creation word before changing it, then adds its bit with an OR so that other bits
// stay as they are.
void FormStyle(void* data) {
    g_hook_saw_clean_data = *static_cast<uint32_t*>(data) == 0;
    *static_cast<uint32_t*>(data) |= kCreationDialogStyle;
}

// A window made while the creation hook sets bit 0 is a dialog-style form: it keeps its size,
// even with WSF_SIZE, and stays above the window below it. Without the bit it is neither.
TEST_F(Geometry, TheCreationHookMakesDialogStyleForms) {
    Probe* main = P("main");
    // This window must exist before the form, which is expected to stay above it.
    WINDOW main_win = MakeTop(main, Rect(50, 50, 300, 400), true);
    xvt_test::Pump();
    RCT r = Rect(100, 100, 300, 400);
    xvt_vobj_set_attr(NULL_WIN, ATTR_CREATION_HOOK, reinterpret_cast<long>(&FormStyle));
    Probe* form = P("form");
    WINDOW form_win =
        xvt_win_create(W_DOC, &r, "form", 0, Screen(), WSF_SIZE, EM_ALL, ProbeHandler, Data(form));
    // The hook applies to every window made while it is set, so it is removed before the plain one
    // is created with the same rectangle and flags.
    xvt_vobj_set_attr(NULL_WIN, ATTR_CREATION_HOOK, 0);
    Probe* plain = P("plain");
    WINDOW plain_win = xvt_win_create(W_DOC, &r, "plain", 0, Screen(), WSF_SIZE, EM_ALL,
                                      ProbeHandler, Data(plain));
    xvt_test::Pump();
    EXPECT_TRUE(g_hook_saw_clean_data) << "the creation data starts cleared";
    EXPECT_FALSE(xvt_test::IsResizable(form_win));
    EXPECT_EQ(xvt_test::TransientFor(form_win), main_win);
    EXPECT_TRUE(xvt_test::IsResizable(plain_win));
    EXPECT_EQ(xvt_test::TransientFor(plain_win), NULL_WIN);
}

// A sizable window stays sizable for the user after the program moved or resized it, and the
// user's resize reaches it as E_SIZE; a window without WSF_SIZE keeps the size the program
// gives it.
TEST_F(Geometry, ASizableWindowStaysSizableAfterTheProgramMovesIt) {
    struct Case {
        const char* name;
        uint32_t flags;
        bool sizable;
    };
    const Case cases[] = {{"sizable", WSF_SIZE, true}, {"fixed", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probe* p = P(c.name);
        RCT r = Rect(50, 50, 300, 400);
        WINDOW win =
            xvt_win_create(W_DOC, &r, c.name, 0, Screen(), c.flags, EM_ALL, ProbeHandler, Data(p));
        ASSERT_NE(win, NULL_WIN);
        // No call makes the window visible: with these flags it is shown by its creation, and the
        // loop has to run until that has happened.
        ASSERT_TRUE(xvt_test::RunUntil([&] { return xvt_test::IsShown(win); }, 10));
        EXPECT_EQ(xvt_test::IsResizable(win), c.sizable) << "as made";
        // Both rectangles change the size as well as the place: from 350 by 250 to 450 by 300,
        // then down to 310 by 220.
        for (RCT moved : {Rect(60, 70, 360, 520), Rect(80, 90, 300, 400)}) {
            xvt_vobj_move(win, &moved);
            xvt_test::Pump();
            EXPECT_EQ(xvt_test::IsResizable(win), c.sizable) << "after the program's move";
        }
        if (c.sizable) {
            // Size events of the program's own moves must not be taken for the user's.
            p->events.clear();
            ASSERT_TRUE(xvt_test::ResizeFromDesktop(win, 420, 330));
            // Searches all events, not just the last, so other sizes or events around the expected
            // one do no harm.
            auto sized = [&] {
                for (const EVENT& ev : p->events) {
                    if (ev.type == E_SIZE && ev.v.size.width == 420 && ev.v.size.height == 330) {
                        return true;
                    }
                }
                return false;
            };
            EXPECT_TRUE(xvt_test::RunUntil(sized, 10)) << "the user's size reaches the window";
            EXPECT_TRUE(xvt_test::IsResizable(win));
        }
        xvt_vobj_destroy(win);
    }
}

TEST_F(Geometry, TitlesVisibilityAndEnabling) {
    Probe* p = P("p");
    WINDOW win = MakeTop(p);
    char buf[6];
    xvt_vobj_set_title(win, "Kestrel plus");
    // Six bytes hold five characters and the terminator. The cut affects the copy alone: the
    // window is still found by its full title below.
    ASSERT_NE(xvt_vobj_get_title(win, buf, sizeof buf), nullptr);
    EXPECT_STREQ(buf, "Kestr") << "cut to the buffer, terminated";
    EXPECT_EQ(xvt_test::FindByTitle("Kestrel plus"), win);

    EXPECT_FALSE(xvt_test::IsVisible(win)) << "created hidden";
    xvt_vobj_set_visible(win, true);
    xvt_test::Pump();
    EXPECT_TRUE(xvt_test::IsVisible(win));
    EXPECT_TRUE(xvt_test::IsShown(win));
    EXPECT_EQ(xvt_test::ShownTitle(win), "Kestrel plus") << "the title bar's text";
    xvt_vobj_set_title(win, "Kestrel");
    xvt_test::Pump();
    EXPECT_EQ(xvt_test::ShownTitle(win), "Kestrel") << "a shown window's title follows";
    xvt_vobj_set_visible(win, false);
    // No pump is needed here: hiding takes effect before the call returns.
    EXPECT_FALSE(xvt_test::IsShown(win));

    // Hiding the window did not disable it; the two states are separate.
    EXPECT_TRUE(xvt_test::IsEnabled(win));
    xvt_vobj_set_enabled(win, false);
    EXPECT_FALSE(xvt_test::IsEnabled(win));
}

// PNT is horizontal first, so the point 20, 10 is the top left corner of this rectangle and 39, 29
// the last point inside. The right edge 40 and the bottom edge 30 are already outside, and a null
// rectangle contains nothing.
TEST(RectTest, HasPointUsesHalfOpenEdges) {
    RCT r = Rect(10, 20, 30, 40);
    EXPECT_TRUE(xvt_rect_has_point(&r, PNT{20, 10}));
    EXPECT_TRUE(xvt_rect_has_point(&r, PNT{39, 29}));
    EXPECT_FALSE(xvt_rect_has_point(&r, PNT{40, 15}));
    EXPECT_FALSE(xvt_rect_has_point(&r, PNT{25, 30}));
    EXPECT_FALSE(xvt_rect_has_point(&r, PNT{19, 15}));
    EXPECT_FALSE(xvt_rect_has_point(nullptr, PNT{0, 0}));
}

TEST(RectTest, WindowHandlesSurviveAByteBuffer) {
    char buffer[32] = {};
    // A made-up value in which the upper and lower halves differ, so a handle cut to 32 bits would
    // not compare equal.
    WINDOW win = reinterpret_cast<WINDOW>(uintptr_t{0x123456789ABCDEF0});
    xvt_store_window(buffer, win);
    EXPECT_EQ(xvt_load_window(buffer), win);
}

}  // namespace
}  // namespace kestrel::xvt_tests
