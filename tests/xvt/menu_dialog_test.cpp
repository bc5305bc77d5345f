// Menu bars, resource dialogs in their modal loop, message boxes.

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_root.h"
#include "tests/xvt/sample_resources.h"
#include "tests/xvt/ui_fixture.h"
#include "xvt/native.h"

namespace kestrel::xvt_tests {
namespace {

class MenusAndDialogs : public UiTest {
  protected:
    void SetUp() override {
        RegisterSampleResources();
        UiTest::SetUp();
    }
    void TearDown() override {
        xvt_test::SetBoxResponder(nullptr);
        xvt_test::OnDialogOpen(kSampleDialog, nullptr);
        xvt_test::OnDialogOpen(kSampleInnerDialog, nullptr);
        UiTest::TearDown();
    }
    WINDOW MakeDoc(Probe* p) {
        RCT r = Rect(100, 100, 400, 500);
        return xvt_win_create(W_DOC, &r, "doc", kSampleMenuBar, Screen(), WSF_CLOSE, EM_ALL,
                              ProbeHandler, Data(p));
    }
};

std::vector<EVENT> Of(const Probe* p, int32_t type) {
    std::vector<EVENT> out;
    for (const EVENT& e : p->events) {
        if (e.type == type) {
            out.push_back(e);
        }
    }
    return out;
}

TEST_F(MenusAndDialogs, MenuBarPicksEnablesAndTitles) {
    Probe* main = P("main");
    WINDOW win = MakeDoc(main);
    ASSERT_NE(win, NULL_WIN);
    RCT client{}, outer{};
    xvt_vobj_get_client_rect(win, &client);
    xvt_vobj_get_outer_rect(win, &outer);
    EXPECT_EQ(client.bottom, 300) << "the client area lies below the menu bar";
    EXPECT_EQ(outer.bottom - outer.top, 300 + xvt_vobj_get_attr(NULL_WIN, ATTR_MENU_HEIGHT));
    EXPECT_EQ(outer.top, 100 - xvt_vobj_get_attr(NULL_WIN, ATTR_MENU_HEIGHT));

    main->events.clear();
    ASSERT_TRUE(xvt_test::PickMenu(win, 1003));
    auto cmds = Of(main, E_COMMAND);
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].v.cmd.tag, 1003);
    EXPECT_TRUE(xvt_test::PickMenu(win, 1014)) << "in a sub-menu";
    EXPECT_FALSE(xvt_test::PickMenu(win, 1012)) << "disabled in the resource";
    EXPECT_FALSE(xvt_test::MenuItemEnabled(win, 1012));
    EXPECT_TRUE(xvt_test::MenuItemChecked(win, 1011));
    EXPECT_EQ(xvt_test::MenuItemTitle(win, 1011), "Log && Trace");
    EXPECT_EQ(xvt_test::MenuItemTitle(win, 1012), "Units/Scale");

    xvt_menu_set_item_enabled(win, 1003, FALSE);
    xvt_menu_set_item_enabled(win, 1012, TRUE);
    xvt_menu_set_item_title(win, 1001, "Sh~utdown ...");
    xvt_menu_update(win);
    EXPECT_FALSE(xvt_test::PickMenu(win, 1003));
    EXPECT_TRUE(xvt_test::PickMenu(win, 1012));
    EXPECT_EQ(xvt_test::MenuItemTitle(win, 1001), "Sh&utdown ...");

    // A disabled window's menu bar takes no picks.
    xvt_vobj_set_enabled(win, FALSE);
    EXPECT_FALSE(xvt_test::PickMenu(win, 1012));
    xvt_vobj_set_enabled(win, TRUE);

    char* alt = xvt_res_get_menu_data(kSampleMenuBar, 1001, 1);
    ASSERT_NE(alt, nullptr);
    EXPECT_STREQ(alt, "~Reconnect...");
    free(alt);
    EXPECT_EQ(xvt_res_get_menu_data(kSampleMenuBar, 1001, 2), nullptr);
    EXPECT_EQ(xvt_res_get_menu_data(4242, 1001, 0), nullptr);
}

// The window's menu tree with `count` more items after 1001 (tags 1099, 1100, ...).
MENU_ITEM* TreeWithMoreItems(WINDOW win, size_t count) {
    MENU_ITEM* tree = xvt_menu_get_tree(win);
    if (!tree) {
        return nullptr;
    }
    MENU_ITEM* old = tree[0].child;
    size_t n = 0;
    while (old[n].tag != 0) {
        ++n;
    }
    auto* fresh = static_cast<MENU_ITEM*>(calloc(n + count + 1, sizeof(MENU_ITEM)));
    size_t at = 0;
    for (size_t i = 0; i < n; ++i) {
        fresh[at++] = old[i];
        if (old[i].tag != 1001) {
            continue;
        }
        for (size_t k = 0; k < count; ++k) {
            std::string text = k == 0 ? "Application ~Shutdown..." : "Item " + std::to_string(k);
            fresh[at++] = MENU_ITEM{static_cast<int32_t>(1099 + k),
                                    strdup(text.c_str()),
                                    0,
                                    TRUE,
                                    FALSE,
                                    FALSE,
                                    FALSE,
                                    nullptr};
        }
    }
    free(old);  // the texts moved into the new array
    tree[0].child = fresh;
    return tree;
}

