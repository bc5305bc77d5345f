// The bound controls inside a running dialog: check boxes, radio groups, lists, drop lists and
// dual lists, the text fields' validation and messages.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "foundation/error_logger.h"
#include "tests/ui/dialog_fixture.h"
#include "ui/attribute_combo_box.h"
#include "ui/attribute_decimal_field.h"
#include "ui/attribute_edit_field.h"
#include "ui/attribute_list_box.h"
#include "ui/attribute_number_field.h"
#include "ui/attribute_value_list.h"
#include "ui/date_text_field.h"
#include "ui/filtered_text_field.h"

namespace kestrel::ui_tests {
namespace {

using BoundControls = BoundDialogTest;

// The process-wide error logger while it lives, keeping each report's text.
class CapturedReports : public ErrorLogger {
  public:
    // A null text is kept as an empty string, because building a std::string from a null pointer
    // is undefined. The other arguments are dropped, so a test can compare only the words of a
    // report.
    Status Report(const char* text, const char*, int32_t, int32_t) override {
        reports_.emplace_back(text != nullptr ? text : "");
        return Status::kOk;
    }
    // The exchange hands over the stored reports and leaves the list empty, so a later Take
    // returns just what was reported since this one.
    std::vector<std::string> Take() { return std::exchange(reports_, {}); }

  private:
    std::vector<std::string> reports_;
};

// Each case loads one text, checks the mark it gives, then presses the box once and confirms with
// OK. One press inverts the state, so what is stored at the end is the opposite of what was
// loaded: "1" shows as on, reads back as "Yes" and is saved as "No".
TEST_F(BoundControls, CheckBoxReadsYesOrOneAndWritesYesOrNo) {
    struct Case {
        const char* loaded;
        bool on;
    };
    // "yes" counts in either case and "1" counts too; other texts, "TRUE" and the empty one among
    // them, mean off.
    for (const Case& c : {Case{"1", true}, Case{"yes", true}, Case{"YES", true}, Case{"No", false},
                          Case{"0", false}, Case{"TRUE", false}, Case{"", false}}) {
        SCOPED_TRACE(c.loaded);
        owner_.values = {{15, c.loaded}};
        BoundDialog dialog(&owner_, [](BoundDialog& d) {
            d.check = d.Make<AttributeCheckBox>(kBeep, 15, binding::kAttribute);
        });
        RunWith(dialog, [&](WINDOW win) {
            EXPECT_EQ(xvt_ctl_is_checked(xvt_win_get_ctl(win, kBeep)), c.on);
            std::string value;
            // GetValue returns 0 on success and gives the written form, not the loaded one: a box
            // loaded with "1" answers "Yes".
            EXPECT_EQ(dialog.check->GetValue(value), 0);
            EXPECT_EQ(value, c.on ? "Yes" : "No");
            Press(win, kBeep);
            Press(win, ResourceDialog::kOkId);
        });
        EXPECT_EQ(owner_.values.at(15), c.on ? "No" : "Yes");
    }
}

// The toolkit never toggles a box itself: a click changes it only through Toggle.
TEST_F(BoundControls, CheckBoxChangesOnlyThroughToggle) {
    BoundDialog dialog(&owner_, [](BoundDialog& d) {
        d.check = d.Make<AttributeCheckBox>(kBeep, 15, binding::kAttribute);
        // With toggles off the dialog does not answer the click by calling Toggle, so the explicit
        // call below is what moves the mark.
        d.toggles = false;
    });
    RunWith(dialog, [&](WINDOW win) {
        WINDOW box = xvt_win_get_ctl(win, kBeep);
        EXPECT_TRUE(xvt_test::ClickControl(box));
        EXPECT_FALSE(xvt_ctl_is_checked(box));
        // The click alone sets the changed flag, even though the mark is still where it was.
        EXPECT_TRUE(dialog.check->Changed());
        dialog.check->Toggle();
        EXPECT_TRUE(xvt_ctl_is_checked(box));
    });
}

TEST_F(BoundControls, RadioGroupChoices) {
    struct Case {
        const char* choices;
        const char* loaded;
        // Index of the checked button within the id list handed to the group, or -1 when none is
        // checked.
        int32_t checked;
        // Expected right after loading, with no click: a loaded value that matches a choice
        // already counts as changed, one that matches none does not.
        bool changed;
        const char* value;  // null: none
    };
    // Matching ignores case, and the value comes back in the spelling of the choices: "smart"
    // checks index 1 and reads "Smart". The last case gives two buttons a single choice, which
    // still works for the first button.
    for (const Case& c : {
             Case{"Simple,Smart", "smart", 1, true, "Smart"},
             Case{"Simple,Smart", "SIMPLE", 0, true, "Simple"},
             Case{"Simple,Smart", "Dumb", -1, false, "Simple"},  // none checked: the first
             Case{"Simple,Smart", "", -1, false, "Simple"},
             Case{"Simple", "Simple", 0, true, "Simple"},
         }) {
        SCOPED_TRACE(std::string(c.choices) + " / " + c.loaded);
        owner_.values = {{16, c.loaded}};
        BoundDialog dialog(&owner_, [&](BoundDialog& d) {
            d.radio = d.Make<AttributeRadioGroup>(std::vector<int32_t>{kSimple, kSmart}, 16,
                                                  binding::kAttribute, c.choices);
        });
        RunWith(dialog, [&](WINDOW) {
            EXPECT_EQ(dialog.radio->CheckedIndex(), c.checked);
            // The sum works because the test relies on kSmart being kSimple + 1: index 1 must give
            // the id of the second button.
            EXPECT_EQ(dialog.radio->CheckedId(), c.checked < 0 ? -1 : kSimple + c.checked);
            EXPECT_EQ(dialog.radio->Changed() != 0, c.changed);
            std::string value;
            EXPECT_EQ(dialog.radio->GetValue(value), 0);
            EXPECT_EQ(value, c.value);
        });
    }
}

// A button without a choice gives no value, and the group is then not written.
TEST_F(BoundControls, RadioButtonWithoutChoiceIsNotWritten) {
    owner_.values = {{16, "Simple"}};
    BoundDialog dialog(&owner_, [](BoundDialog& d) {
        // Two buttons but one choice: kSmart sits at index 1, where the choice list has no entry.
        d.radio = d.Make<AttributeRadioGroup>(std::vector<int32_t>{kSimple, kSmart}, 16,
                                              binding::kAttribute, "Simple");
    });
    RunWith(dialog, [&](WINDOW win) {
        EXPECT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(win, kSmart)));
        // The button can still be checked by the user; it is only its value that is lacking.
        EXPECT_EQ(dialog.radio->CheckedId(), kSmart);
        std::string value;
        // A result other than 0 is how the group tells that it has no value, and OK then leaves
        // the attribute alone.
        EXPECT_NE(dialog.radio->GetValue(value), 0);
        Press(win, ResourceDialog::kOkId);
    });
    EXPECT_TRUE(owner_.RequestsOf(Kind::kSetGroup).empty());
    EXPECT_EQ(owner_.values.at(16), "Simple");
}

