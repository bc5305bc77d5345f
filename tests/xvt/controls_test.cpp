// Controls and lists: E_CONTROL semantics, the list model and its widget mirror, the window
// scroll bar.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "tests/support/eventually.h"
#include "tests/support/test_root.h"
#include "tests/xvt/ui_fixture.h"
#include "xvt/native.h"
#include "xvt/resource.h"

namespace kestrel::xvt_tests {
namespace {

using Controls = UiTest;

// Copies the matching events out in the order the probe recorded them, so a test can index the
// result as a sequence. The copies stay valid when the test later clears the probe's own list.
std::vector<EVENT> Of(const Probe* p, int32_t type) {
    std::vector<EVENT> out;
    for (const EVENT& e : p->events) {
        if (e.type == type) {
            out.push_back(e);
        }
    }
    return out;
}

// The rectangle is taken by value because the create call wants its address, so callers can pass a
// temporary from Rect(). Rect() takes top, left, bottom, right: Rect(10, 10, 35, 110) is a control
// 25 high and 100 wide.
WINDOW Ctl(WINDOW parent, int32_t type, int32_t id, RCT r, const char* title = "",
           uint32_t flags = 0) {
    return xvt_ctl_create(type, &r, title, parent, flags, 0, id);
}

// A failed read comes back as an empty string, so an expected "" does not tell an empty title from
// no title. The text is copied into the returned string before the local buffer goes away.
std::string Title(WINDOW w) {
    char buf[256];
    return xvt_vobj_get_title(w, buf, sizeof buf) ? buf : "";
}

// A click reaches the program as an E_CONTROL event and changes no check mark; the program sets
// the marks itself through the xvt_ctl calls, and those send no event back. The test walks both
// directions on the same four controls.
TEST_F(Controls, ButtonsReportClicksAndCheckBoxesNeverToggleThemselves) {
    Probe* form = P("form");
    WINDOW win = MakeTop(form, Rect(100, 100, 400, 500), true);
    WINDOW push = Ctl(win, WC_PUSHBUTTON, 11, Rect(10, 10, 35, 110), "Go");
    WINDOW check = Ctl(win, WC_CHECKBOX, 12, Rect(50, 10, 75, 150), "Check");
    WINDOW radio_a = Ctl(win, WC_RADIOBUTTON, 13, Rect(80, 10, 105, 150), "A");
    WINDOW radio_b = Ctl(win, WC_RADIOBUTTON, 14, Rect(110, 10, 135, 150), "B", CTL_FLAG_CHECKED);
    ASSERT_TRUE(push && check && radio_a && radio_b);
    EXPECT_EQ(xvt_win_get_ctl(win, 12), check);
    // No control here has the id 99, and an unknown id answers NULL_WIN.
    EXPECT_EQ(xvt_win_get_ctl(win, 99), NULL_WIN);
    EXPECT_EQ(xvt_vobj_get_parent(check), win);
    EXPECT_TRUE(Of(form, E_CREATE).size() == 1) << "controls get no E_CREATE of their own";
    // Drops what creating the window and its controls recorded, so that index 0 below is the first
    // click.
    form->events.clear();

    ASSERT_TRUE(xvt_test::ClickControl(push));
    ASSERT_TRUE(xvt_test::ClickControl(check));
    ASSERT_TRUE(xvt_test::ClickControl(radio_a));
    auto controls = Of(form, E_CONTROL);
    ASSERT_EQ(controls.size(), 3u);
    EXPECT_EQ(controls[0].v.ctl.id, 11);
    EXPECT_EQ(controls[0].v.ctl.ci.type, WC_PUSHBUTTON);
    EXPECT_EQ(controls[0].v.ctl.ci.win, push);
    EXPECT_EQ(controls[1].v.ctl.id, 12);
    EXPECT_EQ(controls[2].v.ctl.id, 13);
    EXPECT_FALSE(xvt_ctl_is_checked(check)) << "the dialog toggles, not the box";
    EXPECT_FALSE(xvt_ctl_is_checked(radio_a));
    // This button was created with CTL_FLAG_CHECKED. The click on its neighbour has not cleared
    // it, since exclusion within a group is also left to the program.
    EXPECT_TRUE(xvt_ctl_is_checked(radio_b));

    form->events.clear();
    xvt_ctl_set_checked(check, TRUE);
    // The group names every button that takes part: the one passed first is checked and the others
    // in the array are cleared. The 2 is the length of the array.
    WINDOW group[] = {radio_a, radio_b};
    xvt_ctl_check_radio_button(radio_a, group, 2);
    EXPECT_TRUE(xvt_ctl_is_checked(check));
    EXPECT_TRUE(xvt_ctl_is_checked(radio_a));
    EXPECT_FALSE(xvt_ctl_is_checked(radio_b));
    // Lets anything still queued arrive first; without it a late event would slip past the check
    // for an empty list.
    xvt_test::Pump();
    EXPECT_TRUE(Of(form, E_CONTROL).empty()) << "program changes send nothing";

    // A disabled control greys and takes no clicks; a hidden one neither.
    xvt_vobj_set_enabled(push, FALSE);
    EXPECT_FALSE(xvt_test::IsWidgetActive(push));
    // The helper answers true although the control is disabled, so its result does not show that
    // the control reacted. Whether a click had an effect is read from the event list, which has
    // been left to collect since the clear above and must still be empty after both clicks.
    EXPECT_TRUE(xvt_test::ClickControl(push));
    xvt_vobj_set_visible(check, FALSE);
    EXPECT_TRUE(xvt_test::ClickControl(check));
    EXPECT_TRUE(Of(form, E_CONTROL).empty());
}

// Every control that takes the keyboard shows that it has it, whatever it holds (an empty list
// too): the user sees where Tab went. Each control is drawn with the focus on it and with the
// focus on another one; the two pictures of its area differ.
TEST_F(Controls, EveryControlThatTakesTheFocusShowsIt) {
    Probe* form = P("form");
    WINDOW win = MakeTop(form, Rect(100, 100, 400, 560), true);
    // Holds the focus for the comparison picture. It lies below all the controls under test, from
    // row 250 where they end at 220 or higher, so its own caret and focus mark stay out of the
    // compared area.
    WINDOW elsewhere = Ctl(win, WC_EDIT, 1, Rect(250, 10, 275, 150), "");
    // The entries field tells whether the list gets two lines before it is drawn; the empty list
    // leaves it false to show that the cue does not depend on a row being there.
    const struct {
        const char* name;
        int32_t type;
        RCT rect;
        const char* title;
        bool entries;
        uint32_t flags;
    } cases[] = {
        {"push button", WC_PUSHBUTTON, Rect(10, 10, 35, 110), "Go", false, 0},
        {"default push button", WC_PUSHBUTTON, Rect(10, 130, 35, 230), "OK", false,
         CTL_FLAG_DEFAULT},
        {"check box", WC_CHECKBOX, Rect(50, 10, 75, 150), "Check", false, 0},
        {"radio button", WC_RADIOBUTTON, Rect(80, 10, 105, 150), "Radio", false, 0},
        {"empty list", WC_LBOX, Rect(10, 250, 110, 400), "", false, 0},
        {"list", WC_LBOX, Rect(120, 250, 160, 400), "", true, 0},  // with a scroll bar
        {"list button", WC_LISTBUTTON, Rect(120, 10, 220, 150), "", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each pass reuses the id 20, which works because the control is destroyed at the end of
        // the pass.
        WINDOW ctl = Ctl(win, c.type, 20, c.rect, c.title, c.flags);
        ASSERT_NE(ctl, NULL_WIN);
        if (c.entries) {
            for (const char* entry : {"First", "Second"}) {
                ASSERT_TRUE(xvt_list_add(ctl, -1, entry));
            }
        }
        RCT outer{};
        xvt_vobj_get_outer_rect(ctl, &outer);
        // Windows of other programs that the display maps meanwhile can take the keyboard from
        // this one: each picture is taken while the focus is where it should be.
        const auto pictureWithFocusOn = [win](WINDOW focused, xvt_test::Pixels& picture) {
            // A try counts when the focus was on the wanted control both before and after the
            // capture. The second check throws away a picture during which the focus may have been
            // lost; the next try then overwrites it.
            return testing::Eventually([&] {
                xvt_scr_set_focus_vobj(focused);
                xvt_test::Pump();
                if (xvt_scr_get_focus_vobj() != focused) {
                    return false;
                }
                picture = xvt_test::Capture(win);
                return xvt_scr_get_focus_vobj() == focused;
            });
        };
        xvt_test::Pixels without;
        // The control already exists in this first picture, so the two pictures differ by the
        // focus and not by the control's presence.
        ASSERT_TRUE(pictureWithFocusOn(elsewhere, without));
        xvt_test::Pixels with;
        ASSERT_TRUE(pictureWithFocusOn(ctl, with)) << "the control never kept the focus";
        // Counts differing pixels inside the control's outer rectangle, right and bottom edges
        // excluded. For the first push button that is 25 rows of 100 columns, 2500 pixels, of
        // which more than 8 must differ.
        int32_t changed = 0;
        for (int32_t y = outer.top; y < outer.bottom; ++y) {
            for (int32_t x = outer.left; x < outer.right; ++x) {
                changed += with.At(x, y) != without.At(x, y) ? 1 : 0;
            }
        }
        EXPECT_GT(changed, 8) << "no focus cue";
        // Keeps pictures for a person to look at: focus_list.png for the filled list,
        // focus_list_empty.png for the empty one, and focus_button.png for the default button
        // below.
        if (c.type == WC_LBOX) {
            EXPECT_TRUE(xvt_test::SavePng(
                with, testing::TestRoot() + "/focus_list" + (c.entries ? "" : "_empty") + ".png"));
        }
        if (c.flags & CTL_FLAG_DEFAULT) {
            EXPECT_TRUE(xvt_test::SavePng(with, testing::TestRoot() + "/focus_button.png"));
        }
        xvt_vobj_destroy(ctl);
    }
}

// Flags given at creation take effect without a further call, and the rectangle given is the one
// read back. The same disabled button is then moved and retitled, which being disabled does not
// prevent.
TEST_F(Controls, CreationFlagsAndGeometry) {
    Probe* form = P("form");
    WINDOW win = MakeTop(form, Rect(100, 100, 400, 500), true);
    WINDOW off = Ctl(win, WC_PUSHBUTTON, 1, Rect(10, 10, 35, 110), "Off", CTL_FLAG_DISABLED);
    WINDOW hidden = Ctl(win, WC_TEXT, 2, Rect(40, 10, 60, 200), "Right", CTL_FLAG_INVISIBLE);
    WINDOW drop = Ctl(win, WC_LISTBUTTON, 3, Rect(70, 10, 200, 160));
    EXPECT_FALSE(xvt_test::IsEnabled(off));
    EXPECT_FALSE(xvt_test::IsWidgetActive(off));
    EXPECT_FALSE(xvt_test::IsVisible(hidden));
    RCT r{};
    xvt_vobj_get_outer_rect(off, &r);
    EXPECT_EQ(r.top, 10);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.bottom, 35);
    EXPECT_EQ(r.right, 110);
    // A list button's outer rectangle includes its dropped list; the native one does not.
    xvt_vobj_get_outer_rect(drop, &r);
    // The rectangle given runs from 70 to 200, so the outer height is 130 with the dropped part
    // counted in.
    EXPECT_EQ(r.bottom - r.top, 130);
    native::RECT nr{};
    ASSERT_TRUE(native::GetWindowRect(native::FromWindow(drop), &nr));
    // The native rectangle covers just the closed control, whose height comes from the attribute
    // and not from the rectangle passed at creation. Code that lays out controls by the native
    // size must expect this difference.
    EXPECT_EQ(nr.bottom - nr.top, xvt_vobj_get_attr(NULL_WIN, ATTR_CTL_LISTBUTTON_HEIGHT));
    RCT moved = Rect(20, 30, 45, 230);
    xvt_vobj_move(off, &moved);
    xvt_vobj_get_outer_rect(off, &r);
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.right, 230);
    xvt_vobj_set_title(off, "New");
    EXPECT_EQ(Title(off), "New");
    // Two creations that must be refused: one without a parent window, one whose type is that of a
    // window and not of a control. Both answer NULL_WIN.
    EXPECT_EQ(xvt_ctl_create(WC_PUSHBUTTON, &moved, "x", NULL_WIN, 0, 0, 5), NULL_WIN);
    EXPECT_EQ(xvt_ctl_create(W_DOC, &moved, "x", win, 0, 0, 5), NULL_WIN);
}

// An edit reports what the user does to it, typing and focus changes, through the same E_CONTROL
// event; focus_change tells the two apart and active tells gaining from losing. Text set by the
// program is not reported.
TEST_F(Controls, EditsReportTypingAndFocusButNotProgramText) {
    Probe* form = P("form");
    WINDOW win = MakeTop(form, Rect(100, 100, 400, 500), true);
    WINDOW edit = Ctl(win, WC_EDIT, 21, Rect(10, 10, 34, 200), "start");
    WINDOW other = Ctl(win, WC_EDIT, 22, Rect(40, 10, 64, 200));
    EXPECT_EQ(Title(edit), "start");
    form->events.clear();
    xvt_vobj_set_title(edit, "loaded");
    xvt_test::Pump();
    EXPECT_EQ(Title(edit), "loaded");
    EXPECT_TRUE(Of(form, E_CONTROL).empty()) << "program text sends nothing";

    xvt_scr_set_focus_vobj(edit);
    EXPECT_EQ(xvt_scr_get_focus_vobj(), edit);
    EXPECT_EQ(xvt_scr_get_focus_topwin(), win);
    // No Pump stands between setting the focus and reading the events: the focus event is
    // delivered inside the call itself. A handler can therefore run before xvt_scr_set_focus_vobj
    // returns.
    auto focus = Of(form, E_CONTROL);
    ASSERT_EQ(focus.size(), 1u);
    EXPECT_TRUE(focus[0].v.ctl.ci.v.edit.focus_change);
    EXPECT_TRUE(focus[0].v.ctl.ci.v.edit.active);

    form->events.clear();
    // "loaded" has six characters, so an empty selection at 6 puts the caret behind the last one
    // and the typed "ab" gives "loadedab". With the caret elsewhere, or with text selected, the
    // result would differ.
    xvt_ctl_set_text_sel(edit, 6, 6);  // caret at the end
    ASSERT_TRUE(xvt_test::Type("ab"));
    EXPECT_EQ(Title(edit), "loadedab");
    auto typed = Of(form, E_CONTROL);
    ASSERT_EQ(typed.size(), 2u) << "one event per change";
    EXPECT_FALSE(typed[0].v.ctl.ci.v.edit.focus_change);

    // Focus moves on: the edit hears it lost the focus, the other that it gained it.
    form->events.clear();
    xvt_scr_set_focus_vobj(other);
    auto moved = Of(form, E_CONTROL);
    // The order matters to programs that validate on leaving: the loss is reported before the
    // gain, here id 21 and then id 22.
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[0].v.ctl.id, 21);
    EXPECT_FALSE(moved[0].v.ctl.ci.v.edit.active);
    EXPECT_EQ(moved[1].v.ctl.id, 22);
    EXPECT_TRUE(moved[1].v.ctl.ci.v.edit.active);
}

