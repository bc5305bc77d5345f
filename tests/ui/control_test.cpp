// Window controls on the toolkit: aligned texts in pixels, enabling, the extent of children,
// finding objects by window, Tab and Enter relaying, and list boxes and push buttons.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_owner.h"
#include "tests/support/test_root.h"
#include "tests/xvt/ui_fixture.h"
#include "ui/label_window.h"
#include "ui/list_box_control.h"
#include "ui/push_button.h"
#include "ui/static_text_control.h"
#include "ui/window_control.h"

namespace kestrel::ui_tests {
namespace {

using testing::FakeOwner;

// A label window whose texts paint their background, so that where a text starts shows.
class OpaqueLabel : public LabelWindow {
  public:
    OpaqueLabel(Observable* owner, WINDOW parent)
        : LabelWindow(owner, Rect{100, 100, 160, 400}, parent, W_PLAIN, "label", 0, WSF_INVISIBLE,
                      EM_ALL) {}
    // The flag goes into the tools the label keeps, and RestoreTools then puts those to use.
    // Setting it on the window alone would not last, since DrawText brings the label's own tools
    // back after drawing.
    void OnCreate() override {
        MutableTools().opaque_text = true;
        RestoreTools();
    }
};

// A form's stand-in: it logs the keys and focus news that reach it and hands its controls'
// E_CONTROL to the list that sent it, as forms do.
class Form : public WindowControl {
  public:
    // The log is borrowed, not owned, so it must outlive the form. The tests pass the fixture's
    // log, which does.
    Form(std::vector<std::string>* log, std::string name, Observable* owner,
         const Rect& rect = Rect{100, 100, 300, 500}, uint32_t flags = 0)
        : WindowControl(owner, rect, xvt_win_get_screen(), W_PLAIN, name.c_str(), 0, flags, EM_ALL),
          log_(log),
          name_(std::move(name)) {}
    int32_t EventHandler(WINDOW win, EVENT* ev) override {
        if (ev->type == E_CHAR) {
            // The window passed with the key tells how it arrived: " own" when it is the form's
            // window, " from child" when a child handed it on under its own window.
            log_->push_back(name_ + " key " + std::to_string(ev->v.chr.ch) +
                            (win == Window() ? " own" : " from child"));
        }
        if (ev->type == E_CONTROL) {
            // The window's data is read back as a WindowBase pointer. The cast to void and back is
            // sound only if exactly that base pointer was stored, not one to another base of the
            // object.
            auto* object = reinterpret_cast<WindowBase*>(xvt_vobj_get_data(ev->v.ctl.ci.win));
            // Push buttons send E_CONTROL as well; the dynamic_cast lets lists through and passes
            // over the rest.
            if (auto* list = dynamic_cast<ListBoxControl*>(object)) {
                list->OnControlEvent(ev);
            }
        }
        // Logging doesn't use the event up: the base still gets it, so the behaviour under test is
        // that of WindowControl.
        return WindowControl::EventHandler(win, ev);
    }
    // Records the news without calling the base, so a test sees just what children reported to
    // this form.
    void OnChildFocus(WINDOW win, bool tabStop) override { focus.emplace_back(win, tabStop); }
    std::vector<std::pair<WINDOW, bool>> focus;

  private:
    std::vector<std::string>* log_;
    std::string name_;
};

// A plain child window in a form.
class Panel : public WindowControl {
  public:
    Panel(Observable* owner, const Rect& rect, WINDOW parent)
        : WindowControl(owner, rect, parent, W_CHILD, nullptr, 0, 0, EM_ALL) {}
};

class RecordingList : public ListBoxControl {
  public:
    // The control id follows from the type, so two lists of one type in a form share an id. That
    // does no harm here, because the form finds the sender by its window and not by its id.
    RecordingList(std::vector<std::string>* log, int32_t type, Observable* owner, const Rect& rect,
                  WINDOW parent)
        : ListBoxControl(type, owner, rect, parent, 40 + type, 0), log_(log) {}
    // The base is called after logging, as it is what goes on to report the change: a click shows
    // up as "select 2" and then "changed 2". Without the call the second entry would be missing.
    void OnSelect(int32_t i) override {
        log_->push_back("select " + std::to_string(i));
        ListBoxControl::OnSelect(i);
    }
    void OnDoubleClick(int32_t i) override { log_->push_back("double " + std::to_string(i)); }
    void OnSelChanged(int32_t i) override { log_->push_back("changed " + std::to_string(i)); }