// Attribute 17 holds the value and 18 the choices. The choices "N,L,l,NEVER BEEP" shrink to two
// entries: "N" is shown by its paired text, "L" has no pair and shows as itself, "l" repeats "L",
// and "NEVER BEEP" repeats the text already shown for "N".
TEST_F(BoundControls, ComboBoxShowsPairedTextsAndSavesStoredValues) {
    owner_.values = {{17, "N"}, {18, "N,L,l,NEVER BEEP"}};
    AttributeComboBox* beeps = nullptr;
    BoundDialog dialog(&owner_, [&](BoundDialog& d) {
        beeps = d.Make<AttributeComboBox>(kBeeps, 17, binding::kAttribute, 18);
        // The pair is registered while the dialog is being built, so it is known by the time the
        // entries are checked below.
        EXPECT_EQ(beeps->AddValueText("N", "Never Beep"), 0);
    });
    RunWith(dialog, [&](WINDOW win) {
        WINDOW ctl = xvt_win_get_ctl(win, kBeeps);
        EXPECT_EQ(xvt_test::ShownEntries(ctl), (std::vector<std::string>{"Never Beep", "L"}))
            << "a choice repeated ignoring case is added once";
        EXPECT_EQ(TitleOf(ctl), "Never Beep");
        std::string value;
        EXPECT_EQ(beeps->GetValue(value), 0);
        EXPECT_EQ(value, "N");
        // Going to "L" and back ends on the value that was loaded, yet the two choices count as an
        // edit, so OK still sends a write.
        EXPECT_TRUE(xvt_test::ChooseEntry(ctl, 1));
        EXPECT_TRUE(xvt_test::ChooseEntry(ctl, 0));
        Press(win, ResourceDialog::kOkId);
    });
    // The size is asserted, not just expected, because the next line indexes the first request and
    // would read past an empty list.
    ASSERT_EQ(owner_.RequestsOf(Kind::kSetGroup).size(), 1u);
    // The request carries the stored value "N", not the text "Never Beep" that the user sees.
    EXPECT_EQ(owner_.RequestsOf(Kind::kSetGroup)[0].values, (std::vector<std::string>{"N"}));
}

// Here the choices come as the shown texts while the value attribute holds the short stored form,
// so the pairs are used both ways: "N" is looked up to show "Never Beep", and choosing "Low
// Battery" is mapped back to "L".
TEST_F(BoundControls, ValueListStoresValuesShowsTextsAndAddsUnknownValues) {
    struct Case {
        const char* loaded;
        const char* shown;
        std::vector<std::string> entries;
    };
    // The value is loaded before its choices, so an unknown one comes first.
    for (const Case& c : {Case{"N", "Never Beep", {"Never Beep", "Low Battery"}},
                          Case{"X", "X", {"X", "Never Beep", "Low Battery"}}}) {
        SCOPED_TRACE(c.loaded);
        owner_.values = {{19, c.loaded}, {20, "Never Beep,Low Battery"}};
        AttributeValueList* sound = nullptr;
        BoundDialog dialog(&owner_, [&](BoundDialog& d) {
            sound = d.Make<AttributeValueList>(kSound, 19, binding::kAttribute, 20);
            EXPECT_EQ(sound->AddValueText("N", "Never Beep"), 0);
            EXPECT_EQ(sound->AddValueText("L", "Low Battery"), 0);
        });
        RunWith(dialog, [&](WINDOW win) {
            WINDOW ctl = xvt_win_get_ctl(win, kSound);
            EXPECT_EQ(xvt_test::ShownEntries(ctl), c.entries);
            EXPECT_EQ(TitleOf(ctl), c.shown);
            std::string value;
            EXPECT_EQ(sound->GetValue(value), 0);
            // Holds for the unknown "X" as well: with no pair it is shown and returned unchanged,
            // so opening the dialog does not lose it.
            EXPECT_EQ(value, c.loaded);
            // The last entry is "Low Battery" in both cases, at index 1 of two entries or index 2
            // of three.
            EXPECT_TRUE(xvt_test::ChooseEntry(ctl, static_cast<int32_t>(c.entries.size()) - 1));
            EXPECT_EQ(sound->GetValue(value), 0);
            EXPECT_EQ(value, "L");
        });
    }
}

