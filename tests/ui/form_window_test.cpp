// Form windows on the toolkit: the tab order over nested controls with real keys, Enter, the
// remembered focus, the window to disable, placement, the creation style, the sunken frame, and
// forms that delete themselves when their window goes.

#include "ui/form_window.h"

#include <gtest/gtest.h>

#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_owner.h"
#include "tests/support/test_root.h"
#include "tests/xvt/ui_fixture.h"
#include "ui/form_style_hook.h"
#include "ui/list_box_control.h"
#include "ui/push_button.h"
#include "ui/static_text_control.h"
#include "xvt/testing.h"

namespace kestrel::ui_tests {
namespace {

using testing::FakeOwner;

// A form whose controls a test adds from OnCreate, as concrete forms do.
class TestForm : public FormWindow {
  public:
    TestForm(Observable* owner, WINDOW toDisable, std::function<void(TestForm&)> build = {},
             const Rect& rect = Rect{100, 100, 360, 500}, uint32_t flags = WSF_INVISIBLE)
        : FormWindow(owner, rect, toDisable, W_DOC, "Form", 0, flags, EM_ALL),
          build_(std::move(build)) {}
    void OnCreate() override {
        if (build_) {
            build_(*this);
        }
        CreateChildren();
    }

  private:
    std::function<void(TestForm&)> build_;
};

class Panel : public WindowControl {
  public:
    Panel(Observable* owner, const Rect& rect, WINDOW parent)
        : WindowControl(owner, rect, parent, W_CHILD, nullptr, 0, 0, EM_ALL) {}
};

// A window that is no control.
class PlainWindow : public WindowBase {
  public:
    PlainWindow(Observable* owner, const Rect& rect, WINDOW parent)
        : WindowBase(owner, rect, parent, W_CHILD, nullptr, 0, 0, EM_ALL) {}
};

// The ways a parent may take a child: made from its arguments, handed over, or as a bare
// pointer that leaves unsaid who owns it.
template <typename Parent, typename Child>
concept MakesChild = requires(Parent& parent, Observable* owner) {
    parent.template AddChild<Child>(owner, Rect{}, NULL_WIN);
};
template <typename Parent, typename Child>
concept TakesChild = requires(Parent& parent, std::unique_ptr<Child> child) {
    { parent.AddChild(std::move(child)) } -> std::same_as<Child&>;
};
template <typename Parent, typename Child>
concept TakesBareChild = requires(Parent& parent, Child* child) {
    parent.AddChild(child);
};
template <typename Form, typename Child>
concept MakesControl = requires(Form& form, Observable* owner) {
    { form.template AddControl<Child>(owner, Rect{}, NULL_WIN) } -> std::same_as<Child&>;
};
template <typename Form, typename Child>
concept TakesControl = requires(Form& form, std::unique_ptr<Child> control) {
    { form.AddControl(std::move(control)) } -> std::same_as<Child&>;
};
template <typename Form, typename Child>
concept TakesBareControl = requires(Form& form, Child* control) {
    form.AddControl(control);
};

// Any other window takes children made or handed over, and hands them back; none as a bare
// pointer.
static_assert(MakesChild<WindowControl, Panel> && TakesChild<WindowControl, Panel>);
static_assert(!TakesBareChild<WindowControl, Panel>);
// A form's children are its controls, given through AddControl: it takes no child through
// AddChild in any way, rather than dropping it.
static_assert(!MakesChild<TestForm, Panel>);
static_assert(!TakesChild<TestForm, Panel>);
static_assert(!TakesBareChild<TestForm, Panel>);
static_assert(MakesControl<TestForm, Panel> && TakesControl<TestForm, Panel>);
static_assert(!TakesBareControl<TestForm, Panel>);
static_assert(!MakesControl<TestForm, PlainWindow> && !TakesControl<TestForm, PlainWindow>,
              "a form's children are controls");

class LoggingButton : public PushButton {
  public:
    LoggingButton(std::vector<std::string>* log, const char* title, Observable* owner,
                  const Rect& rect, WINDOW parent, int32_t id, std::function<void()> then = {})
        : PushButton(WC_PUSHBUTTON, title, owner, rect, parent, id, 0),
          log_(log),
          name_(title),
          then_(std::move(then)) {}
    void OnClick() override {
        log_->push_back("click " + name_);
        if (then_) {
            then_();  // may destroy the form (and delete this button with it)
        }
    }

