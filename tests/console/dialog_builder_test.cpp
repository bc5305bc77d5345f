// The dialog builder's rows without a display: each kind makes its bound control with the row's
// code, flags, rules and choices, and registers what the dialog's load is to read.

#include "console/dialogs/dialog_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "foundation/observable.h"
#include "ui/attribute_check_box.h"
#include "ui/attribute_combo_box.h"
#include "ui/attribute_decimal_field.h"
#include "ui/attribute_number_field.h"
#include "ui/attribute_radio_group.h"
#include "ui/attribute_value_list.h"
#include "ui/date_text_field.h"

namespace kestrel {
namespace {

using binding::kAttribute;
using binding::kNeverWritten;

// Each pair holds the stored value first and the shown text second, so a combo item for "N" is
// expected to read "Never".
constexpr ValueText kPairs[] = {{"N", "Never"}, {"A", "Always"}};
// Two entries, one for each of the two choices in "Simple,Smart" of the radio group row.
constexpr int32_t kButtons[] = {5, 6};

// A dialog without a registry counts as having nothing registered, so callers can compare against
// an empty list without a null check.
std::vector<int32_t> Registered(const ResourceDialog& dialog) {
    return dialog.Registry() ? dialog.Registry()->ObservedCodes() : std::vector<int32_t>{};
}

TEST(DialogBuilder, EachKindMakesItsControlWithTheRowsBinding) {
    struct Case {
        ControlSpec spec;
        // A reference is needed because type_info can't be copied; it stays valid because typeid
        // objects live until the program ends.
        const std::type_info& type;
        std::vector<int32_t> registered;
    };
    // The registered codes are compared as vectors, so order matters: the row's own code comes
    // first, then the companion code from the fifth field if there is one. The combo row with 8020
    // and 87 must therefore give {8020, 87}, while a zero there adds nothing.
    const Case cases[] = {
        {{3, ControlKind::kText, 22, kAttribute | kNeverWritten}, typeid(AttributeText), {22}},
        {{4, ControlKind::kEdit, 9001, kAttribute, 0, {.maxLength = 40}},
         typeid(AttributeEditField),
         {9001}},
        {{4, ControlKind::kFiltered, 21, kAttribute, 0, {.maxLength = 8, .forbidden = "|"}},
         typeid(FilteredTextField),
         {21}},
        {{4, ControlKind::kDate, 24, kAttribute}, typeid(DateTextField), {24}},
        {{4, ControlKind::kDecimal, 1003, kAttribute, 0, {.minimum = 0, .maximum = 99}},
         typeid(AttributeDecimalField),
         {1003}},
        {{4, ControlKind::kNumber, 8001, kAttribute, 0, {.maxLength = 4, .maximum = 9999}},
         typeid(AttributeNumberField),
         {8001}},
        {{7, ControlKind::kCheckBox, 105, kAttribute}, typeid(AttributeCheckBox), {105}},
        {{12, ControlKind::kComboBox, 8020, kAttribute, 87}, typeid(AttributeComboBox), {8020, 87}},
        {{8, ControlKind::kValueList, 2020, kAttribute, 2021},
         typeid(AttributeValueList),
         {2020, 2021}},
        {{0,
          ControlKind::kRadioGroup,
          2022,
          kAttribute,
          0,
          {.choices = "Simple,Smart", .buttons = kButtons}},
         typeid(AttributeRadioGroup),
         {2022}},
        // A configuration id is read by the control itself, never by the dialog's load.
        {{9, ControlKind::kComboBox, 250, binding::kConfiguration}, typeid(AttributeComboBox), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type.name());
        // A fresh dialog for each row keeps codes registered by earlier rows out of the comparison
        // below.
        ResourceDialog dialog(nullptr, 0);
        std::unique_ptr<DialogControl> control = MakeControl(dialog, c.spec, c.spec.code);
        // Stops the test before the dereferences below; typeid on a dereferenced null pointer
        // would throw.
        ASSERT_NE(control, nullptr);
        // Compares the exact dynamic type, so a class derived from the expected one fails here,
        // where a dynamic_cast would let it pass.
        EXPECT_EQ(typeid(*control), c.type);
        EXPECT_EQ(control->AttributeCode(), c.spec.code);
        EXPECT_EQ(control->Flags(), c.spec.flags);
        EXPECT_EQ(Registered(dialog), c.registered);
    }
}

TEST(DialogBuilder, RulesReachTheControls) {
    ResourceDialog dialog(nullptr, 0);
    auto number = MakeControl(
        dialog, {4, ControlKind::kNumber, 8001, kAttribute, 0, {.maxLength = 4, .maximum = 9999}},
        8001);
    auto* field = dynamic_cast<AttributeNumberField*>(number.get());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->MaxLength(), 4);
    EXPECT_EQ(field->Maximum(), 9999);
    // "10000" breaks both rules at once, with five characters against 4 and a value above 9999, so
    // the two getters above check each limit separately.
    EXPECT_EQ(field->Validate("10000", AttributeEditField::kCheck, 1), 0);
    // Sits exactly on both limits, which shows that they are inclusive.
    EXPECT_EQ(field->Validate("9999", AttributeEditField::kCheck, 1), 1);

    auto filtered = MakeControl(
        dialog, {4, ControlKind::kFiltered, 21, kAttribute, 0, {.maxLength = 8, .forbidden = "|"}},
        21);
    auto* text = dynamic_cast<FilteredTextField*>(filtered.get());
    ASSERT_NE(text, nullptr);
    // Three characters fit within the limit of 8, so only the forbidden "|" can cause this
    // rejection.
    EXPECT_EQ(text->Validate("a|b", AttributeEditField::kCheck, 1), 0);
    // Nine characters without a "|" isolate the length rule; the eight on the next line must pass.
    EXPECT_EQ(text->Validate("ABCDEFGHI", AttributeEditField::kCheck, 1), 0);
    EXPECT_EQ(text->Validate("ABCDEFGH", AttributeEditField::kCheck, 1), 1);

    // The pairs are in place before the fixed choices arrive, and a picked code wins.
    auto list = MakeControl(
        dialog,
        {16, ControlKind::kComboBox, 31, kAttribute, 0, {.choices = "N,A", .valueTexts = kPairs}},
        77);
    auto* combo = dynamic_cast<AttributeComboBox*>(list.get());
    ASSERT_NE(combo, nullptr);
    // The code passed as the last argument, 77, replaces the row's own 31.
    EXPECT_EQ(combo->AttributeCode(), 77);
    // Must be fatal, since the lines below dereference items 0 and 1.
    ASSERT_EQ(combo->ItemCount(), 2);
    EXPECT_EQ(combo->ItemAt(0)->Text(), std::string("Never"));
    EXPECT_EQ(combo->ItemAt(1)->Value(), std::string("A"));
}

}  // namespace
}  // namespace kestrel