// A handler that gives the focus back while the move to another control is still under way must
// have the last word. This is how a form keeps the user in a field whose content it rejects.
TEST_F(Controls, AnEditRefusingToLoseTheFocusWins) {
    Probe* form = P("form");
    WINDOW win = MakeTop(form, Rect(100, 100, 400, 500), true);
    WINDOW edit = Ctl(win, WC_EDIT, 1, Rect(10, 10, 34, 200), "bad");
    WINDOW other = Ctl(win, WC_EDIT, 2, Rect(40, 10, 64, 200));
    xvt_scr_set_focus_vobj(edit);
    // Reacts to the loss of focus and ignores the gain. Without the test on active, the event for
    // the edit getting the focus back would set off the handler again.
    form->on = [&](WINDOW, EVENT* ev) {
        if (ev->type == E_CONTROL && ev->v.ctl.id == 1 && ev->v.ctl.ci.v.edit.focus_change &&
            !ev->v.ctl.ci.v.edit.active) {
            xvt_scr_beep();
            xvt_scr_set_focus_vobj(edit);  // validation failed: back to the edit
        }
    };
    int32_t beeps = xvt_test::BeepCount();
    xvt_scr_set_focus_vobj(other);
    xvt_test::Pump();
    EXPECT_EQ(xvt_scr_get_focus_vobj(), edit);
    // Exactly one beep more than before: the edit was told of its loss once, and the return of the
    // focus did not start a second round.
    EXPECT_EQ(xvt_test::BeepCount(), beeps + 1);
}