TEST_F(MenusAndDialogs, MenuTreeCopyEditReplace) {
    Probe* main = P("main");
    WINDOW win = MakeDoc(main);
    // Insert an item after 1001 into the first menu, as the console does.
    MENU_ITEM* tree = TreeWithMoreItems(win, 1);
    ASSERT_NE(tree, nullptr);
    xvt_menu_set_tree(win, tree);
    xvt_res_free_menu_tree(tree);
    EXPECT_EQ(xvt_test::MenuItemTitle(win, 1099), "Application &Shutdown...");
    main->events.clear();
    ASSERT_TRUE(xvt_test::PickMenu(win, 1099));
    ASSERT_EQ(Of(main, E_COMMAND).size(), 1u);
    MENU_ITEM* again = xvt_menu_get_tree(win);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again[0].child[1].tag, 1099);
    EXPECT_EQ(again[0].child[2].tag, 1002);
    xvt_res_free_menu_tree(again);

    Probe* plain = P("plain");
    EXPECT_EQ(xvt_menu_get_tree(MakeTop(plain)), nullptr);
}

// A timer replaces the tree while the user has the System menu pulled down (a real FLTK
// popup, running its own loop inside the press): the open popup keeps drawing the items it
// was opened with, and the new tree shows once it closes.
TEST_F(MenusAndDialogs, ReplacingTheTreeWhileItsMenuIsDownWaitsUntilItCloses) {
    Probe* main = P("main");
    WINDOW win = MakeDoc(main);
    xvt_test::Pump();
    int32_t stage = 0;
    std::string during;
    main->on = [&](WINDOW w, EVENT* ev) {
        if (ev->type != E_TIMER) {
            return;
        }
        if (stage == 0) {
            MENU_ITEM* bigger = TreeWithMoreItems(w, 40);  // the item arrays must grow
            xvt_menu_set_tree(w, bigger);
            xvt_res_free_menu_tree(bigger);
            xvt_menu_set_item_title(w, 1003, "Quit");
            during = xvt_test::MenuItemTitle(w, 1099);
            EXPECT_TRUE(xvt_test::PressKey(K_DOWN));  // the popup redraws its items
        } else if (stage == 3) {
            EXPECT_TRUE(xvt_test::PressKey(K_ESC));
            xvt_timer_destroy(ev->v.timer.id);
        }
        ++stage;
    };
    EXPECT_NE(xvt_timer_create(win, 30), 0);
    // Pressing on "System" pulls its menu down; the press returns when the menu closes.
    ASSERT_TRUE(xvt_test::MouseDown(win, PNT{20, -12}));
    EXPECT_TRUE(xvt_test::MouseUp(win, PNT{20, -12}));
    ASSERT_GE(stage, 4) << "the timer ran while the menu was down";
    EXPECT_EQ(during, "") << "the open popup keeps its items";
    EXPECT_EQ(xvt_test::MenuItemTitle(win, 1099), "Application &Shutdown...");
    EXPECT_EQ(xvt_test::MenuItemTitle(win, 1003), "Quit");
    main->events.clear();
    ASSERT_TRUE(xvt_test::PickMenu(win, 1138));
    ASSERT_EQ(Of(main, E_COMMAND).size(), 1u);
    EXPECT_EQ(Of(main, E_COMMAND)[0].v.cmd.tag, 1138);
}

// An item enabled while its menu is pulled down (the program's rules answered after the user
// opened it) can be picked there and then, by its letter: the open popup showed it greyed and
// let its letter go by until the menu was opened again.
TEST_F(MenusAndDialogs, AnItemEnabledWhileItsMenuIsDownCanBePickedThere) {
    Probe* main = P("main");
    WINDOW win = MakeDoc(main);
    xvt_test::Pump();
    xvt_menu_set_item_enabled(win, 1003, FALSE);
    int32_t stage = 0;
    main->on = [&](WINDOW w, EVENT* ev) {
        if (ev->type != E_TIMER) {
            return;
        }
        if (stage == 0) {
            xvt_menu_set_item_enabled(w, 1003, TRUE);
            EXPECT_TRUE(xvt_test::PressKey('x'));  // "E~xit"
        } else if (stage == 2) {
            (void)xvt_test::PressKey(K_ESC);  // the menu, if the letter left it open
            xvt_timer_destroy(ev->v.timer.id);
        }
        ++stage;
    };
    EXPECT_NE(xvt_timer_create(win, 30), 0);
    main->events.clear();
    ASSERT_TRUE(xvt_test::MouseDown(win, PNT{20, -12}));  // "System", pulled down
    EXPECT_TRUE(xvt_test::MouseUp(win, PNT{20, -12}));
    ASSERT_GE(stage, 1) << "the timer ran while the menu was down";
    const std::vector<EVENT> commands = Of(main, E_COMMAND);
    ASSERT_EQ(commands.size(), 1u) << "the enabled item's letter picked nothing";
    EXPECT_EQ(commands[0].v.cmd.tag, 1003);
}