  private:
    std::vector<std::string>* log_;
};

// The braces zero the rest of the event, so no stray modifier or other field reaches the handler.
EVENT Key(int32_t ch) {
    EVENT ev{};
    ev.type = E_CHAR;
    ev.v.chr.ch = ch;
    return ev;
}

// The owner and the log are members, so they are still there when the forms, local to each test,
// are destroyed.
class Controls : public xvt_tests::UiTest {
  protected:
    void SavePicture(const xvt_test::Pixels& px, const std::string& name) {
        EXPECT_TRUE(xvt_test::SavePng(px, kestrel::testing::TestRoot() + "/" + name));
    }
    FakeOwner console_;
    std::vector<std::string> log_;
};

// Measures where a text lands by scanning one pixel row for the text's colours. The expected start
// comes from AlignedTextX, so the drawing is held to the same rule as the display-free alignment
// test.
TEST_F(Controls, DrawTextStartsLeftRightOrCentredOnTheLineBelowTheTop) {
    OpaqueLabel label(&console_, xvt_win_get_screen());
    WINDOW win = label.Create();
    ASSERT_NE(win, NULL_WIN);
    const char* text = "WWW 230";
    const int32_t width = xvt_dwin_get_text_width(win, text, -1);
    ASSERT_GT(width, 20);
    // Top 10, left 20, bottom 50, right 280. Just one line is drawn, although the box is taller
    // than that.
    const Rect box{10, 20, 50, 280};
    const int32_t baseline = box.top + label.LineHeight() - label.Descent();
    const int32_t row = baseline - 2;  // inside the text's painted background
    for (int32_t alignment : {kAlignLeft, kAlignRight, kAlignCentre}) {
        label.Draw();
        label.DrawText(text, box, COLOR_BLUE, alignment, COLOR_RED);
        xvt_test::Pixels px = xvt_test::ReadPixels(win);
        int32_t first = -1, last = -1;
        for (int32_t x = 0; x < px.width; ++x) {
            uint32_t p = px.At(x, row);
            // Red is the painted background and blue the letters. Both belong to the text's
            // extent, because the row may cross a letter at either end.
            if (p == 0xFF0000 || p == 0x0000FF) {
                last = x;
                if (first < 0) {
                    first = x;
                }
            }
        }
        int32_t want = AlignedTextX(alignment, box.left, box.right, width);
        EXPECT_EQ(first, want) << "alignment " << alignment;
        // The last coloured pixel should be at start + width - 1; one pixel of play is left for
        // how the toolkit ends the background.
        EXPECT_NEAR(last, want + width - 1, 1) << "alignment " << alignment;
        EXPECT_EQ(px.Count(MakeRect(0, 0, box.top, 300), 0xFF0000), 0) << "nothing above the top";
        EXPECT_EQ(px.Count(MakeRect(baseline + label.Descent() + 1, 0, 60, 300), 0xFF0000), 0)
            << "nothing below the line";
        // DrawText works with its own colours, so the tools are read back from the window to see
        // that it left none of them behind.
        DRAW_CTOOLS now{};
        xvt_dwin_get_draw_ctools(win, &now);
        EXPECT_EQ(now.fore_color, label.Tools().fore_color) << "the window's tools again";
        EXPECT_EQ(now.back_color, label.Tools().back_color);
    }

    // Fill colour 0: the window's background stays behind the text, as if it were the fill.
    auto drawn = [&](COLOR fill) {
        label.Draw();
        label.DrawText(text, box, COLOR_BLUE, kAlignLeft, fill);
        return xvt_test::ReadPixels(win).rgb;
    };
    const auto none = drawn(0);
    // Fill 0 must give the same picture as filling with the background's palette colour. The
    // comparison with a black fill shows that the fill matters, so the first match isn't just two
    // pictures that never change.
    EXPECT_EQ(none, drawn(FakeOwner::PaletteColour(8)));
    EXPECT_NE(none, drawn(COLOR_BLACK));
    // Guards against all the pictures being empty: the last one drawn must hold a fair number of
    // blue text pixels.
    EXPECT_GT(xvt_test::ReadPixels(win).Count(MakeRect(0, 0, 60, 300), 0x0000FF), 20);
}

// The tree is form, panel, inner, deeper, with the button directly in the form. The different
// depths show how far a repaint reaches.
TEST_F(Controls, EnablingAPlainWindowRepaintsItAndItsChildrenButAControlRepaintsItself) {
    Form form(&log_, "form", &console_);
    WINDOW top = form.Create();
    auto* panel = &form.AddChild<Panel>(&form, Rect{10, 10, 110, 210}, top);
    auto* button =
        &form.AddChild<PushButton>(WC_PUSHBUTTON, "OK", &form, Rect{150, 300, 175, 380}, top, 1, 0);
    form.CreateChildren();
    // A child takes its parent's window when it is constructed, so inner can be added only after
    // CreateChildren has made the panel's window, and deeper only after inner has been created.
    auto* inner = &panel->AddChild<Panel>(panel, Rect{10, 10, 50, 50}, panel->Window());
    ASSERT_NE(inner->Create(), NULL_WIN);
    auto* deeper = &inner->AddChild<Panel>(inner, Rect{5, 5, 20, 20}, inner->Window());
    ASSERT_NE(deeper->Create(), NULL_WIN);
    // Handles the paints left over from creation. Otherwise they would still be pending and be
    // taken for repaints caused by SetEnabled.
    xvt_test::Pump();

    EXPECT_TRUE(button->SetEnabled(false));
    EXPECT_FALSE(xvt_test::IsEnabled(button->Window()));
    EXPECT_FALSE(xvt_test::IsWidgetActive(button->Window()));
    RCT form_update = xvt_test::PendingUpdate(top);
    EXPECT_TRUE(xvt_rect_is_empty(&form_update)) << "no repaint of the form for a control";

    EXPECT_TRUE(panel->SetEnabled(false));
    EXPECT_FALSE(panel->IsEnabled());
    RCT own = xvt_test::PendingUpdate(panel->Window());
    RCT child = xvt_test::PendingUpdate(inner->Window());
    RCT grandchild = xvt_test::PendingUpdate(deeper->Window());
    // Update areas are in the window's own coordinates: the panel at {10, 10, 110, 210} is 100
    // high and 200 wide, so its whole area is {0, 0, 100, 200}.
    EXPECT_EQ(RectFromRct(own), (Rect{0, 0, 100, 200}));
    EXPECT_EQ(RectFromRct(child), (Rect{0, 0, 40, 40}));
    EXPECT_TRUE(xvt_rect_is_empty(&grandchild)) << "direct children only";
    EXPECT_FALSE(panel->SetEnabled(true)) << "the previous flag";
}

TEST_F(Controls, TheChildrenExtentCountsAListButtonByItsClosedField) {
    Form form(&log_, "form", &console_, Rect{100, 100, 400, 500}, WSF_INVISIBLE);
    WINDOW top = form.Create();
    RCT extent{};
    form.ChildrenExtent(extent);
    EXPECT_EQ(RectFromRct(extent), (Rect{})) << "no children";
    // The rectangle reaches down to 250 to leave room for the opened list. While closed the
    // control covers much less, and the extent must go by that.
    auto* choice =
        &form.AddChild<ListBoxControl>(WC_LISTBUTTON, &form, Rect{10, 20, 250, 150}, top, 7, 0);
    ASSERT_NE(choice->Create(), NULL_WIN);
    form.ChildrenExtent(extent);
    // The closed height is asked of the toolkit, so the expected extent follows its answer and not
    // a fixed number.
    const int32_t closed = static_cast<int32_t>(xvt_vobj_get_attr(NULL_WIN, 202));
    // The extent starts at the form's origin, not at the first child's corner, so top and left
    // stay 0 although the list begins at 10, 20.
    EXPECT_EQ(RectFromRct(extent), (Rect{0, 0, 10 + closed, 150}));
    Rect outer;
    choice->OuterRect(outer);
    EXPECT_EQ(outer, (Rect{10, 20, 39, 150})) << "the closed field: 29 below the top";

    auto* button =
        &form.AddChild<PushButton>(WC_PUSHBUTTON, "Go", &form, Rect{60, 200, 85, 260}, top, 8, 0);
    ASSERT_NE(button->Create(), NULL_WIN);
    form.ChildrenExtent(extent);
    // The extent takes the furthest edge on each side: the button's bottom 85 and right 260 both
    // lie beyond those of the closed list.
    EXPECT_EQ(RectFromRct(extent), (Rect{0, 0, 85, 260}));
    EXPECT_EQ(button->Height(), 25);
    EXPECT_EQ(button->Width(), 60);

    // X moves left and right, Y moves top and bottom, and the size stays: {60, 200, 85, 260}
    // becomes {40, 210, 65, 270}.
    button->OffsetX(10);
    button->OffsetY(-20);
    button->OuterRect(outer);
    EXPECT_EQ(outer, (Rect{40, 210, 65, 270}));
    // The rectangle kept for creation follows the moves and doesn't stay at the one first given.
    EXPECT_EQ(RectFromRct(button->CreationRect()), outer);
}

// FindDescendant searches downwards and FindOwnerByWindow upwards. Both begin with the control
// itself, so the form's own window finds the form either way.
TEST_F(Controls, DescendantsAndOwnersAreFoundByTheirWindows) {
    // form -> panel -> button, form -> list
    Form form(&log_, "form", &console_, Rect{100, 100, 400, 500}, WSF_INVISIBLE);
    WINDOW top = form.Create();
    auto* panel = &form.AddChild<Panel>(&form, Rect{10, 10, 150, 300}, top);
    auto* list = &form.AddChild<ListBoxControl>(WC_LBOX, &form, Rect{160, 10, 250, 200}, top, 3, 0);
    form.CreateChildren();
    // The panel needs its window before the button is constructed, because the button takes it as
    // its parent; hence the second CreateChildren.
    auto* button = &panel->AddChild<PushButton>(WC_PUSHBUTTON, "B", panel, Rect{5, 5, 30, 60},
                                                panel->Window(), 4, 0);
    panel->CreateChildren();
    struct Case {
        WindowControl* from;
        WINDOW win;
        WindowBase* descendant;
        WindowBase* owner;
    } cases[] = {
        {&form, button->Window(), button, nullptr},
        {&form, top, &form, &form},
        {panel, button->Window(), button, nullptr},
        {list, button->Window(), nullptr, nullptr},
        {button, top, nullptr, &form},
        {button, panel->Window(), nullptr, panel},
        {button, list->Window(), nullptr, nullptr},
        {&form, NULL_WIN, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.from->FindDescendant(c.win), c.descendant);
        EXPECT_EQ(c.from->FindOwnerByWindow(c.win), c.owner);
    }
    ObjectList all;
    // The form itself isn't collected. The button comes before the list because the panel's
    // subtree is finished first.
    CollectDescendants(all, &form);
    ASSERT_EQ(all.Count(), 3);
    EXPECT_EQ(all.Head()->Element(), panel);
    EXPECT_EQ(all.Head()->Next()->Element(), button);
    EXPECT_EQ(all.Head()->Next()->Next()->Element(), list);
}

TEST_F(Controls, TabGoesToTheFocusedTopLevelsObjectOnTheChainAndNowhereElse) {
    Form form(&log_, "form", &console_);
    WINDOW top = form.Create();
    auto* panel = &form.AddChild<Panel>(&form, Rect{10, 10, 110, 210}, top);
    form.CreateChildren();
    // A second top-level window that isn't among the panel's owners, to take the focus away from
    // the form.
    xvt_tests::Probe* box = P("message box");
    WINDOW other = xvt_tests::MakeTop(box, xvt_tests::Rect(50, 50, 150, 250), true);
    xvt_test::Pump();

    struct Case {
        const char* what;
        WINDOW focus;
        WindowControl* target;
        int32_t key;
        std::vector<std::string> log;
    } cases[] = {
        {"a child's Tab: the form handles it", top, panel, K_TAB, {"form key 9 own"}},
        {"back tab likewise", top, panel, K_BTAB, {"form key 315 own"}},
        {"the form's own Tab: the window base only", top, &form, K_TAB, {"form key 9 own"}},
        // The focus went to another top-level (a message box) before the key was handled.
        {"focus off the chain: nobody is called", other, panel, K_TAB, {}},
    };
    for (const Case& c : cases) {
        xvt_scr_set_focus_vobj(c.focus);
        // Makes sure the focus really moved; if it hadn't, the empty log of the last case would
        // prove nothing.
        ASSERT_EQ(xvt_scr_get_focus_topwin(), c.focus) << c.what;
        log_.clear();
        EVENT ev = Key(c.key);
        // The handler is called directly, so no key event has to pass through the toolkit's queue.
        EXPECT_EQ(c.target->EventHandler(c.target->Window(), &ev), 0) << c.what;
        EXPECT_EQ(log_, c.log) << c.what;
    }
    // This window has no owning form to destroy it, so the test does that itself.
    xvt_vobj_destroy(other);
}

TEST_F(Controls, EnterAndFocusGoToTheOwner) {
    Form form(&log_, "form", &console_);
    WINDOW top = form.Create();
    auto* panel = &form.AddChild<Panel>(&form, Rect{10, 10, 110, 210}, top);
    form.CreateChildren();
    EVENT enter = Key(K_ENTER);
    // Enter goes to the owner together with the child's window, hence "from child". The owner can
    // thus tell which child the key came from.
    EXPECT_EQ(panel->EventHandler(panel->Window(), &enter), 0);
    EXPECT_EQ(log_, (std::vector<std::string>{"form key 13 from child"}));
    log_.clear();
    EXPECT_EQ(form.EventHandler(top, &enter), 0);
    EXPECT_EQ(log_, (std::vector<std::string>{"form key 13 own"})) << "no owner: the base";

    EVENT focus{};
    focus.type = E_FOCUS;
    focus.v.active = TRUE;
    // The tab-stop flag is passed along with the focus news, so it is set first and must show as
    // true in the record.
    panel->SetTabStop(true);
    panel->EventHandler(panel->Window(), &focus);
    // Losing the focus is not reported, so the record still holds a single entry after both
    // events.
    focus.v.active = FALSE;
    panel->EventHandler(panel->Window(), &focus);
    EXPECT_EQ(form.focus, (std::vector<std::pair<WINDOW, bool>>{{panel->Window(), true}}))
        << "gained only";
}

TEST_F(Controls, ListsSelectAddTellClicksApartAndFitTheirTexts) {
    Form form(&log_, "form", &console_, Rect{100, 100, 400, 600});
    WINDOW top = form.Create();
    auto* list = &form.AddChild<RecordingList>(&log_, WC_LBOX, &form, Rect{10, 10, 150, 200}, top);
    auto* choice =
        &form.AddChild<RecordingList>(&log_, WC_LISTBUTTON, &form, Rect{10, 220, 200, 400}, top);
    auto* empty =
        &form.AddChild<RecordingList>(&log_, WC_LBOX, &form, Rect{160, 10, 260, 200}, top);
    auto* ok =
        &form.AddChild<PushButton>(WC_PUSHBUTTON, "OK", &form, Rect{260, 400, 285, 480}, top, 1, 0);
    auto* cancel = &form.AddChild<PushButton>(WC_PUSHBUTTON, "Cancel", &form,
                                              Rect{260, 300, 285, 380}, top, 2, 0);
    auto* caption = &form.AddChild<StaticTextControl>("Sensitivity", &form,
                                                      Rect{160, 220, 185, 400}, top, 9, 0);
    // Set before the window is created. The created control must carry the flag, and the Cancel
    // button beside it must not.
    ok->SetDefault(true);
    form.CreateChildren();
    EXPECT_EQ(xvt_test::ControlFlags(ok->Window()), CTL_FLAG_DEFAULT);
    EXPECT_EQ(xvt_test::ControlFlags(cancel->Window()), 0u);
    EXPECT_EQ(xvt_ctl_get_id(ok->Window()), 1);
    EXPECT_EQ(xvt_vobj_get_type(caption->Window()), WC_TEXT);
    EXPECT_TRUE(ok->IsTabStop() && ok->AcceptsEnter());

    for (RecordingList* l : {list, choice}) {
        // Add returns the index of the new entry, counting from 0, so the three texts get 0, 1 and
        // 2.
        EXPECT_EQ(l->Add("Low"), 0);
        EXPECT_EQ(l->Add("Medium"), 1);
        EXPECT_EQ(l->Add("High"), 2);
        EXPECT_EQ(l->Count(), 3);
    }
    EXPECT_EQ(list->SetSel(1), 1);
    EXPECT_EQ(list->SelIndex(), 1);
    EXPECT_TRUE(list->IsSelected(1));
    EXPECT_EQ(list->SelectedCount(), 1);
    EXPECT_EQ(log_, (std::vector<std::string>{"changed 1"}));
    log_.clear();
    // Selecting the same entry again still returns its index but reports no change, so code that
    // reacts to changes isn't run for nothing.
    EXPECT_EQ(list->SetSel(1), 1) << "already selected";
    EXPECT_TRUE(log_.empty());

    // Stands for a choice by the user. The event goes to the form, which hands it to the list's
    // OnControlEvent; Pump lets that happen before the log is read.
    ASSERT_TRUE(xvt_test::ChooseEntry(list->Window(), 2));
    xvt_test::Pump();
    EXPECT_EQ(log_, (std::vector<std::string>{"select 2", "changed 2"}));
    log_.clear();
    ASSERT_TRUE(xvt_test::ChooseEntry(list->Window(), 0, true));
    xvt_test::Pump();
    // Only the last entry is checked, which leaves open what the list reports before the double
    // click.
    EXPECT_EQ(log_.back(), "double 0");
    log_.clear();
    ASSERT_TRUE(xvt_test::ChooseEntry(choice->Window(), 1));
    xvt_test::Pump();
    // A list button reports the change alone, without the "select" that a list box logs first.
    EXPECT_EQ(log_, (std::vector<std::string>{"changed 1"})) << "a list button";

    Rect before, after;
    empty->OuterRect(before);
    empty->FitWidth();
    empty->OuterRect(after);
    EXPECT_EQ(after, before) << "no items: unchanged";
    // "Medium" is taken as the widest of the three texts; the expected widths below rest on that.
    const int32_t widest = xvt_dwin_get_text_width(top, "Medium", -1);
    list->FitWidth();
    // The fit changes the height too: three rows plus 30 for the frame. The top left corner stays
    // at 10, 10.
    list->OuterRect(after);
    EXPECT_EQ(after, (Rect{10, 10, 10 + 3 * WindowControl::StandardControlHeight() + 30,
                           10 + widest + 28}));
    // A list button also makes room for its drop-down arrow (up to 20 pixels wide).
    choice->FitWidth();
    choice->OuterRect(after);
    EXPECT_EQ(after.right - after.left, widest + 28 + 20) << "the texts beside the arrow";
    SavePicture(xvt_test::Capture(top), "lists_and_buttons.png");

    // Texts are cut at the maximum; ItemText and ItemLength stop at 255.
    const std::string longText(300, 'x');
    EXPECT_EQ(empty->Add(longText.c_str()), 0);
    std::string got;
    // The last argument limits the number of characters, and the result is the number copied.
    EXPECT_EQ(empty->GetItemText(0, got, 4), 4);
    EXPECT_EQ(got, "xxxx");
    EXPECT_EQ(empty->ItemLength(0), 255);
    EXPECT_EQ(empty->ItemText(0, got), 255);
    EXPECT_EQ(got, longText.substr(0, 255));
    // A text below the limit comes back whole, with its own length as the result. The string still
    // held 255 characters, so it must be replaced and not added to.
    EXPECT_EQ(list->ItemText(1, got), 6);
    EXPECT_EQ(got, "Medium");
    // The list has three entries, so index 9 doesn't exist. The result is -1 and not 0, which
    // keeps a missing entry apart from an empty text.
    EXPECT_EQ(list->GetItemText(9, got, 10), -1) << "no such item";
    EXPECT_EQ(empty->Clear(), 0);
    EXPECT_EQ(empty->Count(), 0);
}

}  // namespace
}  // namespace kestrel::ui_tests
