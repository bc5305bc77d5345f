// Texts cross between the system's single-byte code page and FLTK's UTF-8: what the program
// sets is shown as its characters and reads back as the same bytes.

#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_.H>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/xvt/ui_fixture.h"
#include "xvt/internal.h"
#include "xvt/list_browser.h"
#include "xvt/resource.h"

// These two bring X11's macros, which must come after GoogleTest.
// clang-format off
#include <FL/Fl_Input_Choice.H>
#include <FL/fl_draw.H>
// clang-format on

namespace kestrel::xvt_tests {
namespace {

using TextEncoding = UiTest;

// "25 °C" in the system's code page and as FLTK gets it.
const std::string kDegrees =
    "25 \xB0"
    "C";
// The literals are split because a hex escape swallows every hex digit after it: "\xB0C" would be
// read as one escape, not as the degree sign and a C.
const std::string kDegreesUtf8 =
    "25 \xC2\xB0"
    "C";

// Gives the program's view of the text, in code page bytes, or an empty string when the call
// returns null.
std::string Title(WINDOW w) {
    char buf[256];
    return xvt_vobj_get_title(w, buf, sizeof buf) ? buf : "";
}

// Null for a window that is gone and for one that is not a control, so callers have a single case
// to check.
Fl_Widget* WidgetOf(WINDOW ctl) {
    xvt_internal::WinRecord* rec = xvt_internal::Live(ctl);
    return rec && rec->ctl ? rec->ctl->widget : nullptr;
}

// The control's widget as its FLTK class; the test stops when there is none.
template <typename Widget>
Widget& As(WINDOW ctl) {
    auto* w = dynamic_cast<Widget*>(WidgetOf(ctl));
    if (!w) {
        ADD_FAILURE() << "no widget of that class";
        std::abort();
    }
    return *w;
}

// The text FLTK holds for the control: an edit's value, else its label.
std::string FltkText(WINDOW ctl, int32_t type) {
    Fl_Widget* w = WidgetOf(ctl);
    if (!w) {
        return "(none)";
    }
    // Editable controls keep their text as a value, while a label would be only their caption; a
    // list edit wraps its input in another class, hence the second case.
    if (type == WC_EDIT) {
        return As<Fl_Input>(ctl).value();
    }
    if (type == WC_LISTEDIT) {
        return As<Fl_Input_Choice>(ctl).value();
    }
    return w->label() ? w->label() : "";
}

// Picks out one kind of event, so a test need not care which focus or paint events came in
// between.
std::vector<EVENT> Of(const Probe* p, int32_t type) {
    std::vector<EVENT> out;
    for (const EVENT& e : p->events) {
        if (e.type == type) {
            out.push_back(e);
        }
    }
    return out;
}

// Switches the code page through the environment while it lives. This works only because the
// conversion looks the variable up when it runs, so the calls under test must lie inside the
// scope.
class CodePageScope {
  public:
    explicit CodePageScope(const char* number) { setenv("KESTREL_CODEPAGE", number, 1); }
    ~CodePageScope() { unsetenv("KESTREL_CODEPAGE"); }
};

TEST_F(TextEncoding, ControlTextsReachFltkAsUtf8AndReadBackAsTheSameBytes) {
    WINDOW win = MakeTop(P("form"), Rect(100, 100, 500, 600), true);
    const int32_t types[] = {WC_EDIT,        WC_LISTEDIT, WC_PUSHBUTTON, WC_CHECKBOX,
                             WC_RADIOBUTTON, WC_TEXT,     WC_GROUPBOX};
    int32_t id = 10;
    for (int32_t type : types) {
        SCOPED_TRACE(type);
        // Rows are 30 apart and 25 high: id 10 covers 10 to 35 and id 16, the last, 190 to 215,
        // clear of the lists that start at 250.
        RCT r = Rect(10 + 30 * (id - 10), 10, 35 + 30 * (id - 10), 200);
        WINDOW ctl = xvt_ctl_create(type, &r, kDegrees.c_str(), win, 0, 0, id++);
        ASSERT_NE(ctl, NULL_WIN);
        EXPECT_EQ(Title(ctl), kDegrees);
        EXPECT_EQ(FltkText(ctl, type), kDegreesUtf8);
        // Byte 0x80 tells 1252 from Latin-1, which the degree sign cannot, being 0xB0 in both.
        xvt_vobj_set_title(ctl, "\x80 5");
        EXPECT_EQ(Title(ctl), "\x80 5");
        EXPECT_EQ(FltkText(ctl, type), "\xE2\x82\xAC 5") << "the euro sign of 1252";
    }

    // List entries: the model keeps the bytes, the widgets show the characters.
    RCT rl = Rect(10, 250, 100, 450), rb = Rect(110, 250, 200, 450), re = Rect(210, 250, 300, 450);
    WINDOW list = xvt_ctl_create(WC_LBOX, &rl, "", win, 0, 0, 30);
    WINDOW button = xvt_ctl_create(WC_LISTBUTTON, &rb, "", win, 0, 0, 31);
    WINDOW edit = xvt_ctl_create(WC_LISTEDIT, &re, "", win, 0, 0, 32);
    for (WINDOW ctl : {list, button, edit}) {
        ASSERT_TRUE(xvt_list_add(ctl, -1, "plain"));
        ASSERT_TRUE(xvt_list_add(ctl, -1, kDegrees.c_str()));
        // Index 0 inserts in front where -1 appends, so the order becomes this entry, "plain",
        // then the degrees at index 2, the index used from here on.
        ASSERT_TRUE(xvt_list_add(ctl, 0, "\xC3\xA9"));  // inserted: "Ã©", two characters
        char buf[64];
        EXPECT_STREQ(xvt_list_get_elt(ctl, 2, buf, sizeof buf), kDegrees.c_str());
        EXPECT_EQ(xvt_test::ShownEntries(ctl),
                  (std::vector<std::string>{"\xC3\xA9", "plain", kDegrees}));
    }
    auto& browser = As<xvt_internal::ListBrowser>(list);
    // The browser counts lines from 1. Both bytes are converted on their own, C3 to C3 83 and A9
    // to C2 A9, although together they would already be valid UTF-8.
    EXPECT_EQ(browser.text(1), "\xC3\x83\xC2\xA9");
    EXPECT_EQ(browser.text(3), kDegreesUtf8);
    // Menu arrays count from 0, so the third entry is at 2 here and at 3 in the browser.
    EXPECT_STREQ(As<Fl_Menu_>(button).menu()[2].text, kDegreesUtf8.c_str());
    auto& combo = As<Fl_Input_Choice>(edit);
    EXPECT_STREQ(combo.menubutton()->menu()[2].text, kDegreesUtf8.c_str());

    xvt_list_set_sel(button, 2, TRUE);
    // Selecting an entry changes the title, which must come back as bytes and not as the widget's
    // UTF-8.
    EXPECT_EQ(Title(button), kDegrees);
    xvt_list_set_sel(edit, 2, TRUE);
    EXPECT_STREQ(combo.value(), kDegreesUtf8.c_str());
    EXPECT_EQ(Title(edit), kDegrees);
    xvt_vobj_set_title(button, kDegrees.c_str());  // a list button's title selects its entry
    EXPECT_EQ(xvt_list_get_sel_index(button), 2);

    // What the code page cannot hold reads back as "?" (here a user's Greek letter).
    RCT ro = Rect(310, 250, 335, 450);
    WINDOW other = xvt_ctl_create(WC_EDIT, &ro, "", win, 0, 0, 33);
    // Written straight into the widget, as typing would, so that only the way back to the code
    // page is tested.
    As<Fl_Input>(other).value("\xCE\xA9 \xC2\xB0");
    EXPECT_EQ(Title(other), "? \xB0");
    {
        // The title is converted when it is read, so Title must be called while the scope is open.
        CodePageScope latin1("28591");
        As<Fl_Input>(other).value("\xE2\x82\xAC\xC2\x80");
        EXPECT_EQ(Title(other), "?\x80") << "Latin-1 has no euro; U+0080 is its byte 0x80";
    }
}

TEST_F(TextEncoding, TypedCharactersAndSelectionsCountCharacters) {
    Probe* form = P("form");
    WINDOW win = MakeTop(form, Rect(100, 100, 400, 500), true);
    RCT r = Rect(10, 10, 35, 200);
    WINDOW edit = xvt_ctl_create(WC_EDIT, &r, "", win, 0, 0, 1);
    xvt_scr_set_focus_vobj(edit);
    ASSERT_TRUE(
        xvt_test::Type("25 \xB0"
                       "C \x80"));
    EXPECT_EQ(Title(edit),
              "25 \xB0"
              "C \x80");

    // Selections are in characters of the single-byte text: "\xB0\x80x" is C2 B0 E2 82 AC 78.
    xvt_vobj_set_title(edit, "\xB0\x80x");
    // Characters 1 to 2 are bytes 2 to 5: the degree sign takes two bytes and the euro sign three.
    xvt_ctl_set_text_sel(edit, 1, 2);
    auto& in = As<Fl_Input>(edit);
    EXPECT_EQ(in.mark(), 2);
    EXPECT_EQ(in.position(), 5);
    // An end beyond the text is cut to its length, 2 + 3 + 1 = 6 bytes.
    xvt_ctl_set_text_sel(edit, 0, 99);
    EXPECT_EQ(in.position(), 6) << "held to the end";

    // A code-built window gets the code page's byte as E_CHAR.
    WINDOW child = MakeChild(win, P("grid"), Rect(50, 10, 150, 210));
    // The probe was made inside the call above, so it is fetched back from the window's data.
    Probe* grid = reinterpret_cast<Probe*>(xvt_vobj_get_data(child));
    xvt_scr_set_focus_vobj(child);
    // Drops what creation and the focus change brought in.
    grid->events.clear();
    ASSERT_TRUE(xvt_test::PressKey(0xB0));
    ASSERT_TRUE(xvt_test::PressKey(0x80));
    ASSERT_TRUE(xvt_test::PressKey(0xE9));
    auto chars = Of(grid, E_CHAR);
    ASSERT_EQ(chars.size(), 3u);
    // Compared as positive numbers, so a character above 0x7F must not arrive sign-extended.
    EXPECT_EQ(chars[0].v.chr.ch, 0xB0);
    EXPECT_EQ(chars[1].v.chr.ch, 0x80) << "the euro sign";
    EXPECT_EQ(chars[2].v.chr.ch, 0xE9);
}

TEST_F(TextEncoding, TextWidthsAndDrawingCountCharacters) {
    WINDOW win = MakeTop(P("pane"), Rect(100, 100, 300, 500), true);
    auto width = [&](const char* s, int32_t len = -1) {
        return xvt_dwin_get_text_width(win, s, len);
    };
    auto fltk_width = [&](const char* utf8) {
        // fl_width measures in whatever font is current, so the window's own is selected first;
        // otherwise the two widths could come from different fonts.
        xvt_internal::SelectFont(xvt_internal::Live(win)->font);
        // Adding a half before the cut rounds to the nearest pixel, which the layer's own width
        // has to match.
        return static_cast<int32_t>(fl_width(utf8) + 0.5);
    };
    // Without this check a font that measures nothing would let the comparisons below pass as 0 ==
    // 0.
    ASSERT_GT(width("o"), 0);
    EXPECT_EQ(width("\xB0"), fltk_width("\xC2\xB0")) << "one degree sign";
    // A length of 1 must cover the whole degree sign. Taken as a length in UTF-8 it would cut the
    // character in half.
    EXPECT_EQ(width("\xB0"
                    "C",
                    1),
              width("\xB0"))
        << "the length counts characters";
    EXPECT_EQ(width(kDegrees.c_str()), fltk_width(kDegreesUtf8.c_str()));
    // "\xC3\xA9" is "Ã©" here, two characters, not the UTF-8 "é".
    EXPECT_EQ(width("\xC3\xA9"), fltk_width("\xC3\x83\xC2\xA9"));
    EXPECT_GT(width("\xC3\xA9"), width("\xC3")) << "two glyphs";

    // Drawn, "Ã©" inks wider than its first character alone.
    xvt_dwin_clear(win, COLOR_WHITE);
    xvt_dwin_set_fore_color(win, COLOR_BLACK);
    xvt_dwin_draw_text(win, 10, 40, "\xC3\xA9", -1);
    xvt_test::Pixels px = xvt_test::ReadPixels(win);
    int32_t first = -1, last = -1;
    for (int32_t x = 0; x < px.width; ++x) {
        // Only the rows around the baseline at 40 are searched. Columns run from left to right, so
        // `first` keeps the leftmost inked one and `last` ends at the rightmost.
        for (int32_t y = 10; y < 50; ++y) {
            if (px.At(x, y) != 0xFFFFFF) {
                first = first < 0 ? x : first;
                last = x;
            }
        }
    }
    ASSERT_GE(first, 0) << "nothing drawn";
    // One pixel beyond the first glyph's advance is allowed for smoothed edges, so a single glyph
    // cannot pass for two.
    EXPECT_GT(last - first + 1, width("\xC3") + 1);
}

TEST_F(TextEncoding, TitlesAndMenusAreConvertedAndMnemonicsStillWork) {
    Probe* main = P("main");
    RCT r = Rect(100, 100, 300, 500);
    // Created directly instead of through MakeTop, so that the title given at creation is
    // converted too, not only one set later.
    WINDOW win = xvt_win_create(W_DOC, &r, kDegrees.c_str(), 0, Screen(), 0, EM_ALL, ProbeHandler,
                                Data(main));
    ASSERT_NE(win, NULL_WIN);
    xvt_internal::WinRecord* rec = xvt_internal::Live(win);
    EXPECT_STREQ(rec->top->label(), kDegreesUtf8.c_str());
    EXPECT_EQ(Title(win), kDegrees);
    EXPECT_EQ(xvt_test::ShownTitle(win), kDegrees);
    xvt_vobj_set_title(win, "\x80");
    EXPECT_STREQ(rec->top->label(), "\xE2\x82\xAC");
    EXPECT_EQ(Title(win), "\x80");

    // A menu bar of two items with mnemonics, one of them a non-ASCII letter.
    static constexpr xvt_res::MenuEntry kEntries[] = {
        {0, 2000, "Gr~\xFCn", 0},
        {0, 2001, "~Save", 0},
    };
    // Static, because the registry keeps the address after this test has returned.
    static constexpr xvt_res::MenuBarTemplate kBar{1950, kEntries, {}};
    xvt_res::RegisterMenuBar(&kBar);
    RCT rm = Rect(100, 100, 300, 500);
    Probe* menus = P("menus");
    WINDOW mwin =
        xvt_win_create(W_DOC, &rm, "menus", 1950, Screen(), 0, EM_ALL, ProbeHandler, Data(menus));
    ASSERT_NE(mwin, NULL_WIN);
    EXPECT_EQ(xvt_test::MenuItemTitle(mwin, 2000), "Gr&\xFCn");
    MENU_ITEM* tree = xvt_menu_get_tree(mwin);
    ASSERT_NE(tree, nullptr);
    // The mnemonic is a code page byte kept positive: 0xFC is 252 and must not turn into -4.
    EXPECT_EQ(tree[0].mkey, 0xFC);
    xvt_res_free_menu_tree(tree);

    // FLTK finds the menu for Alt with the letter as it gets the key: its UTF-8 text. (The
    // letter in the label's case: FLTK's key handling retries the other case itself.)
    auto alt = [&](int key, const char* utf8) -> int32_t {
        xvt_internal::WinRecord* m = xvt_internal::Live(mwin);
        // Fl::e_text wants a writable buffer. It points at this local one, so it has to be reset
        // before the lambda returns.
        char text[8] = {};
        std::strncpy(text, utf8, sizeof text - 1);
        Fl::e_keysym = key;
        Fl::e_text = text;
        Fl::e_length = static_cast<int>(std::strlen(text));
        Fl::e_state = FL_ALT;
        // The second argument asks for matches with Alt only, so a plain letter would not open a
        // menu.
        const Fl_Menu_Item* found = m->menu->bar->menu()->find_shortcut(nullptr, true);
        Fl::e_text = const_cast<char*>("");
        Fl::e_length = 0;
        Fl::e_state = 0;
        // The item's user data carries its tag; 0 means nothing was found, which no real item can
        // have.
        return found ? static_cast<int32_t>(reinterpret_cast<intptr_t>(found->user_data())) : 0;
    };
    EXPECT_EQ(alt(0xFC, "\xC3\xBC"), 2000) << "u with diaeresis";
    EXPECT_EQ(alt('S', "S"), 2001);
    EXPECT_EQ(alt('G', "G"), 0);
    // The new title moves the mnemonic from S to n, so the old letter must stop working as well.
    xvt_menu_set_item_title(mwin, 2001, "\xC4~nd\xE9rn");
    EXPECT_EQ(xvt_test::MenuItemTitle(mwin, 2001), "\xC4&nd\xE9rn");
    EXPECT_EQ(alt('n', "n"), 2001);
    EXPECT_EQ(alt('S', "S"), 0);
}

TEST_F(TextEncoding, MessageBoxesAndDialogTemplates) {
    Probe* main = P("main");
    WINDOW win = MakeTop(main, Rect(100, 100, 400, 500), true);
    xvt_test::ClearBoxLog();
    std::vector<std::string> labels;
    // Runs while xvt_dm_post_ask is still waiting: the box's own loop delivers the timer event,
    // which is the only chance to look at the box.
    main->on = [&](WINDOW, EVENT* ev) {
        if (ev->type != E_TIMER) {
            return;
        }
        // Destroyed first, so the timer cannot fire again and send a second Esc.
        xvt_timer_destroy(ev->v.timer.id);
        Fl_Window* box = Fl::modal();
        if (box) {
            // The title goes first, then the children in order, which makes index 1 the text and 2
            // and 3 the buttons. A missing label is stored as an empty string to keep these
            // positions.
            labels.emplace_back(box->label() ? box->label() : "");
            for (int i = 0; i < box->children(); ++i) {
                labels.emplace_back(box->child(i)->label() ? box->child(i)->label() : "");
            }
        }
        // Closes the box; without it the call below would not return.
        EXPECT_TRUE(xvt_test::PressKey(K_ESC));
    };
    // Has to come before the box opens, as the test gets no further until the box is closed.
    EXPECT_NE(xvt_timer_create(win, 30), 0);
    // The user's text is an argument, never the format: "%s" in it stays as it is.
    EXPECT_EQ(xvt_dm_post_ask("\xDC"
                              "bernehmen",
                              "Cancel", nullptr, "Temperature %s?",
                              "25 \xB0"
                              "C %s"),
              1)
        << "Esc answers Cancel";
    ASSERT_EQ(xvt_test::BoxLog().size(), 1u);
    EXPECT_EQ(xvt_test::BoxLog()[0].text,
              "Temperature 25 \xB0"
              "C %s?");
    // The log holds the program's bytes, while the labels gathered from the widgets must be UTF-8.
    EXPECT_EQ(xvt_test::BoxLog()[0].buttons[0],
              "\xDC"
              "bernehmen");
    ASSERT_EQ(labels.size(), 4u) << "title, text, two buttons";
    EXPECT_EQ(labels[1],
              "Temperature 25 \xC2\xB0"
              "C %s?");
    EXPECT_EQ(labels[2],
              "\xC3\x9C"
              "bernehmen");

    // The tilde stands directly after the non-ASCII letter, so the mnemonic marker has to be
    // placed after a character of two bytes.
    static constexpr xvt_res::DialogItem kItems[] = {
        {WC_TEXT, 1,
         "25 \xB0"
         "C",
         0, 8, 8, 60, 10},
        {WC_PUSHBUTTON, 2,
         "\xDC~"
         "bernehmen",
         0, 8, 30, 60, 14},
    };
    static constexpr xvt_res::DialogTemplate kTemplate{952, W_MODELESS, "Einstellungen \xB0",
                                                       120, 60,         kItems};
    xvt_res::RegisterDialog(&kTemplate);
    WINDOW dlg = xvt_dlg_create_res(W_MODELESS, 952, EM_ALL, ProbeHandler, Data(P("dialog")));
    ASSERT_TRUE(xvt_vobj_is_valid(dlg));
    EXPECT_STREQ(xvt_internal::Live(dlg)->top->label(), "Einstellungen \xC2\xB0");
    EXPECT_EQ(Title(dlg), "Einstellungen \xB0");
    EXPECT_EQ(FltkText(xvt_win_get_ctl(dlg, 1), WC_TEXT), kDegreesUtf8);
    EXPECT_EQ(Title(xvt_win_get_ctl(dlg, 1)), kDegrees);
    // Both conversions at once: DC becomes C3 9C and the tilde becomes '&', still in front of the
    // b.
    EXPECT_EQ(FltkText(xvt_win_get_ctl(dlg, 2), WC_PUSHBUTTON), "\xC3\x9C&bernehmen");
    xvt_vobj_destroy(dlg);
}

}  // namespace
}  // namespace kestrel::xvt_tests