// Follows one list through its model calls, index by index, with a look at the widget to see that
// it mirrors the model. A second list, created with CTL_FLAG_MULTIPLE, shows how selection differs
// when several entries may be marked.
TEST_F(Controls, ListModelReadsAndProgramSelection) {
    Probe* form = P("form");
    WINDOW win = MakeTop(form, Rect(100, 100, 400, 500), true);
    WINDOW list = Ctl(win, WC_LBOX, 31, Rect(10, 10, 200, 200));
    EXPECT_EQ(xvt_list_get_sel_index(list), -1);
    EXPECT_TRUE(xvt_list_add(list, -1, "beta"));
    // Position 0 puts the entry ahead of "beta", whereas -1 appends.
    EXPECT_TRUE(xvt_list_add(list, 0, "alpha"));
    EXPECT_TRUE(xvt_list_add(list, 99, "@gamma & /delta"));  // beyond the end: appended
    EXPECT_EQ(xvt_list_count_all(list), 3);
    // Deliberately small: eight bytes hold seven characters and the terminator, so "@gamma &
    // /delta" reads back as "@gamma " while "alpha" fits whole.
    char buf[8];
    EXPECT_STREQ(xvt_list_get_elt(list, 0, buf, sizeof buf), "alpha");
    EXPECT_STREQ(xvt_list_get_elt(list, 2, buf, sizeof buf), "@gamma ") << "cut to the buffer";
    // Three entries have the indexes 0 to 2; an index past the end answers null and not an empty
    // string.
    EXPECT_EQ(xvt_list_get_elt(list, 3, buf, sizeof buf), nullptr);
    // "@", "&" and "/" can each have a special meaning in FLTK's menu or browser labels, as
    // symbol, shortcut or submenu. The entry holds all three, so it would show changed if one were
    // passed on unescaped.
    EXPECT_EQ(xvt_test::ShownEntries(list),
              (std::vector<std::string>{"alpha", "beta", "@gamma & /delta"}))
        << "entries are shown literally";

    xvt_list_set_sel(list, 1, TRUE);
    EXPECT_TRUE(xvt_list_is_sel(list, 1));
    EXPECT_EQ(xvt_list_get_sel_index(list), 1);
    EXPECT_STREQ(xvt_list_get_first_sel(list, buf, sizeof buf), "beta");
    xvt_list_set_sel(list, 2, TRUE);  // single selection: moves
    EXPECT_EQ(xvt_list_count_sel(list), 1);
    EXPECT_EQ(xvt_list_get_sel_index(list), 2);
    // The selected entry was at 2; with the one at 0 gone it sits at 1.
    EXPECT_TRUE(xvt_list_rem(list, 0));
    EXPECT_EQ(xvt_list_get_sel_index(list), 1) << "the selection follows its entry";
    // With FALSE, the index -1 stands for the whole list and clears whatever is selected.
    xvt_list_set_sel(list, -1, FALSE);
    EXPECT_EQ(xvt_list_count_sel(list), 0);
    EXPECT_EQ(xvt_list_get_first_sel(list, buf, sizeof buf), nullptr);
    EXPECT_TRUE(xvt_list_clear(list));
    EXPECT_EQ(xvt_list_count_all(list), 0);
    // The list is empty by now, so even index 0 is out of range and the call reports failure.
    EXPECT_FALSE(xvt_list_rem(list, 0));
    xvt_test::Pump();
    EXPECT_TRUE(Of(form, E_CONTROL).empty());

    WINDOW multi = Ctl(win, WC_LBOX, 32, Rect(10, 210, 200, 390), "", CTL_FLAG_MULTIPLE);
    for (const char* t : {"a", "b", "c"}) {
        EXPECT_TRUE(xvt_list_add(multi, -1, t));
    }
    xvt_list_set_sel(multi, 0, TRUE);
    xvt_list_set_sel(multi, 2, TRUE);
    EXPECT_EQ(xvt_list_count_sel(multi), 2);
    // Clearing one mark leaves the other alone. With 0 cleared, the selected index read back is 2,
    // the entry still marked.
    xvt_list_set_sel(multi, 0, FALSE);
    EXPECT_EQ(xvt_list_get_sel_index(multi), 2);
}

