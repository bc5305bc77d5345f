#include "console/dialogs/shutdown_parameters_dialog.h"

#include "console/rules/parameter_rules.h"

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
    UpsConnection connection =
        ReadUpsConnection([this](int32_t code) { return ReadAttribute(code); }, true, false);
    EnableRules rules = ShutdownParametersRules(connection);
    OfferOnly(rules.fixedTurnOffDelay, kFixedTurnOffDelay);
    SetEnabled(rules.disabled, false);
}

}  // namespace kestrel
