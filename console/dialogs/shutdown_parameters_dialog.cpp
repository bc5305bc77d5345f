/*
 * Binds UPS shutdown settings to a check box and several combo boxes, then narrows them to what
 * the UPS connection allows. ReadsAfterLoad names the connection's attributes, and Loaded turns
 * them into rules that limit choices and disable controls.
 */
#include "console/dialogs/shutdown_parameters_dialog.h"

#include "console/rules/console_codes.h"
#include "console/rules/parameter_rules.h"

namespace kestrel {

namespace {

using binding::kAttribute;

// Each pair holds the attribute's value and the text shown for it: "T" appears as "Power Fail +
// 30".
constexpr ValueText kAudibleWarnings[] = {
    {"N", "Never Beep"},
    {"L", "At Low Battery"},
    {"T", "Power Fail + 30"},
    {"0", "Power Fail"},
};

constexpr ControlSpec kTable[] = {
    {17, ControlKind::kCheckBox, console_code::kAutomaticReboot, kAttribute},
    {12, ControlKind::kComboBox, console_code::kLowBatterySignalTime, kAttribute,
     console_code::kLowBatterySignalTimeChoices},
    {13, ControlKind::kComboBox, console_code::kTurnOffDelay, kAttribute,
     console_code::kTurnOffDelayChoices},
    {15, ControlKind::kComboBox, console_code::kWakeupCapacity, kAttribute,
     console_code::kWakeupCapacityChoices},
    {14, ControlKind::kComboBox, console_code::kWakeupDelay, kAttribute,
     console_code::kWakeupDelayChoices},
    {16,
     ControlKind::kComboBox,
     console_code::kAudibleWarning,
     kAttribute,
     console_code::kAudibleWarningChoices,
     {.valueTexts = kAudibleWarnings}},
};

}  // namespace

std::span<const ControlSpec> ShutdownParametersDialog::Table() {
    return kTable;
}

std::vector<int32_t> ShutdownParametersDialog::ReadsAfterLoad() const {
    // Keep these flags equal to those in Loaded, which reads the same attributes.
    return UpsConnectionCodes(true, false);
}

void ShutdownParametersDialog::Loaded() {
    UpsConnection connection =
        ReadUpsConnection([this](int32_t code) { return ReadAttribute(code); }, true, false);
    EnableRules rules = ShutdownParametersRules(connection);
    OfferOnly(rules.fixedTurnOffDelay, kFixedTurnOffDelay);
    // This call only disables; controls the rules do not name keep their state.
    SetEnabled(rules.disabled, false);
}

}  // namespace kestrel