// Checks the same order of events at three depths: through the test helper that picks an entry,
// through a click handed to FLTK, and through a double click that comes by way of the display.
TEST_F(Controls, ListClickThenDoubleClick) {
    Probe* form = P("form");
    WINDOW win = MakeTop(form, Rect(100, 100, 400, 500), true);
    WINDOW list = Ctl(win, WC_LBOX, 31, Rect(10, 10, 200, 200));
    for (const char* t : {"one", "two", "three"}) {
        EXPECT_TRUE(xvt_list_add(list, -1, t));
    }
    form->events.clear();
    // The last argument asks for a double click, which yields two events: a handler that acts on
    // single clicks will have run before it hears of the double one.
    ASSERT_TRUE(xvt_test::ChooseEntry(list, 1, true));
    auto ev = Of(form, E_CONTROL);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_FALSE(ev[0].v.ctl.ci.v.lbox.dbl_click) << "the single click comes first";
    EXPECT_TRUE(ev[1].v.ctl.ci.v.lbox.dbl_click);
    EXPECT_EQ(xvt_list_get_sel_index(list), 1);

    // A real click on the first row, through FLTK.
    form->events.clear();
    // The point is relative to the list, horizontal part first: 8 pixels down falls in the first
    // row.
    ASSERT_TRUE(xvt_test::Click(list, PNT{20, 8}));
    EXPECT_EQ(xvt_list_get_sel_index(list), 0);
    ASSERT_EQ(Of(form, E_CONTROL).size(), 1u);

    // A real double click on the third row, from the display: the click, then the double click.
    xvt_test::Pump();
    form->events.clear();
    // The row height is asked for and not assumed, so that the point below lands in the third row:
    // two full rows and 8 pixels more. With a row of 16 pixels that would be 40.
    int32_t row = xvt_vobj_get_attr(NULL_WIN, ATTR_CTL_LIST_LINE_HEIGHT);
    ASSERT_TRUE(
        xvt_test::DoubleClickThroughDisplay(list, PNT{20, static_cast<int16_t>(2 * row + 8)}));
    ev = Of(form, E_CONTROL);
    // Events by way of the display may come in greater number than two, so the checks fix the
    // first, the last and the count of double clicks, which must be one.
    ASSERT_GE(ev.size(), 2u);
    EXPECT_FALSE(ev.front().v.ctl.ci.v.lbox.dbl_click);
    EXPECT_TRUE(ev.back().v.ctl.ci.v.lbox.dbl_click);
    EXPECT_EQ(std::count_if(ev.begin(), ev.end(),
                            [](const EVENT& e) { return e.v.ctl.ci.v.lbox.dbl_click; }),
              1);
    EXPECT_EQ(xvt_list_get_sel_index(list), 2);
}