// A menu item's title is shown as it is, as every other label is: an "@" in it is no symbol
// for FLTK to draw in place of the rest ("ops@site.example" must not come out as "ops"). The
// pulled-down menu shows more ink for the whole title than for the part before the "@".
TEST_F(MenusAndDialogs, TitlesWithAnAtSignShowWhole) {
    auto pulled_down = [&](const char* title) {
        Probe* main = P("main");
        WINDOW win = MakeDoc(main);
        xvt_menu_set_item_title(win, 1003, title);
        xvt_menu_update(win);
        xvt_test::Pump();
        xvt_test::Pixels shown = OpenedMenu(main, win, win, PNT{20, -12});  // on "System"
        xvt_vobj_destroy(win);
        xvt_test::Pump();
        EXPECT_GT(shown.width, 0) << "the menu was pulled down";
        return Ink(shown);
    };
    struct Case {
        const char* title;
        const char* before;  // what a symbol at the "@" would leave
    } cases[] = {{"ops@site.example", "ops"}, {"@home", ""}};
    for (const Case& c : cases) {
        const int32_t whole = pulled_down(c.title);
        const int32_t cut = pulled_down(c.before);
        EXPECT_GT(whole, cut + 20) << c.title;
    }
}

TEST_F(MenusAndDialogs, ModalDialogHasItsControlsInCreateAndReturnsWhenDestroyed) {
    Probe* main = P("main");
    Probe* dlg = P("dialog");
    WINDOW main_win = MakeTop(main, Rect(100, 100, 400, 500), true);
    WINDOW main_child = MakeChild(main_win, P("main child"));
    bool controls_in_create = false;
    bool hidden_in_create = false;
    dlg->on = [&](WINDOW win, EVENT* ev) {
        if (ev->type == E_CREATE) {
            controls_in_create = xvt_win_get_ctl(win, 1) && xvt_win_get_ctl(win, 7);
            hidden_in_create = !xvt_test::IsShown(win);
        }
        if (ev->type == E_CONTROL && ev->v.ctl.id == 1) {
            xvt_vobj_destroy(win);
        }
    };
    bool ran = false;
    WINDOW seen = NULL_WIN;
    xvt_test::OnDialogOpen(kSampleDialog, [&](WINDOW win) {
        ran = true;
        seen = win;
        EXPECT_TRUE(xvt_test::IsModalOpen());
        EXPECT_TRUE(xvt_test::IsShown(win));
        EXPECT_EQ(xvt_test::FindByResource(kSampleDialog), win);
        char title[32];
        EXPECT_STREQ(xvt_vobj_get_title(win, title, sizeof title), "Sample");
        EXPECT_TRUE(xvt_ctl_is_checked(xvt_win_get_ctl(win, 5))) << "checked in the template";
        EXPECT_FALSE(xvt_test::IsVisible(xvt_win_get_ctl(win, 8)));
        EXPECT_FALSE(xvt_test::IsEnabled(xvt_win_get_ctl(win, 9)));
        // The window below takes no input while the dialog runs.
        EXPECT_TRUE(xvt_test::Click(main_child, PNT{3, 3}));
        EXPECT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(win, 1)));  // OK
    });
    WINDOW result = xvt_dlg_create_res(WD_MODAL, kSampleDialog, EM_ALL, ProbeHandler, Data(dlg));
    EXPECT_TRUE(ran);
    EXPECT_EQ(result, seen);
    EXPECT_FALSE(xvt_vobj_is_valid(result)) << "returns once the dialog is gone";
    EXPECT_TRUE(controls_in_create);
    EXPECT_TRUE(hidden_in_create);
    EXPECT_FALSE(xvt_test::IsModalOpen());
    EXPECT_EQ(EventLog().end(),
              std::find(EventLog().begin(), EventLog().end(), Logged{"main child", E_MOUSE_DOWN}));
    EXPECT_EQ(xvt_dlg_create_res(WD_MODAL, 4242, EM_ALL, ProbeHandler, 0), NULL_WIN);
}

