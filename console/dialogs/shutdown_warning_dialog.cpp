/*
 * Takes the user from a warning to the shutdown of a server through two dialogs. Confirming the
 * warning runs the second dialog, which adjusts its controls to the UPS connection, saves the
 * delays and then sends two further writes. Each write starts from the success branch of the one
 * before, so a failure ends the chain.
 */
#include "console/dialogs/shutdown_warning_dialog.h"

#include "console/rules/console_codes.h"
#include "console/rules/parameter_rules.h"
#include "foundation/status.h"

namespace kestrel {

namespace {

using binding::kAttribute;
using binding::kNeverWritten;

constexpr int32_t kPrepareShutdown = 8409;
constexpr const char* kShutdownNow = "8402";

// The server's name replaces the template's text when it arrives; it is never written.
constexpr ControlSpec kWarningTable[] = {
    {6, ControlKind::kText, console_code::kAttachRequest, kAttribute | kNeverWritten},
};

constexpr ControlSpec kNowTable[] = {
    {5,
     ControlKind::kNumber,
     console_code::kShutdownDelay,
     kAttribute,
     0,
     {.maxLength = 4, .minimum = 0, .maximum = 9999, .name = "Shutdown Delay"}},
    {6, ControlKind::kComboBox, console_code::kTurnOffDelay, kAttribute,
     console_code::kTurnOffDelayChoices},
};

}  // namespace

std::span<const ControlSpec> ShutdownWarningDialog::Table() {
    return kWarningTable;
}

void ShutdownWarningDialog::Loaded() {
    xvt_scr_set_focus_vobj(xvt_win_get_ctl(Window(), kCancelId));
}

void ShutdownWarningDialog::Confirm() {
    // The second dialog runs while the warning is still open, and the warning then closes whatever
    // the outcome, even if the second one was cancelled.
    ShutdownNowDialog now(Owner());
    (void)now.Run();  // it reports its own failures
    Close();
}

std::span<const ControlSpec> ShutdownNowDialog::Table() {
    return kNowTable;
}

std::vector<int32_t> ShutdownNowDialog::ReadsAfterLoad() const {
    // These flags must agree with the ones Loaded passes to ReadUpsConnection.
    return UpsConnectionCodes(false, false);
}

void ShutdownNowDialog::Loaded() {
    UpsConnection connection =
        ReadUpsConnection([this](int32_t code) { return ReadAttribute(code); }, false, false);
    EnableRules rules = ShutdownNowRules(connection);
    OfferOnly(rules.fixedTurnOffDelay, kFixedTurnOffDelay);
    SetEnabled(rules.disabled, false);
}

void ShutdownNowDialog::Confirm() {
    if (!CheckFields()) {
        return;
    }
    SaveReportedThen([this](Status saved) {
        if (saved != Status::kOk) {
            return;
        }
        // If this write fails, the delays stay saved and the dialog stays open, with the final
        // write never sent.
        WriteReportedThen(kPrepareShutdown, "", "The shutdown request", [this](int32_t prepared) {
            if (prepared != status::kOk) {
                return;
            }
            WriteReportedThen(console_code::kServerShutdownWrite, kShutdownNow,
                              "The shutdown request", [this](int32_t sent) {
                                  // Only here, after all three steps have succeeded, does the
                                  // dialog close.
                                  if (sent == status::kOk) {
                                      Close();
                                  }
                              });
        });
    });
}

}  // namespace kestrel