// While a list is suspended its model takes entries and answers reads as usual, but the widget is
// not touched; resuming brings it up to date in one go. Code that fills a long list relies on both
// halves.
TEST_F(Controls, SuspendedListsFillFastAndShowOnResume) {
    Probe* form = P("form");
    WINDOW win = MakeTop(form, Rect(100, 100, 400, 500), true);
    WINDOW list = Ctl(win, WC_LBOX, 1, Rect(10, 10, 200, 380));
    xvt_list_suspend(list);
    char buf[32];
    for (int i = 0; i < 5000; ++i) {
        std::string line = "line " + std::to_string(i);
        ASSERT_TRUE(xvt_list_add(list, -1, line.c_str()));
        // The window classes read every entry back on each add; reads stay cheap.
        ASSERT_STREQ(xvt_list_get_elt(list, i, buf, sizeof buf), line.c_str());
    }
    EXPECT_EQ(xvt_list_count_all(list), 5000);
    EXPECT_TRUE(xvt_test::ShownEntries(list).empty()) << "the widget waits";
    xvt_list_resume(list);
    // Read straight after the resume, without a Pump: the widget must be complete when the call
    // returns.
    auto shown = xvt_test::ShownEntries(list);
    ASSERT_EQ(shown.size(), 5000u);
    EXPECT_EQ(shown[4999], "line 4999");
}

// Lists filled entry by entry, as the log viewers fill them, show exactly what the model holds:
// a selection made early survives the widget's items moving as they grow, and selecting each
// new entry leaves one selected.
TEST_F(Controls, ListsFilledEntryByEntryShowTheirModel) {
    Probe* form = P("form");
    WINDOW win = MakeTop(form, Rect(100, 100, 400, 500), true);
    for (int32_t type : {WC_LBOX, WC_LISTBUTTON}) {
        WINDOW list = Ctl(win, type, 1, Rect(10, 10, 200, 380));
        EXPECT_TRUE(xvt_list_add(list, -1, "first"));
        xvt_list_set_sel(list, 0, TRUE);
        for (int32_t i = 1; i < 3000; ++i) {
            EXPECT_TRUE(xvt_list_add(list, -1, ("line " + std::to_string(i)).c_str()));
        }
        // The list now holds 3000 entries, and the mark set when there was just one must still be
        // on index 0. The check covers both types, as the loop runs over a list box and a list
        // button.
        EXPECT_EQ(xvt_test::ShownSelection(list), (std::vector<int32_t>{0})) << type;
        // Continues from 3000 to 3999, selecting each new entry. A mark left behind on an earlier
        // entry would show up in the comparison with {3999}.
        for (int32_t i = 3000; i < 4000; ++i) {
            EXPECT_TRUE(xvt_list_add(list, -1, ("line " + std::to_string(i)).c_str()));
            xvt_list_set_sel(list, i, TRUE);
        }
        std::vector<std::string> shown = xvt_test::ShownEntries(list);
        ASSERT_EQ(shown.size(), 4000u) << type;
        EXPECT_EQ(shown[0], "first");
        EXPECT_EQ(shown[3999], "line 3999");
        EXPECT_EQ(xvt_test::ShownSelection(list), (std::vector<int32_t>{3999})) << type;
        EXPECT_EQ(xvt_list_count_sel(list), 1) << type;
        // Removing the first entry shifts the selected one from 3999 to 3998. Selecting 5
        // afterwards must clear the mark at its shifted place.
        EXPECT_TRUE(xvt_list_rem(list, 0));
        xvt_list_set_sel(list, 5, TRUE);
        EXPECT_EQ(xvt_test::ShownSelection(list), (std::vector<int32_t>{5})) << type;
        EXPECT_EQ(xvt_list_get_sel_index(list), 5) << type;
        xvt_list_set_sel(list, 5, FALSE);
        EXPECT_TRUE(xvt_test::ShownSelection(list).empty()) << type;
        EXPECT_EQ(xvt_list_get_sel_index(list), -1) << type;
        xvt_vobj_destroy(list);
    }
}

TEST_F(Controls, ListButtonsAndListEdits) {
    Probe* form = P("form");
    WINDOW win = MakeTop(form, Rect(100, 100, 400, 500), true);
    WINDOW drop = Ctl(win, WC_LISTBUTTON, 41, Rect(10, 10, 150, 200));
    WINDOW combo = Ctl(win, WC_LISTEDIT, 42, Rect(40, 10, 180, 200), "typed");
    for (const char* t : {"Red & Blue", "Green"}) {
        EXPECT_TRUE(xvt_list_add(drop, -1, t));
        EXPECT_TRUE(xvt_list_add(combo, -1, t));
    }
    // For a list button the title is the selected entry, so it is empty while nothing is selected;
    // for a list edit it is the text in its field, whatever the list holds.
    EXPECT_EQ(Title(drop), "");
    EXPECT_EQ(Title(combo), "typed");
    xvt_list_set_sel(drop, 1, TRUE);
    EXPECT_EQ(Title(drop), "Green");
    // Setting the title of a list button selects the entry with that text, here index 0. Like
    // other changes by the program it sends no event, as the empty list below confirms.
    xvt_vobj_set_title(drop, "Red & Blue");
    EXPECT_EQ(xvt_list_get_sel_index(drop), 0);
    xvt_test::Pump();
    EXPECT_TRUE(Of(form, E_CONTROL).empty());

    ASSERT_TRUE(xvt_test::ChooseEntry(drop, 1));
    ASSERT_TRUE(xvt_test::ChooseEntry(combo, 0));
    auto ev = Of(form, E_CONTROL);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].v.ctl.id, 41);
    EXPECT_EQ(ev[1].v.ctl.id, 42);
    EXPECT_EQ(Title(drop), "Green");
    EXPECT_EQ(Title(combo), "Red & Blue");
    // There are two entries, so index 5 cannot be chosen and the helper says so.
    EXPECT_FALSE(xvt_test::ChooseEntry(drop, 5));
}