  private:
    std::vector<std::string>* log_;
    std::string name_;
    std::function<void()> then_;
};

// A form that deletes its own object when its window goes, as the scheduling editors do.
class SelfDeletingForm : public TestForm {
  public:
    SelfDeletingForm(std::vector<std::string>* log, Observable* owner, WINDOW toDisable,
                     std::function<void(TestForm&)> build)
        : TestForm(owner, toDisable, std::move(build)), log_(log) {}
    ~SelfDeletingForm() override { log_->push_back("form deleted"); }
    int32_t EventHandler(WINDOW win, EVENT* ev) override {
        if (ev->type == E_DESTROY) {
            FormWindow::EventHandler(win, ev);
            delete this;
            return 0;
        }
        return FormWindow::EventHandler(win, ev);
    }

  private:
    std::vector<std::string>* log_;
};

EVENT Key(int32_t ch) {
    EVENT ev{};
    ev.type = E_CHAR;
    ev.v.chr.ch = ch;
    return ev;
}

class Forms : public xvt_tests::UiTest {
  protected:
    // panel { a, hidden, b }, list, off (disabled), caption (no tab stop), ok (default).
    void BuildFixture(TestForm& form) {
        WINDOW top = form.Window();
        panel = &form.AddControl<Panel>(&form, Rect{10, 10, 110, 300}, top);
        list = &form.AddControl(
            std::make_unique<ListBoxControl>(WC_LBOX, &form, Rect{120, 10, 200, 200}, top, 5, 0));
        off =
            &form.AddControl<LoggingButton>(&log_, "Off", &form, Rect{120, 220, 145, 300}, top, 6);
        caption = &form.AddControl<StaticTextControl>("Caption", &form, Rect{150, 220, 170, 300},
                                                      top, 7, 0);
        cancel = &form.AddControl<LoggingButton>(&log_, "Cancel", &form, Rect{220, 200, 245, 280},
                                                 top, 2);
        ok = &form.AddControl<LoggingButton>(&log_, "OK", &form, Rect{220, 300, 245, 380}, top, 1);
        ok->SetDefault(true);
    }
    // The panel's own children need its window.
    void FillPanel() {
        WINDOW p = panel->Window();
        a = &panel->AddChild<LoggingButton>(&log_, "A", panel, Rect{5, 5, 30, 80}, p, 10);
        hidden =
            &panel->AddChild<LoggingButton>(&log_, "Hidden", panel, Rect{5, 90, 30, 160}, p, 11);
        b = &panel->AddChild<LoggingButton>(&log_, "B", panel, Rect{5, 170, 30, 240}, p, 12);
        panel->CreateChildren();
        hidden->Hide();
        off->SetEnabled(false);
    }
    std::unique_ptr<TestForm> MakeForm(WINDOW toDisable = NULL_WIN) {
        auto form = std::make_unique<TestForm>(&console_, toDisable,
                                               [this](TestForm& f) { BuildFixture(f); });
        EXPECT_NE(form->Create(), NULL_WIN);
        FillPanel();
        return form;
    }
    // Show shows every child again: the hidden one is hidden after it.
    void ShowForm(TestForm& form) {
        form.Show();
        hidden->Hide();
        xvt_test::Pump();
    }
    void SavePicture(const xvt_test::Pixels& px, const std::string& name) {
        EXPECT_TRUE(xvt_test::SavePng(px, kestrel::testing::TestRoot() + "/" + name));
    }

