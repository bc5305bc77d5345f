/*
 * Binds a table of UPS settings to the controls of a table-driven dialog. CodeFor picks the
 * firmware row's attribute from the two values that ReadsBeforeBuild asks for, and Loaded disables
 * the controls that the rules for the UPS connection name. Confirm checks the fields, brings two
 * of them to eight characters and saves, closing only when the save returns kOk.
 */
#include "console/dialogs/operating_parameters_dialog.h"

#include "console/rules/console_codes.h"
#include "console/rules/parameter_rules.h"
#include "foundation/status.h"
#include "ui/attribute_text.h"

namespace kestrel {

namespace {

using binding::kAttribute;
using binding::kNeverWritten;

constexpr int32_t kFirmware = 14;
constexpr int32_t kUpsId = 21;
constexpr int32_t kReplacementDate = 22;

constexpr ValueText kSensitivities[] = {
    {"L", "Low"},
    {"M", "Medium"},
    {"H", "High"},
    {"A", "Auto"},
};

// The code in the firmware row is only a placeholder, since CodeFor replaces it for that id; the
// other rows use theirs as written.
constexpr ControlSpec kTable[] = {
    {kFirmware, ControlKind::kText, console_code::kModelCode, kAttribute | kNeverWritten},
    {17, ControlKind::kComboBox, console_code::kHighTransferPoint, kAttribute,
     console_code::kHighTransferPointChoices},
    {18, ControlKind::kComboBox, console_code::kLowTransferPoint, kAttribute,
     console_code::kLowTransferPointChoices},
    {19,
     ControlKind::kComboBox,
     console_code::kSensitivity,
     kAttribute,
     console_code::kSensitivityChoices,
     {.valueTexts = kSensitivities}},
    {20, ControlKind::kComboBox, console_code::kNominalOutput, kAttribute,
     console_code::kNominalOutputChoices},
    {kUpsId,
     ControlKind::kFiltered,
     console_code::kUpsId,
     kAttribute,
     0,
     {.maxLength = 8, .forbidden = kLabelForbidden, .name = "UPS ID"}},
    {kReplacementDate,
     ControlKind::kDate,
     console_code::kBatteryReplacementDate,
     kAttribute,
     0,
     {.name = "Last Battery Replacement Date"}},
    {25,
     ControlKind::kNumber,
     console_code::kTotalBatteryPacks,
     kAttribute,
     0,
     {.maxLength = 2, .minimum = 0, .maximum = 99, .name = "External Battery Packs"}},
    {15, ControlKind::kText, console_code::kUpsSerialNumber, kAttribute | kNeverWritten},
    {16, ControlKind::kText, console_code::kUpsManufactureDate, kAttribute | kNeverWritten},
};

}  // namespace

std::span<const ControlSpec> OperatingParametersDialog::Table() {
    return kTable;
}

std::vector<int32_t> OperatingParametersDialog::ReadsBeforeBuild() const {
    return {142, 141};  // CodeFor's
}

std::vector<int32_t> OperatingParametersDialog::ReadsAfterLoad() const {
    // The two flags must match those Loaded passes to ReadUpsConnection, so that the attributes it
    // reads are the ones asked for here.
    return UpsConnectionCodes(false, true);
}

int32_t OperatingParametersDialog::CodeFor(const ControlSpec& row) {
    if (row.id == kFirmware) {
        std::string newFirmware = ReadAttribute(142);
        return FirmwareCode(newFirmware, ReadAttribute(141));
    }
    return row.code;
}

void OperatingParametersDialog::Loaded() {
    UpsConnection connection =
        ReadUpsConnection([this](int32_t code) { return ReadAttribute(code); }, false, true);
    SetEnabled(OperatingParametersRules(connection).disabled, false);
}

void OperatingParametersDialog::PadToEight(AttributeText* control) {
    // A control that is absent or disabled is left alone, so its text is not altered by OK.
    if (control == nullptr || !control->IsEnabled()) {
        return;
    }
    std::string text = control->ReadText();
    if (text.size() != 8) {
        // The qualified name is needed: inside the class, the member of the same name hides the
        // free function that takes text.
        control->SetText(kestrel::PadToEight(text));
    }
}

void OperatingParametersDialog::Confirm() {
    if (!CheckFields()) {
        return;
    }
    // Padding follows CheckFields, so the check sees what the user entered, and precedes the save,
    // so the padded text is what gets written.
    PadToEight(ControlAs<AttributeText>(kUpsId));
    PadToEight(ControlAs<AttributeText>(kReplacementDate));
    SaveReportedThen([this](Status result) {
        if (result == Status::kOk) {
            Close();
        }
    });
}

}  // namespace kestrel