TEST_F(MenusAndDialogs, EnterPressesTheDefaultButtonAndEscCloses) {
    Probe* dlg = P("dialog");
    std::vector<int32_t> seen;
    dlg->on = [&](WINDOW win, EVENT* ev) {
        if (ev->type == E_CONTROL) {
            seen.push_back(ev->v.ctl.id);
        }
        if (ev->type == E_CLOSE) {
            seen.push_back(-1);
            xvt_vobj_destroy(win);
        }
    };
    xvt_test::OnDialogOpen(kSampleDialog, [&](WINDOW win) {
        xvt_scr_set_focus_vobj(xvt_win_get_ctl(win, 4));  // the edit
        EXPECT_TRUE(xvt_test::Type("x"));
        EXPECT_TRUE(xvt_test::PressKey(K_ENTER));
        EXPECT_TRUE(xvt_test::PressKey(K_ESC));
    });
    EXPECT_NE(xvt_dlg_create_res(WD_MODAL, kSampleDialog, EM_ALL, ProbeHandler, Data(dlg)),
              NULL_WIN);
    // The edit's focus and text change, then OK (1) from Enter, then the close from Esc.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[seen.size() - 2], 1);
    EXPECT_EQ(seen.back(), -1);
}

TEST_F(MenusAndDialogs, DialogsNestAndPostsArriveWhileModal) {
    Probe* outer = P("outer");
    Probe* inner = P("inner");
    outer->on = [&](WINDOW win, EVENT* ev) {
        if (ev->type == E_USER) {
            xvt_vobj_destroy(win);
        }
    };
    inner->on = [&](WINDOW win, EVENT* ev) {
        if (ev->type == E_CONTROL) {
            xvt_vobj_destroy(win);
        }
    };
    static WINDOW outer_win;
    xvt_vobj_set_attr(NULL_WIN, ATTR_NATIVE_MESSAGE_HOOK,
                      reinterpret_cast<long>(+[](native::NativeWnd hwnd, uint32_t msg, uintptr_t,
                                                 intptr_t lparam, long*) {
                          if (msg == 0x400) {
                              EVENT ev{};
                              ev.type = E_USER;
                              ev.v.user.id = msg;
                              ev.v.user.ptr = reinterpret_cast<void*>(lparam);
                              xvt_win_dispatch_event(native::ToWindow(hwnd), &ev);
                          }
                          return false;
                      }));
    bool inner_ran = false;
    xvt_test::OnDialogOpen(kSampleDialog, [&](WINDOW win) {
        outer_win = win;
        WINDOW got =
            xvt_dlg_create_res(WD_MODAL, kSampleInnerDialog, EM_ALL, ProbeHandler, Data(inner));
        EXPECT_FALSE(xvt_vobj_is_valid(got));
        EXPECT_TRUE(xvt_vobj_is_valid(win)) << "the outer dialog still runs";
        EXPECT_TRUE(native::PostMessage(native::FromWindow(win), 0x400, 0, 0));
    });
    xvt_test::OnDialogOpen(kSampleInnerDialog, [&](WINDOW win) {
        inner_ran = true;
        EXPECT_TRUE(xvt_test::IsModalOpen());
        EXPECT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(win, 1)));
    });
    EXPECT_NE(xvt_dlg_create_res(WD_MODAL, kSampleDialog, EM_ALL, ProbeHandler, Data(outer)),
              NULL_WIN);
    EXPECT_TRUE(inner_ran);
    EXPECT_FALSE(xvt_vobj_is_valid(outer_win)) << "closed by the post, inside its loop";
    xvt_vobj_set_attr(NULL_WIN, ATTR_NATIVE_MESSAGE_HOOK, 0);
}

// Resource dialogs, modal or not, stay above the window below them (WM_TRANSIENT_FOR): the
// main window, or for a dialog opened from a dialog, that dialog.
TEST_F(MenusAndDialogs, DialogsAreTransientForTheWindowBelow) {
    WINDOW main_win = MakeTop(P("main"), Rect(100, 100, 400, 500), true);
    xvt_test::Pump();
    WINDOW outer = NULL_WIN, outer_below = NULL_WIN, inner_below = NULL_WIN;
    xvt_test::OnDialogOpen(kSampleDialog, [&](WINDOW d) {
        outer = d;
        outer_below = xvt_test::TransientFor(d);
        EXPECT_NE(xvt_dlg_create_res(WD_MODAL, kSampleInnerDialog, EM_ALL, ProbeHandler,
                                     Data(P("inner"))),
                  NULL_WIN);
        xvt_vobj_destroy(d);
    });
    xvt_test::OnDialogOpen(kSampleInnerDialog, [&](WINDOW d) {
        inner_below = xvt_test::TransientFor(d);
        xvt_vobj_destroy(d);
    });
    EXPECT_NE(xvt_dlg_create_res(WD_MODAL, kSampleDialog, EM_ALL, ProbeHandler, Data(P("outer"))),
              NULL_WIN);
    EXPECT_EQ(outer_below, main_win);
    EXPECT_EQ(inner_below, outer);

    xvt_test::OnDialogOpen(kSampleInnerDialog, nullptr);
    xvt_test::Pump();
    WINDOW modeless =
        xvt_dlg_create_res(W_MODELESS, kSampleInnerDialog, EM_ALL, ProbeHandler, Data(P("less")));
    ASSERT_TRUE(xvt_vobj_is_valid(modeless));
    EXPECT_EQ(xvt_test::TransientFor(modeless), main_win);
}