    FakeOwner console_;
    std::vector<std::string> log_;
    Panel* panel = nullptr;
    LoggingButton *a = nullptr, *hidden = nullptr, *b = nullptr, *off = nullptr, *ok = nullptr,
                  *cancel = nullptr;
    ListBoxControl* list = nullptr;
    StaticTextControl* caption = nullptr;
};

TEST_F(Forms, TabOrderOverNestedControlsSkipsHiddenDisabledAndNonStops) {
    auto form = MakeForm();
    struct Case {
        const WindowBase* from;
        const WindowBase* next;
    } cases[] = {
        {form.get(), a},  // the form itself: the first eligible control
        {a, b},           // past the hidden one
        {hidden, b},      // from a control not eligible itself
        {b, list},        // out of the panel
        {list, cancel},   // past the disabled one and the caption
        {off, cancel},
        {caption, cancel},
        {cancel, ok},
        {ok, a},     // wraps
        {panel, a},  // the panel is no tab stop; its children follow it
        {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(form->TabNeighbour(c.from), c.next);
    }
    Panel stranger(&console_, Rect{0, 0, 10, 10}, NULL_WIN);
    EXPECT_EQ(form->TabNeighbour(&stranger), nullptr) << "not in the form";

    // Nothing eligible: no neighbour, even for the form itself, and Tab changes nothing.
    TestForm empty(&console_, NULL_WIN, [&](TestForm& f) {
        f.AddControl<LoggingButton>(&log_, "Only", &f, Rect{10, 10, 35, 80}, f.Window(), 1)
            .SetTabStop(false);
    });
    ASSERT_NE(empty.Create(), NULL_WIN);
    EXPECT_EQ(empty.TabNeighbour(&empty), nullptr);
    xvt_scr_set_focus_vobj(empty.Window());
    EVENT tab = Key(K_TAB);
    EXPECT_EQ(empty.EventHandler(empty.Window(), &tab), 0);
    EXPECT_EQ(xvt_test::Focused(), empty.Window());
}

TEST_F(Forms, RealKeysMoveTheFocusWithTabOnly) {
    auto form = MakeForm();
    ShowForm(*form);
    ASSERT_EQ(xvt_test::Focused(), a->Window()) << "Show focuses the first control";
    EXPECT_EQ(form->RememberedFocus(), a->Window());

    const std::vector<WINDOW> order = {b->Window(), list->Window(), cancel->Window(), ok->Window(),
                                       a->Window()};
    for (WINDOW want : order) {
        ASSERT_TRUE(xvt_test::PressKey(K_TAB));
        xvt_test::Pump();
        EXPECT_EQ(xvt_test::Focused(), want);
        EXPECT_EQ(form->RememberedFocus(), want);
    }
    ASSERT_TRUE(xvt_test::PressKey(K_BTAB));
    xvt_test::Pump();
    EXPECT_EQ(xvt_test::Focused(), a->Window()) << "back tab does not move the focus";

    // A key other than Tab that reaches the form leaves the focus where it is.
    xvt_scr_set_focus_vobj(list->Window());
    for (int32_t key : {int32_t{'a'}, K_ESC, K_DOWN, K_RIGHT}) {
        EVENT ev = Key(key);
        EXPECT_EQ(form->EventHandler(form->Window(), &ev), 0);
        EXPECT_EQ(xvt_test::Focused(), list->Window()) << "key " << key;
    }
    EXPECT_TRUE(log_.empty()) << "no button pressed";
}

TEST_F(Forms, EnterPressesTheFocusedButtonElseTheDefaultOne) {
    auto form = MakeForm();
    ShowForm(*form);
    struct Case {
        const char* what;
        WINDOW focus;
        std::vector<std::string> log;
    } cases[] = {
        {"a focused button in the panel presses itself", b->Window(), {"click B"}},
        {"a focused button of the form", cancel->Window(), {"click Cancel"}},
        {"a focused list: the default button", list->Window(), {"click OK"}},
    };
    for (const Case& c : cases) {
        xvt_scr_set_focus_vobj(c.focus);
        xvt_test::Pump();
        ASSERT_EQ(xvt_test::Focused(), c.focus) << c.what;
        log_.clear();
        ASSERT_TRUE(xvt_test::PressKey(K_ENTER)) << c.what;
        xvt_test::Pump();
        EXPECT_EQ(log_, c.log) << c.what;
    }

    // Enter at the form itself: the default button; hidden or disabled defaults are passed.
    log_.clear();
    EVENT enter = Key(K_ENTER);
    form->EventHandler(form->Window(), &enter);
    EXPECT_EQ(log_, (std::vector<std::string>{"click OK"}));
    ok->Hide();
    log_.clear();
    form->EventHandler(form->Window(), &enter);
    EXPECT_TRUE(log_.empty()) << "no visible default button: nothing";

    // A control that says it accepts Enter but is no button is not pressed.
    list->SetAcceptsEnter(true);
    ok->Show();
    xvt_scr_set_focus_vobj(list->Window());
    log_.clear();
    form->EventHandler(form->Window(), &enter);
    EXPECT_EQ(log_, (std::vector<std::string>{"click OK"}));
}

// A list that allows several selected lines takes Enter for itself in the widget set; in a
// form it presses the default button as any focused list does.
TEST_F(Forms, EnterInAFocusedListOfSeveralLinesPressesTheDefaultButton) {
    ListBoxControl* lines = nullptr;
    TestForm form(&console_, NULL_WIN, [&](TestForm& f) {
        WINDOW top = f.Window();
        lines = &f.AddControl(std::make_unique<ListBoxControl>(WC_LBOX, &f, Rect{10, 10, 100, 200},
                                                               top, 5, CTL_FLAG_MULTIPLE));
        ok = &f.AddControl<LoggingButton>(&log_, "OK", &f, Rect{120, 10, 145, 90}, top, 1);
        ok->SetDefault(true);
    });
    ASSERT_NE(form.Create(), NULL_WIN);
    ASSERT_EQ(lines->Add("Weekly Self Test on Monday at 05:00"), 0);
    ASSERT_EQ(lines->Add("Weekly Self Test on Tuesday at 05:00"), 1);
    form.Show();
    xvt_test::Pump();
    xvt_scr_set_focus_vobj(lines->Window());
    xvt_test::Pump();
    ASSERT_EQ(xvt_test::Focused(), lines->Window());
    ASSERT_TRUE(xvt_test::PressKey(K_ENTER));
    xvt_test::Pump();
    EXPECT_EQ(log_, (std::vector<std::string>{"click OK"}));
}

TEST_F(Forms, GainingTheFocusHandsItToTheRememberedControlElseTheFirst) {
    auto form = MakeForm();
    ShowForm(*form);
    EVENT gained{};
    gained.type = E_FOCUS;
    gained.v.active = TRUE;

    // A control gaining the focus is remembered through the focus news.
    xvt_scr_set_focus_vobj(list->Window());
    form->EventHandler(form->Window(), &gained);
    EXPECT_EQ(form->RememberedFocus(), list->Window());

    xvt_scr_set_focus_vobj(form->Window());
    ASSERT_EQ(xvt_test::Focused(), form->Window());
    form->EventHandler(form->Window(), &gained);
    EXPECT_EQ(xvt_test::Focused(), list->Window()) << "the remembered control";

    // A remembered control that went: the first in tab order.
    xvt_vobj_destroy(list->Window());
    xvt_scr_set_focus_vobj(form->Window());
    form->EventHandler(form->Window(), &gained);
    EXPECT_EQ(xvt_test::Focused(), a->Window());

    // Only tab stops are remembered from the children's news.
    form->OnChildFocus(caption->Window(), false);
    EXPECT_EQ(form->RememberedFocus(), a->Window());
    form->OnChildFocus(cancel->Window(), true);
    EXPECT_EQ(form->RememberedFocus(), cancel->Window());
}

TEST_F(Forms, TheWindowToDisableIsDisabledWhileTheFormIsOpenButNeverTheTaskWindow) {
    xvt_tests::Probe* mainProbe = P("main");
    WINDOW main = xvt_tests::MakeTop(mainProbe, xvt_tests::Rect(50, 50, 400, 600), true);
    auto form = MakeForm(main);
    EXPECT_EQ(form->ParentWindow(), main);
    EXPECT_EQ(xvt_vobj_get_parent(form->Window()), xvt_win_get_screen());
    EXPECT_FALSE(xvt_test::IsEnabled(main)) << "CreateChildren disables it";
    form->Show();
    xvt_test::Pump();
    ASSERT_TRUE(xvt_test::PressCloseBox(form->Window()));
    xvt_test::Pump();
    EXPECT_FALSE(xvt_vobj_is_valid(form->Window())) << "E_CLOSE destroys the window";
    EXPECT_TRUE(xvt_test::IsEnabled(main));
    EXPECT_EQ(xvt_test::Focused(), main) << "and focuses it";

    WINDOW task = xvt_win_get_task();
    auto onTask = MakeForm(task);
    EXPECT_TRUE(xvt_test::IsEnabled(task));
    xvt_vobj_set_enabled(task, FALSE);  // whatever state it is in stays
    xvt_vobj_destroy(onTask->Window());
    EXPECT_FALSE(xvt_test::IsEnabled(task));
    xvt_vobj_set_enabled(task, TRUE);
    xvt_vobj_destroy(main);
}

// The object deleted while its form is open takes the form with it: the window it disabled is
// enabled again, and no window of the form is left that nobody can close. A form already
// closed leaves the window alone, which another form may have disabled since.
TEST_F(Forms, DeletingTheObjectOfAnOpenFormClosesItAndEnablesTheWindowAgain) {
    xvt_tests::Probe* mainProbe = P("main");
    WINDOW main = xvt_tests::MakeTop(mainProbe, xvt_tests::Rect(50, 50, 400, 600), true);
    auto form = MakeForm(main);
    ShowForm(*form);
    const WINDOW win = form->Window();
    const WINDOW button = ok->Window();
    ASSERT_FALSE(xvt_test::IsEnabled(main));
    form.reset();
    xvt_test::Pump();
    EXPECT_TRUE(xvt_test::IsEnabled(main));
    EXPECT_FALSE(xvt_vobj_is_valid(win)) << "the form's window goes with its object";
    EXPECT_FALSE(xvt_vobj_is_valid(button)) << "and its controls";
    EXPECT_EQ(xvt_test::Focused(), main);

    auto closed = MakeForm(main);
    ASSERT_TRUE(xvt_test::PressCloseBox(closed->Window()));
    xvt_test::Pump();
    ASSERT_TRUE(xvt_test::IsEnabled(main));
    auto second = MakeForm(main);
    ASSERT_FALSE(xvt_test::IsEnabled(main));
    closed.reset();
    EXPECT_FALSE(xvt_test::IsEnabled(main)) << "the second form still holds it";
    EXPECT_TRUE(xvt_vobj_is_valid(second->Window()));
    second.reset();
    EXPECT_TRUE(xvt_test::IsEnabled(main));
    xvt_vobj_destroy(main);
}

TEST_F(Forms, TheFillColourComesFromTheWindowToDisable) {
    xvt_tests::Probe* mainProbe = P("main");
    WINDOW main = xvt_tests::MakeTop(mainProbe);
    DRAW_CTOOLS tools{};
    xvt_dwin_get_draw_ctools(main, &tools);
    tools.back_color = COLOR_CYAN;
    xvt_dwin_set_draw_ctools(main, &tools);
    TestForm over(&console_, main);
    EXPECT_EQ(over.Tools().back_color, COLOR_CYAN);
    TestForm ownerless(nullptr, main);
    EXPECT_EQ(ownerless.Tools().back_color, COLOR_LTGRAY);
    TestForm alone(&console_, NULL_WIN);
    EXPECT_EQ(alone.Tools().back_color, COLOR_LTGRAY);
}

TEST_F(Forms, CentreOverAndFitToChildrenGiveExactRectangles) {
    xvt_tests::Probe* mainProbe = P("main");
    WINDOW main = xvt_tests::MakeTop(mainProbe, xvt_tests::Rect(101, 51, 400, 600));
    auto form = MakeForm();  // 400 x 260
    struct HasWindow : WindowBase {
        explicit HasWindow(WINDOW w)
            : WindowBase(nullptr, Rect{}, NULL_WIN, W_PLAIN, nullptr, 0, 0, 0) {
            SetWindow(w);
        }
    } other(main);
    RCT r{};
    form->CentreOver(&other);
    xvt_vobj_get_outer_rect(form->Window(), &r);
    // Centre (250, 325): top 250 - 130, left 325 - 200.
    EXPECT_EQ(RectFromRct(r), (Rect{120, 125, 380, 525}));
    xvt_test::SetScreenSize(1000, 700);
    form->CentreOver(nullptr);
    xvt_vobj_get_outer_rect(form->Window(), &r);
    EXPECT_EQ(RectFromRct(r), (Rect{220, 300, 480, 700})) << "the screen";

    // Children reach 245 down and 380 right (the OK button).
    struct Fit {
        const char* what;
        Rect before;
        int32_t margin;
        Rect after;
    } cases[] = {
        {"in the open", {100, 100, 360, 500}, 10, {100, 100, 355, 490}},
        {"at the right edge", {100, 700, 360, 1100}, 10, {100, 610, 355, 1000}},
        {"at the bottom edge", {600, 100, 860, 500}, 20, {435, 100, 700, 500}},
        {"larger than the screen", {100, 100, 360, 500}, 800, {0, 0, 1045, 1180}},
    };
    for (const Fit& c : cases) {
        RCT before = RctFromRect(c.before);
        xvt_vobj_move(form->Window(), &before);
        form->FitToChildren(c.margin);
        xvt_vobj_get_outer_rect(form->Window(), &r);
        EXPECT_EQ(RectFromRct(r), c.after) << c.what;
    }
    xvt_test::SetScreenSize(0, 0);
    xvt_vobj_destroy(main);
}

TEST_F(Forms, TheCreationStyleActsOnTheFormOnly) {
    TestForm form(&console_, NULL_WIN, {}, Rect{100, 100, 300, 400}, WSF_SIZE);
    ASSERT_NE(form.Create(), NULL_WIN);
    EXPECT_EQ(xvt_vobj_get_attr(NULL_WIN, ATTR_CREATION_HOOK), 0) << "one shot";
    xvt_tests::Probe* nextProbe = P("next");
    RCT rct = xvt_tests::Rect(120, 120, 300, 400);
    WINDOW next = xvt_win_create(W_DOC, &rct, "next", 0, xvt_win_get_screen(), WSF_SIZE, EM_ALL,
                                 xvt_tests::ProbeHandler, xvt_tests::Data(nextProbe));
    form.Show();
    xvt_vobj_set_visible(next, TRUE);
    xvt_test::Pump();
    EXPECT_FALSE(xvt_test::IsResizable(form.Window())) << "the form has the dialog style";
    EXPECT_TRUE(xvt_test::IsResizable(next)) << "the next window has not";

    // A hook installed and not used is withdrawn; another one is left alone.
    InstallFormStyleHook();
    RemoveFormStyleHook();
    EXPECT_EQ(xvt_vobj_get_attr(NULL_WIN, ATTR_CREATION_HOOK), 0);
    xvt_vobj_destroy(next);
}

TEST_F(Forms, TheFrameIsAlwaysSunken) {
    TestForm form(&console_, NULL_WIN, {}, Rect{100, 100, 300, 400}, 0);
    WINDOW win = form.Create();
    ASSERT_NE(win, NULL_WIN);
    const Rect around{40, 50, 100, 200};  // t, l, b, r
    auto framed = [&](bool raised) {
        form.FillRect(Rect{0, 0, 200, 300}, COLOR_BLUE);
        form.Draw3DFrame(around, raised);
        return xvt_test::ReadPixels(win);
    };
    xvt_test::Pixels sunken = framed(false);
    EXPECT_EQ(framed(true).rgb, sunken.rgb) << "raised draws the same";
    struct Probe {
        int32_t x, y;
        uint32_t rgb;
    } probes[] = {
        {49, 70, 0x000000},   {48, 70, 0x808080},    // left: black inside, grey outside
        {120, 39, 0x000000},  {120, 38, 0x808080},   // top
        {120, 100, 0xC0C0C0}, {120, 101, 0xFFFFFF},  // bottom: light grey inside, white outside
        {200, 70, 0xC0C0C0},  {201, 70, 0xFFFFFF},   // right
        {120, 70, 0x0000FF},  {47, 70, 0x0000FF},    // inside and beyond untouched
    };
    for (const Probe& p : probes) {
        EXPECT_EQ(sunken.At(p.x, p.y), p.rgb) << p.x << "," << p.y;
    }
    // Only around a visible control.
    auto* button =
        &form.AddControl<PushButton>(WC_PUSHBUTTON, "B", &form, Rect{150, 20, 175, 90}, win, 3, 0);
    form.CreateChildren();
    button->Hide();
    form.FillRect(Rect{0, 0, 200, 300}, COLOR_BLUE);
    form.DrawFrameAround(button, true);
    EXPECT_EQ(xvt_test::ReadPixels(win).At(18, 160), 0x0000FFu) << "hidden: no frame";
    button->Show();
    form.DrawFrameAround(button, true);
    EXPECT_EQ(xvt_test::ReadPixels(win).At(18, 160), 0x808080u);
}

TEST_F(Forms, ASmallFormAsShown) {
    auto form = MakeForm();
    EXPECT_EQ(list->Add("Daily"), 0);
    EXPECT_EQ(list->Add("Weekly"), 1);
    ShowForm(*form);
    form->DrawFrameAround(list, false);
    xvt_test::Pump();
    SavePicture(xvt_test::Capture(form->Window()), "small_form.png");
}

TEST_F(Forms, FormsThatDeleteThemselvesOnDestroy) {
    xvt_tests::Probe* mainProbe = P("main");
    WINDOW main = xvt_tests::MakeTop(mainProbe, xvt_tests::Rect(50, 50, 400, 600), true);
    auto open = [&]() {
        auto* form = new SelfDeletingForm(&log_, &console_, main, [this](TestForm& f) {
            WINDOW top = f.Window();
            auto closes = [top] { xvt_vobj_destroy(top); };
            f.AddControl<LoggingButton>(&log_, "OK", &f, Rect{10, 10, 35, 80}, top, 1, closes)
                .SetDefault(true);
            f.AddControl<LoggingButton>(&log_, "Other", &f, Rect{10, 90, 35, 160}, top, 2);
        });
        EXPECT_NE(form->Create(), NULL_WIN);
        form->Show();
        xvt_test::Pump();
        return form->Window();
    };

    // The close box: E_CLOSE destroys the window, whose E_DESTROY deletes the object.
    WINDOW win = open();
    ASSERT_TRUE(xvt_test::PressCloseBox(win));
    xvt_test::Pump();
    EXPECT_EQ(log_, (std::vector<std::string>{"form deleted"}));
    EXPECT_TRUE(xvt_test::IsEnabled(main));

    // Enter presses OK, whose click destroys the form under the key's handling.
    log_.clear();
    win = open();
    ASSERT_TRUE(xvt_test::PressKey(K_ENTER));
    xvt_test::Pump();
    EXPECT_EQ(log_, (std::vector<std::string>{"click OK", "form deleted"}));
    EXPECT_FALSE(xvt_vobj_is_valid(win));

    // The window to disable destroys its forms from its own E_DESTROY; enabling and focusing
    // it there must be harmless.
    log_.clear();
    win = open();
    mainProbe->on = [&](WINDOW, EVENT* ev) {
        if (ev->type == E_DESTROY) {
            xvt_vobj_destroy(win);
        }
    };
    xvt_vobj_destroy(main);
    xvt_test::Pump();
    EXPECT_EQ(log_, (std::vector<std::string>{"form deleted"}));
    EXPECT_FALSE(xvt_vobj_is_valid(win));
}

}  // namespace
}  // namespace kestrel::ui_tests
