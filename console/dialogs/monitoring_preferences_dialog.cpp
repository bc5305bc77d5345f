/*
 * Runs a dialog of four combo boxes, one for the temperature unit and three for the bar graph
 * types, all bound to configuration settings by one table. The codes needed to decide which graph
 * types are offered are gathered before the build, and the lists are filled once the controls
 * exist. OK checks the fields, saves them, announces the changed ones to the owner and only then
 * closes.
 */
#include "console/dialogs/monitoring_preferences_dialog.h"

#include "console/rules/console_codes.h"
#include "console/rules/parameter_rules.h"
#include "foundation/attribute_update.h"
#include "foundation/status.h"
#include "foundation/text.h"
#include "ui/attribute_combo_box.h"

namespace kestrel {

namespace {

using binding::kConfiguration;

constexpr int32_t kUnits = 7;
// The ids do not follow the gauge order: 9, 10 and 8 are bound to the first, second and third
// gauge type.
constexpr int32_t kLeftBar = 9;
constexpr int32_t kMiddleBar = 10;
constexpr int32_t kRightBar = 8;
constexpr const char* kFahrenheit = "Fahrenheit";

constexpr ControlSpec kTable[] = {
    {kUnits,
     ControlKind::kComboBox,
     console_setting::kTemperatureUnits,
     kConfiguration,
     0,
     {.choices = "Celsius,Fahrenheit"}},
    {kLeftBar, ControlKind::kComboBox, console_setting::kFirstGaugeType, kConfiguration},
    {kMiddleBar, ControlKind::kComboBox, console_setting::kSecondGaugeType, kConfiguration},
    {kRightBar, ControlKind::kComboBox, console_setting::kThirdGaugeType, kConfiguration},
};

}  // namespace

std::span<const ControlSpec> MonitoringPreferencesDialog::Table() {
    return kTable;
}

std::vector<int32_t> MonitoringPreferencesDialog::ReadsBeforeBuild() const {
    // A dry run: the callback notes each code asked for and answers with an empty string.
    // FillBarGraphChoices later makes the same call with real reads, so the two agree only while
    // the codes asked for do not depend on the answers.
    std::vector<int32_t> codes;
    (void)OfferedBarGraphs([&codes](int32_t code) {
        codes.push_back(code);
        return std::string();
    });
    return codes;
}

void MonitoringPreferencesDialog::Confirm() {
    // A failed check skips the save, and a failed check or save leaves the dialog open.
    if (CheckFields() && SaveReported() == Status::kOk) {
        Close();
    }
}

void MonitoringPreferencesDialog::Built() {
    // The schema's own default is "F": it means Fahrenheit as much as the full word does.
    if (auto* units = ControlAs<AttributeComboBox>(kUnits);
        units && EqualsNoCase(units->Value().value_or(""), "F")) {
        (void)units->SelectByValue(kFahrenheit);  // the choices hold it
    }
    FillBarGraphChoices();
}

void MonitoringPreferencesDialog::FillBarGraphChoices() {
    std::vector<std::string> offered =
        OfferedBarGraphs([this](int32_t code) { return ReadAttribute(code); });
    for (int32_t id : {kLeftBar, kMiddleBar, kRightBar}) {
        if (auto* list = ControlAs<AttributeComboBox>(id)) {
            for (const std::string& entry : offered) {
                list->AddItem(entry, false);
            }
        }
    }
    SetEnabled({kLeftBar, kMiddleBar, kRightBar}, !offered.empty());
}

Status MonitoringPreferencesDialog::SaveValues() {
    // The save comes first, so a failure returns before any window is told of a change.
    Status result = TableDialog::SaveValues();
    if (result != Status::kOk) {
        return result;
    }
    AnnounceChange(Control(kUnits), console_code::kTemperatureUnitChanged);
    AnnounceChange(Control(kLeftBar), console_code::kFirstGaugeType);
    AnnounceChange(Control(kMiddleBar), console_code::kFirstGaugeType + 1);
    AnnounceChange(Control(kRightBar), console_code::kFirstGaugeType + 2);
    return result;
}

void MonitoringPreferencesDialog::AnnounceChange(DialogControl* control, int32_t code) {
    std::string value;
    // This runs after the save, so it relies on Changed() still reporting the edit then. Bar lists
    // disabled for want of offered types are passed over.
    if (control == nullptr || !control->IsEnabled() || !control->Changed() ||
        control->GetValue(value) != Status::kOk || Owner() == nullptr) {
        return;
    }
    AttributeUpdate update(code, value.c_str());
    Owner()->Notify(&update);  // the windows that follow it have no answer to give
}

}  // namespace kestrel
