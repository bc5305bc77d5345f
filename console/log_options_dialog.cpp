/*
 * Runs a dialog in which two check boxes switch groups of log settings on and off. Opened creates
 * the controls, loads their values and applies both rules; a click on a box toggles it and
 * reapplies its own rule. Enables collects the box states and the connection kind,
 * LogOptionsEnablesFor decides from them, and the two Apply methods carry the decision out.
 * Confirm destroys the window only after a successful save.
 */
#include "console/log_options_dialog.h"

#include <cstdlib>
#include <span>

#include "console/console_codes.h"
#include "console/log_pages.h"
#include "foundation/error_logger.h"
#include "foundation/status.h"
#include "ui/attribute_check_box.h"
#include "ui/attribute_number_field.h"

namespace kestrel {

namespace {

constexpr int32_t kEventBox = 13;
constexpr int32_t kDataBox = 16;
// Order matters: the first two ids are fields with control objects, the rest are labels.
// ApplyEventRule skips the first two by position.
constexpr int32_t kEventFieldIds[] = {14, 15, 5, 6, 10};
// The first three ids are fields and the rest labels; ApplyDataRule relies on that split.
constexpr int32_t kDataFieldIds[] = {17, 18, 19, 7, 8, 9, 11, 12};
constexpr int32_t kOkAlias = 99;
constexpr int32_t kNumberMax = 2147483647;

// Works on the window's own controls by id, because the labels have no object in the dialog's
// control list.
void EnableControls(WINDOW dialog, std::span<const int32_t> ids, bool on) {
    for (int32_t id : ids) {
        xvt_vobj_set_enabled(xvt_win_get_ctl(dialog, id), on);
    }
}

}  // namespace

LogOptionsEnables LogOptionsEnablesFor(bool eventLogging, bool dataLogging,
                                       int32_t connectionKind) {
    bool simple = connectionKind == console_code::kSimpleConnection;
    // The data box follows the connection alone, so an unchecked box can still be checked: with
    // both logs off on a connection that is not simple, the result is {false, true, false}. With
    // both on over a simple one it is {true, false, false}.
    return {eventLogging, !simple, !simple && dataLogging};
}

int32_t LogFileNameField::Validate(const std::string& text, int32_t mode, int32_t quiet) {
    // The base class's rules come first; the file name test runs only on text they accept.
    return AttributeEditField::Validate(text, mode, quiet) != 0 && IsAcceptableLogFileName(text)
               ? 1
               : 0;
}

LogOptionsEnables LogOptionsDialog::Enables() {
    std::string kind;
    // The connection kind is the console's own answer, not a setting of this dialog.
    if (Owner() == nullptr || Owner()->Get(console_code::kConnectionKind, kind) != status::kOk) {
        // Clears whatever a failed read may have left. The empty text converts to 0, which is not
        // the simple kind, so the data box stays available.
        kind.clear();
    }
    int32_t connectionKind = std::atoi(kind.c_str());
    return LogOptionsEnablesFor(eventBox_ && eventBox_->IsChecked(),
                                dataBox_ && dataBox_->IsChecked(), connectionKind);
}

void LogOptionsDialog::ApplyEventRule() {
    LogOptionsEnables enables = Enables();
    for (DialogControl* c = FirstControl(); c; c = NextControl()) {
        int32_t id = c->ControlId();
        if (id == 14 || id == 15) {
            (void)c->SetEnabled(enables.eventFields ? 1 : 0);
        }
    }
    // Dropping the first two ids leaves labels 5, 6 and 10; fields 14 and 15 were set through
    // their objects above.
    EnableControls(Window(), std::span(kEventFieldIds).subspan(2), enables.eventFields);
}

void LogOptionsDialog::ApplyDataRule() {
    LogOptionsEnables enables = Enables();
    for (DialogControl* c = FirstControl(); c; c = NextControl()) {
        int32_t id = c->ControlId();
        if (id == kDataBox) {
            (void)c->SetEnabled(enables.dataBox ? 1 : 0);
        } else if (id >= 17 && id <= 19) {
            (void)c->SetEnabled(enables.dataFields ? 1 : 0);
        }
    }
    // Dropping the first three ids leaves labels 7, 8, 9, 11 and 12.
    EnableControls(Window(), std::span(kDataFieldIds).subspan(3), enables.dataFields);
}

void LogOptionsDialog::Opened() {
    constexpr uint32_t kBound = binding::kAttribute;
    eventBox_ =
        &AddControl<AttributeCheckBox>(this, kEventBox, console_code::kEventLogEnabled, kBound);
    (void)AddControl<LogFileNameField>(this, 14, console_code::kEventLogFileName, kBound);
    (void)AddControl<AttributeNumberField>(this, 15, console_code::kEventLogMaxLength, kBound, 0,
                                           kNumberMax, 0);
    dataBox_ =
        &AddControl<AttributeCheckBox>(this, kDataBox, console_code::kDataLogEnabled, kBound);
    (void)AddControl<LogFileNameField>(this, 17, console_code::kDataLogFileName, kBound);
    (void)AddControl<AttributeNumberField>(this, 18, console_code::kDataLogMaxLength, kBound, 0,
                                           kNumberMax, 0);
    (void)AddControl<AttributeNumberField>(this, 19, console_code::kDataRecordingInterval, kBound,
                                           0, kNumberMax, 0);
    (void)LoadValues();
    // The rules read the check boxes, so they must run after the values are loaded.
    ApplyEventRule();
    ApplyDataRule();
}

void LogOptionsDialog::Confirm(WINDOW win) {
    int32_t result = SaveValues();
    // On failure the window stays open with the user's entries, and the status is both logged and
    // shown.
    if (result != status::kOk) {
        std::string text =
            "The log options could not be saved (status " + std::to_string(result) + ").";
        ReportError(text, __FILE__, __LINE__);
        // The message is passed as an argument, not as the format, so a percent sign in it could
        // not be misread.
        xvt_dm_post_error("%s", text.c_str());
        return;
    }
    xvt_vobj_destroy(win);
}

int32_t LogOptionsDialog::EventHandler(WINDOW win, EVENT* ev) {
    (void)RecordDialog::EventHandler(win, ev);
    switch (ev->type) {
        case E_CREATE:
            Opened();
            break;
        case E_CONTROL:
            switch (ev->v.ctl.id) {
                case kOkId:
                case kOkAlias:
                    Confirm(win);
                    break;
                case kCancelId:
                    xvt_vobj_destroy(win);
                    break;
                case kEventBox:
                    if (eventBox_) {
                        (void)eventBox_->Toggle();
                    }
                    ApplyEventRule();
                    break;
                case kDataBox:
                    // A disabled box ignores the click, so the loaded setting is not flipped on a
                    // simple connection.
                    if (dataBox_ && dataBox_->IsEnabled()) {
                        (void)dataBox_->Toggle();
                    }
                    ApplyDataRule();
                    break;
                default:
                    break;
            }
            break;
        default:
            break;
    }
    return 0;
}

void RunLogOptionsDialog(Observable* owner) {
    LogOptionsDialog dialog(owner);
    (void)dialog.Run();
}

}  // namespace kestrel
