/*
 * Runs one dialog template under a test's control. BoundDialog calls the test's build callback
 * during E_CREATE to attach control objects, then loads them from the owner; later control events
 * either go to those objects or end the run through OK or Cancel. RunWith hooks the opening of the
 * dialog so that the test's code runs while the window exists, and closes the window if that code
 * left it open. Outcomes stay in public fields, readable after the window is gone. The event
 * helpers send hand-made events through the toolkit's dispatch.
 */
#pragma once

// A bound dialog for the display tests: one template with a control of every kind, a dialog that
// builds what a test asks for on E_CREATE, loads, saves on OK and answers clicks as the console's
// dialogs do, and a fixture that runs it modally with the test's code inside.

#include <functional>
#include <string>
#include <utility>

#include "foundation/status.h"
#include "tests/support/fake_owner.h"
#include "tests/support/leave_field.h"
#include "tests/xvt/ui_fixture.h"
#include "ui/attribute_check_box.h"
#include "ui/attribute_dual_list.h"
#include "ui/attribute_radio_group.h"
#include "ui/resource_dialog.h"
#include "xvt/resource.h"

namespace kestrel::ui_tests {

inline constexpr int32_t kBoundRid = 9101;
// These ids tie the template rows to the control objects and to the branches of EventHandler; the
// labels use 201 to 209, clear of them.
enum BoundId : int32_t {
    kName = 101,
    kDelay = 102,
    kDate = 103,
    kLevel = 104,
    kBeep = 105,
    kSimple = 106,
    kSmart = 107,
    kBeeps = 108,
    kSound = 109,
    kUsers = 110,  // the dual list's base: the selected list
    kAddUser = 111,
    kRemoveUser = 112,
    kTestUser = 113,
    kAllUsers = 114,
};

// Each row ends in left, top, width and height in dialog units. The 60 of a list button covers its
// opened list, which is why kBeeps (72 to 132) may overlap kSound at 88.
inline const xvt_res::DialogItem kBoundItems[] = {
    {WC_TEXT, 201, "Name:", 0, 8, 10, 48, 10},
    {WC_EDIT, kName, "No default message", 0, 60, 8, 120, 12},
    {WC_TEXT, 202, "Delay (s):", 0, 8, 26, 48, 10},
    {WC_EDIT, kDelay, "60", 0, 60, 24, 36, 12},
    {WC_TEXT, 203, "Date:", 0, 104, 26, 28, 10},
    {WC_EDIT, kDate, "", 0, 136, 24, 44, 12},
    {WC_TEXT, 204, "Level (F):", 0, 8, 42, 48, 10},
    {WC_EDIT, kLevel, "", 0, 60, 40, 36, 12},
    {WC_CHECKBOX, kBeep, "Beep on alarms", 0, 104, 40, 100, 12},
    {WC_TEXT, 205, "Signalling:", 0, 8, 58, 48, 10},
    {WC_RADIOBUTTON, kSimple, "Simple", 0, 60, 56, 50, 12},
    {WC_RADIOBUTTON, kSmart, "Smart", 0, 116, 56, 50, 12},
    {WC_TEXT, 206, "Beeps:", 0, 8, 74, 48, 10},
    {WC_LISTBUTTON, kBeeps, "", 0, 60, 72, 120, 60},
    {WC_TEXT, 207, "Sound:", 0, 8, 90, 48, 10},
    {WC_LISTBUTTON, kSound, "", 0, 60, 88, 120, 60},
    {WC_TEXT, 208, "Available users:", 0, 8, 106, 90, 10},
    {WC_TEXT, 209, "Notified users:", 0, 152, 106, 90, 10},
    {WC_LBOX, kAllUsers, "", 0, 8, 118, 90, 56},
    {WC_PUSHBUTTON, kAddUser, "Add >", 0, 104, 120, 42, 14},
    {WC_PUSHBUTTON, kRemoveUser, "< Remove", 0, 104, 138, 42, 14},
    {WC_PUSHBUTTON, kTestUser, "Test", 0, 104, 156, 42, 14},
    {WC_LBOX, kUsers, "", 0, 152, 118, 90, 56},
    {WC_PUSHBUTTON, ResourceDialog::kOkId, "OK", CTL_FLAG_DEFAULT, 136, 182, 50, 14},
    {WC_PUSHBUTTON, ResourceDialog::kCancelId, "Cancel", 0, 192, 182, 50, 14},
};
inline const xvt_res::DialogTemplate kBoundTemplate{kBoundRid, W_MODAL, "Bound Controls",
                                                    250,       202,     kBoundItems};

class BoundDialog : public ResourceDialog {
  public:
    using Build = std::function<void(BoundDialog&)>;

    BoundDialog(Observable* owner, Build build)
        : ResourceDialog(owner, kBoundRid), build_(std::move(build)) {}

