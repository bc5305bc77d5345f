/*
 * Binds the log settings to their console codes and decides which of them can be edited. The
 * decision itself is a plain function of two check boxes and the connection kind; ApplyRules
 * gathers those inputs and applies the answer, both once the values are loaded and after a click
 * on either box. The dialog's second OK is handled here as well.
 */
#include "console/dialogs/log_options_dialog.h"

#include <cstdlib>

#include "console/dialogs/log_pages.h"
#include "console/rules/console_codes.h"
#include "ui/attribute_check_box.h"

namespace kestrel {

namespace {

using binding::kAttribute;

constexpr int32_t kEventBox = 13;
constexpr int32_t kDataBox = 16;
// Neither list holds its own check box: a box that disabled itself when cleared could not be
// checked again.
constexpr int32_t kEventSettings[] = {14, 15, 5, 6, 10};
constexpr int32_t kDataSettings[] = {17, 18, 19, 7, 8, 9, 11, 12};
// The toolkit's second OK (the Enter key's), saved as OK is.
constexpr int32_t kOkAlias = 99;
// The largest value a signed 32-bit integer holds, used as the upper limit of all three number
// fields.
constexpr double kLargest = 2147483647;

constexpr ControlSpec kTable[] = {
    {kEventBox, ControlKind::kCheckBox, console_code::kEventLogEnabled, kAttribute},
    {14,
     ControlKind::kFiltered,
     console_code::kEventLogFileName,
     kAttribute,
     0,
     {.forbidden = log_page::kFileNameForbidden, .name = "Event Log Filename", .needed = true}},
    {15,
     ControlKind::kNumber,
     console_code::kEventLogMaxLength,
     kAttribute,
     0,
     {.minimum = 0, .maximum = kLargest, .name = "Log File Maximum Length"}},
    {kDataBox, ControlKind::kCheckBox, console_code::kDataLogEnabled, kAttribute},
    {17,
     ControlKind::kFiltered,
     console_code::kDataLogFileName,
     kAttribute,
     0,
     {.forbidden = log_page::kFileNameForbidden, .name = "Data Log Filename", .needed = true}},
    {18,
     ControlKind::kNumber,
     console_code::kDataLogMaxLength,
     kAttribute,
     0,
     {.minimum = 0, .maximum = kLargest, .name = "Log File Maximum Length"}},
    {19,
     ControlKind::kNumber,
     console_code::kDataRecordingInterval,
     kAttribute,
     0,
     {.minimum = 0, .maximum = kLargest, .name = "Data Recording Interval"}},
};

}  // namespace

// The event fields follow their box whatever the connection. With both boxes checked, a simple
// connection gives true, false, false and any other kind gives three times true.
LogOptionsEnables LogOptionsEnablesFor(bool eventLogging, bool dataLogging,
                                       int32_t connectionKind) {
    bool simple = connectionKind == console_code::kSimpleConnection;
    return {eventLogging, !simple, !simple && dataLogging};
}

std::span<const ControlSpec> LogOptionsDialog::Table() {
    return kTable;
}

void LogOptionsDialog::ApplyRules() {
    auto* eventBox = ControlAs<AttributeCheckBox>(kEventBox);
    auto* dataBox = ControlAs<AttributeCheckBox>(kDataBox);
    // Text without a leading number becomes 0, which is not the simple kind, so the data log
    // settings then stay available.
    int32_t kind = std::atoi(ReadAttribute(console_code::kConnectionKind).c_str());
    LogOptionsEnables enables = LogOptionsEnablesFor(eventBox && eventBox->IsChecked(),
                                                     dataBox && dataBox->IsChecked(), kind);
    SetEnabled(kEventSettings, enables.eventFields);
    SetEnabled({kDataBox}, enables.dataBox);
    SetEnabled(kDataSettings, enables.dataFields);
}

void LogOptionsDialog::Loaded() {
    ApplyRules();
}

bool LogOptionsDialog::OnControl(int32_t id) {
    if (id == kEventBox || id == kDataBox) {
        ApplyRules();
        return true;
    }
    if (id == kOkAlias) {
        // Saving waits until no exchange is under way and needs a load that succeeded, since
        // otherwise the controls may not hold the server's values. The id is answered with true
        // even when nothing is saved.
        if (!Exchanging() && LoadSucceeded()) {
            Confirm();
        }
        return true;
    }
    return false;
}

void RunLogOptionsDialog(Observable* owner) {
    LogOptionsDialog dialog(owner);
    (void)dialog.Run();  // a template of the program's own; the dialog reports what fails in it
}

}  // namespace kestrel