// Every registered template's texts fit their controls at the default font: the dialog units
// follow the font, so a text of n average characters fits in 4n units, as laid out.
TEST_F(MenusAndDialogs, EveryTemplateTextFitsItsControl) {
    for (const xvt_res::DialogTemplate* t : xvt_res::Dialogs()) {
        WINDOW d = xvt_dlg_create_res(W_MODELESS, t->rid, EM_ALL, nullptr, 0);
        ASSERT_NE(d, NULL_WIN) << t->rid;
        for (const xvt_res::DialogItem& item : t->items) {
            EXPECT_TRUE(xvt_test::TextFits(xvt_win_get_ctl(d, item.id)))
                << "dialog " << t->rid << ": \"" << item.text << "\"";
        }
        if (t->rid == kSampleDialog) {
            xvt_test::Pump();
            EXPECT_TRUE(
                xvt_test::SavePng(xvt_test::Capture(d), testing::TestRoot() + "/sample.png"));
        }
        xvt_vobj_destroy(d);
    }
}

TEST_F(MenusAndDialogs, DialogDefinitionsComeFromTheTemplates) {
    WIN_DEF* def = xvt_res_get_dlg_def(kSampleDialog);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def[0].wtype, W_MODAL);
    EXPECT_EQ(def[1].ctl_id, 1);
    xvt_res_free_win_def(def);
    EXPECT_EQ(xvt_res_get_dlg_def(4242), nullptr);
    xvt_res_free_win_def(nullptr);

    // A control made from a definition, as push buttons marked default are.
    Probe* form = P("form");
    WINDOW win = MakeTop(form, Rect(100, 100, 400, 500), true);
    char text[] = "Default";
    WIN_DEF one{WC_PUSHBUTTON, Rect(10, 10, 35, 110), text, 55, CTL_FLAG_DEFAULT};
    WINDOW b = xvt_ctl_create_def(&one, win, 1234);
    ASSERT_NE(b, NULL_WIN);
    EXPECT_EQ(xvt_ctl_get_id(b), 55);
    EXPECT_EQ(xvt_vobj_get_data(b), 1234);
}

TEST_F(MenusAndDialogs, MessageBoxesAreAnsweredAndLogged) {
    std::vector<std::string> asked;
    xvt_test::SetBoxResponder(
        [&](int32_t kind, const std::string& text, const std::vector<std::string>& buttons) {
            asked.push_back(text);
            return kind == xvt_test::kBoxAsk ? static_cast<int32_t>(buttons.size()) - 1 : 0;
        });
    xvt_test::ClearBoxLog();
    const char* user_text = "50%d %s %n";  // user text is data, never a format
    xvt_dm_post_note("Saved %s.", user_text);
    xvt_dm_post_error("Error %d", 7);
    xvt_dm_post_warning("%s", "careful");
    EXPECT_EQ(xvt_dm_post_ask("Cancel", "Erase", nullptr, "Erase the %s?", "log"), 1);
    EXPECT_EQ(xvt_dm_post_ask("This One", "All", "Cancel", "Which?"), 2);
    auto log = xvt_test::BoxLog();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].kind, xvt_test::kBoxNote);
    EXPECT_EQ(log[0].text, "Saved 50%d %s %n.");
    EXPECT_EQ(log[0].buttons, (std::vector<std::string>{"OK"}));
    EXPECT_EQ(log[1].kind, xvt_test::kBoxError);
    EXPECT_EQ(log[1].text, "Error 7");
    EXPECT_EQ(log[2].kind, xvt_test::kBoxWarning);
    EXPECT_EQ(log[3].buttons, (std::vector<std::string>{"Cancel", "Erase"}));
    EXPECT_EQ(log[3].answer, 1);
    EXPECT_EQ(log[4].answer, 2);
}