// Items keep positions equal to their indexes; the table refuses a 101st pair; entries of 128
// characters and more map whole.
TEST_F(BoundControls, ListBoxItemsPairsAndLongEntries) {
    // The list is filled, searched and emptied through the control's own methods, and after the
    // changes the entries shown by the window are compared with what the items should hold.
    AttributeListBox* list = nullptr;
    BoundDialog dialog(&owner_, [&](BoundDialog& d) {
        list = d.Make<AttributeListBox>(kAllUsers, 23, binding::kAttribute);
    });
    RunWith(dialog, [&](WINDOW win) {
        WINDOW ctl = xvt_win_get_ctl(win, kAllUsers);
        for (const char* v : {"A", "B", "C", "D"}) {
            list->AddItem(v, false);
        }
        // Removal compares without regard to case, so "b" takes out "B". A value that is not
        // listed gives kNotListed and leaves the entries as they are.
        EXPECT_EQ(list->RemoveItem("b"), 0);
        EXPECT_EQ(list->RemoveItem("zz"), AttributeListBox::kNotListed);
        EXPECT_EQ(xvt_test::ShownEntries(ctl), (std::vector<std::string>{"A", "C", "D"}));
        // "C" and "D" moved down from 2 and 3 to 1 and 2 when "B" went. An item that kept its old
        // position would no longer match its row in the window.
        for (int32_t i = 0; i < list->ItemCount(); ++i) {
            EXPECT_EQ(list->ItemAt(i)->Position(), i);
        }
        std::string value;
        // With nothing selected there is no value to return, and the call reports that with a
        // result other than 0.
        EXPECT_NE(list->GetSelectedValue(value), 0);
        // The search ignores case too: "d" finds "D", now the third entry, at index 2.
        EXPECT_EQ(list->SelectByValue("d"), 0);
        EXPECT_EQ(list->SelIndex(), 2);
        list->RemoveSelected();
        EXPECT_EQ(xvt_test::ShownEntries(ctl), (std::vector<std::string>{"A", "C"}));

        // Both values share their first 128 characters, so a table that cut or compared only that
        // much would take one for the other.
        std::string longValue(128, 'e');
        std::string longerValue = longValue + "-and-more";
        EXPECT_EQ(list->AddValueText(longValue, "Event one"), 0);
        EXPECT_EQ(list->AddValueText(longerValue, "Event two"), 0);
        // The two long pairs and these 98, for i from 2 to 99, bring the table to exactly 100.
        for (int32_t i = 2; i < 100; ++i) {
            ASSERT_EQ(list->AddValueText("v" + std::to_string(i), "t" + std::to_string(i)), 0);
        }
        // The refused pair is answered with 100, not 0, so a caller can tell that it was not
        // stored.
        EXPECT_EQ(list->AddValueText("full", "Full"), 100);
        // The longer value is added first, the reverse of the order of the pairs, so the right
        // texts can only come from matching whole values and not from position.
        list->AddItem(longerValue, true);
        list->AddItem(longValue, false);
        EXPECT_EQ(xvt_test::ShownEntries(ctl),
                  (std::vector<std::string>{"A", "C", "Event two", "Event one"}));
        // Entry 3 shows "Event one", and its stored value is the text of 128 characters.
        EXPECT_EQ(list->SelectIndex(3), 0);
        EXPECT_EQ(list->GetSelectedValue(value), 0);
        EXPECT_EQ(value, longValue);
        EXPECT_EQ(list->GetFirstSelected(value), 0);
        EXPECT_EQ(value, "Event one") << "the shown text, not the stored value";
        // A new text is the entry's value as well.
        list->ItemAt(3)->SetText("Event renamed");
        // The entry had the long value until now; renaming it replaces that value as well as the
        // text, and the checks below show that the other entries keep theirs.
        EXPECT_EQ(list->ItemAt(3)->Value(), "Event renamed");
        EXPECT_EQ(list->ItemAt(3)->Text(), "Event renamed");
        EXPECT_EQ(list->ItemAt(0)->Text(), "A");
        EXPECT_EQ(xvt_test::ShownEntries(ctl),
                  (std::vector<std::string>{"A", "C", "Event two", "Event renamed"}));
        // Clearing must empty both the items and the window's list; if one were left behind,
        // indexes and rows would no longer agree.
        list->Clear();
        EXPECT_EQ(list->ItemCount(), 0);
        EXPECT_TRUE(xvt_test::ShownEntries(ctl).empty());
    });
}

// The dual list keeps the entries of its value that are not among the choices, is changed only
// by the user, moves entries with its buttons and enables them with the selections.
TEST_F(BoundControls, DualListKeepsItsValueAndMovesEntries) {
    // Attribute 21 holds the choices and 22 the value. The available side gets the choices that
    // are not in the value, here "A"; the selected side gets the value in its own order, with "X"
    // kept although it is no choice.
    owner_.values = {{21, "A,B,C"}, {22, "B,C,X"}};
    BoundDialog dialog(&owner_, [](BoundDialog& d) {
        // The arguments after the control id are the value's attribute, then that of the choices;
        // 24 at the end is the attribute the test button writes.
        d.dual = d.Make<AttributeDualList>(kUsers, 22, 21, binding::kAttribute, 24);
    });
    RunWith(dialog, [&](WINDOW win) {
        WINDOW available = xvt_win_get_ctl(win, kAllUsers);
        WINDOW selected = xvt_win_get_ctl(win, kUsers);
        EXPECT_EQ(xvt_test::ShownEntries(available), (std::vector<std::string>{"A"}));
        EXPECT_EQ(xvt_test::ShownEntries(selected), (std::vector<std::string>{"B", "C", "X"}));
        std::string value;
        EXPECT_EQ(dialog.dual->GetValue(value), 0);
        EXPECT_EQ(value, "B,C,X");
        // Sorting the entries into two lists while loading is no edit, even with "X" outside the
        // choices.
        EXPECT_FALSE(dialog.dual->Changed());
        EXPECT_TRUE(xvt_test::IsEnabled(xvt_win_get_ctl(win, kAddUser)));
        EXPECT_TRUE(xvt_test::IsEnabled(xvt_win_get_ctl(win, kRemoveUser)));

        // The last selected entry moves; the selection goes to the new last entry.
        EXPECT_TRUE(xvt_test::ChooseEntry(selected, 2));
        EXPECT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(win, kRemoveUser)));
        EXPECT_EQ(xvt_test::ShownEntries(selected), (std::vector<std::string>{"B", "C"}));
        EXPECT_EQ(xvt_test::ShownEntries(available), (std::vector<std::string>{"A", "X"}));
        EXPECT_EQ(xvt_list_get_sel_index(selected), 1);
        EXPECT_TRUE(dialog.dual->Changed());

        // This clears the selection of the available list from code. The buttons are compared only
        // after the choice below, which leaves a selection on one side: nothing to add, one entry
        // to remove.
        xvt_list_set_sel(available, -1, FALSE);
        EXPECT_TRUE(xvt_test::ChooseEntry(selected, 0));  // a list event updates the buttons
        EXPECT_FALSE(xvt_test::IsEnabled(xvt_win_get_ctl(win, kAddUser)));
        EXPECT_TRUE(xvt_test::IsEnabled(xvt_win_get_ctl(win, kRemoveUser)));

        EXPECT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(win, kTestUser)));
        // The test button writes at once, before OK, and through a request of its own: the single
        // group write counted at the end holds just the list.
        EXPECT_EQ(owner_.values.at(24), "Hit");
        Press(win, ResourceDialog::kOkId);
    });
    ASSERT_EQ(owner_.RequestsOf(Kind::kSetGroup).size(), 1u);
    // The whole list travels as one text joined with commas, and "X" is gone from it because the
    // user moved it out.
    EXPECT_EQ(owner_.RequestsOf(Kind::kSetGroup)[0].values, (std::vector<std::string>{"B,C"}));
}