// An entry is shown as it is: an "@" in it is no symbol for FLTK to draw in place of the rest
// ("ops@site.example" must not come out as "ops"). The open drop-down shows more ink for the
// whole entry than for the part before the "@".
TEST_F(Controls, EntriesWithAnAtSignShowWhole) {
    // Builds a fresh window for each measurement and destroys it afterwards, so an earlier
    // selection or popup cannot add to the ink that is counted. Both calls in a comparison use the
    // same geometry and press point.
    auto dropped = [&](int32_t type, const char* entry) {
        Probe* form = P("form");
        WINDOW win = MakeTop(form, Rect(100, 100, 400, 500), true);
        WINDOW list = Ctl(win, type, 7, Rect(40, 10, 240, 200));
        EXPECT_TRUE(xvt_list_add(list, -1, entry));
        xvt_test::Pump();
        // A list button opens from a press in its middle, but a list edit has to be pressed at its
        // right end: the control is 190 wide and 180 falls in the last ten pixels.
        PNT press = type == WC_LISTBUTTON ? PNT{50, 12} : PNT{180, 12};
        xvt_test::Pixels shown = OpenedMenu(form, win, list, press);
        xvt_vobj_destroy(win);
        xvt_test::Pump();
        EXPECT_GT(shown.width, 0) << "the drop-down was open";
        return Ink(shown);
    };
    struct Case {
        const char* entry;
        const char* before;  // what a symbol at the "@" would leave
    } cases[] = {{"ops@site.example", "ops"}, {"@home", ""}};
    for (int32_t type : {WC_LISTBUTTON, WC_LISTEDIT}) {
        for (const Case& c : cases) {
            int32_t whole = dropped(type, c.entry);
            int32_t cut = dropped(type, c.before);
            // The margin of 20 keeps small drawing differences from passing for the missing text.
            // For "@home" the comparison is with an empty entry, as a symbol at the start would
            // swallow everything.
            EXPECT_GT(whole, cut + 20) << "type " << type << ": " << c.entry;
        }
    }
}

// Entries come in while the user has a list's drop-down open (a real FLTK popup, running its
// own loop inside the press): from a timer, and from a message posted meanwhile. The open popup
// keeps the items it was opened with; once it closes the list shows every entry, and the
// selection the program made meanwhile.
TEST_F(Controls, EntriesAddedWhileADropDownIsOpenShowOnceItCloses) {
    struct Case {
        int32_t type;
        PNT press;  // in the control: the part that drops the list down
    };
    for (Case c : {Case{WC_LISTBUTTON, PNT{50, 12}}, Case{WC_LISTEDIT, PNT{180, 12}}}) {
        SCOPED_TRACE(c.type);
        Probe* form = P("form");
        WINDOW win = MakeTop(form, Rect(100, 100, 400, 500), true);
        WINDOW list = Ctl(win, c.type, 7, Rect(40, 10, 240, 200));
        for (const char* t : {"one", "two", "three"}) {
            EXPECT_TRUE(xvt_list_add(list, -1, t));
        }
        xvt_list_set_sel(list, 1, TRUE);
        xvt_test::Pump();
        // Counts timer events and so sequences the test. At 0 the handler adds 100 entries and
        // posts a message; 1 and 2 pass idle, leaving the popup time to handle the message and
        // redraw; at 3 it presses Esc and ends the timer.
        int32_t stage = 0;
        size_t during = 0;
        form->on = [&](WINDOW w, EVENT* ev) {
            if (ev->type == E_USER) {
                for (int32_t i = 0; i < 200; ++i) {
                    EXPECT_TRUE(xvt_list_add(list, -1, ("posted " + std::to_string(i)).c_str()));
                }
                // The three first entries and the 100 timed ones fill 0 to 102, so index 250 is
                // "posted 147". The entry exists in the model but not yet in the open popup.
                xvt_list_set_sel(list, 250, TRUE);
                during = xvt_test::ShownEntries(list).size();
                EXPECT_TRUE(xvt_test::PressKey(K_DOWN));  // the popup redraws its items
                return;
            }
            if (ev->type != E_TIMER) {
                return;
            }
            if (stage == 0) {
                for (int32_t i = 0; i < 100; ++i) {  // the item array must move
                    EXPECT_TRUE(xvt_list_add(list, -1, ("timed " + std::to_string(i)).c_str()));
                }
                EXPECT_TRUE(xvt_win_post_user(w, 1, nullptr));
            } else if (stage == 3) {
                // Esc is what closes the popup and lets the press in the test body return; without
                // it the test would stay in the popup's loop.
                EXPECT_TRUE(xvt_test::PressKey(K_ESC));
                xvt_timer_destroy(ev->v.timer.id);
            }
            ++stage;
        };
        // The timer has to exist before the press, because MouseDown does not return until the
        // drop-down has closed. Everything the handler does happens inside that call.
        EXPECT_NE(xvt_timer_create(win, 30), 0);
        ASSERT_TRUE(xvt_test::MouseDown(list, c.press));
        EXPECT_TRUE(xvt_test::MouseUp(list, c.press));
        ASSERT_GE(stage, 4) << "the timer ran while the list was down";
        EXPECT_EQ(during, 3u) << "the open popup keeps its items";
        std::vector<std::string> shown = xvt_test::ShownEntries(list);
        // 3 entries from the start, 100 from the timer and 200 from the posted message make 303,
        // with "timed 0" at 3 and "posted 199" at 302.
        ASSERT_EQ(shown.size(), 303u);
        EXPECT_EQ(shown[3], "timed 0");
        EXPECT_EQ(shown[302], "posted 199");
        EXPECT_EQ(xvt_list_get_sel_index(list), 250);
        if (c.type == WC_LISTBUTTON) {
            EXPECT_EQ(xvt_test::ShownSelection(list), (std::vector<int32_t>{250}));
        }
        EXPECT_TRUE(Of(form, E_CONTROL).empty()) << "Esc picks nothing";
        xvt_vobj_destroy(win);
        xvt_test::Pump();
    }
}

