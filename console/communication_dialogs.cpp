/*
 * Two table-driven dialogs edit the UPS port, its signalling and the modem settings; the tables
 * bind controls to attributes, and Built fills the lists whose choices come from the server. In
 * Communication Parameters, Loaded keeps the port and signalling shown at opening. Confirm saves,
 * compares with them and lets DecideCommunicationOk choose between closing, announcing a moved
 * port and staying open with a message. A move may also update this computer's boot file, for
 * which Built has kept the known port names. The AIO dialog adds only its lists and a second OK
 * button.
 */
#include "console/communication_dialogs.h"

#include <limits>
#include <utility>

#include "console/console_codes.h"
#include "foundation/status.h"
#include "ui/attribute_combo_box.h"
#include "ui/attribute_radio_group.h"
#include "ui/attribute_value_list.h"

namespace kestrel {

namespace {

using binding::kAttribute;
using namespace console_code;

// Results of SaveValues that Confirm reports as trouble with the port itself, not as a general
// save failure.
constexpr int32_t kPortNotOpened = 7;
constexpr int32_t kPortNotConfigured = 9;

// The button arrays below keep the order of these names: Simple before Smart, and Pulse before
// Tone.
constexpr const char* kSignallingChoices = "Simple,Smart";
constexpr const char* kDiallingChoices = "Pulse,Tone";
// 2147483647, which a double holds exactly, so the upper limit is not rounded.
constexpr double kAnyNumber = std::numeric_limits<int32_t>::max();

// --- Communication Parameters --------------------------------------------------------------

constexpr int32_t kSignallingButtons[] = {CommunicationParametersDialog::kSimpleButton,
                                          CommunicationParametersDialog::kSmartButton};
constexpr int32_t kDiallingButtons[] = {CommunicationParametersDialog::kPulseButton,
                                        CommunicationParametersDialog::kToneButton};

// The port lists and the baud rates are filled when the dialog opens.
constexpr ControlSpec kCommunicationTable[] = {
    {0,
     ControlKind::kRadioGroup,
     kSignallingKind,
     kAttribute,
     0,
     {.choices = kSignallingChoices, .buttons = kSignallingButtons}},
    {CommunicationParametersDialog::kPortList, ControlKind::kValueList, kUpsPort, kAttribute},
    {0,
     ControlKind::kRadioGroup,
     kDialling,
     kAttribute,
     0,
     {.choices = kDiallingChoices, .buttons = kDiallingButtons}},
    {CommunicationParametersDialog::kModemPortList, ControlKind::kValueList, kModemPort,
     kAttribute},
    {CommunicationParametersDialog::kInitField,
     ControlKind::kFiltered,
     kModemInit,
     kAttribute,
     0,
     {.forbidden = CommunicationParametersDialog::kInitForbidden, .name = "Initialization"}},
    {CommunicationParametersDialog::kBaudList, ControlKind::kComboBox, kModemBaudRate, kAttribute},
};

// --- AIO Communications Parameters ---------------------------------------------------------

constexpr int32_t kAioSignallingButtons[] = {AioCommunicationsDialog::kSimpleButton,
                                             AioCommunicationsDialog::kSmartButton};
constexpr int32_t kAioDiallingButtons[] = {AioCommunicationsDialog::kPulseButton,
                                           AioCommunicationsDialog::kToneButton};

// The stored values of the hardware types and the texts the lists show for them.
constexpr ValueText kHardwareTypeTexts[] = {
    {"1", "COM Port"},          {"2", "Artic Card"},        {"3", "WNIM Card"},
    {"4", "NEC COMx Port"},     {"5", "Fujitsu COMx Port"}, {"6", "Panasonic COMx Port"},
    {"7", "Toshiba COMx Port"},
};

// Board and port numbers share the range 0 to 2147483647; only the name differs.
constexpr ControlRules Number(const char* name) {
    return {.minimum = 0, .maximum = kAnyNumber, .name = name};
}

// The hardware lists and the baud rates are filled when the dialog opens.
constexpr ControlSpec kAioTable[] = {
    {0,
     ControlKind::kRadioGroup,
     kSignallingKind,
     kAttribute,
     0,
     {.choices = kSignallingChoices, .buttons = kAioSignallingButtons}},
    {AioCommunicationsDialog::kHardwareList,
     ControlKind::kValueList,
     kUpsHardwareType,
     kAttribute,
     0,
     {.valueTexts = kHardwareTypeTexts}},
    {AioCommunicationsDialog::kBoardField, ControlKind::kNumber, kUpsBoard, kAttribute, 0,
     Number("Board #")},
    {AioCommunicationsDialog::kPortField, ControlKind::kNumber, kUpsBoardPort, kAttribute, 0,
     Number("Port #")},
    {0,
     ControlKind::kRadioGroup,
     kDialling,
     kAttribute,
     0,
     {.choices = kDiallingChoices, .buttons = kAioDiallingButtons}},
    {AioCommunicationsDialog::kModemHardwareList,
     ControlKind::kValueList,
     kModemHardwareType,
     kAttribute,
     0,
     {.valueTexts = kHardwareTypeTexts}},
    {AioCommunicationsDialog::kModemBoardField, ControlKind::kNumber, kModemBoard, kAttribute, 0,
     Number("Board #")},
    {AioCommunicationsDialog::kModemPortField, ControlKind::kNumber, kModemBoardPort, kAttribute, 0,
     Number("Port #")},
    // The text goes to the wire as it stands: a separator in it would split the request.
    {AioCommunicationsDialog::kInitField,
     ControlKind::kFiltered,
     kModemInit,
     kAttribute,
     0,
     {.forbidden = kWireForbidden, .name = "Initialization"}},
    {AioCommunicationsDialog::kBaudList, ControlKind::kComboBox, kModemBaudRate, kAttribute},
};

// Does nothing when the dialog has no control of type List under this id.
template <class List>
void Fill(TableDialog& dialog, int32_t id, const std::string& choices) {
    if (auto* list = dialog.ControlAs<List>(id)) {
        (void)list->FillChoices(choices);  // always 0
    }
}

}  // namespace

// Works on the facts alone, without touching the dialog. A failed save is decided before any port
// change is looked at, so the server is never told of a move whose settings were not saved.
CommunicationOk DecideCommunicationOk(const CommunicationOkFacts& facts) {
    switch (facts.saveResult) {
        case status::kOk:
            // Back on the port it had, the UPS stays where it was, unless its signalling moved.
            return facts.portChanged && (facts.portDiffers || facts.signallingDiffers)
                       ? CommunicationOk::kMovePort
                       : CommunicationOk::kClose;
        case kPortNotOpened:
            return CommunicationOk::kOpenFailed;
        case kPortNotConfigured:
            return CommunicationOk::kNotConfigured;
        // Any result besides 0, 7 and 9 is a general save failure.
        default:
            return CommunicationOk::kSaveFailed;
    }
}

// The updater captures nothing, so it can outlive its maker; each call works with its own
// PlatformBootFiles.
BootUpdater StandardBootUpdater() {
    return [](const std::string& port, const std::string& known) {
        PlatformBootFiles files;
        return UpdateBootIniSerialMice(port, known, files, BootFilePath());
    };
}

// --- Communication Parameters --------------------------------------------------------------

std::span<const ControlSpec> CommunicationParametersDialog::Table() {
    return kCommunicationTable;
}

// The updater may be empty: MovePort then leaves the boot file alone.
CommunicationParametersDialog::CommunicationParametersDialog(Observable* owner,
                                                             BootUpdater bootUpdater, int32_t rid)
    : TableDialog(owner, rid, Table()), bootUpdater_(std::move(bootUpdater)) {}

// The port names are read once, for both port lists, and kept because MovePort hands the same text
// to the boot updater.
void CommunicationParametersDialog::Built() {
    knownPorts_ = ReadAttribute(kPortNames);
    Fill<AttributeValueList>(*this, kPortList, knownPorts_);
    Fill<AttributeValueList>(*this, kModemPortList, knownPorts_);
    Fill<AttributeComboBox>(*this, kBaudList, ReadAttribute(kBaudRates));
}

// Keeps the values that Confirm later compares with, so it has to run once the controls hold the
// stored settings and before the user edits them.
void CommunicationParametersDialog::Loaded() {
    openedPort_ = PortValue();
    openedSignalling_ = SignallingValue();
    // Loading checks a radio button, which counts as a change: only the user's count here.
    for (DialogControl* control = FirstControl(); control; control = NextControl()) {
        control->ClearChanged();
    }
}

// Empty when the dialog has no port list.
std::string CommunicationParametersDialog::PortValue() {
    std::string value;
    if (auto* list = ControlAs<AttributeValueList>(kPortList)) {
        (void)list->GetSelectedValue(value);  // always 0: the shown text's value
    }
    return value;
}

std::string CommunicationParametersDialog::SignallingValue() {
    std::string value;
    // The group's table row has id 0, so the group is reached through its first button. A failed
    // read is cleared to empty, so that no leftover text is compared.
    if (DialogControl* group = Control(kSimpleButton); !group || group->GetValue(value) != 0) {
        value.clear();
    }
    return value;
}

// Answers whether the dialog may close. The settings are saved first; telling the server of a
// moved port and updating the boot file follow only after a successful save.
bool CommunicationParametersDialog::Confirm() {
    if (!CheckFields()) {
        return false;
    }
    DialogControl* port = Control(kPortList);
    DialogControl* signalling = Control(kSimpleButton);
    CommunicationOkFacts facts{};
    facts.saveResult = SaveValues();
    // The flags are read after the save, so the decision relies on SaveValues leaving them set.
    facts.portChanged = port && port->Changed();
    facts.signallingChanged = signalling && signalling->Changed();
    std::string portValue = PortValue();
    // Changed means touched, differs means another value than at opening. Going from COM1 to COM2
    // and back to COM1 sets portChanged but not portDiffers; with the same signalling the dialog
    // just closes. Untouched controls leave both differences false.
    if (facts.portChanged || facts.signallingChanged) {
        facts.portDiffers = portValue != openedPort_;
        facts.signallingDiffers = SignallingValue() != openedSignalling_;
    }
    switch (DecideCommunicationOk(facts)) {
        case CommunicationOk::kClose:
            return true;
        case CommunicationOk::kMovePort:
            // If this write fails the dialog stays open and the boot file is not touched, although
            // the settings are already saved.
            if (WriteReported(kPortMoved, "Yes", "Telling the server of the new UPS port") !=
                status::kOk) {
                return false;
            }
            // Its outcome does not hold the dialog open: trouble with the boot file is only
            // reported.
            MovePort(portValue);
            return true;
        case CommunicationOk::kOpenFailed:
            ReportFailure("Error Occurred Opening Port [" + portValue +
                          "]Check That This Is A Valid Serial Port");
            break;
        case CommunicationOk::kNotConfigured:
            ReportFailure("Port [" + portValue +
                          "] Is Not Configured Properly Refer To Kestrel plus Manual For Proper "
                          "Settings");
            break;
        case CommunicationOk::kSaveFailed:
            // Returns at once, as this failure need not concern the port; the two port failures go
            // on to the focus change below.
            ReportSaveFailure(facts.saveResult);
            return false;
    }
    // Puts the user back on the port list, the control to correct.
    if (port) {
        xvt_scr_set_focus_vobj(port->ControlWindow());
    }
    return false;
}

// The port belongs to the server's computer: only there is this computer's boot file its own.
void CommunicationParametersDialog::MovePort(const std::string& port) {
    // Without an updater the server's name is not even read.
    if (!bootUpdater_ || !IsLocalServerName(ReadAttribute(kAttachRequest))) {
        return;
    }
    // An empty note means there is nothing to tell the user.
    std::string note = BootResultNote(bootUpdater_(port, knownPorts_), BootFilePath());
    if (!note.empty()) {
        ReportFailure(note);
    }
}

// --- AIO Communications Parameters ---------------------------------------------------------

std::span<const ControlSpec> AioCommunicationsDialog::Table() {
    return kAioTable;
}

// One read of the hardware types serves the UPS list and the modem list. Their stored values are
// shown through kHardwareTypeTexts, "1" as "COM Port" for example.
void AioCommunicationsDialog::Built() {
    std::string hardware = ReadAttribute(kHardwareTypes);
    Fill<AttributeValueList>(*this, kHardwareList, hardware);
    Fill<AttributeValueList>(*this, kModemHardwareList, hardware);
    Fill<AttributeComboBox>(*this, kBaudList, ReadAttribute(kBaudRates));
}

// Handles the second OK button; false leaves every other control to the caller.
bool AioCommunicationsDialog::OnControl(int32_t id) {
    if (id != kAlternateOk) {
        return false;
    }
    // A refused Confirm keeps the dialog open, yet the click still counts as handled.
    if (Confirm()) {
        Close();
    }
    return true;
}

}  // namespace kestrel