// A test write that fails is told in a box and in the error log; the dialog stays open and a
// later test that goes through tells nothing.
TEST_F(BoundControls, DualListTellsOfAFailedTestWrite) {
    // Declared before the dialog so that it is in place for the dialog's whole life and outlives
    // it.
    CapturedReports logger;
    owner_.values = {{21, "A,B"}, {22, "B"}};
    BoundDialog dialog(&owner_, [](BoundDialog& d) {
        d.dual = d.Make<AttributeDualList>(kUsers, 22, 21, binding::kAttribute, 24);
    });
    RunWith(dialog, [&](WINDOW win) {
        // Only the next single write fails, so the second click further down goes through without
        // anything being reset.
        owner_.FailNext(Kind::kSet, status::kNotConnected);
        EXPECT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(win, kTestUser)));
        const std::string failure = "\"Test\" failed (status 46: not connected).";
        ASSERT_EQ(xvt_test::BoxLog().size(), 1u);
        EXPECT_EQ(xvt_test::BoxLog()[0].kind, xvt_test::kBoxError);
        EXPECT_EQ(xvt_test::BoxLog()[0].text, failure);
        // The box and the log must carry the same text. Taking the reports here also empties the
        // logger, so the check at the end sees only what the second click reported.
        EXPECT_EQ(logger.Take(), std::vector<std::string>{failure});
        EXPECT_TRUE(xvt_vobj_is_valid(win));

        EXPECT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(win, kTestUser)));
        EXPECT_EQ(owner_.values.at(24), "Hit");
        // The box log was not cleared, so a size still at 1 means that the second click opened no
        // box.
        EXPECT_EQ(xvt_test::BoxLog().size(), 1u);
        EXPECT_TRUE(logger.Take().empty());
    });
}

// A dual list opened but not edited is not written: OK never rewrites the server's list.
TEST_F(BoundControls, UneditedDualListIsNotWritten) {
    owner_.values = {{21, "A,B"}, {22, "B,Z"}};
    BoundDialog dialog(&owner_, [](BoundDialog& d) {
        d.dual = d.Make<AttributeDualList>(kUsers, 22, 21, binding::kAttribute, 0);
    });
    RunWith(dialog, [&](WINDOW win) {
        // Reading the lists again while the dialog is open must not count as an edit either. "Z"
        // is outside the choices, so a rewrite from the choices alone would lose it.
        EXPECT_EQ(dialog.dual->Reload(), 0);
        Press(win, ResourceDialog::kOkId);
    });
    EXPECT_TRUE(owner_.RequestsOf(Kind::kSetGroup).empty());
}

// When the choices cannot be read the list is disabled and never written.
TEST_F(BoundControls, DualListWithoutChoicesIsDisabledAndNotWritten) {
    owner_.values = {{21, "A,B,C"}, {22, "B,C"}};
    BoundDialog dialog(&owner_, [&](BoundDialog& d) {
        // The failure is armed right before the list is made, so that it strikes the single read
        // of the choices. The value comes by a group read, which is another kind of request and
        // still succeeds.
        owner_.FailNext(Kind::kGet, status::kTimeout);
        d.dual = d.Make<AttributeDualList>(kUsers, 22, 21, binding::kAttribute, 0);
    });
    RunWith(dialog, [&](WINDOW win) {
        // The status of the failed read is kept in the dialog and not replaced by a general error.
        EXPECT_EQ(dialog.refill, status::kTimeout);
        EXPECT_FALSE(dialog.dual->IsEnabled());
        EXPECT_FALSE(xvt_test::IsEnabled(xvt_win_get_ctl(win, kUsers)));
        EXPECT_FALSE(xvt_test::IsEnabled(xvt_win_get_ctl(win, kAddUser)));
        // The list still shows its value, so the user sees what is stored even though it cannot be
        // changed.
        EXPECT_EQ(xvt_test::ShownEntries(xvt_win_get_ctl(win, kUsers)),
                  (std::vector<std::string>{"B", "C"}));
        // The event is built by hand because a disabled button cannot be clicked. Zeroing it first
        // leaves no field undefined, and the type and the control id are filled in as for a click
        // on the remove button.
        EVENT ev{};
        ev.type = E_CONTROL;
        ev.v.ctl.id = kRemoveUser;
        dialog.dual->OnControlEvent(&ev);  // even a change that got through
        Press(win, ResourceDialog::kOkId);
    });
    EXPECT_TRUE(owner_.RequestsOf(Kind::kSetGroup).empty());
    EXPECT_EQ(owner_.values.at(22), "B,C");
}

