// Resource dialogs on the toolkit: the modal run and its ends, one group read and one group
// write for a dialog of every kind of bound control, and the drop-down sizer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/message.h"
#include "tests/support/test_root.h"
#include "tests/ui/dialog_fixture.h"
#include "ui/attribute_combo_box.h"
#include "ui/attribute_decimal_field.h"
#include "ui/attribute_edit_field.h"
#include "ui/attribute_number_field.h"
#include "ui/attribute_value_list.h"
#include "ui/date_text_field.h"
#include "ui/drop_down_sizer.h"
#include "ui/form_style_hook.h"
#include "xvt/native.h"

namespace kestrel::ui_tests {
namespace {

using ResourceDialogs = BoundDialogTest;

// E_CREATE finds every template control; OK, Cancel and the close box each end the run, and
// the dialog keeps no handle of its destroyed window.
TEST_F(ResourceDialogs, RunEndsWithOkCancelOrTheCloseBox) {
    // 0 presses OK, 1 Cancel and 2 the close box; each pass builds a new dialog, since the window
    // of the last one is gone.
    for (int32_t end : {0, 1, 2}) {
        SCOPED_TRACE(end);
        std::vector<int32_t> missing;
        BoundDialog dialog(&owner_, [&](BoundDialog& d) {
            for (const auto& item : kBoundItems) {
                if (!xvt_win_get_ctl(d.Window(), item.id)) {
                    missing.push_back(item.id);
                }
            }
        });
        // Without this flag a run whose hook was never called would skip the expectations inside
        // and still pass them.
        bool ran = false;
        RunWith(dialog, [&](WINDOW win) {
            ran = true;
            EXPECT_EQ(dialog.Window(), win);
            EXPECT_TRUE(xvt_test::IsShown(win));
            EXPECT_TRUE(xvt_test::IsModalOpen());
            if (end == 0) {
                EXPECT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(win, ResourceDialog::kOkId)));
            } else if (end == 1) {
                EXPECT_TRUE(
                    xvt_test::ClickControl(xvt_win_get_ctl(win, ResourceDialog::kCancelId)));
            } else {
                EXPECT_TRUE(xvt_test::PressCloseBox(win));
            }
            xvt_test::Pump();
            EXPECT_FALSE(xvt_vobj_is_valid(win));
        });
        EXPECT_TRUE(ran);
        EXPECT_TRUE(missing.empty());
        // EventHandler sets saved in its OK branch alone, so Cancel and the close box leave it
        // false.
        EXPECT_EQ(dialog.saved, end == 0);
        EXPECT_EQ(dialog.Window(), NULL_WIN);
        EXPECT_FALSE(xvt_test::IsModalOpen());
    }
}