    // The base class sees the event first. On E_CREATE the build callback has to come before
    // LoadValues, which fills the controls made there; on OK or Cancel the window is destroyed
    // from inside the handler.
    int32_t EventHandler(WINDOW win, EVENT* ev) override {
        ResourceDialog::EventHandler(win, ev);
        if (ev->type == E_CREATE) {
            if (build_) {
                build_(*this);
            }
            LoadValues();
            if (dual) {
                refill = Code(dual->Refill());
            }
        } else if (ev->type == E_CONTROL) {
            int32_t id = ev->v.ctl.id;
            // Asked first, so that ids belonging to the dual list never reach the branches below.
            if (dual && dual->OwnsId(id)) {
                dual->OnControlEvent(ev);
            } else if (id == kOkId) {
                // The window closes whatever SaveValues returns: saved means that OK was handled,
                // saveResult tells how the write went.
                saveResult = Code(SaveValues());
                saved = true;
                xvt_vobj_destroy(win);
            } else if (id == kCancelId) {
                xvt_vobj_destroy(win);
            } else if (check && toggles && id == check->ControlId()) {
                check->Toggle();
            } else if (radio && (id == kSimple || id == kSmart)) {
                radio->CheckButton(id);
            }
        }
        return 0;
    }

    template <class Control, class... Args>
    Control* Make(Args&&... args) {
        return &AddControl<Control>(this, std::forward<Args>(args)...);
    }

    AttributeCheckBox* check = nullptr;
    bool toggles = true;
    AttributeRadioGroup* radio = nullptr;
    AttributeDualList* dual = nullptr;
    bool saved = false;
    // -1 marks a step that has not run; refill stays so when no dual list was built.
    int32_t saveResult = -1;
    int32_t refill = -1;

  private:
    Build build_;
};

class BoundDialogTest : public xvt_tests::UiTest {
  protected:
    using Kind = testing::FakeOwner::Call::Kind;

    void SetUp() override {
        xvt_tests::UiTest::SetUp();
        // A skip or a fatal failure only returns from the base SetUp, so it has to be asked for
        // here.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        xvt_res::RegisterDialog(&kBoundTemplate);
        xvt_test::SetBoxResponder([](int32_t, const std::string&, const auto&) { return 0; });
        xvt_test::ClearBoxLog();
    }
    void TearDown() override {
        // Empty functions remove the hook and the responder, so that neither reaches the next
        // test.
        xvt_test::OnDialogOpen(kBoundRid, {});
        xvt_test::SetBoxResponder({});
        xvt_tests::UiTest::TearDown();
    }

    // Runs the dialog with `inside` while it is open; destroys it afterwards unless the test
    // closed it.
    void RunWith(BoundDialog& dialog, const std::function<void(WINDOW)>& inside) {
        // The hook captures by reference, so it is removed again once Run has returned. The
        // validity check covers a test that closed the dialog itself, by OK for example.
        xvt_test::OnDialogOpen(kBoundRid, [&](WINDOW win) {
            inside(win);
            if (xvt_vobj_is_valid(win)) {
                xvt_vobj_destroy(win);
            }
        });
        EXPECT_EQ(dialog.Run(), 0);
        xvt_test::OnDialogOpen(kBoundRid, {});
    }

    // The toolkit's control event of an edit, through the dialog's handler.
    static void EditEvent(WINDOW dialog, const DialogControl* control, bool focusChange,
                          bool active = false) {
        EVENT ev{};
        ev.type = E_CONTROL;
        ev.v.ctl.id = control->ControlId();
        ev.v.ctl.ci.type = WC_EDIT;
        ev.v.ctl.ci.win = control->ControlWindow();
        ev.v.ctl.ci.v.edit.focus_change = focusChange;
        ev.v.ctl.ci.v.edit.active = active;
        xvt_win_dispatch_event(dialog, &ev);
    }
    // The user changes the edit's text to `text` (one event, as one keystroke gives).
    static void Edit(WINDOW dialog, const DialogControl* control, const std::string& text) {
        // The text goes in first: the event carries no text, so a handler has to read it from the
        // window.
        xvt_vobj_set_title(control->ControlWindow(), text.c_str());
        EditEvent(dialog, control, false);
    }
    static void Leave(WINDOW dialog, const DialogControl* control) {
        testing::LeaveForAnotherField(dialog, control->ControlWindow());
    }
    // Skips the mouse click: the event goes straight to dispatch, marked as a push button's
    // whatever the id names.
    static void Press(WINDOW dialog, int32_t id) {
        EVENT ev{};
        ev.type = E_CONTROL;
        ev.v.ctl.id = id;
        ev.v.ctl.ci.type = WC_PUSHBUTTON;
        ev.v.ctl.ci.win = xvt_win_get_ctl(dialog, id);
        xvt_win_dispatch_event(dialog, &ev);
    }
    static std::string TitleOf(WINDOW ctl) {
        char buffer[512] = {};
        EXPECT_NE(xvt_vobj_get_title(ctl, buffer, sizeof buffer), nullptr);
        return buffer;
    }
    static std::vector<std::string> Boxes() {
        std::vector<std::string> out;
        for (const auto& box : xvt_test::BoxLog()) {
            out.push_back(box.text);
        }
        return out;
    }

    // A fixture member, so it outlives the dialogs a test body makes with a pointer to it.
    testing::FakeOwner owner_;
};

}  // namespace kestrel::ui_tests