// --- text fields ---------------------------------------------------------------------------

TEST_F(BoundControls, DateFieldRestoresTheLastGoodTextWithABeep) {
    DateTextField* date = nullptr;
    BoundDialog dialog(&owner_, [&](BoundDialog& d) {
        date = d.Make<DateTextField>(kDate, 13, binding::kAttribute);
    });
    RunWith(dialog, [&](WINDOW win) {
        WINDOW ctl = date->ControlWindow();
        // The count is taken first and compared by difference, so beeps from before this point do
        // not matter.
        int32_t beeps = xvt_test::BeepCount();
        // An unfinished date is accepted while typing, and an accepted edit sets the changed flag.
        Edit(win, date, "12/31/9");
        EXPECT_TRUE(date->Changed());
        // This becomes the text that the refused edits below are put back to.
        date->SetText("12/31/99");
        // One text is a character too long, one has a letter and one a dash; each breaks a typing
        // rule, so each is undone with one beep, three in all.
        for (const char* bad : {"12/31/999", "12/31/9a", "1-/31/99"}) {
            Edit(win, date, bad);
            EXPECT_EQ(TitleOf(ctl), "12/31/99") << bad;
        }
        EXPECT_EQ(xvt_test::BeepCount(), beeps + 3);
        EXPECT_EQ(date->Check(), 1);

        // Real keystrokes: a letter is refused as it is typed.
        xvt_vobj_set_title(ctl, "");
        // The title and the field's own text are both emptied, so the typing below starts from
        // nothing and not from the last date.
        date->SetText("");
        // Typed keys go to the control that has the focus; pumping lets the focus change take
        // effect before the first key is sent.
        xvt_scr_set_focus_vobj(ctl);
        xvt_test::Pump();
        EXPECT_TRUE(xvt_test::Type("1x2"));
        xvt_test::Pump();
        // "1" is taken, "x" is undone with one beep, and "2" is then added to the "1" that was put
        // back.
        EXPECT_EQ(TitleOf(ctl), "12");
        EXPECT_EQ(xvt_test::BeepCount(), beeps + 4);
    });
}

// Digits and slashes in the right number are not yet a date: a day that does not exist is
// refused when checked (OK names it). Leaving the field with it says nothing and lets the focus
// go, since the user may be on the way to Cancel.
TEST_F(BoundControls, DateFieldTakesOnlyRealDates) {
    DateTextField* date = nullptr;
    BoundDialog dialog(&owner_, [&](BoundDialog& d) {
        date = d.Make<DateTextField>(kDate, 13, binding::kAttribute);
    });
    RunWith(dialog, [&](WINDOW win) {
        EXPECT_EQ(date->Check(), 1) << "empty as it came: not written";
        // A month and day of 99, slashes with no digits, and February 30. The typing rule looks
        // only at characters and length and passes all three; the check wants a date that exists.
        for (const char* bad : {"99/99/99", "////////", "02/30/00"}) {
            EXPECT_EQ(date->Validate(bad, AttributeEditField::kCheck, 0), 0) << bad;
            EXPECT_EQ(date->Validate(bad, AttributeEditField::kTyping, 0), 1) << bad;
        }
        // Text set from code is held to the strict rule, so month 13 does not get in, while the
        // same text entered as an edit on the next step does.
        date->SetText("13/01/99");
        EXPECT_EQ(TitleOf(date->ControlWindow()), "") << "refused";
        Edit(win, date, "13/01/99");
        xvt_test::ClearBoxLog();
        // The focus moves before the field is told that it was left, as when a user clicks
        // elsewhere. The field could still pull it back, which the check below rules out.
        xvt_scr_set_focus_vobj(xvt_win_get_ctl(win, kName));
        Leave(win, date);
        EXPECT_EQ(Boxes(), std::vector<std::string>{});
        EXPECT_EQ(xvt_test::Focused(), xvt_win_get_ctl(win, kName));
        EXPECT_EQ(date->Check(), 0);
        Edit(win, date, "12/31/99");
        EXPECT_EQ(date->Check(), 1);
        // The same empty text passed at the start, before an edit; here the user removed a date,
        // so the check fails.
        Edit(win, date, "");
        EXPECT_EQ(date->Check(), 0) << "emptied by the user";
    });
}

// There is no earlier text to go back to, so the refused letters leave the field empty, and since
// nothing was accepted it does not count as changed.
TEST_F(BoundControls, FreshFieldKeepsItsChangedFlagOnRefusedInput) {
    DateTextField* date = nullptr;
    BoundDialog dialog(&owner_, [&](BoundDialog& d) {
        date = d.Make<DateTextField>(kDate, 13, binding::kAttribute);
    });
    RunWith(dialog, [&](WINDOW win) {
        Edit(win, date, "abc");
        EXPECT_FALSE(date->Changed());
        EXPECT_EQ(TitleOf(date->ControlWindow()), "");
    });
}

