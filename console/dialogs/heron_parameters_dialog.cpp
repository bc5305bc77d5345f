#include "console/dialogs/heron_parameters_dialog.h"

#include "console/window/reading_rules.h"
#include "foundation/config_manager.h"
#include "foundation/text.h"
#include "ui/attribute_check_box.h"
#include "ui/attribute_decimal_field.h"

namespace kestrel {

namespace {

using binding::kAttribute;
using binding::kNeverWritten;

constexpr int32_t kTemperatureUnitsId = 51;
constexpr const char* kForbidden = kLabelForbidden;

constexpr ControlRules Threshold(const char* name) {
    return {.maxLength = 6, .minimum = 0, .maximum = 99, .name = name};
}
constexpr ControlRules Description(const char* name) {
    return {.maxLength = 40, .forbidden = kForbidden, .name = name};
}
constexpr ControlRules kStates{.choices = "Open,Closed"};

constexpr ControlSpec kTable[] = {
    {4, ControlKind::kText, 1028, kAttribute | kNeverWritten},
    {7, ControlKind::kCheckBox, 1010, kAttribute},
    {8, ControlKind::kDecimal, 1003, kAttribute, 0, Threshold("Low Temperature")},
    {9, ControlKind::kCheckBox, 1011, kAttribute},
    {10, ControlKind::kDecimal, 1004, kAttribute, 0, Threshold("High Temperature")},
    {11, ControlKind::kCheckBox, 1012, kAttribute},
    {12, ControlKind::kDecimal, 1005, kAttribute, 0, Threshold("Low Humidity")},
    {13, ControlKind::kCheckBox, 1013, kAttribute},
    {14, ControlKind::kDecimal, 1006, kAttribute, 0, Threshold("High Humidity")},
    {17, ControlKind::kCheckBox, 1022, kAttribute},
    {18, ControlKind::kComboBox, 1014, kAttribute, 0, kStates},
    {19, ControlKind::kFiltered, 1018, kAttribute, 0, Description("Contact 1 Description")},
    {20, ControlKind::kCheckBox, 1023, kAttribute},
    {21, ControlKind::kComboBox, 1015, kAttribute, 0, kStates},
    {22, ControlKind::kFiltered, 1019, kAttribute, 0, Description("Contact 2 Description")},
    {23, ControlKind::kCheckBox, 1024, kAttribute},
    {24, ControlKind::kComboBox, 1016, kAttribute, 0, kStates},
    {25, ControlKind::kFiltered, 1020, kAttribute, 0, Description("Contact 3 Description")},
    {26, ControlKind::kCheckBox, 1025, kAttribute},
    {27, ControlKind::kComboBox, 1017, kAttribute, 0, kStates},
    {28, ControlKind::kFiltered, 1021, kAttribute, 0, Description("Contact 4 Description")},
};

// A check box and what it switches.
struct Switch {
    int32_t box;
    int32_t first;
    int32_t second;
};
constexpr Switch kSwitches[] = {
    {7, 8, 29},   {9, 10, 30},  {11, 12, 31}, {13, 14, 32},
    {17, 18, 19}, {20, 21, 22}, {23, 24, 25}, {26, 27, 28},
};

}  // namespace

std::span<const ControlSpec> HeronParametersDialog::Table() {
    return kTable;
}

void HeronParametersDialog::Built() {
    std::string setting;
    ConfigManager* config = ConfigManager::Instance();
    if (!config || config->GetById(kTemperatureUnitsId, setting) != 0) {
        setting.clear();
    }
    bool celsius = EqualsNoCase(setting, "Celsius");
    const char* unit = TemperatureUnitsOf(setting).unit;
    for (auto [field, label] : {std::pair{8, 29}, std::pair{10, 30}}) {
        if (auto* threshold = ControlAs<AttributeDecimalField>(field); threshold && !celsius) {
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
        SetEnabled({s.first, s.second}, box && box->IsChecked());
    }
}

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
