/*
 * Ties the dialog's controls to attribute codes through a table and, once the values are loaded,
 * disables the controls that the rules for the connected UPS name.
 */
#include "console/shutdown_parameters_dialog.h"

#include <cstdlib>

#include "console/parameter_rules.h"
#include "ui/attribute_combo_box.h"

namespace kestrel {

namespace {

using binding::kAttribute;

constexpr ValueText kAudibleWarnings[] = {
    {"N", "Never Beep"},
    {"L", "At Low Battery"},
    {"T", "Power Fail + 30"},
    {"0", "Power Fail"},
};

constexpr ControlSpec kTable[] = {
    {17, ControlKind::kCheckBox, 105, kAttribute},
    {12, ControlKind::kComboBox, 8020, kAttribute, 87},
    {13, ControlKind::kComboBox, 32, kAttribute, 89},
    {15, ControlKind::kComboBox, 27, kAttribute, 85},
    {14, ControlKind::kComboBox, 33, kAttribute, 90},
    {16, ControlKind::kComboBox, 31, kAttribute, 88, {.valueTexts = kAudibleWarnings}},
};

}  // namespace

std::span<const ControlSpec> ShutdownParametersDialog::Table() {
    return kTable;
}

void ShutdownParametersDialog::Loaded() {
    UpsConnection connection;
    // atoi gives 0 for an empty or non-numeric text, so the kind is 0 in that case.
    connection.kind = std::atoi(ReadAttribute(107).c_str());
    connection.signalling = ReadAttribute(119);
    connection.rebootFixed = ReadAttribute(120);
    EnableRules rules = ShutdownParametersRules(connection);
    // Runs only when the rules lead to a combo box. Clearing comes first, so that the choices
    // loaded before do not stay beside the fixed delay.
    if (auto* list = ControlAs<AttributeComboBox>(rules.fixedTurnOffDelay)) {
        (void)list->Clear();
        (void)list->FillChoices(kFixedTurnOffDelay);
        (void)list->SetValueText(kFixedTurnOffDelay);
    }
    SetEnabled(rules.disabled, false);
}

}  // namespace kestrel