TEST_F(BoundControls, EditFieldLimits) {
    AttributeEditField* unlimited = nullptr;
    FilteredTextField* filtered = nullptr;
    BoundDialog dialog(&owner_, [&](BoundDialog& d) {
        // A maximum length of 0 means that none is given, yet the field still stops at 127
        // characters.
        unlimited = d.Make<AttributeEditField>(kName, 11, binding::kAttribute, 0);
        filtered =
            d.Make<FilteredTextField>(kDate, 13, binding::kAttribute, nullptr, "!#$%&+=?|", 10);
    });
    RunWith(dialog, [&](WINDOW win) {
        std::string longest(127, 'x');
        Edit(win, unlimited, longest);
        EXPECT_EQ(TitleOf(unlimited->ControlWindow()), longest);
        // The 128th character makes the whole edit fail, and the previous 127 come back.
        Edit(win, unlimited, longest + "y");
        EXPECT_EQ(TitleOf(unlimited->ControlWindow()), longest) << "refused, not cut";
        std::string saved;
        EXPECT_EQ(unlimited->GetValue(saved), 0);
        EXPECT_EQ(saved, longest);

        filtered->SetText("ok name");
        // Text set from code passes the same filter: the "|" gets it refused, and the earlier text
        // stays.
        filtered->SetText("bad|name");
        EXPECT_EQ(TitleOf(filtered->ControlWindow()), "ok name");
        // The characters are tried one at a time behind a plain letter, so a gap in the filter
        // shows up by name.
        for (char c : std::string("!#$%&+=?|")) {
            EXPECT_EQ(filtered->Validate(std::string("a") + c, AttributeEditField::kCheck, 0), 0)
                << c;
        }
        // Ten characters is the limit given above and still passes; the eleventh fails.
        EXPECT_EQ(filtered->Validate("0123456789", AttributeEditField::kCheck, 0), 1);
        EXPECT_EQ(filtered->Validate("0123456789a", AttributeEditField::kCheck, 0), 0);
        // Setting the title directly goes past the typing check. Check still finds the "=", so it
        // judges what the control shows and not the last accepted text.
        xvt_vobj_set_title(filtered->ControlWindow(), "a=b");
        EXPECT_EQ(filtered->Check(), 0);
    });
}

// A read that failed says what its status means, as the notes of failed saves do.
TEST_F(BoundControls, AFailedReadSaysWhatItsStatusMeans) {
    owner_.values = {{12, "30"}};
    // The value 30 is there to be read; it is the group read that is made to fail.
    owner_.FailNext(Kind::kGetGroup, 11);
    BoundDialog dialog(&owner_, [&](BoundDialog& d) {
        (void)d.Make<AttributeNumberField>(kDelay, 12, binding::kAttribute, 0, 600, 4);
    });
    RunWith(dialog, [&](WINDOW win) {
        EXPECT_EQ(Boxes(), (std::vector<std::string>{"The values could not be read (status 11: "
                                                     "read failed); the fields are left empty."}));
        Press(win, ResourceDialog::kCancelId);
    });
}

// A loaded value that breaks a field's rules is shown as absent (empty, one error note naming
// it as an argument, never as the format), not as the template's placeholder.
TEST_F(BoundControls, RefusedLoadedValueShowsEmptyWithOneNote) {
    // The first text has 16 characters where the field takes 8, and "abc" is no number, so both
    // loaded values are refused.
    owner_.values = {{11, "%s%n%x then some"}, {12, "abc"}};
    AttributeEditField* name = nullptr;
    AttributeNumberField* delay = nullptr;
    BoundDialog dialog(&owner_, [&](BoundDialog& d) {
        name = d.Make<AttributeEditField>(kName, 11, binding::kAttribute, 8);
        delay = d.Make<AttributeNumberField>(kDelay, 12, binding::kAttribute, 0, 600, 4);
    });
    RunWith(dialog, [&](WINDOW win) {
        EXPECT_EQ(TitleOf(xvt_win_get_ctl(win, kName)), "");
        EXPECT_EQ(TitleOf(xvt_win_get_ctl(win, kDelay)), "") << "not the placeholder 60";
        // A refused value must not be remembered as good, or a later refused edit would bring it
        // back.
        EXPECT_FALSE(name->LastGoodText().has_value());
        auto boxes = Boxes();
        // Two values were refused, but the user gets a single box.
        ASSERT_EQ(boxes.size(), 1u);
        // The percent signs must come out as they were loaded. If the value were used as the
        // format, "%s" and "%n" would read and write through arguments that do not exist.
        EXPECT_NE(boxes[0].find("\"%s%n%x then some\""), std::string::npos) << boxes[0];
        EXPECT_EQ(dialog.LoadNotes(), 1);
        Press(win, ResourceDialog::kOkId);
    });
    // The fields are empty on the screen, but OK must not store that over the values on the
    // server.
    EXPECT_TRUE(owner_.RequestsOf(Kind::kSetGroup).empty());
}

// Converts in place to one decimal: "20" becomes "68.0". strtod gives 0 for a text with no number
// in it, so "+" or an empty text would turn into "32.0"; the field has to judge the form of a text
// before it converts.
void CelsiusToFahrenheit(std::string& text) {
    char out[64];
    std::snprintf(out, sizeof out, "%.1f", std::strtod(text.c_str(), nullptr) * 9 / 5 + 32);
    text = out;
}
// The inverse: "212" becomes "100.0". A text without a number becomes "-17.8", which lies inside
// the ranges used for the converted fields in two tests below.
void FahrenheitToCelsius(std::string& text) {
    char out[64];
    std::snprintf(out, sizeof out, "%.1f", (std::strtod(text.c_str(), nullptr) - 32) * 5 / 9);
    text = out;
}

