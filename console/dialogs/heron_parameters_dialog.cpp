/*
 * Binds the alarm controls to their console codes through one table, and ties each alarm check box
 * to the two controls it switches through a second. Built fits the two temperature fields and
 * their labels to the console's unit. Loaded and OnControl both lead to UpdateEnables, which works
 * from the boxes as they stand and keeps no state of its own.
 */
#include "console/dialogs/heron_parameters_dialog.h"

#include "console/rules/console_codes.h"
#include "console/window/reading_rules.h"
#include "foundation/config_manager.h"
#include "foundation/text.h"
#include "ui/attribute_check_box.h"
#include "ui/attribute_decimal_field.h"

namespace kestrel {

namespace {

using binding::kAttribute;
using binding::kNeverWritten;

constexpr const char* kForbidden = kLabelForbidden;

// Temperature and humidity fields share these limits, so a change here moves all four thresholds.
constexpr ControlRules Threshold(const char* name) {
    return {.maxLength = 6, .minimum = 0, .maximum = 99, .name = name};
}
constexpr ControlRules Description(const char* name) {
    return {.maxLength = 40, .forbidden = kForbidden, .name = name};
}
constexpr ControlRules kStates{.choices = "Open,Closed"};

// The control ids appear again as bare numbers in kSwitches and in Built, so renumbering a control
// means changing it in all of them.
constexpr ControlSpec kTable[] = {
    {4, ControlKind::kText, console_code::kHeronFirmware, kAttribute | kNeverWritten},
    {7, ControlKind::kCheckBox, console_code::kLowTemperatureAlarm, kAttribute},
    {8, ControlKind::kDecimal, console_code::kLowTemperature, kAttribute, 0,
     Threshold("Low Temperature")},
    {9, ControlKind::kCheckBox, console_code::kHighTemperatureAlarm, kAttribute},
    {10, ControlKind::kDecimal, console_code::kHighTemperature, kAttribute, 0,
     Threshold("High Temperature")},
    {11, ControlKind::kCheckBox, console_code::kLowHumidityAlarm, kAttribute},
    {12, ControlKind::kDecimal, console_code::kLowHumidity, kAttribute, 0,
     Threshold("Low Humidity")},
    {13, ControlKind::kCheckBox, console_code::kHighHumidityAlarm, kAttribute},
    {14, ControlKind::kDecimal, console_code::kHighHumidity, kAttribute, 0,
     Threshold("High Humidity")},
    {17, ControlKind::kCheckBox, console_code::kContact1Alarm, kAttribute},
    {18, ControlKind::kComboBox, console_code::kContact1State, kAttribute, 0, kStates},
    {19, ControlKind::kFiltered, console_code::kContact1Description, kAttribute, 0,
     Description("Contact 1 Description")},
    {20, ControlKind::kCheckBox, console_code::kContact2Alarm, kAttribute},
    {21, ControlKind::kComboBox, console_code::kContact2State, kAttribute, 0, kStates},
    {22, ControlKind::kFiltered, console_code::kContact2Description, kAttribute, 0,
     Description("Contact 2 Description")},
    {23, ControlKind::kCheckBox, console_code::kContact3Alarm, kAttribute},
    {24, ControlKind::kComboBox, console_code::kContact3State, kAttribute, 0, kStates},
    {25, ControlKind::kFiltered, console_code::kContact3Description, kAttribute, 0,
     Description("Contact 3 Description")},
    {26, ControlKind::kCheckBox, console_code::kContact4Alarm, kAttribute},
    {27, ControlKind::kComboBox, console_code::kContact4State, kAttribute, 0, kStates},
    {28, ControlKind::kFiltered, console_code::kContact4Description, kAttribute, 0,
     Description("Contact 4 Description")},
};

// A check box and what it switches.
struct Switch {
    int32_t box;
    int32_t first;
    int32_t second;
};
// A threshold box switches its field and the unit label beside it, as 7 does 8 and 29; a contact
// box switches its state list and description, as 17 does 18 and 19.
constexpr Switch kSwitches[] = {
    {7, 8, 29},   {9, 10, 30},  {11, 12, 31}, {13, 14, 32},
    {17, 18, 19}, {20, 21, 22}, {23, 24, 25}, {26, 27, 28},
};

}  // namespace

std::span<const ControlSpec> HeronParametersDialog::Table() {
    return kTable;
}

// A missing configuration or a failed read leaves the setting empty, which then takes the same
// path as any setting other than Celsius.
void HeronParametersDialog::Built() {
    std::string setting;
    ConfigManager* config = ConfigManager::Instance();
    if (!config || config->GetById(console_setting::kTemperatureUnits, setting) != Status::kOk) {
        setting.clear();
    }
    // Case does not matter, but any other text gets the Fahrenheit converters. The label's unit
    // comes from TemperatureUnitsOf instead, so both must agree on which settings mean Celsius.
    bool celsius = EqualsNoCase(setting, "Celsius");
    const char* unit = TemperatureUnitsOf(setting).unit;
    for (auto [field, label] : {std::pair{8, 29}, std::pair{10, 30}}) {
        if (auto* threshold = ControlAs<AttributeDecimalField>(field); threshold && !celsius) {
            // The stored value stays in Celsius: 25 is shown as 77, and a typed 77 goes back as
            // 25. With a Celsius setting the field needs no converters.
            threshold->SetConverters(CelsiusToFahrenheitText, FahrenheitToCelsiusText);
        }
        if (WINDOW text = xvt_win_get_ctl(Window(), label)) {
            xvt_vobj_set_title(text, unit);
        }
    }
}

void HeronParametersDialog::Loaded() {
    UpdateEnables();
}

void HeronParametersDialog::UpdateEnables() {
    for (const Switch& s : kSwitches) {
        auto* box = ControlAs<AttributeCheckBox>(s.box);
        // A box that cannot be found counts as unchecked, so its two controls are disabled.
        SetEnabled({s.first, s.second}, box && box->IsChecked());
    }
}

// Answers true for the eight boxes only. One click reapplies every pair, which is harmless because
// the result depends on nothing but the boxes' present state.
bool HeronParametersDialog::OnControl(int32_t id) {
    for (const Switch& s : kSwitches) {
        if (s.box == id) {
            UpdateEnables();
            return true;
        }
    }
    return false;
}

}  // namespace kestrel