// A dialog of every kind of control: one group read when it opens, one group write of the
// changed controls on OK, and a picture of it as loaded.
TEST_F(ResourceDialogs, OneGroupReadOpensAndOneGroupWriteSaves) {
    // Codes 17 and 19 hold the lists' values, 18 and 20 their choices; 18 lists coded values,
    // which AddValueText turns into words, while 20 lists the words themselves. Codes 21 and 22
    // are the notified users and all users, and zed is in 21 alone.
    owner_.values = {{11, "Operator on duty"},
                     {12, "30"},
                     {13, "12/31/99"},
                     {14, "50"},
                     {15, "yes"},
                     {16, "smart"},
                     {17, "N"},
                     {18, "N,L,A"},
                     {19, "L"},
                     {20, "Never Beep,Low Battery"},
                     {21, "bob,carol,zed"},
                     {22, "alice,bob,carol,dave"}};
    AttributeEditField* name = nullptr;
    AttributeNumberField* delay = nullptr;
    BoundDialog dialog(&owner_, [&](BoundDialog& d) {
        // The controls are made in the order of their codes, the order in which the group read
        // below is expected to list them.
        name = d.Make<AttributeEditField>(kName, 11, binding::kAttribute, 40);
        delay = d.Make<AttributeNumberField>(kDelay, 12, binding::kAttribute, 0, 600, 4);
        d.Make<DateTextField>(kDate, 13, binding::kAttribute);
        d.Make<AttributeDecimalField>(kLevel, 14, binding::kAttribute, 0.0, 100.0, 6);
        d.check = d.Make<AttributeCheckBox>(kBeep, 15, binding::kAttribute);
        d.radio = d.Make<AttributeRadioGroup>(std::vector<int32_t>{kSimple, kSmart}, 16,
                                              binding::kAttribute, "Simple,Smart");
        auto* beeps = d.Make<AttributeComboBox>(kBeeps, 17, binding::kAttribute, 18);
        EXPECT_EQ(beeps->AddValueText("N", "Never Beep"), 0);
        EXPECT_EQ(beeps->AddValueText("L", "Low Battery"), 0);
        EXPECT_EQ(beeps->AddValueText("A", "Always"), 0);
        auto* sound = d.Make<AttributeValueList>(kSound, 19, binding::kAttribute, 20);
        EXPECT_EQ(sound->AddValueText("N", "Never Beep"), 0);
        EXPECT_EQ(sound->AddValueText("L", "Low Battery"), 0);
        d.dual = d.Make<AttributeDualList>(kUsers, 21, 22, binding::kAttribute, 0);
    });
    RunWith(dialog, [&](WINDOW win) {
        // A failed ASSERT leaves this lambda, not the test: RunWith then destroys the window, and
        // the run can end.
        ASSERT_EQ(owner_.RequestsOf(Kind::kGetGroup).size(), 1u);
        EXPECT_EQ(owner_.RequestsOf(Kind::kGetGroup)[0].codes,
                  (std::vector<int32_t>{11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}));
        EXPECT_EQ(owner_.RequestsOf(Kind::kGet).size(), 1u) << "the dual list's choices";
        EXPECT_EQ(dialog.refill, 0);
        EXPECT_TRUE(Boxes().empty());
        EXPECT_EQ(TitleOf(xvt_win_get_ctl(win, kName)), "Operator on duty");
        EXPECT_EQ(TitleOf(xvt_win_get_ctl(win, kDelay)), "30");
        EXPECT_EQ(TitleOf(xvt_win_get_ctl(win, kLevel)), "50");
        EXPECT_TRUE(xvt_ctl_is_checked(xvt_win_get_ctl(win, kBeep)));
        EXPECT_FALSE(xvt_ctl_is_checked(xvt_win_get_ctl(win, kSimple)));
        EXPECT_TRUE(xvt_ctl_is_checked(xvt_win_get_ctl(win, kSmart)));
        // Both lists show words for stored codes: N gives Never Beep, L gives Low Battery.
        EXPECT_EQ(TitleOf(xvt_win_get_ctl(win, kBeeps)), "Never Beep");
        EXPECT_EQ(TitleOf(xvt_win_get_ctl(win, kSound)), "Low Battery");
        // The available list is code 22 less code 21: bob and carol drop out, alice and dave stay.
        // zed, unknown to code 22, still shows among the notified users.
        EXPECT_EQ(xvt_test::ShownEntries(xvt_win_get_ctl(win, kAllUsers)),
                  (std::vector<std::string>{"alice", "dave"}));
        EXPECT_EQ(xvt_test::ShownEntries(xvt_win_get_ctl(win, kUsers)),
                  (std::vector<std::string>{"bob", "carol", "zed"}));
        xvt_test::Pump();
        for (const auto& item : kBoundItems) {
            EXPECT_TRUE(xvt_test::TextFits(xvt_win_get_ctl(win, item.id))) << item.id;
        }
        EXPECT_TRUE(
            xvt_test::SavePng(xvt_test::Capture(win), testing::TestRoot() + "/bound_dialog.png"));

        // Two edits and one click change three controls; the click reaches EventHandler, which
        // toggles the loaded yes to unchecked.
        Edit(win, name, "Night shift");
        Edit(win, delay, "45");
        EXPECT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(win, kBeep)));
        EXPECT_FALSE(xvt_ctl_is_checked(xvt_win_get_ctl(win, kBeep)));
        // This destroys the window, so it has to stay the last use of win.
        EXPECT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(win, ResourceDialog::kOkId)));
    });
    EXPECT_TRUE(dialog.saved);
    EXPECT_EQ(dialog.saveResult, 0);
    ASSERT_EQ(owner_.RequestsOf(Kind::kSetGroup).size(), 1u);
    // Of the twelve codes read, four are written: 13, 14, 17, 19 and 21 belong to untouched
    // controls, and 18, 20 and 22 are lists of choices.
    const auto write = owner_.RequestsOf(Kind::kSetGroup)[0];
    // The radio group counts as changed once its loaded value checked a button.
    EXPECT_EQ(write.codes, (std::vector<int32_t>{11, 12, 15, 16}));
    // smart was loaded, yet Smart is written: the radio group sends its own text from the list it
    // was made with.
    EXPECT_EQ(write.values, (std::vector<std::string>{"Night shift", "45", "No", "Smart"}));
    EXPECT_EQ(write.type, message_type::kSet);
    EXPECT_TRUE(xvt_test::IsBusyCursor());
}