TEST_F(MenusAndDialogs, ARealBoxBlocksUntilAnswered) {
    Probe* main = P("main");
    WINDOW win = MakeTop(main, Rect(100, 100, 400, 500), true);
    WINDOW child = MakeChild(win, P("child"));
    xvt_test::ClearBoxLog();
    // Answered from a timer running inside the box's loop: Tab to the second button, Space.
    xvt_test::Pixels screen;
    // On the display the tests share, a window of another program that maps under the pointer
    // takes the keyboard, and the box loses its focus: such a round is done again.
    bool keyboardElsewhere = false;
    main->on = [&](WINDOW, EVENT* ev) {
        if (ev->type == E_TIMER) {
            xvt_timer_destroy(ev->v.timer.id);
            screen = xvt_test::Capture();
            EXPECT_TRUE(xvt_test::Click(child, PNT{2, 2}));  // refused: the box is modal
            if (Fl::modal() == nullptr || Fl::focus() == nullptr ||
                !Fl::modal()->contains(Fl::focus())) {
                keyboardElsewhere = true;
                ASSERT_NE(Fl::modal(), nullptr);
                Fl::modal()->do_callback();
                return;
            }
            EXPECT_TRUE(xvt_test::PressKey(K_TAB));
            EXPECT_TRUE(xvt_test::PressKey(' '));
        }
    };
    int32_t answer = -1;
    int32_t rounds = 0;
    for (; rounds < 50; ++rounds) {
        keyboardElsewhere = false;
        EXPECT_NE(xvt_timer_create(win, 50), 0);
        answer = xvt_dm_post_ask("No", "Yes", nullptr, "Really?");
        if (!keyboardElsewhere) {
            break;
        }
    }
    EXPECT_FALSE(keyboardElsewhere) << "the box never kept the keyboard";
    EXPECT_EQ(answer, 1);
    ASSERT_EQ(xvt_test::BoxLog().size(), static_cast<std::size_t>(rounds + 1));
    EXPECT_EQ(xvt_test::BoxLog().back().text, "Really?");
    EXPECT_EQ(EventLog().end(),
              std::find(EventLog().begin(), EventLog().end(), Logged{"child", E_MOUSE_DOWN}));
    EXPECT_FALSE(xvt_test::IsModalOpen());
    EXPECT_TRUE(xvt_test::SavePng(screen, testing::TestRoot() + "/box.png"));
}

// Enter presses the button that has the focus (the first one when the box opens); Escape and the
// close box answer the button that changes nothing: "Cancel" wherever it stands, else "No".
TEST_F(MenusAndDialogs, BoxKeysAnswerTheFocusedButtonAndEscapeCancels) {
    Probe* main = P("main");
    WINDOW win = MakeTop(main, Rect(100, 100, 400, 500), true);
    enum class End { kEnter, kSpace, kEscape, kCloseBox };
    struct Case {
        std::vector<const char*> buttons;
        int32_t tabs;
        End end;
        int32_t answer;
    };
    const Case cases[] = {
        {{"This One", "All", "Cancel"}, 0, End::kEnter, 0},
        {{"This One", "All", "Cancel"}, 1, End::kEnter, 1},
        {{"This One", "All", "Cancel"}, 2, End::kEnter, 2},
        {{"No", "Yes"}, 1, End::kEnter, 1},
        {{"No", "Yes"}, 1, End::kSpace, 1},
        {{"This One", "All", "Cancel"}, 0, End::kEscape, 2},
        {{"This One", "All", "Cancel"}, 1, End::kEscape, 2},
        {{"This One", "All", "Cancel"}, 0, End::kCloseBox, 2},
        {{"Cancel", "Erase"}, 1, End::kEscape, 0},
        {{"Cancel", "Erase"}, 1, End::kCloseBox, 0},
        {{"Yes", "No"}, 0, End::kEscape, 1},
        {{"No", "Yes"}, 1, End::kEscape, 0},
        {{"OK"}, 0, End::kEscape, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.buttons[0] << " (" << c.buttons.size() << " buttons), tabs " << c.tabs
                     << ", end " << static_cast<int>(c.end));
        // On the display the tests share, a window of another program that maps under the
        // pointer takes the keyboard, and the box loses its focus: such a round is done again.
        bool keyboardElsewhere = false;
        main->on = [&](WINDOW, EVENT* ev) {
            if (ev->type != E_TIMER) {
                return;
            }
            xvt_timer_destroy(ev->v.timer.id);
            if (Fl::modal() == nullptr || Fl::focus() == nullptr ||
                !Fl::modal()->contains(Fl::focus())) {
                keyboardElsewhere = true;
                ASSERT_NE(Fl::modal(), nullptr);
                Fl::modal()->do_callback();
                return;
            }
            for (int32_t i = 0; i < c.tabs; ++i) {
                EXPECT_TRUE(xvt_test::PressKey(K_TAB));
            }
            switch (c.end) {
                case End::kEnter:
                    EXPECT_TRUE(xvt_test::PressKey(K_ENTER));
                    break;
                case End::kSpace:
                    EXPECT_TRUE(xvt_test::PressKey(' '));
                    break;
                case End::kEscape:
                    EXPECT_TRUE(xvt_test::PressKey(K_ESC));
                    break;
                case End::kCloseBox:
                    ASSERT_NE(Fl::modal(), nullptr);
                    Fl::modal()->do_callback();  // what the window manager's close gives
                    break;
            }
        };
        const char* b2 = c.buttons.size() > 1 ? c.buttons[1] : nullptr;
        const char* b3 = c.buttons.size() > 2 ? c.buttons[2] : nullptr;
        int32_t answer = -1;
        for (int32_t round = 0; round < 50; ++round) {
            keyboardElsewhere = false;
            EXPECT_NE(xvt_timer_create(win, 30), 0);
            answer = xvt_dm_post_ask(c.buttons[0], b2, b3, "Which?");
            if (!keyboardElsewhere) {
                break;
            }
        }
        EXPECT_FALSE(keyboardElsewhere) << "the box never kept the keyboard";
        EXPECT_EQ(answer, c.answer);
        EXPECT_FALSE(xvt_test::IsModalOpen());
    }
}