TEST_F(BoundControls, DecimalFieldFormRangeAndMessages) {
    AttributeDecimalField* level = nullptr;
    AttributeDecimalField* raised = nullptr;
    BoundDialog dialog(&owner_, [&](BoundDialog& d) {
        level = d.Make<AttributeDecimalField>(kLevel, 14, binding::kAttribute, 0.0, 100.0, 0);
        // The bounds are given in the wrong order on purpose: a maximum below the minimum is
        // raised to it, from 1.0 to 5.0.
        raised = d.Make<AttributeDecimalField>(kDelay, 12, binding::kAttribute, 5.0, 1.0, 0);
    });
    RunWith(dialog, [&](WINDOW win) {
        EXPECT_EQ(raised->Maximum(), 5.0);
        for (const char* bad : {"1-2", "+-3", "1.2.3"}) {
            xvt_test::ClearBoxLog();
            // The title is set directly because typing would undo such a text before the field
            // could be left with it.
            xvt_vobj_set_title(level->ControlWindow(), bad);
            Leave(win, level);
            EXPECT_EQ(Boxes(),
                      (std::vector<std::string>{std::string(bad) + " Is Not A Valid Number"}));
            // The field takes the focus back, so the user can correct the text.
            EXPECT_EQ(xvt_test::Focused(), level->ControlWindow()) << bad;
        }
        // One value below the range and one above it. The message writes the bounds with two
        // decimals.
        for (const char* out : {"-5", "100.5"}) {
            xvt_test::ClearBoxLog();
            xvt_vobj_set_title(level->ControlWindow(), out);
            Leave(win, level);
            EXPECT_EQ(Boxes(), (std::vector<std::string>{"Value must be between 0.00 and 100.00"}))
                << out;
        }
        xvt_test::ClearBoxLog();
        xvt_vobj_set_title(level->ControlWindow(), "99.5");
        Leave(win, level);
        EXPECT_TRUE(Boxes().empty());
        EXPECT_EQ(level->Check(), 1);

        // A 40-character text, typed or received, is refused whole.
        std::string forty(40, '1');
        // A known good text to fall back on when the 40 digits are refused.
        level->SetText("12");
        Edit(win, level, forty);
        EXPECT_EQ(TitleOf(level->ControlWindow()), "12");
        EXPECT_EQ(level->Validate(forty, AttributeEditField::kCheck, 0), 0);
        // 31 characters still pass, being 0 and in range, so the limit lies at 31 even though the
        // field was given no maximum.
        EXPECT_EQ(level->Validate(std::string(31, '0'), AttributeEditField::kCheck, 0), 1);
    });
}

// An emptied number is no number: the check before a save refuses it in every kind of number
// field, though 0 lies in the range and a converter has nothing to convert. While typing the
// empty text stays allowed (the user clears a field to type anew), and a field that came empty
// and was never edited passes: it is not written.
TEST_F(BoundControls, AnEmptiedNumberFailsTheCheck) {
    AttributeDecimalField* plain = nullptr;
    AttributeDecimalField* converted = nullptr;
    AttributeNumberField* whole = nullptr;
    AttributeDecimalField* untouched = nullptr;
    BoundDialog dialog(&owner_, [&](BoundDialog& d) {
        untouched = d.Make<AttributeDecimalField>(kDate, 16, binding::kAttribute, 0.0, 9.0, 0);
        plain = d.Make<AttributeDecimalField>(kLevel, 14, binding::kAttribute, 0.0, 100.0, 0);
        // The range starts at -20 so that an empty text read as 0 degrees Fahrenheit, which is
        // -17.8 Celsius, would lie inside it. Only the rule on empty text can then refuse it.
        converted = d.Make<AttributeDecimalField>(kName, 15, binding::kAttribute, -20.0, 99.0, 0);
        converted->SetConverters(CelsiusToFahrenheit, FahrenheitToCelsius);
        whole = d.Make<AttributeNumberField>(kDelay, 12, binding::kAttribute, 0, 99, 0);
    });
    RunWith(dialog, [&](WINDOW win) {
        EXPECT_EQ(untouched->Check(), 1);
        // The cast gives the list one element type; the number field is a kind of decimal field,
        // so all three go through the same calls.
        for (AttributeDecimalField* field :
             {plain, converted, static_cast<AttributeDecimalField*>(whole)}) {
            SCOPED_TRACE(field->ControlId());
            // The field must first be edited, since an untouched empty one passes. In the
            // converted field "5" is -15.0 Celsius, still in range.
            Edit(win, field, "5");
            EXPECT_EQ(field->Check(), 1);
            Edit(win, field, "");
            EXPECT_EQ(TitleOf(field->ControlWindow()), "") << "emptying is allowed while typing";
            EXPECT_EQ(field->Check(), 0);
            EXPECT_EQ(field->Validate("", AttributeEditField::kTyping, 0), 1);
        }
    });
}

// A sign or a point alone may be typed on the way to a number, but is none: the check before a
// save refuses it in every form of number field, also where a unit converter would read it as
// 0 and so as a value in range.
TEST_F(BoundControls, ASignOrAPointAloneIsNoNumber) {
    AttributeDecimalField* plain = nullptr;
    AttributeDecimalField* converted = nullptr;
    AttributeNumberField* whole = nullptr;
    BoundDialog dialog(&owner_, [&](BoundDialog& d) {
        // The three ranges take in 0 and the numbers tried below, also after conversion: "-5"
        // becomes -20.6, above the -30 of the converted field. A refusal can therefore come only
        // from the form of the text.
        plain = d.Make<AttributeDecimalField>(kLevel, 14, binding::kAttribute, -50.0, 100.0, 0);
        converted = d.Make<AttributeDecimalField>(kName, 15, binding::kAttribute, -30.0, 99.0, 0);
        converted->SetConverters(CelsiusToFahrenheit, FahrenheitToCelsius);
        whole = d.Make<AttributeNumberField>(kDelay, 12, binding::kAttribute, -50, 99, 0);
    });
    struct Case {
        const char* text;
        bool typedDecimal;  // a decimal field takes it while typing
        bool keptDecimal;   // and keeps it on OK
        bool typedWhole;    // the same for a number field (no point)
        bool keptWhole;
    };
    RunWith(dialog, [&](WINDOW) {
        for (const Case& c : {
                 Case{"+", true, false, true, false},
                 Case{"-", true, false, true, false},
                 Case{".", true, false, false, false},
                 Case{"+.", true, false, false, false},
                 Case{"-.", true, false, false, false},
                 Case{"5", true, true, true, true},
                 Case{"+5", true, true, true, true},
                 Case{"-5", true, true, true, true},
                 Case{".5", true, true, false, false},
                 Case{"5.", true, true, false, false},
                 Case{"-0.5", true, true, false, false},
                 Case{"1.2.3", false, false, false, false},
                 Case{"5-", false, false, false, false},
             }) {
            for (AttributeDecimalField* field :
                 {plain, converted, static_cast<AttributeDecimalField*>(whole)}) {
                const bool isWhole = field == whole;
                SCOPED_TRACE(::testing::Message()
                             << "\"" << c.text << "\" in field " << field->ControlId());
                // The typing rule is asked directly, without touching the control, so one text
                // cannot affect the next.
                EXPECT_EQ(field->Validate(c.text, AttributeEditField::kTyping, 0) == 1,
                          isWhole ? c.typedWhole : c.typedDecimal);
                // The text is put into the control whether typing would take it or not, so the
                // check before a save is tried on its own.
                xvt_vobj_set_title(field->ControlWindow(), c.text);
                EXPECT_EQ(field->Check() == 1, isWhole ? c.keptWhole : c.keptDecimal);
            }
        }
        // Leaving a decimal field with a sign alone says it is no number, and keeps the focus.
        xvt_test::ClearBoxLog();
        xvt_vobj_set_title(plain->ControlWindow(), "+");
        EXPECT_EQ(plain->Validate("+", AttributeEditField::kLeaving, 0), 0);
        EXPECT_EQ(Boxes(), (std::vector<std::string>{"+ Is Not A Valid Number"}));
    });
}