// The user picks from a drop-down that opened before the list changed: the pick is the entry
// the user saw, wherever the model now has it, and nothing when it is gone.
TEST_F(Controls, APickFromADropDownOpenedBeforeAChangeTakesTheEntryShown) {
    struct Case {
        const char* change;
        std::function<void(WINDOW)> apply;
        int32_t picked;  // the model index of the entry "two" afterwards; -1: no pick
    };
    // "two" starts at index 1. An entry put in above moves it to 2, one taken away above moves it
    // to 0, and an appended one leaves it at 1; removing it or clearing the list leaves nothing to
    // pick.
    const Case cases[] = {
        {"an entry inserted above", [](WINDOW l) { EXPECT_TRUE(xvt_list_add(l, 0, "zero")); }, 2},
        {"entries appended", [](WINDOW l) { EXPECT_TRUE(xvt_list_add(l, -1, "four")); }, 1},
        {"the entry removed", [](WINDOW l) { EXPECT_TRUE(xvt_list_rem(l, 1)); }, -1},
        {"an entry above removed", [](WINDOW l) { EXPECT_TRUE(xvt_list_rem(l, 0)); }, 0},
        {"the list cleared", [](WINDOW l) { EXPECT_TRUE(xvt_list_clear(l)); }, -1},
    };
    for (int32_t type : {WC_LISTBUTTON, WC_LISTEDIT}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.change) + " " + std::to_string(type));
            Probe* form = P("form");
            WINDOW win = MakeTop(form, Rect(100, 100, 400, 500), true);
            WINDOW list = Ctl(win, type, 7, Rect(40, 10, 240, 200));
            for (const char* t : {"one", "two", "three"}) {
                EXPECT_TRUE(xvt_list_add(list, -1, t));
            }
            // Fixes where the keyboard starts in the popup of a list button: on "one", so a single
            // step down reaches "two". The popup of a list edit starts before its first item and
            // needs two steps.
            xvt_list_set_sel(list, 0, TRUE);
            xvt_test::Pump();
            // Makes the change happen once, even if another timer event was already under way when
            // the timer was destroyed.
            bool ran = false;
            form->on = [&](WINDOW, EVENT* ev) {
                if (ev->type == E_TIMER && !ran) {
                    ran = true;
                    xvt_timer_destroy(ev->v.timer.id);
                    // The model changes while the popup still shows its old items, and the keys
                    // come after it. The key steps therefore count in the old items, not in the
                    // changed list.
                    c.apply(list);
                    // "two", the second item shown: a list button opens on its selection.
                    for (int32_t i = type == WC_LISTBUTTON ? 1 : 0; i < 2; ++i) {
                        EXPECT_TRUE(xvt_test::PressKey(K_DOWN));
                    }
                    EXPECT_TRUE(xvt_test::PressKey(K_ENTER));
                }
            };
            EXPECT_NE(xvt_timer_create(win, 30), 0);
            PNT press = type == WC_LISTBUTTON ? PNT{50, 12} : PNT{180, 12};
            ASSERT_TRUE(xvt_test::MouseDown(list, press));
            EXPECT_TRUE(xvt_test::MouseUp(list, press));
            ASSERT_TRUE(ran);
            std::vector<EVENT> picks = Of(form, E_CONTROL);
            // When the entry is gone the program must hear nothing at all; otherwise it gets one
            // event, and by then the index and the title both name "two" in the changed list.
            if (c.picked < 0) {
                EXPECT_TRUE(picks.empty());
            } else {
                EXPECT_EQ(picks.size(), 1u);
                EXPECT_EQ(xvt_list_get_sel_index(list), c.picked);
                EXPECT_EQ(Title(list), "two");
            }
            xvt_vobj_destroy(win);
            xvt_test::Pump();
        }
    }
}

// A list edit is one stop for the keyboard, its text: Tab goes on to the next control, never
// into its drop-down button (a key there would open the drop-down outside the list edit's own
// handling, which holds its items while it is open).
TEST_F(Controls, TabFromAListEditGoesToTheNextControl) {
    // Static, so the items and the template that points at them outlive the test: the registration
    // is handed a pointer to the template.
    static constexpr xvt_res::DialogItem kItems[] = {
        {WC_LISTEDIT, 1, "", 0, 8, 8, 100, 60},
        {WC_PUSHBUTTON, 2, "OK", 0, 8, 30, 50, 14},
    };
    static constexpr xvt_res::DialogTemplate kTemplate{951, W_MODELESS, "Pick", 120, 60, kItems};
    xvt_res::RegisterDialog(&kTemplate);
    WINDOW dlg = xvt_dlg_create_res(W_MODELESS, 951, EM_ALL, ProbeHandler, Data(P("dialog")));
    ASSERT_TRUE(xvt_vobj_is_valid(dlg));
    WINDOW combo = xvt_win_get_ctl(dlg, 1);
    EXPECT_TRUE(xvt_list_add(combo, -1, "one"));
    xvt_scr_set_focus_vobj(combo);
    ASSERT_EQ(xvt_test::Focused(), combo);
    ASSERT_TRUE(xvt_test::PressKey(K_TAB));
    EXPECT_EQ(xvt_test::Focused(), xvt_win_get_ctl(dlg, 2));
    // Going backwards must also take a single step; if the drop-down button were a stop of its
    // own, the focus would rest there first.
    ASSERT_TRUE(xvt_test::PressKey(K_BTAB));
    EXPECT_EQ(xvt_test::Focused(), combo);
    xvt_vobj_destroy(dlg);
}