// The list of a drop-down is fitted once, the first time it opens, to the control's width and
// its entries' height.
TEST_F(ResourceDialogs, DropDownSizerFitsEachListOnce) {
    owner_.values = {{17, "N"}, {18, "N,L,A"}};
    AttributeComboBox* beeps = nullptr;
    BoundDialog dialog(&owner_, [&](BoundDialog& d) {
        beeps = d.Make<AttributeComboBox>(kBeeps, 17, binding::kAttribute, 18);
    });
    xvt_tests::Probe* probe = P("list");
    RunWith(dialog, [&](WINDOW win) {
        // A window standing in for the opened list part.
        WINDOW list = xvt_tests::MakeTop(probe, xvt_tests::Rect(300, 200, 320, 240));
        ASSERT_NE(list, NULL_WIN);
        auto native = [](WINDOW w) {
            return reinterpret_cast<native::NativeWnd>(xvt_vobj_get_attr(w, ATTR_NATIVE_WINDOW));
        };
        // The event's data is a pair of native handles: the drop-down first, then its list. Both
        // arrays are locals of this lambda and stay valid through the dispatches below.
        native::NativeWnd pair[2] = {native(beeps->ControlWindow()), native(list)};
        EVENT ev{};
        ev.type = E_USER;
        ev.v.user.id = ResourceDialog::kListOpening;
        ev.v.user.ptr = pair;

        // A pair naming the edit control belongs to no drop-down, so beeps must not adopt the
        // list.
        native::NativeWnd other[2] = {native(xvt_win_get_ctl(win, kName)), native(list)};
        EVENT unrelated = ev;
        unrelated.v.user.ptr = other;
        xvt_win_dispatch_event(win, &unrelated);
        EXPECT_EQ(beeps->FittedList(), nullptr);

        xvt_win_dispatch_event(win, &ev);
        EXPECT_EQ(beeps->FittedList(), pair[1]);
        native::RECT fitted{};
        native::RECT control{};
        ASSERT_TRUE(native::GetWindowRect(pair[1], &fitted));
        ASSERT_TRUE(native::GetWindowRect(pair[0], &control));
        native::TEXTMETRIC tm{};
        ASSERT_TRUE(native::GetTextMetrics(pair[0], &tm));
        EXPECT_EQ(fitted.right - fitted.left, control.right - control.left);
        // Each entry takes the font's height, its external leading and 1 pixel: a font of 17 with
        // no leading would give 3 x 18 = 54.
        EXPECT_EQ(fitted.bottom - fitted.top, 3 * (tm.tmHeight + tm.tmExternalLeading + 1));
        // The list was made with its top at 300; fitting changes the size and leaves the top.
        EXPECT_EQ(fitted.top, 300);

        // Entries added later do not fit it again.
        beeps->AddItem("X", false);
        // An odd size shows whether the second event fits again: with four entries now, a new fit
        // would replace the 30 x 40.
        ASSERT_TRUE(native::MoveWindow(pair[1], 10, 20, 30, 40, true));
        xvt_win_dispatch_event(win, &ev);
        native::RECT after{};
        ASSERT_TRUE(native::GetWindowRect(pair[1], &after));
        EXPECT_EQ(after.right - after.left, 30);
        EXPECT_EQ(after.bottom - after.top, 40);
        // The list is a top-level window made by the test, not a part of the dialog, so the test
        // removes it.
        xvt_vobj_destroy(list);
    });
}

// The hook gives the next window the fixed-size dialog style, and only that one.
TEST_F(ResourceDialogs, FormStyleHookStylesOneWindow) {
    InstallFormStyleHook();
    RCT rct = xvt_tests::Rect(100, 100, 200, 300);
    // Both windows ask for WSF_SIZE with the same arguments, so a difference in resizing can come
    // from the hook alone.
    WINDOW form = xvt_win_create(W_DOC, &rct, "Form", 0, xvt_win_get_screen(), WSF_SIZE, EM_ALL,
                                 xvt_tests::ProbeHandler, 0);
    WINDOW next = xvt_win_create(W_DOC, &rct, "Next", 0, xvt_win_get_screen(), WSF_SIZE, EM_ALL,
                                 xvt_tests::ProbeHandler, 0);
    ASSERT_NE(form, NULL_WIN);
    ASSERT_NE(next, NULL_WIN);
    xvt_test::Pump();
    EXPECT_FALSE(xvt_test::IsResizable(form));
    EXPECT_TRUE(xvt_test::IsResizable(next));
    // The creation hook is back to 0, so windows made from here on are left alone.
    EXPECT_EQ(xvt_vobj_get_attr(NULL_WIN, ATTR_CREATION_HOOK), 0);
}

}  // namespace
}  // namespace kestrel::ui_tests
