// Window creation, destruction order, stale handles, teardown.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/rerun.h"
#include "tests/support/test_root.h"
#include "tests/xvt/ui_fixture.h"
#include "xvt/internal.h"
#include "xvt/native.h"

namespace kestrel::xvt_tests {
namespace {

using Lifetime = UiTest;
using Names = std::vector<std::string>;

// E_CREATE is delivered inside xvt_win_create, before the caller has the handle, so the handler
// must work with the handle it is passed.
TEST_F(Lifetime, CreateIsSynchronousThenOneSizeWithTheClientSize) {
    Probe* parent = P("parent");
    Probe* child = P("child");
    WINDOW seen_child = NULL_WIN;
    long data_in_create = 0;
    parent->on = [&](WINDOW win, EVENT* ev) {
        if (ev->type == E_CREATE) {
            // The application data has to be attached before E_CREATE goes out, since a handler
            // finds its own object through it.
            data_in_create = xvt_vobj_get_data(win);
            seen_child = MakeChild(win, child);  // children are built from the parent's create
        }
    };
    WINDOW win = MakeTop(parent, Rect(50, 60, 250, 360));
    ASSERT_NE(win, NULL_WIN);
    EXPECT_EQ(data_in_create, Data(parent));
    ASSERT_NE(seen_child, NULL_WIN);
    EXPECT_EQ(xvt_vobj_get_parent(seen_child), win);

    // Fatal, because the two entries are indexed next.
    ASSERT_GE(parent->events.size(), 2u);
    EXPECT_EQ(parent->events[0].type, E_CREATE);
    EXPECT_EQ(parent->events[1].type, E_SIZE);
    // The rectangle runs from column 60 to 360 and from row 50 to 250, which gives 300 by 200.
    EXPECT_EQ(parent->events[1].v.size.width, 300);
    EXPECT_EQ(parent->events[1].v.size.height, 200);
    // The child was created (and sized) inside the parent's E_CREATE.
    EXPECT_EQ(EventLog()[0], (Logged{"parent", E_CREATE}));
    // The child's two events fall between the parent's because the parent's E_SIZE waits until its
    // create handler has returned.
    EXPECT_EQ(EventLog()[1], (Logged{"child", E_CREATE}));
    EXPECT_EQ(EventLog()[2], (Logged{"child", E_SIZE}));
    EXPECT_EQ(EventLog()[3], (Logged{"parent", E_SIZE}));
}

TEST_F(Lifetime, RefusedCreationsGiveNull) {
    Probe* p = P("p");
    RCT r = Rect(0, 0, 10, 10);
    EXPECT_EQ(xvt_win_create(W_PLAIN, &r, "", 0, NULL_WIN, 0, EM_ALL, ProbeHandler, Data(p)),
              NULL_WIN)
        << "no parent";
    // Controls are refused by the window call even with a valid parent and rectangle.
    EXPECT_EQ(xvt_win_create(WC_PUSHBUTTON, &r, "", 0, Screen(), 0, EM_ALL, ProbeHandler, 0),
              NULL_WIN)
        << "a control type";
    EXPECT_EQ(xvt_win_create(W_PLAIN, nullptr, "", 0, Screen(), 0, EM_ALL, ProbeHandler, 0),
              NULL_WIN);
    // A refused creation sends no event either, so no handler sees a window that never came to be.
    EXPECT_TRUE(p->events.empty());
}

// The tree is top with children a and b, each having one child of its own; b is newer than a.
TEST_F(Lifetime, ChildrenAreDestroyedBeforeTheirParentNewestFirst) {
    Probe* top = P("top");
    Probe* a = P("a");
    Probe* a1 = P("a1");
    Probe* b = P("b");
    Probe* b1 = P("b1");
    WINDOW win = MakeTop(top);
    WINDOW wa = MakeChild(win, a);
    MakeChild(wa, a1);
    WINDOW wb = MakeChild(win, b);
    MakeChild(wb, b1);
    EventLog().clear();

    xvt_vobj_destroy(win);
    // Each branch is finished before the next one starts: b1 and b go first, then a1 and a, and
    // top comes last, so a handler's parent still exists while it cleans up.
    EXPECT_EQ(WhoGot(E_DESTROY), (Names{"b1", "b", "a1", "a", "top"}));
    EXPECT_FALSE(xvt_vobj_is_valid(win));
    EXPECT_FALSE(xvt_vobj_is_valid(wa));
    EXPECT_EQ(xvt_test::Children(Screen()).size(), 1u) << "only the task window is left";
}

// The three windows are separate top levels, so the editors go only because the form's handler
// destroys them. Both the form and the first editor ask again for the form's destruction while it
// is under way.
TEST_F(Lifetime, DestroyFromInsideDestroyIsIgnoredAndOtherWindowsMayGo) {
    Probe* form = P("form");
    Probe* editor1 = P("editor1");
    Probe* editor2 = P("editor2");
    WINDOW wf = MakeTop(form);
    WINDOW we1 = MakeTop(editor1);
    WINDOW we2 = MakeTop(editor2);
    int form_destroys = 0;
    form->on = [&](WINDOW win, EVENT* ev) {
        if (ev->type == E_DESTROY) {
            ++form_destroys;
            xvt_vobj_destroy(win);  // again, on the dying window
            xvt_vobj_destroy(we1);  // its editors, which might destroy the form in turn
            xvt_vobj_destroy(we2);
        }
    };
    // Closes the circle: this runs nested inside the form's E_DESTROY, and a second pass through
    // the form's destruction here would recurse.
    editor1->on = [&](WINDOW, EVENT* ev) {
        if (ev->type == E_DESTROY) {
            xvt_vobj_destroy(wf);
        }
    };
    xvt_vobj_destroy(wf);
    EXPECT_EQ(form_destroys, 1);
    // The editors follow the form because their destruction is started from within its handler.
    EXPECT_EQ(WhoGot(E_DESTROY), (Names{"form", "editor1", "editor2"}));
    for (WINDOW w : {wf, we1, we2}) {
        EXPECT_FALSE(xvt_vobj_is_valid(w));
    }
}

// Walks through the calls with a handle whose window is gone. Queries must give a neutral result
// (0, nullptr or NULL_WIN) and commands must have no effect.
TEST_F(Lifetime, CallsOnStaleHandlesDoNothing) {
    Probe* p = P("p");
    WINDOW win = MakeTop(p);
    long timer = xvt_timer_create(win, 1000);
    ASSERT_NE(timer, 0);
    xvt_vobj_destroy(win);
    // Taken after the destruction, so E_DESTROY is already counted and any later growth is a stray
    // delivery.
    size_t events = p->events.size();

    RCT r{};
    EVENT ev{};
    ev.type = E_USER;
    EXPECT_EQ(xvt_win_dispatch_event(win, &ev), 0);
    EXPECT_EQ(xvt_vobj_get_data(win), 0);
    EXPECT_EQ(xvt_vobj_get_client_rect(win, &r), nullptr);
    EXPECT_EQ(xvt_vobj_get_outer_rect(win, &r), nullptr);
    EXPECT_EQ(xvt_vobj_get_parent(win), NULL_WIN);
    EXPECT_EQ(xvt_win_get_event_mask(win), 0u);
    EXPECT_EQ(xvt_timer_create(win, 10), 0);
    EXPECT_EQ(xvt_dwin_get_text_width(win, "abc", -1), 0);
    EXPECT_EQ(xvt_vobj_get_attr(win, ATTR_NATIVE_WINDOW), 0);
    char title[8] = "x";
    EXPECT_EQ(xvt_vobj_get_title(win, title, sizeof title), nullptr);
    xvt_vobj_set_title(win, "t");
    xvt_vobj_set_visible(win, true);
    xvt_vobj_move(win, &r);
    xvt_dwin_clear(win, COLOR_RED);
    xvt_dwin_draw_rect(win, &r);
    xvt_dwin_invalidate_rect(win, nullptr);
    xvt_dwin_update(win);
    xvt_dwin_scroll_rect(win, nullptr, 0, 5);
    xvt_vobj_destroy(win);
    EXPECT_FALSE(xvt_tx_process_event(win, &ev));
    EXPECT_TRUE(xvt_test::Timers(win).empty()) << "its timer went with it";
    // Gives anything still queued for the dead window a chance to arrive before the count is
    // compared.
    xvt_test::Pump();
    EXPECT_EQ(p->events.size(), events);

    // A new window may take the slot; the old handle still finds nothing.
    Probe* q = P("q");
    WINDOW again = MakeTop(q);
    // Handles must differ even when a slot is reused, otherwise code holding the old one would act
    // on a stranger's window.
    EXPECT_NE(again, win);
    EXPECT_EQ(xvt_vobj_get_data(win), 0);
    EXPECT_EQ(xvt_vobj_get_data(again), Data(q));
}

TEST_F(Lifetime, NothingIsDeliveredAfterDestroyOrOnceAppDataIsCleared) {
    Probe* p = P("p");
    WINDOW win = MakeTop(p);
    p->on = [&](WINDOW w, EVENT* ev) {
        if (ev->type == E_DESTROY) {
            // Work queued by the dying window's own handler goes nowhere.
            xvt_dwin_invalidate_rect(w, nullptr);
            // Queued or refused, nothing may arrive: what is checked below.
            (void)native::PostMessage(native::FromWindow(w), 0x400, 0, 0);
        }
    };
    // The handler queues a repaint and a posted message while its window is dying; the pump
    // afterwards is what would deliver them.
    xvt_vobj_destroy(win);
    xvt_test::Pump();
    EXPECT_EQ(WhoGot(E_UPDATE).size(), 0u);
    EXPECT_EQ(p->events.back().type, E_DESTROY);

    Probe* q = P("q");
    WINDOW w2 = MakeTop(q);
    // The window itself stays valid. Clearing its data is how an owner that has gone away stops
    // further events, including the final one.
    xvt_vobj_set_data(w2, 0);  // the object behind it was deleted
    // Counts the log shared by all probes, so an event reaching any of them would show.
    size_t before = EventLog().size();
    EVENT ev{};
    ev.type = E_USER;
    xvt_win_dispatch_event(w2, &ev);
    xvt_vobj_destroy(w2);
    EXPECT_EQ(EventLog().size(), before) << "not even E_DESTROY";
}

// A press of the close box only sends E_CLOSE. One handler ignores it and keeps its window; the
// other destroys its window in response.
TEST_F(Lifetime, TheCloseBoxOnlyAsksTheHandlerDecides) {
    Probe* keeps = P("keeps");
    WINDOW win = MakeTop(keeps, Rect(10, 10, 60, 60), true);
    ASSERT_TRUE(xvt_test::PressCloseBox(win));
    EXPECT_EQ(WhoGot(E_CLOSE), (Names{"keeps"}));
    EXPECT_TRUE(xvt_vobj_is_valid(win)) << "the layer never closes a window by itself";
    EXPECT_TRUE(xvt_test::IsShown(win));

    Probe* closes = P("closes");
    closes->on = [](WINDOW w, EVENT* ev) {
        if (ev->type == E_CLOSE) {
            xvt_vobj_destroy(w);  // from inside FLTK's own callback
        }
    };
    WINDOW other = MakeTop(closes, Rect(10, 10, 60, 60), true);
    ASSERT_TRUE(xvt_test::PressCloseBox(other));
    // The handle is stale as soon as destroy returns, although the FLTK window behind it lives on
    // until the pump below.
    EXPECT_FALSE(xvt_vobj_is_valid(other));
    xvt_test::Pump();  // the FLTK window is deleted here, after its callback returned
    EXPECT_EQ(WhoGot(E_DESTROY), (Names{"closes"}));
}

// A window kept disabled while another works above it (a form's owner) is not closed under
// that window; enabled again, its close box asks as before.
TEST_F(Lifetime, TheCloseBoxOfADisabledWindowAsksNothing) {
    Probe* below = P("below");
    WINDOW win = MakeTop(below, Rect(10, 10, 60, 60), true);
    xvt_vobj_set_enabled(win, FALSE);
    // The press itself is reported as done, so the missing E_CLOSE comes from the disabled state
    // and not from a press that failed.
    ASSERT_TRUE(xvt_test::PressCloseBox(win));
    EXPECT_TRUE(WhoGot(E_CLOSE).empty());
    xvt_vobj_set_enabled(win, TRUE);
    ASSERT_TRUE(xvt_test::PressCloseBox(win));
    EXPECT_EQ(WhoGot(E_CLOSE), (Names{"below"}));
}

TEST_F(Lifetime, EventMasksFilterDelivery) {
    Probe* p = P("p");
    // Only creation and destruction are let through at first; the bits added later show that a
    // changed mask takes effect on a live window.
    WINDOW win = MakeTop(p, Rect(0, 0, 50, 50), false, EventBit(E_CREATE) | EventBit(E_DESTROY));
    EXPECT_EQ(xvt_win_get_event_mask(win), EventBit(E_CREATE) | EventBit(E_DESTROY));
    EXPECT_EQ(WhoGot(E_SIZE).size(), 0u) << "no size bit, no E_SIZE";
    xvt_dwin_invalidate_rect(win, nullptr);
    xvt_test::Pump();
    EXPECT_EQ(WhoGot(E_UPDATE).size(), 0u);

    // Far enough away never to fire by itself during the test; FireTimer triggers it by hand.
    long timer = xvt_timer_create(win, 100000);
    EXPECT_TRUE(xvt_test::FireTimer(timer));
    EXPECT_EQ(WhoGot(E_TIMER).size(), 0u) << "the timer is silent while its bit is off";
    // Adds one bit to the current mask so that the others are kept. The same timer then reports,
    // so its masked firing did not use it up.
    xvt_win_set_event_mask(win, xvt_win_get_event_mask(win) | EventBit(E_TIMER));
    EXPECT_TRUE(xvt_test::FireTimer(timer));
    ASSERT_EQ(WhoGot(E_TIMER).size(), 1u);
    EXPECT_EQ(p->events.back().v.timer.id, timer);

    EVENT ev{};
    ev.type = E_USER;
    // An event dispatched directly by the program passes through the mask as well.
    xvt_win_dispatch_event(win, &ev);
    EXPECT_EQ(WhoGot(E_USER).size(), 0u);
    xvt_win_set_event_mask(win, EM_ALL);
    xvt_win_dispatch_event(win, &ev);
    EXPECT_EQ(WhoGot(E_USER).size(), 1u);
}

TEST_F(Lifetime, TeardownDestroysTopLevelsNewestFirstThenTheTaskWindow) {
    Probe* task = P("task");
    // The task window already exists here, so its data is replaced to let its events reach a
    // probe.
    xvt_vobj_set_data(Task(), Data(task));
    Probe* main_window = P("main");
    Probe* pane = P("pane");
    Probe* helper = P("helper");
    Probe* form = P("form");
    WINDOW wm = MakeTop(main_window);
    MakeChild(wm, pane);
    RCT one = Rect(0, 0, 1, 1);
    // Created under the task window, yet expected to go in its turn among the top levels and not
    // just before the task window.
    ASSERT_NE(
        xvt_win_create(W_PLAIN, &one, "", 0, Task(), 0x810, EM_ALL, ProbeHandler, Data(helper)),
        NULL_WIN);
    MakeTop(form);
    EventLog().clear();

    xvt_vobj_destroy(Task());
    // Destroying the task window only records the request: handlers further up the stack may still
    // be using their windows.
    EXPECT_TRUE(xvt_vobj_is_valid(Task())) << "the teardown waits for the outer loop";
    EXPECT_TRUE(WhoGot(E_DESTROY).empty());
    xvt_test::Pump();
    EXPECT_FALSE(xvt_test::IsOpen());
    // Creation order was main with its pane, helper, form. Reversed, with the pane ahead of its
    // parent, that gives this list, and the task window closes it.
    EXPECT_EQ(WhoGot(E_DESTROY), (Names{"form", "helper", "pane", "main", "task"}));
    // Counts the task window's handle too, so nothing may outlive the teardown.
    EXPECT_EQ(xvt_test::LiveHandleCount(), 0u);
}

// The command handler runs a nested loop, a timer in that loop closes the task window, and control
// must come back through the command handler before any window is destroyed.
TEST_F(Lifetime, DestroyingTheTaskWindowInANestedLoopEndsTheLoopBeforeTheTeardown) {
    Probe* task = P("task");
    xvt_vobj_set_data(Task(), Data(task));
    task->on = [](WINDOW, EVENT* ev) {
        if (ev->type == E_CLOSE) {
            xvt_vobj_destroy(Task());
        }
    };
    Probe* main_window = P("main");
    Probe* dialog = P("dialog");
    WINDOW wm = MakeTop(main_window);
    WINDOW wd = MakeTop(dialog);
    bool main_alive_after_loop = false;
    bool task_alive_after_loop = false;
    // Both flags are read right after the nested loop returns, the point where a real command
    // would go on using its window.
    main_window->on = [&](WINDOW w, EVENT* ev) {
        if (ev->type == E_COMMAND) {
            // A menu command running a modal loop until its dialog goes.
            xvt_internal::RunNestedLoop([&] { return !xvt_vobj_is_valid(wd); });
            main_alive_after_loop = xvt_vobj_is_valid(w);
            task_alive_after_loop = xvt_vobj_is_valid(Task());
        }
    };
    // Runs inside the nested loop. Its E_CLOSE reaches the task handler above, which asks for the
    // application's end.
    dialog->on = [](WINDOW, EVENT* ev) {
        if (ev->type == E_TIMER) {
            // The session ends while the dialog is open.
            EVENT close{};
            close.type = E_CLOSE;
            xvt_win_dispatch_event(Task(), &close);
        }
    };
    EXPECT_NE(xvt_timer_create(wd, 10), 0);
    EventLog().clear();
    EVENT command{};
    command.type = E_COMMAND;
    command.v.cmd.tag = 1046;
    // Dispatch is synchronous: this returns only when the nested loop has ended and the command
    // handler is done.
    xvt_win_dispatch_event(wm, &command);
    EXPECT_TRUE(main_alive_after_loop) << "the command returns into a live console";
    EXPECT_TRUE(task_alive_after_loop);
    // The dialog is still there too, so the loop's own condition never became true; the request to
    // end the application is what stopped it.
    EXPECT_TRUE(WhoGot(E_DESTROY).empty());
    xvt_test::Pump();
    EXPECT_FALSE(xvt_test::IsOpen());
    EXPECT_EQ(WhoGot(E_DESTROY), (Names{"dialog", "main", "task"}));
}

// The real loop: xvt_app_create returns once the task window is destroyed.
Probe* g_app_task = nullptr;
// AppTask is passed as a plain function and cannot capture anything, so the test hands it the
// probe here before starting the loop.
Probe* g_app_main = nullptr;
// Stands in for ProbeHandler on the task window and writes its own log entries, under the name the
// expectations use.
long AppTask(WINDOW win, EVENT* ev) {
    EventLog().push_back({"task", ev->type});
    if (ev->type == E_CREATE) {
        RCT r = Rect(10, 10, 110, 210);
        // Built inside the task window's E_CREATE, which places the main window's first two events
        // before the task window's E_SIZE.
        WINDOW main_window = xvt_win_create(W_DOC, &r, "Kestrel", 0, Screen(), 0, EM_ALL,
                                            ProbeHandler, Data(g_app_main));
        // Installed after creation, so the main window's E_CREATE and E_SIZE are only logged.
        g_app_main->on = [](WINDOW w, EVENT* e) {
            if (e->type == E_TIMER) {
                // Stopped first, so that the close is requested once.
                xvt_timer_destroy(e->v.timer.id);
                EVENT close{};
                close.type = E_CLOSE;
                xvt_win_dispatch_event(Task(), &close);
            }
            (void)w;
        };
        EXPECT_NE(xvt_timer_create(main_window, 20), 0);
    } else if (ev->type == E_CLOSE) {
        // Destroying the task window is what makes xvt_app_create return; closing the main window
        // is not needed.
        xvt_vobj_destroy(win);
    }
    return 0;
}

TEST(AppLoop, RunsUntilTheTaskWindowIsDestroyed) {
    KESTREL_NEED_DISPLAY();
    Probe task{"task", {}, {}};
    Probe main_window{"main", {}, {}};
    g_app_task = &task;
    g_app_main = &main_window;
    EventLog().clear();
    char arg0[] = "kestrel";
    char* argv[] = {arg0, nullptr};
    XVT_CONFIG config{1032, 16, "kestrel", "Kestrel plus", "Kestrel plus"};
    // Blocks for the whole life of the application. The 20 ms timer set during E_CREATE ends it.
    xvt_app_create(1, argv, 0, AppTask, &config);
    EXPECT_FALSE(xvt_test::IsOpen());
    std::vector<Logged> want = {
        {"task", E_CREATE}, {"main", E_CREATE}, {"main", E_SIZE}, {"task", E_SIZE}};
    // Fatal, because the range of four entries below needs them to exist.
    ASSERT_GE(EventLog().size(), want.size());
    EXPECT_EQ(std::vector<Logged>(EventLog().begin(), EventLog().begin() + 4), want);
    EXPECT_EQ(WhoGot(E_DESTROY), (Names{"main", "task"}));
    EXPECT_EQ(EventLog().back(), (Logged{"task", E_DESTROY}));
}

// SIGTERM without a message hook asks the task window whether to quit, as E_QUIT with the query
// flag; the handler allows it and the application is destroyed.
long QuitTask(WINDOW, EVENT* ev) {
    EventLog().push_back({"task", ev->type});
    if (ev->type == E_CREATE) {
        RCT r = Rect(10, 10, 60, 60);
        // An invisible window whose only job is to own the timer that raises the signal once the
        // loop is running.
        WINDOW w = xvt_win_create(
            W_PLAIN, &r, "", 0, Screen(), WSF_INVISIBLE, EM_ALL,
            [](WINDOW, EVENT* e) -> long {
                if (e->type == E_TIMER) {
                    xvt_timer_destroy(e->v.timer.id);
                    raise(SIGTERM);
                }
                return 0;
            },
            1);
        EXPECT_NE(xvt_timer_create(w, 20), 0);
    } else if (ev->type == E_QUIT) {
        // Logs a second entry for the same event, so each E_QUIT leaves a pair: who got it and
        // which phase it was.
        EventLog().push_back({ev->v.query ? "query" : "quit", E_QUIT});
        if (ev->v.query) {
            // Permission only. The application ends in the second phase, when E_QUIT arrives again
            // with the query flag off.
            xvt_app_allow_quit();
        } else {
            xvtv_app_destroy();
        }
    }
    return 0;
}

TEST(AppLoop, TerminationSignalQuitsThroughTheTaskWindow) {
    KESTREL_NEED_DISPLAY();
    EventLog().clear();
    // Runs without an argument vector or a configuration, both of which are null here.
    xvt_app_create(1, nullptr, 0, QuitTask, nullptr);
    EXPECT_FALSE(xvt_test::IsOpen());
    // Two rounds of E_QUIT: the question, answered by allowing it, then the quit itself.
    EXPECT_EQ(WhoGot(E_QUIT), (Names{"task", "query", "task", "quit"}));
    EXPECT_EQ(EventLog().back(), (Logged{"task", E_DESTROY}));
    struct sigaction now {};
    // With a null new action this only reads the current one and changes nothing.
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << "the signal is given back at the end";
}

// SIGTERM with a message hook installed that leaves the session running: the hook hears of the
// session end, and then the program ends all the same. A far timer stands in for SIGKILL.
bool g_hook_saw_end = false;
// Set only by the fallback timer, so it tells an end brought about by the signal from one forced
// by the test.
bool g_rescued = false;
// Lets the shared timer handler tell the signal timer from the fallback.
long g_term_timer = 0;
bool IgnoringHook(native::NativeWnd, uint32_t msg, uintptr_t, intptr_t, long*) {
    // Once seen, the flag stays set whatever messages follow.
    g_hook_saw_end = g_hook_saw_end || msg == native::WM_ENDSESSION;
    return true;
}
long HookedTask(WINDOW task, EVENT* ev) {
    EventLog().push_back({"task", ev->type});
    if (ev->type == E_CREATE) {
        // Installed during E_CREATE, so the hook is in place before the timer can raise the
        // signal. The attribute call takes a long, hence the cast of the function pointer.
        xvt_vobj_set_attr(NULL_WIN, ATTR_NATIVE_MESSAGE_HOOK,
                          reinterpret_cast<long>(&IgnoringHook));
        RCT r = Rect(10, 10, 60, 60);
        WINDOW w = xvt_win_create(
            W_PLAIN, &r, "", 0, Screen(), WSF_INVISIBLE, EM_ALL,
            [](WINDOW, EVENT* e) -> long {
                if (e->type == E_TIMER && e->v.timer.id == g_term_timer) {
                    raise(SIGTERM);
                } else if (e->type == E_TIMER) {
                    // Reached only if the program is still running after 20 seconds; it ends the
                    // loop so that the test fails instead of hanging.
                    g_rescued = true;
                    xvtv_app_destroy();
                }
                xvt_timer_destroy(e->v.timer.id);
                return 0;
            },
            1);
        // The id is stored before the loop can deliver the timer, so the handler's comparison
        // holds at its first firing.
        g_term_timer = xvt_timer_create(w, 20);
        EXPECT_NE(xvt_timer_create(w, 20000), 0);
    }
    (void)task;  // E_QUIT and E_CLOSE are left alone: the hook is the program's session end
    return 0;
}

TEST(AppLoop, TerminationSignalEndsTheProgramWhateverTheMessageHookDoes) {
    KESTREL_NEED_DISPLAY();
    EventLog().clear();
    xvt_app_create(1, nullptr, 0, HookedTask, nullptr);
    EXPECT_TRUE(g_hook_saw_end);
    EXPECT_FALSE(g_rescued) << "only the stand-in for SIGKILL ended the program";
    EXPECT_FALSE(xvt_test::IsOpen());
    EXPECT_EQ(EventLog().back(), (Logged{"task", E_DESTROY}));
}

// Every FLTK option is the program's own, so FLTK's preferences are neither read nor written
// back: nothing lands in the home directory, nor in the Root (where they once went).
TEST(FltkPreferences, AreWrittenNeitherInTheHomeNorInTheRoot) {
    if (kestrel::testing::RunInOwnProcess()) {
        return;  // the preferences are placed when a process first opens the display
    }
    KESTREL_NEED_DISPLAY();
    const std::string root = testing::TestRoot();
    const char* home = getenv("HOME");
    // A copy, because the pointer from getenv may stop being valid once setenv changes the
    // variable.
    std::string saved = home ? home : "";
    // Moves the home directory under the test root, where a stray preferences directory can be
    // looked for without touching the real one.
    setenv("HOME", (root + "/home").c_str(), 1);
    bool opened = xvt_test::Open();
    // Closed while HOME still points at the test root, so that anything written at shutdown would
    // land there too.
    xvt_test::Close();
    if (home) {
        setenv("HOME", saved.c_str(), 1);
    } else {
        unsetenv("HOME");
    }
    // Fatal checks wait until HOME is restored, since leaving the test earlier would keep the
    // changed value.
    ASSERT_TRUE(opened);
    EXPECT_FALSE(std::filesystem::exists(root + "/.fltk"));
    EXPECT_FALSE(std::filesystem::exists(root + "/home/.fltk"));
}

// An environment variable set for the scope.
class ScopedEnv {
  public:
    // Keeps the name as a pointer, so the string must outlive the object; the literals used here
    // do. The old value is copied before setenv replaces it.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = getenv(name);
        // Remembers whether the variable existed at all, because unset and set to empty must be
        // restored differently.
        had_ = old != nullptr;
        old_ = old ? old : "";
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (had_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    // A copy would restore the variable a second time, possibly after someone else had changed it.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// When scripts/test started the display, a UI test that cannot open it fails; elsewhere it
// skips. A UI test of this program runs in a child against a display nobody serves.
TEST(DisplayRule, AUiTestFailsWhenTheDisplayStartedForItCannotBeOpened) {
    struct Case {
        const char* required;
        const char* outcome;
        // A skipped test still lets the program exit with 0, while a failed one does not, so
        // output and exit status are checked together.
        bool exitsZero;
    } cases[] = {{"1", "[  FAILED  ]", false}, {"0", "[  SKIPPED ]", true}};
    for (const Case& c : cases) {
        // Both variables are set before the child starts, since it inherits them, and are put back
        // at the end of each round.
        ScopedEnv display("DISPLAY", ":4999");
        ScopedEnv required("KESTREL_DISPLAY_REQUIRED", c.required);
        // Runs this same test program again, limited to a single UI test that needs the display.
        testing::ChildProcess child(
            {"/proc/self/exe", "--gtest_filter=Geometry.TitlesVisibilityAndEnabling"});
        ASSERT_TRUE(child.Started());
        bool seen = false;
        // Reads on after a match until no line comes, so the child's output is drained before it
        // is waited for.
        while (std::optional<std::string> line = child.ReadLine(30000)) {
            // Searching backwards from position 0 makes this a test for a prefix: the outcome must
            // open the line.
            seen = seen || line->rfind(c.outcome, 0) == 0;
        }
        int status = child.Wait(30000);
        EXPECT_TRUE(seen) << "required=" << c.required;
        // A child killed by a signal has no exit status, so WIFEXITED is asked first and such an
        // end counts as not zero.
        EXPECT_EQ(WIFEXITED(status) && WEXITSTATUS(status) == 0, c.exitsZero)
            << "required=" << c.required;
    }
}

TEST(AppLoop, ReturnsAtOnceWithoutADisplay) {
    if (kestrel::testing::RunInOwnProcess()) {
        return;  // an earlier test's display connection would still be open
    }
    const char* display = getenv("DISPLAY");
    std::string saved = display ? display : "";
    setenv("DISPLAY", ":4999", 1);  // nothing listens there
    bool called = false;
    // The handler must convert to a plain function pointer and so cannot capture; a static pointer
    // can be used in it without a capture.
    static bool* flag = &called;
    xvt_app_create(
        1, nullptr, 0,
        [](WINDOW, EVENT*) -> long {
            *flag = true;
            return 0;
        },
        nullptr);
    // Restored before the checks, and removed again if it was not set to begin with.
    if (display) {
        setenv("DISPLAY", saved.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
    // Without a display the task handler is not called even for E_CREATE.
    EXPECT_FALSE(called);
    EXPECT_FALSE(xvt_test::IsOpen());
}

}  // namespace
}  // namespace kestrel::xvt_tests