// A box's buttons are of one size, wide enough for each label, and for the default button's
// label beside its return arrow; the row stands at the same place in every box, and a box widens
// for buttons its text is too short for. Each label's pixels are those that go when the label
// does; the arrow's are what the default button shows without its label.
TEST_F(MenusAndDialogs, BoxButtonsFitTheirLabelsAndStandAlike) {
    Probe* main = P("main");
    WINDOW win = MakeTop(main, Rect(100, 100, 400, 500), true);
    constexpr int kLabelMargin = 5;  // from the button's edges
    constexpr int kArrowGap = 4;     // between the default label and its arrow
    struct Case {
        std::vector<const char*> buttons;
        const char* text;
        const char* picture;
    };
    const char* const group = "Do you want to apply these changes to all the events in this group?";
    const Case cases[] = {
        {{"OK"}, "Saved.", nullptr},
        {{"OK", "Cancel"}, "Erase the log?", "box_ok_cancel.png"},
        {{"This One", "All", "Cancel"}, group, "box_this_one.png"},
        {{"No", "Yes"}, "Go on?", nullptr},
        {{"Discard Every Change", "Keep the Changes", "Cancel"}, "Go on?", "box_long.png"},
    };
    int firstGap = -1, firstRight = -1, firstBottom = -1;  // of the first box that has them
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons[0]);
        auto inspect = [&](Fl_Window* box) {
            if (c.picture) {
                EXPECT_TRUE(xvt_test::SavePng(xvt_test::CaptureOpenBox(),
                                              testing::TestRoot() + "/" + c.picture));
            }
            std::vector<Fl_Widget*> buttons;
            for (int i = 0; i < box->children(); ++i) {
                if (dynamic_cast<Fl_Button*>(box->child(i))) {
                    buttons.push_back(box->child(i));
                }
            }
            ASSERT_EQ(buttons.size(), c.buttons.size());
            Fl::visible_focus(0);  // no focus frame over the pixels compared
            const xvt_test::Pixels shown = xvt_test::CaptureOpenBox();
            for (size_t n = 0; n < buttons.size(); ++n) {
                Fl_Widget* b = buttons[n];
                SCOPED_TRACE(c.buttons[n]);
                const char* label = b->label();  // the box's own text, put back as it was
                b->label("");
                const xvt_test::Pixels bare = xvt_test::CaptureOpenBox();
                b->label(label);
                const int inLeft = b->x() + Fl::box_dx(b->box());
                const int inRight = b->x() + Fl::box_dx(b->box()) + b->w() - Fl::box_dw(b->box());
                // The arrow's rows: the middle third, clear of the frame's shading.
                const int inTop = b->y() + b->h() / 3;
                const int inBottom = b->y() + b->h() - b->h() / 3;
                const uint32_t face = bare.At(inLeft + 1, b->y() + b->h() / 2);
                int labelLeft = 1 << 20, labelRight = -1, arrowLeft = 1 << 20;
                for (int y = b->y(); y < b->y() + b->h(); ++y) {
                    for (int x = b->x(); x < b->x() + b->w(); ++x) {
                        if (shown.At(x, y) != bare.At(x, y)) {
                            labelLeft = std::min(labelLeft, x);
                            labelRight = std::max(labelRight, x);
                        }
                        if (x >= inLeft && x < inRight && y >= inTop && y < inBottom &&
                            bare.At(x, y) != face) {
                            arrowLeft = std::min(arrowLeft, x);
                        }
                    }
                }
                ASSERT_GE(labelRight, 0) << "no label drawn";
                EXPECT_GE(labelLeft - b->x(), kLabelMargin);
                EXPECT_GE(b->x() + b->w() - 1 - labelRight, kLabelMargin);
                if (n == 0) {
                    ASSERT_LT(arrowLeft, 1 << 20) << "the default button shows no arrow";
                    EXPECT_GE(arrowLeft - labelRight - 1, kArrowGap) << "the label meets its arrow";
                }
                // One row of buttons of one size, evenly spaced.
                EXPECT_EQ(b->y(), buttons[0]->y());
                EXPECT_EQ(b->h(), buttons[0]->h());
                EXPECT_EQ(b->w(), buttons[0]->w());
                if (n > 0) {
                    const int gap = b->x() - (buttons[n - 1]->x() + buttons[n - 1]->w());
                    firstGap = firstGap < 0 ? gap : firstGap;
                    EXPECT_EQ(gap, firstGap);
                }
            }
            // The row at the same place in every box, inside the box and the screen.
            const Fl_Widget* last = buttons.back();
            const int right = box->w() - (last->x() + last->w());
            const int bottom = box->h() - (last->y() + last->h());
            firstRight = firstRight < 0 ? right : firstRight;
            firstBottom = firstBottom < 0 ? bottom : firstBottom;
            EXPECT_EQ(right, firstRight);
            EXPECT_EQ(bottom, firstBottom);
            EXPECT_GE(buttons[0]->x(), firstRight) << "the row's left margin";
            EXPECT_LE(box->w(), Fl::w());
        };
        main->on = [&](WINDOW, EVENT* ev) {
            if (ev->type != E_TIMER) {
                return;
            }
            xvt_timer_destroy(ev->v.timer.id);
            Fl_Window* box = Fl::modal();
            if (box == nullptr) {
                ADD_FAILURE() << "no box open";
                return;
            }
            const int focusShown = Fl::visible_focus();
            inspect(box);
            Fl::visible_focus(focusShown);
            box->do_callback();  // the close box
        };
        EXPECT_NE(xvt_timer_create(win, 30), 0);
        const char* b2 = c.buttons.size() > 1 ? c.buttons[1] : nullptr;
        const char* b3 = c.buttons.size() > 2 ? c.buttons[2] : nullptr;
        (void)xvt_dm_post_ask(c.buttons[0], b2, b3, "%s", c.text);
        EXPECT_FALSE(xvt_test::IsModalOpen());
    }
}