// Shown in Fahrenheit, stored in Celsius: bounds 0..99 read 32.0 and 210.2 in the message.
TEST_F(BoundControls, DecimalFieldConvertsUnits) {
    owner_.values = {{14, "20"}};
    AttributeDecimalField* level = nullptr;
    BoundDialog dialog(&owner_, [&](BoundDialog& d) {
        // The bounds are in the stored unit, Celsius, and are converted for the message.
        level = d.Make<AttributeDecimalField>(kLevel, 14, binding::kAttribute, 0.0, 99.0, 6);
        // The first converter turns stored into shown text, the second shown into stored. They are
        // set while the dialog is built, so the loaded 20 already appears as 68.0.
        level->SetConverters(CelsiusToFahrenheit, FahrenheitToCelsius);
    });
    RunWith(dialog, [&](WINDOW win) {
        EXPECT_EQ(TitleOf(level->ControlWindow()), "68.0");
        // 250 Fahrenheit is about 121 Celsius, above the limit of 99.
        xvt_vobj_set_title(level->ControlWindow(), "250");
        Leave(win, level);
        EXPECT_EQ(Boxes(), (std::vector<std::string>{"Value must be between 32.0 and 210.2"}));
        Edit(win, level, "212");
        std::string stored;
        EXPECT_EQ(level->GetValue(stored), 0);
        // GetValue converts but does not check the range: 100.0 is above 99 and is still returned
        // with success.
        EXPECT_EQ(stored, "100.0");
        // 86 converts to 30.0, which is in range, so OK can store it.
        Edit(win, level, "86");
        Press(win, ResourceDialog::kOkId);
    });
    EXPECT_EQ(owner_.values.at(14), "30.0");
}

// Left with 150, a 0..99 field shows the range message once and keeps the focus; the second
// leave is allowed; a keystroke checks again. A text that is no number gets the range message.
TEST_F(BoundControls, NumberFieldReportsItsRangeOncePerEdit) {
    AttributeNumberField* delay = nullptr;
    BoundDialog dialog(&owner_, [&](BoundDialog& d) {
        delay = d.Make<AttributeNumberField>(kDelay, 12, binding::kAttribute, 0, 99, 0);
    });
    RunWith(dialog, [&](WINDOW win) {
        const std::string range = "Value must be between 0 and 99";
        // The focus is placed elsewhere first, so finding it on the field after the leave proves
        // that the field took it back.
        xvt_scr_set_focus_vobj(xvt_win_get_ctl(win, kName));
        // Typing does not look at the range, since a number may be out of it until it is finished.
        Edit(win, delay, "150");
        Leave(win, delay);
        EXPECT_EQ(Boxes(), (std::vector<std::string>{range}));
        EXPECT_EQ(xvt_test::Focused(), delay->ControlWindow());
        xvt_scr_set_focus_vobj(xvt_win_get_ctl(win, kName));
        Leave(win, delay);
        EXPECT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(xvt_test::Focused(), xvt_win_get_ctl(win, kName));
        // A new edit arms the message again, so this leave shows the second box.
        Edit(win, delay, "1500");
        Leave(win, delay);
        EXPECT_EQ(Boxes().size(), 2u);
        xvt_test::ClearBoxLog();
        Edit(win, delay, "1-2");
        EXPECT_EQ(TitleOf(delay->ControlWindow()), "1500") << "no sign inside while typing";
        xvt_vobj_set_title(delay->ControlWindow(), "1-2");
        // The accepted edit arms the message once more; the bad text is then set directly, since
        // typing would refuse it.
        Edit(win, delay, "15");
        xvt_vobj_set_title(delay->ControlWindow(), "1-2");
        Leave(win, delay);
        // A decimal field would say that the text is not a valid number; the number field answers
        // both mistakes with its range.
        EXPECT_EQ(Boxes(), (std::vector<std::string>{range}));
        Edit(win, delay, "15");
        Edit(win, delay, "1.5");
        EXPECT_EQ(TitleOf(delay->ControlWindow()), "15") << "no point in a number field";
        // With no maximum length given, a number field still stops at 31 characters.
        Edit(win, delay, std::string(32, '1'));
        // The 32 digits are refused whole, not cut to 31, and the earlier "15" comes back.
        EXPECT_EQ(TitleOf(delay->ControlWindow()), "15");
    });
}

}  // namespace
}  // namespace kestrel::ui_tests