// A global, since the hook is installed as a plain function address and cannot carry state of its
// own. The test that reads it sets it to zero first.
long g_hook_messages = 0;
// Counts messages numbered 0x134 that carry a non-zero lparam and returns true for each message,
// counted or not.
bool CountingHook(native::NativeWnd, uint32_t msg, uintptr_t, intptr_t lparam, long*) {
    if (msg == 0x134 && lparam != 0) {
        ++g_hook_messages;
    }
    return true;
}

TEST_F(Controls, DropDownOpeningReachesTheNativeHook) {
    Probe* form = P("form");
    WINDOW win = MakeTop(form, Rect(100, 100, 400, 500), true);
    WINDOW drop = Ctl(win, WC_LISTBUTTON, 41, Rect(10, 10, 150, 200));
    EXPECT_TRUE(xvt_list_add(drop, -1, "x"));
    g_hook_messages = 0;
    // Attribute values are passed as long, hence the cast of the function's address. The hook is
    // set on NULL_WIN, not on the window that holds the list.
    xvt_vobj_set_attr(NULL_WIN, ATTR_NATIVE_MESSAGE_HOOK, reinterpret_cast<long>(CountingHook));
    ASSERT_TRUE(xvt_test::ChooseEntry(drop, 0));
    // Choosing an entry opens the drop-down once, and the hook must see exactly one such message
    // for it.
    EXPECT_EQ(g_hook_messages, 1);
}

// The bar is a source of requests: it tells the window what the user asked for and leaves its own
// position alone. A window that scrolls has to set the new position itself.
TEST_F(Controls, WindowScrollBarOnlyReportsRequests) {
    Probe* grid = P("grid");
    RCT r = Rect(100, 100, 400, 500);
    WINDOW win = xvt_win_create(W_PLAIN, &r, "grid", 0, Screen(), WSF_VSCROLL, EM_ALL, ProbeHandler,
                                Data(grid));
    ASSERT_NE(win, NULL_WIN);
    RCT client{};
    xvt_vobj_get_client_rect(win, &client);
    int32_t bar = xvt_vobj_get_attr(NULL_WIN, ATTR_CTL_VERT_SBAR_WIDTH);
    // The window runs from 100 to 500 across and from 100 to 400 down, so it is 400 wide and 300
    // high; the bar takes its width from the right edge and the full height.
    EXPECT_EQ(client.right, 400 - bar) << "the client area is left of the bar";
    // The size event is the second one recorded, and its width already leaves out the bar, so a
    // program that lays out from E_SIZE needs no correction.
    ASSERT_EQ(grid->events[1].type, E_SIZE);
    EXPECT_EQ(grid->events[1].v.size.width, 400 - bar);
    RCT bar_rect = xvt_test::ScrollbarRect(win);
    EXPECT_EQ(bar_rect.left, 400 - bar);
    EXPECT_EQ(bar_rect.bottom, 300);

    xvt_sbar_set_range(win, HVSCROLL, 0, 1000);
    xvt_sbar_set_proportion(win, HVSCROLL, 10);
    xvt_sbar_set_pos(win, HVSCROLL, 500);
    EXPECT_EQ(xvt_sbar_get_pos(win, VSCROLL), 500);
    // 5000 lies beyond the range 0 to 1000 and ends up as 1000. The position then goes back to
    // 500, which leaves room to move both ways and gives the drag below a value to compare with.
    xvt_sbar_set_pos(win, VSCROLL, 5000);
    EXPECT_EQ(xvt_sbar_get_pos(win, VSCROLL), 1000) << "kept inside the range";
    xvt_sbar_set_pos(win, VSCROLL, 500);
    grid->events.clear();

    for (int32_t what : {SC_LINE_UP, SC_LINE_DOWN, SC_PAGE_UP, SC_PAGE_DOWN}) {
        ASSERT_TRUE(xvt_test::PressScrollbar(win, what)) << what;
    }
    auto ev = Of(grid, E_VSCROLL);
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(ev[0].v.scroll.what, SC_LINE_UP);
    EXPECT_EQ(ev[1].v.scroll.what, SC_LINE_DOWN);
    EXPECT_EQ(ev[2].v.scroll.what, SC_PAGE_UP);
    EXPECT_EQ(ev[3].v.scroll.what, SC_PAGE_DOWN);
    EXPECT_EQ(xvt_sbar_get_pos(win, VSCROLL), 500) << "the bar never moves itself";
    EXPECT_TRUE(Of(grid, E_MOUSE_DOWN).empty()) << "bar clicks are not the window's";

    grid->events.clear();
    ASSERT_TRUE(xvt_test::DragScrollThumb(win, 40));
    ev = Of(grid, E_VSCROLL);
    // A drag sends at least one tracking event while the thumb moves and one final event on
    // release. A program may follow the first kind or wait for the last.
    ASSERT_GE(ev.size(), 2u);
    EXPECT_EQ(ev.front().v.scroll.what, SC_THUMBTRACK);
    EXPECT_GT(ev.front().v.scroll.pos, 500);
    EXPECT_EQ(ev.back().v.scroll.what, SC_THUMB);
    EXPECT_GT(ev.back().v.scroll.pos, 500);
    // The dragged-to position, above 500, travels in the events alone; the stored one stays at 500
    // because this window does not answer the request.
    EXPECT_EQ(xvt_sbar_get_pos(win, VSCROLL), 500);
}

}  // namespace
}  // namespace kestrel::xvt_tests