// A modal loop whose end comes inside a timer, with nothing else due for a long while (the next
// timer in 10 s) and nothing to redraw: the loop sees its end at once, not when the next event
// happens to come. Esc answers a box without drawing; the dialog was hidden before it goes.
TEST_F(MenusAndDialogs, AModalLoopEndedInsideATimerReturnsAtOnce) {
    Probe* main = P("main");
    WINDOW win = MakeTop(main, Rect(100, 100, 400, 500), true);
    Probe* dlg = P("dialog");
    struct Case {
        const char* what;
        std::function<void()> open;  // returns when its modal loop ends
        std::function<void()> end;   // called from the timer
    } cases[] = {
        {"message box", [] { EXPECT_EQ(xvt_dm_post_ask("Yes", "No", nullptr, "Go on?"), 1); },
         [] { EXPECT_TRUE(xvt_test::PressKey(K_ESC)); }},
        {"dialog",
         [&] {
             EXPECT_NE(
                 xvt_dlg_create_res(WD_MODAL, kSampleInnerDialog, EM_ALL, ProbeHandler, Data(dlg)),
                 NULL_WIN);
         },
         [] { xvt_vobj_destroy(xvt_test::FindByResource(kSampleInnerDialog)); }},
    };
    xvt_test::OnDialogOpen(kSampleInnerDialog, [](WINDOW d) { xvt_vobj_set_visible(d, FALSE); });
    for (const Case& c : cases) {
        long far = xvt_timer_create(win, 10000);
        bool ended = false;
        main->on = [&](WINDOW, EVENT* ev) {
            if (ev->type == E_TIMER && ev->v.timer.id != far && !ended) {
                ended = true;
                xvt_timer_destroy(ev->v.timer.id);
                c.end();
            }
        };
        EXPECT_NE(xvt_timer_create(win, 30), 0);
        auto start = std::chrono::steady_clock::now();
        c.open();
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_TRUE(ended) << c.what;
        EXPECT_LT(seconds, 5.0) << c.what << " returned only with the next timer";
        EXPECT_FALSE(xvt_test::IsModalOpen()) << c.what;
        xvt_timer_destroy(far);
    }
}

}  // namespace
}  // namespace kestrel::xvt_tests
